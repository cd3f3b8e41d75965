#pragma once

// Geometry decisions over menu-bar item frames that several subsystems share: which frames overlap
// (an item drawn over another is not where it claims to be), where a dragged item is released
// between two neighbours, which Hidden items stand left of the Always Hidden ones.
//
// Frames are item frames in global top-left coordinates (y downwards), in points. Two frames
// overlap when their horizontal extents overlap by more than 4 pt; height plays no part.

#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace trelis::PlacementGeometry {

// Indices of the frames that overlap at least one other frame of the list.
std::set<std::size_t> overlappingIndices(std::span<const Rect> frames);

// A flagged frame counts only when it overlaps another flagged frame, an unflagged one when it
// overlaps any frame. A frame without a flag (a shorter flag list) counts as unflagged.
std::set<std::size_t> overlappingFlagged(std::span<const Rect> frames, const std::vector<bool>& flags);

// The x at which a dragged item is released between `left` and `right`: their centres' middle,
// at least 200, and never closer than 60 pt to `rightEdge`.
double dropX(const Rect& left, const Rect& right, double rightEdge);

// The x origin of a box of `width` centred at `center`, kept within [minX + margin,
// maxX − margin − width] (the left bound wins when the box does not fit).
double clampedOrigin(double center, double width, double minX, double maxX, double margin);

// The Hidden candidates whose frame starts left of every Always Hidden item outside the
// candidates (skipped ones aside); empty when there is no such Always Hidden item.
std::set<ItemID> hiddenLeftOfAlwaysHidden(const std::map<ItemID, Rect>& frames, const std::set<ItemID>& candidates,
                                          const std::function<bool(const ItemID&)>& skip,
                                          const std::function<Section(const ItemID&)>& sectionOf);

} // namespace trelis::PlacementGeometry
