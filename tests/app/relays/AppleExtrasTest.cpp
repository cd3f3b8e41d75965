// The system's own Siri and Time Machine menus shown and hidden through the hub's places, as the
// program's assembly fills them, with the private frameworks missing, present or failing.

#include "app/support/AppFixture.h"

#include "Trelis/AppState.h"
#include "Trelis/relays/AppleExtras.h"
#include "Trelis/sources/TimeMachineBackup.h"
#include "sim/SimApplicationOpener.h"
#include "sim/SimDynamicRuntime.h"

namespace trelis::test {
namespace {

// Starts the hub before any test sets the simulated frameworks. The tests change the switches
// behind menus() afterwards, so the hub has to notice them at the time of each call.
class AppleExtrasToggles : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        startHub();
        clearLog();
    }
    SimDynamicRuntime::AppleMenus& menus() { return desktop->dynamicRuntime().appleMenus; }
};

TEST_F(AppleExtrasToggles, WithoutTheFrameworksEveryToggleFailsAndSirisMenuReadsAsUnknown) {
    EXPECT_FALSE(hub->setAppleStatusMenuVisible(false, ExtraKind::siri));
    EXPECT_TRUE(logged("apple extras: siri → hidden FAILED (call missing)"));
    // An empty answer means the state cannot be read, which is different from false, a menu known
    // to be hidden.
    EXPECT_EQ(hub->isSiriStatusMenuVisible(), std::nullopt);
    EXPECT_FALSE(hub->setAppleStatusMenuVisible(true, ExtraKind::timeMachine));
    EXPECT_TRUE(logged("apple extras: timeMachine → shown FAILED (call missing)"));
    // Each library is opened once, however often it is asked for.
    EXPECT_EQ(desktop->dynamicRuntime().appleLibraryOpens(SimDynamicRuntime::siriFrameworkPath), 1);
    EXPECT_EQ(desktop->dynamicRuntime().appleLibraryOpens(SimDynamicRuntime::systemUIPluginPath), 1);
}

// Reads the state back after each change, so the toggle is checked by its effect as well as by its
// return value.
TEST_F(AppleExtrasToggles, SirisMenuFollowsTheToggleWhereTheControllerAnswers) {
    menus().siriFramework = true;
    EXPECT_EQ(hub->isSiriStatusMenuVisible(), true);
    EXPECT_TRUE(hub->setAppleStatusMenuVisible(false, ExtraKind::siri));
    EXPECT_TRUE(logged("apple extras: siri → hidden ok"));
    EXPECT_EQ(hub->isSiriStatusMenuVisible(), false);

    // The framework stays present while its calls disappear. Both the toggle and the reading must
    // fail then, although they worked a moment ago; the last known state, hidden, must not be
    // given as the answer.
    menus().siriSelectors = false;
    EXPECT_FALSE(hub->setAppleStatusMenuVisible(true, ExtraKind::siri));
    EXPECT_TRUE(logged("apple extras: siri → shown FAILED (call missing)"));
    EXPECT_EQ(hub->isSiriStatusMenuVisible(), std::nullopt);
}

