// The system's own panels behind its bar items: Notification Center behind the clock, Control
// Center behind its item and fn-C.

#include "sim/SimDesktop.h"

#include "sim/SimWindowServer.h"

#include <utility>

namespace trelis {

namespace {

const std::string notificationCenterBundle = "com.apple.notificationcenterui";
const std::string controlCenterBundle = "com.apple.controlcenter";
// Notification Center's panel stands over normal windows, under the bar's own level.
constexpr std::int32_t notificationPanelLevel = 20;

} // namespace

std::string SimDesktop::operatingSystemVersionString() const {
    std::lock_guard guard(lock);
    return osVersion;
}

// Goes by launch order, so with several processes of one bundle the earliest launched wins.
// Process numbers that no longer have an entry are skipped.
std::optional<std::int32_t> SimDesktop::processOfBundle(const std::string& bundle) const {
    std::lock_guard guard(lock);
    for (std::int32_t pid : launchOrder) {
        auto found = processes.find(pid);
        if (found != processes.end() && found->second.bundleIdentifier == bundle) return pid;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SimDesktop::notificationCenterPanel() const {
    std::lock_guard guard(lock);
    return notificationPanel;
}

// The open panel is handled before the assertion check, so a click can still close it while an
// assertion is active.
void SimDesktop::clockClicked() {
    if (notificationCenterPanel()) {
        closeNotificationCenter();
        return;
    }
    if (activeAssertionCount() > 0) return;  // the assertion breaks the clock's click
    openNotificationCenter(true);
}

// Opens nothing if the owning process is not running, the panel is already up or there is no
// display. With `staysOpen` false a timer closes the panel again.
void SimDesktop::openNotificationCenter(bool staysOpen) {
    const auto owner = processOfBundle(notificationCenterBundle);
    if (!owner || notificationCenterPanel()) return;
    const auto displays = activeDisplays();
    if (displays.empty()) return;
    const Rect screen = displays.front().bounds;
    const double bar = 24;
    WindowInfo panel;
    panel.layer = notificationPanelLevel;
    panel.ownerPID = *owner;
    panel.alpha = 1.0;
    // On a 1440 by 900 display at the origin this gives x 1080, y 24, width 352 and height 868,
    // leaving 8 free at the right and at the bottom.
    panel.bounds = Rect::make(screen.maxX() - 360, screen.minY() + bar, 352, screen.height() - bar - 8);
    const auto number = openWindow(panel);
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock);
        notificationPanel = number;
        // Opening and closing both raise the generation, so a timer can tell whether its own panel
        // is still the current one. If a panel opens as 5, closes as 6 and another opens as 7, the
        // first timer still holds 5 and leaves the new panel alone.
        generation = ++notificationPanelGeneration;
        touch();
    }
    if (staysOpen) return;
    double leavesAfter = 0;
    {
        std::lock_guard guard(lock);
        leavesAfter = notificationCenter.leavesAfter;
    }
    time.after(leavesAfter, [this, generation, alive = lifetime()] {
        // The visit comes before any use of `this`, as the desktop may be gone when the timer
        // fires.
        auto visit = SimLifetime::visit(alive);
        if (!visit) return;
        {
            std::lock_guard guard(lock);
            if (notificationPanelGeneration != generation) return;
        }
        closeNotificationCenter();
    });
}

void SimDesktop::closeNotificationCenter() {
    std::optional<std::uint32_t> panel;
    {
        std::lock_guard guard(lock);
        // Taking the number and clearing the field in one locked step means a second call finds no
        // panel and closes no window.
        panel = std::exchange(notificationPanel, std::nullopt);
        ++notificationPanelGeneration;
        touch();
    }
    if (panel) closeWindow(*panel);
}

std::optional<std::uint32_t> SimDesktop::controlCenterPanel() const {
    std::lock_guard guard(lock);
    return controlPanel;
}

// Without a running Control Center process this neither opens nor closes anything.
void SimDesktop::toggleControlCenter() {
    const auto owner = processOfBundle(controlCenterBundle);
    if (!owner) return;
    if (auto open = controlCenterPanel()) {
        {
            std::lock_guard guard(lock);
            controlPanel.reset();
            touch();
        }
        closeWindow(*open);
        return;
    }
    const auto displays = activeDisplays();
    if (displays.empty()) return;
    const Rect screen = displays.front().bounds;
    WindowInfo panel;
    panel.layer = notificationPanelLevel;
    panel.ownerPID = *owner;
    panel.alpha = 1.0;
    double height = 0;
    {
        std::lock_guard guard(lock);
        height = controlCenterPanelHeight;
    }
    // On a display 1440 wide at the origin the panel spans x 1100 to 1430, which leaves 10 at the
    // right edge.
    panel.bounds = Rect::make(screen.maxX() - 340, screen.minY() + 30, 330, height);
    const auto number = openWindow(panel);
    std::lock_guard guard(lock);
    controlPanel = number;
    touch();
}

// An active assertion blocks only the opening; a panel already open is still closed by the
// shortcut.
void SimDesktop::systemShortcut(const InputEvent& event) {
    // fn-C: key code 8 with the function key.
    if (event.keyCode != 8 || (event.flags & EventFlags::function) == 0) return;
    if (!controlCenterPanel() && activeAssertionCount() > 0) return;  // refused while icons are hidden
    toggleControlCenter();
}

// A configured refusal is answered first, even for an item that does not exist. What the press
// needs is copied under the lock, and the action follows once it is released. Success means the
// press was accepted, not that a panel opened.
AXError SimDesktop::accessibilityPress(SimItemKey key) {
    NotificationCenterAnswers answers;
    bool clock = false;
    bool controls = false;
    std::optional<std::int32_t> audioVideoOwner;
    {
        std::lock_guard guard(lock);
        if (auto refusal = accessibilityPressRefusals.find(key); refusal != accessibilityPressRefusals.end())
            return refusal->second;
        auto found = items.find(key);
        if (found == items.end()) return AXErrorCode::invalidUIElement;
        const auto& identifier = found->second.spec.identifier;
        // The owner is remembered so that the panel belongs to the process of the pressed item.
        if (identifier && (*identifier == "com.apple.menuextra.audiovideo" || identifier->starts_with("av-module-pill-")))
            audioVideoOwner = found->second.spec.pid;
        clock = found->second.spec.identifier == "com.apple.menuextra.clock";
        controls = found->second.spec.identifier == "com.apple.menuextra.controlcenter";
        answers = notificationCenter;
    }
    // A press taken by the pills ends here, ahead of the audio-video, Control Center and clock
    // handling.
    if (pills.press(key)) return AXErrorCode::success;
    if (audioVideoOwner) {
        pressAudioVideo(*audioVideoOwner);
        return AXErrorCode::success;
    }
    if (controls) {
        toggleControlCenter();
        return AXErrorCode::success;
    }
    // Other items accept the press and nothing further happens.
    if (!clock) return AXErrorCode::success;
    if (notificationCenterPanel()) {
        closeNotificationCenter();
        return AXErrorCode::success;
    }
    // As with a click, closing is tried first, so an assertion prevents only the opening.
    if (activeAssertionCount() > 0 || !answers.pressOpensPanel) return AXErrorCode::success;
    openNotificationCenter(answers.pressKeepsPanel);
    return AXErrorCode::success;
}

std::optional<std::uint32_t> SimDesktop::audioVideoPanel() const {
    std::lock_guard guard(lock);
    return audioVideoPanelWindow;
}

void SimDesktop::closeAudioVideoPanel() {
    std::optional<std::uint32_t> panel;
    {
        std::lock_guard guard(lock);
        panel = std::exchange(audioVideoPanelWindow, std::nullopt);
        touch();
    }
    if (panel) closeWindow(*panel);
}

// Closing happens at once, while opening waits for the configured delay.
void SimDesktop::pressAudioVideo(std::int32_t owner) {
    if (audioVideoPanel()) {
        closeAudioVideoPanel();
        return;
    }
    double delay = 0;
    {
        std::lock_guard guard(lock);
        if (!audioVideoPressOpensPanel) return;
        delay = audioVideoPanelDelay;
    }
    time.after(delay, [this, owner, alive = lifetime()] {
        auto visit = SimLifetime::visit(alive);
        if (!visit) return;
        const auto displays = activeDisplays();
        // The panel is checked again because two presses within the delay both find none and both
        // set a timer. The first timer opens the panel and the second stops here, so one window
        // results.
        if (displays.empty() || audioVideoPanel()) return;
        const Rect screen = displays.front().bounds;
        WindowInfo panel;
        panel.layer = notificationPanelLevel;
        panel.ownerPID = owner;
        panel.alpha = 1.0;
        // At a display width of 1440 from the origin this spans x 1020 to 1320.
        panel.bounds = Rect::make(screen.maxX() - 420, screen.minY() + 30, 300, 160);
        const auto number = openWindow(panel);
        std::lock_guard guard(lock);
        audioVideoPanelWindow = number;
        touch();
    });
}

} // namespace trelis
