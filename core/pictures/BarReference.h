#pragma once

// Judges pictures of a stretch of the menu bar pixel by pixel: how much is drawn on the empty bar
// at an item's place, how much of a picture a reference picture does not explain, and fitting a
// reference picture to a picture before an item is cut out of it.
//
// Buffers: 4 bytes a pixel, rows top first, no gap; only the three colour bytes are read or
// written. A buffer that does not hold width × height pixels is refused as `sizeMismatch`.

#include "core/pictures/PictureBuffer.h"

#include <cstdint>
#include <expected>
#include <span>

namespace trelis::BarReference {

inline constexpr int tolerance = 26;               // the smallest channel difference that counts
inline constexpr double emptyInkLimit = 0.08;      // ink under this share: an empty place, nothing drawn
inline constexpr double unexplainedLimit = 0.003;  // under this share: the ink is the bar's own
inline constexpr int slack = 8;                    // how far a fit may go beyond a local range

// Share of middle-band pixels that stand out from a vertical blend of the top and bottom bands;
// 0 when width ≤ 0 or height < 10.
std::expected<double, PictureError> inkFraction(std::span<const std::uint8_t> pixels, int width, int height);

// Share of middle-band pixels of `picture` that differ from `reference` in a way that the
// picture's own agreeing neighbours in the row do not explain.
std::expected<double, PictureError> unexplainedFraction(std::span<const std::uint8_t> picture,
                                                        std::span<const std::uint8_t> reference, int width,
                                                        int height);

// Moves each colour of `reference` to `picture`'s, but no further than `slack` beyond the range of
// the reference's own 3 × 3 neighbourhood.
std::expected<void, PictureError> fitReference(std::span<std::uint8_t> reference,
                                               std::span<const std::uint8_t> picture, int width, int height);

} // namespace trelis::BarReference
