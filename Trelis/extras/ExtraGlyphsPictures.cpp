// The extras' glyphs as the pictures their buttons show on the bar: drawn by the system's drawing
// engine into bitmaps at two pixels a point and handed over as PNG bytes, black on clear, so the bar
// tints them with its ink.

#include "Trelis/extras/ExtraGlyphs.h"

#include "platform/Bitmap.h"
#include "platform/PNG.h"
#include "platform/PixelImage.h"
#include "platform/view/ViewGraphics.h"

#include <algorithm>
#include <cmath>
#include <string_view>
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

// The media bars of these pixel heights, named as `mediaBars` names them.
StatusImage mediaBarsOfHeights(ViewGraphics* graphics, const std::array<int, 3>& heights) {
    static std::map<std::array<int, 3>, StatusImage> kept;
    if (auto found = kept.find(heights); found != kept.end()) return found->second;
    std::vector<Drawing> bars;
    constexpr double side = 14;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double height = heights[i] / pixelsPerPoint;
        bars.push_back(DrawCommand::FillShape{Rect::make(5.0 * static_cast<double>(i), (side - height) / 2, 3, height),
                                              ShapeKind::roundedRectangle, 1.5, black});
    }
    const std::string name = "mediaBars." + std::to_string(heights[0]) + "." + std::to_string(heights[1]) + "." +
                             std::to_string(heights[2]);
    auto image = pictureOf(graphics, name, bars, Size{13, side});
    if (!graphics) return image;
    if (kept.size() > 64) kept.clear();
    kept.emplace(heights, image);
    return image;
}

// "mediaBars.<a>.<b>.<c>": three heights of at most 56 pixels (the tallest bar is 14 pt).
std::optional<std::array<int, 3>> mediaBarHeights(std::string_view name) {
    constexpr std::string_view prefix = "mediaBars.";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    std::array<int, 3> heights{};
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const auto dot = name.find('.');
        const std::string_view part = name.substr(0, dot);
        if ((dot == std::string_view::npos) != (i + 1 == heights.size())) return std::nullopt;
        if (part.empty() || part.size() > 2 || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        heights[i] = std::stoi(std::string(part));
        if (heights[i] > 56) return std::nullopt;
        name.remove_prefix(dot == std::string_view::npos ? name.size() : dot + 1);
    }
    return heights;
}

} // namespace

StatusImage mediaBarsPicture(ViewGraphics* graphics, bool animated, double time, double level) {
    return mediaBarsOfHeights(graphics, mediaBarPixels(animated, time, level));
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
    StatusImage image{siriAndTimeMachineGlyph().name, std::nullopt, true};
    ViewGraphics* graphics = desktop.viewGraphics;
    if (!graphics) return image;
    made = image;
    const Size size{20, 20};
    // Squares of 11.6 pt, y down: Time Machine's upper left, Siri's lower right.
    const Rect timeMachine = Rect::make(0, 3.2, 11.6, 11.6);
    const Rect siri = Rect::make(8.4, 5.2, 11.6, 11.6);
    const Rect gap = Rect::make(siri.minX() - 1.1, siri.minY() - 1.1, siri.width() + 2.2, siri.height() + 2.2);
    Bitmap picture = graphics->paint(fitted(desktop, timeMachineGlyph(desktop), timeMachine), size, pixelsPerPoint, 0);
    const Bitmap cut = graphics->paint({DrawCommand::FillShape{gap, ShapeKind::circle, 0, black}}, size, pixelsPerPoint, 0);
    const Bitmap top = graphics->paint(fitted(desktop, siriGlyph(desktop), siri), size, pixelsPerPoint, 0);
    if (picture.isEmpty() || cut.isEmpty() || top.isEmpty()) return *made;
    clearWhere(picture, cut);
    drawOver(picture, top);
    if (auto png = PNG::encode(picture)) made->png = std::move(*png);
    return *made;
}

std::optional<StatusImage> drawnPicture(const std::string& name, const DesktopServices& desktop) {
    if (name == airDropGlyph().name) return airDropPicture(desktop.viewGraphics);
    if (name == siriAndTimeMachineGlyph().name) return siriAndTimeMachinePicture(desktop);
    if (auto heights = mediaBarHeights(name)) return mediaBarsOfHeights(desktop.viewGraphics, *heights);
    return std::nullopt;
}

std::optional<PixelImage> drawnPicturePixels(const std::string& name, const DesktopServices& desktop, int side) {
    const auto picture = drawnPicture(name, desktop);
    if (!picture) return std::nullopt;
    return picturePixels(*picture, desktop.viewGraphics, side);
}

std::optional<PixelImage> picturePixels(const StatusImage& picture, ViewGraphics* graphics, int side) {
    if (!graphics || side <= 0 || !picture.png) return std::nullopt;
    auto decoded = PNGCoding::decode(*picture.png);
    if (!decoded) return std::nullopt;
    const double scale = std::min(side / static_cast<double>(decoded->width), side / static_cast<double>(decoded->height));
    const double width = decoded->width * scale, height = decoded->height * scale;
    const Rect fit = Rect::make((side - width) / 2, (side - height) / 2, width, height);
    const Bitmap square = graphics->paint(
        {DrawCommand::Image{fit, std::make_shared<const PixelImage>(std::move(*decoded)), std::nullopt}},
        Size{static_cast<double>(side), static_cast<double>(side)}, 1, 0);
    auto pixels = PixelImage::make(side, side);
    if (square.width != side || square.height != side || !pixels) return std::nullopt;
    // The bitmap holds blue, green, red, alpha; the pixels red, green, blue, alpha.
    for (std::size_t at = 0; at + 3 < square.bytes.size(); at += Bitmap::bytesPerPixel) {
        pixels->rgba[at] = square.bytes[at + 2];
        pixels->rgba[at + 1] = square.bytes[at + 1];
        pixels->rgba[at + 2] = square.bytes[at];
        pixels->rgba[at + 3] = square.bytes[at + 3];
    }
    return pixels;
}

} // namespace trelis::ExtraGlyphs
