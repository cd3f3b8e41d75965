#pragma once

// Sharpens an item mask drawn at twice its size along the hard edges of its one-times mask, so a
// one-times picture enlarged for a two-times display keeps crisp outlines.

#include <cstdint>
#include <span>
#include <vector>

namespace trelis::MaskEnlargement {

// `big`: 1 byte a pixel, 2·width × 2·height; `small`: width × height. Returns `big` unchanged when
// either size does not fit.
std::vector<std::uint8_t> sharpenEdges(std::vector<std::uint8_t> big, std::span<const std::uint8_t> small,
                                       int width, int height);

} // namespace trelis::MaskEnlargement
