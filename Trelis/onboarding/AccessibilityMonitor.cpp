#include "Trelis/onboarding/AccessibilityMonitor.h"

#include "platform/Accessibility.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

namespace trelis {

AccessibilityMonitor::AccessibilityMonitor(Accessibility* accessibility, std::function<void(bool)> onChange)
    : granted(accessibility && accessibility->isProcessTrusted()), onChange(std::move(onChange)),
      accessibility(accessibility) {}

// The loop goes with its monitor (the handle cancels it), so a gone hub leaves no ticking task.
AccessibilityMonitor::~AccessibilityMonitor() = default;

void AccessibilityMonitor::start(Duration interval) {
    RunLoop::assertMainThread();
    if (task.isValid()) return;
    task = spawn(RunLoop::main(), [weak = weak_from_this(), interval]() -> Task<void> {
        // The loop is cancelled only when its monitor goes or the run loop ends; a check then
        // would read a desktop that may be gone.
        while (co_await sleepFor(interval))
            if (auto self = weak.lock()) self->recheck();
    });
}

void AccessibilityMonitor::recheck() {
    RunLoop::assertMainThread();
    const bool now = accessibility && accessibility->isProcessTrusted();
    if (now == granted) return;
    granted = now;
    if (onChange) onChange(now);
}

} // namespace trelis
