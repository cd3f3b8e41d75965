#pragma once

// What the onboarding window shows. Its intro walks a new user through four steps: a welcome
// with the looping demo bar, the two permissions, a small exercise on the interactive demo bar,
// and the launch-at-login switch; finishing it marks the onboarding completed. Its access-recovery
// mode shows only the permission step, worded for a user whose Accessibility grant macOS dropped,
// and ends by itself 1.2 s after the grant comes back. The flow redraws when the grants, the
// settings or the accent change; `changed` asks its window for that. Main thread only.

#include "platform/Task.h"
#include "platform/view/View.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace trelis {

class AppState;
class DemoBar;

class OnboardingFlow final : public std::enable_shared_from_this<OnboardingFlow> {
public:
    enum class Mode { intro, accessRecovery };

    static constexpr double width = 720, height = 540;
    static constexpr double progressWidth = 120;

    static std::shared_ptr<OnboardingFlow> make(std::weak_ptr<AppState> appState, Mode mode, int stepCount,
                                                std::function<void()> onFinished);
    ~OnboardingFlow();
    OnboardingFlow(const OnboardingFlow&) = delete;
    OnboardingFlow& operator=(const OnboardingFlow&) = delete;

    View body();

    const Mode mode;
    const int stepCount;
    // 0 welcome, 1 access, 2 try it, 3 and above ready.
    int step = 0;
    std::function<void()> changed;
    // Lowers the window so the system's alert and System Settings can come in front.
    std::function<void()> lowerWindow;

private:
    OnboardingFlow(std::weak_ptr<AppState> appState, Mode mode, int stepCount, std::function<void()> onFinished);
    void observe();
    void redraw();
    void goTo(int next);
    void primaryAction();
    void grantAccessibility();
    void allowScreenRecording();
    void setLaunchAtLogin(bool on);
    void accessChanged();

    View footer(const AppState& hub);
    View welcomeStep();
    View accessStep(const AppState& hub);
    View tryItStep();
    View readyStep(const AppState& hub);
    View appearing(View element, double rise = 18) const;
    // A step's time on screen: its content fades in and rises, the access step polls the grants.
    View stepTask(View step, double delay, bool polls);

    std::weak_ptr<AppState> appState;
    std::function<void()> onFinished;
    // The state of the step on screen; a step shown again starts afresh.
    bool appeared = false;
    bool tucked = false;
    std::shared_ptr<DemoBar> welcomeBar;
    std::shared_ptr<DemoBar> tryItBar;
    bool lastGranted = false;
    TaskHandle<void> recoveryEnd;
    std::uint64_t grantedToken = 0, screenToken = 0, settingsToken = 0, accentToken = 0, customToken = 0;
};

} // namespace trelis
