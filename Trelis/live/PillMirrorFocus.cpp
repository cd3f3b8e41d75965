// Which display's bar has the focus (the others are drawn dimmed, so a pill's still taken on one
// looks wrong once the focus moves), and whether a side may film its gap now.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "platform/Displays.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace trelis {

// Chooses the display that shares the largest area with the front application's first listed
// window on layer 0. The answer, including none, is reused for 200 ms.
std::optional<LiveMirror::DisplayID> LiveMirror::frontWindowDisplay() {
    const auto now = WallClock::now();
    if (now - frontDisplayCache.at < std::chrono::milliseconds(200)) return frontDisplayCache.display;
    // Stored before the lookups, so each early return below also leaves "none" cached and the
    // window list is not asked for again on every call.
    frontDisplayCache = {std::nullopt, now};
    auto self = hub();
    if (!self) return std::nullopt;
    const auto& desktop = self->environment().desktop;
    const auto front = desktop.workspace ? desktop.workspace->frontmostApplication() : std::nullopt;
    const auto listed = front && desktop.windows ? desktop.windows->onScreenWindows() : std::nullopt;
    if (!listed) return std::nullopt;
    auto window = std::ranges::find_if(*listed, [&](const WindowInfo& w) {
        return w.layer == 0 && w.ownerPID == front->processIdentifier && w.bounds;
    });
    if (window == listed->end()) return std::nullopt;
    const auto list = screens();
    const double firstMaxY = list.empty() ? 0 : list.front().frame.maxY();
    double best = 0;
    for (const auto& screen : list) {
        if (!screen.screenNumber) continue;
        // The first screen's top edge is the reference for flipping every screen, which puts the
        // frames in the same coordinates as the window's bounds.
        const Rect frame = Displays::flipped(screen.frame, firstMaxY);
        const Rect& bounds = *window->bounds;
        const double w = std::min(frame.maxX(), bounds.maxX()) - std::max(frame.minX(), bounds.minX());
        const double h = std::min(frame.maxY(), bounds.maxY()) - std::max(frame.minY(), bounds.minY());
        const double area = w > 0 && h > 0 ? w * h : 0;
        // Starting from 0 with a strict comparison, a window that touches no screen yields none,
        // and of two equal overlaps the earlier screen wins.
        if (area > best) {
            best = area;
            frontDisplayCache.display = screen.screenNumber;
        }
    }
    return frontDisplayCache.display;
}

// Filming needs a settled cover: no transition under way, the assertion dropped, the cover in
// place, and a gap that is wanted but neither being filmed nor already there.
bool LiveMirror::mayFilmGap(const Side& side) const {
    if (side.showsAll) return false;
    if (hiddenOut && hiddenOut->displays.contains(side.id)) return false;
    if (!isActive || entering || exiting || handingOver) return false;
    if (!assertionDropped || coverLifted || !side.cover || !side.gapWanted || side.gapFilming) return false;
    return !side.gap;
}

} // namespace trelis
