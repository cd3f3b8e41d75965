#pragma once

// Watches the pointer over the menu bar of every display and turns what it sees into requests to
// the hub: the pointer entering and leaving the band of a display that conceals, a hover dwell in
// the hover zone (from the middle of the display to the hidden/visible edge) that reveals Hidden,
// a move onto another display that reveals or lets go by that display's behaviour, clicks and
// ⌘-drags on the bar, the right-click claim, and the answer to whether something on screen still
// holds a reveal open. The hub makes one in its start step and keeps it for its life; the monitor
// holds the hub weakly and does nothing once it is gone. Main thread only.
//
// Points here are global (origin top left of the first display, y down), as the pointer, the
// display bounds, snapshot frames and event locations are; screen frames of own windows are
// converted where they are read.

#include "Trelis/reveal/BarDragRedirect.h"
#include "Trelis/reveal/BarRightClickTap.h"
#include "Trelis/reveal/PointerMoveTap.h"
#include "core/model/ItemID.h"
#include "platform/EventMonitors.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class AppState;

class MenuBarBandMonitor final {
public:
    enum class RevealHold { band, ownWindow, elevated, drag, overflow, menu, tooltip };

    struct ScreenGeometry {
        std::uint32_t displayID = 0;
        Rect frame;  // the display's bounds
        Rect band;   // the top bar-height points of the frame; empty without a bar
        std::optional<std::pair<double, double>> notch;  // the camera housing's gap, minX…maxX
        std::optional<std::string> uuid;
        bool operator==(const ScreenGeometry&) const = default;
    };

    struct AcceptedClickSequence {
        std::optional<double> firstAcceptedAt;
    };

    explicit MenuBarBandMonitor(std::weak_ptr<AppState> appState);
    ~MenuBarBandMonitor();
    MenuBarBandMonitor(const MenuBarBandMonitor&) = delete;
    MenuBarBandMonitor& operator=(const MenuBarBandMonitor&) = delete;

    void startTaps();
    void restartTaps();
    std::optional<RevealHold> holdsReveal();
    void rearmHoverIfInZone();
    void clearRightClickClaim();
    std::optional<ScreenGeometry> geometry(Point at);
    void refreshGeometry(bool retryIfBarMissing);
    void evaluatePointer();

    // Clicks and drags as the global monitors hand them over.
    void handleClick(const InputEvent& event);
    void handleDrag(const InputEvent& event);

    // Probes of what lies at a point of the bar.
    std::optional<double> chevronEdge();
    std::optional<double> drawnChevronEdge();
    std::optional<double> controlCenterEdge();
    bool isAtOrRight(double edge, const ScreenGeometry& screen, double x) const;
    bool isPastHoverZone(const ScreenGeometry& screen, double x);
    std::optional<std::string> foreignOverlay(const ScreenGeometry& screen, double x, double y);
    bool pointerOverElevatedWindow();
    bool isEmptyBar(const std::optional<ScreenGeometry>& screen, double x, double y, bool log);

    // The right-click claim (kept up to date as the pointer moves) and the own menu.
    void updateRightClickClaim(bool inBand, const std::optional<ScreenGeometry>& screen, Point pointer);
    void popUpOwnMenu();

    std::unique_ptr<EventMonitor> mouseMonitor;
    std::unique_ptr<EventMonitor> localMouseMonitor;
    std::unique_ptr<PointerMoveTap> pointerTap;
    std::unique_ptr<BarRightClickTap> rightClickTap;
    double claimTakenAt = 0;
    std::optional<Point> claimPoint;
    TaskHandle<void> claimTrailing;
    std::unique_ptr<EventMonitor> clickMonitor;
    std::unique_ptr<EventMonitor> dragMonitor;
    RunLoop::Timer hoverTimer;
    bool pointerInBand = false;
    bool pointerInHoverZone = false;
    bool cmdDragActive = false;
    bool dragSinceAdoption = false;
    bool dropAdoptionPending = false;
    std::optional<std::string> lastHitOwner;
    std::optional<std::string> dragOwner;
    BarDragRedirect dragRedirect;
    std::optional<Point> dragStart;
    std::optional<ItemID> dragItem;
    std::optional<Rect> panelDropZone;
    std::optional<std::pair<Point, double>> lastLeftDown;
    bool dragPressedOnBar = false;
    double dragStartedAt = 0;
    std::unique_ptr<EventMonitor> localDownMonitor;
    bool hoverSuppressedUntilExit = false;
    std::optional<std::string> lastDisplayUUID;
    std::vector<ScreenGeometry> screenGeometry;
    std::optional<int> screenObserver;
    std::optional<double> menuHoldSince;
    bool menuHoldLogged = false;
    std::optional<double> tooltipHoldSince;
    bool tooltipHoldLogged = false;
    TaskHandle<void> pendingConceal;
    AcceptedClickSequence acceptedClickSequence;
    std::optional<std::string> lastForeignOverlay;
    struct OverlayVerdict {
        std::int64_t number = 0;
        std::optional<std::string> verdict;
        double at = 0;
    };
    std::optional<OverlayVerdict> overlayVerdict;
    std::optional<std::string> lastEdgeMismatch;

private:
    bool bandContains(const std::optional<ScreenGeometry>& screen, Point point);
    bool pointerStillInBand(const std::string& context);
    void armHover();
    void hoverDwellEnded();
    void handOverDisplays();
    void installFallbackMonitors();
    void leftBarDuringDrag();
    // The pointer's left button is down now.
    bool leftButtonHeld() const;
    void offerPanelDrop();
    void endPanelDragRoute();
    void startDeferredConceal();
    void clickElsewhereConceal();
    bool classifyDouble(const InputEvent& event);
    std::optional<std::string> ownPostedClick(const InputEvent& event) const;
    std::optional<ScreenGeometry> primary() const;
    // An event's location (origin at the primary display's top left) in screen points, y up.
    Point screenPoint(Point eventLocation) const;
    std::optional<Point> pointer() const;

    std::weak_ptr<AppState> appState;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

std::string_view toRaw(MenuBarBandMonitor::RevealHold hold);

} // namespace trelis
