#include "sim/SimCompositor.h"

#include "platform/Displays.h"
#include "platform/LayerDrawing.h"
#include "platform/Layers.h"

#include "platform/Clock.h"
#include "platform/WindowServer.h"
#include "platform/view/ViewGraphics.h"
#include "sim/SimDesktop.h"
#include "sim/SimFonts.h"
#include "sim/SimMenuCard.h"
#include "sim/SimSymbols.h"
#include "sim/SimWindowServer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <tuple>
#include <vector>

namespace trelis::SimCompositor {

namespace {

constexpr const char* agentPrefix = "com.apple.menuextra.";
constexpr double pi = std::numbers::pi;

struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

struct Text {
    std::string text;
    double size = 13;
    bool bold = false;
};

// The text laid out for `cr`'s current transform, kept between pictures: the bar's labels and
// menu titles are the same texts in every one. Owned by the cache; callers hold `SimFonts::lock()`.
PangoLayout* layout(cairo_t* cr, const Text& text) {
    static SimFonts::KeptLayouts kept;
    std::string key = text.text;
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(&text.size), sizeof text.size);
    key.push_back(text.bold ? 'b' : 'r');
    return kept.get(cr, key, [&] { return SimFonts::layout(cr, text.text, text.size, text.bold); });
}

double textWidth(cairo_t* cr, const Text& text) {
    PangoRectangle logical;
    pango_layout_get_extents(layout(cr, text), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

// Draws the text with its left edge at x, centred on cy.
void drawText(cairo_t* cr, const Text& text, double x, double cy, Colour ink) {
    PangoLayout* lay = layout(cr, text);
    PangoRectangle logical;
    pango_layout_get_extents(lay, nullptr, &logical);
    cairo_save(cr);
    cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, ink.a);
    cairo_move_to(cr, x, cy - static_cast<double>(logical.height) / PANGO_SCALE / 2);
    pango_cairo_show_layout(cr, lay);
    cairo_restore(cr);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// The drawings: each fills or strokes inside the square (x, y, s, s) with the current source.
using Drawing = std::function<void(cairo_t*, double x, double y, double s)>;

const std::map<std::string, Drawing>& drawings() {
    static const std::map<std::string, Drawing> table{
        {"circle", [](cairo_t* cr, double x, double y, double s) {
             cairo_arc(cr, x + s / 2, y + s / 2, s * 0.38, 0, 2 * pi);
             cairo_stroke(cr);
         }},
        {"controlcenter", [](cairo_t* cr, double x, double y, double s) {
             for (double row : {0.28, 0.72}) {
                 roundedRect(cr, x + s * 0.08, y + s * row - s * 0.16, s * 0.84, s * 0.32, s * 0.16);
                 cairo_stroke(cr);
                 cairo_arc(cr, x + s * (row < 0.5 ? 0.3 : 0.7), y + s * row, s * 0.1, 0, 2 * pi);
                 cairo_fill(cr);
             }
         }},
        {"battery", [](cairo_t* cr, double x, double y, double s) {
             roundedRect(cr, x, y + s * 0.3, s * 0.88, s * 0.42, s * 0.1);
             cairo_stroke(cr);
             cairo_rectangle(cr, x + s * 0.1, y + s * 0.38, s * 0.56, s * 0.26);
             cairo_rectangle(cr, x + s * 0.92, y + s * 0.43, s * 0.08, s * 0.16);
             cairo_fill(cr);
         }},
        {"wifi", [](cairo_t* cr, double x, double y, double s) {
             const double cx = x + s / 2, cy = y + s * 0.85;
             for (double radius : {0.3, 0.55, 0.8}) {
                 cairo_arc(cr, cx, cy, s * radius, -3 * pi / 4, -pi / 4);
                 cairo_stroke(cr);
             }
             cairo_arc(cr, cx, cy - s * 0.04, s * 0.08, 0, 2 * pi);
             cairo_fill(cr);
         }},
        {"sound", [](cairo_t* cr, double x, double y, double s) {
             cairo_move_to(cr, x + s * 0.1, y + s * 0.38);
             cairo_line_to(cr, x + s * 0.3, y + s * 0.38);
             cairo_line_to(cr, x + s * 0.55, y + s * 0.15);
             cairo_line_to(cr, x + s * 0.55, y + s * 0.85);
             cairo_line_to(cr, x + s * 0.3, y + s * 0.62);
             cairo_line_to(cr, x + s * 0.1, y + s * 0.62);
             cairo_close_path(cr);
             cairo_fill(cr);
             cairo_arc(cr, x + s * 0.55, y + s / 2, s * 0.3, -pi / 4, pi / 4);
             cairo_stroke(cr);
         }},
        {"cloud", [](cairo_t* cr, double x, double y, double s) {
             cairo_arc(cr, x + s * 0.32, y + s * 0.58, s * 0.2, 0, 2 * pi);
             cairo_arc(cr, x + s * 0.55, y + s * 0.45, s * 0.26, 0, 2 * pi);
             cairo_arc(cr, x + s * 0.76, y + s * 0.62, s * 0.17, 0, 2 * pi);
             cairo_fill(cr);
         }},
        {"bubble", [](cairo_t* cr, double x, double y, double s) {
             roundedRect(cr, x + s * 0.05, y + s * 0.12, s * 0.9, s * 0.6, s * 0.18);
             cairo_move_to(cr, x + s * 0.25, y + s * 0.7);
             cairo_line_to(cr, x + s * 0.2, y + s * 0.95);
             cairo_line_to(cr, x + s * 0.48, y + s * 0.7);
             cairo_fill(cr);
         }},
        {"camera", [](cairo_t* cr, double x, double y, double s) {
             roundedRect(cr, x + s * 0.02, y + s * 0.28, s * 0.64, s * 0.46, s * 0.1);
             cairo_fill(cr);
             cairo_move_to(cr, x + s * 0.7, y + s * 0.5);
             cairo_line_to(cr, x + s * 0.98, y + s * 0.3);
             cairo_line_to(cr, x + s * 0.98, y + s * 0.72);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
        {"key", [](cairo_t* cr, double x, double y, double s) {
             cairo_arc(cr, x + s * 0.3, y + s * 0.5, s * 0.22, 0, 2 * pi);
             cairo_stroke(cr);
             cairo_move_to(cr, x + s * 0.52, y + s * 0.5);
             cairo_line_to(cr, x + s * 0.95, y + s * 0.5);
             cairo_move_to(cr, x + s * 0.8, y + s * 0.5);
             cairo_line_to(cr, x + s * 0.8, y + s * 0.72);
             cairo_stroke(cr);
         }},
        {"crate", [](cairo_t* cr, double x, double y, double s) {
             cairo_rectangle(cr, x + s * 0.1, y + s * 0.2, s * 0.8, s * 0.6);
             cairo_move_to(cr, x + s * 0.1, y + s * 0.2);
             cairo_line_to(cr, x + s * 0.9, y + s * 0.8);
             cairo_move_to(cr, x + s * 0.9, y + s * 0.2);
             cairo_line_to(cr, x + s * 0.1, y + s * 0.8);
             cairo_stroke(cr);
         }},
        {"note", [](cairo_t* cr, double x, double y, double s) {
             cairo_arc(cr, x + s * 0.3, y + s * 0.75, s * 0.15, 0, 2 * pi);
             cairo_fill(cr);
             cairo_rectangle(cr, x + s * 0.41, y + s * 0.12, s * 0.08, s * 0.63);
             cairo_fill(cr);
             cairo_move_to(cr, x + s * 0.49, y + s * 0.12);
             cairo_line_to(cr, x + s * 0.85, y + s * 0.3);
             cairo_stroke(cr);
         }},
        {"sun", [](cairo_t* cr, double x, double y, double s) {
             cairo_arc(cr, x + s / 2, y + s / 2, s * 0.2, 0, 2 * pi);
             cairo_fill(cr);
             for (int ray = 0; ray < 8; ++ray) {
                 const double angle = ray * pi / 4;
                 cairo_move_to(cr, x + s / 2 + std::cos(angle) * s * 0.3, y + s / 2 + std::sin(angle) * s * 0.3);
                 cairo_line_to(cr, x + s / 2 + std::cos(angle) * s * 0.46, y + s / 2 + std::sin(angle) * s * 0.46);
             }
             cairo_stroke(cr);
         }},
        {"gauge", [](cairo_t* cr, double x, double y, double s) {
             cairo_arc(cr, x + s / 2, y + s * 0.7, s * 0.42, pi, 2 * pi);
             cairo_stroke(cr);
             cairo_move_to(cr, x + s / 2, y + s * 0.7);
             cairo_line_to(cr, x + s * 0.75, y + s * 0.38);
             cairo_stroke(cr);
         }},
        {"grid", [](cairo_t* cr, double x, double y, double s) {
             for (int column = 0; column < 2; ++column)
                 for (int row = 0; row < 2; ++row)
                     cairo_rectangle(cr, x + s * (0.1 + 0.45 * column), y + s * (0.1 + 0.45 * row), s * 0.35, s * 0.35);
             cairo_fill(cr);
         }},
        {"moon", [](cairo_t* cr, double x, double y, double s) {
             cairo_arc(cr, x + s / 2, y + s / 2, s * 0.4, pi / 3, 5 * pi / 3);
             cairo_arc_negative(cr, x + s * 0.72, y + s / 2, s * 0.32, 4 * pi / 3, 2 * pi / 3);
             cairo_fill(cr);
         }},
        {"page", [](cairo_t* cr, double x, double y, double s) {
             cairo_rectangle(cr, x + s * 0.2, y + s * 0.08, s * 0.6, s * 0.84);
             cairo_stroke(cr);
             for (double line : {0.3, 0.48, 0.66}) {
                 cairo_move_to(cr, x + s * 0.32, y + s * line);
                 cairo_line_to(cr, x + s * 0.68, y + s * line);
             }
             cairo_stroke(cr);
         }},
        {"shield", [](cairo_t* cr, double x, double y, double s) {
             cairo_move_to(cr, x + s / 2, y + s * 0.05);
             cairo_line_to(cr, x + s * 0.88, y + s * 0.2);
             cairo_curve_to(cr, x + s * 0.88, y + s * 0.6, x + s * 0.7, y + s * 0.85, x + s / 2, y + s * 0.97);
             cairo_curve_to(cr, x + s * 0.3, y + s * 0.85, x + s * 0.12, y + s * 0.6, x + s * 0.12, y + s * 0.2);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
        {"chevron.left", [](cairo_t* cr, double x, double y, double s) {
             cairo_move_to(cr, x + s * 0.65, y + s * 0.15);
             cairo_line_to(cr, x + s * 0.3, y + s * 0.5);
             cairo_line_to(cr, x + s * 0.65, y + s * 0.85);
             cairo_stroke(cr);
         }},
        {"chevron.right", [](cairo_t* cr, double x, double y, double s) {
             cairo_move_to(cr, x + s * 0.35, y + s * 0.15);
             cairo_line_to(cr, x + s * 0.7, y + s * 0.5);
             cairo_line_to(cr, x + s * 0.35, y + s * 0.85);
             cairo_stroke(cr);
         }},
        {"separator", [](cairo_t* cr, double x, double y, double s) {
             cairo_move_to(cr, x + s / 2, y + s * 0.1);
             cairo_line_to(cr, x + s / 2, y + s * 0.9);
             cairo_stroke(cr);
         }},
        {"dot", [](cairo_t* cr, double x, double y, double s) {
             cairo_arc(cr, x + s / 2, y + s / 2, s * 0.12, 0, 2 * pi);
             cairo_fill(cr);
         }},
        {"dashed", [](cairo_t* cr, double x, double y, double s) {
             const double dash[] = {2.0, 2.0};
             cairo_set_dash(cr, dash, 2, 0);
             roundedRect(cr, x + s * 0.1, y + s * 0.2, s * 0.8, s * 0.6, s * 0.1);
             cairo_stroke(cr);
             cairo_set_dash(cr, nullptr, 0, 0);
         }},
    };
    return table;
}

// Stable across runs and machines (unlike std::hash).
std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
    return hash;
}

// The drawing for a symbol name the program gives its own items.
std::string drawingForSymbol(const std::string& symbol) {
    if (drawings().contains(symbol)) return symbol;
    if (symbol.find("hevron") != std::string::npos)
        return symbol.find("right") != std::string::npos ? "chevron.right" : "chevron.left";
    if (symbol.find("dashed") != std::string::npos) return "dashed";
    if (symbol.find("dot") != std::string::npos) return "dot";
    if (symbol.find("separator") != std::string::npos) return "separator";
    return "circle";
}

// The time of day in UTC from the runtime's wall clock (virtual in tests and the demo), so the
// picture does not depend on the machine's time zone.
std::string clockText() {
    const double seconds = WallClock::secondsSince1970();
    std::time_t when = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    gmtime_r(&when, &parts);
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s %d %s  %02d:%02d", days[static_cast<std::size_t>(parts.tm_wday)], parts.tm_mday,
                  months[static_cast<std::size_t>(parts.tm_mon)], parts.tm_hour, parts.tm_min);
    return text;
}

// The system's accent colour (blue), the same in light and dark.
constexpr Colour accent{0.0, 0.48, 1.0};

struct Look {
    Colour top, bottom, bar, ink;
};

Look lookOf(SimAppearance appearance) {
    if (appearance == SimAppearance::dark)
        return {{0.10, 0.12, 0.26}, {0.28, 0.11, 0.30}, {0.10, 0.10, 0.12, 0.55}, {1, 1, 1, 1}};
    return {{0.38, 0.58, 0.86}, {0.80, 0.58, 0.78}, {1, 1, 1, 0.6}, {0.08, 0.08, 0.1, 1}};
}

void drawBackdrop(cairo_t* cr, const Display& display, Look look, const std::optional<std::string>& picture) {
    const double w = display.bounds.width(), h = display.bounds.height();
    if (picture) {
        // Another desktop picture: the wallpaper's colours move by the picture's own hash.
        const std::uint32_t hash = fnv1a(*picture);
        const Colour tint{((hash >> 16) & 0xFF) / 255.0, ((hash >> 8) & 0xFF) / 255.0, (hash & 0xFF) / 255.0};
        look.top = {(look.top.r + tint.r) / 2, (look.top.g + tint.g) / 2, (look.top.b + tint.b) / 2};
        look.bottom = {(look.bottom.r + tint.b) / 2, (look.bottom.g + tint.r) / 2, (look.bottom.b + tint.g) / 2};
    }
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, w * 0.3, h);
    cairo_pattern_add_color_stop_rgb(gradient, 0, look.top.r, look.top.g, look.top.b);
    cairo_pattern_add_color_stop_rgb(gradient, 1, look.bottom.r, look.bottom.g, look.bottom.b);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    // Two soft hills, so that what lies behind the bar is not one flat colour.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    cairo_arc(cr, w * 0.25, h * 1.1, h * 0.8, 0, 2 * pi);
    cairo_fill(cr);
    cairo_arc(cr, w * 0.8, -h * 0.2, h * 0.45, 0, 2 * pi);
    cairo_fill(cr);

    cairo_set_source_rgba(cr, look.bar.r, look.bar.g, look.bar.b, look.bar.a);
    cairo_rectangle(cr, 0, 0, w, display.barHeight);
    cairo_fill(cr);

    if (display.auxiliaryTopRightArea) {
        // The housing sits in the middle of the top edge, up to the area right of it.
        const double right = display.auxiliaryTopRightArea->minX() - display.bounds.minX();
        const double left = w - right;
        if (right > left) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            roundedRect(cr, left, -8, right - left, display.barHeight + 8, 8);
            cairo_fill(cr);
        }
    }
}

bool isPill(const SimItemSpec& spec) {
    return spec.identifier &&
           (spec.identifier->starts_with("live-activity-pill-") || spec.identifier->starts_with("av-module-pill-"));
}

// A Live Activity pill as the system draws it: a dark capsule with the activity's logos, and its
// symbols and texts in white, where the agent places them, which is where Accessibility reports them.
void drawPill(cairo_t* cr, const SimDesktop& desktop, SimItemKey key, Rect local, double barHeight, double shift) {
    cairo_save(cr);
    cairo_rectangle(cr, local.minX(), 0, local.width(), barHeight);
    cairo_clip(cr);
    cairo_translate(cr, -shift, 0);
    const double height = std::max(8.0, barHeight - 4);
    const Rect capsule = Rect::make(local.minX() + 1, (barHeight - height) / 2, std::max(0.0, local.width() - 2), height);
    cairo_set_source_rgba(cr, 0.07, 0.07, 0.08, 0.92);
    roundedRect(cr, capsule.minX(), capsule.minY(), capsule.width(), capsule.height(), capsule.height() / 2);
    cairo_fill(cr);
    const auto measure = [&](const std::string& text) {
        PangoRectangle logical;
        pango_layout_get_extents(layout(cr, Text{text, SimPills::textSize, false}), nullptr, &logical);
        return Size{static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
    };
    for (const auto& part : desktop.pills.parts(key, desktop.now(), Size{local.width(), barHeight}, measure)) {
        const Rect at = Rect::make(local.minX() + part.frame.minX(), part.frame.minY(), part.frame.width(), part.frame.height());
        if (part.text) {
            if (!part.content.empty()) drawText(cr, Text{part.content, SimPills::textSize, false}, at.minX(), at.midY(), {1, 1, 1, 1});
            continue;
        }
        if (SimSymbols::draws(part.content)) {
            // A symbol of the system's set is drawn in the pill's white, as its texts are; any
            // other image is the activity's own logo.
            const double side = std::min(at.width(), at.height());
            cairo_set_source_rgb(cr, 1, 1, 1);
            SimSymbols::draw(cr, part.content, at.midX() - side / 2, at.midY() - side / 2, side);
            continue;
        }
        const std::uint32_t hash = fnv1a(part.content);
        cairo_set_source_rgb(cr, 0.3 + ((hash >> 16) & 0x7F) / 255.0, 0.3 + ((hash >> 8) & 0x7F) / 255.0, 0.3 + (hash & 0x7F) / 255.0);
        roundedRect(cr, at.minX(), at.minY(), at.width(), at.height(), std::min(at.width(), at.height()) * 0.25);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// A picture of premultiplied pixels scaled into `size` points at `origin`; a template one draws
// its coverage in `cr`'s current source.
void drawPicture(cairo_t* cr, const Bitmap& picture, Point origin, Size size, bool isTemplate) {
    Bitmap copy = picture;  // cairo wants a writable buffer; the surface only reads it
    cairo_surface_t* surface = cairo_image_surface_create_for_data(copy.bytes.data(), CAIRO_FORMAT_ARGB32, copy.width,
                                                                   copy.height, static_cast<int>(copy.bytesPerRow()));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return cairo_surface_destroy(surface);
    cairo_save(cr);
    cairo_translate(cr, origin.x, origin.y);
    cairo_scale(cr, size.width / copy.width, size.height / copy.height);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    if (isTemplate) {
        cairo_mask(cr, pattern);
    } else {
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

void drawItem(cairo_t* cr, const SimDesktop& desktop, SimItemKey key, const SimItemSpec& spec, Rect local,
              double barHeight, Look look, double shift = 0) {
    if (isPill(spec)) return drawPill(cr, desktop, key, local, barHeight, shift);
    const double cy = barHeight / 2;
    if (spec.highlighted) {
        cairo_set_source_rgb(cr, 0.85, 0.2, 0.25);
        roundedRect(cr, local.minX() + 1, 3, local.width() - 2, barHeight - 6, 5);
        cairo_fill(cr);
        look.ink = {1, 1, 1, 1};
    }
    cairo_set_source_rgba(cr, look.ink.r, look.ink.g, look.ink.b, look.ink.a);
    std::optional<std::string> text = spec.text && !spec.text->empty() ? spec.text : std::nullopt;
    std::optional<std::string> drawing;
    std::optional<std::string> symbol;
    if (spec.symbol && SimSymbols::draws(*spec.symbol) && !drawings().contains(*spec.symbol)) symbol = spec.symbol;
    if (!text && !symbol && !spec.picture && spec.symbol) drawing = drawingForSymbol(*spec.symbol);
    if (!text && !drawing && !symbol && !spec.picture && spec.identifier && spec.identifier->starts_with(agentPrefix)) {
        const std::string kind = spec.identifier->substr(std::string(agentPrefix).size());
        if (kind == "clock") text = clockText();
        else drawing = drawings().contains(kind) ? kind : "circle";
    }
    if (!text && !drawing && !symbol && !spec.picture) {
        static const std::array<const char*, 12> apps{"cloud", "bubble", "camera", "key",  "crate", "note",
                                                      "sun",   "gauge",  "grid",   "moon", "page",  "shield"};
        auto host = desktop.hostBundle(spec.pid);
        drawing = apps[fnv1a(host.value_or(spec.title.value_or(""))) % apps.size()];
    }
    cairo_save(cr);
    cairo_rectangle(cr, local.minX(), 0, local.width(), barHeight);
    cairo_clip(cr);
    cairo_translate(cr, -shift, 0);
    const double size = std::min(16.0, std::max(8.0, barHeight - 8));
    // A symbol configured to a point size takes the side a view gives a symbol of that size.
    const double symbolSide = spec.symbolPointSize ? std::round(*spec.symbolPointSize * 1.25) : size;
    if (spec.picture) {
        // The owner's picture at its own size in points, leading a title when there is one.
        const Size size{spec.picture->width / 2.0, spec.picture->height / 2.0};
        const double x = text ? local.minX() + 5 : local.midX() - size.width / 2;
        drawPicture(cr, *spec.picture, Point{x, cy - size.height / 2}, size, spec.pictureIsTemplate);
        if (text) drawText(cr, Text{*text, 13, false}, x + size.width + 3, cy, look.ink);
    } else if (text && symbol) {
        // A picture and a title: the picture leading, the title after it, as the bar lays out a
        // button with both.
        SimSymbols::draw(cr, *symbol, local.minX() + 5, cy - symbolSide / 2, symbolSide);
        drawText(cr, Text{*text, 13, false}, local.minX() + 5 + symbolSide + 3, cy, look.ink);
    } else if (text) {
        Text label{*text, 13, false};
        const double width = textWidth(cr, label);
        drawText(cr, label, local.midX() - width / 2, cy, look.ink);
    } else if (symbol) {
        SimSymbols::draw(cr, *symbol, local.midX() - symbolSide / 2, cy - symbolSide / 2, symbolSide);
    } else {
        cairo_set_line_width(cr, 1.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        drawings().at(*drawing)(cr, local.midX() - symbolSide / 2, cy - symbolSide / 2, symbolSide);
    }
    if (spec.accentDot) {
        // The button spans the bar's height; its dot keeps the top-right corner.
        const double size = spec.accentDot->size, inset = spec.accentDot->inset;
        if (const std::uint32_t c = spec.accentDot->colour)
            cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
        else
            cairo_set_source_rgb(cr, accent.r, accent.g, accent.b);
        cairo_arc(cr, local.maxX() - inset - size / 2, inset + size / 2, size / 2, 0, 2 * pi);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void drawMenus(cairo_t* cr, const SimDesktop& desktop, const Display& display, const Look& look) {
    const double cy = display.barHeight / 2;
    cairo_set_source_rgba(cr, look.ink.r, look.ink.g, look.ink.b, look.ink.a);
    // The system's menu: a small filled leaf.
    cairo_save(cr);
    cairo_translate(cr, 20, cy);
    cairo_scale(cr, 1, 1.2);
    cairo_arc(cr, 0, 0, 6, 0, 2 * pi);
    cairo_restore(cr);
    cairo_fill(cr);
    auto front = desktop.frontmostApplication();
    if (!front || !front->localizedName) return;
    double x = 42;
    Text name{*front->localizedName, 13, true};
    drawText(cr, name, x, cy, look.ink);
    x += textWidth(cr, name) + 20;
    for (const char* menu : {"File", "Edit", "View", "Window", "Help"}) {
        Text title{menu, 13, false};
        drawText(cr, title, x, cy, look.ink);
        x += textWidth(cr, title) + 20;
    }
}

void drawMenuBarWindow(cairo_t* cr, const SimDesktop& desktop, const Display& display, Point origin) {
    const Look look = lookOf(desktop.appearance());
    cairo_save(cr);
    cairo_translate(cr, display.bounds.minX() - origin.x, display.bounds.minY() - origin.y);
    cairo_rectangle(cr, 0, 0, display.bounds.width(), display.barHeight);
    cairo_clip(cr);
    drawMenus(cr, desktop, display, look);
    const auto toggle = desktop.overflowToggle(display.displayID);
    for (const auto& placed : desktop.bar(display.displayID)) {
        auto spec = desktop.item(placed.key);
        if (!spec) continue;
        // Behind the collapsed « an item keeps a frame where the toggle stands, but is not seen.
        if (toggle && !toggle->expanded && desktop.isBehindOverflow(placed.key)) continue;
        Rect local = Rect::make(placed.frame.minX() - display.bounds.minX(), 0, placed.frame.width(), display.barHeight);
        drawItem(cr, desktop, placed.key, *spec, local, display.barHeight, look, desktop.drawingShift(placed.key));
    }
    if (toggle) {
        const Text mark{toggle->expanded ? "»" : "«", 15, false};
        drawText(cr, mark, toggle->frame.midX() - display.bounds.minX() - textWidth(cr, mark) / 2, display.barHeight / 2,
                 look.ink);
    }
    cairo_restore(cr);
}

using SurfaceHandle = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

constexpr int largestSide = 16384;

// The whole pixels that `area` (in `cr`'s user space) covers within the device rectangle from
// (0, 0) to (width, height).
std::optional<PixelArea> pixelsWithin(cairo_t* cr, Rect area, int width, int height) {
    double left = area.minX(), top = area.minY(), right = area.maxX(), bottom = area.maxY();
    cairo_user_to_device(cr, &left, &top);
    cairo_user_to_device(cr, &right, &bottom);
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(left, right))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(top, bottom))));
    const int x1 = std::min(width, static_cast<int>(std::ceil(std::max(left, right))));
    const int y1 = std::min(height, static_cast<int>(std::ceil(std::max(top, bottom))));
    if (x1 <= x0 || y1 <= y0 || x1 - x0 > largestSide || y1 - y0 > largestSide) return std::nullopt;
    return PixelArea{x0, y0, x1 - x0, y1 - y0};
}

// A band of whole rows of a larger picture, drawn on its own: its target's device offset places
// the band's first row, so everything draws in the whole picture's coordinates. What lies behind
// a backdrop is read from the target and blurred with the picture's edges as its edges, so a
// band can draw a backdrop only when it holds every row the blur reads; otherwise it notes the
// rows wanted and the band is drawn again holding them.
struct Band {
    int first = 0, rows = 0, pictureHeight = 0;
    int wantedFirst = 0, wantedEnd = 0;
    bool wantsMore = false;
};
const cairo_user_data_key_t bandKey{};

// The whole pixels of the picture being composed that `area` covers, as `pixelArea` gives them
// for the whole picture, in the picture's device coordinates; none where the band being drawn
// holds none of them, or only some (noted on the band).
std::optional<PixelArea> areaToRead(cairo_t* cr, Rect area) {
    cairo_surface_t* target = cairo_get_target(cr);
    auto* band = static_cast<Band*>(cairo_surface_get_user_data(target, &bandKey));
    if (!band) return pixelArea(cr, area);
    const auto pixels = pixelsWithin(cr, area, cairo_image_surface_get_width(target), band->pictureHeight);
    if (!pixels) return std::nullopt;
    const int y0 = pixels->y0, y1 = pixels->y0 + pixels->height, end = band->first + band->rows;
    if (y1 <= band->first || y0 >= end) return std::nullopt;
    if (y0 < band->first || y1 > end) {
        band->wantedFirst = band->wantsMore ? std::min(band->wantedFirst, y0) : y0;
        band->wantedEnd = band->wantsMore ? std::max(band->wantedEnd, y1) : y1;
        band->wantsMore = true;
        return std::nullopt;
    }
    return pixels;
}

// What the picture shows behind a window's backdrop, blurred, inside the backdrop's shape (as
// much of it as the window's alpha lets through).
void drawBehindBackdrop(cairo_t* cr, const WindowBackdrop& backdrop, Rect window, double alpha) {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE || backdrop.frame.isEmpty() || backdrop.radius <= 0) return;
    const Rect frame = Rect::make(window.minX() + backdrop.frame.minX(), window.minY() + backdrop.frame.minY(),
                                  backdrop.frame.width(), backdrop.frame.height());
    const double reach = backdrop.radius * 1.5 + 1;
    const auto area = areaToRead(cr, Rect::make(frame.minX() - reach, frame.minY() - reach, frame.width() + 2 * reach,
                                                frame.height() + 2 * reach));
    if (!area) return;
    const int x0 = area->x0, y0 = area->y0;
    SurfaceHandle behind(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area->width, area->height), &cairo_surface_destroy);
    if (cairo_surface_status(behind.get()) != CAIRO_STATUS_SUCCESS) return;
    {
        cairo_t* copy = cairo_create(behind.get());
        cairo_set_source_surface(copy, target, -x0, -y0);
        cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
        cairo_paint(copy);
        cairo_destroy(copy);
    }
    cairo_matrix_t points;
    cairo_get_matrix(cr, &points);
    blurPicture(behind.get(), backdrop.radius / 2 * std::sqrt(std::abs(points.xx * points.yy - points.xy * points.yx)), true);
    cairo_save(cr);
    roundedRect(cr, frame.minX(), frame.minY(), frame.width(), frame.height(), backdrop.cornerRadius);
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, behind.get(), x0, y0);
    cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
    cairo_restore(cr);
}

// A titled window's corners are rounded this much.
constexpr double windowCornerRadius = 10;

// A soft shadow around and a little below the window's shape, outside it only (a translucent
// window shows no shadow through itself): the shape, grown a little, blurred and dropped.
constexpr double shadowReach = 14, shadowDrop = 6;

// All a window's shadow around `shape` can touch.
Rect shadowExtent(Rect shape) {
    return Rect::make(shape.minX() - shadowReach * 2, shape.minY() - shadowReach * 2, shape.width() + shadowReach * 4,
                      shape.height() + shadowReach * 4 + shadowDrop);
}

// Limits what follows to the whole device pixels around `area` (the compositor only scales and
// moves), so that a group pushed next is as large as what it draws instead of the whole picture
// (a full display at 2× is 24 MB), while the clip, on pixel edges, changes no pixel.
void clipToPixelsAround(cairo_t* cr, Rect area) {
    double x0 = area.minX(), y0 = area.minY(), x1 = area.maxX(), y1 = area.maxY();
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    const double left = std::floor(std::min(x0, x1)), top = std::floor(std::min(y0, y1));
    cairo_rectangle(cr, left, top, std::ceil(std::max(x0, x1)) - left, std::ceil(std::max(y0, y1)) - top);
    cairo_clip(cr);
    cairo_set_matrix(cr, &matrix);
}

// The shadow's blur: three box passes of this radius (in points) come close to a Gaussian of
// about 7.5 pt; the shape grows by `shadowSpread` first and darkens at most `shadowAlpha`.
constexpr int shadowBox = 7, shadowPasses = 3;
constexpr double shadowSpread = 2, shadowAlpha = 0.5;
constexpr int shadowPad = static_cast<int>(shadowSpread) + shadowBox * shadowPasses + 1;

// One pass of a running-sum box blur along rows (`step` 1) or columns (`step` the stride).
void boxPass(std::vector<std::uint8_t>& data, int lines, int length, std::ptrdiff_t lineStep, std::ptrdiff_t step) {
    std::vector<int> line(static_cast<std::size_t>(length));
    const int span = 2 * shadowBox + 1;
    for (int l = 0; l < lines; ++l) {
        std::uint8_t* base = data.data() + l * lineStep;
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = base[i * step];
        int sum = 0;
        for (int i = -shadowBox; i <= shadowBox; ++i)
            if (i >= 0 && i < length) sum += line[static_cast<std::size_t>(i)];
        for (int i = 0; i < length; ++i) {
            base[i * step] = static_cast<std::uint8_t>((sum + span / 2) / span);
            const int out = i - shadowBox, in = i + shadowBox + 1;
            if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
            if (in < length) sum += line[static_cast<std::size_t>(in)];
        }
    }
}

// The blurred mask of a rounded rectangle this size, at one pixel a point, `shadowPad` around it;
// kept for the sizes last asked (windows keep their sizes from picture to picture).
std::shared_ptr<cairo_surface_t> shadowMask(double width, double height, double radius) {
    using Key = std::tuple<long, long, long>;
    static std::mutex masksLock;
    static std::map<Key, std::shared_ptr<cairo_surface_t>> masks;
    static std::vector<Key> used;
    const Key key{std::lround(width * 4), std::lround(height * 4), std::lround(radius * 4)};
    std::lock_guard guard(masksLock);
    if (auto found = masks.find(key); found != masks.end()) return found->second;
    const int w = static_cast<int>(std::ceil(width)) + 2 * shadowPad, h = static_cast<int>(std::ceil(height)) + 2 * shadowPad;
    std::shared_ptr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_t* cr = cairo_create(surface.get());
    roundedRect(cr, shadowPad - shadowSpread, shadowPad - shadowSpread, width + 2 * shadowSpread,
                height + 2 * shadowSpread, radius + shadowSpread);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    std::vector<std::uint8_t> data(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) std::memcpy(data.data() + static_cast<std::ptrdiff_t>(y) * w, pixels + y * stride, static_cast<std::size_t>(w));
    for (int pass = 0; pass < shadowPasses; ++pass) {
        boxPass(data, h, w, w, 1);
        boxPass(data, w, h, 1, w);
    }
    for (int y = 0; y < h; ++y) std::memcpy(pixels + y * stride, data.data() + static_cast<std::ptrdiff_t>(y) * w, static_cast<std::size_t>(w));
    cairo_surface_mark_dirty(surface.get());
    constexpr std::size_t kept = 16;
    if (used.size() >= kept) {
        masks.erase(used.front());
        used.erase(used.begin());
    }
    used.push_back(key);
    masks.emplace(key, surface);
    return surface;
}

void drawWindowShadow(cairo_t* cr, Rect shape, double radius) {
    const auto mask = shadowMask(shape.width(), shape.height(), radius);
    if (!mask) return;
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    const Rect extent = shadowExtent(shape);
    cairo_rectangle(cr, extent.minX(), extent.minY(), extent.width(), extent.height());
    roundedRect(cr, shape.minX(), shape.minY(), shape.width(), shape.height(), radius);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, shadowAlpha);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.get());
    cairo_matrix_t place;
    cairo_matrix_init_translate(&place, -(shape.minX() - shadowPad), -(shape.minY() - shadowPad + shadowDrop));
    cairo_pattern_set_matrix(pattern, &place);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

// The title bar of a titled window: its strip and title when it stands above the content, and the
// close, miniaturise and zoom buttons, each grey when the window's style does not allow it. The
// strip is the system's chrome, so it takes the system's appearance, as the window's content does.
void drawTitleBar(cairo_t* cr, const WindowSpec& spec, Rect bar, bool overContent, SimAppearance appearance) {
    const bool dark = appearance == SimAppearance::dark;
    if (!overContent) {
        const Colour strip = dark ? Colour{0.17, 0.17, 0.18} : Colour{0.925, 0.925, 0.93};
        cairo_set_source_rgb(cr, strip.r, strip.g, strip.b);
        cairo_rectangle(cr, bar.minX(), bar.minY(), bar.width(), bar.height());
        cairo_fill(cr);
        if (dark) cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
        else cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
        cairo_rectangle(cr, bar.minX(), bar.maxY() - 1, bar.width(), 1);
        cairo_fill(cr);
        if (spec.title && !spec.title->empty()) {
            Text title{*spec.title, 13, true};
            const double width = textWidth(cr, title);
            cairo_save(cr);
            cairo_rectangle(cr, bar.minX() + 72, bar.minY(), std::max(0.0, bar.width() - 144), bar.height());
            cairo_clip(cr);
            drawText(cr, title, bar.midX() - width / 2, bar.midY(),
                     dark ? Colour{0.88, 0.88, 0.9, 1} : Colour{0.25, 0.25, 0.27, 1});
            cairo_restore(cr);
        }
    }
    using Button = SimWindowServer::TitleButton;
    const std::array<std::pair<Button, Colour>, 3> buttons{std::pair{Button::close, Colour{1.0, 0.37, 0.34}},
                                                            std::pair{Button::miniaturize, Colour{1.0, 0.74, 0.18}},
                                                            std::pair{Button::zoom, Colour{0.16, 0.79, 0.25}}};
    for (const auto& [button, colour] : buttons) {
        const Rect frame = SimWindowServer::titleButtonFrame(bar, button);
        const bool enabled = SimWindowServer::titleButtonEnabled(spec, button);
        const Colour fill = enabled ? colour : dark ? Colour{0.36, 0.36, 0.38} : Colour{0.82, 0.82, 0.83};
        cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
        cairo_arc(cr, frame.midX(), frame.midY(), frame.width() / 2, 0, 2 * pi);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
    }
}

void drawOrdinaryWindow(cairo_t* cr, const SimWindowServer::Layer& layer, Point origin, SimAppearance appearance) {
    const auto& spec = layer.state.spec;
    const Rect frame = Rect::make(layer.bounds.minX() - origin.x, layer.bounds.minY() - origin.y, layer.bounds.width(),
                                  layer.bounds.height());
    if (frame.isEmpty() || spec.alpha <= 0) return;
    const auto bar = SimWindowServer::titleBar(spec, frame);
    const bool overContent = (spec.styleMask & WindowStyle::fullSizeContentView) != 0;
    // The window's whole shape: its content and a title bar above it.
    const Rect shape = bar && !overContent ? Rect::make(frame.minX(), bar->minY(), frame.width(), frame.height() + bar->height())
                                           : frame;
    // A borderless window shapes itself: its material's corners are its corners, and its shadow
    // falls around its material, not around the clear margin the window may keep beside it.
    const double radius = bar ? windowCornerRadius : spec.backdrops.empty() ? 0 : spec.backdrops.front().cornerRadius;
    Rect shadowShape = shape;
    if (!bar && !spec.backdrops.empty() && !spec.backdrops.front().frame.isEmpty()) {
        const Rect material = spec.backdrops.front().frame;
        shadowShape = Rect::make(frame.minX() + material.minX(), frame.minY() + material.minY(), material.width(),
                                 material.height());
    }
    if (spec.hasShadow) {
        cairo_save(cr);
        clipToPixelsAround(cr, shadowExtent(shadowShape));
        cairo_push_group(cr);
        drawWindowShadow(cr, shadowShape, radius);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, spec.alpha);
        cairo_restore(cr);
    }
    for (const WindowBackdrop& backdrop : spec.backdrops) drawBehindBackdrop(cr, backdrop, frame, spec.alpha);
    cairo_save(cr);
    clipToPixelsAround(cr, shape);
    cairo_push_group(cr);
    // A window draws nothing outside its shape: layers that reach past its frame are cut there.
    if (bar) roundedRect(cr, shape.minX(), shape.minY(), shape.width(), shape.height(), radius);
    else cairo_rectangle(cr, shape.minX(), shape.minY(), shape.width(), shape.height());
    cairo_clip(cr);
    if (spec.backgroundColour) {
        const WindowColour c = *spec.backgroundColour;
        cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              ((c >> 24) & 0xFF) / 255.0);
        cairo_rectangle(cr, frame.minX(), frame.minY(), frame.width(), frame.height());
        cairo_fill(cr);
    }
    const auto& content = spec.content;
    if (content && !content->isEmpty() &&
        content->bytes.size() == static_cast<std::size_t>(content->width) * static_cast<std::size_t>(content->height) * 4) {
        SurfaceHandle picture(cairo_image_surface_create_for_data(const_cast<unsigned char*>(content->bytes.data()),
                                                                  CAIRO_FORMAT_ARGB32, content->width, content->height,
                                                                  static_cast<int>(content->bytesPerRow())),
                              &cairo_surface_destroy);
        cairo_save(cr);
        cairo_rectangle(cr, frame.minX(), frame.minY(), frame.width(), frame.height());
        cairo_clip(cr);
        cairo_translate(cr, frame.minX(), frame.minY());
        cairo_scale(cr, frame.width() / content->width, frame.height() / content->height);
        cairo_set_source_surface(cr, picture.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    if (spec.contentLayer) {
        cairo_save(cr);
        cairo_translate(cr, frame.minX(), frame.minY());
        trelis::drawLayerTree(cr, *spec.contentLayer, trelis::Layer::currentTime());
        cairo_restore(cr);
    }
    if (bar) drawTitleBar(cr, spec, *bar, overContent, appearance);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, spec.alpha);
    cairo_restore(cr);
}

void drawLayer(cairo_t* cr, const SimDesktop& desktop, const SimWindowServer::Layer& layer, Point origin) {
    switch (layer.kind) {
    case SimWindowServer::Layer::Kind::menuBar:
        for (const auto& display : desktop.activeDisplays())
            if (display.displayID == layer.displayID) drawMenuBarWindow(cr, desktop, display, origin);
        return;
    case SimWindowServer::Layer::Kind::hiddenBar:
        return;  // the agent's hidden bar is clear where it holds no item
    case SimWindowServer::Layer::Kind::missionControl:
        return;  // the shield is clear; what shows is the windows left on screen
    case SimWindowServer::Layer::Kind::ordinary:
        drawOrdinaryWindow(cr, layer, origin, desktop.appearance());
        return;
    }
}

// Runs `draw` on a cairo context over a fresh clear picture of the given size.
template <typename F> std::optional<Bitmap> paint(int width, int height, F draw) {
    if (width <= 0 || height <= 0 || width > largestSide || height > largestSide) return std::nullopt;
    Bitmap picture = Bitmap::clear(width, height);
    SurfaceHandle surface(cairo_image_surface_create_for_data(picture.bytes.data(), CAIRO_FORMAT_ARGB32, width, height,
                                                              static_cast<int>(picture.bytesPerRow())),
                          &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_t* cr = cairo_create(surface.get());
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return picture;
}

// The wallpaper and the bar's background change only with the display and the appearance. A part
// asked for again and again (the bar, which captures picture many times a second) is drawn once
// per scale and then copied: composing the bar band costs a copy of its pixels. Only the rows a
// part shows are kept, and only a few small parts: a whole display at 2x would keep 24 MB for
// pictures that are rare and drawn once.
struct BackdropKey {
    Display display;
    SimAppearance appearance = SimAppearance::light;
    double scaleX = 1, scaleY = 1;
    std::optional<std::string> picture = std::nullopt;
    int firstRow = 0, rows = 0;  // of the whole backdrop's pixels
    bool operator<(const BackdropKey& other) const {
        const auto tie = [](const BackdropKey& k) {
            const Rect aux = k.display.auxiliaryTopRightArea.value_or(Rect{});
            return std::tuple(k.display.displayID, k.display.bounds.width(), k.display.bounds.height(),
                              k.display.barHeight, aux.minX(), aux.width(), static_cast<int>(k.appearance), k.scaleX,
                              k.scaleY, k.picture.value_or(""), k.firstRow, k.rows);
        };
        return tie(*this) < tie(other);
    }
};

// Kept under `SimFonts::lock()`: a few parts at most, within `keptBackdropBytes` all together.
constexpr std::size_t keptBackdrops = 8, keptBackdropBytes = std::size_t{4} << 20;
std::map<BackdropKey, std::shared_ptr<cairo_surface_t>> backdrops;

// Draws the backdrop at the key's scale onto `cr`, whose device space has the backdrop's top left
// at `(x, y)` (whole pixels), cut to the backdrop's own pixels as a picture of them would be.
void drawBackdropAt(cairo_t* cr, const BackdropKey& key, double x, double y) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x, y, std::ceil(key.display.bounds.width() * key.scaleX), std::ceil(key.display.bounds.height() * key.scaleY));
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, key.scaleX, key.scaleY);
    drawBackdrop(cr, key.display, lookOf(key.appearance), key.picture);
    cairo_restore(cr);
}

