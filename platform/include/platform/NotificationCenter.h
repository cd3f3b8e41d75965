#pragma once

// Named notifications of the system: the distributed centre (screen lock and unlock) and the
// workspace centre (session resign and return, wake, screens wake). Observers run on the thread
// the centre delivers on; keep them short and hand work to an executor.

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace trelis {

// One posted notification: its name, its object (distributed notifications carry text at most)
// and its user information.
struct Notification {
    std::string name;
    std::optional<std::string> object;
    std::map<std::string, std::string> userInfo;
    bool operator==(const Notification&) const = default;
};

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    using Token = int;
    virtual Token addObserver(const std::string& name, std::function<void()> block) = 0;
    // The same, for observers that read the object or the user information. A centre that carries
    // none hands over the name alone.
    virtual Token addNotificationObserver(const std::string& name, std::function<void(const Notification&)> block) {
        return addObserver(name, [name, block = std::move(block)] { block(Notification{name, std::nullopt, {}}); });
    }
    virtual void removeObserver(Token token) = 0;
    // Hands the notification to this centre's observers at once, on the poster's thread. Only the
    // program's own centre takes posts; the system's centres ignore them.
    virtual void post(const Notification& notification) { (void)notification; }
};

// The notification names the engine watches.
namespace SessionNotification {
inline const std::string screenIsLocked = "com.apple.screenIsLocked";
inline const std::string screenIsUnlocked = "com.apple.screenIsUnlocked";
inline const std::string sessionDidResignActive = "NSWorkspaceSessionDidResignActiveNotification";
inline const std::string sessionDidBecomeActive = "NSWorkspaceSessionDidBecomeActiveNotification";
inline const std::string didWake = "NSWorkspaceDidWakeNotification";
inline const std::string willSleep = "NSWorkspaceWillSleepNotification";
inline const std::string screensDidWake = "NSWorkspaceScreensDidWakeNotification";
} // namespace SessionNotification

// The application's notification that the screens changed (added, removed, moved, resized).
namespace ScreenNotification {
inline const std::string parametersChanged = "NSApplicationDidChangeScreenParametersNotification";
} // namespace ScreenNotification

// What a window of the program posts on the program's own centre, its window number as the object.
namespace WindowNotification {
inline const std::string didResignKey = "NSWindowDidResignKeyNotification";
inline const std::string didBecomeKey = "NSWindowDidBecomeKeyNotification";
// The window became fully covered or visible again (a status item's window behind the bar's
// overflow, for one).
inline const std::string didChangeOcclusionState = "NSWindowDidChangeOcclusionStateNotification";
} // namespace WindowNotification

// What the program's own centre carries while one of the program's menus is open: tracking began,
// tracking ended (a submenu nests a second pair).
namespace MenuNotification {
inline const std::string didBeginTracking = "NSMenuDidBeginTrackingNotification";
inline const std::string didEndTracking = "NSMenuDidEndTrackingNotification";
} // namespace MenuNotification

// Spaces, activation and appearance, as the workspace and distributed centres post them, and
// the named system notification of the now-playing state.
namespace SpaceNotification {
inline const std::string activeSpaceDidChange = "NSWorkspaceActiveSpaceDidChangeNotification";
inline const std::string didActivateApplication = "NSWorkspaceDidActivateApplicationNotification";
inline const std::string themeChanged = "AppleInterfaceThemeChangedNotification";
inline const std::string nowPlayingChanged = "com.apple.MediaRemote.nowPlayingApplicationIsPlayingDidChange";
} // namespace SpaceNotification

// The current session dictionary's two keys the program reads; none when there is no dictionary.
struct SessionDictionary {
    std::optional<bool> screenIsLocked;  // "CGSSessionScreenIsLocked"
    std::optional<bool> onConsole;       // "kCGSSessionOnConsoleKey"
    bool operator==(const SessionDictionary&) const = default;
};

class SessionState {
public:
    virtual ~SessionState() = default;
    virtual std::optional<SessionDictionary> currentSessionDictionary() const = 0;
};

} // namespace trelis
