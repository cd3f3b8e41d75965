#pragma once

#include <optional>

namespace trelis {

// The thin strip between the bar's left edge and the Apple menu belongs to the Apple menu: a
// click there opens it, so it must never count as empty bar space.
namespace AppleMenuCorner {

// The widest strip that still counts as the corner, in points.
inline constexpr double reach = 40.0;

// True when x lies in [left, apple) and the strip is no wider than `reach`. Without a reading of
// the Apple menu's left edge nothing is the corner; NaN anywhere gives false.
bool contains(double x, double left, std::optional<double> apple);

} // namespace AppleMenuCorner

} // namespace trelis
