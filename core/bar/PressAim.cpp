/*
 * Chooses the frame a press aims at and compares two successive aims, keeping nothing between
 * calls. make takes the item's recorded frame or the fallback, and the flag it stores lets
 * holdsStill tell the two kinds apart.
 */
#include "core/bar/PressAim.h"

#include "core/bar/MenuBarGeometry.h"
#include "core/bar/PlacementGeometry.h"

#include <algorithm>
#include <cmath>

namespace trelis {

PressAim PressAim::make(const ItemID& item, std::optional<Rect> display,
                        const std::map<ItemID, std::vector<Rect>>& recorded, const Rect& fallback) {
    const PressAim fallbackAim{fallback, false};
    if (!display || recorded.empty()) return fallbackAim;
    auto own = recorded.find(item);
    if (own == recorded.end() || own->second.empty()) return fallbackAim;

    auto inBand = [&](const Rect& r) { return MenuBarGeometry::isOnBar(r, *display); };
    auto target = std::find_if(own->second.begin(), own->second.end(), inBand);
    if (target == own->second.end()) return fallbackAim;

    // Frames of the pressed item itself are gathered too, so two overlapping frames of that same
    // item also lead to the fallback.
    std::vector<Rect> gathered;
    for (const auto& [id, frames] : recorded)
        for (const Rect& r : frames)
            if (inBand(r)) gathered.push_back(r);
    // An item drawn over another is not where it claims to be.
    const auto overlapping = PlacementGeometry::overlappingIndices(gathered);
    // The target passed the same band test, so it is in the gathered list and the search finds it.
    const auto index = static_cast<std::size_t>(std::find(gathered.begin(), gathered.end(), *target) - gathered.begin());
    if (overlapping.contains(index)) return fallbackAim;
    return {*target, true};
}

bool PressAim::hasFrame(const std::map<ItemID, std::vector<Rect>>& recorded, const Rect& display) {
    return std::any_of(recorded.begin(), recorded.end(), [&](const auto& entry) {
        return std::any_of(entry.second.begin(), entry.second.end(),
                           [&](const Rect& r) { return MenuBarGeometry::isOnBar(r, display); });
    });
}

bool PressAim::holdsStill(const std::optional<PressAim>& previous, const PressAim& current, bool requireOnDisplay,
                          double tolerance) {
    // One sample proves nothing, so the first aim never counts as still.
    if (!previous) return false;
    // Switching between recorded frame and fallback counts as movement, even when the centres
    // coincide.
    if (previous->onPressDisplay != current.onPressDisplay) return false;
    if (requireOnDisplay && !current.onPressDisplay) return false;
    // Only centres are compared; a frame that grows evenly around its centre still holds.
    return std::abs(previous->frame.midX() - current.frame.midX()) <= tolerance &&
           std::abs(previous->frame.midY() - current.frame.midY()) <= tolerance;
}

} // namespace trelis
