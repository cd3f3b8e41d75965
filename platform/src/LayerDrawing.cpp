/*
 * Paints a layer tree with cairo, either onto a caller's context or into a new bitmap.
 * drawLayerTree places a layer and applies its opacity, drawInBounds builds its picture in a cairo
 * group, and the two call each other for sublayers and masks. One media time is handed down the
 * recursion, so the tree is drawn as of a single moment. The bitmap path starts at drawInBounds,
 * which leaves out the root's own position, opacity and hidden flag.
 */
#include "platform/LayerDrawing.h"

#include "platform/Layers.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

using SurfaceHandle = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Limit in pixels for either side of a rendered bitmap; at both limits the pixels take 16384 ×
// 16384 × 4 bytes, which is 1 GiB.
constexpr int largestSide = 16384;

// Cairo takes the colour unpremultiplied, as fractions: 0x80FF0000 becomes red 1.0 with alpha
// 128/255, about 0.5.
void setColour(cairo_t* cr, LayerColour argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
}

// Cairo reads the pixels in place, so a buffer that does not hold exactly four bytes per pixel is
// not drawn.
bool drawable(const Bitmap& picture) {
    return !picture.isEmpty() &&
           picture.bytes.size() == static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4;
}

// `picture` scaled to width × height at the origin, `alpha` of it, with `op`.
void drawPicture(cairo_t* cr, const Bitmap& picture, double width, double height, double alpha, cairo_operator_t op) {
    if (!drawable(picture) || alpha <= 0) return;
    // The surface borrows the picture's bytes without copying them. The cast is needed by cairo's
    // signature; the surface is used purely as a source, so the bytes are not written.
    SurfaceHandle surface(cairo_image_surface_create_for_data(const_cast<unsigned char*>(picture.bytes.data()),
                                                              CAIRO_FORMAT_ARGB32, picture.width, picture.height,
                                                              static_cast<int>(picture.bytesPerRow())),
                          &cairo_surface_destroy);
    cairo_save(cr);
    // Clipped before scaling, while units are still the layer's, so that filtering at the edges
    // cannot spill outside the rectangle.
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_scale(cr, width / picture.width, height / picture.height);
    cairo_set_source_surface(cr, surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, op);
    cairo_paint_with_alpha(cr, std::min(alpha, 1.0));
    cairo_restore(cr);
}

