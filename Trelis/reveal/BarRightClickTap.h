#pragma once

// Swallows a right mouse-down that lands within 4 points of a fresh claim (a point over empty bar
// space where the pointer rests, kept up to date by the band monitor on the main thread) together
// with its mouse-up, so the system never draws its own bar menu, and asks the main thread to open
// the application's menu instead. The claim and the swallowed-down mark are shared with the tap's
// side under the tap's lock; `onClaimed` runs on the main run loop.

#include "base/Geometry.h"
#include "platform/EventSystem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace trelis {

class BarRightClickTap final {
public:
    // `events` outlives the tap (the hub's environment).
    BarRightClickTap(EventSystem* events, std::function<void()> onClaimed);
    ~BarRightClickTap();
    BarRightClickTap(const BarRightClickTap&) = delete;
    BarRightClickTap& operator=(const BarRightClickTap&) = delete;

    // False when the tap cannot be made (no Accessibility grant).
    bool install();
    // The claimed point (global coordinates) and the system uptime it was taken at; none clears it.
    void setClaim(std::optional<std::pair<Point, double>> claim);
    std::optional<std::pair<Point, double>> currentClaim();

    std::optional<InputEvent> handle(const InputEvent& event);

private:
    EventSystem* events;
    std::function<void()> onClaimed;
    std::mutex lock;
    std::optional<std::pair<Point, double>> claim;
    bool swallowedDown = false;
    std::unique_ptr<EventTap> tap;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
