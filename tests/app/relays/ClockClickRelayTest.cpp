// The clock click relay's tap: which clicks it takes from the user and hands on, which it lets
// pass, and how long it keeps swallowing the release; and its reads of Notification Center's
// panel and of the build's memory. The relay is made alone on the simulated desktop, so the clicks
// it hands on are seen as they reach the hub.

#include "app/support/AppFixture.h"

#include "Trelis/relays/ClockClickRelay.h"
#include "TrelisEngine/SyntheticInput.h"
#include "sim/SimEventSystem.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

struct Relayed {
    Point target;
    Point location;
    bool option = false;
};

class ClockClickRelayTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        clock = *desktop->frameOnMain(keys.at("com.apple.menuextra.clock"));
    }

    std::shared_ptr<ClockClickRelay> makeRelay(bool enabled = true) {
        auto made = std::make_shared<ClockClickRelay>(
            ClockClickRelay::Services{desktop->services(), UserDefaults::standard(), environment().log},
            [this](Point target, Point location, bool option) { relayed.push_back({target, location, option}); });
        made->start();
        made->setEnabled(enabled);
        made->setZone(clock);
        time.runUntilIdle();
        return made;
    }

    // A press at `at` with `flags`, and its release `after` later; true when the press was swallowed.
    bool click(Point at, std::uint64_t flags = 0, Duration after = 100ms) {
        const auto before = desktop->events().swallowed().size();
        desktop->events().userEvent({.type = EventType::leftMouseDown, .location = at, .flags = flags});
        const bool taken = desktop->events().swallowed().size() > before;
        time.runFor(after);
        desktop->events().userEvent({.type = EventType::leftMouseUp, .location = at, .flags = flags});
        time.runUntilIdle();
        return taken;
    }

    bool lastReleaseSwallowed() const {
        const auto swallowed = desktop->events().swallowed();
        return !swallowed.empty() && swallowed.back().event.type == EventType::leftMouseUp;
    }

    Rect clock;
    std::vector<Relayed> relayed;
};

TEST_F(ClockClickRelayTest, AClickRightOfTheClockGoesToItsCentre) {
    auto relay = makeRelay();
    const Point right{clock.maxX() + 2, clock.midY()};
    EXPECT_TRUE(click(right));
    EXPECT_TRUE(lastReleaseSwallowed());
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].target, (Point{clock.midX(), 12}));
    EXPECT_EQ(relayed[0].location, right);
    EXPECT_FALSE(relayed[0].option);
    // On the clock itself the click is meant where it was made.
    const Point on{clock.minX() + 5, clock.midY()};
    EXPECT_TRUE(click(on));
    ASSERT_EQ(relayed.size(), 2u);
    EXPECT_EQ(relayed[1].target, on);
}

TEST_F(ClockClickRelayTest, ModifiersDecideWhetherTheClickIsTaken) {
    const Point on{clock.midX(), clock.midY()};
    const struct {
        const char* name;
        bool enabled;
        std::uint64_t flags;
        Point at;
        bool taken;
        bool option;
    } cases[] = {
        {"plain", true, 0, on, true, false},
        {"command", true, EventFlags::command, on, false, false},
        {"shift and option", true, EventFlags::shift | EventFlags::option, on, false, false},
        {"control", true, EventFlags::control, on, false, false},
        {"option alone", true, EventFlags::option, on, true, true},
        {"option alone while disabled", false, EventFlags::option, on, true, true},
        {"plain while disabled", false, 0, on, false, false},
        {"below the band", true, 0, Point{clock.midX(), 40}, false, false},
        {"left of the clock", true, 0, Point{clock.minX() - 3, clock.midY()}, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        relayed.clear();
        auto relay = makeRelay(row.enabled);
        EXPECT_EQ(click(row.at, row.flags), row.taken);
        ASSERT_EQ(relayed.size(), row.taken ? 1u : 0u);
        if (row.taken) {
            EXPECT_EQ(relayed[0].option, row.option);
        }
    }
}

TEST_F(ClockClickRelayTest, TheReleaseIsSwallowedForOneSecond) {
    auto relay = makeRelay();
    const Point on{clock.midX(), clock.midY()};
    EXPECT_TRUE(click(on, 0, 500ms));
    EXPECT_TRUE(lastReleaseSwallowed());
    desktop->events().clearDelivered();
    EXPECT_TRUE(click(on, 0, 1200ms));
    EXPECT_FALSE(lastReleaseSwallowed());
    // A right press between a relayed press and its release lets the release pass.
    desktop->events().clearDelivered();
    desktop->events().userEvent({.type = EventType::leftMouseDown, .location = on});
    desktop->events().userEvent({.type = EventType::rightMouseDown, .location = Point{300, 300}});
    desktop->events().userEvent({.type = EventType::leftMouseUp, .location = on});
    EXPECT_FALSE(lastReleaseSwallowed());
    // So does a release after the system disabled the tap (which the relay enables again).
    desktop->events().clearDelivered();
    desktop->events().userEvent({.type = EventType::leftMouseDown, .location = on});
    desktop->events().disableTapsByTimeout();
    desktop->events().userEvent({.type = EventType::leftMouseUp, .location = on});
    EXPECT_FALSE(lastReleaseSwallowed());
    EXPECT_TRUE(click(on));
}

TEST_F(ClockClickRelayTest, OwnMarkedEventsPassAndKeepTheSwallowWindow) {
    auto relay = makeRelay();
    const Point on{clock.midX(), clock.midY()};
    desktop->events().userEvent({.type = EventType::leftMouseDown, .location = on});
    auto source = *desktop->events().createSource(EventSourceState::combinedSession);
    source.userData = SyntheticInput::tag;
    desktop->events().post(TapLocation::hid, source, {.type = EventType::leftMouseDown, .location = on});
    desktop->events().post(TapLocation::hid, source, {.type = EventType::leftMouseUp, .location = on});
    EXPECT_EQ(desktop->events().swallowed().size(), 1u);  // the user's press only
    desktop->events().userEvent({.type = EventType::leftMouseUp, .location = on});
    EXPECT_TRUE(lastReleaseSwallowed());
    time.runUntilIdle();
    EXPECT_EQ(relayed.size(), 1u);
}

TEST_F(ClockClickRelayTest, WithoutATapClicksStayNative) {
    desktop->events().tapsAvailable = false;
    auto relay = makeRelay();
    EXPECT_FALSE(relay->hasTap());
    EXPECT_TRUE(logged("clock: relay tap unavailable — clock clicks stay native"));
    EXPECT_FALSE(click(Point{clock.midX(), clock.midY()}));
    // The permission comes: the tap is made then.
    desktop->events().tapsAvailable = true;
    relay->start();
    time.runUntilIdle();
    EXPECT_TRUE(click(Point{clock.midX(), clock.midY()}));
}

TEST_F(ClockClickRelayTest, EveryDisplayHasTheZoneAtTheSameDistanceFromItsRightEdge) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    auto relay = makeRelay();
    const double inset = 1512 - clock.maxX();
    const Point second{1512 + 1920 - inset - 10, 10};
    EXPECT_TRUE(click(second));
    EXPECT_EQ(relay->lastMouseDownDisplay(), 2u);
    // Clearing the zone is logged once; then nothing is taken.
    relay->clearZone();
    relay->clearZone();
    EXPECT_EQ(countLogged("clock: hidden — click zone cleared, clicks there stay native"), 1);
    EXPECT_FALSE(click(Point{clock.midX(), clock.midY()}));
    EXPECT_EQ(relay->lastMouseDownDisplay(), 1u);
}

