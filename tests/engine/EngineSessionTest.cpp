// Scenarios of an unreadable bar, a locked screen, a missing concealing framework, and an engine
// that has been stopped, on the simulated desktop and virtual time.

#include "engine/support/DesktopFixture.h"

#include "core/model/Roster.h"
#include "platform/Accessibility.h"
#include "platform/DynamicRuntime.h"
#include "platform/EventSystem.h"
#include "platform/RunLoop.h"
#include "sim/SimAccessibility.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// SetUp() only builds the bar. Each test first sets its framework options or tree failures and
// then starts the engine, so that the engine meets them from its very first walk.
class EngineSessionTest : public DesktopFixture {
protected:
    void SetUp() override { buildRealisticBar(); }

    // Events are collected before the start, so reports made during the start itself are counted
    // too.
    void startEngine() {
        makeEngine();
        collectEvents();
        run(engine->start());
    }

    // Fills both concealed sections, so a pass has something to conceal in each.
    static SectionModel hiddenModel() {
        SectionModel model;
        Roster::assign(ItemID::bundle("com.example.boxwell"), Section::hidden, model.assignments);
        Roster::assign(ItemID::bundle("com.example.chatterly"), Section::alwaysHidden, model.assignments);
        return model;
    }

    // Gives back whole lines in the order they were logged, so a test can check a complete
    // sequence, including that nothing else with that prefix came between.
    std::vector<std::string> linesStartingWith(const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) found.push_back(line);
        return found;
    }
};

TEST_F(EngineSessionTest, UnreadableBarIsRetriedWithBackOffUntilItReads) {
    desktop->failAgentTree(AXErrorCode::cannotComplete);
    startEngine();
    run(engine->setModel(hiddenModel()));
    // The request returns although its pass could not be carried out; the deferred flag shows that
    // the model is still waiting for a readable bar.
    EXPECT_TRUE(*run(engine->convergeDeferred()));
    // Long enough for every stage: six counted retries, then one every 2 seconds until about 120
    // seconds, then waits of 4, 8, 16 and 32 seconds, together 60, before the limit of 60.
    // Doubling 32 would give 64, so the last step is cut to 60.
    settle(400s);
    // Many walks fail in this time, but an unchanged reason is written only once.
    EXPECT_THAT(linesStartingWith("enumerate: empty"),
                ::testing::ElementsAre("enumerate: empty — agent tree unreadable (AXError -25204)"));
    EXPECT_THAT(linesStartingWith("converge: AX walk empty — deferring"),
                ::testing::ElementsAre("converge: AX walk empty — deferring (retries left 6)",
                                       "converge: AX walk empty — deferring (retries left 5)",
                                       "converge: AX walk empty — deferring (retries left 4)",
                                       "converge: AX walk empty — deferring (retries left 3)",
                                       "converge: AX walk empty — deferring (retries left 2)",
                                       "converge: AX walk empty — deferring (retries left 1)"));
    EXPECT_THAT(linesStartingWith("converge: AX walk still empty"),
                ::testing::ElementsAre("converge: AX walk still empty — retrying every 2.0 seconds until the bar "
                                       "reads, backing off to 60.0 seconds after 120s",
                                       "converge: AX walk still empty — backing off to 4.0 seconds",
                                       "converge: AX walk still empty — backing off to 8.0 seconds",
                                       "converge: AX walk still empty — backing off to 16.0 seconds",
                                       "converge: AX walk still empty — backing off to 32.0 seconds",
                                       "converge: AX walk still empty — backing off to 60.0 seconds"));
    // An empty walk must never lead to an assertion, since the engine would not know what it was
    // concealing.
    EXPECT_EQ(desktop->activeAssertionCount(), 0);

    desktop->failAgentTree(std::nullopt);
    // One second more than the longest wait, so at least one retry is sure to fall after the bar
    // has become readable.
    settle(61s);
    EXPECT_EQ(countLogged("converge: AX walk back after "), 1);
    EXPECT_TRUE(logged("enumerate: agent tree reads again"));
    EXPECT_FALSE(*run(engine->convergeDeferred()));
    // Leaves time for the resumed pass to conceal the items of the model that was set while
    // nothing could be read.
    settle(2s);
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_EQ(desktop->activeAssertionCount(), 1);
}

