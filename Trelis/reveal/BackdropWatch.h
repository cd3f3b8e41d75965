#pragma once

// Calls `onChange`, debounced, whenever something the user does may have changed the backdrop
// under the bar: a click that ends elsewhere (at once), a shortcut with a modifier, a switch of
// space or of the active application (0.6 s after the last of a burst). The transition coordinator
// makes one and starts it; it is never stopped. Main thread only.

#include "platform/DesktopServices.h"
#include "platform/EventMonitors.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <functional>
#include <memory>
#include <vector>

namespace trelis {

class BackdropWatch final {
public:
    // `desktop`'s facilities outlive the watch.
    BackdropWatch(DesktopServices desktop, std::function<void()> onChange);
    ~BackdropWatch();
    BackdropWatch(const BackdropWatch&) = delete;
    BackdropWatch& operator=(const BackdropWatch&) = delete;

    void start();
    void schedule(double seconds);

private:
    DesktopServices desktop;
    std::function<void()> onChange;
    std::vector<std::unique_ptr<EventMonitor>> monitors;
    std::vector<NotificationCenter::Token> observers;
    RunLoop::Timer pending;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