// Hiding calls the remove function only for a loaded menu, and hiding one that is not loaded
// succeeds without a call. Showing calls the add function once if the functions exist.
TEST_F(AppleExtrasToggles, TimeMachinesMenuIsRemovedOnlyWhileLoadedAndAddedBack) {
    struct Case {
        bool loaded;
        bool functions;
        std::int64_t result;
        bool visible;
        bool ok;
        int removes, adds;
        std::string line;
    };
    // Any result other than 0 in these rows, -1 or 7, is a failure. The log words it the same as a
    // missing function, so the call counts tell the two apart: one call for the result 7, none in
    // the last row.
    const std::vector<Case> cases{
        {false, true, 0, false, true, 0, 0, "apple extras: timeMachine → hidden ok"},
        {true, true, 0, false, true, 1, 0, "apple extras: timeMachine → hidden ok"},
        {true, true, -1, false, false, 1, 0, "apple extras: timeMachine → hidden FAILED (call missing)"},
        {false, true, 0, true, true, 0, 1, "apple extras: timeMachine → shown ok"},
        {false, true, 7, true, false, 0, 1, "apple extras: timeMachine → shown FAILED (call missing)"},
        {false, false, 0, true, false, 0, 0, "apple extras: timeMachine → shown FAILED (call missing)"},
    };
    menus().systemUIPlugin = true;
    for (const auto& c : cases) {
        // The first two rows expect the same log line, so the loaded mark is needed to tell which
        // of them failed.
        SCOPED_TRACE(c.line + (c.loaded ? " (loaded)" : ""));
        menus().timeMachineLoaded = c.loaded;
        menus().menuExtraFunctions = c.functions;
        // One value serves both functions, since each row exercises at most one of them.
        menus().removeResult = menus().addResult = c.result;
        // The rows share one hub and one runtime, so without this reset the counts would add up
        // from row to row.
        menus().removeCalls = menus().addCalls = 0;
        clearLog();
        EXPECT_EQ(hub->setAppleStatusMenuVisible(c.visible, ExtraKind::timeMachine), c.ok);
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(menus().removeCalls, c.removes);
        EXPECT_EQ(menus().addCalls, c.adds);
    }
}

// A click of the own Siri extra reaches Siri's agent as a press that began and then ended, the
// second open only after the first succeeded; the other opens log their failures.
TEST_F(AppleExtrasToggles, SiriHearsAPressThatBeganThenEndedAndFailedOpensAreLogged) {
    // Has to exist before the calls below: it is not passed to them, yet its list of requests is
    // where their opens are read from.
    SimApplicationOpener opener;
    const auto log = environment().log;
    // The callback sends the second half of the press. It runs only when the first open has
    // succeeded, which keeps "began" ahead of "ended".
    AppleExtras::openSiri("com.apple.Siri.event.statusMenu.pressBegan", log, [log] { AppleExtras::siriStatusMenuPressEnded(log); });
    time.runFor(std::chrono::seconds(1));
    const auto requests = opener.requests();
    // Stops the test before the two entries are read by index.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& [path, configuration] : requests) {
        EXPECT_EQ(path, "/System/Library/CoreServices/Siri.app");
        // Siri must get the events without being brought to the front.
        EXPECT_FALSE(configuration.activates);
    }
    EXPECT_EQ(requests[0].second.reopenProductEvent, "com.apple.Siri.event.statusMenu.pressBegan");
    EXPECT_EQ(requests[1].second.reopenProductEvent, "com.apple.Siri.event.statusMenu.pressEnded");

    // From here on the same first open fails, so its callback must not run.
    opener.fail("/System/Library/CoreServices/Siri.app", "Siri is not here.");
    AppleExtras::openSiri("com.apple.Siri.event.statusMenu.pressBegan", log, [log] { AppleExtras::siriStatusMenuPressEnded(log); });
    opener.fail("/System/Applications/Siri.app", "Siri is not here.");
    AppleExtras::openSiriApp(log);
    opener.fail("/System/Applications/Time Machine.app", "No backups here.");
    TimeMachineBackup::browse(log);
    time.runFor(std::chrono::seconds(1));
    // Failed opens are listed as well: the two from before, then one each for the press that
    // began, the Siri app and Time Machine. A sixth would be a press-ended event that should not
    // have been sent.
    EXPECT_EQ(opener.requests().size(), 5u);  // no press-ended after a failed press-began
    EXPECT_TRUE(logged("siri: com.apple.Siri.event.statusMenu.pressBegan failed — Siri is not here."));
    EXPECT_TRUE(logged("siri: open failed — Siri is not here."));
    EXPECT_TRUE(logged("time machine: browse failed — No backups here."));
}

} // namespace
} // namespace trelis::test
