#pragma once

// Pointer, keyboard state and the event pipeline of the simulated desktop. Every event, the
// user's and the synthetic ones, passes the HID taps (newest first, as they are head-inserted),
// then the session taps, and only then reaches the system: the pointer moves, the modifier state
// changes, and the menu-bar agent sees button presses (a ⌘-press on an item starts a move that
// the button-up drops). Taps run on the poster's thread here; the verdicts are the same. A key
// event that matches a registered global hot key goes to the hot keys instead of the front
// application. What reached the system is then told to the global monitors on the main run loop
// (a later turn); local monitors hear only what `ownWindowEvent` hands the program's own windows.
// The pressed buttons follow the user's hand, also where a tap swallows the press or the let-go.

#include "platform/EventMonitors.h"
#include "platform/EventSystem.h"

#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <vector>

namespace trelis {

class SimDesktop;

class SimGlobalHotKeys;

class SimEventSystem final : public EventSystem, public EventMonitors, public PointerState {
public:
    explicit SimEventSystem(SimDesktop& desktop);
    ~SimEventSystem() override;

    std::optional<EventSource> createSource(EventSourceState state) override;
    void post(TapLocation location, const EventSource& source, InputEvent event) override;
    std::unique_ptr<EventTap> createTap(TapLocation location, EventMask mask, bool listenOnly,
                                        TapCallback callback) override;
    std::optional<Point> currentPointerLocation() override;
    void warpCursor(Point point) override;
    void hideCursor(std::uint32_t displayID) override;
    void showCursor(std::uint32_t displayID) override;
    void associateMouseAndCursor(bool connected) override;
    double secondsSinceLastEvent(EventSourceState state, EventType type) override;
    double secondsSinceLastEventOfAny(EventSourceState state, EventMask types) override;
    std::uint64_t flagsState(EventSourceState state) override;
    bool keyState(EventSourceState state, std::int64_t keyCode) override;

    std::unique_ptr<EventMonitor> addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(EventMask mask, LocalMonitorHandler handler) override;
    std::uint32_t pressedMouseButtons() const override;
    double doubleClickInterval() const override;

    // Global hot keys take matching key events (the desktop wires its own).
    void routeHotKeys(SimGlobalHotKeys* hotKeys);
    // An event bound for one of the program's own windows: the local monitors see it first; the
    // result is what the window gets (none: a monitor swallowed it).
    std::optional<InputEvent> ownWindowEvent(InputEvent event);
    double doubleClickSeconds = 0.5;
    int monitorCount() const;

    // The user's hand: an event with no marker, through the same pipeline.
    void userEvent(InputEvent event);
    // The system disables a tap (by time-out): its callback sees the notice.
    void disableTapsByTimeout();

    bool sourcesAvailable = true;
    bool tapsAvailable = true;
    bool emptyEventsAvailable = true;

    struct Delivered {
        InputEvent event;
        bool synthetic = false;  // posted through a source, not by the user
        bool operator==(const Delivered&) const = default;
    };
    // Events that reached the system, in order.
    std::vector<Delivered> delivered() const;
    void clearDelivered();
    // Events that a tap swallowed, in order.
    std::vector<Delivered> swallowed() const;

    bool cursorVisible() const;
    int cursorHideCount() const;
    bool mouseAssociated() const;
    Point pointer() const;
    int liveTapCount() const;

private:
    struct Tap;
    class TapHandle;
    struct Monitor;
    class MonitorHandle;
    void run(TapLocation location, InputEvent event, bool synthetic);

    SimDesktop& desktop;
    mutable std::recursive_mutex lock;
    std::vector<std::shared_ptr<Tap>> hidTaps;
    std::vector<std::shared_ptr<Tap>> sessionTaps;
    std::vector<Delivered> deliveredEvents;
    std::vector<Delivered> swallowedEvents;
    std::vector<std::shared_ptr<Monitor>> monitors;
    SimGlobalHotKeys* hotKeys = nullptr;
    std::uint32_t buttons = 0;
    std::map<EventType, double> lastEventAt;
    Point pointerAt{100, 300};
    std::uint64_t flags = 0;
    std::set<std::int64_t> keysDown;
    int hideCount = 0;
    bool associated = true;
};

} // namespace trelis
