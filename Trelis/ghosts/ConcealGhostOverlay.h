#pragma once

// Ghosts: borderless windows that show a picture of the menu bar exactly over the stretch it was
// taken from, so the real bar can change out of sight. A strip ghost covers one transition and lets
// clicks through; a held bar stays over a display's bar between transitions with a click catcher
// above it and a twin below it. The class also keeps what all covers share: the open-strip count,
// the live ghosts, the click hooks, the display cache, the capture's state. Main thread only, except
// where a member says otherwise.

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/Captures.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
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
    // The facilities captures and twins reach. The hub installs them at start; their owner
    // outlives every capture. The open-capture count is the hub's (held weakly here).
    struct CaptureServices {
        Captures* captures = nullptr;
        Displays* displays = nullptr;
        WindowList* windows = nullptr;
        Accessibility* accessibility = nullptr;
        Workspace* workspace = nullptr;
        std::shared_ptr<UserDefaults> defaults;
        std::int32_t ownPID = 0;
        LogSink log;
        std::weak_ptr<OpenCaptures> openCaptures;
        // Asks for the Screen Recording grant, at most once for a user (onboarding's; unset,
        // nothing is asked).
        std::function<void()> requestScreenRecordingAccess;
        // The height of a display's bar window as the window server draws it, read from the given
        // list without a fresh measurement (the panel's bar-height helper; unset, none is known).
        std::function<std::optional<double>(const Screen&, const std::optional<std::vector<WindowInfo>>&)>
            windowServerBarHeight;
    };
    // Installs the facilities and starts the state of captures and twins afresh.
    static void installCaptures(CaptureServices services);
    static CaptureServices& captureServices();

    // Which stretch of the bar to photograph and what to leave out of the picture.
    struct CaptureRequest {
        // Global display points measured on the primary display's bar; only its left, right and
        // bottom edges count.
        std::optional<Rect> zone;
        bool leaveOutOwnWindows = false;
        // Used only with `leaveOutOwnWindows` or `bare`: these instead of all own windows.
        std::optional<std::vector<ShareableWindow>> leaveOut;
        bool mainDisplayOnly = false;
        std::optional<std::set<std::uint32_t>> displays;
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
    // (window lists)


    // --- Bar background and cut-outs -------------------------------------------------------------
    // (cut-outs)


    // --- Icon masks and shifts -------------------------------------------------------------------
    // (masks)


    // --- Screen watch and picture edits ----------------------------------------------------------
    // (screen watch)


private:
    // --- Ghost windows (private) -----------------------------------------------------------------
    // (ghost windows private)


    // --- Held-bar twins (private) ----------------------------------------------------------------
    // (twins private)


    // --- Bar capture (private) -------------------------------------------------------------------
    // Writes a line through the installed log.
    static void captureLog(const std::string& line);
};

} // namespace trelis
