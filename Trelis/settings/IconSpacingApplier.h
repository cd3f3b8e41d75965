#pragma once

// The space between menu-bar icons is the system's, not a setting of this program: a pair of
// global preferences every application reads when it starts. The applier reads and writes that
// pair, remembers which running applications still show the old spacing, restarts the system's
// menu-bar agent and relaunches this program so the change shows at once. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AppState;
class PreferenceDomains;
class Workspace;
struct RunningApplication;

namespace IconSpacingApplier {

// The preferences domain every application reads.
inline constexpr const char* globalDomain = ".GlobalPreferences";
inline constexpr const char* staleAppsKey = "trelis.iconSpacingStaleApps";
inline constexpr const char* agentBundle = "com.apple.MenuBarAgent";

// The preset nearest to the stored spacing; 16 when none (or no number) is stored.
std::int64_t currentSpacing(PreferenceDomains& preferences);
// Writes the pair; when the domain takes it, records the stale applications, asks the agent to
// restart, stores the tab to reopen and relaunches. False when the preferences could not be written.
bool apply(std::int64_t spacing, AppState& hub);
// The applications with an icon on the last bar snapshot, by bundle, with their process numbers.
void recordStaleApps(AppState& hub);
// The names of the recorded applications still running the recorded process, sorted; the record
// loses the others.
std::vector<std::string> staleApps(AppState& hub);
// The name shown for an application: a login item inside another application is named after it.
std::optional<std::string> appName(const RunningApplication& app, const Workspace& workspace);
// The preset's name ("Tightest" … "Widest").
std::string presetName(std::int64_t spacing);

} // namespace IconSpacingApplier
} // namespace trelis
