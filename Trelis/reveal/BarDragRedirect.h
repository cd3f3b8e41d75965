#pragma once

// While a ⌘-drag from the bar is over the hidden-icons panel, rewrites the location of every
// left-drag and left-up inside the panel's drop zone to the drag's start on the bar, so that for
// the system the icon stays where it was; the real pointer and the drop are kept for the band
// monitor. Everything but the tap is shared with the tap's side under `lock`. Zones and anchors
// are handed over in screen coordinates (y up) and kept in global ones (y down).

#include "base/Geometry.h"
#include "platform/EventSystem.h"

#include <memory>
#include <mutex>
#include <optional>

namespace trelis {

class Displays;

class BarDragRedirect final {
public:
    struct Drop {
        Point location;
        bool rewrote = false;
        bool operator==(const Drop&) const = default;
    };

    BarDragRedirect() = default;
    ~BarDragRedirect();
    BarDragRedirect(const BarDragRedirect&) = delete;
    BarDragRedirect& operator=(const BarDragRedirect&) = delete;

    // `events` and `displays` outlive the redirect (the hub's environment).
    void attach(EventSystem* events, const Displays* displays);
    // False when the tap cannot be made.
    bool arm(Rect zone, Point anchor);
    void updateZone(Rect zone);
    void disarm();
    // Takes the recorded drop.
    std::optional<Drop> takeDrop();
    std::optional<Point> lastPointer();
    double flipHeight();

    std::optional<InputEvent> handle(const InputEvent& event);

private:
    double primaryHeight() const;

    EventSystem* events = nullptr;
    const Displays* displays = nullptr;
    std::mutex lock;
    bool armed = false;
    Rect zone;
    Point anchor;
    std::optional<Drop> drop;
    std::optional<Point> pointer;
    double height = 0;
    std::unique_ptr<EventTap> tap;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
