#include "core/pictures/BarReference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace trelis::BarReference {

namespace {

// Halves away from zero, as the expected colours are specified; blends of channel values are never
// negative, so adding a half and truncating does it without a library call per pixel.
int roundChannel(double value) { return static_cast<int>(value + 0.5); }

bool standsOut(const std::uint8_t* pixel, const int expected[3]) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(pixel[c] - expected[c]) >= tolerance) return true;
    return false;
}

bool agree(const std::uint8_t* a, const std::uint8_t* b) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) >= tolerance) return false;
    return true;
}

} // namespace

std::expected<double, PictureError> inkFraction(std::span<const std::uint8_t> pixels, int width, int height) {
    if (width <= 0 || height < 10) return 0.0;
    if (!PictureBuffer::fits(pixels, width, height)) return std::unexpected(PictureError::sizeMismatch);

    const int band = height / 10;
    const double centreOfTop = (band - 1) / 2.0;
    const double span = height - band;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    auto pixel = [&](int x, int y) { return pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4; };

    std::size_t count = 0;
    for (int x = 0; x < width; ++x) {
        double top[3] = {0, 0, 0}, bottom[3] = {0, 0, 0};
        for (int y = 0; y < band; ++y) {
            const std::uint8_t* t = pixel(x, y);
            const std::uint8_t* b = pixel(x, height - band + y);
            for (int c = 0; c < 3; ++c) {
                top[c] += t[c];
                bottom[c] += b[c];
            }
        }
        for (int c = 0; c < 3; ++c) {
            top[c] /= band;
            bottom[c] /= band;
        }
        for (int y = band; y < height - band; ++y) {
            const double t = (y - centreOfTop) / span;
            int expected[3];
            for (int c = 0; c < 3; ++c) expected[c] = roundChannel(top[c] + (bottom[c] - top[c]) * t);
            if (standsOut(pixel(x, y), expected)) ++count;
        }
    }
    return static_cast<double>(count) / (static_cast<double>(width) * (height - 2 * band));
}

std::expected<double, PictureError> unexplainedFraction(std::span<const std::uint8_t> picture,
                                                        std::span<const std::uint8_t> reference, int width,
                                                        int height) {
    if (width <= 0 || height < 10) return 0.0;
    if (!PictureBuffer::fits(picture, width, height) || !PictureBuffer::fits(reference, width, height))
        return std::unexpected(PictureError::sizeMismatch);

    const int band = height / 10;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t w = static_cast<std::size_t>(width);
    // One row of "nearest agreeing column at or right of x" (−1: none), reused for every row; it
    // holds the agree flags too (next[x] == x) and spares a search per column.
    std::vector<int> next(w, -1);

    std::size_t count = 0;
    for (int y = band; y < height - band; ++y) {
        const std::uint8_t* row = picture.data() + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* refRow = reference.data() + static_cast<std::size_t>(y) * stride;
        int nearestRight = -1;
        for (int x = width - 1; x >= 0; --x) {
            if (agree(row + x * 4, refRow + x * 4)) nearestRight = x;
            next[static_cast<std::size_t>(x)] = nearestRight;
        }
        int nearestLeft = -1;
        for (int x = 0; x < width; ++x) {
            if (next[static_cast<std::size_t>(x)] == x) {
                nearestLeft = x;
                continue;
            }
            const int left = nearestLeft;
            const int right = next[static_cast<std::size_t>(x)];
            if (left < 0 && right < 0) {
                ++count;
                continue;
            }
            int expected[3];
            if (right < 0) {
                for (int c = 0; c < 3; ++c) expected[c] = row[left * 4 + c];
            } else if (left < 0) {
                for (int c = 0; c < 3; ++c) expected[c] = row[right * 4 + c];
            } else {
                const double f = static_cast<double>(x - left) / (right - left);
                for (int c = 0; c < 3; ++c)
                    expected[c] = roundChannel((1 - f) * row[left * 4 + c] + f * row[right * 4 + c]);
            }
            if (standsOut(row + x * 4, expected)) ++count;
        }
    }
    return static_cast<double>(count) / (static_cast<double>(width) * (height - 2 * band));
}

std::expected<void, PictureError> fitReference(std::span<std::uint8_t> reference,
                                               std::span<const std::uint8_t> picture, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    if (!PictureBuffer::fits(reference, width, height) || !PictureBuffer::fits(picture, width, height))
        return std::unexpected(PictureError::sizeMismatch);

    // The 3 × 3 ranges come from the reference as it was: a row pass finds the range of each pixel's
    // row of three, and a column pass combines three rows (the minimum over a square is the minimum
    // of its rows' minima). Only three rows of ranges are kept, in turn: the ranges of the row below
    // are found before the row above it is written. The rows keep the 4-byte pixel layout, so every
    // pass runs straight along memory.
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t stride = w * 4;
    std::vector<std::uint8_t> rowLo(stride * 3), rowHi(stride * 3);
    const auto findRowRanges = [&](std::size_t y) {
        const std::uint8_t* row = &reference[y * stride];
        std::uint8_t* lo = &rowLo[(y % 3) * stride];
        std::uint8_t* hi = &rowHi[(y % 3) * stride];
        // At either end a pixel stands in for its missing neighbour.
        const auto atEdge = [&](std::size_t i) {
            const std::uint8_t left = row[i >= 4 ? i - 4 : i];
            const std::uint8_t right = row[i + 4 < stride ? i + 4 : i];
            lo[i] = std::min({left, row[i], right});
            hi[i] = std::max({left, row[i], right});
        };
        const std::size_t innerEnd = stride >= 8 ? stride - 4 : 4;
        for (std::size_t i = 0; i < std::min<std::size_t>(4, stride); ++i) atEdge(i);
        for (std::size_t i = 4; i < innerEnd; ++i) {
            lo[i] = std::min({row[i - 4], row[i], row[i + 4]});
            hi[i] = std::max({row[i - 4], row[i], row[i + 4]});
        }
        for (std::size_t i = std::max<std::size_t>(innerEnd, 4); i < stride; ++i) atEdge(i);
    };
    findRowRanges(0);
    for (std::size_t y = 0; y < h; ++y) {
        if (y + 1 < h) findRowRanges(y + 1);
        const std::uint8_t* loAbove = &rowLo[((y == 0 ? y : y - 1) % 3) * stride];
        const std::uint8_t* loHere = &rowLo[(y % 3) * stride];
        const std::uint8_t* loBelow = &rowLo[((y + 1 < h ? y + 1 : y) % 3) * stride];
        const std::uint8_t* hiAbove = &rowHi[((y == 0 ? y : y - 1) % 3) * stride];
        const std::uint8_t* hiHere = &rowHi[(y % 3) * stride];
        const std::uint8_t* hiBelow = &rowHi[((y + 1 < h ? y + 1 : y) % 3) * stride];
        const std::uint8_t* seen = &picture[y * stride];
        std::uint8_t* out = &reference[y * stride];
        for (std::size_t i = 0; i < stride; i += 4) {
            for (std::size_t c = i; c < i + 3; ++c) {  // alpha stays
                const int lo = std::min({loAbove[c], loHere[c], loBelow[c]});
                const int hi = std::max({hiAbove[c], hiHere[c], hiBelow[c]});
                const int m = std::min(hi - lo, slack);
                // Within 0…255 already: the picture's own value, or a bound it lies beyond.
                out[c] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(seen[c]), lo - m, hi + m));
            }
        }
    }
    return {};
}

} // namespace trelis::BarReference
