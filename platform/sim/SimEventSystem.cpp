/*
 * Carries each simulated input event through a fixed series of stages: taps, system shortcuts and
 * hot keys, the recorded input state, an open menu, the program's windows, the bar and finally the
 * global monitors. A stage that takes the event ends its journey, so the order decides who sees
 * what. Taps and monitors are shared records held by the lists here and by the handles given to
 * callers, and destroying a handle removes its record. One lock guards the lists and the input
 * state, and it is released around tap callbacks and monitor handlers so that they can call back
 * in. Handles refer to this object and must be gone before it is.
 */
#include "sim/SimEventSystem.h"

#include "platform/EventMonitors.h"
#include "platform/EventSystem.h"
#include "platform/WindowServer.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"
#include "sim/SimGlobalHotKeys.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace trelis {

// Shared between the handle, the list and the copies a running event works from. Such a copy can
// outlive the removal, so `valid` tells the event to pass the tap over. A tap starts disabled and
// hears nothing until its handle enables it.
struct SimEventSystem::Tap {
    TapLocation location = TapLocation::hid;
    EventMask mask = 0;
    bool listenOnly = false;
    TapCallback callback;
    bool enabled = false;
    bool valid = true;
};

class SimEventSystem::TapHandle final : public EventTap {
public:
    TapHandle(SimEventSystem& owner, std::shared_ptr<Tap> tap) : owner(owner), tap(std::move(tap)) {}
    ~TapHandle() override { invalidate(); }
    void setEnabled(bool enabled) override {
        std::lock_guard guard(owner.lock);
        tap->enabled = enabled;
    }
    bool isEnabled() const override {
        std::lock_guard guard(owner.lock);
        return tap->enabled && tap->valid;
    }
    void invalidate() override {
        std::lock_guard guard(owner.lock);
        // Makes repeated calls harmless, which matters because the destructor calls this again
        // after an explicit invalidate.
        if (!tap->valid) return;
        tap->valid = false;
        // The tap sits in one of the two lists; erasing from the other finds nothing, so its
        // location need not be looked up.
        for (auto* list : {&owner.hidTaps, &owner.sessionTaps})
            std::erase(*list, tap);
    }

private:
    SimEventSystem& owner;
    std::shared_ptr<Tap> tap;
};

// `global` tells which of the two handlers is set; the other stays empty and must not be called.
struct SimEventSystem::Monitor {
    EventMask mask = 0;
    bool global = true;
    GlobalMonitorHandler globalHandler;
    LocalMonitorHandler localHandler;
    bool valid = true;
};

class SimEventSystem::MonitorHandle final : public EventMonitor {
public:
    MonitorHandle(SimEventSystem& owner, std::shared_ptr<Monitor> monitor) : owner(owner), monitor(std::move(monitor)) {}
    // Marks the record before dropping it, because a delivery already posted to the run loop holds
    // its own reference and checks `valid` just before calling the handler.
    ~MonitorHandle() override {
        std::lock_guard guard(owner.lock);
        monitor->valid = false;
        std::erase(owner.monitors, monitor);
    }

private:
    SimEventSystem& owner;
    std::shared_ptr<Monitor> monitor;
};

namespace {

// One bit per button, so held buttons add up: left and right together read 3. Events of other
// types give 0, which changes nothing when set or cleared.
std::uint32_t buttonBit(const InputEvent& event) {
    switch (event.type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp: return 1;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp: return 2;
    case EventType::otherMouseDown:
    case EventType::otherMouseUp: return 4;
    default: return 0;
    }
}

bool isButtonDown(EventType type) {
    return type == EventType::leftMouseDown || type == EventType::rightMouseDown || type == EventType::otherMouseDown;
}

bool isButtonUp(EventType type) {
    return type == EventType::leftMouseUp || type == EventType::rightMouseUp || type == EventType::otherMouseUp;
}

} // namespace

SimEventSystem::SimEventSystem(SimDesktop& desktop) : desktop(desktop) {}
SimEventSystem::~SimEventSystem() = default;

std::optional<EventSource> SimEventSystem::createSource(EventSourceState state) {
    if (!sourcesAvailable) return std::nullopt;
    return EventSource{state, 0};
}

// An event posted at the session location misses the HID taps. The source's user data replaces
// whatever the event carried, so taps can recognise the sender by it.
void SimEventSystem::post(TapLocation location, const EventSource& source, InputEvent event) {
    event.sourceUserData = source.userData;
    run(location, event, true);
}

// Input from the hand enters at the lowest location and carries no user data, which keeps it apart
// from events posted with a nonzero mark.
void SimEventSystem::userEvent(InputEvent event) {
    event.sourceUserData = 0;
    run(TapLocation::hid, event, false);
}

