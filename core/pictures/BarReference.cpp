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

std::expected<bool, PictureError> isEmpty(std::span<const std::uint8_t> pixels, int width, int height) {
    const auto fraction = inkFraction(pixels, width, height);
    if (!fraction) return std::unexpected(fraction.error());
    return *fraction < emptyInkLimit;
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

    // The 3 × 3 ranges come from the reference as it was; a row pass then a column pass finds them
    // (the minimum over a square is the minimum over its rows' minima), before anything is written.
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rowLo(w * h * 3), rowHi(w * h * 3);
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = &reference[y * w * 4];
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t x0 = x == 0 ? 0 : x - 1, x1 = std::min(x + 1, w - 1);
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint8_t lo = row[x0 * 4 + c], hi = lo;
                for (std::size_t nx = x0 + 1; nx <= x1; ++nx) {
                    lo = std::min(lo, row[nx * 4 + c]);
                    hi = std::max(hi, row[nx * 4 + c]);
                }
                rowLo[(y * w + x) * 3 + c] = lo;
                rowHi[(y * w + x) * 3 + c] = hi;
            }
        }
    }
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t y0 = y == 0 ? 0 : y - 1, y1 = std::min(y + 1, h - 1);
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t at = (y * w + x) * 4;
            for (std::size_t c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (std::size_t ny = y0; ny <= y1; ++ny) {
                    lo = std::min<int>(lo, rowLo[(ny * w + x) * 3 + c]);
                    hi = std::max<int>(hi, rowHi[(ny * w + x) * 3 + c]);
                }
                const int m = std::min(hi - lo, slack);
                const int fitted = std::clamp(static_cast<int>(picture[at + c]), lo - m, hi + m);
                reference[at + c] = static_cast<std::uint8_t>(std::clamp(fitted, 0, 255));
            }
        }
    }
    return {};
}

} // namespace trelis::BarReference
