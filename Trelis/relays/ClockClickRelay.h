#pragma once

// Keeps the system clock usable while icons are concealed: an event tap on a thread of its own
// catches left clicks on the clock's stretch of the bar (from the clock's left edge to the
// display's right edge, on every display at the same distance from its right edge), swallows the
// press and its release, and hands the click to the hub on the main thread. Beside the tap it
// answers the questions of the clock's handler and its neighbours: whether Notification Center's
// panel is open (with its memory of windows that only look like it), the clock element under a
// point, another bar item under a point, the wait for the button's release, the marked replay of
// a click, and how pressing the clock behaves on this operating-system build.
//
// One per process, made and kept by the hub's start step; the tap and its thread live as long as
// the relay. `lastMouseDownDisplay` may be read from any thread; everything else but the tap's
// verdict runs on the main thread.

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "platform/Clock.h"
#include "platform/Accessibility.h"
#include "platform/DesktopServices.h"
#include "platform/EventSystem.h"
#include "platform/WindowServer.h"
#include "platform/SerialExecutor.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class ClockClickRelay final : public std::enable_shared_from_this<ClockClickRelay> {
public:
    struct Services {
        DesktopServices desktop;
        std::shared_ptr<UserDefaults> defaults;
        LogSink log;
    };
    // Receives each relayed click on the main thread: where it is meant, where it was made, and
    // whether it was an ⌥-click.
    using OnClick = std::function<void(Point target, Point location, bool option)>;

    ClockClickRelay(Services services, OnClick onClick);
    ~ClockClickRelay();
    ClockClickRelay(const ClockClickRelay&) = delete;
    ClockClickRelay& operator=(const ClockClickRelay&) = delete;

    // Makes the tap and its thread; logs and leaves clicks native when no tap can be made.
    void start();
    bool hasTap() const { return tap != nullptr; }
    // Until enabled only ⌥-clicks are relayed.
    void setEnabled(bool enabled);

    // The zone from the clock item's frame in the bar; nothing for none.
    void setZone(std::optional<Rect> clockFrame);
    void clearZone();
    std::optional<std::uint32_t> lastMouseDownDisplay() const;
    // On the clock (or, `includingMargin`, anywhere in its zone).
    bool isOverClock(Point point, bool includingMargin) const;

    // The tap's verdict on one event: the event to pass, or none to swallow it.
    std::optional<InputEvent> handle(const InputEvent& event);

    // --- Notification Center's panel (main thread) ------------------------------------------
    std::optional<std::int32_t> notificationCenterProcessID() const;
    static bool isNotificationCenterWindow(const WindowInfo& entry, std::optional<std::int32_t> pid);
    // The on-screen windows that read as the open panel; empty: closed.
    std::vector<WindowInfo> notificationCenterIsOpen();
    // Marks the windows that read as the open panel now as phantoms; their numbers.
    std::vector<std::uint32_t> markPhantoms();

    // --- Elements under a point, the button, the replay --------------------------------------
    std::optional<AXElement> clockElement(Point point) const;
    // Another bar item's identifier under the point ("AXMenuBarItem" for one without).
    std::optional<std::string> otherBarItem(Point point) const;
    Task<void> waitWhileButtonDown(double seconds) const;
    // A marked press at the point, 60 ms, the release; then the cursor goes back to `restoreTo`.
    Task<void> replayClick(Point at, std::uint64_t flags, Point restoreTo) const;
    // The pointer now, from a fresh empty event; `fallback` when that fails.
    Point pointer(Point fallback) const;

    // --- How pressing the clock behaves on this build -----------------------------------------
    bool pressDeadOnThisBuild() const;
    bool pressHoldsOnThisBuild() const;
    void markPressDead();
    void markPressHolds();
    void notePanelLeftOnItsOwn();
    // The user pressed a button or a key after `since`.
    bool userActed(WallClock::time_point since) const;

private:
    struct DisplayBand {
        std::uint32_t id = 0;
        Rect bounds;
    };
    // With `lock` held.
    const DisplayBand* displayAt(Point point) const;
    bool zoneContains(Point point) const;
    std::optional<Point> clickTarget(Point point) const;
    void refreshDisplays();
    std::string versionString() const;
    void log(const std::string& line) const;

    Services services;
    OnClick onClick;
    std::shared_ptr<EventTap> tap;
    std::unique_ptr<SerialExecutor> tapThread;

    mutable std::mutex lock;
    std::optional<double> insetFromRight;
    double width = 0;
    double bandHeight = 0;
    bool enabled = false;
    std::optional<MonotonicInstant> swallowUpUntil;
    std::optional<std::uint32_t> lastDownDisplay;
    // The displays as the main thread last read them; the tap looks points up here so that it
    // never reads the display list on its own thread.
    std::vector<DisplayBand> displays;

    // Main thread only.
    std::set<std::uint32_t> phantomWindows;
    std::vector<std::uint32_t> lastLoggedPanelWindows;
    int leftOnItsOwnCount = 0;
};

} // namespace trelis
