#pragma once

// Where the drawn part of an item's picture lies: the box around its ink (alpha 25 or more) with a
// margin of one pixel, leaving out faint strays along the picture's edges. The picture pass crops
// item pictures with it.

#include "core/pictures/PictureBuffer.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace trelis::InkBox {

// Pixels, origin at the picture's top-left pixel.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Box&) const = default;
};

// An inclusive range of row or column indices.
struct Run {
    int first = 0;
    int last = 0;
    int length() const { return last - first + 1; }
    bool operator==(const Run&) const = default;
};

// `rgba`: 4 bytes a pixel, rows top first. Absent when the picture has no ink or a side is not
// positive; an error when the buffer does not hold width × height pixels.
std::expected<std::optional<Box>, PictureError> scan(std::span<const std::uint8_t> rgba, int width, int height);

} // namespace trelis::InkBox