TEST_F(ClockClickRelayTest, NotificationCenterReadsOpenOnlyForItsTallVisibleWindows) {
    const auto centre = desktop->launch({0, "com.apple.notificationcenterui", "Notification Center",
                                         "/System/Library/CoreServices/NotificationCenter.app", std::nullopt, true});
    auto relay = makeRelay();
    auto open = [&](double height, double alpha, std::int32_t layer) {
        return desktop->openWindow(WindowInfo{std::nullopt, layer, centre, std::nullopt, std::nullopt, alpha,
                                              Rect::make(1100, 30, 350, height)});
    };
    const std::uint32_t shortOne = open(300, 1, 20), faint = open(600, 0.01, 20), below = open(600, 1, -1);
    EXPECT_TRUE(relay->notificationCenterIsOpen().empty());
    const auto panel = open(600, 1, 20);
    EXPECT_EQ(relay->notificationCenterIsOpen().size(), 1u);
    EXPECT_EQ(relay->notificationCenterIsOpen().size(), 1u);
    EXPECT_EQ(countLogged("clock: NC reads open — window "), 1);
    // Marked phantom it no longer counts; once it leaves the screen its number is forgotten.
    EXPECT_EQ(relay->markPhantoms(), std::vector<std::uint32_t>{panel});
    EXPECT_TRUE(relay->notificationCenterIsOpen().empty());
    desktop->closeWindow(panel);
    EXPECT_TRUE(relay->notificationCenterIsOpen().empty());
    (void)shortOne;
    (void)faint;
    (void)below;
}

TEST_F(ClockClickRelayTest, TheBuildsMemoryCountsOnlyForThisVersion) {
    desktop->osVersion = "Version 15.4 (Build 24E248)";
    auto relay = makeRelay();
    UserDefaults::standard()->set("trelis.clockPressHoldsOnBuild", DefaultsValue(std::string("Version 14.6 (Build 23G80)")));
    EXPECT_FALSE(relay->pressHoldsOnThisBuild());
    relay->markPressHolds();
    EXPECT_TRUE(relay->pressHoldsOnThisBuild());
    EXPECT_TRUE(logged("clock: the press keeps the panel open on Version 15.4 (Build 24E248)"));
    // The first panel that leaves by itself is only logged; the second marks the build.
    relay->notePanelLeftOnItsOwn();
    EXPECT_FALSE(UserDefaults::standard()->string("trelis.clockPressDeadOnBuild"));
    EXPECT_TRUE(logged("clock: panel left on its own once on Version 15.4 (Build 24E248) — marked after a second time"));
    relay->notePanelLeftOnItsOwn();
    EXPECT_EQ(UserDefaults::standard()->string("trelis.clockPressDeadOnBuild"), "Version 15.4 (Build 24E248)");
    EXPECT_TRUE(relay->pressDeadOnThisBuild());
    // A newer build reads both as unset again.
    desktop->osVersion = "Version 15.5 (Build 24F74)";
    EXPECT_FALSE(relay->pressDeadOnThisBuild());
    EXPECT_FALSE(relay->pressHoldsOnThisBuild());
}

} // namespace
} // namespace trelis::test
