/*
 * Computes where a picture sits in its box on whole device pixels, and which of several scaled
 * copies to draw. fitScale rounds in device pixels and divides back to points at the end.
 * bestScaleIndex and lacksScale share one threshold, so they agree on which copies are sharp
 * enough.
 */
#include "core/panel/PanelPictureFrame.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// A copy a hair below the target still counts, so 1.995 takes the 2x copy.
double threshold(double target) { return std::max(target, 1.0) - 0.01; }

} // namespace

PanelPictureFrame PanelPictureFrame::fitScale(double pixelWidth, double pixelHeight, Size points,
                                              Size box, Size largest, double backingScale) {
    // The 1.0 keeps small pictures from being enlarged, and the inner max avoids dividing by a
    // zero size.
    const double ratio = std::min({1.0, largest.width / std::max(points.width, 1.0),
                                   largest.height / std::max(points.height, 1.0)});
    const double factor = backingScale > 1 ? backingScale : 1;
    const double deviceWidth = std::max(std::round(points.width * ratio * factor), 1.0);
    const double deviceHeight = std::max(std::round(points.height * ratio * factor), 1.0);
    // At factor 2 a 17-point picture in a 24-point box leaves (48 - 34) / 2 = 7 pixels, an offset
    // of 3.5 points.
    const double x = std::round((box.width * factor - deviceWidth) / 2) / factor;
    const double y = std::round((box.height * factor - deviceHeight) / 2) / factor;
    return PanelPictureFrame{
        Rect::make(x, y, deviceWidth / factor, deviceHeight / factor),
        deviceWidth == pixelWidth && deviceHeight == pixelHeight,
    };
}

std::optional<std::size_t> PanelPictureFrame::bestScaleIndex(std::span<const double> scales,
                                                             double target) {
    if (scales.empty()) return std::nullopt;
    const double least = threshold(target);
    std::optional<std::size_t> sharpest;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < scales.size(); ++i) {
        // With scales 1, 2, 3 and target 2 the threshold is 1.99, so index 1 wins; for target 4
        // none qualifies and the largest, index 2, is taken.
        if (scales[i] >= least && (!sharpest || scales[i] < scales[*sharpest])) sharpest = i;
        if (scales[i] > scales[largest]) largest = i;
    }
    return sharpest ? sharpest : largest;
}

bool PanelPictureFrame::lacksScale(std::span<const double> scales, double target) {
    const double least = threshold(target);
    return std::none_of(scales.begin(), scales.end(), [&](double scale) { return scale >= least; });
}

} // namespace trelis
