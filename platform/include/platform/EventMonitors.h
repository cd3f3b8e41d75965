#pragma once

// Event monitors: the application's view of input that it does not route itself. A global monitor
// hears the events that go to other applications (it cannot change or swallow them); a local
// monitor sees the events bound for the application's own windows before they do and may swallow
// them. Handlers run on the main thread. Dropping the handle removes the monitor.
//
//   auto clicks = monitors.addGlobalMonitor(eventMaskBit(EventType::leftMouseDown),
//                                           [this](const InputEvent& event) { handleClick(event); });

#include "platform/EventSystem.h"

#include <functional>
#include <memory>
#include <optional>

namespace trelis {

class EventMonitor {
public:
    virtual ~EventMonitor() = default;
};

using GlobalMonitorHandler = std::function<void(const InputEvent&)>;
// The event to hand on (possibly changed), or none to swallow it.
using LocalMonitorHandler = std::function<std::optional<InputEvent>(const InputEvent&)>;

class EventMonitors {
public:
    virtual ~EventMonitors() = default;
    [[nodiscard]] virtual std::unique_ptr<EventMonitor> addGlobalMonitor(EventMask mask,
                                                                         GlobalMonitorHandler handler) = 0;
    [[nodiscard]] virtual std::unique_ptr<EventMonitor> addLocalMonitor(EventMask mask,
                                                                        LocalMonitorHandler handler) = 0;
};

// What the pointer and its buttons are doing now, and the user's double-click setting.
class PointerState {
public:
    virtual ~PointerState() = default;
    // Bit 0 the left button, bit 1 the right one, bit 2 the middle one.
    virtual std::uint32_t pressedMouseButtons() const = 0;
    // Seconds within which a second click makes a double click.
    virtual double doubleClickInterval() const = 0;
};

} // namespace trelis
