// The engine's requests (lifts, item reveals, adoption windows, blinks, the reflow companion,
// the order hint) and its read queries, on the simulated desktop.

#include "engine/support/DesktopFixture.h"

#include "TrelisEngine/AgentPositions.h"
#include "core/model/Roster.h"
#include "platform/Accessibility.h"
#include "platform/EventSystem.h"
#include "platform/RunLoop.h"
#include "sim/SimAccessibility.h"
#include "sim/SimPreferences.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Each test begins with an engine that has already started on a full bar, with events collected
// from before the start. No model is set yet, so no assertion is held until a test calls
// hideBoxwell().
class EngineRequestsTest : public DesktopFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        makeEngine();
        collectEvents();
        run(engine->start());
    }
    // Assigns one bundle to each concealed section, then lets two seconds pass so that the swap
    // and the passes after it are over. Tests that measure from the last swap count on less than
    // three seconds having gone by here.
    void hideBoxwell() {
        SectionModel model;
        Roster::assign(ItemID::bundle("com.example.boxwell"), Section::hidden, model.assignments);
        Roster::assign(ItemID::bundle("com.example.crateship"), Section::alwaysHidden, model.assignments);
        run(engine->setModel(model));
        settle(2s);
    }
    // Names the single status item, while hideBoxwell() assigns the whole bundle. Tests that pass
    // this ID therefore also check that the engine matches an item to its bundle's assignment.
    ItemID boxwell = ItemID::status("com.example.boxwell", "BoxwellItem");
};

TEST_F(EngineRequestsTest, StartTwiceWalksOnceAndTheFirstWalkYieldsNothing) {
    // Counted after SetUp() has started the engine, so any further read would come from the second
    // start.
    int reads = desktop->accessibility().readCount();
    run(engine->start());
    EXPECT_EQ(desktop->accessibility().readCount(), reads);
    settle(1s);
    EXPECT_TRUE(events().empty());
}

TEST_F(EngineRequestsTest, SnapshotIsHandedOutAgainWithinHalfASecond) {
    auto first = run(engine->freshSnapshot());
    // The count is taken after the fresh walk, so an unchanged number shows that the next snapshot
    // came from the cache.
    int reads = desktop->accessibility().readCount();
    auto second = run(engine->snapshot());
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(desktop->accessibility().readCount(), reads);
    // 600 ms is just past the half second for which a snapshot is reused, so the next request has
    // to read the bar again.
    settle(600ms);
    run(engine->snapshot());
    EXPECT_GT(desktop->accessibility().readCount(), reads);
}

TEST_F(EngineRequestsTest, QuiescedAndRestSnapshotFollowTheLastSwap) {
    hideBoxwell();
    auto lastSwap = *run(engine->lastSwap());
    EXPECT_TRUE(*run(engine->holdsAssertion()));
    // Runs to exactly three seconds after the swap. The limit itself does not count as quiet: with
    // a swap at 10.000 s, quiesced(3) is false at 13.000 s and true at 13.001 s.
    time.runFor(lastSwap + 3s - time.now());
    EXPECT_FALSE(*run(engine->quiesced(3)));
    settle(1ms);
    EXPECT_TRUE(*run(engine->quiesced(3)));
    EXPECT_TRUE(run(engine->restSnapshot())->has_value());
    // A rest snapshot also grows too old. After 31 more seconds the query answers with an empty
    // optional instead of handing out the old walk.
    settle(31s);
    EXPECT_FALSE(run(engine->restSnapshot())->has_value());
}

TEST_F(EngineRequestsTest, SnapshotTakenSoonAfterASwapIsNotAtRestAndTheRestWalkSettlesIt) {
    hideBoxwell();
    clearLog();
    run(engine->reveal({Section::hidden}));
    // No time is allowed to pass after the reveal, so this walk falls inside the unsettled period
    // and must be marked as not at rest.
    auto early = run(engine->freshSnapshot());
    EXPECT_FALSE(early->itemsAtRest);
    settle(1s);
    EXPECT_EQ(countEvents(EngineEvent::mirrorAtRest()), 1);
    // Exactly one rest walk follows the swap. A second would mean that the early snapshot had
    // scheduled one of its own.
    EXPECT_EQ(countLogged("converge: rest walk "), 1);
    EXPECT_TRUE(run(engine->snapshot())->itemsAtRest);
}