void SimEventSystem::run(TapLocation location, InputEvent event, bool synthetic) {
    if (event.timestamp == 0) event.timestamp = UptimeClock::seconds();
    // Zero counts as not given, and a press or release then becomes a single click. Other event
    // types keep their zero.
    if (event.clickCount == 0 && (isButtonDown(event.type) || isButtonUp(event.type))) event.clickCount = 1;
    std::vector<std::shared_ptr<Tap>> chain;
    {
        std::lock_guard guard(lock);
        // The hand's buttons are down or up whatever a tap does with the event: a mouse-up another
        // process's tap swallows never reaches a monitor, yet the button is no longer held.
        if (!synthetic && isButtonDown(event.type)) buttons |= buttonBit(event);
        if (!synthetic && isButtonUp(event.type)) buttons &= ~buttonBit(event);
        // HID taps come first, then session taps. Working on a copy lets callbacks create or
        // remove taps without disturbing this loop; a tap added meanwhile first hears the next
        // event.
        if (location == TapLocation::hid) chain = hidTaps;
        chain.insert(chain.end(), sessionTaps.begin(), sessionTaps.end());
    }
    for (const auto& tap : chain) {
        TapCallback callback;
        {
            std::lock_guard guard(lock);
            // Checked afresh for each tap, since an earlier callback may have disabled or
            // invalidated this one. The mask is held against the event as it now stands, which an
            // earlier tap may have turned into another type.
            if (!tap->valid || !tap->enabled || !(tap->mask & eventMaskBit(event.type))) continue;
            callback = tap->callback;
        }
        auto verdict = callback(event);
        // A listen-only tap's answer is discarded, even an empty one, so it can neither change nor
        // stop the event.
        if (tap->listenOnly) continue;
        if (!verdict) {
            std::lock_guard guard(lock);
            // Recorded as the earlier taps left it. Returning here means that no shortcut, hot
            // key, window or monitor sees it, and that pointer, keys and last-event times stay as
            // they were.
            swallowedEvents.push_back({event, synthetic});
            return;
        }
        event = *verdict;
    }
    // The system's own shortcuts see the key before any hot key does.
    if (event.type == EventType::keyDown) desktop.systemShortcut(event);
    SimGlobalHotKeys* keys = nullptr;
    {
        std::lock_guard guard(lock);
        keys = hotKeys;
    }
    // A key taken by a hot key stops before the state below is updated, so it appears neither in
    // `delivered` nor in `keyState`. Releases are offered too, not only presses.
    if (keys && (event.type == EventType::keyDown || event.type == EventType::keyUp) &&
        keys->keyEvent(static_cast<std::uint32_t>(event.keyCode), event.flags, event.type == EventType::keyDown))
        return;
    {
        std::lock_guard guard(lock);
        deliveredEvents.push_back({event, synthetic});
        lastEventAt[event.type] = desktop.now();
        switch (event.type) {
        case EventType::mouseMoved:
        case EventType::leftMouseDown:
        case EventType::leftMouseUp:
        case EventType::leftMouseDragged:
        case EventType::rightMouseDown:
        case EventType::rightMouseUp:
        case EventType::rightMouseDragged:
        case EventType::otherMouseDown:
        case EventType::otherMouseUp:
        case EventType::otherMouseDragged:
            // While mouse and cursor are disassociated, the hand's events no longer move the
            // pointer, though they are still delivered with their own location. Synthetic events
            // place it regardless.
            if (associated || synthetic) pointerAt = event.location;
            flags = event.flags;
            // For the hand this usually repeats the update made before the taps, which is harmless
            // on a bit set. Synthetic presses and releases are counted only here, so one that a
            // tap swallows leaves the buttons unchanged.
            if (isButtonDown(event.type)) buttons |= buttonBit(event);
            if (isButtonUp(event.type)) buttons &= ~buttonBit(event);
            break;
        case EventType::keyDown:
        case EventType::keyUp:
        case EventType::flagsChanged:
            flags = event.flags;
            if (event.type == EventType::keyDown) keysDown.insert(event.keyCode);
            if (event.type == EventType::keyUp) keysDown.erase(event.keyCode);
            break;
        default: break;
        }
    }
    // An open menu tracks the hand: it takes every click and key the user makes until it closes.
    if (!synthetic && desktop.trackMenu(event)) return;
    // The program's key window takes the keyboard, its local monitors first; other applications'
    // keys go on to the global monitors.
    if (desktop.windowServer().routeKey(event, [this](InputEvent key) { return ownWindowEvent(std::move(key)); })) return;
    // A window over the point that takes the mouse gets the event; the bar under it does not.
    const bool tookByWindow =
        desktop.windowServer().routeMouse(event, [this](InputEvent click) { return ownWindowEvent(std::move(click)); });
    // Holding Command turns a left press into a drag in place of an ordinary press. On the release
    // the click comes first and the drag ends after it, and the drag ends even when a window took
    // the event.
    if (!tookByWindow) {
        if (event.type == EventType::leftMouseDown && (event.flags & EventFlags::command)) desktop.beginDrag(event.location);
        else if (event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown)
            desktop.pressAt(event.location, event.type == EventType::rightMouseDown);
        if (event.type == EventType::leftMouseUp) desktop.clickAt(event.location);
    }
    if (event.type == EventType::leftMouseUp) desktop.endDrag(event.location);
    // Global monitors hear only what goes to other applications: a mouse-down on one of the
    // program's own windows (a cover's click catcher) went to its local monitors above.
    const bool mouseDown = event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown ||
                           event.type == EventType::otherMouseDown;
    if (tookByWindow && mouseDown && desktop.windowServer().lastMouseTargetOwner() == desktop.ownPID()) return;

    std::vector<std::shared_ptr<Monitor>> listening;
    {
        std::lock_guard guard(lock);
        for (const auto& monitor : monitors)
            if (monitor->global && (monitor->mask & eventMaskBit(event.type))) listening.push_back(monitor);
    }
    if (listening.empty()) return;
    // Handlers run later on the main run loop, not inside the posting call. The lifetime check
    // must come first: once the desktop is gone, `this` and its lock may not be touched.
    RunLoop::main().post([this, listening = std::move(listening), event, alive = desktop.lifetime()] {
        if (alive.expired()) return;
        for (const auto& monitor : listening) {
            {
                std::lock_guard guard(lock);
                // A monitor removed between posting and running, perhaps by the handler just
                // before it, is skipped.
                if (!monitor->valid) continue;
            }
            monitor->globalHandler(event);
        }
    });
}

