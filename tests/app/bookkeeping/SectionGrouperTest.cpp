/*
 * Checks when a grouping pass may run and what holds it back: the defaults switch, the wait after
 * a change, open menus and icons seen in live mode. The tests run the application's hub on virtual
 * time, so each delay can be checked just before and just after it ends. Results are read from the
 * grouper's own fields and from the log. The last part feeds fixed window lists to openMenuOwner,
 * which names the process whose menu is open.
 */
#include "app/support/AppFixture.h"

#include "Trelis/bookkeeping/SectionGrouper.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class SectionGrouperTest : public AppFixture {};

TEST_F(SectionGrouperTest, GroupingOffIsLoggedOnceAndNothingRuns) {
    auto hub = makeHub();
    auto& grouper = hub->grouper();
    grouper.start();
    grouper.schedulePass();
    grouper.schedulePass();
    time.runFor(10s);
    EXPECT_EQ(countLogged("group: off (trelis.keepSectionsGrouped)"), 1);
    // With grouping off, the two requests leave no timer behind.
    EXPECT_FALSE(grouper.pending.isValid());
}

TEST_F(SectionGrouperTest, ABurstOfChangesIsHandledNoLaterThanSixSecondsAfterItsFirst) {
    // Set before the hub is made, so the setting is in place whenever the grouper reads it.
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    auto hub = makeHub();
    auto& grouper = hub->grouper();
    // No snapshot: each pass stops at once and says nothing, so passes show as `changedSince` clearing.
    grouper.schedulePass();
    // Changes arrive at 0, 1, 2, 3, 4 and 5 s. Each one puts the pass off again, so changedSince
    // is still set after every step.
    for (int i = 0; i < 5; ++i) {
        time.runFor(1s);
        grouper.schedulePass();
        ASSERT_TRUE(grouper.changedSince.has_value()) << i;
    }
    // The last change at 5 s would alone wait about 2 s, until 7 s; the six-second limit counted
    // from the first change ends the wait earlier.
    time.runFor(1100ms);  // 6.1 s after the first change
    EXPECT_FALSE(grouper.changedSince.has_value());

    // A single change shows the plain delay: still waiting after 1.9 s, handled by 2.1 s.
    grouper.schedulePass();
    time.runFor(1900ms);
    EXPECT_TRUE(grouper.changedSince.has_value());
    time.runFor(200ms);
    EXPECT_FALSE(grouper.changedSince.has_value());
}

TEST_F(SectionGrouperTest, MenusOfThisApplicationHoldTheBarUntilASecondAfterTheyClose) {
    auto hub = makeHub();
    auto& grouper = hub->grouper();
    grouper.menuBegan();
    EXPECT_TRUE(grouper.menuTracking());
    grouper.menuEnded();
    // The end of the menu does not free the bar at once; the hold lasts about a second longer.
    EXPECT_TRUE(grouper.menuTracking());
    time.runFor(1100ms);
    EXPECT_FALSE(grouper.menuTracking());
    // This menu never reports its end. Without a time limit it would hold the bar for good.
    grouper.menuBegan();
    time.runFor(301s);
    EXPECT_FALSE(grouper.menuTracking());  // a menu tracked that long no longer holds the bar
}

TEST_F(SectionGrouperTest, WakingLooksAgainOnlyWhenAPassWasWaiting) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    auto hub = makeHub();
    auto& grouper = hub->grouper();
    grouper.lookAgain("NSWorkspaceDidWakeNotification");
    EXPECT_FALSE(loggedPrefix("group: "));
    // Set by hand, as if a pass had stopped because of an open menu; the log line repeats this
    // reason.
    grouper.lastWaiting = "menu open";
    grouper.lookAgain("NSWorkspaceDidWakeNotification");
    EXPECT_TRUE(logged("group: NSWorkspaceDidWakeNotification — looking again (was waiting: menu open)"));
}

TEST_F(SectionGrouperTest, LiveModeSightingsAreCarriedUntilTwoSecondsOfReadingsAgree) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    auto hub = makeHub();
    auto& grouper = hub->grouper();
    const ItemID item("status:com.example.notes::N");
    grouper.noteLiveModeSightings({item}, 1);
    EXPECT_TRUE(logged("order: live mode saw [bundle:com.example.notes] among the Hidden icons — carried"));
    // An empty sighting counts as a reading with the icon in place. The first one only starts the
    // two seconds, and the one at 1 s is still too early.
    grouper.noteLiveModeSightings({}, 1);
    EXPECT_TRUE(loggedPrefix("order: live mode reads [bundle:com.example.notes] in place once"));
    time.runFor(1s);
    grouper.noteLiveModeSightings({}, 1);
    EXPECT_FALSE(loggedPrefix("order: live mode reads [bundle:com.example.notes] back in place"));
    // Now 2 s after the first agreeing reading, so the next one lets the icon go.
    time.runFor(1s);
    grouper.noteLiveModeSightings({}, 1);
    EXPECT_TRUE(loggedPrefix("order: live mode reads [bundle:com.example.notes] back in place"));
    EXPECT_TRUE(grouper.seenInLiveMode.empty());
}

// Hands out the list a test has set, or nothing while none is set.
class FixedWindows final : public WindowList {
public:
    std::optional<std::vector<WindowInfo>> list;
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override { return list; }
};

// One window and the owner expected for it; no owner means that the window must not count as an
// open menu.
struct ProbeCase {
    const char* name;
    WindowInfo window;
    std::optional<std::string> owner;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class OpenMenuOwnerTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(OpenMenuOwnerTest, FindsAnotherProcesssVisibleMenuWindow) {
    FixedWindows windows;
    windows.list = std::vector<WindowInfo>{GetParam().window};
    // 100 stands for this application's own process, whose windows are passed over, as the ownMenu
    // case shows.
    EXPECT_EQ(openMenuOwner(windows, 100), GetParam().owner);
}

// Builds a window on level 101, the level that counts as a menu here; the otherLevel case uses 0
// instead.
WindowInfo menuWindow(std::optional<std::int32_t> pid, std::optional<double> alpha, double width, double height,
                      std::optional<std::string> owner = "Notes") {
    return WindowInfo{1, 101, pid, owner, std::nullopt, alpha, Rect::make(10, 30, width, height)};
}

// The first case is the plain match the others depart from. A missing alpha counts as visible
// while 0.01 does not, and a window without an owner name is reported by its process, as "pid
// 200".
INSTANTIATE_TEST_SUITE_P(
    Windows, OpenMenuOwnerTest,
    ::testing::Values(ProbeCase{"otherProcess", menuWindow(200, 1.0, 120, 80), "Notes"},
                      ProbeCase{"ownMenu", menuWindow(100, 1.0, 120, 80), std::nullopt},
                      ProbeCase{"transparent", menuWindow(200, 0.01, 120, 80), std::nullopt},
                      ProbeCase{"noAlpha", menuWindow(200, std::nullopt, 120, 80), "Notes"},
                      ProbeCase{"tooSmall", menuWindow(200, 1.0, 20, 12), std::nullopt},
                      ProbeCase{"noOwnerName", menuWindow(200, 1.0, 120, 80, std::nullopt), "pid 200"},
                      ProbeCase{"otherLevel", WindowInfo{1, 0, 200, "Notes", std::nullopt, 1.0, Rect::make(0, 0, 99, 99)},
                                std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelis::test
