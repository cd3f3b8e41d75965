#pragma once

// Follows the Accessibility grant: a loop that reads the trust state every interval and tells its
// creator of each change. The onboarding's access step runs the same one-step check once a second
// while it shows, so a grant is noticed sooner than the loop would; whoever sees a flip first
// reports it, and only once. The hub makes the one monitor on first use and starts it at start.
// Main thread only.

#include "platform/Clock.h"
#include "platform/Task.h"

#include <functional>
#include <memory>

namespace trelis {

class Accessibility;

class AccessibilityMonitor final : public std::enable_shared_from_this<AccessibilityMonitor> {
public:
    // `granted` starts as the trust state now; `onChange` hears every later change of it.
    AccessibilityMonitor(Accessibility* accessibility, std::function<void(bool)> onChange);
    ~AccessibilityMonitor();
    AccessibilityMonitor(const AccessibilityMonitor&) = delete;
    AccessibilityMonitor& operator=(const AccessibilityMonitor&) = delete;

    // The first check comes one interval after the start; a second start does nothing.
    void start(Duration interval);
    // Reads the trust state now; a change is stored and reported.
    void recheck();

    bool granted = false;
    std::function<void(bool)> onChange;
    // Accessibility requests made this run while the program was not trusted: the first only
    // prompts, later ones reset the stale record first. Kept with the hub's one monitor, so a
    // run is the hub's life.
    int requests = 0;

private:
    Accessibility* accessibility;
    TaskHandle<void> task;
};

} // namespace trelis
