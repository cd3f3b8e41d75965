#pragma once

// Ghosts: borderless windows that show a picture of the menu bar exactly over the stretch it was
// taken from, so the real bar can change out of sight. A strip ghost covers one transition and lets
// clicks through; a held bar stays over a display's bar between transitions with a click catcher
// above it and a twin below it. The class also keeps what all covers share: the open-strip count,
// the live ghosts, the click hooks, the display cache, the capture's state. Main thread only, except
// where a member says otherwise.

#include "Trelis/ghosts/HeldBarPanel.h"
#include "Trelis/ghosts/OwnedWindow.h"
#include "Trelis/transitions/AnimationRecipe.h"
#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Clock.h"
#include "platform/Layers.h"
#include "platform/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class ConcealGhostOverlay : public std::enable_shared_from_this<ConcealGhostOverlay> {
public:
    // One picture of the bar: the picture (its pixel size is the frame's size times the display's
    // backing scale, truncated), the frame of a window that shows it exactly over the photographed
    // part of the bar (screen points, origin at the bottom left of the primary display, y up), and
    // when it arrived. It names no display: its frame lies on the display that was photographed.
    struct BarSnapshot {
        std::shared_ptr<const Bitmap> image;
        Rect windowFrame;
        WallClock::time_point takenAt;
    };

    // The ghosts of one cover, as a rule one per display, in the order they were made.
    struct GhostSet {
        std::vector<std::shared_ptr<ConcealGhostOverlay>> overlays;

        // Stands every ghost that is not finished down at once, without animation.
        void finish() const;
        // "#3 #4" for the log; empty for no ghosts.
        std::string idList() const;
        // Moves every ghost's safety end to now plus `after` seconds, never earlier.
        void setSafetyEnd(double after) const;
        // Fades every ghost that is not finished out with the leaving curve and stands it down.
        void fadeOut(double duration) const;
    };


    // --- Ghost windows ---------------------------------------------------------------------------
    // Makes a ghost from a picture and puts it on screen at once: directly below the window
    // `beneath`, or in front of its level. A held bar gets its click catcher above it and its twin
    // below it; a strip ghost lets every click through and counts in `openStripCount` while up.
    // After `safety` seconds the ghost fades out by itself unless its holder extends it.
    static std::shared_ptr<ConcealGhostOverlay> make(const BarSnapshot& snapshot, bool startsHidden,
                                                     std::optional<WindowNumber> beneath, bool heldBar,
                                                     double safety);
    ~ConcealGhostOverlay();
    ConcealGhostOverlay(const ConcealGhostOverlay&) = delete;
    ConcealGhostOverlay& operator=(const ConcealGhostOverlay&) = delete;

    // Hides a ghost that is not finished without standing it down, or shows it over the bar again.
    void setShown(bool shown);
    // Orders out and forgets the twin and the catcher, and forgets the twin's picture.
    void dropCompanions();
    // The twin shows (alpha 1, directly below the ghost) only while it is to cover, the ghost is
    // visible and its display is on screen; otherwise its alpha is 0.
    void updateTwinVisibility();
    // The ghost window's frame (screen points) and whether it is ordered in.
    Rect frame() const;
    bool isVisible() const;

    // The held bar's twin cut down to the bar's icons, and the icons' frames at the cut.
    struct TwinCut {
        std::shared_ptr<const Bitmap> glyphs;
        std::vector<Rect> frames;
    };

    OwnedWindow window;
    // The window the ghost was last ordered directly below; none: the front of its level.
    std::optional<WindowNumber> beneathID;
    // The content view's own layer, holding the picture's layer.
    std::shared_ptr<Layer> contentLayer;
    // The picture's layer: what the animations move.
    std::shared_ptr<Layer> imageView;
    OwnedWindow twin;
    // The twin's picture layer.
    std::shared_ptr<Layer> twinImage;
    std::unique_ptr<HeldBarPanel> catcher;
    std::shared_ptr<const Bitmap> twinPicture;
    std::optional<std::vector<std::int64_t>> twinLayout;
    std::optional<TwinCut> twinCut;
    bool twinCovers = false;
    std::uint64_t twinShapeGeneration = 0;
    bool finished = false;
    bool stoodDown = false;
    bool countsAsStrip = true;
    MonotonicInstant safetyEnd{};
    int id = 0;
    bool isLiveCover = false;
    std::shared_ptr<Layer> movingEnd;
    std::uint64_t endGeneration = 0;
    std::shared_ptr<Layer> endRider;

    // Strip ghosts that are up.
    static inline int openStripCount = 0;
    // The last id handed out.
    static inline int idCounter = 0;
    // Every ghost that still exists, in the order they were made; holds none alive.
    static std::vector<std::shared_ptr<ConcealGhostOverlay>> liveOverlays();
    // Whether catchers let clicks through; a catcher takes it when it is made.
    static inline bool coversPassClicks = false;
    // Called each time a ghost went up.
    static inline std::function<void()> onCoverUp;
    // A left mouse-down on a catcher without `clickHook`: the catcher's display and the click count.
    static inline std::function<void(std::optional<std::uint32_t>, std::int64_t)> onHeldBarClick;
    // A right mouse-down on a catcher without `clickHook`: the screen point.
    static inline std::function<void(Point)> onHeldBarRightClick;
    // The screen frames of the items in the bar as last read.
    static inline std::function<std::vector<Rect>()> itemFrames;
    // Has the bar read again; awaited before every delayed twin refresh.
    static inline std::function<Task<void>()> refreshBar;
    // When the agent watch last acted on a layout change of the bar; none: the distant past.
    static inline std::optional<MonotonicInstant> lastLayoutChangeAt;
    // The agent watch: the observer on the menu-bar agent, its process, the observer whose
    // "destroyed" subscription was last scheduled, and whether a check after a notification waits.
    static inline std::shared_ptr<AXObserver> agentObserver;
    static inline std::int32_t agentPID = 0;
    static inline std::shared_ptr<AXObserver> destroyedWatchArmedFor;
    static inline bool agentCheckPending = false;


    // --- Animations ------------------------------------------------------------------------------
    // Brings a ghost in (entering) or takes it away with the coordinator's move.
    void slide(const AnimationRecipe::Move& move, bool entering);
    // Masks the ghost so that it shows from the right, one edge (a distance from the screen's right
    // edge) per step.
    void wipe(const std::vector<double>& edges, double step, double delay, double feather);
    // The ghost's self-ending once its safety end has passed.
    void scheduleSafetyCheck(double after);
    void safetyCheck();
    // Fades the part right of screen x `at` from one opacity to `to`; the duration chosen, 0 when
    // the end state was reached at once.
    double animateEnd(double from, bool continuing, const AnimationRecipe::Move& move, const TimingCurve& timing,
                      double at, double to);
    // Cuts the ghost, its catcher and its twin (or only the companions) so that they end at x.
    void trimEnd(double at);
    void trimCompanions(double at);
    // A layer rides at the ghost's end until the ghost is trimmed at x after `after` seconds.
    void attachEndRider(std::shared_ptr<Layer> rider, double at, double after);
    // Removes a mask from the picture later, if it is still the picture's mask then.
    void dropMask(std::shared_ptr<Layer> mask, double after);
    void insertLayerAbovePicture(std::shared_ptr<Layer> layer);
    void addLayer(std::shared_ptr<Layer> layer);


    // --- Ordering over the bar -------------------------------------------------------------------
    struct OverBarEntry;

    // Orders the ghost directly below the backmost window over its bar, or in front of its level
    // when there is none; the window it now stands below.
    std::optional<OverBarEntry> orderOverBar();
    // The catcher back directly above the ghost, and the twin by its rule.
    void restackCompanions();
    // Directly below another ghost's window, companions following; `beneathID` stays.
    void orderBelow(const ConcealGhostOverlay& other);
    // The first window over the bar that the ghost (or its catcher) lies in front of in the list.
    std::optional<OverBarEntry> misorderedWindow(const std::vector<WindowInfo>& windowList) const;
    // The position of a window number in a window list, front first.
    static std::optional<std::size_t> listIndex(std::uint32_t number, const std::vector<WindowInfo>& windowList);


    // --- Covers under windows, order check and clicks --------------------------------------------
    // One ghost per picture, each directly below the frontmost window over its stretch of the bar;
    // none for no pictures.
    static std::optional<GhostSet> coverUnder(const std::vector<BarSnapshot>& snapshots, bool startsHidden,
                                              bool heldBar, double safety);
    // Puts every ghost that stands in front of a window over its bar back below it; one text for
    // each ghost moved.
    static std::vector<std::string> checkStackingOrder();
    // Lets every catcher, and every catcher made from now on, pass clicks through (or catch them).
    static void setIgnoresMouse(bool ignores);
    // The program's own on-screen windows as the captures see them; none when the request fails.
    static Task<std::vector<ShareableWindow>> shareableContent();


    // --- Bar capture -----------------------------------------------------------------------------
    // (bar capture)


    // --- One-frame capture streams ---------------------------------------------------------------
    // (capture streams)


    // --- Held-bar twins --------------------------------------------------------------------------
    // (twins)


    // --- Window lists and crops ------------------------------------------------------------------
    // (window lists)


    // --- Bar background and cut-outs -------------------------------------------------------------
    // (cut-outs)


    // --- Icon masks and shifts -------------------------------------------------------------------
    // (masks)


    // --- Screen watch and picture edits ----------------------------------------------------------
    // (screen watch)


