/*
 * Measures contrast in the small mask and uses it to steepen the matching 2 × 2 block of the big
 * one. The smallest and largest values of each neighbourhood come from a row pass followed by a
 * column pass. Only the small mask is measured, so changing the big one in place cannot affect
 * later pixels.
 */
#include "core/pictures/MaskEnlargement.h"

#include "core/pictures/PictureBuffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trelis::MaskEnlargement {

std::vector<std::uint8_t> sharpenEdges(std::vector<std::uint8_t> big, std::span<const std::uint8_t> small,
                                       int width, int height) {
    // Four bytes for each small pixel is the same count as one byte a pixel at twice the width and
    // height.
    if (!PictureBuffer::fits(small, width, height, 1) || !PictureBuffer::fits(big, width, height, 4)) return big;

    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t bigWidth = w * 2;
    // Local contrast over each 3 × 3 neighbourhood: ranges of rows of three first, then of columns.
    std::vector<std::uint8_t> rowLo(w * h), rowHi(w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t x0 = x == 0 ? 0 : x - 1, x1 = std::min(x + 1, w - 1);
            std::uint8_t lo = small[y * w + x0], hi = lo;
            for (std::size_t nx = x0 + 1; nx <= x1; ++nx) {
                lo = std::min(lo, small[y * w + nx]);
                hi = std::max(hi, small[y * w + nx]);
            }
            rowLo[y * w + x] = lo;
            rowHi[y * w + x] = hi;
        }

    for (std::size_t r = 0; r < h; ++r) {
        const std::size_t r0 = r == 0 ? 0 : r - 1, r1 = std::min(r + 1, h - 1);
        for (std::size_t c = 0; c < w; ++c) {
            std::uint8_t lo = 255, hi = 0;
            for (std::size_t y = r0; y <= r1; ++y) {
                lo = std::min(lo, rowLo[y * w + c]);
                hi = std::max(hi, rowHi[y * w + c]);
            }
            // Only steep local contrast is an edge worth sharpening: above 0.7 of the full range.
            if (10 * (hi - lo) <= 7 * 255) continue;
            // The strength rises from 0 at a contrast of 0.7 to 1 at 0.95, so sharpening sets in
            // gradually: a difference of 204 is 0.8 and gives 0.4.
            const double s = std::clamp((static_cast<double>(hi - lo) / 255.0 - 0.7) * 4.0, 0.0, 1.0);
            if (s <= 0) continue;
            for (std::size_t dy = 0; dy < 2; ++dy) {
                for (std::size_t dx = 0; dx < 2; ++dx) {
                    const std::size_t i = (r * 2 + dy) * bigWidth + c * 2 + dx;
                    const double f = big[i] / 255.0;
                    // Values move away from the midpoint 0.5. With s = 0.4, byte 153 is f = 0.6
                    // and g = 0.8, which blend to 0.68 and are stored as 173.
                    const double g = std::clamp((f - 0.5) * 3.0 + 0.5, 0.0, 1.0);
                    big[i] = static_cast<std::uint8_t>(std::lround(((1 - s) * f + s * g) * 255.0));
                }
            }
        }
    }
    return big;
}

} // namespace trelis::MaskEnlargement