TEST_F(EngineSessionTest, LockedScreenPausesRetriesAndUnlockResumesAtOnce) {
    startEngine();
    run(engine->setModel(hiddenModel()));
    settle(2s);
    desktop->lockScreen();
    settle(31s);  // the settled snapshot is too old to reuse
    // The same model again, but it needs a new walk now, and that walk finds the bar empty because
    // of the lock.
    run(engine->setModel(hiddenModel()));
    settle(300s);
    EXPECT_EQ(countLogged("converge: AX walk empty, screen locked — retries stop until unlock or wake"), 1);
    // The counted retries are not used up while the screen is locked; the engine waits for unlock
    // or wake instead.
    EXPECT_EQ(countLogged("converge: AX walk empty — deferring"), 0);
    // A locked screen gives a tree that can be read but has no windows, so the reason differs from
    // the AXError of an unreadable tree.
    EXPECT_TRUE(logged("enumerate: empty — agent tree has 0 window(s), no items"));

    desktop->unlockScreen();
    settle(2s);
    // The pause is counted from the walk that found nothing, not from the lock: the lock came 31
    // seconds earlier, which would have given 331.
    EXPECT_EQ(countLogged("converge: screen unlocked after 300"), 1);
    EXPECT_EQ(countLogged("converge: AX walk back after "), 1);
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
}

TEST_F(EngineSessionTest, WakeWhileTheBarReadsDoesNothing) {
    startEngine();
    run(engine->setModel(hiddenModel()));
    settle(2s);
    // Cleared so that the empty log below speaks only for the wake. With no retry waiting, waking
    // must not start a pass.
    clearLog();
    desktop->sleepAndWake();
    settle(2s);
    EXPECT_TRUE(lines().empty());
}

TEST_F(EngineSessionTest, MissingFrameworkReportsItCannotHideAndKeepsRunning) {
    desktop->framework.libraryPresent = false;
    startEngine();
    EXPECT_FALSE(engine->capabilities().canHide);
    run(engine->setModel(hiddenModel()));
    run(engine->reveal({Section::hidden}));
    // Start, model and reveal together give exactly two reports.
    EXPECT_EQ(countEvents(EngineEvent::availabilityChanged(false)), 2);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_TRUE(desktop->assertions().empty());
    auto timing = run(engine->lastConvergeTiming());
    // A pass that cannot conceal still leaves a timing behind, with its own outcome.
    EXPECT_EQ((*timing)->outcome, ConvergeTiming::Outcome::unavailable);
    auto snapshot = run(engine->freshSnapshot());
    // Reading the bar does not depend on the concealing framework, so all 17 items of the
    // realistic bar are found.
    EXPECT_EQ(snapshot->items.size(), 17u);
}

TEST_F(EngineSessionTest, MissingAssertionClassMakesTheEngineUnableToHide) {
    // The library is there but the class is not, and that alone is enough to lose the ability to
    // hide.
    desktop->framework.assertionClass = false;
    startEngine();
    EXPECT_FALSE(engine->capabilities().canHide);
}

TEST_F(EngineSessionTest, MissingActivationSelectorKeepsThePreviousAssertionAndReportsFailure) {
    std::vector<std::string> systemLog;
    // The sink is shared by the whole process and writes into a local vector, so it has to be
    // cleared before the test ends.
    SystemLog::setSink([&](std::string_view line) { systemLog.emplace_back(line); });
    desktop->framework.activationSelector = false;
    startEngine();
    run(engine->setModel(hiddenModel()));
    SystemLog::setSink(nullptr);
    // The capability covers the library and its class. A missing selector shows up only when an
    // activation is tried, and is then reported as a failed pass.
    EXPECT_TRUE(engine->capabilities().canHide);
    EXPECT_THAT(systemLog, ::testing::Contains("[MBAssessmentShim] no known activation selector on MBAssessmentModeAssertion"));
    EXPECT_TRUE(logged("converge: activation returned nil handle — keeping previous assertion"));
    EXPECT_EQ(countEvents(EngineEvent::convergeFailed("assertion activation failed")), 1);
    EXPECT_EQ((*run(engine->lastConvergeTiming()))->outcome, ConvergeTiming::Outcome::activationNil);
}