private:
    // --- Ghost windows (private) -----------------------------------------------------------------
    ConcealGhostOverlay() = default;
    static WindowServer* server();
    // Orders the window out for good and leaves the open-strip count, once.
    void standDown();
    // Goes with every change of a held bar's shape: the twin refresh a full second after the last.
    void scheduleTwinRefresh();
    void trimCompanionFrames(double at);
    // The picture fades to 0 with `curve` and the ghost is stood down at its end.
    void fadeToEnd(double duration, const TimingCurve& curve);
    // The ghost's frame as the window list counts it (top left, y down).
    Rect barRect() const;
    double backingScale() const;
    // Where the held-bar twins join a ghost's life, until the twins' own members take these
    // places: the refresh the twin timing runs, the start of the held-bar watch at 0.1 s when none
    // runs, and whether a held bar's display is off screen. Unset, a held bar keeps its whole twin,
    // nothing watches it and it counts as on screen.
    struct TwinSteps {
        std::function<Task<void>(std::shared_ptr<ConcealGhostOverlay>)> refresh;
        std::function<void()> startWatchIfIdle;
        std::function<bool(int)> isOffScreen;
    };
    static inline TwinSteps twinSteps;


    // --- Held-bar twins (private) ----------------------------------------------------------------
    // (twins private)


    // --- Bar capture (private) -------------------------------------------------------------------
    // (capture private)
};

} // namespace trelis
