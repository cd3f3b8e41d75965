#pragma once

// Ghosts: borderless windows that show a picture of the menu bar exactly over the stretch it was
// taken from, so the real bar can change out of sight. A strip ghost covers one transition and lets
// clicks through; a held bar stays over a display's bar between transitions with a click catcher
// above it and a twin below it. The class also keeps what all covers share: the open-strip count,
// the live ghosts, the click hooks, the display cache, the capture's state. Main thread only, except
// where a member says otherwise.

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Clock.h"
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
    // (ghost windows private)


    // --- Held-bar twins (private) ----------------------------------------------------------------
    // (twins private)


    // --- Bar capture (private) -------------------------------------------------------------------
    // (capture private)
};

} // namespace trelis
