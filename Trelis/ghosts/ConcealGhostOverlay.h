#pragma once

// Ghosts: still pictures of the menu bar shown exactly over the stretch they were taken from, so
// that whatever happens to the real bar underneath stays unseen until the ghost goes away. This
// header also carries the class-level services every cover shares: the bar capture, the window
// lists over the bar, crops, cut-outs against the bar's background and the icon masks of the
// held-bar twins. Main thread only.

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Clock.h"
#include "platform/Accessibility.h"
#include "platform/Backdrop.h"
#include "platform/Captures.h"
#include "platform/Displays.h"
#include "platform/Layers.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "Trelis/ghosts/HeldBarPanel.h"
#include "Trelis/ghosts/OwnedWindow.h"
#include "Trelis/transitions/AnimationRecipe.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

// A picture of the bar as the covers pass it around: blue, green, red, alpha, premultiplied.
using BarPicture = std::shared_ptr<const Bitmap>;

// The platform facilities the overlay reaches. The hub installs them at start; their owner
// outlives every ghost.
struct GhostServices {
    Displays* displays = nullptr;
    WindowList* windows = nullptr;
    WindowServer* windowServer = nullptr;
    Captures* captures = nullptr;
    Accessibility* accessibility = nullptr;
    Workspace* workspace = nullptr;
    NotificationCenter* defaultCenter = nullptr;
    Backdrop* backdrop = nullptr;
    std::shared_ptr<UserDefaults> defaults;
    std::int32_t ownPID = 0;
    LogSink log;
    // The process number of the running Notification Center, when one runs (the system item
    // relays' knowledge; unset, none is known).
    std::function<std::optional<std::int32_t>()> notificationCenterPID;
    // Asks for the Screen Recording grant, at most once for a user (the onboarding's; unset,
    // nothing is asked).
    std::function<void()> requestScreenRecordingAccess;
    // The height of a display's bar window as the window server draws it, from the given list
    // (the panel's bar-height helper; unset, none is known).
    std::function<std::optional<double>(const Screen&, const std::optional<std::vector<WindowInfo>>&)>
        windowServerBarHeight;
};

class ConcealGhostOverlay final : public std::enable_shared_from_this<ConcealGhostOverlay> {
public:
    // A picture of a stretch of the bar and the frame (screen points, bottom-left based) of the
    // window that shows it exactly over that stretch.
    struct BarSnapshot {
        BarPicture image;
        Rect windowFrame;
        WallClock::time_point takenAt;
        bool operator==(const BarSnapshot&) const = default;

        // Pixels per point.
        double scale() const;

        // The snapshots cut to minX…maxX of the primary display's bar (6 pt beyond each end),
        // mapped onto each snapshot's display; all or nothing.
        static std::vector<BarSnapshot> cropped(const std::vector<BarSnapshot>& snapshots, double minX, double maxX);
        // The pixel columns [first, second) of such a crop, or none.
        static std::optional<std::pair<int, int>> cropColumns(int imageWidth, double minX, double maxX,
                                                              const Rect& frame);
    };

    // A closed span of screen x in points.
    struct ClearSpan {
        double lower = 0;
        double upper = 0;
        bool operator==(const ClearSpan&) const = default;
    };

    // Pixel columns x0 … x1 − 1 of an icons picture whose icon now stands `shift` pixels further right.
    struct MovedSpan {
        int x0 = 0;
        int x1 = 0;
        int shift = 0;
        bool operator==(const MovedSpan&) const = default;
    };
    // Pixel columns x0 … x1 − 1 where a new icon stands.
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
    struct IconCut {
        BarPicture picture;
        double kept = 0;  // the fraction of the picture's pixels that stay
    };

    // A window that lies over the bar: the owner's name (or "pid N", or the own menu label) and
    // its number.
    struct OverBarEntry {
        std::string label;
        std::uint32_t number = 0;
        bool operator==(const OverBarEntry&) const = default;
    };

    // The ghosts of one cover, usually one per display, in the order they were made.
    struct GhostSet {
        std::vector<std::shared_ptr<ConcealGhostOverlay>> overlays;

        // Stands every ghost down at once, without animation.
        void finish() const;
        // "#3 #4" for the log.
        std::string idList() const;
        // Moves every ghost's safety end to now plus `seconds`, never earlier.
        void setSafetyEnd(double seconds) const;
        // Fades every ghost out with the leaving curve and stands it down.
        void fadeOut(double duration) const;
    };

    // The held bar's twin cut down to the bar's icons, and the icons' frames at the cut.
    struct TwinCut {
        BarPicture glyphs;
        std::vector<Rect> frames;
    };

    // --- Services -----------------------------------------------------------------------------
    // Installs the platform facilities and starts the class-level state afresh.
    static void install(GhostServices services);
    static const GhostServices& services();

