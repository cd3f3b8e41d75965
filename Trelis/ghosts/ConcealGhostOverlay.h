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
#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/Captures.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/Displays.h"
#include "platform/Layers.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis {

class OpenCaptures;
class UserDefaults;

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

        // The snapshots cut to minX…maxX of the primary display's bar, 6 pt beyond each end,
        // moved onto each snapshot's display; all or nothing (empty when any one cannot be cut).
        static std::vector<BarSnapshot> cropped(const std::vector<BarSnapshot>& snapshots, double minX, double maxX);
        // The pixel columns [first, second) of such a crop of a picture `imageWidth` pixels wide
        // shown in `frame`, for a stretch already on the picture's display; none when it does not fit.
        static std::optional<std::pair<int, int>> cropColumns(int imageWidth, double minX, double maxX,
                                                              const Rect& frame);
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
    // Whether a live-mode cover that is not finished stands on screen over a rectangle (screen
    // points): what lies there is the cover's picture, not the bar.
    static bool liveCoverOver(const Rect& screenRect);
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
    // each ghost moved. It reads the window list the caller read a moment ago, or a fresh one.
    static std::vector<std::string> checkStackingOrder(
        const std::optional<std::vector<WindowInfo>>& windowList = std::nullopt);
    // Lets every catcher, and every catcher made from now on, pass clicks through (or catch them).
    static void setIgnoresMouse(bool ignores);
    // The program's own on-screen windows as the captures see them; none when the request fails.
    static Task<std::vector<ShareableWindow>> shareableContent();


    // --- Bar capture -----------------------------------------------------------------------------
    // What captures reach beside the overlay's facilities: the hub's count of open captures (held
    // weakly: the hub keeps it for the run) and the hooks of neighbours that may be absent.
    struct CaptureServices {
        std::weak_ptr<OpenCaptures> openCaptures = {};
        // Asks for the Screen Recording grant, at most once for a user (onboarding's; unset,
        // nothing is asked).
        std::function<void()> requestScreenRecordingAccess = {};
        // The height of a display's bar window as the window server draws it, read from the given
        // list without a fresh measurement (the panel's bar-height helper; unset, none is known).
        std::function<std::optional<double>(const Screen&, const std::optional<std::vector<WindowInfo>>&)>
            windowServerBarHeight = {};
    };
    // Installs the facilities and starts the state of captures and twins afresh.
    static void installCaptures(CaptureServices services);
    static CaptureServices& captureServices();

    // Which stretch of the bar to photograph and what to leave out of the picture.
    struct CaptureRequest {
        // Global display points measured on the primary display's bar; only its left, right and
        // bottom edges count.
        std::optional<Rect> zone = std::nullopt;
        bool leaveOutOwnWindows = false;
        // Used only with `leaveOutOwnWindows` or `bare`: these instead of all own windows.
        std::optional<std::vector<ShareableWindow>> leaveOut = std::nullopt;
        bool mainDisplayOnly = false;
        std::optional<std::set<std::uint32_t>> displays = std::nullopt;
        // The bar window itself left out: what lies behind the bar.
        bool bare = false;
        // Allowed while live mode's covers are up; ordinary windows and shadows left out.
        bool forLiveMode = false;
    };
    // At most one snapshot per display, in the screen list's order; empty when nothing could be
    // photographed, when refused, or when the calling task is cancelled by its end.
    static Task<std::vector<BarSnapshot>> captureBar(CaptureRequest request);
    // A capture that made something ended less than 2.5 s ago.
    static bool capturedRecently();

    // When the application's own status-item menu last closed (the status item writes it).
    static inline std::optional<MonotonicInstant> menuClosedAt;
    // When the last capture that produced something ended.
    static inline std::optional<MonotonicInstant> lastCaptureAt;
    // Live mode's covers are up: only live mode may photograph the bar.
    static inline bool liveCoversUp = false;
    // The last band note logged, for all displays.
    static inline std::string lastBandNote;


    // --- One-frame capture streams ---------------------------------------------------------------
    // The first usable frame of a stream opened for it, or none (cancelled, captures closed, the
    // stream failed, no usable frame within 600 ms). The stream is stopped afterwards without the
    // caller waiting for it.
    static Task<std::shared_ptr<const Bitmap>> captureFirstFrame(ContentFilter filter, CaptureConfiguration configuration);
    // Stops the stream and lowers the count it was counted on, whether the stop succeeds or not.
    static Task<void> stopStream(std::shared_ptr<CaptureStream> stream, std::shared_ptr<OpenCaptures> counted);


    // --- Held-bar twins --------------------------------------------------------------------------
    // A held bar's twin keeps the bar's icons covered while the window server does not draw the
    // held bar itself (Mission Control and the like take it off screen and fade it back in). Cut to
    // the icons' pixels it can stay at full opacity below the held bar; whole, it shows only over
    // the fade when the held bar comes back.

    // Brings the twin's picture up to date, cutting it to the icons when a capture has just run.
    Task<void> refreshTwin();
    // Refreshes the twin when the icons no longer stand where its cut has them.
    Task<void> recheckTwin();
    // Moves a cut twin's cut to where the icons stand now, or makes the twin whole when they moved
    // further than the cut can follow.
    void followIcons();
    // Says why the twin was not cut afresh; a cut twin follows its icons instead.
    void keepTwin(std::string_view reason);
    void makeTwinWhole();
    // Shows a picture in the twin, drawn over exactly the area of the held bar's picture.
    void showTwinPicture(std::shared_ptr<const Bitmap> picture);
    // Whether the window server draws the ghost's window (the single-window list entry).
    bool isOnScreen() const;
    // The ghost's window came back on screen: the twin covers the window server's fade-in.
    void heldBarBack();

    // Starts the held-bar watch afresh with the interval in seconds, then sets up the agent watch.
    static void startHeldBarWatch(double interval);
    // One step of the held-bar watch, run by a timer of that interval.
    static void heldBarWatchTick(double interval);
    // The Accessibility watch of the menu-bar agent: set up once, its second subscription armed
    // 3 s later, and a burst of notifications coalesced into one check of every cut twin.
    static void watchAgent();
    static void armDestroyedWatch();
    static void agentChanged(std::int32_t pid);
    static void agentCheck();
    // A picture of the bar window alone over `rect` (screen points), `scale` pixels per point;
    // none when there is no bar window or no frame.
    static Task<std::shared_ptr<const Bitmap>> captureWindowAsync(Rect rect, double scale);

    // The repeating timer of the held-bar watch while held bars are up.
    static inline std::optional<RunLoop::Timer> heldBarWatch;
    // Held bars whose window the watch found off screen; their twins stay clear.
    static inline std::set<int> offScreenHeldBars;


    // --- Window lists and crops ------------------------------------------------------------------
    // The platform facilities the overlay reaches, installed by the hub at start. Their owner
    // outlives every ghost; a member left unset answers as if the facility were absent.
    struct Services {
        DesktopServices desktop;
        std::shared_ptr<UserDefaults> defaults;
        std::int32_t ownPID = 0;
        LogSink log;
        // The process number of the running Notification Center, when one runs; unset, none is
        // known and its window is told by its owner's name.
        std::function<std::optional<std::int32_t>()> notificationCenterPID;
    };
    static Services services;
    // Installs the facilities and forgets what belonged to the earlier ones: the display cache,
    // the band notes, the screen watch's observer, the held-bar watch and the agent's observer.
    static void install(Services installed);
    // Writes one line through the installed log.
    static void log(std::string_view line);

    // A window that lies over a stretch of the bar: the owner's name ("pid N" without one, the
    // own menus' label for this program's) and its window number.
    struct OverBarEntry {
        std::string label;
        std::uint32_t number = 0;
        bool operator==(const OverBarEntry&) const = default;
    };

    // Whether one entry of the window list lies over the bar rectangle `rect` (window-list
    // coordinates); `minLayer` the main-menu level, `menuLayer` the pop-up-menu level.
    static std::optional<OverBarEntry> overBarEntry(const WindowInfo& entry, std::int32_t minLayer, std::int32_t ownPID,
                                                    std::int32_t menuLayer, const Rect& rect, double barHeight);
    // The windows over `rect` (window-list coordinates), front to back, from the given list or a
    // fresh one; empty when no list can be had.
    static std::vector<OverBarEntry> windowsInBand(const std::optional<std::vector<WindowInfo>>& windowList,
                                                   const Rect& rect, double barHeight);
    // The ordinary windows of other programs (layers 0 to 19), which a live-mode picture leaves out.
    static std::vector<ShareableWindow> windowsToLeaveOut(const std::vector<ShareableWindow>& windows);
    // The text the band note shows for one entry whose window number is in `numbers`.
    static std::optional<std::string> windowDescription(const WindowInfo& entry,
                                                        const std::set<std::uint32_t>& numbers);
    // Logs the windows a capture left out of a display's band, once per change of the text.
    static void noteBandLeftOut(const std::set<std::uint32_t>& numbers, std::uint32_t display,
                                const std::optional<std::vector<WindowInfo>>& windowList, double band);
    // The capture's display object for a display number, from the cache or fresh shareable content.
    static Task<std::optional<ShareableDisplay>> scDisplay(std::uint32_t display);
    // Five numbers (number, x, y, width, height) per window of another program that reaches into
    // the bar's band from below the menu level, by ascending window number. `rect` is measured on
    // the primary display's bar (window-list coordinates).
    static std::vector<std::int64_t> windowsOverBar(std::optional<Rect> rect,
                                                    const std::optional<std::vector<WindowInfo>>& windowList,
                                                    bool mainDisplayOnly);
    // Two numbers that stand for the appearance and the wallpaper; comparable within one run only.
    static std::vector<std::int64_t> backdropSignature();

    // ScreenCaptureKit's display objects by display number; emptied when the screens change.
    static inline std::map<std::uint32_t, ShareableDisplay> displayCache;
    // The last band note written per display.
    static inline std::map<std::uint32_t, std::string> lastBandNotes;
    // The wallpaper store's index below the user's home folder, whose modification date stands
    // for the desktop pictures.
    static std::filesystem::path wallpaperIndexPath();


    // --- Bar background and cut-outs -------------------------------------------------------------
    // A closed span of screen x in points.
    struct ClearSpan {
        double lower = 0;
        double upper = 0;
        bool operator==(const ClearSpan&) const = default;
    };

    // The strips cut to the pixels that differ from their backgrounds, cleared over `clear` and,
    // with `keep` (x on the primary display's bar), cropped to it; one per strip, or none when any
    // strip cannot be cut.
    static std::optional<std::vector<BarSnapshot>> cutOut(const std::vector<BarSnapshot>& strips,
                                                          const std::vector<BarSnapshot>& backgrounds,
                                                          const std::vector<ClearSpan>& clear,
                                                          std::optional<ClearSpan> keep);
    // One strip's picture with what matches the background made transparent, or none.
    static std::optional<Bitmap> cutStrip(const BarSnapshot& strip, const BarSnapshot& background,
                                          const std::vector<ClearSpan>& clear);
    // The x at which `strip` would begin if its right end sat at the right end of the primary
    // display's strip.
    static double primaryAlignedX(const BarSnapshot& strip, const std::vector<BarSnapshot>& strips);
    // The picture drawn top-aligned into a clear bar bitmap of this size; none for a size that is
    // not positive or a picture whose bytes do not match its size.
    static std::optional<Bitmap> barBitmap(const Bitmap& picture, int width, int height);
    // A short text naming what changed behind the bar between two backdrop signatures.
    static std::string backdropChangeText(const std::vector<std::int64_t>& from, const std::vector<std::int64_t>& to,
                                          const std::optional<std::vector<WindowInfo>>& windowList);


    // --- Icon masks and shifts -------------------------------------------------------------------
    // Pixel columns x0 … x1 − 1 of an icons picture whose icon now stands `shift` pixels further right.
    struct MovedSpan {
        int x0 = 0;
        int x1 = 0;
        int shift = 0;
        bool operator==(const MovedSpan&) const = default;
    };
    // Pixel columns x0 … x1 − 1 where an icon stands that was not there before.
    struct AddedSpan {
        int x0 = 0;
        int x1 = 0;
        bool operator==(const AddedSpan&) const = default;
    };
    struct IconShifts {
        std::vector<MovedSpan> moved;
        std::vector<AddedSpan> added;
        int gone = 0;
        bool operator==(const IconShifts&) const = default;
    };
    // A bar picture cut to its icons, and the fraction of its pixels that stay.
    struct IconCut {
        Bitmap picture;
        double kept = 0;
    };

    // `picture` with everything farther than `radius` pixels from an inked pixel of `icons` made
    // transparent (the icons moved and added first); none when nothing or 60 % or more would stay.
    static std::optional<IconCut> cutToIcons(const Bitmap& picture, const Bitmap& icons, int radius,
                                             const std::vector<MovedSpan>& moved, const std::vector<AddedSpan>& added);
    // Which icons moved together between the item frames `from` and `to`, which are new and how
    // many went, as columns of `picture`.
    static IconShifts iconShifts(const std::vector<Rect>& from, const std::vector<Rect>& to, const Bitmap& picture,
                                 double scale, double offset, double windowMinX, double columnScale);
    // The nearest column of plain bar at or left of `from`, at most `maxSteps` to the left; `from`
    // itself when there is none.
    static int cleanBarColumn(const Bitmap& picture, int from, int maxSteps);


    // --- Screen watch and picture edits ----------------------------------------------------------
    // Keeps the display cache filled and refills it whenever the screens change; a second call
    // adds no second observer.
    static void startWatchingScreens();
    // Removes the observer from the installed centre; the owner of the facilities calls it before
    // they go.
    static void stopWatchingScreens();
    // The snapshots with the columns under each span made transparent (whole pixels).
    static std::vector<BarSnapshot> clearingColumns(const std::vector<BarSnapshot>& snapshots,
                                                    const std::vector<ClearSpan>& spans);
    // The snapshot with each span cleared exactly, so a span that ends inside a pixel leaves that
    // pixel partly transparent.
    static BarSnapshot clearingRects(const BarSnapshot& snapshot, const std::vector<ClearSpan>& spans);
    // The snapshot showing plain bar from screen x rightwards: a clean column repeated to the edge.
    static BarSnapshot smearRight(const BarSnapshot& snapshot, double x);
    // The item frames on a half-point grid, one number each, ascending.
    static std::vector<std::int64_t> itemLayoutSignature(const std::function<std::vector<Rect>()>& frames);

    // The one observer of screen-parameter changes on the application's own centre.
    static inline std::optional<NotificationCenter::Token> screenObserver;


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
    // A rectangle in screen points as the window list counts it.
    static Rect windowListRect(const Rect& screenRect);
    // A wait in seconds as a duration: none for one that is not a number, about thirty years for
    // one beyond any run (an endless safety time) rather than an overflow.
    static Duration waitOf(double seconds);
    // Runs a step on the main queue after `delay` seconds.
    static void after(double delay, std::function<void()> step);
    double backingScale() const;


    // --- Held-bar twins (private) ----------------------------------------------------------------
    // The item-layout signature of the bar as `itemFrames` gives it now; none without it.
    static std::optional<std::vector<std::int64_t>> currentLayout();
    // "ghost: held bar #<id>", which begins every line about this held bar's twin.
    std::string heldBarTag() const;
    // How far the right edge of the ghost's screen lies right of the first screen's.
    double screenOffset() const;
    // Stops both watches and forgets the agent's observer (the facilities they used are going).
    static void forgetTwinWatches();


    // --- Bar capture (private) -------------------------------------------------------------------
    // (capture private)
};

} // namespace trelis
