// Ghosts lie over the real bar but under everything that legitimately covers it: menus, pop-up
// menus, other programs' windows hanging over the bar, the program's own menus. A ghost settles
// below the backmost of them and its companions follow it.

#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include <algorithm>

namespace trelis {

Rect ConcealGhostOverlay::windowListRect(const Rect& screenRect) {
    const auto* displays = services.desktop.displays;
    return displays ? displays->globalRect(screenRect) : screenRect;
}

Rect ConcealGhostOverlay::barRect() const { return windowListRect(frame()); }

std::optional<ConcealGhostOverlay::OverBarEntry> ConcealGhostOverlay::orderOverBar() {
    if (finished) return std::nullopt;
    const Rect rect = barRect();
    const auto entries = windowsInBand(std::nullopt, rect, rect.height());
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
    const auto entries = windowsInBand(windowList, rect, rect.height());
    if (entries.empty()) return std::nullopt;
    auto position = listIndex(window.id(), windowList);
    if (!position) return std::nullopt;
    // A catcher in front of a window over the bar takes the clicks meant for it, whatever order
    // the ghost itself is in.
    if (catcher)
        if (auto catcherPosition = listIndex(catcher->id(), windowList)) position = std::min(*position, *catcherPosition);
    for (const auto& entry : entries) {
        const auto at = listIndex(entry.number, windowList);
        if (at && *at > *position) return entry;
    }
    return std::nullopt;
}

std::optional<std::size_t> ConcealGhostOverlay::listIndex(std::uint32_t number,
                                                          const std::vector<WindowInfo>& windowList) {
    for (std::size_t index = 0; index < windowList.size(); ++index)
        if (windowList[index].number == number) return index;
    return std::nullopt;
}

} // namespace trelis
