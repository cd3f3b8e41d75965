// Clicks on the clock while icons are concealed, with the program started as it starts itself: the
// relay takes the user's click, the hub blinks the assertion under a cover, presses the clock and
// learns per build whether the press keeps Notification Center open.

#include "app/support/AppFixture.h"

#include "Trelis/relays/ClockClickRelay.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "sim/SimEventSystem.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* build = "Version 15.4 (Build 24E248)";

class ClockRelayScenario : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        desktop->launch({0, "com.apple.notificationcenterui", "Notification Center",
                         "/System/Library/CoreServices/NotificationCenter.app", std::nullopt, true});
        desktop->osVersion = build;
        storeAssignments({{"com.example.boxwell", Section::hidden}, {"com.example.chatterly", Section::hidden}});
    }

    void start() {
        startHub();
        ASSERT_TRUE(time.runUntil([&] { return desktop->activeAssertionCount() > 0; }, 10s));
        time.runFor(3s);
        clearLog();
    }

    Point clockCentre() const {
        auto frame = desktop->frameOnMain(keys.at("com.apple.menuextra.clock"));
        return frame ? Point{frame->midX(), frame->midY()} : Point{};
    }

    // The user's click on the clock: press, and the release a moment later.
    void clickClock() {
        desktop->events().userEvent({.type = EventType::leftMouseDown, .location = clockCentre()});
        time.runFor(80ms);
        desktop->events().userEvent({.type = EventType::leftMouseUp, .location = clockCentre()});
    }

    bool panelOpen() const { return desktop->notificationCenterPanel().has_value(); }
    // The user closes the panel with a click on the clock while icons are out of the way.
    void closePanel() {
        if (panelOpen()) desktop->pressAt(clockCentre(), false);
        time.runFor(1500ms);
    }
};

TEST_F(ClockRelayScenario, APressThatKeepsThePanelOpenIsLearnedForTheBuild) {
    start();
    clickClock();
    time.runFor(4s);
    EXPECT_TRUE(logged("clock: blink — assertion dropped for the click"));
    EXPECT_TRUE(logged("clock: press 1 sent - NC open"));
    EXPECT_TRUE(logged(std::string("clock: the press keeps the panel open on ") + build));
    EXPECT_TRUE(logged("clock: panel still up after the re-acquire"));
    EXPECT_TRUE(panelOpen());
    EXPECT_EQ(UserDefaults::standard()->string("trelis.clockPressHoldsOnBuild"), build);
    EXPECT_GT(desktop->activeAssertionCount(), 0);  // taken back
    EXPECT_FALSE(hub->clockBlinkInFlight.get());

    // The next click on the clock closes the panel: replayed, no blink.
    time.runFor(200ms);
    clearLog();
    clickClock();
    time.runFor(2s);
    EXPECT_TRUE(logged("clock: panel open — click replayed, no blink"));
    EXPECT_FALSE(loggedPrefix("clock: blink"));
    EXPECT_FALSE(panelOpen());
}

TEST_F(ClockRelayScenario, APanelThatLeavesOnItsOwnIsReopenedByAReplayAndMarksTheBuildTheSecondTime) {
    desktop->notificationCenter.pressKeepsPanel = false;
    start();
    clickClock();
    time.runFor(4s);
    EXPECT_TRUE(logged("clock: press 1 sent - NC open"));
    EXPECT_TRUE(logged("clock: the panel left on its own after the press"));
    EXPECT_TRUE(logged(std::string("clock: panel left on its own once on ") + build + " — marked after a second time"));
    // The replayed click opened the panel, and it stays.
    EXPECT_TRUE(panelOpen());
    EXPECT_FALSE(UserDefaults::standard()->string("trelis.clockPressDeadOnBuild"));

    closePanel();
    clearLog();
    clickClock();
    time.runFor(4s);
    EXPECT_TRUE(logged("clock: the panel left on its own after the press"));
    EXPECT_EQ(UserDefaults::standard()->string("trelis.clockPressDeadOnBuild"), build);
    EXPECT_TRUE(panelOpen());

    // From now on the click is replayed, nothing pressed.
    closePanel();
    clearLog();
    clickClock();
    time.runFor(4s);
    EXPECT_TRUE(logged("clock: click replayed — the press does not open the panel on this macOS"));
    EXPECT_FALSE(loggedPrefix("clock: press 1"));
    EXPECT_TRUE(panelOpen());
}

