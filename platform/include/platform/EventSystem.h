#pragma once

// Synthetic input and event taps. Events are posted at the HID point (or the session point) and
// pass every tap of that point and the later ones before the system acts on them. Each event
// carries the event-source user data (field 42), so a program can recognise its own events.
// Points are global (origin top left of the first display, y down).

#include "base/Geometry.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

enum class EventType : std::uint32_t {
    null = 0,
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    systemDefined = 14,  // media keys and other system keys: subtype, data1 and data2 say which
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

enum class MouseButton { left = 0, right = 1, center = 2 };

namespace EventFlags {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
} // namespace EventFlags

using EventMask = std::uint64_t;
constexpr EventMask eventMaskBit(EventType type) {
    auto raw = static_cast<std::uint32_t>(type);
    return raw < 64 ? (EventMask{1} << raw) : 0;
}

struct InputEvent {
    EventType type = EventType::null;
    Point location;
    std::uint64_t flags = 0;
    MouseButton button = MouseButton::left;
    std::int64_t keyCode = 0;
    std::int64_t sourceUserData = 0;  // field 42
    double timestamp = 0;             // seconds of system uptime; stamped on posting when 0
    std::int64_t clickCount = 0;      // mouse-downs and -ups: 1, 2 for a double click, …
    std::string characters{};         // key events: the typed text, at most 8 UTF-16 units
    bool autoRepeat = false;          // a key-down the held key repeats
    // Scroll-wheel events: points to scroll by, positive towards the top and the left of the content.
    double scrollDeltaX = 0, scrollDeltaY = 0;
    // System-defined events: the subtype (8 for the auxiliary keys) and the two data words.
    std::int16_t subtype = 0;
    std::int64_t data1 = 0;
    std::int64_t data2 = 0;
    bool operator==(const InputEvent&) const = default;
};

enum class EventSourceState { combinedSession, hidSystem };
enum class TapLocation { hid, session };

// A source stamps its user data into every event made from it.
struct EventSource {
    EventSourceState state = EventSourceState::hidSystem;
    std::int64_t userData = 0;
    bool operator==(const EventSource&) const = default;
};

// The tap's verdict: the event to pass on (possibly rewritten) or none to swallow it. The
// tap-disabled notices arrive through the same callback; returning them passes them on.
using TapCallback = std::function<std::optional<InputEvent>(const InputEvent&)>;

class EventTap {
public:
    virtual ~EventTap() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // After invalidation the tap sees nothing more, whatever its enabled state.
    virtual void invalidate() = 0;
};

class EventSystem {
public:
    virtual ~EventSystem() = default;

    virtual std::optional<EventSource> createSource(EventSourceState state) = 0;
    virtual void post(TapLocation location, const EventSource& source, InputEvent event) = 0;

    // An active tap is inserted at the head of its point; none when it cannot be created.
    virtual std::unique_ptr<EventTap> createTap(TapLocation location, EventMask mask, bool listenOnly,
                                                TapCallback callback) = 0;

    // The pointer's location, read from a fresh empty event (which can fail).
    virtual std::optional<Point> currentPointerLocation() = 0;
    virtual void warpCursor(Point point) = 0;  // posts no event
    virtual void hideCursor(std::uint32_t displayID) = 0;
    virtual void showCursor(std::uint32_t displayID) = 0;
    virtual void associateMouseAndCursor(bool connected) = 0;

    virtual double secondsSinceLastEvent(EventSourceState state, EventType type) = 0;
    // The least of `secondsSinceLastEvent` over the types in `types` (infinity for none). A system
    // that keeps its stamps together answers this in one read; the default asks type by type.
    virtual double secondsSinceLastEventOfAny(EventSourceState state, EventMask types) {
        double least = std::numeric_limits<double>::infinity();
        for (std::uint32_t raw = 0; raw < 64; ++raw)
            if (types & (EventMask{1} << raw))
                least = std::min(least, secondsSinceLastEvent(state, static_cast<EventType>(raw)));
        return least;
    }
    virtual std::uint64_t flagsState(EventSourceState state) = 0;
    // Whether the key with this virtual key code is held down now.
    virtual bool keyState(EventSourceState state, std::int64_t keyCode) = 0;
};

// Every input event type a user makes: buttons, moves, drags, keys, modifiers and the wheel.
inline constexpr EventMask anyInputEvent =
    eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp) |
    eventMaskBit(EventType::rightMouseDown) | eventMaskBit(EventType::rightMouseUp) |
    eventMaskBit(EventType::mouseMoved) | eventMaskBit(EventType::leftMouseDragged) |
    eventMaskBit(EventType::rightMouseDragged) | eventMaskBit(EventType::keyDown) | eventMaskBit(EventType::keyUp) |
    eventMaskBit(EventType::flagsChanged) | eventMaskBit(EventType::scrollWheel) |
    eventMaskBit(EventType::otherMouseDown) | eventMaskBit(EventType::otherMouseUp) |
    eventMaskBit(EventType::otherMouseDragged);

// Seconds since the last input event of any kind the session saw (infinity without an event
// system).
inline double secondsSinceAnyInput(EventSystem* events) {
    if (!events) return std::numeric_limits<double>::infinity();
    return events->secondsSinceLastEventOfAny(EventSourceState::combinedSession, anyInputEvent);
}

} // namespace trelis
