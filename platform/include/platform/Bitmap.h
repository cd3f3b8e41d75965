#pragma once

// A picture as the window server, the captures and the picture routines pass it around: 4 bytes a
// pixel, blue, green, red, alpha in memory (a 32-bit little-endian word with alpha first), colour
// premultiplied by alpha, rows top first with no gap between them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace trelis {

struct Bitmap {
    static constexpr std::size_t bytesPerPixel = 4;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Bitmap&) const = default;

    // A picture of this size with every pixel clear (all bytes 0).
    static Bitmap clear(int width, int height);

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::size_t bytesPerRow() const { return static_cast<std::size_t>(width) * bytesPerPixel; }
    // The pixel at (x, y) as {blue, green, red, alpha}; the caller keeps x and y inside the picture.
    std::array<std::uint8_t, 4> pixel(int x, int y) const {
        const auto* p = &bytes[static_cast<std::size_t>(y) * bytesPerRow() + static_cast<std::size_t>(x) * bytesPerPixel];
        return {p[0], p[1], p[2], p[3]};
    }
    // The part inside the pixel rectangle (x, y, width, height), clipped to the picture.
    Bitmap cropped(int x, int y, int width, int height) const;
};

inline Bitmap Bitmap::clear(int width, int height) {
    Bitmap bitmap;
    if (width <= 0 || height <= 0) return bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytesPerPixel, 0);
    return bitmap;
}

inline Bitmap Bitmap::cropped(int x, int y, int w, int h) const {
    const int left = x < 0 ? 0 : x;
    const int top = y < 0 ? 0 : y;
    const int right = x + w > width ? width : x + w;
    const int bottom = y + h > height ? height : y + h;
    if (right <= left || bottom <= top) return {};
    // Row by row onto the end: every byte is copied once, none zeroed first only to be written over.
    Bitmap part;
    part.width = right - left;
    part.height = bottom - top;
    part.bytes.reserve(part.bytesPerRow() * static_cast<std::size_t>(part.height));
    for (int row = top; row < bottom; ++row) {
        const auto* from = &bytes[static_cast<std::size_t>(row) * bytesPerRow() + static_cast<std::size_t>(left) * bytesPerPixel];
        part.bytes.insert(part.bytes.end(), from, from + part.bytesPerRow());
    }
    return part;
}

} // namespace trelis