// A window of Notification Center that only looks like its open panel: the click meant to close it
// is replayed, the window still reads open afterwards and is marked a phantom; the next click blinks.
TEST_F(ClockRelayScenario, AWindowThatStillReadsOpenAfterACloseIsMarkedPhantom) {
    start();
    std::int32_t centre = 0;
    for (const auto& app : desktop->runningApplications())
        if (app.bundleIdentifier == "com.apple.notificationcenterui") centre = app.processIdentifier;
    const auto phantom = desktop->openWindow(
        WindowInfo{std::nullopt, 20, centre, std::nullopt, std::nullopt, 1.0, Rect::make(1150, 30, 352, 800)});
    clickClock();
    time.runFor(2s);
    EXPECT_TRUE(logged("clock: panel open — click replayed, no blink"));
    EXPECT_TRUE(logged("clock: panel still reads open after a close — window(s) " + std::to_string(phantom) +
                       " marked phantom"));
    clearLog();
    clickClock();
    time.runFor(4s);
    EXPECT_TRUE(logged("clock: press 1 sent - NC open"));
    EXPECT_TRUE(panelOpen());
}

// Without the permission no tap can be made: clicks stay native until the grant, which makes it.
TEST_F(ClockRelayScenario, TheTapIsMadeWhenAccessibilityIsGranted) {
    desktop->events().tapsAvailable = false;
    startHub();
    EXPECT_TRUE(logged("clock: relay tap unavailable — clock clicks stay native"));
    ASSERT_TRUE(time.runUntil([&] { return desktop->activeAssertionCount() > 0; }, 10s));
    time.runFor(3s);
    ASSERT_TRUE(hub->clockRelay);
    EXPECT_FALSE(hub->clockRelay->hasTap());
    desktop->events().tapsAvailable = true;
    hub->accessibilityChanged(true);
    time.runFor(1s);
    EXPECT_TRUE(hub->clockRelay->hasTap());
    clickClock();
    time.runFor(4s);
    EXPECT_TRUE(logged("clock: press 1 sent - NC open"));
}

// A pretended press opens nothing: it counts as a dead press like a real one.
TEST_F(ClockRelayScenario, APretendedPressThatOpensNothingMarksTheBuildDead) {
    UserDefaults::standard()->set("trelis.debug.clockPressNoop", true);
    UserDefaults::standard()->set("trelis.clockPressDeadOnBuild", DefaultsValue(std::string("Version 14.6 (Build 23G80)")));
    start();
    clickClock();
    time.runFor(5s);
    EXPECT_TRUE(logged("clock: press 1 sent - NC not open"));
    EXPECT_TRUE(logged("clock: press 2 sent - NC not open"));
    EXPECT_TRUE(logged(std::string("clock: the press does not keep the panel open on ") + build +
                       " — clicks are replayed from now on"));
    EXPECT_TRUE(panelOpen());  // the replay opened it
}

TEST_F(ClockRelayScenario, TwoRefusedPressesReplayWithoutMarkingTheBuild) {
    desktop->accessibilityPressRefusals[keys.at("com.apple.menuextra.clock")] = AXErrorCode::cannotComplete;
    start();
    clickClock();
    time.runFor(5s);
    EXPECT_TRUE(logged("clock: press 1 refused - NC not open"));
    EXPECT_TRUE(logged("clock: press 2 refused - NC not open"));
    EXPECT_FALSE(UserDefaults::standard()->string("trelis.clockPressDeadOnBuild"));
    EXPECT_TRUE(panelOpen());
}

TEST_F(ClockRelayScenario, AnOptionClickIsReplayedWithTheOptionFlag) {
    start();
    desktop->events().clearDelivered();
    desktop->events().userEvent({.type = EventType::leftMouseDown, .location = clockCentre(), .flags = EventFlags::option});
    time.runFor(80ms);
    desktop->events().userEvent({.type = EventType::leftMouseUp, .location = clockCentre(), .flags = EventFlags::option});
    time.runFor(3s);
    EXPECT_TRUE(logged("clock: ⌥-click replayed with the assertion down"));
    EXPECT_FALSE(loggedPrefix("clock: press 1"));
    bool replayed = false;
    for (const auto& delivered : desktop->events().delivered())
        if (delivered.synthetic && delivered.event.type == EventType::leftMouseDown &&
            (delivered.event.flags & EventFlags::option))
            replayed = true;
    EXPECT_TRUE(replayed);
}

// The clock's hot key presses the clock through the same handling.
TEST_F(ClockRelayScenario, TheClockShortcutPressesTheClock) {
    start();
    hub->hotkeyFired(HotkeyManager::Slot::notificationCenter);
    time.runFor(4s);
    EXPECT_TRUE(loggedPrefix("clock: shortcut → press at "));
    EXPECT_TRUE(logged("clock: press 1 sent - NC open"));
    EXPECT_TRUE(panelOpen());
}

} // namespace
} // namespace trelis::test
