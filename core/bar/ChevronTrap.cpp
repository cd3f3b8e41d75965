/*
 * Two stateless tests on edges and widths, in which missing chevron data means no overlap and a
 * missing reference lifts the growth condition.
 */
#include "core/bar/ChevronTrap.h"

namespace trelis::ChevronTrap {

bool chevronOverlaps(bool enabled, std::optional<bool> occluded, std::optional<Rect> chevronFrame,
                     std::optional<Rect> frame) {
    if (!enabled || !occluded || *occluded || !chevronFrame || !frame) return false;
    return chevronFrame->minX() <= frame->maxX() + 4 && chevronFrame->maxX() >= frame->minX() - 4;
}

std::optional<std::size_t> restorableIndex(const std::vector<double>& needs, std::optional<double> reference,
                                           double room) {
    if (reference && room < *reference + restoreGrowth) return std::nullopt;
    // Newest first: needs {30, 20, 50} with room 40 skip 50 and give index 1.
    for (std::size_t i = needs.size(); i-- > 0;)
        if (needs[i] <= room) return i;
    return std::nullopt;
}

} // namespace trelis::ChevronTrap
