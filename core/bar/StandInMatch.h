#pragma once

// Pairs bar items read without a title (placeholders, frames all known) with named records read
// another way (candidates, some frames missing) by their place from the left. All or nothing:
// any disagreement pairs nothing, so a name is never attached to the wrong item.

#include "base/Geometry.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace trelis::StandInMatch {

// The largest allowed spread of the width differences between matched pairs, in points.
inline constexpr double widthTolerance = 3;

// For each placeholder, the index of its candidate, or none; all none when the lists disagree.
std::vector<std::optional<std::size_t>> match(std::span<const Rect> placeholders,
                                              std::span<const std::optional<Rect>> candidates);

} // namespace trelis::StandInMatch
