#include "sim/SimViewGraphics.h"

#include "platform/Images.h"
#include "sim/SimCompositor.h"
#include "sim/SimFonts.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace trelis {

namespace {

using SurfaceHandle = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextHandle = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

constexpr int largestSide = 16384;

void setColour(cairo_t* cr, std::uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
}

void shapePath(cairo_t* cr, Rect frame, ShapeKind kind, double cornerRadius) {
    const double x = frame.minX(), y = frame.minY(), w = frame.width(), h = frame.height();
    double radius = 0;
    switch (kind) {
    case ShapeKind::rectangle: cairo_rectangle(cr, x, y, w, h); return;
    case ShapeKind::circle:
        cairo_new_sub_path(cr);
        cairo_arc(cr, frame.midX(), frame.midY(), std::min(w, h) / 2, 0, 2 * std::numbers::pi);
        cairo_close_path(cr);
        return;
    case ShapeKind::capsule: radius = std::min(w, h) / 2; break;
    case ShapeKind::roundedRectangle: radius = std::min({cornerRadius, w / 2, h / 2}); break;
    }
    constexpr double quarter = std::numbers::pi / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -quarter, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, quarter);
    cairo_arc(cr, x + radius, y + h - radius, radius, quarter, 2 * quarter);
    cairo_arc(cr, x + radius, y + radius, radius, 2 * quarter, 3 * quarter);
    cairo_close_path(cr);
}

PangoLayout* textLayout(cairo_t* cr, const std::string& text, const Font& font, std::optional<double> wrapWidth) {
    PangoLayout* layout = SimFonts::layout(cr, text, font.size, font.bold);
    if (wrapWidth) {
        // Whole Pango units, rounded up: a text measured at its own width wraps the same again.
        pango_layout_set_width(layout, static_cast<int>(std::ceil(std::max(0.0, *wrapWidth) * PANGO_SCALE)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

struct Draw {
    cairo_t* cr;

    void operator()(const DrawCommand::FillShape& fill) const {
        setColour(cr, fill.colour);
        shapePath(cr, fill.frame, fill.kind, fill.cornerRadius);
        cairo_fill(cr);
    }
    void operator()(const DrawCommand::StrokeShape& stroke) const {
        setColour(cr, stroke.colour);
        const double half = stroke.lineWidth / 2;
        const Rect inner = Rect::make(stroke.frame.minX() + half, stroke.frame.minY() + half,
                                      std::max(0.0, stroke.frame.width() - stroke.lineWidth),
                                      std::max(0.0, stroke.frame.height() - stroke.lineWidth));
        shapePath(cr, inner, stroke.kind, std::max(0.0, stroke.cornerRadius - half));
        cairo_set_line_width(cr, stroke.lineWidth);
        cairo_stroke(cr);
    }
    void operator()(const DrawCommand::Text& text) const {
        PangoLayout* layout = textLayout(cr, text.text, text.font, text.wrapWidth);
        setColour(cr, text.colour);
        cairo_move_to(cr, text.frame.minX(), text.frame.minY());
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    void operator()(const DrawCommand::Symbol& symbol) const {
        setColour(cr, symbol.colour);
        const double side = std::min(symbol.frame.width(), symbol.frame.height());
        SimCompositor::drawSymbol(cr, symbol.name, symbol.frame.midX() - side / 2, symbol.frame.midY() - side / 2, side);
    }
    void operator()(const DrawCommand::CheckMark& mark) const {
        const Rect f = mark.frame;
        setColour(cr, mark.colour);
        cairo_set_line_width(cr, mark.lineWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_move_to(cr, f.minX() + f.width() * 0.25, f.minY() + f.height() * 0.52);
        cairo_line_to(cr, f.minX() + f.width() * 0.43, f.minY() + f.height() * 0.72);
        cairo_line_to(cr, f.minX() + f.width() * 0.76, f.minY() + f.height() * 0.3);
        cairo_stroke(cr);
    }
    void operator()(const DrawCommand::BeginGroup&) const { cairo_push_group(cr); }
    void operator()(const DrawCommand::EndGroup&) const {}
};

} // namespace

TextMetrics SimViewGraphics::measure(const std::string& text, const Font& font, std::optional<double> wrapWidth) {
    std::lock_guard guard(SimFonts::lock());
    // Measured in user space at scale 1, whatever the last picture drew at.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* measuring = cairo_create(surface);
    PangoLayout* layout = textLayout(measuring, text, font, wrapWidth);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const int lines = pango_layout_get_line_count(layout);
    g_object_unref(layout);
    return {{static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE},
            text.empty() ? 0 : lines};
}

bool SimViewGraphics::hasSymbol(const std::string& name) const { return images.symbol(name).has_value(); }

Bitmap SimViewGraphics::paint(const std::vector<Drawing>& drawings, Size size, double scale, std::uint32_t background) {
    const int width = static_cast<int>(std::lround(size.width * scale));
    const int height = static_cast<int>(std::lround(size.height * scale));
    if (width <= 0 || height <= 0 || width > largestSide || height > largestSide) return {};
    Bitmap picture = Bitmap::clear(width, height);
    std::lock_guard guard(SimFonts::lock());
    SurfaceHandle surface(cairo_image_surface_create_for_data(picture.bytes.data(), CAIRO_FORMAT_ARGB32, width, height,
                                                              static_cast<int>(picture.bytesPerRow())),
                          &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    ContextHandle context(cairo_create(surface.get()), &cairo_destroy);
    cairo_t* cr = context.get();
    setColour(cr, background);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    std::vector<double> groups;  // the opacity of each open group
    for (const auto& drawing : drawings) {
        if (const auto* begin = std::get_if<DrawCommand::BeginGroup>(&drawing)) groups.push_back(begin->opacity);
        if (std::holds_alternative<DrawCommand::EndGroup>(drawing)) {
            if (groups.empty()) continue;
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, std::clamp(groups.back(), 0.0, 1.0));
            groups.pop_back();
            continue;
        }
        std::visit(Draw{cr}, drawing);
    }
    while (!groups.empty()) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::clamp(groups.back(), 0.0, 1.0));
        groups.pop_back();
    }
    cairo_surface_flush(surface.get());
    return picture;
}

} // namespace trelis
