// The hub's side of the onboarding: the one Accessibility monitor and the onboarding window's
// controller with the place that asks whether it shows.

#include "Trelis/AppState.h"

#include "Trelis/onboarding/AccessibilityMonitor.h"
#include "Trelis/onboarding/OnboardingController.h"

namespace trelis {

AccessibilityMonitor& AppState::accessibility() {
    RunLoop::assertMainThread();
    if (!accessibilityMonitor)
        accessibilityMonitor = std::make_shared<AccessibilityMonitor>(env.desktop.accessibility, [weak = weak_from_this()](bool granted) {
            if (auto self = weak.lock()) self->accessibilityChanged(granted);
        });
    return *accessibilityMonitor;
}

void AppState::installOnboarding() {
    onboarding = OnboardingController::make();
    onboardingShowing = [controller = std::weak_ptr<OnboardingController>(onboarding)] {
        auto held = controller.lock();
        return held && held->isShowing();
    };
}

} // namespace trelis