// The backdrop's rows of the key, drawn alone (placed by the picture's device offset: the same
// pixels as those rows of the whole backdrop).
std::shared_ptr<cairo_surface_t> backdropRows(const BackdropKey& key) {
    const int width = static_cast<int>(std::ceil(key.display.bounds.width() * key.scaleX));
    std::shared_ptr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, key.rows),
                                             &cairo_surface_destroy);
    cairo_surface_set_device_offset(surface.get(), 0, -key.firstRow);
    cairo_t* part = cairo_create(surface.get());
    drawBackdropAt(part, key, 0, 0);
    cairo_destroy(part);
    cairo_surface_flush(surface.get());
    return surface;
}

// Lays the backdrop onto `cr`'s clear target with its top left at `(x, y)` in device space, for a
// picture of `height` rows: a few rows from those kept, a whole display (or a band of one) drawn
// straight on, another large part from its rows drawn apart. (Drawn straight on at another place the gradient
// could come out a shade apart: its steps are worked out from the drawing's own transform.)
void layBackdrop(cairo_t* cr, BackdropKey key, double x, double y, int height) {
    const int backdropHeight = static_cast<int>(std::ceil(key.display.bounds.height() * key.scaleY));
    const int width = static_cast<int>(std::ceil(key.display.bounds.width() * key.scaleX));
    key.firstRow = std::clamp(static_cast<int>(-y), 0, backdropHeight);
    key.rows = std::clamp(static_cast<int>(-y) + height, 0, backdropHeight) - key.firstRow;
    if (key.rows <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(key.rows) * 4;
    std::shared_ptr<cairo_surface_t> rows;
    if (bytes > keptBackdropBytes && x == 0 && y == 0) {
        return drawBackdropAt(cr, key, 0, 0);
    } else if (bytes > keptBackdropBytes) {
        rows = backdropRows(key);
    } else if (auto found = backdrops.find(key); found != backdrops.end()) {
        rows = found->second;
    } else {
        std::size_t kept = 0;
        for (const auto& [part, surface] : backdrops)
            kept += static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())) *
                    static_cast<std::size_t>(cairo_image_surface_get_height(surface.get()));
        if (backdrops.size() >= keptBackdrops || kept + bytes > keptBackdropBytes) backdrops.clear();
        rows = backdrops.emplace(key, backdropRows(key)).first->second;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, rows.get(), x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
}

