#pragma once

// Drawing a layer tree as the window server shows it: every layer with its presentation values at
// one media time (opacity, frame, translation, a contents cross-fade), its background, gradient,
// contents scaled to its bounds, sublayers in order and its mask. The window server draws window
// content layers with it; the program uses it to keep a still picture of a layer.
//
//   if (auto still = renderLayerImage(*mirror.container, 2)) oldCover.addLayer(still);

#include "platform/Bitmap.h"

#include <memory>
#include <optional>

typedef struct _cairo cairo_t;

namespace trelis {

class Layer;

// Draws `layer` and its sublayers into `cr`, whose user space is the superlayer's (points, origin
// at the top left, y down).
void drawLayerTree(cairo_t* cr, const Layer& layer, double mediaTime);

// The layer drawn at `scale` pixels per point into a picture of its bounds (the layer's own
// opacity, frame origin and translation left out: the picture is what the layer draws in its
// bounds); none when the bounds are empty or the picture cannot be made.
std::optional<Bitmap> renderLayerBitmap(const Layer& layer, double scale);

// A new layer showing that picture, framed where the layer is; none as above.
std::shared_ptr<Layer> renderLayerImage(const Layer& layer, double scale);

} // namespace trelis
