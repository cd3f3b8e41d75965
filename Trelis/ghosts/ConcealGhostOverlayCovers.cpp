// Covers made under the windows over the bar, the check that puts a ghost back below a window it
// has come to stand above, the catchers' click pass-through, and the program's own windows as the
// captures see them.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/BarArithmetic.h"

namespace trelis {

using bararithmetic::whole;

// Makes one ghost per snapshot and keeps the snapshots' order. No snapshots gives nullopt rather
// than an empty set, so a caller can tell that nothing was made.
std::optional<ConcealGhostOverlay::GhostSet> ConcealGhostOverlay::coverUnder(const std::vector<BarSnapshot>& snapshots,
                                                                             bool startsHidden, bool heldBar,
                                                                             double safety) {
    if (snapshots.empty()) return std::nullopt;
    GhostSet set;
    for (const auto& snapshot : snapshots) {
        const Rect rect = windowListRect(snapshot.windowFrame);
        const auto entries = windowsInBand(std::nullopt, rect, snapshot.windowFrame.height());
        // Below the frontmost window over the bar at first; `orderOverBar` later settles the ghost
        // below the backmost.
        std::optional<WindowNumber> beneath;
        if (!entries.empty()) {
            std::string labels;
            for (const auto& entry : entries) labels += (labels.empty() ? "" : ", ") + entry.label;
            log("ghost: cover under " + labels + " @x=" + whole(snapshot.windowFrame.minX()));
            beneath = entries.front().number;
        }
        set.overlays.push_back(make(snapshot, startsHidden, beneath, heldBar, safety));
    }
    return set;
}

// Reorders each misplaced ghost and returns one line of text for each. The result is empty when no
// unfinished ghost exists, or when there is no window service or window list. The gathered shared
// pointers keep the ghosts alive during the pass.
std::vector<std::string> ConcealGhostOverlay::checkStackingOrder(const std::optional<std::vector<WindowInfo>>& windowList) {
    std::vector<std::shared_ptr<ConcealGhostOverlay>> gathered;
    for (auto& ghost : liveOverlays())
        if (!ghost->finished) gathered.push_back(std::move(ghost));
    auto* windows = services.desktop.windows;
    if (gathered.empty() || !windows) return {};
    // The system is asked for a list when the caller brings none. The reference below may point
    // into this local, so it must outlive the loop.
    const auto fresh = windowList ? std::nullopt : windows->onScreenWindows();
    const auto& list = windowList ? windowList : fresh;
    if (!list) return {};
    std::vector<std::string> texts;
    for (const auto& ghost : gathered) {
        // Each ghost is judged against the same list, which is not read again after an earlier
        // ghost has been moved.
        const auto named = ghost->misorderedWindow(*list);
        if (!named) continue;
        const auto now = ghost->orderOverBar();
        texts.push_back("#" + std::to_string(ghost->id) + " was above " + named->label + " " +
                        std::to_string(named->number) + ", now below " +
                        (now ? now->label + " " + std::to_string(now->number) : std::string("?")));
    }
    return texts;
}

// The flag is stored before the server check, so the choice is remembered even with no server.
// Catchers that already exist are updated here.
void ConcealGhostOverlay::setIgnoresMouse(bool ignores) {
    coversPassClicks = ignores;
    auto* windows = server();
    if (!windows) return;
    for (const auto& ghost : liveOverlays())
        if (!ghost->finished && ghost->catcher) windows->setIgnoresMouseEvents(ghost->catcher->id(), ignores);
}

// Picks this process's windows out of the on-screen content by pid. A missing capture service, a
// failed fetch and having no windows all give the same empty list.
Task<std::vector<ShareableWindow>> ConcealGhostOverlay::shareableContent() {
    std::vector<ShareableWindow> own;
    auto* captures = services.desktop.captures;
    if (!captures) co_return own;
    const auto ownPID = services.ownPID;
    auto content = co_await captures->shareableContent(ShareableContentOptions{false, true});
    if (!content) co_return own;
    for (const auto& window : content->windows)
        if (window.owningApplication && window.owningApplication->pid == ownPID) own.push_back(window);
    co_return own;
}

} // namespace trelis
