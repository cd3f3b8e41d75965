#pragma once

// The small geometry and number rules the ghost overlay's pictures share: rectangles that share an
// area, rounding halves away from zero, whole numbers for log lines, a snapshot's pixels per point.

#include "base/Geometry.h"
#include "platform/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace trelis::bararithmetic {

// Whether two rectangles share an area (touching edges do not count).
inline bool intersects(const Rect& a, const Rect& b) {
    return !a.isEmpty() && !b.isEmpty() && a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() &&
           b.minY() < a.maxY();
}

// The common part of two rectangles; an empty rectangle at the origin when they share none.
inline Rect intersection(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.minX(), b.minX());
    const double x1 = std::min(a.maxX(), b.maxX());
    const double y0 = std::max(a.minY(), b.minY());
    const double y1 = std::min(a.maxY(), b.maxY());
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

// Far beyond any pixel or point count, and well inside what a 64-bit integer holds.
inline constexpr double roundingLimit = 1e15;

// To the nearest whole number, halves away from zero; 0 for a value that is not a number, and
// values beyond any screen are held at the limit.
inline std::int64_t rounded(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::llround(std::clamp(value, -roundingLimit, roundingLimit)));
}

// The value with its fraction dropped (towards zero).
inline std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int64_t>(std::trunc(std::clamp(value, -roundingLimit, roundingLimit)));
}

// The value with its fraction dropped, as text for a log line.
inline std::string whole(double value) { return std::to_string(truncated(value)); }

// Pixels per point of a picture `pixels` wide shown `points` wide; 0 when the width is not positive.
inline double pixelsPerPoint(int pixels, double points) { return points > 0 ? pixels / points : 0; }

// Whether a picture's bytes hold exactly its pixels.
inline bool wellFormed(const Bitmap& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.bytes.size() == static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) *
                                       Bitmap::bytesPerPixel;
}

} // namespace trelis::bararithmetic
