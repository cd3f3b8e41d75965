#pragma once

// Whether a window drew the very picture an extra hands the bar: the ink the window put down in a
// square against the picture's own ink, pixel for pixel.

#include "platform/PixelImage.h"

#include <functional>

namespace trelis::test {

// The share of the pixels inked in either that are inked in both: 1 when the window drew the
// picture's shape, far less for another shape. `drawnInked` answers for a pixel of the picture.
inline double inkOverlap(const std::function<bool(int x, int y)>& drawnInked, const PixelImage& picture) {
    int both = 0, either = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const bool expected = picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4 + 3] >= 128;
            const bool drawn = drawnInked(x, y);
            both += expected && drawn;
            either += expected || drawn;
        }
    return either ? static_cast<double>(both) / either : 1;
}

} // namespace trelis::test