// The contents, or while they cross-fade the mix of the old picture and the new by the new one's
// share: both premultiplied, so adding (1 − share) of one to share of the other is the mix.
void drawContents(cairo_t* cr, const Layer& layer, const LayerValues& values, double width, double height) {
    const auto& contents = layer.contents();
    const double share = std::clamp(values.contentsShare, 0.0, 1.0);
    if (!values.fadingFrom || share >= 1) {
        if (contents) drawPicture(cr, *contents, width, height, 1, CAIRO_OPERATOR_OVER);
        return;
    }
    // The group keeps the ADD below from adding to the background already painted. At share 0.25
    // it holds 0.75 of the old picture plus 0.25 of the new, and is then laid over the rest as one
    // picture.
    cairo_push_group(cr);
    drawPicture(cr, *values.fadingFrom, width, height, 1 - share, CAIRO_OPERATOR_OVER);
    if (contents) drawPicture(cr, *contents, width, height, share, CAIRO_OPERATOR_ADD);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

// Start and end are fractions of the size: a start.x of 0.5 in a width of 200 puts the start at
// 100.
void drawGradient(cairo_t* cr, const LayerGradient& gradient, double width, double height) {
    cairo_pattern_t* ramp = cairo_pattern_create_linear(gradient.start.x * width, gradient.start.y * height,
                                                        gradient.end.x * width, gradient.end.y * height);
    for (std::size_t index = 0; index < gradient.colours.size(); ++index) {
        // A colour without a location gets its place in an even spread: three colours fall at 0,
        // 0.5 and 1. A single colour is handled apart because the division would be 0 / 0.
        const double offset =
            index < gradient.locations.size()
                ? gradient.locations[index]
                : (gradient.colours.size() == 1 ? 0.0
                                                : static_cast<double>(index) / static_cast<double>(gradient.colours.size() - 1));
        const LayerColour c = gradient.colours[index];
        cairo_pattern_add_color_stop_rgba(ramp, std::clamp(offset, 0.0, 1.0), ((c >> 16) & 0xFF) / 255.0,
                                          ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
    }
    cairo_set_source(cr, ramp);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(ramp);
}

// What the layer draws in its own bounds: background, gradient, contents, sublayers; masked.
// Returns the drawing as a pattern the caller paints and destroys.
cairo_pattern_t* drawInBounds(cairo_t* cr, const Layer& layer, const LayerValues& values, double mediaTime) {
    const Rect frame = values.frame;
    // Drawing into a group lets the mask and the caller's opacity act on the finished picture
    // instead of on its separate parts. Every push here needs its pop, or later drawing lands in
    // the wrong group.
    cairo_push_group(cr);
    if (auto colour = layer.backgroundColour()) {
        setColour(cr, *colour);
        cairo_rectangle(cr, 0, 0, frame.width(), frame.height());
        cairo_fill(cr);
    }
    if (const auto& gradient = layer.gradient(); gradient && !gradient->colours.empty())
        drawGradient(cr, *gradient, frame.width(), frame.height());
    drawContents(cr, layer, values, frame.width(), frame.height());
    for (const auto& child : layer.sublayers()) drawLayerTree(cr, *child, mediaTime);
    cairo_pattern_t* drawn = cairo_pop_group(cr);
    const auto& mask = layer.mask();
    if (!mask) return drawn;
    cairo_push_group(cr);
    // The mask's frame is relative to this layer's origin, like a sublayer's. A hidden or fully
    // transparent mask draws nothing, so its coverage is empty and the whole layer disappears.
    drawLayerTree(cr, *mask, mediaTime);
    cairo_pattern_t* coverage = cairo_pop_group(cr);
    cairo_push_group(cr);
    cairo_set_source(cr, drawn);
    // Only the alpha of the coverage counts, not its colours.
    cairo_mask(cr, coverage);
    cairo_pattern_t* masked = cairo_pop_group(cr);
    cairo_pattern_destroy(coverage);
    cairo_pattern_destroy(drawn);
    return masked;
}

} // namespace

void drawLayerTree(cairo_t* cr, const Layer& layer, double mediaTime) {
    if (layer.isHidden()) return;
    const auto values = layer.presentationAt(mediaTime);
    const double opacity = std::clamp(values.opacity, 0.0, 1.0);
    // Returning here skips the sublayers too, as a hidden layer does.
    if (opacity <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, values.frame.minX() + values.translationX, values.frame.minY());
    cairo_pattern_t* drawn = drawInBounds(cr, layer, values, mediaTime);
    cairo_set_source(cr, drawn);
    // Opacity is applied once to the finished group, so overlapping sublayers do not show through
    // each other. This must come before the restore, because the pattern is placed by the
    // transform it was drawn under.
    cairo_paint_with_alpha(cr, opacity);
    cairo_pattern_destroy(drawn);
    cairo_restore(cr);
}

std::optional<Bitmap> renderLayerBitmap(const Layer& layer, double scale) {
    const Rect bounds = layer.bounds();
    // Written as negated comparisons so that NaN is refused as well.
    if (!(bounds.width() > 0) || !(bounds.height() > 0) || !(scale > 0)) return std::nullopt;
    const double pixelsWide = std::floor(bounds.width() * scale);
    const double pixelsHigh = std::floor(bounds.height() * scale);
    // Compared as doubles, before the casts, so a huge size cannot overflow int. Sizes were
    // rounded down: 10.6 units at scale 1 give 10 pixels.
    if (pixelsWide < 1 || pixelsHigh < 1 || pixelsWide > largestSide || pixelsHigh > largestSide) return std::nullopt;
    const int width = static_cast<int>(pixelsWide);
    const int height = static_cast<int>(pixelsHigh);
    Bitmap picture = Bitmap::clear(width, height);
    // Cairo draws straight into the bitmap's bytes, so they must not be reallocated while the
    // surface is in use.
    SurfaceHandle surface(cairo_image_surface_create_for_data(picture.bytes.data(), CAIRO_FORMAT_ARGB32, width, height,
                                                              static_cast<int>(picture.bytesPerRow())),
                          &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, scale, scale);
    auto values = layer.presentation();
    // Puts the root at its own origin whatever its animations say; a running contents fade is
    // still drawn.
    values.frame = bounds;
    values.translationX = 0;
    cairo_pattern_t* drawn = drawInBounds(cr, layer, values, Layer::currentTime());
    cairo_set_source(cr, drawn);
    cairo_paint(cr);
    cairo_pattern_destroy(drawn);
    // A cairo context keeps its first error, so one check covers all the drawing above; it has to
    // be read before the context is destroyed.
    const bool failed = cairo_status(cr) != CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    if (failed) return std::nullopt;
    return picture;
}

// Makes a flat copy of the layer as a new layer with the same frame, or null if the bitmap cannot
// be made. Sublayers and mask are baked into the picture, while opacity and hidden state are not
// carried over.
std::shared_ptr<Layer> renderLayerImage(const Layer& layer, double scale) {
    auto picture = renderLayerBitmap(layer, scale);
    if (!picture) return nullptr;
    auto still = Layer::make();
    still->setContents(std::make_shared<const Bitmap>(std::move(*picture)));
    still->setFrame(layer.frame());
    still->name = layer.name.empty() ? std::string("still") : layer.name + " still";
    return still;
}

} // namespace trelis
