// The picture pass on the simulated desktop: when it refuses to start, what it holds and gives
// back, the sections out under it and back afterwards, and what its lines report.

#include "app/transitions/PicturePassFixture.h"

#include "TrelisEngine/AgentBarEngine.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class PicturePassTest : public PicturePassFixture {
protected:
    // Runs one pass over the Hidden section to its end in virtual time and flattens the nested
    // optional. The outer one is empty when the task didn't end within the minute, the inner one
    // when the pass was refused or its result dropped. Both come back as nullopt, so the
    // expectation below is what tells a hang from a refusal.
    std::optional<TransitionCoordinator::PassResult> pass(std::function<void(std::set<ItemID>)> onMissing = {}) {
        auto result = time.runTask(coordinator().runPicturePass({Section::hidden}, hiddenApps(), false, onMissing),
                                   std::chrono::minutes(1));
        EXPECT_TRUE(result.has_value()) << "the pass did not end";
        time.runFor(5s);  // the cover's take-down, when there is one
        return result ? *result : std::nullopt;
    }
};

// Each row turns its own condition on together with every later one: the line of the row wins,
// so the rows also pin the order of the checks.
TEST_F(PicturePassTest, SkipsAtTheFirstCheckThatAppliesAndChangesNothing) {
    struct Row {
        std::string line;
        std::function<void(AppState&, TransitionCoordinator&)> apply;
        std::function<void(AppState&, TransitionCoordinator&)> undo;
    };
    // The order of the rows is part of the test: moving one without moving the matching check in
    // the pass makes an earlier row report a later row's line.
    const std::vector<Row> rows = {
        {"pass: bar is revealed, skipped",
         [](AppState& app, TransitionCoordinator&) { app.reveal({Section::hidden}, RevealReason::click); },
         [](AppState& app, TransitionCoordinator&) { app.toggle({Section::hidden}, RevealReason::click); }},
        {"pass: an icon is out on the bar, skipped",
         [](AppState& app, TransitionCoordinator&) { app.itemsInBar.insert(ItemID::bundle("com.example.meetvia")); },
         [](AppState& app, TransitionCoordinator&) { app.itemsInBar.clear(); }},
        {"pass: one is running, skipped",
         [](AppState&, TransitionCoordinator& c) { c.barHold = TransitionCoordinator::BarHold::quietApply; },
         [](AppState&, TransitionCoordinator& c) { c.barHold.reset(); }},
        {"pass: an item press holds the bar, deferred", [](AppState&, TransitionCoordinator& c) { c.pressHolds = 1; },
         [](AppState&, TransitionCoordinator& c) { c.pressHolds = 0; }},
        {"pass: no Screen Recording, skipped",
         [](AppState& app, TransitionCoordinator&) { app.screenRecordingGranted.set(false); },
         [](AppState& app, TransitionCoordinator&) { app.screenRecordingGranted.set(true); }},
        {"pass: live mode is changing the bar, skipped",
         [](AppState& app, TransitionCoordinator&) {
             // This condition comes last, so its row is the one that runs with a single condition
             // on.
             app.liveMirrorFacts = [] { return AppState::LiveMirrorFacts{.handingOver = true}; };
         },
         [](AppState& app, TransitionCoordinator&) { app.liveMirrorFacts = nullptr; }},
    };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(rows[row].line);
        // Row 3, for example, turns on the item press, the missing Screen Recording and live mode
        // together, and expects the press's line.
        for (std::size_t i = row; i < rows.size(); ++i) rows[i].apply(*hub, coordinator());
        // Read after the conditions are applied, because two of them set these very fields. The
        // refused pass has to leave them as found, not empty: a hold of quietApply stays
        // quietApply, and a press count of 1 stays 1.
        const auto hold = coordinator().barHold;
        const int holds = coordinator().pressHolds;
        const int epoch = coordinator().pressEpoch;
        clearLog();

        EXPECT_FALSE(pass().has_value());

        // Comparing the whole list also proves that the pass stopped at its first refusal and
        // logged nothing further.
        EXPECT_EQ(passLines(), std::vector<std::string>{rows[row].line});
        EXPECT_EQ(coordinator().barHold, hold);
        EXPECT_EQ(coordinator().pressHolds, holds);
        EXPECT_EQ(coordinator().pressEpoch, epoch);
        EXPECT_FALSE(hub->picturePassSections.has_value());
        // Undone in reverse order. The test compares before it decrements, so the body sees the
        // last index down to row and the loop ends properly for row 0 too, where an unsigned i >=
        // row would never turn false.
        for (std::size_t i = rows.size(); i-- > row;) rows[i].undo(*hub, coordinator());
        // Lets the bar settle before the next row; the first row really reveals the section and
        // toggles it back.
        time.runFor(5s);
    }
    EXPECT_FALSE(onBar("com.example.meetvia"));
}