std::unique_ptr<EventMonitor> SimEventSystem::addGlobalMonitor(EventMask mask, GlobalMonitorHandler handler) {
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->globalHandler = std::move(handler);
    std::lock_guard guard(lock);
    // Monitors are appended and so called in the order they were added, the reverse of taps.
    monitors.push_back(monitor);
    return std::make_unique<MonitorHandle>(*this, monitor);
}

std::unique_ptr<EventMonitor> SimEventSystem::addLocalMonitor(EventMask mask, LocalMonitorHandler handler) {
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->global = false;
    monitor->localHandler = std::move(handler);
    std::lock_guard guard(lock);
    monitors.push_back(monitor);
    return std::make_unique<MonitorHandle>(*this, monitor);
}

// Passes the event along the local monitors at once, each receiving what the one before returned.
// The first empty answer consumes the event and ends the chain. Listeners are picked by the type
// the event came in with, so a monitor that changes the type does not change who is asked next.
std::optional<InputEvent> SimEventSystem::ownWindowEvent(InputEvent event) {
    if (event.timestamp == 0) event.timestamp = UptimeClock::seconds();
    std::vector<std::shared_ptr<Monitor>> local;
    {
        std::lock_guard guard(lock);
        for (const auto& monitor : monitors)
            if (!monitor->global && (monitor->mask & eventMaskBit(event.type))) local.push_back(monitor);
    }
    std::optional<InputEvent> passed = event;
    for (const auto& monitor : local) {
        {
            std::lock_guard guard(lock);
            if (!monitor->valid) continue;
        }
        passed = monitor->localHandler(*passed);
        if (!passed) return std::nullopt;
    }
    return passed;
}

std::uint32_t SimEventSystem::pressedMouseButtons() const {
    std::lock_guard guard(lock);
    return buttons;
}

double SimEventSystem::doubleClickInterval() const { return doubleClickSeconds; }

// The pointer is borrowed, so it must be reset to null before the hot keys are destroyed. Null
// simply leaves that stage out.
void SimEventSystem::routeHotKeys(SimGlobalHotKeys* keys) {
    std::lock_guard guard(lock);
    hotKeys = keys;
}

int SimEventSystem::monitorCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(monitors.size());
}

std::unique_ptr<EventTap> SimEventSystem::createTap(TapLocation location, EventMask mask, bool listenOnly,
                                                    TapCallback callback) {
    // Null tells the caller that no tap could be had; nothing is registered in that case.
    if (!tapsAvailable) return nullptr;
    auto tap = std::make_shared<Tap>();
    tap->location = location;
    tap->mask = mask;
    tap->listenOnly = listenOnly;
    tap->callback = std::move(callback);
    {
        std::lock_guard guard(lock);
        auto& list = location == TapLocation::hid ? hidTaps : sessionTaps;
        // New taps go to the front, so the latest sees an event first: after adding A and then B,
        // the order is B, A.
        list.insert(list.begin(), tap);
    }
    return std::make_unique<TapHandle>(*this, tap);
}

