#pragma once

// Picture buffers as the picture routines take them: 4 bytes a pixel (three colour channels, then
// alpha), rows top first, no gap between rows. A buffer whose size does not match the width and
// height it comes with is refused with `PictureError::sizeMismatch`, never read.

#include <cstddef>
#include <cstdint>
#include <span>

namespace trelis {

enum class PictureError {
    sizeMismatch,  // the byte count is not bytesPerPixel × width × height
};

namespace PictureBuffer {

// True when `bytes` holds exactly `bytesPerPixel` × `width` × `height` bytes (negative sizes never
// fit; the product is computed without overflow).
bool fits(std::span<const std::uint8_t> bytes, int width, int height, std::size_t bytesPerPixel = 4);

} // namespace PictureBuffer

} // namespace trelis
