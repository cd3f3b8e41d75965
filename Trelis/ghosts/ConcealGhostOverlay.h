#pragma once

// Ghosts: borderless windows that show a picture of the menu bar exactly over the stretch it was
// taken from, so the real bar can change out of sight. A strip ghost covers one transition and lets
// clicks through; a held bar stays over a display's bar between transitions with a click catcher
// above it and a twin below it. The class also keeps what all covers share: the open-strip count,
// the live ghosts, the click hooks, the display cache, the capture's state. Main thread only, except
// where a member says otherwise.

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class OpenCaptures;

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
    };


    // --- Ghost windows ---------------------------------------------------------------------------
    // (ghost windows: record, creation, catcher, ghost set operations, class-level state)


    // --- Animations ------------------------------------------------------------------------------
    // (animations)


    // --- Ordering over the bar -------------------------------------------------------------------
    // (ordering)


    // --- Covers under windows, order check and clicks --------------------------------------------
    // (covers)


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
    static inline std::optional<WallClock::time_point> menuClosedAt;
    // When the last capture that produced something ended.
    static inline std::optional<WallClock::time_point> lastCaptureAt;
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
    // (twins)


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
    // the band notes and the screen watch's observer.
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
    // (ghost windows private)


    // --- Held-bar twins (private) ----------------------------------------------------------------
    // (twins private)


    // --- Bar capture (private) -------------------------------------------------------------------
    // (capture private)
};

} // namespace trelis