// All taps are switched off before the first notice goes out, so a callback that enables its tap
// again is not undone by this loop. The notice goes to each tap whatever its mask or former state,
// and the answers are ignored.
void SimEventSystem::disableTapsByTimeout() {
    std::vector<std::shared_ptr<Tap>> all;
    {
        std::lock_guard guard(lock);
        all = hidTaps;
        all.insert(all.end(), sessionTaps.begin(), sessionTaps.end());
        for (auto& tap : all) tap->enabled = false;
    }
    InputEvent notice;
    notice.type = EventType::tapDisabledByTimeout;
    for (auto& tap : all) tap->callback(notice);
}

std::optional<Point> SimEventSystem::currentPointerLocation() {
    std::lock_guard guard(lock);
    if (!emptyEventsAvailable) return std::nullopt;
    return pointerAt;
}

// Moves the pointer without creating an event: taps, monitors and last-event times notice nothing,
// and disassociation does not prevent it.
void SimEventSystem::warpCursor(Point point) {
    std::lock_guard guard(lock);
    pointerAt = point;
}

void SimEventSystem::hideCursor(std::uint32_t) {
    std::lock_guard guard(lock);
    ++hideCount;
}

void SimEventSystem::showCursor(std::uint32_t) {
    std::lock_guard guard(lock);
    // Hides are counted and need as many shows: after two hides, one show leaves the cursor
    // hidden. Surplus shows stop at 0 and are not saved up against a later hide.
    if (hideCount > 0) --hideCount;
}

void SimEventSystem::associateMouseAndCursor(bool connected) {
    std::lock_guard guard(lock);
    associated = connected;
}

double SimEventSystem::secondsSinceLastEvent(EventSourceState, EventType type) {
    std::lock_guard guard(lock);
    auto found = lastEventAt.find(type);
    // A type not yet delivered answers the largest double, so a test for enough idle time passes
    // from the start.
    if (found == lastEventAt.end()) return std::numeric_limits<double>::max();
    return desktop.now() - found->second;
}

double SimEventSystem::secondsSinceLastEventOfAny(EventSourceState, EventMask types) {
    // One lock and one look at the clock for the lot: the order keeper asks this several times a
    // second while nothing happens.
    std::lock_guard guard(lock);
    // The newest time among the chosen types gives the smallest age: with a press at 10, a move at
    // 14 and the clock at 15, the answer is 1.
    std::optional<double> latest;
    for (const auto& [type, at] : lastEventAt)
        if (types & eventMaskBit(type)) latest = std::max(latest.value_or(at), at);
    if (latest) return desktop.now() - *latest;
    // A kind never seen answers the system's huge number, as one asked alone does.
    return types != 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::infinity();
}

std::uint64_t SimEventSystem::flagsState(EventSourceState) {
    std::lock_guard guard(lock);
    return flags;
}

bool SimEventSystem::keyState(EventSourceState, std::int64_t keyCode) {
    std::lock_guard guard(lock);
    return keysDown.contains(keyCode);
}

std::vector<SimEventSystem::Delivered> SimEventSystem::delivered() const {
    std::lock_guard guard(lock);
    return deliveredEvents;
}

// Empties both logs only. Held keys and buttons, the pointer and the last-event times carry on, so
// later events still build on earlier ones.
void SimEventSystem::clearDelivered() {
    std::lock_guard guard(lock);
    deliveredEvents.clear();
    swallowedEvents.clear();
}

std::vector<SimEventSystem::Delivered> SimEventSystem::swallowed() const {
    std::lock_guard guard(lock);
    return swallowedEvents;
}

bool SimEventSystem::cursorVisible() const {
    std::lock_guard guard(lock);
    return hideCount == 0;
}

int SimEventSystem::cursorHideCount() const {
    std::lock_guard guard(lock);
    return hideCount;
}

bool SimEventSystem::mouseAssociated() const {
    std::lock_guard guard(lock);
    return associated;
}

Point SimEventSystem::pointer() const {
    std::lock_guard guard(lock);
    return pointerAt;
}

// Disabled taps count too; a tap leaves the number only when it is invalidated or its handle is
// destroyed.
int SimEventSystem::liveTapCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(hidTaps.size() + sessionTaps.size());
}

} // namespace trelis