    // --- A ghost --------------------------------------------------------------------------------
    // Makes a ghost from a picture and puts it on screen at once: directly below the window
    // `beneath`, or in front of its level. A held bar gets its click catcher and twin.
    static std::shared_ptr<ConcealGhostOverlay> make(const BarSnapshot& snapshot, bool startsHidden,
                                                     std::optional<std::uint32_t> beneath, bool heldBar,
                                                     double safety);
    ~ConcealGhostOverlay();
    ConcealGhostOverlay(const ConcealGhostOverlay&) = delete;
    ConcealGhostOverlay& operator=(const ConcealGhostOverlay&) = delete;

    void setShown(bool shown);
    void dropCompanions();
    void updateTwinVisibility();

    // Animations.
    void slide(const AnimationRecipe::Move& move, bool entering);
    void wipe(const std::vector<double>& edges, double step, double delay, double feather);
    void scheduleSafetyCheck(double after);
    void safetyCheck();
    double animateEnd(double from, bool continuing, const AnimationRecipe::Move& move, const TimingCurve& timing,
                      double at, double to);
    void trimEnd(double at);
    void trimCompanions(double at);
    void attachEndRider(std::shared_ptr<Layer> rider, double at, double after);
    void dropMask(std::shared_ptr<Layer> mask, double after);
    void insertLayerAbovePicture(std::shared_ptr<Layer> layer);
    void addLayer(std::shared_ptr<Layer> layer);

    // Ordering over the bar.
    std::optional<OverBarEntry> orderOverBar();
    void restackCompanions();
    void orderBelow(const ConcealGhostOverlay& other);
    std::optional<OverBarEntry> misorderedWindow(const std::vector<WindowInfo>& windowList) const;

    // Held-bar twins.
    Task<void> refreshTwin();
    Task<void> recheckTwin();
    void followIcons();
    void keepTwin(const std::string& reason);
    void makeTwinWhole();
    void showTwinPicture(const BarPicture& picture);
    bool isOnScreen() const;
    void heldBarBack();

    // The ghost's window frame (screen points) and whether it is ordered in.
    Rect frame() const;
    bool isVisible() const;

    // --- Fields ---------------------------------------------------------------------------------
    OwnedWindow window;
    std::optional<std::uint32_t> beneathID;
    std::shared_ptr<Layer> contentLayer;
    std::shared_ptr<Layer> imageView;  // the picture's layer: what the animations move
    OwnedWindow twin;
    std::shared_ptr<Layer> twinImage;
    std::unique_ptr<HeldBarPanel> catcher;
    BarPicture twinPicture;
    std::optional<std::vector<std::int64_t>> twinLayout;
    std::optional<TwinCut> twinCut;
    bool twinCovers = false;
    std::uint64_t twinShapeGeneration = 0;
    bool finished = false;
    bool stoodDown = false;
    bool countsAsStrip = true;
    MonotonicInstant safetyEnd;
    int id = 0;
    bool isLiveCover = false;
    std::shared_ptr<Layer> movingEnd;
    std::uint64_t endGeneration = 0;
    std::shared_ptr<Layer> endRider;

    // --- Class-level state ----------------------------------------------------------------------
    // Strip ghosts that are up.
    static inline int openStripCount = 0;
    static inline int idCounter = 0;
    // Every ghost that still exists (holds none alive).
    static std::vector<std::shared_ptr<ConcealGhostOverlay>> liveOverlays();
    static inline bool coversPassClicks = false;
    static inline std::function<void()> onCoverUp;
    static inline std::function<void(std::optional<std::uint32_t>, std::int64_t)> onHeldBarClick;
    static inline std::function<void(Point)> onHeldBarRightClick;
    static inline std::function<std::vector<Rect>()> itemFrames;
    static inline std::function<Task<void>()> refreshBar;
    static inline std::set<int> offScreenHeldBars;
    static inline std::optional<WallClock::time_point> lastCaptureAt;
    static inline bool liveCoversUp = false;
    static inline std::string lastBandNote;
    // When the agent watch last acted on a layout change; none: the distant past.
    static inline std::optional<MonotonicInstant> lastLayoutChangeAt;
    static inline std::int32_t agentPID = 0;
    static inline bool agentCheckPending = false;

    static void startHeldBarWatch(double interval);
    static void heldBarWatchTick(double interval);
    static bool heldBarWatchRunning();
    static void watchAgent();
    static void armDestroyedWatch();
    static void agentChanged(std::int32_t pid);
    static void agentCheck();

    // --- Covers, order check and clicks -----------------------------------------------------------
    static std::optional<GhostSet> coverUnder(const std::vector<BarSnapshot>& snapshots, bool startsHidden,
                                              bool heldBar, double safety);
    static std::vector<std::string> checkStackingOrder();
    static void setIgnoresMouse(bool ignores);
    static Task<std::vector<ShareableWindow>> shareableContent();

    // --- Screen watch ----------------------------------------------------------------------------
    static void startWatchingScreens();
    static std::map<std::uint32_t, ShareableDisplay>& displayCache();
    static Task<std::optional<ShareableDisplay>> scDisplay(std::uint32_t display);
    static std::vector<std::int64_t> backdropSignature();

