#pragma once

// Small geometry and arithmetic shared by the ghost overlay's files.

#include "base/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace trelis::ghostgeometry {

// Whether two rectangles share an area (touching edges do not count).
inline bool intersects(const Rect& a, const Rect& b) {
    return !a.isEmpty() && !b.isEmpty() && a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() &&
           b.minY() < a.maxY();
}

// The common part of two rectangles; an empty rectangle when they share none.
inline Rect intersection(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX());
    const double x1 = std::min(a.maxX(), b.maxX());
    const double y0 = std::max(a.minY(), b.minY());
    const double y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

// To the nearest whole number, halves away from zero; 0 for a value that is not a number.
inline std::int64_t rounded(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int64_t>(std::llround(value));
}

// The value with its fraction dropped (towards zero), as text.
inline std::string whole(double value) {
    if (!std::isfinite(value)) return "0";
    return std::to_string(static_cast<std::int64_t>(std::trunc(value)));
}

} // namespace trelis::ghostgeometry
