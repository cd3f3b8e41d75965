/*
 * Compares a buffer's length with the product of its sizes, checking both multiplications so that
 * a wrapped product cannot match a short buffer.
 */
#include "core/pictures/PictureBuffer.h"

namespace trelis::PictureBuffer {

bool fits(std::span<const std::uint8_t> bytes, int width, int height, std::size_t bytesPerPixel) {
    if (width < 0 || height < 0) return false;
    std::size_t pixels = 0, total = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &pixels))
        return false;
    if (__builtin_mul_overflow(pixels, bytesPerPixel, &total)) return false;
    return bytes.size() == total;
}

} // namespace trelis::PictureBuffer
