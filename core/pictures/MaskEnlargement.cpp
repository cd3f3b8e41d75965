#include "core/pictures/MaskEnlargement.h"

#include "core/pictures/PictureBuffer.h"

#include <algorithm>
#include <cmath>

namespace trelis::MaskEnlargement {

std::vector<std::uint8_t> sharpenEdges(std::vector<std::uint8_t> big, std::span<const std::uint8_t> small,
                                       int width, int height) {
    if (!PictureBuffer::fits(small, width, height, 1) || !PictureBuffer::fits(big, width, height, 4)) return big;

    const int w = width;
    const int h = height;
    const std::size_t bigWidth = static_cast<std::size_t>(w) * 2;
    auto at = [&](int x, int y) { return small[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]; };

    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            std::uint8_t lo = 255, hi = 0;
            for (int y = std::max(r - 1, 0); y <= std::min(r + 1, h - 1); ++y) {
                for (int x = std::max(c - 1, 0); x <= std::min(c + 1, w - 1); ++x) {
                    lo = std::min(lo, at(x, y));
                    hi = std::max(hi, at(x, y));
                }
            }
            // Only steep local contrast is an edge worth sharpening.
            const double s = std::clamp((static_cast<double>(hi - lo) / 255.0 - 0.7) * 4.0, 0.0, 1.0);
            if (s <= 0) continue;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const std::size_t i = (static_cast<std::size_t>(r) * 2 + static_cast<std::size_t>(dy)) * bigWidth +
                                          static_cast<std::size_t>(c) * 2 + static_cast<std::size_t>(dx);
                    const double f = big[i] / 255.0;
                    const double g = std::clamp((f - 0.5) * 3.0 + 0.5, 0.0, 1.0);
                    big[i] = static_cast<std::uint8_t>(std::lround(((1 - s) * f + s * g) * 255.0));
                }
            }
        }
    }
    return big;
}

} // namespace trelis::MaskEnlargement
