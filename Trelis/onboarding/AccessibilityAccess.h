#pragma once

// Asking for the Accessibility grant, without which the bar can be neither read nor rearranged.
// The first request of a run only shows the system's alert and opens the Accessibility page of
// System Settings; every further request of the same run first has the privacy-database reset
// tool drop the system's stale record for this application, because a stale record keeps the
// alert from taking. Main thread only.

#include <filesystem>
#include <optional>

namespace trelis {

class AppState;

namespace AccessibilityAccess {

inline constexpr const char* accessibilitySettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

inline constexpr const char* screenRecordingSettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// Requests made this run while the process was not trusted; never reset during a run.
int requestCount(AppState& hub);

// Returns at once; the reset (from the second request on) and the prompt follow in a task.
void requestAccessibilityAccess(AppState& hub);
void promptAccessibility(AppState& hub, bool reset);
// Runs "/usr/bin/tccutil" reset Accessibility <bundle id> and waits for it to end.
void resetAccessibilityGrant(AppState& hub);
// The bundle runs from a translocated copy, to which a grant does not stick.
bool isRunningTranslocated(const std::optional<std::filesystem::path>& bundle);
// Without the Screen Recording grant: the system's prompt the first time for this installation
// (true), the Screen Recording page of System Settings after that. With it: nothing (false).
bool openScreenRecordingSettings(AppState& hub);

} // namespace AccessibilityAccess
} // namespace trelis
