// The extras' glyphs as the pictures their buttons show on the bar: drawn by the system's drawing
// engine into bitmaps at two pixels a point and handed over as PNG bytes, black on clear, so the bar
// tints them with its ink.

#include "Trelis/extras/ExtraGlyphs.h"

#include "platform/Bitmap.h"
#include "platform/PNG.h"
#include "platform/view/ViewGraphics.h"

#include <cmath>
#include <map>
#include <utility>

namespace trelis::ExtraGlyphs {
namespace {

constexpr double pixelsPerPoint = 2;
constexpr std::uint32_t black = 0xFF000000;

// The picture of the drawings, or one without bytes when there is no bitmap to hand over (no
// engine, or the bitmap could not be made: the empty picture then stands for it).
StatusImage pictureOf(ViewGraphics* graphics, const std::string& name, const std::vector<Drawing>& drawings, Size size) {
    StatusImage image{name, std::nullopt, true};
    if (!graphics) return image;
    const Bitmap bitmap = graphics->paint(drawings, size, pixelsPerPoint, 0);
    if (bitmap.isEmpty()) return image;
    if (auto png = PNG::encode(bitmap)) image.png = std::move(*png);
    return image;
}

DrawCommand::PathDrawing pathIn(Rect frame, Path path) {
    DrawCommand::PathDrawing drawing;
    drawing.frame = frame;
    drawing.elements = std::move(path.elements);
    drawing.colour = black;
    return drawing;
}

// Pixels where `cut` has ink lose that much of their own (premultiplied: every channel goes).
void clearWhere(Bitmap& picture, const Bitmap& cut) {
    if (cut.width != picture.width || cut.height != picture.height) return;
    for (std::size_t at = 0; at + 3 < picture.bytes.size(); at += Bitmap::bytesPerPixel) {
        const unsigned keep = 255u - cut.bytes[at + 3];
        for (std::size_t channel = 0; channel < Bitmap::bytesPerPixel; ++channel)
            picture.bytes[at + channel] = static_cast<std::uint8_t>((picture.bytes[at + channel] * keep + 127) / 255);
    }
}

// `top` drawn over `picture` (both premultiplied).
void drawOver(Bitmap& picture, const Bitmap& top) {
    if (top.width != picture.width || top.height != picture.height) return;
    for (std::size_t at = 0; at + 3 < picture.bytes.size(); at += Bitmap::bytesPerPixel) {
        const unsigned under = 255u - top.bytes[at + 3];
        for (std::size_t channel = 0; channel < Bitmap::bytesPerPixel; ++channel)
            picture.bytes[at + channel] =
                static_cast<std::uint8_t>(top.bytes[at + channel] + (picture.bytes[at + channel] * under + 127) / 255);
    }
}

// An image of the system drawn black, fitted into the square and centred in it; nothing when the
// system cannot draw it.
std::vector<Drawing> fitted(const DesktopServices& desktop, const Image& image, Rect square) {
    if (!desktop.images) return {};
    const int side = static_cast<int>(std::ceil(square.width() * pixelsPerPoint));
    auto pixels = desktop.images->pixels(image, side, side);
    if (!pixels) return {};
    return {DrawCommand::Image{square, std::make_shared<const PixelImage>(std::move(*pixels)), black}};
}

} // namespace

StatusImage mediaBarsPicture(ViewGraphics* graphics, bool animated, double time, double level) {
    const auto heights = mediaBarPixels(animated, time, level);
    static std::map<std::array<int, 3>, StatusImage> kept;
    if (auto found = kept.find(heights); found != kept.end()) return found->second;
    std::vector<Drawing> bars;
    constexpr double side = 14;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double height = heights[i] / pixelsPerPoint;
        bars.push_back(DrawCommand::FillShape{Rect::make(5.0 * static_cast<double>(i), (side - height) / 2, 3, height),
                                              ShapeKind::roundedRectangle, 1.5, black});
    }
    auto image = pictureOf(graphics, mediaBars(animated, time, level).name, bars, Size{13, side});
    if (!graphics) return image;
    if (kept.size() > 64) kept.clear();
    kept.emplace(heights, image);
    return image;
}

StatusImage airDropPicture(ViewGraphics* graphics) {
    static std::optional<StatusImage> made;
    if (made) return *made;
    const Rect frame = Rect::make(0, 0, 17, 17);
    const Point centre{8.5, 8};  // y down
    std::vector<Drawing> drawings;
    // Each ring runs the long way round from 56° to 124° below the centre: its butt ends lie on the
    // rays that bound the 68° wedge left out at the bottom.
    for (double radius : {2.6, 5.25, 7.9}) {
        Path ring;
        ring.move(onCircle(centre, radius, 56)).arc(centre, radius, 56, 124, false);
        auto stroke = pathIn(frame, std::move(ring));
        stroke.stroked = true;
        stroke.style.lineWidth = 1.3;
        drawings.push_back(std::move(stroke));
    }
    Path drop;
    drop.move({8.5, 9.2}).arc(centre, 7.5, 109, 71, false).close();
    auto fill = pathIn(frame, drop);
    drawings.push_back(fill);
    fill.stroked = true;
    fill.style.lineWidth = 1.4;
    fill.style.join = LineJoin::round;
    drawings.push_back(std::move(fill));
    auto image = pictureOf(graphics, airDropGlyph().name, drawings, frame.size);
    if (graphics) made = image;
    return image;
}

StatusImage siriAndTimeMachinePicture(const DesktopServices& desktop) {
    static std::optional<StatusImage> made;
    if (made) return *made;
    StatusImage image{systemExtrasGlyph("TimeMachine, Siri").name, std::nullopt, true};
    ViewGraphics* graphics = desktop.viewGraphics;
    if (!graphics) return image;
    made = image;
    const Size size{20, 20};
    // Squares of 11.6 pt, y down: Time Machine's upper left, Siri's lower right.
    const Rect timeMachine = Rect::make(0, 3.2, 11.6, 11.6);
    const Rect siri = Rect::make(8.4, 5.2, 11.6, 11.6);
    const Rect gap = Rect::make(siri.minX() - 1.1, siri.minY() - 1.1, siri.width() + 2.2, siri.height() + 2.2);
    Image timeMachineGlyph{Image::Kind::symbol, timeMachineSymbol(desktop), {16, 16}, true, "Time Machine"};
    Bitmap picture = graphics->paint(fitted(desktop, timeMachineGlyph, timeMachine), size, pixelsPerPoint, 0);
    const Bitmap cut = graphics->paint({DrawCommand::FillShape{gap, ShapeKind::circle, 0, black}}, size, pixelsPerPoint, 0);
    const Bitmap top = graphics->paint(fitted(desktop, siriGlyph(desktop), siri), size, pixelsPerPoint, 0);
    if (picture.isEmpty() || cut.isEmpty() || top.isEmpty()) return *made;
    clearWhere(picture, cut);
    drawOver(picture, top);
    if (auto png = PNG::encode(picture)) made->png = std::move(*png);
    return *made;
}

} // namespace trelis::ExtraGlyphs
