#pragma once

// The owner of the one onboarding window: a small dark floating window of 720 × 540 points that
// cannot be resized or miniaturised, hosting the onboarding flow. A second `show` only brings the
// window forward: a window that exists keeps its flow, mode and step, also after the person closed
// it with its close button (it is ordered out, not released). The flow's end closes it for good,
// so the next `show` starts afresh in the mode asked for. Becoming key raises it back to the
// floating level the access step lowers it from. The hub keeps the one controller for the life
// of the process. Main thread only.

#include "Trelis/onboarding/OnboardingFlow.h"

#include <memory>

namespace trelis {

class AppState;
class ViewWindow;
class WindowServer;

class OnboardingController final : public std::enable_shared_from_this<OnboardingController> {
public:
    static std::shared_ptr<OnboardingController> make();
    ~OnboardingController();
    OnboardingController(const OnboardingController&) = delete;
    OnboardingController& operator=(const OnboardingController&) = delete;

    void show(AppState& appState, OnboardingFlow::Mode mode);
    void close();
    // On screen: what the busy reasons and the band monitor ask.
    bool isShowing() const;
    // Down to the normal level, so the system's alert and System Settings can come in front.
    void lowerWindow();

    ViewWindow* window() const { return onboardingWindow.get(); }
    const OnboardingFlow* flow() const { return currentFlow.get(); }

private:
    OnboardingController() = default;
    void scheduleRender();
    void setLevel(int level);

    std::unique_ptr<ViewWindow> onboardingWindow;
    std::shared_ptr<OnboardingFlow> currentFlow;
    WindowServer* server = nullptr;
    bool renderPosted = false;
};

} // namespace trelis
