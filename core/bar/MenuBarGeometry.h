#pragma once

// Whether an item frame lies on the menu bar. Frames are in the global coordinates the
// Accessibility interface reports: origin at the top left of the main display, y growing down,
// so a display's bar lies at its frame's smallest y.

#include "base/Geometry.h"

#include <optional>
#include <span>

namespace trelis::MenuBarGeometry {

inline constexpr double bandMinY = -5;
inline constexpr double bandMaxY = 50;

// bandMinY < minY < bandMaxY.
bool isAtBarHeight(const Rect& frame);
// At bar height and 0 < midX < screenWidth.
bool isOnBar(const Rect& frame, double screenWidth);
// At bar height relative to the display's top, and display.minX ≤ midX < display.maxX.
bool isOnBar(const Rect& frame, const Rect& display);
// The first frame, in list order, on the bar of `display`.
std::optional<Rect> firstOnBar(std::span<const Rect> frames, const Rect& display);

} // namespace trelis::MenuBarGeometry
