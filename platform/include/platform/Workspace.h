#pragma once

// Running applications and the process table as the engine and the application see them. The
// simulated desktop implements it; a port would answer from the real workspace. Every answer is a
// snapshot of the moment: a process may be gone by the next call.

#include "platform/ProcessTable.h"
#include "platform/UserDefaults.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

// How an application takes part in the desktop: a regular one has a Dock icon and menus; an
// accessory one lives in the menu bar and in its windows only.
enum class ActivationPolicy { regular, accessory };

struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::string> bundlePath;      // the ".app" folder, when launched from one
    std::optional<std::string> executablePath;  // absent for processes that hide it
    std::optional<double> launchDate = std::nullopt;  // seconds since 1970, when the system tells
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    bool operator==(const RunningApplication&) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // Every running application in launch order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    virtual std::optional<RunningApplication> runningApplication(std::int32_t pid) const = 0;

    // The process-path query: the executable of any live process, application or not.
    virtual std::optional<std::string> processPath(std::int32_t pid) const = 0;

    // The signal-0 probe: whether a process of that number exists (a zombie counts as gone).
    virtual bool processExists(std::int32_t pid) const;
    // When the process started, in seconds since 1970; none when it is gone or unreadable.
    virtual std::optional<double> processStartTime(std::int32_t pid) const;

    // Observers of the running applications, on the main thread: launches and quits (the list's
    // old and new values) and an application giving up the front. Each returns a token.
    using ApplicationsChanged = std::function<void(const std::vector<RunningApplication>& added,
                                                   const std::vector<RunningApplication>& removed)>;
    virtual int addRunningApplicationsObserver(ApplicationsChanged changed) {
        (void)changed;
        return 0;
    }
    virtual int addDeactivationObserver(std::function<void(const RunningApplication&)> deactivated) {
        (void)deactivated;
        return 0;
    }
    virtual void removeApplicationsObserver(int token) { (void)token; }

    // The identifier of the bundle at a folder, when the folder opens as a bundle that has one.
    virtual std::optional<std::string> bundleIdentifier(const std::string& bundlePath) const = 0;

    virtual std::int32_t currentProcessID() const = 0;

    // The application that receives key events; none while no application is frontmost.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Asks for the application to come to the front; the system may decline (false).
    virtual bool activate(std::int32_t pid) = 0;
    // The application whose menus the menu bar shows; the frontmost one unless a system says
    // otherwise.
    virtual std::optional<RunningApplication> menuBarOwningApplication() const { return frontmostApplication(); }
    // A text value of the information of the bundle at the path ("CFBundleDisplayName"); none when
    // the bundle or the value is missing or not text.
    virtual std::optional<std::string> bundleInfoString(const std::string& bundlePath, const std::string& key) const {
        (void)bundlePath;
        (void)key;
        return std::nullopt;
    }
    // The property list (a localisation table, "MenuBarCore.loctable") in the Resources folder of
    // the bundle at the path, read; none when the bundle, the file or a readable list is missing.
    virtual std::optional<DefaultsValue> bundleResourceList(const std::string& bundlePath, const std::string& fileName) const {
        (void)bundlePath;
        (void)fileName;
        return std::nullopt;
    }
    // The user's accessibility setting that asks for less motion on screen.
    virtual bool accessibilityDisplayShouldReduceMotion() const { return false; }

    // The ordinary terminate request; the application may ignore it. False when none runs.
    virtual bool terminate(std::int32_t pid) {
        (void)pid;
        return false;
    }
    // The terminate signal (SIGTERM) to the running application with this process number: it is
    // not asked, it ends (a system agent is started again by the system, with a new number). False
    // when no running application has the number or the signal could not be sent.
    virtual bool sendTerminateSignal(std::int32_t pid) {
        (void)pid;
        return false;
    }
    // Where the application with this bundle identifier is installed, as the workspace finds it.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const {
        (void)bundleIdentifier;
        return std::nullopt;
    }
    // Opens the application installed at `path` with the default configuration; the error is the
    // system's localized description. Without a workspace that can, it fails.
    virtual std::optional<std::string> openApplication(const std::string& path) {
        (void)path;
        return std::string("The application can't be opened.");
    }
    // The file manager's display name of a path: its last component, without ".app".
    virtual std::string displayName(const std::string& path) const;
    // The operating system's full human-readable version text (the process information's); empty
    // when the system does not tell.
    virtual std::string operatingSystemVersionString() const { return {}; }
};

// Posted on the workspace centre whenever any application launches.
inline constexpr const char* applicationDidLaunch = "NSWorkspaceDidLaunchApplicationNotification";

namespace WorkspaceNotification {
// Posted on the workspace centre when the user changes an accessibility display setting (reduce
// motion among them).
inline constexpr const char* accessibilityDisplayOptionsDidChange = "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";
} // namespace WorkspaceNotification

inline std::string Workspace::displayName(const std::string& path) const {
    auto trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    auto last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (last.size() > 4 && last.ends_with(".app")) last.resize(last.size() - 4);
    return last;
}

inline bool Workspace::processExists(std::int32_t pid) const {
    auto record = ProcessTable::record(pid);
    return record && !record->zombie;
}

inline std::optional<double> Workspace::processStartTime(std::int32_t pid) const {
    auto record = ProcessTable::record(pid);
    if (!record) return std::nullopt;
    return record->startedAt;
}

} // namespace trelis