std::optional<Display> displayOf(const SimDesktop& desktop, std::uint32_t displayID) {
    for (const auto& display : desktop.activeDisplays())
        if (display.displayID == displayID) return display;
    return std::nullopt;
}

} // namespace

namespace {

// A request resolved against the desktop: what `compose` draws, and how large.
struct Scene {
    Display display;
    Rect area;
    int width = 0, height = 0;
    std::vector<SimWindowServer::Layer> layers;
};

std::optional<Scene> sceneFor(const SimDesktop& desktop, const Request& request) {
    auto display = displayOf(desktop, request.displayID);
    if (!display) return std::nullopt;
    const Rect area = request.area.isEmpty() ? Rect::make(0, 0, display->bounds.width(), display->bounds.height())
                                             : request.area;
    if (area.isEmpty()) return std::nullopt;
    const double scale = request.scale > 0 ? request.scale : std::max(1.0, display->backingScale);
    const int width = request.width > 0 ? request.width : static_cast<int>(std::lround(area.width() * scale));
    const int height = request.height > 0 ? request.height : static_cast<int>(std::lround(area.height() * scale));
    if (width <= 0 || height <= 0 || width > largestSide || height > largestSide) return std::nullopt;
    return Scene{*display, area, width, height, desktop.windowServer().stack()};
}

void drawScene(cairo_t* cr, const SimDesktop& desktop, const Request& request, const Scene& scene) {
    const Rect& area = scene.area;
    const double scaleX = scene.width / area.width(), scaleY = scene.height / area.height();
    layBackdrop(cr, {scene.display, desktop.appearance(), scaleX, scaleY, desktop.desktopPicture(scene.display.displayID)},
                std::round(-area.minX() * scaleX), std::round(-area.minY() * scaleY), scene.height);
    cairo_scale(cr, scaleX, scaleY);
    cairo_translate(cr, -area.minX(), -area.minY());
    const Point origin = scene.display.bounds.origin;
    const Rect local = Rect::make(area.minX() + origin.x, area.minY() + origin.y, area.width(), area.height());
    for (auto layer = scene.layers.rbegin(); layer != scene.layers.rend(); ++layer) {
        if (request.excluded.contains(layer->state.number)) continue;
        const Rect& b = layer->bounds;
        if (b.maxX() <= local.minX() || b.minX() >= local.maxX() || b.maxY() <= local.minY() || b.minY() >= local.maxY())
            continue;
        drawLayer(cr, desktop, *layer, origin);
    }
    SimMenuCard::draw(cr, desktop, origin);
}

// The rows [first, first + rows) of the scene's picture, drawn alone; `band` tells whether a
// backdrop wanted rows it does not hold.
std::optional<Bitmap> drawBand(const SimDesktop& desktop, const Request& request, const Scene& scene, Band& band) {
    Bitmap picture = Bitmap::clear(scene.width, band.rows);
    SurfaceHandle surface(cairo_image_surface_create_for_data(picture.bytes.data(), CAIRO_FORMAT_ARGB32, scene.width,
                                                              band.rows, static_cast<int>(picture.bytesPerRow())),
                          &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_surface_set_device_offset(surface.get(), 0, -band.first);
    cairo_surface_set_user_data(surface.get(), &bandKey, &band, nullptr);
    cairo_t* cr = cairo_create(surface.get());
    drawScene(cr, desktop, request, scene);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return picture;
}

} // namespace

std::optional<Bitmap> compose(const SimDesktop& desktop, const Request& request) {
    auto scene = sceneFor(desktop, request);
    if (!scene) return std::nullopt;
    std::lock_guard guard(SimFonts::lock());
    return paint(scene->width, scene->height, [&](cairo_t* cr) { drawScene(cr, desktop, request, *scene); });
}

bool composeInBands(const SimDesktop& desktop, const Request& request, int rows,
                    const std::function<bool(const Bitmap& band, int firstRow, int height)>& take) {
    auto scene = sceneFor(desktop, request);
    if (!scene || rows <= 0) return false;
    std::lock_guard guard(SimFonts::lock());
    for (int first = 0; first < scene->height;) {
        Band band{first, std::min(rows, scene->height - first), scene->height};
        auto picture = drawBand(desktop, request, *scene, band);
        while (picture && band.wantsMore) {
            // A backdrop reaches past the band: drawn again holding all it reads. Rows above the
            // band were handed on already; a backdrop wanting them cannot be drawn this way.
            if (band.wantedFirst < first) return false;
            band = Band{first, std::max(band.rows, band.wantedEnd - first), scene->height};
            picture = drawBand(desktop, request, *scene, band);
        }
        if (!picture || !take(*picture, first, scene->height)) return false;
        first += band.rows;
    }
    return true;
}

std::optional<Bitmap> composeWindow(const SimDesktop& desktop, WindowNumber window, Rect area, int width, int height) {
    std::optional<SimWindowServer::Layer> found;
    for (const auto& layer : desktop.windowServer().stack())
        if (layer.state.number == window) found = layer;
    if (!found) return std::nullopt;
    const Rect bounds = found->bounds;
    if (area.isEmpty()) area = Rect::make(0, 0, bounds.width(), bounds.height());
    if (area.isEmpty()) return std::nullopt;
    double scale = 1;
    for (const auto& display : desktop.activeDisplays())
        if (display.bounds.contains({bounds.midX(), bounds.midY()})) scale = std::max(1.0, display.backingScale);
    if (width <= 0) width = static_cast<int>(std::lround(area.width() * scale));
    if (height <= 0) height = static_cast<int>(std::lround(area.height() * scale));
    std::lock_guard guard(SimFonts::lock());
    return paint(width, height, [&](cairo_t* cr) {
        cairo_scale(cr, width / area.width(), height / area.height());
        drawLayer(cr, desktop, *found, Point{bounds.minX() + area.minX(), bounds.minY() + area.minY()});
    });
}

namespace {

// Working values kept from one blur to the next: a picture blurred every frame reuses them. A
// blur that needed more than `keptWorkingValues` of them all together (8 MB: a material across a
// whole window at 2x) gives them back instead: blurring that again is rare, the blurred picture
// itself being kept, while a card's shadow or a panel's glass blurred every frame stays within.
constexpr std::size_t keptWorkingValues = std::size_t{2} << 20;
thread_local std::vector<float> columns, spare, channel;

void giveBackLargeWorkingValues() {
    if (columns.capacity() + spare.capacity() + channel.capacity() <= keptWorkingValues) return;
    columns = {};
    spare = {};
    channel = {};
}

// Blurs the values in place, as `blurValues` says, keeping its working values.
void blurInPlace(float* values, int width, int height, double sigma, bool clampEdges) {
    const int box = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
    const int half = box / 2;
    if (half < 1 || width <= 0 || height <= 0) return;
    const std::size_t rowLength = static_cast<std::size_t>(width);
    thread_local std::vector<float> padded, lastRow, clear, edge;
    thread_local std::vector<double> sums;
    thread_local std::vector<int> distinct, columnOf;
    thread_local std::vector<char> repeats;

    // Across: each row alone, unless it repeats the row before it.
    padded.assign(rowLength + 2 * static_cast<std::size_t>(half) + 2, 0.0f);
    lastRow.resize(rowLength);
    for (int y = 0; y < height; ++y) {
        float* line = values + static_cast<std::ptrdiff_t>(y) * width;
        if (y > 0 && std::memcmp(line, lastRow.data(), rowLength * sizeof(float)) == 0) {
            std::memcpy(line, line - width, rowLength * sizeof(float));
            continue;
        }
        std::memcpy(lastRow.data(), line, rowLength * sizeof(float));
        for (int repeat = 0; repeat < 3; ++repeat) {
            // The line with `half` more on each side, then a running sum over each window.
            for (int k = -half - 1; k <= width + half; ++k) {
                const int inside = std::clamp(k, 0, width - 1);
                padded[static_cast<std::size_t>(k + half + 1)] = (k == inside || clampEdges) ? line[inside] : 0.0f;
            }
            double sum = 0;
            for (int k = 0; k <= 2 * half; ++k) sum += padded[static_cast<std::size_t>(k + 1)];
            for (int k = 0; k < width; ++k) {
                line[k] = static_cast<float>(sum / (2 * half + 1));
                sum += padded[static_cast<std::size_t>(k + 2 * half + 2)] - padded[static_cast<std::size_t>(k + 1)];
            }
        }
    }

    // Down: only the columns unlike the one to their left, gathered side by side.
    columnOf.assign(rowLength, 0);
    repeats.assign(rowLength, 1);
    repeats[0] = 0;
    for (int y = 0; y < height; ++y) {
        const float* row = values + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 1; x < width; ++x)
            if (repeats[static_cast<std::size_t>(x)] && std::memcmp(&row[x], &row[x - 1], sizeof(float)) != 0)
                repeats[static_cast<std::size_t>(x)] = 0;
    }
    distinct.clear();
    for (int x = 0; x < width; ++x) {
        if (!repeats[static_cast<std::size_t>(x)]) distinct.push_back(x);
        columnOf[static_cast<std::size_t>(x)] = static_cast<int>(distinct.size()) - 1;
    }
    const std::size_t across = distinct.size();
    // Columns all unlike their neighbours are blurred where they stand, not gathered again.
    const bool gathers = across != rowLength;
    if (gathers) {
        columns.resize(across * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const float* row = values + static_cast<std::ptrdiff_t>(y) * width;
            float* gathered = columns.data() + static_cast<std::size_t>(y) * across;
            for (std::size_t j = 0; j < across; ++j) gathered[j] = row[distinct[j]];
        }
    }
    float* blurred = gathers ? columns.data() : values;
    // Each pass writes its rows over the ones it reads: the rows a later row still takes away
    // from its sum (the last `half` and the one written) are kept aside, and the bottom edge's.
    const std::size_t keep = static_cast<std::size_t>(half) + 1;
    spare.resize(keep * across);
    clear.assign(across, 0.0f);
    edge.resize(across);
    sums.resize(across);
    const auto rowOf = [&](int k) { return blurred + static_cast<std::size_t>(k) * across; };
    for (int repeat = 0; repeat < 3; ++repeat) {
        std::copy_n(rowOf(height - 1), across, edge.begin());
        std::fill(sums.begin(), sums.end(), 0.0);
        for (int k = -half; k <= half; ++k) {
            const int inside = std::clamp(k, 0, height - 1);
            const float* row = k != inside && !clampEdges ? clear.data() : rowOf(inside);
            for (std::size_t j = 0; j < across; ++j) sums[j] += row[j];
        }
        for (int k = 0; k < height; ++k) {
            float* out = rowOf(k);
            float* kept = spare.data() + static_cast<std::size_t>(k) % keep * across;
            std::copy_n(out, across, kept);
            const int enteringAt = k + half + 1, leavingAt = k - half;
            const float* entering = enteringAt < height ? rowOf(enteringAt) : clampEdges ? edge.data() : clear.data();
            const float* leaving = leavingAt >= 0   ? spare.data() + static_cast<std::size_t>(leavingAt) % keep * across
                                   : clampEdges     ? spare.data()
                                                    : clear.data();
            for (std::size_t j = 0; j < across; ++j) {
                out[j] = static_cast<float>(sums[j] / (2 * half + 1));
                sums[j] += entering[j] - leaving[j];
            }
        }
    }
    if (!gathers) return;
    for (int y = 0; y < height; ++y) {
        float* row = values + static_cast<std::ptrdiff_t>(y) * width;
        const float* gathered = columns.data() + static_cast<std::size_t>(y) * across;
        for (int x = 0; x < width; ++x) row[x] = gathered[columnOf[static_cast<std::size_t>(x)]];
    }
}

} // namespace