TEST_F(EngineSessionTest, DudCompletionFailsAfterThreeSecondsAndTheNextPassSwapsAgain) {
    desktop->framework.completion = SimFrameworkOptions::Completion::never;
    startEngine();
    auto began = time.now();
    run(engine->setModel(hiddenModel()));
    // The completion never comes, so the request waits out its full limit, exactly three seconds
    // of virtual time.
    EXPECT_EQ(time.now() - began, 3s);
    EXPECT_TRUE(logged("converge: assertion activation FAILED (dud completion)"));
    EXPECT_EQ(countEvents(EngineEvent::convergeFailed("assertion activation failed")), 1);
    auto timing = *run(engine->lastConvergeTiming());
    EXPECT_EQ(timing->activateMS, 3000);
    EXPECT_EQ(timing->summary().find(" (unconfirmed) invalidate ") != std::string::npos, true);
    run(engine->setModel(hiddenModel()));
    // A failed activation is not remembered as applied. The same model therefore swaps a second
    // time instead of ending as a no-op.
    EXPECT_EQ(countLogged("converge: swapping"), 2);
    EXPECT_EQ(countLogged("converge: no-op"), 0);
}

TEST_F(EngineSessionTest, AssertionThatNeverConcealsIsReportedAfterTheVerifyWindow) {
    // The activation goes through, but the items never leave the bar, so only the check made
    // afterwards can notice it.
    desktop->framework.concealDelay = std::numeric_limits<double>::infinity();
    startEngine();
    run(engine->setModel(hiddenModel()));
    settle(5s);
    EXPECT_EQ(countLogged("converge: STILL VISIBLE after verify window"), 1);
    EXPECT_EQ(countEvents(EngineEvent::convergeFailed("concealed items still visible after verify window")), 1);
    run(engine->setModel(hiddenModel()));
    // After a failed check, the same model must be tried again rather than taken as already in
    // force.
    EXPECT_EQ(countLogged("converge: no-op"), 0);
}

TEST_F(EngineSessionTest, SlowConcealmentEndsTheVerifyWindowQuietly) {
    // The items go late but before the verify window closes, so nothing may be reported.
    desktop->framework.concealDelay = 0.5;
    startEngine();
    run(engine->setModel(hiddenModel()));
    settle(5s);
    EXPECT_EQ(countLogged("converge: STILL VISIBLE"), 0);
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
}

// Once stopped, nothing still under way may take the assertion again or report anything.
TEST_F(EngineSessionTest, StopEndsAPendingEmptyWalkRetry) {
    desktop->failAgentTree(AXErrorCode::cannotComplete);
    startEngine();
    run(engine->setModel(hiddenModel()));
    run(engine->stop());
    // The bar becomes readable only after the stop. A retry that had survived would now succeed
    // and take the assertion.
    desktop->failAgentTree(std::nullopt);
    int retriesBefore = countLogged("converge: AX walk");
    settle(120s);
    EXPECT_EQ(countLogged("converge: AX walk"), retriesBefore);
    EXPECT_EQ(desktop->activeAssertionCount(), 0);
    EXPECT_TRUE(desktop->assertions().empty());
}

TEST_F(EngineSessionTest, StopDuringAnActivationWaitLeavesNoAssertion) {
    desktop->framework.completionDelay = 1.0;
    startEngine();
    auto pass = spawn(RunLoop::main(), engine->setModel(hiddenModel()));
    // The completion is due after one second, so at 200 ms the assertion has been made but is not
    // yet confirmed.
    time.runFor(200ms);  // the pass waits for its completion
    run(engine->stop());
    // The interrupted pass still has to finish; stopping may not leave its caller waiting for
    // ever.
    time.runUntil([&] { return pass.isDone(); });
    settle(10s);
    EXPECT_EQ(desktop->activeAssertionCount(), 0);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_FALSE(logged("converge: assertion active"));
    auto after = events();
    run(engine->setModel(hiddenModel()));
    run(engine->ownItemShown());
    settle(5s);
    // The desktop also lists assertions that have ended. The single entry is the one made before
    // the stop, so the later requests made none.
    EXPECT_EQ(desktop->assertions().size(), 1u);
    EXPECT_EQ(events().size(), after.size());
}

TEST_F(EngineSessionTest, WallClockJumpDoesNotFreezeTheSnapshotCache) {
    startEngine();
    run(engine->snapshot());
    // An age taken from the wall clock would now be negative for an hour, and the cached snapshot
    // would seem new all that time.
    time.clock().jumpWall(-3600s);
    settle(1s);
    desktop->quit(pids["com.example.meetvia"]);
    auto snapshot = run(engine->snapshot());
    // One fewer than the 17 items of the full bar, which proves that the walk was made again after
    // Meetvia quit.
    EXPECT_EQ(snapshot->items.size(), 16u);
}

} // namespace
} // namespace trelis::test