TEST_F(PicturePassTest, BringsTheSectionsOutUnderItsHoldAndPutsThemBack) {
    const int epoch = coordinator().pressEpoch;
    // These start out empty or false so that a callback that never ran fails the checks below
    // instead of passing them by default.
    std::optional<std::set<Section>> outDuringPass;
    bool hiddenOnBar = false;
    std::optional<std::set<ItemID>> reported;

    // The callback runs while the sections are still out, so the state under the pass is captured
    // here; once the pass has returned, the hold and the sections are already given back.
    auto result = pass([&](std::set<ItemID> missing) {
        reported = std::move(missing);
        outDuringPass = hub->picturePassSections;
        hiddenOnBar = onBar("com.example.meetvia") && onBar("com.example.crateship") && onBar("com.example.lockhaven");
        EXPECT_EQ(coordinator().barHold, TransitionCoordinator::BarHold::picturePass);
    });

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(outDuringPass, std::set<Section>{Section::hidden});
    EXPECT_TRUE(hiddenOnBar);
    // An empty set, as opposed to nullopt: the callback was called and had no missing icon to
    // report.
    EXPECT_EQ(reported, std::set<ItemID>{});
    EXPECT_TRUE(result->missing.empty());
    EXPECT_FALSE(onBar("com.example.meetvia"));
    // Tunnelo is filed under Always Hidden, which this pass didn't ask for.
    EXPECT_FALSE(onBar("com.example.tunnelo"));
    EXPECT_FALSE(hub->picturePassSections.has_value());
    // Taken once and given back once.
    EXPECT_FALSE(coordinator().barHold.has_value());
    EXPECT_EQ(coordinator().pressHolds, 0);
    // The count of holds is back at 0 either way, so it can't show that a hold was ever taken. The
    // epoch can: it moves once on taking and once on giving back, while a refused pass leaves it
    // where it was.
    EXPECT_EQ(coordinator().pressEpoch, epoch + 2);

    const auto passed = passLines();
    // Stops the test here when lines are missing, since the first two are read by index below.
    ASSERT_GE(passed.size(), 4u);
    // The idle picture kept since the last conceal serves as the empty bar.
    EXPECT_THAT(passed[0], StartsWith("pass: empty bar precaptured at "));
    EXPECT_THAT(passed[0], HasSubstr("ms (1 display(s))"));
    EXPECT_THAT(passed[1], StartsWith("pass: cover "));
    // The blink cover's own lines come between the pass's steps.
    const auto lineFrom = [&](const std::string& prefix) {
        // Searched by prefix because the position isn't fixed. A missing line yields an empty
        // string, which fails the matchers below without dereferencing the end iterator.
        auto found = std::ranges::find_if(passed, [&](const std::string& line) { return line.starts_with(prefix); });
        return found == passed.end() ? std::string() : *found;
    };
    // The three drawn are the three icons filed under Hidden.
    EXPECT_THAT(lineFrom("pass: revealed at "), HasSubstr("(3 drawn, "));
    EXPECT_THAT(lineFrom("pass: concealed at "), StartsWith("pass: concealed at "));
}

TEST_F(PicturePassTest, ReportsAskedIconsThatAreNotOnTheBar) {
    // Lockhaven runs, but has taken its icon off the bar.
    desktop->removeItem(keys.at("com.example.lockhaven"));
    std::optional<std::set<ItemID>> reported;

    auto result = pass([&](std::set<ItemID> missing) { reported = std::move(missing); });

    const std::set<ItemID> gone{ItemID::bundle("com.example.lockhaven")};
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(reported, gone);
    // The callback and the returned result have to name the same icons.
    EXPECT_EQ(result->missing, gone);
    EXPECT_TRUE(logged("pass: no icon on the bar for [\"bundle:com.example.lockhaven\"]"));
}

TEST_F(PicturePassTest, LiveModeThatChangesTheBarMidPassDropsTheResultButPutsTheBarBack) {
    int changes = 0;
    // The counter is captured by reference, so the pass reads 0 when it starts and 1 once the
    // watcher below has raised it; that difference is what marks the bar as changed.
    hub->liveMirrorFacts = [&] { return AppState::LiveMirrorFacts{.changes = changes}; };
    bool called = false;
    auto task = coordinator().runPicturePass({Section::hidden}, hiddenApps(), false, [&](auto) { called = true; });
    // Live mode changes the bar right after the hold is taken.
    auto watch = spawn(RunLoop::main(), [&]() -> Task<void> {
        while (!coordinator().barHold) co_await sleepFor(1ms);
        // Raised after the hold is seen, so the pass has already got through its starting checks
        // and has to notice the change midway.
        ++changes;
    });
    auto result = time.runTask(std::move(task), std::chrono::minutes(1));
    time.runFor(5s);

    ASSERT_TRUE(result.has_value());
    // The outer optional is set and the inner one empty: the pass ran to its end but gave no
    // pictures.
    EXPECT_FALSE(result->has_value());
    // A dropped pass doesn't report missing icons either.
    EXPECT_FALSE(called);
    EXPECT_TRUE(logged("pass: live mode changed the bar mid-pass, its pictures dropped"));
    // Dropping the result doesn't skip the clean-up: the icons are back in and the hold is
    // released, as after a pass that succeeds.
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_FALSE(coordinator().barHold.has_value());
    EXPECT_EQ(coordinator().pressHolds, 0);
}

} // namespace
} // namespace trelis::test