// Blurs the values (one channel of a picture, row by row) by three box passes each way, near
// enough a gaussian of deviation `sigma` pixels. Outside the picture counts as clear, or, with
// `clampEdges`, as the nearest edge's values.
//
// A shadow's or a card's picture is mostly lines that repeat (the rows across a rounded
// rectangle's straight sides, the columns along its top and bottom, the clear margin): a line
// like the one before it blurs to what that one blurred to, so it is copied, not blurred again.
// The columns are blurred side by side, a row at a time, each in the order a column alone would
// be summed, so every value comes out bit for bit as blurring that column alone makes it.
void blurValues(float* values, int width, int height, double sigma, bool clampEdges) {
    blurInPlace(values, width, height, sigma, clampEdges);
    giveBackLargeWorkingValues();
}


// Blurs a picture's four channels (premultiplied, so colours stay within their alpha). One channel
// at a time, alpha first: a colour is then held within the alpha already written back, and the
// working values are a quarter of what all four at once would take (a material over a large window
// at 2x is millions of pixels).
void blurPicture(cairo_surface_t* picture, double sigma, bool clampEdges) {
    cairo_surface_flush(picture);
    unsigned char* pixels = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    channel.resize(count);
    for (int c = 0; c < 4; ++c) {
        const int shift = 24 - 8 * c;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t argb;
                std::memcpy(&argb, pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
                channel[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    static_cast<float>((argb >> shift) & 0xFF);
            }
        blurInPlace(channel.data(), width, height, sigma, clampEdges);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* at = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 4;
                std::uint32_t argb;
                std::memcpy(&argb, at, 4);
                const float value = channel[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
                const std::uint32_t most = c == 0 ? 255 : argb >> 24;
                const std::uint32_t byte = std::min(most, static_cast<std::uint32_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f));
                argb = (argb & ~(0xFFu << shift)) | (byte << shift);
                std::memcpy(at, &argb, 4);
            }
    }
    giveBackLargeWorkingValues();
    cairo_surface_mark_dirty(picture);
}