    // --- Bar capture -------------------------------------------------------------------------------
    struct CaptureRequest {
        std::optional<Rect> zone;
        bool leaveOutOwnWindows = false;
        std::optional<std::vector<ShareableWindow>> leaveOut;
        bool mainDisplayOnly = false;
        std::optional<std::set<std::uint32_t>> displays;
        bool bare = false;
        bool forLiveMode = false;
    };
    static Task<std::vector<BarSnapshot>> captureBar(CaptureRequest request);
    static bool capturedRecently();
    // The ordinary windows of other programs (layers 0 to 19), which a live-mode picture leaves out.
    static std::vector<ShareableWindow> windowsToLeaveOut(const std::vector<ShareableWindow>& windows);
    static Task<BarPicture> captureFirstFrame(ContentFilter filter, CaptureConfiguration configuration);
    static Task<void> stopStream(std::shared_ptr<CaptureStream> stream);
    static Task<BarPicture> captureWindowAsync(Rect rect, double scale);

    // --- Cut-outs against the bar's background ---------------------------------------------------
    static std::optional<std::vector<BarSnapshot>> cutOut(const std::vector<BarSnapshot>& strips,
                                                          const std::vector<BarSnapshot>& backgrounds,
                                                          const std::vector<ClearSpan>& clear,
                                                          std::optional<ClearSpan> keep);
    static std::optional<BarPicture> cutStrip(const BarSnapshot& strip, const BarSnapshot& background,
                                              const std::vector<ClearSpan>& clear);
    static double primaryAlignedX(const BarSnapshot& strip, const std::vector<BarSnapshot>& strips);
    // The picture drawn top-aligned into a clear bitmap of this size; none for a size that is not
    // positive.
    static std::optional<Bitmap> barBitmap(const Bitmap& picture, int width, int height);
    static std::string backdropChangeText(const std::vector<std::int64_t>& from, const std::vector<std::int64_t>& to,
                                          const std::optional<std::vector<WindowInfo>>& windowList);

    // --- Icon masks and shifts ---------------------------------------------------------------------
    static std::optional<IconCut> cutToIcons(const BarPicture& picture, const BarPicture& icons, int radius,
                                             const std::vector<MovedSpan>& moved,
                                             const std::vector<AddedSpan>& added);
    static IconShifts iconShifts(const std::vector<Rect>& from, const std::vector<Rect>& to,
                                 const BarPicture& picture, double scale, double offset, double windowMinX,
                                 double columnScale);
    static int cleanBarColumn(const BarPicture& picture, int from, int maxSteps);

    // --- Window lists ------------------------------------------------------------------------------
    static std::optional<OverBarEntry> overBarEntry(const WindowInfo& entry, std::int32_t minLayer,
                                                    std::int32_t ownPID, std::int32_t menuLayer, const Rect& rect,
                                                    double barHeight);
    // `rect` in the window list's coordinates (top-left origin).
    static std::vector<OverBarEntry> windowsInBand(const std::optional<std::vector<WindowInfo>>& windowList,
                                                   const Rect& rect, double barHeight);
    static std::optional<std::size_t> listIndex(std::uint32_t number, const std::vector<WindowInfo>& windowList);
    // Five numbers per window of another program that reaches into the bar's band from below the
    // menu level: number, x, y, width, height.
    static std::vector<std::int64_t> windowsOverBar(std::optional<Rect> rect,
                                                 const std::optional<std::vector<WindowInfo>>& windowList,
                                                 bool mainDisplayOnly);
    static void noteBandLeftOut(const std::set<std::uint32_t>& numbers, std::uint32_t display,
                                const std::optional<std::vector<WindowInfo>>& windowList, double band);
    static std::optional<std::string> windowDescription(const WindowInfo& entry,
                                                        const std::set<std::uint32_t>& numbers);

    // --- Picture edits -------------------------------------------------------------------------------
    static std::vector<BarSnapshot> clearingColumns(const std::vector<BarSnapshot>& snapshots,
                                                    const std::vector<ClearSpan>& spans);
    static BarSnapshot clearingRects(const BarSnapshot& snapshot, const std::vector<ClearSpan>& spans);
    static BarSnapshot smearRight(const BarSnapshot& snapshot, double x);
    static std::vector<std::int64_t> itemLayoutSignature(const std::function<std::vector<Rect>()>& frames);

    // The last band note written per display.
    static std::map<std::uint32_t, std::string>& lastBandNotes();

private:
    ConcealGhostOverlay() = default;
    static void log(const std::string& line);
    static void resetWatches();
    static void resetScreenWatch();
    static WindowServer* server();
    void standDown();
    void scheduleTwinRefresh();
    void trimCompanionFrames(double at);
    void fadeToEnd(double duration, const TimingCurve& curve);
    Rect barRect() const;
    double backingScale() const;
    std::optional<Screen> screen() const;
};

} // namespace trelis
