#pragma once

// What the view layer asks of the system's text and drawing engines: measure a text in a font,
// tell whether a symbol exists, and paint a list of drawing commands into a picture. The view
// layer decides what to draw and where (layout, truncation, colours); the engine only renders, so
// a port replaces this one interface. The simulated desktop's engine lays text out with pango on
// the bundled font, without hinting, so measurements and pixels are the same on every machine.
//
// Coordinates are points from the top left of the picture, y down.

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/PixelImage.h"
#include "platform/view/View.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

struct TextMetrics {
    Size size;      // the logical extent: widest line × the lines' height
    int lines = 0;  // lines after wrapping
    double firstBaseline = 0;  // from the top to the first line's baseline
    bool operator==(const TextMetrics&) const = default;
};

// One drawing step. Colours are resolved (0xAARRGGBB, not premultiplied).
namespace DrawCommand {
struct FillShape {
    Rect frame;
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    std::uint32_t colour = 0;
    bool operator==(const FillShape&) const = default;
};
// The outline inside the frame's edge, or centred on it when `centred`.
struct StrokeShape {
    Rect frame;
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    double lineWidth = 1;
    std::uint32_t colour = 0;
    std::vector<double> dash = {};  // on and off lengths; none: a solid line
    double dashPhase = 0;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    bool centred = false;
    bool operator==(const StrokeShape&) const = default;
};
// `text` as shown (already truncated), wrapped at `wrapWidth` when set, from the frame's top left.
// Its lines are those `ViewGraphics::measure` gives for the same text, font and width, whatever
// the picture's scale: a text drawn in more lines than it was given room for would spill out of
// its frame. `scale` draws it that much larger (a scale effect) with the same lines.
struct Text {
    Rect frame;
    std::string text;
    Font font;
    std::optional<double> wrapWidth;
    std::uint32_t colour = 0;
    std::vector<TextRun> runs;  // attributed ranges of `text`
    Size scale{1, 1};
    bool operator==(const Text&) const = default;
};
// Turned by `rotation` degrees clockwise about the frame's centre.
struct Symbol {
    Rect frame;
    std::string name;
    std::uint32_t colour = 0;
    double rotation = 0;
    bool operator==(const Symbol&) const = default;
};
// A check mark inside the frame (checkboxes).
struct CheckMark {
    Rect frame;
    double lineWidth = 2;
    std::uint32_t colour = 0;
    bool operator==(const CheckMark&) const = default;
};
// Everything up to the matching `EndGroup` is drawn with this opacity as one; with a shadow
// colour that is not clear, over a shadow of it blurred by `shadowRadius` points (about twice the
// blur's deviation) and moved by `shadowOffset`. With a `blurRadius`, what the group draws is
// blurred by that many points (the same measure); `blurOpaque` keeps the blur inside
// `blurFrame`, its edges carried out to the frame's.
struct BeginGroup {
    double opacity = 1;
    std::uint32_t shadowColour = 0;
    double shadowRadius = 0;
    Point shadowOffset = {};
    double blurRadius = 0;
    bool blurOpaque = false;
    Rect blurFrame = {};
    bool operator==(const BeginGroup&) const = default;
    bool hasShadow() const { return (shadowColour >> 24) != 0; }
    bool blurs() const { return blurRadius > 0; }
    // How far the shadow and the blur reach beyond what the group draws.
    double shadowReach() const {
        const double shadow =
            hasShadow() ? shadowRadius * 1.5 + std::max(std::abs(shadowOffset.x), std::abs(shadowOffset.y)) + 1 : 0;
        const double blur = blurs() && !blurOpaque ? blurRadius * 1.5 + 1 : 0;
        return std::max(shadow, blur);
    }
};
struct EndGroup {
    bool operator==(const EndGroup&) const = default;
};
// ---- Images, gradients and clips ----
// The image scaled into the frame; a tint draws its alpha in that colour (template images).
struct Image {
    Rect frame;
    std::shared_ptr<const PixelImage> image;  // the same picture compares equal by identity
    std::optional<std::uint32_t> tint;
    ImageInterpolation interpolation = ImageInterpolation::high;
    bool operator==(const Image&) const = default;
};
// The frame filled with colours blending from `start` to `end` (points, like the frame).
struct LinearGradient {
    Rect frame;
    std::vector<std::pair<double, std::uint32_t>> stops;  // location, colour
    Point start, end;
    bool operator==(const LinearGradient&) const = default;
};
// Everything up to the matching `EndClip` draws only inside the shape.
struct BeginClip {
    Rect frame;
    ShapeKind kind = ShapeKind::rectangle;
    double cornerRadius = 0;
    bool operator==(const BeginClip&) const = default;
};
struct EndClip {
    bool operator==(const EndClip&) const = default;
};
// ---- More gradients and paths ----
// The frame filled with colours blending outward from `centre`, `startRadius` to `endRadius`.
struct RadialGradient {
    Rect frame;
    std::vector<std::pair<double, std::uint32_t>> stops;
    Point centre;
    double startRadius = 0, endRadius = 0;
    bool operator==(const RadialGradient&) const = default;
};
// The frame filled with colours blending round `centre` from `startAngle` to `endAngle` degrees
// (0 at three o'clock, growing clockwise on screen).
struct ConicGradient {
    Rect frame;
    std::vector<std::pair<double, std::uint32_t>> stops;
    Point centre;
    double startAngle = 0, endAngle = 360;
    bool operator==(const ConicGradient&) const = default;
};
// A path whose points map to the picture as `origin` + point × `scale`; filled, or stroked with
// `style` (a line width in points, whatever the scale). `frame` bounds where it may put ink.
struct PathDrawing {
    Rect frame;
    std::vector<PathElement> elements;
    Point origin;
    Size scale{1, 1};
    bool evenOdd = false;
    bool stroked = false;
    StrokeStyle style;
    std::uint32_t colour = 0;
    bool operator==(const PathDrawing&) const = default;
};
// A translucent material's backdrop: what the drawings before it show inside the frame, blurred
// by `radius` points (as a group's blur). Its pixels depend on what lies within `reach()` of it.
struct Backdrop {
    Rect frame;
    double radius = 0;
    bool operator==(const Backdrop&) const = default;
    double reach() const { return radius * 1.5 + 1; }
};
} // namespace DrawCommand

