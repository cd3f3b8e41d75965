#pragma once

// Fits a picture of a menu-bar item into a panel tile on whole device pixels, and picks which of
// the copies of a picture taken at different scales to draw.

#include "base/Geometry.h"

#include <cstddef>
#include <optional>
#include <span>

namespace trelis {

struct PanelPictureFrame {
    // Where the picture is drawn inside its box, in points.
    Rect frame;
    // The drawn size in device pixels equals the picture's own pixel size, so it is drawn unscaled.
    bool isOneToOne = false;

    bool operator==(const PanelPictureFrame&) const = default;

    // Centres a picture of the given pixel and point size in the box, never enlarging it and
    // never letting it grow past `largest`.
    static PanelPictureFrame fitScale(double pixelWidth, double pixelHeight, Size points, Size box,
                                      Size largest, double backingScale);

    // The copy to draw for the target scale: the smallest that is sharp enough, else the largest.
    static std::optional<std::size_t> bestScaleIndex(std::span<const double> scales, double target);
    // No copy is sharp enough for the target scale.
    static bool lacksScale(std::span<const double> scales, double target);
};

} // namespace trelis