TEST_F(EngineRequestsTest, ItemsRevealedOnTheirOwnSurviveConcealUntilReleased) {
    hideBoxwell();
    run(engine->revealItems({boxwell}));
    settle(1s);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_EQ(*run(engine->itemsShownAlone()), (std::set<ItemID>{boxwell}));
    // A plain conceal closes sections but leaves items that were revealed by name. Only a conceal
    // that names the item, as below, lets it go.
    run(engine->conceal());
    settle(1s);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
    run(engine->conceal(std::set<ItemID>{boxwell}));
    settle(1s);
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
}

TEST_F(EngineRequestsTest, NarrowRevealAndShownAlone) {
    hideBoxwell();
    run(engine->revealItems({boxwell}));
    // Boxwell's own section is now open, so it no longer counts as shown alone, although its
    // separate reveal is still remembered.
    run(engine->reveal({Section::hidden, Section::alwaysHidden}));
    EXPECT_TRUE(run(engine->itemsShownAlone())->empty());
    // Narrowing to the other section closes Boxwell's own. The earlier item reveal is what keeps
    // it out, so it is reported as shown alone again.
    run(engine->narrowReveal({Section::alwaysHidden}));
    EXPECT_EQ(*run(engine->itemsShownAlone()), (std::set<ItemID>{boxwell}));

}

TEST_F(EngineRequestsTest, LiveModeLiftOutlastsConcealUntilReleased) {
    hideBoxwell();
    // Holding the lift removes the assertion altogether, which is why Boxwell appears without any
    // reveal and the active count is zero.
    run(engine->holdLift(true));
    settle(1s);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_EQ(desktop->activeAssertionCount(), 0);
    // Conceal does not end a held lift. The assertion returns only once the hold is released.
    run(engine->conceal());
    settle(1s);
    EXPECT_EQ(desktop->activeAssertionCount(), 0);
    run(engine->holdLift(false));
    settle(1s);
    EXPECT_TRUE(logged("lift: over (live mode over), the assertion comes back"));
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
}

TEST_F(EngineRequestsTest, LiftingRevealLogsOnce) {
    hideBoxwell();
    run(engine->reveal({Section::hidden}, true));
    // Repeating a lifting reveal while the lift is already on must not announce it again.
    run(engine->reveal({Section::hidden}, true));
    EXPECT_EQ(countLogged("lift: the assertion goes with the reveal — Live Activities back"), 1);
    run(engine->conceal());
    EXPECT_TRUE(logged("lift: over (conceal), the assertion comes back"));
}

TEST_F(EngineRequestsTest, UnchangedRuleSetAndSteadyFlagDoNotConverge) {
    hideBoxwell();
    // Every pass records its timing, so an equal value afterwards means that no pass ran. The
    // count of no-op lines rules out one that ran and found nothing to change.
    auto before = *run(engine->lastConvergeTiming());
    settle(1s);
    run(engine->setRuleShown({}));
    run(engine->setSteadyExtras(true));
    EXPECT_EQ(*run(engine->lastConvergeTiming()), before);
    EXPECT_EQ(countLogged("converge: no-op"), 0);
}

TEST_F(EngineRequestsTest, ReflowCompanionHearsTheRevealedSections) {
    std::vector<std::set<Section>> heard;
    // The callback fills a local vector without a lock, which holds only as long as it is called
    // on the main thread.
    run(engine->setReflowCompanion([&](std::set<Section> sections) {
        EXPECT_TRUE(RunLoop::isMainThread());
        heard.push_back(sections);
    }));
    hideBoxwell();
    run(engine->reveal({Section::hidden}));
    settle(1s);
    run(engine->revealItems({boxwell}));  // item-only, same sections: muted
    settle(1s);
    // Two calls in all: the second carries the reveal's section, and the item-only reveal adds
    // none.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], (std::set<Section>{Section::hidden}));
}

TEST_F(EngineRequestsTest, AdoptionWindowLetsANewItemOutAndTakesTheAssertionBack) {
    // With no assertion held, a new item can already appear, so the request succeeds at once and
    // logs nothing.
    EXPECT_TRUE(*run(engine->openAdoptionWindow("com.example.new", std::nullopt)));
    EXPECT_EQ(countLogged("adoptWindow:"), 0) << "no assertion, nothing to do";
    hideBoxwell();
    // Spawned rather than run to its end, because the new app has to arrive while the window is
    // still open.
    auto window = spawn(RunLoop::main(), engine->openAdoptionWindow("com.example.new", std::nullopt));
    time.runFor(450ms);
    EXPECT_TRUE(*run(engine->adoptionLettingOut()));
    addApp("com.example.new", "New", "NewItem");
    time.runUntil([&] { return window.isDone(); });
    EXPECT_TRUE(logged("adoptWindow: dropping assertion for com.example.new"));
    EXPECT_TRUE(logged("adoptWindow: com.example.new adopted — re-asserting"));
    EXPECT_LT(time.now() - *run(engine->lastSwap()), 2500ms);
    // The letting-out state outlasts the window itself: still true when the task ends, and cleared
    // by the time another second has passed.
    EXPECT_TRUE(*run(engine->adoptionLettingOut()));
    settle(1s);
    EXPECT_FALSE(*run(engine->adoptionLettingOut()));
    EXPECT_EQ(desktop->activeAssertionCount(), 1);
}

