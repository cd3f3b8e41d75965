// Ghosts lie over the real bar but under everything that legitimately covers it: menus, pop-up
// menus, other programs' windows hanging over the bar, the program's own menus. Covers are made
// below the frontmost such window, settled below the backmost, and put back when a check finds
// them in front of one.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/GhostGeometry.h"

#include <algorithm>

namespace trelis {

using ghostgeometry::whole;

namespace {

double firstScreenTop() {
    const auto& services = ConcealGhostOverlay::services();
    if (!services.displays) return 0;
    auto screens = services.displays->screens();
    return screens.empty() ? 0 : screens.front().frame.maxY();
}

// A rectangle in screen points as the window list counts it (top-left origin, y down).
Rect windowListRect(const Rect& screenRect) {
    return Rect::make(screenRect.minX(), firstScreenTop() - screenRect.maxY(), screenRect.width(), screenRect.height());
}

} // namespace

Rect ConcealGhostOverlay::barRect() const { return windowListRect(frame()); }

std::optional<ConcealGhostOverlay::OverBarEntry> ConcealGhostOverlay::orderOverBar() {
    if (finished) return std::nullopt;
    const Rect rect = barRect();
    auto entries = windowsInBand(std::nullopt, rect, rect.height());
    std::optional<OverBarEntry> below;
    auto* windows = server();
    if (!entries.empty()) {
        below = entries.back();
        beneathID = below->number;
        if (windows && window) windows->orderBelow(window.id(), below->number);
    } else {
        beneathID = std::nullopt;
        if (windows && window) windows->orderFront(window.id());
    }
    restackCompanions();
    return below;
}

void ConcealGhostOverlay::restackCompanions() {
    if (auto* windows = server(); windows && catcher && window) windows->orderAbove(catcher->id(), window.id());
    updateTwinVisibility();
}

void ConcealGhostOverlay::orderBelow(const ConcealGhostOverlay& other) {
    if (finished) return;
    auto* windows = server();
    if (!windows || !window || !other.window) return;
    windows->orderBelow(window.id(), other.window.id());
    if (catcher) windows->orderAbove(catcher->id(), window.id());
    updateTwinVisibility();
}

std::optional<ConcealGhostOverlay::OverBarEntry> ConcealGhostOverlay::misorderedWindow(
    const std::vector<WindowInfo>& windowList) const {
    if (finished || !isVisible()) return std::nullopt;
    const Rect rect = barRect();
    auto entries = windowsInBand(windowList, rect, rect.height());
    if (entries.empty()) return std::nullopt;
    auto position = listIndex(window.id(), windowList);
    if (!position) return std::nullopt;
    if (catcher)
        if (auto catcherPosition = listIndex(catcher->id(), windowList)) position = std::min(*position, *catcherPosition);
    for (const auto& entry : entries) {
        auto at = listIndex(entry.number, windowList);
        if (at && *at > *position) return entry;
    }
    return std::nullopt;
}

std::optional<ConcealGhostOverlay::GhostSet> ConcealGhostOverlay::coverUnder(const std::vector<BarSnapshot>& snapshots,
                                                                             bool startsHidden, bool heldBar,
                                                                             double safety) {
    if (snapshots.empty()) return std::nullopt;
    GhostSet set;
    for (const auto& snapshot : snapshots) {
        const Rect rect = windowListRect(snapshot.windowFrame);
        auto entries = windowsInBand(std::nullopt, rect, snapshot.windowFrame.height());
        std::optional<std::uint32_t> beneath;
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

std::vector<std::string> ConcealGhostOverlay::checkStackingOrder() {
    std::vector<std::shared_ptr<ConcealGhostOverlay>> gathered;
    for (auto& ghost : liveOverlays())
        if (!ghost->finished) gathered.push_back(std::move(ghost));
    if (gathered.empty() || !services().windows) return {};
    auto list = services().windows->onScreenWindows();
    if (!list) return {};
    std::vector<std::string> texts;
    for (const auto& ghost : gathered) {
        auto named = ghost->misorderedWindow(*list);
        if (!named) continue;
        auto now = ghost->orderOverBar();
        texts.push_back("#" + std::to_string(ghost->id) + " was above " + named->label + " " +
                        std::to_string(named->number) + ", now below " +
                        (now ? now->label + " " + std::to_string(now->number) : std::string("?")));
    }
    return texts;
}

void ConcealGhostOverlay::setIgnoresMouse(bool ignores) {
    coversPassClicks = ignores;
    auto* windows = server();
    if (!windows) return;
    for (const auto& ghost : liveOverlays())
        if (!ghost->finished && ghost->catcher) windows->setIgnoresMouseEvents(ghost->catcher->id(), ignores);
}

Task<std::vector<ShareableWindow>> ConcealGhostOverlay::shareableContent() {
    std::vector<ShareableWindow> own;
    auto* captures = services().captures;
    if (!captures) co_return own;
    const auto ownPID = services().ownPID;
    auto content = co_await captures->shareableContent(ShareableContentOptions{false, true});
    if (!content) co_return own;
    for (const auto& window : content->windows)
        if (window.owningApplication && window.owningApplication->pid == ownPID) own.push_back(window);
    co_return own;
}

} // namespace trelis