std::optional<PixelArea> pixelArea(cairo_t* cr, Rect area) {
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return std::nullopt;
    return pixelsWithin(cr, area, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
}

void roundedRectPath(cairo_t* cr, Rect frame, double radius) {
    roundedRect(cr, frame.minX(), frame.minY(), frame.width(), frame.height(), radius);
}

void drawShadow(cairo_t* cr, Rect shape, double radius) { drawWindowShadow(cr, shape, radius); }

void blurBehind(cairo_t* cr, Rect frame, double cornerRadius, double radius) {
    drawBehindBackdrop(cr, WindowBackdrop{Rect::make(0, 0, frame.width(), frame.height()), cornerRadius, radius}, frame, 1);
}

void drawSymbol(cairo_t* cr, const std::string& symbol, double x, double y, double side) {
    if (SimSymbols::draws(symbol)) return SimSymbols::draw(cr, symbol, x, y, side);
    if (auto found = drawings().find(symbol); found != drawings().end()) found->second(cr, x, y, side);
}

void drawSymbolCoverage(cairo_t* cr, const std::string& symbol, double x, double y, double side) {
    if (SimSymbols::draws(symbol)) return SimSymbols::drawCoverage(cr, symbol, x, y, side);
    drawSymbol(cr, symbol, x, y, side);
}

const std::set<std::string>& drawingNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> all;
        for (const auto& [name, drawing] : drawings()) all.insert(name);
        return all;
    }();
    return names;
}

} // namespace trelis::SimCompositor
