#pragma once

// Geometry tests for when the bar runs short of room around the chevron: whether the chevron
// overlaps a frame, and which yielded extra may come back when room grows again. The companions
// `ShortRoom` and `RestoreCheck` hold the measured room and the two-read confirmation.

#include "base/Geometry.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace trelis::ChevronTrap {

inline constexpr double restoreGrowth = 10;  // points of room growth `restorableIndex` requires

// True when the own item is shown (`enabled`), its button window is known not to be occluded, and
// the chevron comes within 4 pt of `frame` horizontally.
bool chevronOverlaps(bool enabled, std::optional<bool> occluded, std::optional<Rect> chevronFrame,
                     std::optional<Rect> frame);

// `needs`: the widths the yielded extras need, oldest first. The newest one that fits `room`, once
// the room has grown by `restoreGrowth` over `reference` (when given).
std::optional<std::size_t> restorableIndex(const std::vector<double>& needs, std::optional<double> reference,
                                           double room);

} // namespace trelis::ChevronTrap
