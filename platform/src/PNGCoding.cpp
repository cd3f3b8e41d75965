/*
 * Converts between premultiplied RGBA images and PNG bytes in memory, using libpng's simplified
 * `png_image` interface. PNG holds straight alpha, so `encode` divides the colours by alpha and
 * `decode` multiplies them again. `dimensions` reads the size from the header alone, without
 * decoding. New images, including those `decode` fills, come from `PixelImage::make`, which
 * enforces the side limit.
 */
#include "platform/PixelImage.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace trelis {

std::optional<PixelImage> PixelImage::make(int width, int height) {
    if (width <= 0 || height <= 0 || width > PNGCoding::maximumSide || height > PNGCoding::maximumSide)
        return std::nullopt;
    PixelImage image;
    image.width = width;
    image.height = height;
    // All zeros is a fully transparent picture. The sides are widened before multiplying so that
    // the product is not computed in int.
    image.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    return image;
}

namespace PNGCoding {

std::optional<std::vector<std::uint8_t>> encode(const PixelImage& image) {
    if (!image.isValid()) return std::nullopt;
    // PNG stores straight alpha; undo the premultiplication.
    std::vector<std::uint8_t> straight(image.rgba.size());
    for (std::size_t at = 0; at < image.rgba.size(); at += 4) {
        const int alpha = image.rgba[at + 3];
        for (int c = 0; c < 3; ++c) {
            const int value = image.rgba[at + static_cast<std::size_t>(c)];
            // Adding alpha / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
            // The cap handles a colour above its alpha, and alpha 0 skips the division.
            straight[at + static_cast<std::size_t>(c)] =
                alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (value * 255 + alpha / 2) / alpha));
        }
        straight[at + 3] = static_cast<std::uint8_t>(alpha);
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer the call only reports the size needed; the second call fills the buffer and
    // sets the size used. A row stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, straight.data(), 0, nullptr)) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, straight.data(), 0, nullptr)) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

std::optional<Dimensions> dimensions(std::span<const std::uint8_t> bytes) {
    // The signature, then the header chunk, which must come first: its length (13), its type,
    // then the width and the height, each four bytes, most significant first.
    static constexpr std::array<std::uint8_t, 16> start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                        0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    if (bytes.size() < start.size() + 8 || !std::equal(start.begin(), start.end(), bytes.begin())) return std::nullopt;
    const auto side = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
    };
    const std::uint32_t width = side(16), height = side(20);
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(maximumSide) ||
        height > static_cast<std::uint32_t>(maximumSide))
        return std::nullopt;
    return Dimensions{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<PixelImage> decode(std::span<const std::uint8_t> bytes, Dimensions largest) {
    if (bytes.empty()) return std::nullopt;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        png_image_free(&png);
        return std::nullopt;
    }
    // A negative limit becomes 0, which refuses any picture. The size is checked here, before
    // memory is allocated for the pixels.
    const int widest = std::clamp(largest.width, 0, maximumSide), tallest = std::clamp(largest.height, 0, maximumSide);
    if (png.width == 0 || png.height == 0 || png.width > static_cast<png_uint_32>(widest) ||
        png.height > static_cast<png_uint_32>(tallest)) {
        png_image_free(&png);
        return std::nullopt;
    }
    png.format = PNG_FORMAT_RGBA;
    auto image = PixelImage::make(static_cast<int>(png.width), static_cast<int>(png.height));
    // Finishing the read releases libpng's state, so success needs no free, but a failed `make`
    // skips that call and does.
    if (!image || !png_image_finish_read(&png, nullptr, image->rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    for (std::size_t at = 0; at < image->rgba.size(); at += 4) {
        const int alpha = image->rgba[at + 3];
        for (int c = 0; c < 3; ++c) {
            auto& value = image->rgba[at + static_cast<std::size_t>(c)];
            // Adding 127 rounds to nearest: 128 at alpha 128 gives (16384 + 127) / 255 = 64, the
            // reverse of the example in `encode`.
            value = static_cast<std::uint8_t>((value * alpha + 127) / 255);
        }
    }
    return image;
}

} // namespace PNGCoding
} // namespace trelis