TEST_F(EngineRequestsTest, AdoptionWindowGivesUpAfterTwoAndAHalfSeconds) {
    hideBoxwell();
    auto began = time.now();
    EXPECT_FALSE(*run(engine->openAdoptionWindow("com.example.never", ItemID::status("com.example.never", "x"))));
    // Nothing arrives, so the window lasts its full 2.5 seconds and answers false, yet the
    // assertion still comes back. The dropping line names the item when one was given, the closing
    // line only the bundle.
    EXPECT_GE(time.now() - began, 2500ms);
    EXPECT_TRUE(logged("adoptWindow: dropping assertion for status:com.example.never::x"));
    EXPECT_TRUE(logged("adoptWindow: com.example.never not seen — re-asserting"));
}

TEST_F(EngineRequestsTest, ClockBlinkDropsForOneClickAndEndConvergesAgain) {
    // False means that there was no assertion to drop, so no blink has begun.
    EXPECT_FALSE(*run(engine->beginClockBlink("clock")));
    hideBoxwell();
    EXPECT_TRUE(*run(engine->beginClockBlink("clock")));
    EXPECT_TRUE(logged("clock: blink — assertion dropped for the click"));
    // The assertion stays down until endClockBlink() is called, so Boxwell is still on the bar
    // half a second later.
    settle(500ms);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
    run(engine->endClockBlink());
    settle(1s);
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
}

TEST_F(EngineRequestsTest, ForgetLetsGoOfARememberedItem) {
    hideBoxwell();
    // Called with the item's ID, yet the log names the bundle, since that is the form in which the
    // assignment was made.
    run(engine->forget(boxwell));
    EXPECT_TRUE(logged("converge: let go of bundle:com.example.boxwell — pressed with the « expanded and not on the bar"));
    EXPECT_FALSE(run(engine->snapshot())->concealed.contains(boxwell));
}

TEST_F(EngineRequestsTest, OrderHintWritesThePreferenceTheAgentPlacesBy) {
    hideBoxwell();
    run(engine->writeOrderHint());
    auto positions = AgentPositions::read(desktop->preferences());
    // Has to be an ASSERT: the lookups below use operator[], which would insert a zero for a
    // missing key.
    ASSERT_TRUE(positions.contains("status:com.example.crateship::CrateshipItem"));
    // Positions fall along the order, so the always-hidden Crateship gets the largest number, the
    // hidden Boxwell the next and the unassigned Meetvia a smaller one.
    EXPECT_GT(positions["status:com.example.crateship::CrateshipItem"], positions["status:com.example.boxwell::BoxwellItem"]);
    EXPECT_GT(positions["status:com.example.boxwell::BoxwellItem"], positions["status:com.example.meetvia::MeetviaItem"]);
}

TEST_F(EngineRequestsTest, ConcealedStillListedAndConcealablesGoneAnswerOppositeQuestions) {
    // Concealing nothing: nothing is still listed, and the bar lists nothing concealed.
    EXPECT_FALSE(*run(engine->concealedStillListed()));
    EXPECT_TRUE(*run(engine->concealablesGone()));
    hideBoxwell();
    // With the concealment working, the two answers are the same as with nothing concealed.
    EXPECT_FALSE(*run(engine->concealedStillListed()));
    EXPECT_TRUE(*run(engine->concealablesGone()));
    // The assertion torn down under the engine: Boxwell stands on the bar again.
    desktop->tearDownAssertions();
    settle(1s);
    EXPECT_TRUE(*run(engine->concealedStillListed()));
    EXPECT_FALSE(*run(engine->concealablesGone()));
    // A read of the bar that lists nothing: no concealed item listed, yet nothing proven gone.
    hideBoxwell();
    desktop->tearDownAssertions();
    settle(1s);
    desktop->failAgentTree(AXErrorCode::cannotComplete);
    // Both answers are false when the read fails. A caller may therefore not take "not still
    // listed" as proof that the items have gone; only concealablesGone() gives that.
    EXPECT_FALSE(*run(engine->concealedStillListed()));
    EXPECT_FALSE(*run(engine->concealablesGone()));
}

} // namespace
} // namespace trelis::test
