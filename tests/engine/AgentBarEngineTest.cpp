/*
 * Runs the engine against the fixture's simulated desktop and compares what the bar shows with
 * what the engine reports in snapshots, events and log lines. A test starts the engine, hands it a
 * section model, lets time pass with settle so that the assertion can take effect, and only then
 * looks at the bar. The later tests carry on from that concealed state: they reveal sections,
 * repeat the same model, tear the assertion down from outside or stop the engine.
 */
#include "engine/support/DesktopFixture.h"

#include "core/model/Roster.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class AgentBarEngineTest : public DesktopFixture {
protected:
    // The bar is filled before the engine exists, and the engine is left unstarted, so each test
    // calls start itself. Events are collected from before that call, so the counts below cover
    // the whole test.
    void SetUp() override {
        buildRealisticBar();
        makeEngine();
        collectEvents();
    }

    // Assigns whole bundles, while snapshots name single items, so the tests also cover the step
    // from one to the other. Crateship alone is always hidden, which lets the reveal test tell the
    // two sections apart.
    SectionModel hiddenModel() {
        SectionModel model;
        Roster::assign(ItemID::bundle("com.example.boxwell"), Section::hidden, model.assignments);
        Roster::assign(ItemID::bundle("com.example.chatterly"), Section::hidden, model.assignments);
        Roster::assign(ItemID::bundle("com.example.crateship"), Section::alwaysHidden, model.assignments);
        return model;
    }

    std::set<ItemID> ids(const EngineSnapshot& snapshot) {
        std::set<ItemID> result;
        for (const auto& item : snapshot.items) result.insert(item.id);
        return result;
    }
};

TEST_F(AgentBarEngineTest, WalksGiveStableIdentitiesInBarOrder) {
    run(engine->start());
    auto first = run(engine->freshSnapshot());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->items.size(), 17u);
    EXPECT_EQ(first->items.front().id, status("app.vesk9.Trelis", "Trelis.StatusItem"));
    EXPECT_EQ(first->items[1].id, status("com.example.tunnelo", "TunneloItem"));
    EXPECT_EQ(first->items.back().id, status("com.apple.MenuBarAgent", "com.apple.menuextra.clock"));
    // Left to right, right edge 8 pt in from the display's edge.
    for (std::size_t i = 1; i < first->items.size(); ++i)
        EXPECT_EQ(first->items[i - 1].frame->maxX(), first->items[i].frame->minX());
    // 1504 is the display's width of 1512 less the 8 pt inset.
    EXPECT_EQ(first->items.back().frame->maxX(), 1504);
    settle(1s);
    auto second = run(engine->freshSnapshot());
    EXPECT_EQ(second->items, first->items);
    // Neither the first walk nor a repeat that finds the same items may announce a change.
    EXPECT_EQ(countEvents(EngineEvent::itemsChanged()), 0);
}

TEST_F(AgentBarEngineTest, SetModelConcealsExactlyTheHiddenSectionsAndReportsTiming) {
    run(engine->start());
    run(engine->setModel(hiddenModel()));
    settle(2s);
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.chatterly"]));
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.crateship"]));
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.meetvia"]));
    EXPECT_TRUE(desktop->isOnBar(keys["chevron"]));
    EXPECT_TRUE(desktop->isOnBar(keys["com.apple.menuextra.clock"]));
    auto timing = run(engine->lastConvergeTiming());
    ASSERT_TRUE(timing && *timing);
    EXPECT_EQ((*timing)->outcome, ConvergeTiming::Outcome::swapped);
    EXPECT_TRUE((*timing)->activated);
    EXPECT_EQ((*timing)->activateMS, 50);
    auto snapshot = run(engine->snapshot());
    // The three assigned bundles come back as the ids of the items they own.
    EXPECT_EQ(snapshot->concealed, (std::set<ItemID>{status("com.example.boxwell", "BoxwellItem"),
                                                     status("com.example.chatterly", "ChatterlyItem"),
                                                     status("com.example.crateship", "CrateshipItem")}));
    EXPECT_TRUE(logged("converge: assertion active"));
    EXPECT_TRUE(logged("converge: swapping — concealable=[\"com.example.boxwell\", \"com.example.chatterly\", "
                       "\"com.example.crateship\"], allow=11, revealed=0, live=17, carried=0, assigns=3"));
    // Three items leave the bar, yet the change is announced once, not once per item.
    EXPECT_EQ(countEvents(EngineEvent::itemsChanged()), 1);
}

TEST_F(AgentBarEngineTest, RevealAndConcealShowAndHideWholeSections) {
    run(engine->start());
    run(engine->setModel(hiddenModel()));
    settle(2s);
    run(engine->reveal({Section::hidden}));
    settle(2s);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.chatterly"]));
    // Revealing the hidden section must not bring out the always hidden one.
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.crateship"]));
    run(engine->reveal({Section::alwaysHidden}));
    settle(2s);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.crateship"]));
    run(engine->conceal());
    settle(2s);
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.crateship"]));
    // However many assertions the reveals and the conceal went through, one may be left active at
    // the end.
    EXPECT_EQ(desktop->activeAssertionCount(), 1);
}

TEST_F(AgentBarEngineTest, SecondConvergeWithTheSamePlanIsANoop) {
    run(engine->start());
    run(engine->setModel(hiddenModel()));
    settle(2s);
    run(engine->setModel(hiddenModel()));
    EXPECT_TRUE(logged("converge: no-op (concealable=3, allow=11)"));
    // This counts the assertions the desktop lists, not just the active ones, so a needless second
    // one would show here.
    EXPECT_EQ(desktop->assertions().size(), 1u);
}

TEST_F(AgentBarEngineTest, TornDownAssertionIsNoticedAndTakenAgain) {
    run(engine->start());
    run(engine->setModel(hiddenModel()));
    settle(5s);
    desktop->tearDownAssertions();
    settle(1s);
    // The application's intake walks when told the items changed, then converges again.
    auto seen = run(engine->freshSnapshot());
    EXPECT_THAT(ids(*seen), Contains(status("com.example.boxwell", "BoxwellItem")));
    // One change for the concealment and one for the items that came back.
    EXPECT_EQ(countEvents(EngineEvent::itemsChanged()), 2);
    // The model is the same as before, which would normally be a no-op. Because the walk saw
    // hidden items on the bar, the engine has to take a new assertion instead.
    run(engine->setModel(hiddenModel()));
    settle(2s);
    EXPECT_EQ(countEvents(EngineEvent::assertionTornDown()), 1);
    EXPECT_TRUE(logged("converge: concealable items visible under live bookkeeping — assertion lost, re-swapping"));
    EXPECT_FALSE(desktop->isOnBar(keys["com.example.boxwell"]));
    EXPECT_EQ(desktop->activeAssertionCount(), 1);
}

TEST_F(AgentBarEngineTest, StopLetsGoAndNothingTakesTheAssertionAfterwards) {
    run(engine->start());
    run(engine->setModel(hiddenModel()));
    settle(2s);
    run(engine->stop());
    settle(1s);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
    run(engine->setModel(hiddenModel()));
    run(engine->reveal({Section::hidden}));
    // The long wait gives any delayed work time to show itself: neither call after stop may take
    // an assertion again.
    settle(10s);
    EXPECT_EQ(desktop->activeAssertionCount(), 0);
    EXPECT_TRUE(desktop->isOnBar(keys["com.example.boxwell"]));
}

} // namespace
} // namespace trelis::test
