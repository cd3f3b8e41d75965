#pragma once

// Watches every pointer move of the session without disturbing it, and wakes the main thread only
// for moves that matter to the band monitor: inside a display's menu-bar band, just out of one, or
// onto another display. The filtering runs on the tap's side under the tap's lock; `onInterest`
// runs on the main run loop, once per interesting move, in order. Needs the Accessibility grant:
// `start` answers false without it.

#include "base/Geometry.h"
#include "platform/EventSystem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace trelis {

class PointerMoveTap final {
public:
    struct Display {
        Rect bounds;        // global coordinates (y down)
        double bandMaxY = 0;  // a point above this y (smaller) is in the display's band
        bool operator==(const Display&) const = default;
    };

    // `events` outlives the tap (the hub's environment).
    PointerMoveTap(EventSystem* events, std::function<void()> onInterest);
    ~PointerMoveTap();
    PointerMoveTap(const PointerMoveTap&) = delete;
    PointerMoveTap& operator=(const PointerMoveTap&) = delete;

    bool start();
    void stop();
    // Hands over the displays to watch; the next move always counts as interesting.
    void setDisplays(std::vector<Display> displays);

    // The tap's callback: classifies one event and hands it back unchanged.
    std::optional<InputEvent> handle(const InputEvent& event);

private:
    bool classify(Point location);

    EventSystem* events;
    std::function<void()> onInterest;
    std::mutex lock;
    std::vector<Display> displays;
    std::optional<std::size_t> lastDisplay;
    bool lastInBand = false;
    std::unique_ptr<EventTap> tap;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
