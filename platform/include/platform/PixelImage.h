#pragma once

// A picture as pixels, and its PNG form. Pixels are 4 bytes (red, green, blue, alpha), alpha
// premultiplied and stored last, rows top first with no gap: the form the item-picture analysis
// works on. PNG files are outside input: a damaged one decodes to none, never to a crash.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trelis {

struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // 4 × width × height bytes
    bool operator==(const PixelImage&) const = default;

    // Fully transparent pixels; none when a side is not positive or the size is absurd.
    static std::optional<PixelImage> make(int width, int height);
    bool isValid() const {
        return width > 0 && height > 0 &&
               rgba.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    }
};

namespace PNGCoding {
// The largest side a decoded picture may have; larger files are refused before any pixel is read.
inline constexpr int maximumSide = 8192;
struct Dimensions {
    int width = 0;
    int height = 0;
    bool operator==(const Dimensions&) const = default;
};
// PNG bytes of a valid picture (8-bit RGBA); none when the picture is not valid or encoding fails.
std::optional<std::vector<std::uint8_t>> encode(const PixelImage& image);
// The picture's size as its header states it, read without decoding anything: what a decode of
// the bytes would make, if it succeeds. None when the bytes do not begin as a PNG does or state a
// side above `maximumSide`.
std::optional<Dimensions> dimensions(std::span<const std::uint8_t> bytes);
// The first image of PNG bytes, premultiplied; none for anything that is not a whole PNG, and
// for a picture wider or taller than `largest` (refused before any pixel is read).
std::optional<PixelImage> decode(std::span<const std::uint8_t> bytes,
                                 Dimensions largest = {maximumSide, maximumSide});
} // namespace PNGCoding

} // namespace trelis