using Drawing = std::variant<DrawCommand::FillShape, DrawCommand::StrokeShape, DrawCommand::Text,
                             DrawCommand::Symbol, DrawCommand::CheckMark, DrawCommand::BeginGroup,
                             DrawCommand::EndGroup,
                             // images, gradients and clips
                             DrawCommand::Image, DrawCommand::LinearGradient, DrawCommand::BeginClip,
                             DrawCommand::EndClip,
                             // more gradients and paths
                             DrawCommand::RadialGradient, DrawCommand::ConicGradient, DrawCommand::PathDrawing,
                             // materials
                             DrawCommand::Backdrop>;

class ViewGraphics {
public:
    virtual ~ViewGraphics() = default;

    // The text's extent in the font, wrapped at `wrapWidth` (words first, then characters) or on
    // one line per paragraph when none.
    virtual TextMetrics measure(const std::string& text, const Font& font, std::optional<double> wrapWidth) = 0;
    // The same for a text with attributed ranges.
    virtual TextMetrics measure(const std::string& text, const std::vector<TextRun>& runs, const Font& font,
                                std::optional<double> wrapWidth) = 0;
    // Whether the system has a symbol of this name.
    virtual bool hasSymbol(const std::string& name) const = 0;
    // A picture of `size` points at `scale` pixels a point, `background` under the drawings.
    virtual Bitmap paint(const std::vector<Drawing>& drawings, Size size, double scale, std::uint32_t background) = 0;
    // Paints `picture` (a picture of these drawings' window at `scale`) again inside `damage`
    // only (points, rounded out to whole pixels), leaving every other pixel as it is. Where the
    // drawings outside `damage` are those the picture shows, the result is byte for byte the
    // picture `paint` would make.
    virtual void repaint(Bitmap& picture, const std::vector<Drawing>& drawings, double scale, std::uint32_t background,
                         const std::vector<Rect>& damage) = 0;
};

} // namespace trelis
