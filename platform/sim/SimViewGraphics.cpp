#include "sim/SimViewGraphics.h"

#include "platform/Images.h"
#include "platform/view/ViewDamage.h"
#include "sim/SimCompositor.h"
#include "sim/SimFonts.h"
#include "sim/SimImagery.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>

namespace trelis {

namespace {

using SurfaceHandle = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextHandle = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

constexpr int largestSide = 16384;

void setColour(cairo_t* cr, std::uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
}

// Symbols as coverage masks, each drawn once for a name, size and place within a pixel, then laid
// on in the symbol's colour: stroking a symbol's outlines costs many times what laying a kept mask
// on does, and a window draws the same few symbols on every row and in every frame.
class SymbolMasks {
public:
    // Lays the symbol on with `cr`'s source; false where the drawing is turned or stretched (the
    // caller then draws it outright).
    bool draw(cairo_t* cr, const std::string& name, double x, double y, double side) {
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        if (matrix.xy != 0 || matrix.yx != 0 || matrix.xx != matrix.yy || matrix.xx <= 0) return false;
        const double scale = matrix.xx;
        double deviceX = x, deviceY = y;
        cairo_user_to_device(cr, &deviceX, &deviceY);
        const double left = std::floor(deviceX), top = std::floor(deviceY);
        Key key{name, side, scale, deviceX - left, deviceY - top};
        auto found = masks.find(key);
        if (found == masks.end()) {
            if (masks.size() >= 1024) masks.clear();
            // Room for the symbol's own one-point margin around its square.
            const int margin = static_cast<int>(std::ceil(scale)) + 1;
            const int extent = static_cast<int>(std::ceil(side * scale)) + 2 * margin + 1;
            SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_A8, extent, extent), &cairo_surface_destroy);
            ContextHandle context(cairo_create(surface.get()), &cairo_destroy);
            cairo_translate(context.get(), margin + key.offsetX, margin + key.offsetY);
            cairo_scale(context.get(), scale, scale);
            cairo_set_source_rgba(context.get(), 0, 0, 0, 1);
            SimCompositor::drawSymbolCoverage(context.get(), name, 0, 0, side);
            context.reset();
            cairo_surface_flush(surface.get());
            found = masks.emplace(std::move(key), Mask{std::move(surface), margin}).first;
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, found->second.surface.get(), left - found->second.margin, top - found->second.margin);
        cairo_restore(cr);
        return true;
    }

private:
    struct Key {
        std::string name;
        double side, scale, offsetX, offsetY;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::size_t hash = std::hash<std::string>{}(key.name);
            for (const double value : {key.side, key.scale, key.offsetX, key.offsetY})
                hash ^= std::hash<double>{}(value) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
            return hash;
        }
    };
    struct Mask {
        SurfaceHandle surface;
        int margin = 0;
    };
    std::unordered_map<Key, Mask, KeyHash> masks;
};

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

PangoWeight pangoWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::light: return PANGO_WEIGHT_LIGHT;
    case FontWeight::regular: return PANGO_WEIGHT_NORMAL;
    // Medium and semibold take the regular face, thickened where they are drawn.
    case FontWeight::medium: return PANGO_WEIGHT_NORMAL;
    case FontWeight::semibold: return PANGO_WEIGHT_NORMAL;
    case FontWeight::bold: return PANGO_WEIGHT_BOLD;
    case FontWeight::heavy: return PANGO_WEIGHT_BOLD;
    }
    return PANGO_WEIGHT_NORMAL;
}

// How much a weight without a face of its own thickens the regular face's strokes, in ems: the
// bold face's stems are about 0.055 em thicker than the regular's, and medium and semibold lie a
// third and two thirds of the way.
double strokeThickening(FontWeight weight) {
    switch (weight) {
    case FontWeight::medium: return 0.018;
    case FontWeight::semibold: return 0.036;
    case FontWeight::heavy: return 0.03;
    default: return 0;
    }
}

// The ranges' attributes on the layout; ranges outside the text are cut to it.
void applyRuns(PangoLayout* layout, const std::string& text, const std::vector<TextRun>& runs, bool monospacedDigits) {
    if (runs.empty() && !monospacedDigits) return;
    PangoAttrList* list = pango_attr_list_new();
    if (monospacedDigits) pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
    for (const TextRun& run : runs) {
        const auto start = static_cast<guint>(std::min(run.start, text.size()));
        const auto end = static_cast<guint>(std::min(run.end, text.size()));
        if (end <= start) continue;
        const auto add = [&](PangoAttribute* attribute) {
            attribute->start_index = start;
            attribute->end_index = end;
            pango_attr_list_insert(list, attribute);
        };
        if (run.weight) add(pango_attr_weight_new(pangoWeight(*run.weight)));
        if (run.monospacedDigits) add(pango_attr_font_features_new("tnum 1"));
        if (run.kerning != 0) add(pango_attr_letter_spacing_new(static_cast<int>(std::lround(run.kerning * PANGO_SCALE))));
        if (run.colour) {
            // The run's own ink; pango draws it in place of the source colour the rest takes.
            const std::uint32_t argb = run.colour->argb;
            const auto channel = [&](int shift) { return static_cast<guint16>(((argb >> shift) & 0xFF) * 257); };
            add(pango_attr_foreground_new(channel(16), channel(8), channel(0)));
            const double alpha = std::clamp(((argb >> 24) & 0xFF) / 255.0 * run.colour->opacity, 0.0, 1.0);
            add(pango_attr_foreground_alpha_new(static_cast<guint16>(std::lround(alpha * 65535))));
        }
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
}

PangoLayout* textLayout(cairo_t* cr, const std::string& text, const Font& font, std::optional<double> wrapWidth,
                        const std::vector<TextRun>& runs = {}) {
    const FontWeight weight = font.resolvedWeight();
    PangoLayout* layout = SimFonts::layout(cr, text, font.size, weight == FontWeight::bold || weight == FontWeight::heavy);
    applyRuns(layout, text, runs, font.monospacedDigits);
    if (wrapWidth) {
        // Whole Pango units, rounded up: a text measured at its own width wraps the same again.
        pango_layout_set_width(layout, static_cast<int>(std::ceil(std::max(0.0, *wrapWidth) * PANGO_SCALE)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

// Where texts are laid out, for measuring and for drawing alike: user space at scale 1. A text
// laid out for the picture's own scale takes glyph advances rounded at that scale, and a line
// that just fit its measured width may no longer fit it and break once more. Guarded by the fonts'
// lock.
cairo_t* textSpace() {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* space = cairo_create(surface);
    return space;
}

} // namespace

struct SimViewGraphics::Layouts {
    SimFonts::KeptLayouts kept;

    // The text laid out as it was measured, owned by the cache.
    PangoLayout* get(const DrawCommand::Text& text) {
        std::string key = text.text;
        const auto append = [&](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
        key.push_back('\0');
        append(text.font.size);
        append(text.font.resolvedWeight());
        append(text.font.monospacedDigits);
        append(text.wrapWidth.has_value());
        append(text.wrapWidth.value_or(0.0));
        for (const TextRun& run : text.runs) {
            append(run.start);
            append(run.end);
            append(run.weight.has_value());
            append(run.weight.value_or(FontWeight::regular));
            append(run.monospacedDigits);
            append(run.kerning);
            append(run.colour.has_value());
            if (run.colour) {
                append(run.colour->argb);
                append(run.colour->opacity);
            }
        }
        cairo_t* space = textSpace();
        return kept.get(space, key, [&] { return textLayout(space, text.text, text.font, text.wrapWidth, text.runs); });
    }

    // Shadows blurred lately, kept by what cast them and where: a window that redraws every frame
    // of an animation casts the same shadow under a card that does not move, and blurring it is
    // most of drawing that frame.
    struct KeptShadow {
        DrawCommand::BeginGroup group;
        std::vector<Drawing> drawings;
        std::array<double, 6> placement{};
        int x0 = 0, y0 = 0, width = 0, height = 0;
        std::vector<unsigned char> maskBytes;  // the mask's pixels, outliving the surface over them
        SurfaceHandle mask{nullptr, &cairo_surface_destroy};
        bool keepable = true;  // false: held only while it is drawn, never found again
        // What the mask was blurred from: the drawings' coverage and the blur in pixels. A card
        // whose content changes inside an unchanged outline (a looping demo, a ticking clock)
        // casts the same shadow, found again by its coverage without blurring it again. Kept as
        // runs (see `codedCoverage`): a card's coverage is long runs of clear and solid.
        std::vector<unsigned char> coverage;
        double radius = 0;
        // The shadow with the group's picture over it, laid onto pixels of one colour: a card on a
        // plain window that a frame repaints in parts (the icons of a looping demo moving over
        // it) is painted apart and laid on under every part again. Made once the shadow is found
        // again, and copied where the pixels under it hold that colour: blending depends on
        // nothing but the pixels blended. Over the box of whole pixels both reach, in the
        // picture's pixels.
        std::vector<unsigned char> laidBytes;
        SurfaceHandle laid{nullptr, &cairo_surface_destroy};
        DrawCommand::BeginGroup laidFor;  // the shadow's colour and offset as laid
        std::uint32_t laidOnto = 0;
        int laidX0 = 0, laidY0 = 0;
    };
    static constexpr std::size_t keptShadowCount = 8;
    // What the laid shadows may hold together; the least recently used give theirs up first.
    static constexpr std::size_t keptLaidBytes = 4 << 20;
    // The window's picture being painted, over memory of ours (cairo never takes it for blank):
    // a laid shadow is copied only there, not into a group's picture or one painted apart, onto
    // which cairo blends the first drawing another way.
    cairo_surface_t* window = nullptr;
    std::vector<KeptShadow> shadows;  // the most recently used last

    // Memory a frame's drawing works in, kept for the next frame's: a card that slides casts a
    // new shadow every frame, and memory allocated afresh for each of its pictures is mapped,
    // faulted in and zeroed page by page every time.
    std::vector<std::vector<unsigned char>> spareBytes;  // pictures painted apart, between uses
    static constexpr std::size_t keptSpareBytes = 1 << 20;  // the largest of them kept
    std::vector<unsigned char> coverage;       // the coverage last read
    std::vector<unsigned char> codedCoverage;  // the same as runs, when no kept shadow took it
    std::vector<float> blurring;

    // Backdrops blurred lately, kept by everything drawn before them and where: a material over
    // a window whose content changes above it (a field's caret, a tile's fade) shows the same
    // blur of the same drawings behind it.
    struct KeptBackdrop {
        DrawCommand::Backdrop backdrop;
        std::vector<Drawing> behind;
        std::array<double, 6> placement{};
        int x0 = 0, y0 = 0, width = 0, height = 0;
        SurfaceHandle blurred{nullptr, &cairo_surface_destroy};
    };
    // A few, and within a few megabytes all together (a material across a large window at 2x
    // is megabytes a blur): the one just drawn is always kept.
    static constexpr std::size_t keptBackdropCount = 4, keptBackdropBytes = std::size_t{4} << 20;
    std::vector<KeptBackdrop> backdrops;  // the most recently used last
    // The window's own background, under everything it draws: a backdrop blurs it with the
    // drawings, so the blur covers what lies behind the material instead of hazing over it.
    std::uint32_t background = 0;
    void setBackground(std::uint32_t colour) {
        if (colour == background) return;
        background = colour;
        backdrops.clear();
    }

    // Images in cairo's order of pixels, kept by the image they were made from: a window draws
    // the same icons in every picture, and reordering their pixels each time was a tenth of it.
    struct KeptImage {
        std::weak_ptr<const PixelImage> image;
        SurfaceHandle surface{nullptr, &cairo_surface_destroy};
        std::size_t bytes = 0;
        std::uint64_t used = 0;
    };
    static constexpr std::size_t keptImageBytes = 4 << 20;
    std::unordered_map<const PixelImage*, KeptImage> images;
    std::size_t imageBytes = 0;
    std::uint64_t imageUses = 0;

    // The image as a cairo picture (a reference of the caller's).
    SurfaceHandle imageSurface(const std::shared_ptr<const PixelImage>& image) {
        if (const auto found = images.find(image.get()); found != images.end()) {
            if (found->second.image.lock() == image) {
                found->second.used = ++imageUses;
                return SurfaceHandle(cairo_surface_reference(found->second.surface.get()), &cairo_surface_destroy);
            }
            imageBytes -= found->second.bytes;
            images.erase(found);
        }
        SurfaceHandle surface = converted(*image);
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return surface;
        const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())) *
                                  static_cast<std::size_t>(image->height);
        if (bytes > keptImageBytes / 4) return surface;
        if (imageBytes + bytes > keptImageBytes) {
            std::erase_if(images, [&](const auto& kept) {
                if (!kept.second.image.expired()) return false;
                imageBytes -= kept.second.bytes;
                return true;
            });
        }
        while (imageBytes + bytes > keptImageBytes && !images.empty()) {
            const auto oldest = std::min_element(images.begin(), images.end(),
                                                 [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
            imageBytes -= oldest->second.bytes;
            images.erase(oldest);
        }
        KeptImage& kept = images[image.get()];
        kept = {image, SurfaceHandle(cairo_surface_reference(surface.get()), &cairo_surface_destroy), bytes, ++imageUses};
        imageBytes += bytes;
        return surface;
    }

    // Premultiplied red, green, blue, alpha in memory to cairo's native-endian premultiplied ARGB.
    static SurfaceHandle converted(const PixelImage& pixels) {
        SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.width, pixels.height), &cairo_surface_destroy);
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return surface;
        cairo_surface_flush(surface.get());
        unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x) {
                const std::uint8_t* from = &pixels.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width) + static_cast<std::size_t>(x)) * 4];
                const std::uint32_t argb = (std::uint32_t{from[3]} << 24) | (std::uint32_t{from[0]} << 16) | (std::uint32_t{from[1]} << 8) | from[2];
                std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, &argb, 4);
            }
        cairo_surface_mark_dirty(surface.get());
        return surface;
    }

    // Fills a group fades as a whole, kept as the group's picture by everything that makes it: a
    // window of tiles fades each tile's fill alike, each a whole number of pixels from the next,
    // and filling a rounded shape was most of painting a tile.
    struct FillKey {
        DrawCommand::FillShape fill;  // its frame's origin at 0, 0
        double scaleX = 0, scaleY = 0;
        double offsetX = 0, offsetY = 0;  // the frame's origin from the picture's, pixels
        int width = 0, height = 0;
        bool operator==(const FillKey&) const = default;
    };
    struct KeptFill {
        FillKey key;
        SurfaceHandle picture{nullptr, &cairo_surface_destroy};
        // The picture faded by the group's opacity, as laying it on with that opacity fades it
        // pixel by pixel before blending: laid on plainly it blends to the same pixels, at about
        // half the cost, and every tile of a window fades alike.
        double fadedBy = 1;
        std::vector<unsigned char> fadedBytes;
        SurfaceHandle faded{nullptr, &cairo_surface_destroy};
        // The faded picture laid onto pixels of one colour (the glass's, under every tile): the
        // pixels it leaves there, copied in place of blending it again.
        std::uint32_t laidOnto = 0;
        double laidBy = -1;
        std::vector<unsigned char> laidBytes;
        SurfaceHandle laid{nullptr, &cairo_surface_destroy};
    };
    static constexpr std::size_t keptFillCount = 16;
    // What the kept fills may hold together: a tile's is tens of kilobytes, a fill across a large
    // window at 2x megabytes, and a few of those would outweigh the window's own picture. The
    // least recently used give theirs up first; the one just drawn is always kept.
    static constexpr std::size_t keptFillBytes = 2 << 20;
    std::vector<KeptFill> fills;  // the most recently used last

    // Template images as their tint lays them onto clear pixels, kept by the image, the tint, the
    // sampling and the whole pixels the image is drawn over: a window draws the same tinted
    // pictures in every picture, and laying a tint on through an image as a mask costs several
    // times what laying the tinted pixels on does (see `drawTinted`).
    struct TintKey {
        const PixelImage* image = nullptr;
        std::uint32_t tint = 0;
        ImageInterpolation interpolation = ImageInterpolation::high;
        int width = 0, height = 0;  // the pixels the frame covers
        bool operator==(const TintKey&) const = default;
    };
    struct KeptTint {
        TintKey key;
        std::weak_ptr<const PixelImage> image;  // the key's image while it lives
        std::vector<unsigned char> bytes;       // the tinted pixels, outliving the surface over them
        SurfaceHandle tinted{nullptr, &cairo_surface_destroy};
    };
    // A panel's hundred icons at 2× take about 0.7 MB.
    static constexpr std::size_t keptTintBytes = 1 << 20;
    std::vector<KeptTint> tints;  // the most recently used last
    std::size_t tintBytes = 0;
};

namespace {

SurfaceHandle clearPictureOver(std::vector<unsigned char>& bytes, cairo_format_t format, int width, int height);

struct Draw {
    cairo_t* cr;
    SimViewGraphics::Layouts& layouts;

    void operator()(const DrawCommand::FillShape& fill) const {
        setColour(cr, fill.colour);
        shapePath(cr, fill.frame, fill.kind, fill.cornerRadius);
        cairo_fill(cr);
    }
    void operator()(const DrawCommand::StrokeShape& stroke) const {
        setColour(cr, stroke.colour);
        if (stroke.centred) {
            shapePath(cr, stroke.frame, stroke.kind, stroke.cornerRadius);
        } else {
            const double half = stroke.lineWidth / 2;
            const Rect inner = Rect::make(stroke.frame.minX() + half, stroke.frame.minY() + half,
                                          std::max(0.0, stroke.frame.width() - stroke.lineWidth),
                                          std::max(0.0, stroke.frame.height() - stroke.lineWidth));
            shapePath(cr, inner, stroke.kind, std::max(0.0, stroke.cornerRadius - half));
        }
        strokeWith(StrokeStyle{stroke.lineWidth, stroke.cap, stroke.join, stroke.miterLimit, stroke.dash, stroke.dashPhase});
    }
    // Strokes the current path; a dash pattern of no length or with a negative length draws a
    // solid line, as cairo would refuse it and stop drawing altogether.
    void strokeWith(const StrokeStyle& style) const {
        cairo_set_line_width(cr, std::max(0.0, style.lineWidth));
        cairo_set_line_cap(cr, style.cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                               : style.cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, style.join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                : style.join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, std::max(1.0, style.miterLimit));
        const bool dashed = !style.dash.empty() &&
                            std::all_of(style.dash.begin(), style.dash.end(), [](double length) { return length >= 0 && std::isfinite(length); }) &&
                            std::any_of(style.dash.begin(), style.dash.end(), [](double length) { return length > 0; });
        if (dashed) cairo_set_dash(cr, style.dash.data(), static_cast<int>(style.dash.size()), style.dashPhase);
        cairo_stroke(cr);
    }
    void operator()(const DrawCommand::PathDrawing& path) const {
        // The path is built in its own space, then the line is stroked in points.
        cairo_save(cr);
        cairo_translate(cr, path.origin.x, path.origin.y);
        if (path.scale.width <= 0 || path.scale.height <= 0) {
            cairo_restore(cr);
            return;
        }
        cairo_scale(cr, path.scale.width, path.scale.height);
        constexpr double degree = std::numbers::pi / 180;
        for (const PathElement& element : path.elements) {
            const bool started = cairo_has_current_point(cr);
            switch (element.kind) {
            case PathElement::Kind::move: cairo_move_to(cr, element.to.x, element.to.y); break;
            case PathElement::Kind::line:
                if (started) cairo_line_to(cr, element.to.x, element.to.y);
                else cairo_move_to(cr, element.to.x, element.to.y);
                break;
            case PathElement::Kind::quadCurve: {
                // A quadratic curve as the cubic that traces it.
                double x0 = element.to.x, y0 = element.to.y;
                if (started) cairo_get_current_point(cr, &x0, &y0);
                else cairo_move_to(cr, x0, y0);
                const Point c = element.control1, to = element.to;
                cairo_curve_to(cr, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), to.x + 2.0 / 3 * (c.x - to.x),
                               to.y + 2.0 / 3 * (c.y - to.y), to.x, to.y);
                break;
            }
            case PathElement::Kind::curve:
                if (!started) cairo_move_to(cr, element.control1.x, element.control1.y);
                cairo_curve_to(cr, element.control1.x, element.control1.y, element.control2.x, element.control2.y,
                               element.to.x, element.to.y);
                break;
            case PathElement::Kind::arc:
                if (element.clockwise)
                    cairo_arc(cr, element.to.x, element.to.y, element.radius, element.startAngle * degree, element.endAngle * degree);
                else
                    cairo_arc_negative(cr, element.to.x, element.to.y, element.radius, element.startAngle * degree,
                                       element.endAngle * degree);
                break;
            case PathElement::Kind::close: cairo_close_path(cr); break;
            }
        }
        cairo_restore(cr);  // the path stays, in picture space; the line width is in points
        setColour(cr, path.colour);
        if (path.stroked) {
            strokeWith(path.style);
        } else {
            cairo_set_fill_rule(cr, path.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill(cr);
        }
    }
    void operator()(const DrawCommand::RadialGradient& gradient) const {
        cairo_pattern_t* pattern = cairo_pattern_create_radial(gradient.centre.x, gradient.centre.y, std::max(0.0, gradient.startRadius),
                                                               gradient.centre.x, gradient.centre.y, std::max(0.0, gradient.endRadius));
        fillWith(pattern, gradient.frame, gradient.stops);
    }
    void operator()(const DrawCommand::ConicGradient& gradient) const;
    // Fills the frame with the pattern after giving it the stops; takes the pattern.
    void fillWith(cairo_pattern_t* pattern, Rect frame, const std::vector<std::pair<double, std::uint32_t>>& stops) const {
        for (const auto& [location, argb] : stops)
            cairo_pattern_add_color_stop_rgba(pattern, std::clamp(location, 0.0, 1.0), ((argb >> 16) & 0xFF) / 255.0,
                                              ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, frame.minX(), frame.minY(), frame.width(), frame.height());
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    }
    void operator()(const DrawCommand::Text& text) const {
        // Shrunk to nothing it shows nothing (and a singular transform would stop all drawing).
        if (!(text.scale.width > 1e-9 && text.scale.height > 1e-9)) return;
        PangoLayout* layout = layouts.get(text);
        setColour(cr, text.colour);
        cairo_translate(cr, text.frame.minX(), text.frame.minY());
        if (text.scale != Size{1, 1}) cairo_scale(cr, text.scale.width, text.scale.height);
        cairo_move_to(cr, 0, 0);
        if (!thickens(text)) {
            pango_cairo_show_layout(cr, layout);
            return;
        }
        // The in-between weights have no face of their own: the regular face's outlines are
        // thickened by a line round them, in one group so a translucent ink does not darken
        // where the line and the glyph overlap. Advances stay the regular face's, as measured.
        const double alpha = ((text.colour >> 24) & 0xFF) / 255.0;
        // The group spans only the text's ink and the line round it, in whole device pixels: an
        // unclipped group is as large as the window's picture, one more picture held at the peak.
        cairo_save(cr);
        clipToInk(layout, text);
        cairo_push_group(cr);
        setColour(cr, text.colour | 0xFF000000);
        pango_cairo_show_layout(cr, layout);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
            if (!run) continue;
            const auto offset = static_cast<std::size_t>(run->item->offset);
            const TextRun* attributes = nullptr;  // the last range over the run names its weight and ink
            for (const TextRun& range : text.runs)
                if (range.start <= offset && offset < range.end) attributes = &range;
            const FontWeight weight = attributes && attributes->weight ? *attributes->weight : text.font.resolvedWeight();
            const double thickening = strokeThickening(weight);
            if (thickening <= 0) continue;
            PangoRectangle logical;
            pango_layout_iter_get_run_extents(iter, nullptr, &logical);
            cairo_new_path(cr);
            cairo_move_to(cr, static_cast<double>(logical.x) / PANGO_SCALE,
                          static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE);
            pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
            if (attributes && attributes->colour) {
                const std::uint32_t ink = attributes->colour->argb;
                const double inkAlpha = std::clamp(((ink >> 24) & 0xFF) / 255.0 * attributes->colour->opacity, 0.0, 1.0);
                cairo_set_source_rgba(cr, ((ink >> 16) & 0xFF) / 255.0, ((ink >> 8) & 0xFF) / 255.0, (ink & 0xFF) / 255.0, inkAlpha);
            } else {
                setColour(cr, text.colour | 0xFF000000);
            }
            cairo_set_line_width(cr, thickening * text.font.size);
            cairo_stroke(cr);
        } while (pango_layout_iter_next_run(iter));
        pango_layout_iter_free(iter);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
    }
    // Clips `cr` to the device pixels the layout's ink may touch once thickened: its ink and
    // logical boxes grown by the widest line round the glyphs and a pixel's smoothing.
    void clipToInk(PangoLayout* layout, const DrawCommand::Text& text) const {
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        double thickening = strokeThickening(text.font.resolvedWeight());
        for (const TextRun& run : text.runs)
            if (run.weight) thickening = std::max(thickening, strokeThickening(*run.weight));
        const double margin = thickening * text.font.size + 2;
        double left = std::min(ink.x, logical.x) - margin, top = std::min(ink.y, logical.y) - margin;
        double right = std::max(ink.x + ink.width, logical.x + logical.width) + margin;
        double bottom = std::max(ink.y + ink.height, logical.y + logical.height) + margin;
        double deviceLeft = HUGE_VAL, deviceTop = HUGE_VAL, deviceRight = -HUGE_VAL, deviceBottom = -HUGE_VAL;
        const std::array<std::array<double, 2>, 4> corners{{{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
        for (const auto& [x, y] : corners) {
            double deviceX = x, deviceY = y;
            cairo_user_to_device(cr, &deviceX, &deviceY);
            deviceLeft = std::min(deviceLeft, deviceX);
            deviceTop = std::min(deviceTop, deviceY);
            deviceRight = std::max(deviceRight, deviceX);
            deviceBottom = std::max(deviceBottom, deviceY);
        }
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        cairo_identity_matrix(cr);
        left = std::floor(deviceLeft) - 1;
        top = std::floor(deviceTop) - 1;
        cairo_rectangle(cr, left, top, std::ceil(deviceRight) + 1 - left, std::ceil(deviceBottom) + 1 - top);
        cairo_clip(cr);
        cairo_set_matrix(cr, &matrix);
    }
    static bool thickens(const DrawCommand::Text& text) {
        if (strokeThickening(text.font.resolvedWeight()) > 0) return true;
        return std::any_of(text.runs.begin(), text.runs.end(),
                           [](const TextRun& run) { return run.weight && strokeThickening(*run.weight) > 0; });
    }
    void operator()(const DrawCommand::Symbol& symbol) const {
        // Each painting thread keeps its own masks.
        thread_local SymbolMasks masks;
        setColour(cr, symbol.colour);
        const double side = std::min(symbol.frame.width(), symbol.frame.height());
        double x = symbol.frame.midX() - side / 2, y = symbol.frame.midY() - side / 2;
        if (symbol.rotation != 0) {
            cairo_save(cr);
            cairo_translate(cr, symbol.frame.midX(), symbol.frame.midY());
            cairo_rotate(cr, symbol.rotation * std::numbers::pi / 180);
            x = -side / 2;
            y = -side / 2;
        }
        if (!masks.draw(cr, symbol.name, x, y, side)) SimCompositor::drawSymbol(cr, symbol.name, x, y, side);
        if (symbol.rotation != 0) cairo_restore(cr);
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
    void operator()(const DrawCommand::Image& image) const {
        const PixelImage& pixels = *image.image;
        if (!pixels.isValid() || image.frame.isEmpty()) return;
        SurfaceHandle surface = layouts.imageSurface(image.image);
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
        if (image.tint && drawTinted(image, surface.get())) return;
        layImage(cr, image, surface.get());
    }
    // The image scaled into its frame on `cr`, or its tint through it as a mask.
    static void layImage(cairo_t* cr, const DrawCommand::Image& image, cairo_surface_t* surface) {
        const PixelImage& pixels = *image.image;
        cairo_save(cr);
        cairo_rectangle(cr, image.frame.minX(), image.frame.minY(), image.frame.width(), image.frame.height());
        cairo_clip(cr);
        cairo_translate(cr, image.frame.minX(), image.frame.minY());
        cairo_scale(cr, image.frame.width() / pixels.width, image.frame.height() / pixels.height);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, image.interpolation == ImageInterpolation::none     ? CAIRO_FILTER_NEAREST
                                          : image.interpolation == ImageInterpolation::medium ? CAIRO_FILTER_GOOD
                                                                                              : CAIRO_FILTER_BEST);
        if (image.tint) {
            setColour(cr, *image.tint);
            cairo_mask(cr, pattern);
        } else {
            cairo_set_source(cr, pattern);
            cairo_paint(cr);
        }
        cairo_pattern_destroy(pattern);
        cairo_restore(cr);
    }
    // A tinted image over whole pixels of the window's picture, one of its pixels to each, clipped
    // by nothing but boxes of whole pixels, laid on as the pixels its tint leaves on clear ones,
    // made once: through the image as a mask the tint gives each pixel its colour in the mask's
    // share and blends that on, and laying those pixels on blends them alike. False where it
    // cannot be (a turned, shifted or scaled picture, a curved clip, a picture painted apart,
    // which cairo may take for blank and draw onto by another path): it is drawn the usual way.
    bool drawTinted(const DrawCommand::Image& image, cairo_surface_t* surface) const {
        if (!layouts.window || cairo_get_group_target(cr) != layouts.window) return false;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return false;
        const auto whole = [](double value) { return value == std::floor(value) && std::abs(value) < 1e9; };
        double left = image.frame.minX(), top = image.frame.minY(), right = image.frame.maxX(), bottom = image.frame.maxY();
        cairo_user_to_device(cr, &left, &top);
        cairo_user_to_device(cr, &right, &bottom);
        if (!whole(left) || !whole(top) || !whole(right) || !whole(bottom)) return false;
        // Its pixels the picture's, one for one: sampled otherwise, a tint through the image comes
        // out another way than the tinted pixels laid on.
        if (right - left != image.image->width || bottom - top != image.image->height) return false;
        // What clips it with the frame: boxes of whole pixels, or it is drawn the usual way.
        cairo_save(cr);
        cairo_rectangle(cr, image.frame.minX(), image.frame.minY(), image.frame.width(), image.frame.height());
        cairo_clip(cr);
        cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
        bool boxes = clip->status == CAIRO_STATUS_SUCCESS;
        for (int i = 0; boxes && i < clip->num_rectangles; ++i) {
            const cairo_rectangle_t& r = clip->rectangles[i];
            double x1 = r.x, y1 = r.y, x2 = r.x + r.width, y2 = r.y + r.height;
            cairo_user_to_device(cr, &x1, &y1);
            cairo_user_to_device(cr, &x2, &y2);
            boxes = whole(x1) && whole(y1) && whole(x2) && whole(y2);
        }
        cairo_rectangle_list_destroy(clip);
        cairo_restore(cr);
        if (!boxes) return false;
        const int x0 = static_cast<int>(left), y0 = static_cast<int>(top);
        const int width = static_cast<int>(right - left), height = static_cast<int>(bottom - top);
        // A picture too large to keep among the others is drawn the usual way.
        if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 > SimViewGraphics::Layouts::keptTintBytes / 8)
            return false;
        SimViewGraphics::Layouts::TintKey key{image.image.get(), *image.tint, image.interpolation, width, height};
        auto& kept = layouts.tints;
        auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& made) { return made.key == key; });
        if (found != kept.end() && found->image.lock() != image.image) {
            layouts.tintBytes -= found->bytes.size();
            kept.erase(found);
            found = kept.end();
        }
        if (found != kept.end()) {
            std::rotate(found, found + 1, kept.end());
        } else {
            SimViewGraphics::Layouts::KeptTint made;
            made.key = key;
            made.image = image.image;
            made.tinted = clearPictureOver(made.bytes, CAIRO_FORMAT_ARGB32, width, height);
            if (cairo_surface_status(made.tinted.get()) != CAIRO_STATUS_SUCCESS) return false;
            {
                // Placed as on the window, whole pixels from it: every pixel samples the image alike.
                ContextHandle context(cairo_create(made.tinted.get()), &cairo_destroy);
                cairo_matrix_t shifted = m;
                shifted.x0 -= x0;
                shifted.y0 -= y0;
                cairo_set_matrix(context.get(), &shifted);
                layImage(context.get(), image, surface);
            }
            cairo_surface_flush(made.tinted.get());
            while (!kept.empty() && layouts.tintBytes + made.bytes.size() > SimViewGraphics::Layouts::keptTintBytes) {
                layouts.tintBytes -= kept.front().bytes.size();
                kept.erase(kept.begin());
            }
            layouts.tintBytes += made.bytes.size();
            kept.push_back(std::move(made));
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, kept.back().tinted.get(), x0, y0);
        cairo_rectangle(cr, x0, y0, width, height);
        cairo_fill(cr);
        cairo_restore(cr);
        return true;
    }
    void operator()(const DrawCommand::LinearGradient& gradient) const {
        fillWith(cairo_pattern_create_linear(gradient.start.x, gradient.start.y, gradient.end.x, gradient.end.y), gradient.frame,
                 gradient.stops);
    }
    void operator()(const DrawCommand::BeginClip& clip) const {
        cairo_save(cr);
        shapePath(cr, clip.frame, clip.kind, clip.cornerRadius);
        cairo_clip(cr);
    }
    void operator()(const DrawCommand::EndClip&) const { cairo_restore(cr); }
    void operator()(const DrawCommand::BeginGroup&) const {}  // drawn by `beginGroup`
    void operator()(const DrawCommand::EndGroup&) const {}
    void operator()(const DrawCommand::Backdrop&) const {}  // drawn by `drawBackdrop`
};

// The colour at `t` along the stops (sorted by location), premultiplied ARGB; before the first
// and after the last stop their colours go on.
std::uint32_t colourAlong(const std::vector<std::pair<double, std::uint32_t>>& stops, double t) {
    const auto channels = [](std::uint32_t argb) {
        return std::array<double, 4>{double((argb >> 24) & 0xFF), double((argb >> 16) & 0xFF), double((argb >> 8) & 0xFF),
                                     double(argb & 0xFF)};
    };
    std::array<double, 4> c = channels(stops.front().second);
    if (t >= stops.back().first) c = channels(stops.back().second);
    else
        for (std::size_t i = 1; i < stops.size(); ++i)
            if (t < stops[i].first) {
                if (t <= stops[i - 1].first) break;
                const double f = (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first);
                const auto a = channels(stops[i - 1].second), b = channels(stops[i].second);
                for (int k = 0; k < 4; ++k) c[k] = a[k] + (b[k] - a[k]) * f;
                break;
            }
    const double alpha = c[0] / 255;
    const auto byte = [](double value) { return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L)); };
    return (byte(c[0]) << 24) | (byte(c[1] * alpha) << 16) | (byte(c[2] * alpha) << 8) | byte(c[3] * alpha);
}

// atan2 within 1e-8 radians, several times faster than the library's: the octant's ratio, then
// atan(z) = π/4 + atan((z - 1) / (z + 1)) above tan(π/8), so the series runs on |u| ≤ 0.4143
// (its first term left out is under 3e-9).
double nearAtan2(double y, double x) {
    const double ax = std::abs(x), ay = std::abs(y);
    const bool steep = ay > ax;
    const double z = steep ? ax / ay : ay / ax;
    const bool far = z > 0.41421356237309503;
    const double u = far ? (z - 1) / (z + 1) : z, u2 = u * u;
    double series = 1.0 / 17;
    for (const double c : {-1.0 / 15, 1.0 / 13, -1.0 / 11, 1.0 / 9, -1.0 / 7, 1.0 / 5, -1.0 / 3, 1.0}) series = series * u2 + c;
    double angle = series * u + (far ? std::numbers::pi / 4 : 0);
    if (steep) angle = std::numbers::pi / 2 - angle;
    if (std::signbit(x)) angle = std::numbers::pi - angle;
    return std::signbit(y) ? -angle : angle;
}

// Cairo has no conic gradient: each pixel of the frame (in the picture's own pixels, so a part
// painted again comes out as the whole did) takes the colour of its angle round the centre.
void Draw::operator()(const DrawCommand::ConicGradient& gradient) const {
    if (gradient.stops.empty() || gradient.frame.isEmpty()) return;
    auto stops = gradient.stops;
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    cairo_matrix_t toPicture;
    cairo_get_matrix(cr, &toPicture);
    cairo_matrix_t toUser = toPicture;
    if (cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS) return;
    double left = gradient.frame.minX(), top = gradient.frame.minY(), right = gradient.frame.maxX(), bottom = gradient.frame.maxY();
    double clipLeft, clipTop, clipRight, clipBottom;
    cairo_clip_extents(cr, &clipLeft, &clipTop, &clipRight, &clipBottom);
    left = std::max(left, clipLeft);
    top = std::max(top, clipTop);
    right = std::min(right, clipRight);
    bottom = std::min(bottom, clipBottom);
    if (left >= right || top >= bottom) return;
    cairo_user_to_device(cr, &left, &top);
    cairo_user_to_device(cr, &right, &bottom);
    const int x0 = static_cast<int>(std::floor(std::min(left, right))), y0 = static_cast<int>(std::floor(std::min(top, bottom)));
    const int width = static_cast<int>(std::ceil(std::max(left, right))) - x0;
    const int height = static_cast<int>(std::ceil(std::max(top, bottom))) - y0;
    if (width <= 0 || height <= 0 || width > largestSide || height > largestSide) return;
    SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const double sweep = gradient.endAngle - gradient.startAngle;
    // The colours along the sweep, worked out once: finer steps than a byte of colour can show.
    constexpr int steps = 4096;
    std::array<std::uint32_t, steps + 1> colours;
    for (int i = 0; i <= steps; ++i) colours[static_cast<std::size_t>(i)] = colourAlong(stops, static_cast<double>(i) / steps);
    // Degrees from three o'clock, growing clockwise on screen (y grows downward), as a place along
    // the sweep: in steps and a half, whose whole part picks the colour.
    const auto exactly = [&](double dy, double dx) {
        double past = std::atan2(dy, dx) * 180 / std::numbers::pi - gradient.startAngle;
        past -= 360 * std::floor(past / 360);
        const double t = sweep == 0 ? 0 : sweep > 0 ? past / sweep : (360 - past) / -sweep;
        return std::clamp(t, 0.0, 1.0) * steps + 0.5;
    };
    // The same from the near angle, with no library call: it picks the colour the exact angle
    // would wherever its error cannot reach a step's edge or the turn where the angle wraps;
    // elsewhere the exact angle is worked out.
    const double reachInDegrees = 1e-8 * 180 / std::numbers::pi + 1e-9;
    const double reachInSteps = sweep == 0 ? 1e-9 : reachInDegrees / std::abs(sweep) * steps + 1e-9;
    const double turns = std::ceil((gradient.startAngle + 180) / 360) * 360 - gradient.startAngle;  // puts -180° at or past 0
    const double perDegree = sweep == 0 ? 0 : steps / std::abs(sweep);
    // Angles of many turns would lose the reach's precision in `turns`.
    const bool nearFits = std::abs(gradient.startAngle) < 1e4 && std::abs(sweep) < 1e4;
    const auto nearly = [&](double dy, double dx) -> std::optional<double> {
        if (!nearFits) return std::nullopt;
        double past = nearAtan2(dy, dx) * (180 / std::numbers::pi) + turns;
        if (past >= 360) past -= 360;
        if (!(past > reachInDegrees && past < 360 - reachInDegrees && std::abs(dx) + std::abs(dy) > 1e-6)) return std::nullopt;
        const double place = std::clamp((sweep >= 0 ? past : 360 - past) * perDegree, 0.0, double(steps)) + 0.5;
        const double edge = place - static_cast<double>(static_cast<long>(place + 0.5));
        if (!(std::abs(edge) > reachInSteps)) return std::nullopt;
        return place;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double px = x0 + x + 0.5, py = y0 + y + 0.5;
            const double ux = toUser.xx * px + toUser.xy * py + toUser.x0, uy = toUser.yx * px + toUser.yy * py + toUser.y0;
            const double dy = uy - gradient.centre.y, dx = ux - gradient.centre.x;
            const auto near = nearly(dy, dx);
            const double place = near ? *near : exactly(dy, dx);
            const std::uint32_t argb = colours[static_cast<std::size_t>(place)];
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, &argb, 4);
        }
    cairo_surface_mark_dirty(surface.get());
    cairo_rectangle(cr, gradient.frame.minX(), gradient.frame.minY(), gradient.frame.width(), gradient.frame.height());
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, surface.get(), x0, y0);
    cairo_fill(cr);
    cairo_set_matrix(cr, &toPicture);
}

bool meets(Rect a, Rect b) { return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY(); }

Rect grownBy(Rect rect, double by) {
    return Rect::make(rect.minX() - by, rect.minY() - by, rect.width() + 2 * by, rect.height() + 2 * by);
}

// Runs the drawings from `begin` to `end` on `cr`; with `only`, drawings whose ink falls outside
// every one of those regions (points) are left out, as the clip would hide them anyway. `first`
// is the start of the window's whole list, where a material's backdrop finds what lies behind it.
// `clear`: every pixel `cr` may draw on is clear before the first drawing.
struct PendingClear;
void drawAll(cairo_t* cr, SimViewGraphics::Layouts& layouts, const Drawing* begin, const Drawing* end,
             const std::vector<Rect>* only, const Drawing* first, bool clear = false, PendingClear* pending = nullptr);

using SimCompositor::PixelArea;
using SimCompositor::pixelArea;

// A clear picture over `bytes`, which stay its pixels for as long as it lives.
SurfaceHandle clearPictureOver(std::vector<unsigned char>& bytes, cairo_format_t format, int width, int height) {
    const int stride = cairo_format_stride_for_width(format, width);
    if (stride <= 0) return SurfaceHandle(cairo_image_surface_create(format, width, height), &cairo_surface_destroy);
    bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    return SurfaceHandle(cairo_image_surface_create_for_data(bytes.data(), format, width, height, stride), &cairo_surface_destroy);
}

// The drawings painted into a picture of their own over `area` of the target, in the target's
// pixels, so that a part painted again comes out as the whole did. With `bytes`, the picture is
// painted over them; without, it owns its pixels.
SurfaceHandle paintedApart(cairo_t* cr, SimViewGraphics::Layouts& layouts, const PixelArea& area, const Drawing* begin,
                           const Drawing* end, const std::vector<Rect>* only, const Drawing* first,
                           std::vector<unsigned char>* bytes = nullptr, bool overBackground = false) {
    SurfaceHandle picture = bytes ? clearPictureOver(*bytes, CAIRO_FORMAT_ARGB32, area.width, area.height)
                                  : SurfaceHandle(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width, area.height),
                                                  &cairo_surface_destroy);
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return picture;
    cairo_matrix_t toPicture;
    cairo_get_matrix(cr, &toPicture);
    ContextHandle context(cairo_create(picture.get()), &cairo_destroy);
    if (overBackground) {
        setColour(context.get(), layouts.background);
        cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
        cairo_paint(context.get());
        cairo_set_operator(context.get(), CAIRO_OPERATOR_OVER);
    }
    cairo_translate(context.get(), -area.x0, -area.y0);
    cairo_transform(context.get(), &toPicture);
    drawAll(context.get(), layouts, begin, end, only, first);
    cairo_surface_flush(picture.get());
    return picture;
}

// Coverage as runs of one value (the value, then the run's length seven bits a byte, low first),
// or, where that would not be shorter, as it is; the first byte says which. Two coverages of the
// same size are equal exactly when their codes are.
void codeCoverage(const std::vector<unsigned char>& coverage, std::vector<unsigned char>& code) {
    code.clear();
    code.push_back(1);
    const unsigned char* const end = coverage.data() + coverage.size();
    for (const unsigned char* at = coverage.data(); at < end;) {
        const unsigned char value = *at;
        // Eight bytes at a time along a run, then byte by byte to its end.
        const std::uint64_t eight = value * 0x0101010101010101ull;
        const unsigned char* past = at + 1;
        for (std::uint64_t word; end - past >= 8 && (std::memcpy(&word, past, 8), word == eight);) past += 8;
        while (past < end && *past == value) ++past;
        std::size_t run = static_cast<std::size_t>(past - at);
        at = past;
        code.push_back(value);
        for (; run >= 0x80; run >>= 7) code.push_back(static_cast<unsigned char>(0x80 | (run & 0x7F)));
        code.push_back(static_cast<unsigned char>(run));
        if (code.size() > coverage.size()) break;
    }
    if (code.size() <= coverage.size()) return;
    code.assign(1, 0);
    code.insert(code.end(), coverage.begin(), coverage.end());
}

double pixelsAPoint(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

// The mask a group cast the same way lately, by its drawings and where they were placed (the
// most recently used from now on); none when it has not.
SimViewGraphics::Layouts::KeptShadow* shadowKept(cairo_t* cr, SimViewGraphics::Layouts& layouts,
                                                 const DrawCommand::BeginGroup& group, const PixelArea& area,
                                                 const Drawing* begin, const Drawing* end) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const std::array<double, 6> placement{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    // The mask is the same whatever the group's opacity, the shadow's colour and its offset.
    DrawCommand::BeginGroup caster = group;
    caster.opacity = 1;
    caster.shadowColour = 0xFF000000;
    caster.shadowOffset = {};
    auto& kept = layouts.shadows;
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& shadow) {
        return shadow.keepable && shadow.placement == placement && shadow.x0 == area.x0 && shadow.y0 == area.y0 &&
               shadow.width == area.width && shadow.height == area.height && shadow.group == caster &&
               std::equal(shadow.drawings.begin(), shadow.drawings.end(), begin, end);
    });
    if (found == kept.end()) return nullptr;
    std::rotate(found, found + 1, kept.end());
    return &kept.back();
}

// The shadow a group's drawings cast over `area`: their coverage in `content` blurred, as a mask.
// Taken from the kept shadows when the same drawings were last placed the same way, or when the
// same coverage was blurred lately.
cairo_surface_t* keptShadow(cairo_t* cr, SimViewGraphics::Layouts& layouts, const DrawCommand::BeginGroup& group,
                            const PixelArea& area, const Drawing* begin, const Drawing* end, cairo_surface_t* content) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const std::array<double, 6> placement{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    // A backdrop inside draws what lies behind the group, which the drawings alone do not say.
    const bool keepable = std::none_of(begin, end, [](const Drawing& d) { return std::holds_alternative<DrawCommand::Backdrop>(d); });
    // The mask is the same whatever the group's opacity, the shadow's colour and its offset.
    DrawCommand::BeginGroup caster = group;
    caster.opacity = 1;
    caster.shadowColour = 0xFF000000;
    caster.shadowOffset = {};
    auto& kept = layouts.shadows;
    if (auto* found = shadowKept(cr, layouts, group, area, begin, end)) return found->mask.get();
    const unsigned char* pixels = cairo_image_surface_get_data(content);
    const int stride = cairo_image_surface_get_stride(content);
    const auto index = [&](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(area.width) + static_cast<std::size_t>(x);
    };
    std::vector<unsigned char>& coverage = layouts.coverage;
    coverage.resize(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            std::uint32_t argb;
            std::memcpy(&argb, pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 4, 4);
            coverage[index(x, y)] = static_cast<unsigned char>(argb >> 24);
        }
    codeCoverage(coverage, layouts.codedCoverage);
    const double radius = group.shadowRadius / 2 * pixelsAPoint(cr);
    const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& shadow) {
        return shadow.width == area.width && shadow.height == area.height && shadow.radius == radius &&
               shadow.coverage == layouts.codedCoverage;
    });
    if (same != kept.end()) {
        // Found by what it was blurred from: it now goes by these drawings.
        std::rotate(same, same + 1, kept.end());
        auto& shadow = kept.back();
        shadow.laid.reset();  // of other drawings
        shadow.group = caster;
        shadow.drawings.assign(begin, end);
        shadow.placement = placement;
        shadow.x0 = area.x0;
        shadow.y0 = area.y0;
        shadow.keepable = keepable;
        return shadow.mask.get();
    }
    // The shadow least recently used makes room, and its memory holds the new one.
    SimViewGraphics::Layouts::KeptShadow made;
    if (kept.size() == SimViewGraphics::Layouts::keptShadowCount) {
        made = std::move(kept.front());
        made.mask.reset();
        made.laid.reset();
        made.laidBytes = {};
        kept.erase(kept.begin());
    }
    made.mask = clearPictureOver(made.maskBytes, CAIRO_FORMAT_A8, area.width, area.height);
    if (cairo_surface_status(made.mask.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    std::vector<float>& blurred = layouts.blurring;
    blurred.assign(coverage.begin(), coverage.end());
    SimCompositor::blurValues(blurred.data(), area.width, area.height, radius, false);
    cairo_surface_flush(made.mask.get());
    unsigned char* mask = cairo_image_surface_get_data(made.mask.get());
    const int maskStride = cairo_image_surface_get_stride(made.mask.get());
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            mask[static_cast<std::ptrdiff_t>(y) * maskStride + x] =
                static_cast<unsigned char>(std::clamp(blurred[index(x, y)], 0.0f, 255.0f) + 0.5f);
    cairo_surface_mark_dirty(made.mask.get());
    made.group = caster;
    made.drawings.assign(begin, end);
    made.placement = placement;
    made.x0 = area.x0;
    made.y0 = area.y0;
    made.width = area.width;
    made.height = area.height;
    made.keepable = keepable;
    // Of its own length: the scratch may have held a longer code.
    made.coverage = std::vector<unsigned char>(layouts.codedCoverage.begin(), layouts.codedCoverage.end());
    made.radius = radius;
    kept.push_back(std::move(made));
    return kept.back().mask.get();
}

// A group drawn with an effect: over its shadow, or blurred. What the group draws is painted into
// a picture of its own, over the part of the window the effect can reach (the same part whatever
// is being painted again, so a part painted again comes out as the whole did); a blur blurs that
// picture, and a shadow is its coverage blurred, in the shadow's colour, moved by its offset,
// under it.
// How far a group with an effect may put ink: its blur's frame, or what its drawings draw grown
// by the reach of its shadow and its blur.
Rect effectReach(const DrawCommand::BeginGroup& group, const Drawing* begin, const Drawing* end) {
    if (group.blurs() && group.blurOpaque) return group.blurFrame;
    Rect bounds;
    for (const Drawing* drawing = begin; drawing != end; ++drawing)
        bounds = ViewDamage::unionOf(bounds, ViewDamage::inkBounds(*drawing));
    return bounds.isEmpty() ? bounds : grownBy(bounds, group.shadowReach());
}

// Lays a group that casts a shadow on as the shadow and its picture laid together once onto pixels
// of one colour (`KeptShadow::laid`), where every pixel it may change inside the clip holds that
// colour: the pixels drawing it would leave, without painting the group apart again. False
// where it cannot (a fade, a blur, a clip that is no box of whole pixels, pixels of other
// colours under it, a shadow not cast lately): it is drawn the usual way.
bool copyShadowed(cairo_t* cr, SimViewGraphics::Layouts& layouts, const DrawCommand::BeginGroup& group, const PixelArea& area,
                  const Drawing* begin, const Drawing* end, const Drawing* first) {
    if (!group.hasShadow() || group.blurs() || group.opacity < 1) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (target != layouts.window || cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) return false;
    SimViewGraphics::Layouts::KeptShadow* kept = shadowKept(cr, layouts, group, area, begin, end);
    if (!kept || !kept->mask) return false;
    double dx = group.shadowOffset.x, dy = group.shadowOffset.y;
    cairo_user_to_device_distance(cr, &dx, &dy);
    // The whole pixels the picture and its moved shadow reach, and of those the ones the clip
    // lets through, one box of whole pixels or none.
    const int boxX0 = static_cast<int>(std::floor(area.x0 + std::min(dx, 0.0)));
    const int boxY0 = static_cast<int>(std::floor(area.y0 + std::min(dy, 0.0)));
    const int boxX1 = static_cast<int>(std::ceil(area.x0 + area.width + std::max(dx, 0.0)));
    const int boxY1 = static_cast<int>(std::ceil(area.y0 + area.height + std::max(dy, 0.0)));
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    const bool box = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles == 1;
    const cairo_rectangle_t within = box ? clip->rectangles[0] : cairo_rectangle_t{};
    cairo_rectangle_list_destroy(clip);
    if (!box || within.x != std::floor(within.x) || within.y != std::floor(within.y) || within.width != std::floor(within.width) ||
        within.height != std::floor(within.height))
        return false;
    const int left = std::max({boxX0, static_cast<int>(within.x), 0});
    const int top = std::max({boxY0, static_cast<int>(within.y), 0});
    const int right = std::min({boxX1, static_cast<int>(within.x + within.width), cairo_image_surface_get_width(target)});
    const int bottom = std::min({boxY1, static_cast<int>(within.y + within.height), cairo_image_surface_get_height(target)});
    if (left >= right || top >= bottom) return false;
    cairo_surface_flush(target);
    unsigned char* pixels = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    const auto row = [&](int y) { return reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride); };
    const std::uint32_t colour = row(top)[left];
    for (int y = top; y < bottom; ++y)
        if (std::any_of(row(y) + left, row(y) + right, [&](std::uint32_t pixel) { return pixel != colour; })) return false;
    if (!kept->laid || kept->laidFor != group || kept->laidOnto != colour || kept->laidX0 != boxX0 || kept->laidY0 != boxY0) {
        kept->laid.reset();
        SurfaceHandle content = paintedApart(cr, layouts, area, begin, end, nullptr, first);
        if (cairo_surface_status(content.get()) != CAIRO_STATUS_SUCCESS) return false;
        // Room for it among the laid shadows, the least recently used giving theirs up first.
        const auto bytes = static_cast<std::size_t>(boxX1 - boxX0) * static_cast<std::size_t>(boxY1 - boxY0) * 4;
        std::size_t held = bytes;
        for (auto other = layouts.shadows.rbegin(); other != layouts.shadows.rend(); ++other) {
            if (&*other == kept || other->laidBytes.empty()) continue;
            held += other->laidBytes.size();
            if (held > SimViewGraphics::Layouts::keptLaidBytes) {
                other->laid.reset();
                other->laidBytes = {};
            }
        }
        if (bytes > SimViewGraphics::Layouts::keptLaidBytes) return false;
        // Memory a picture painted apart left: the group is no longer painted apart each frame.
        if (kept->laidBytes.empty() && !layouts.spareBytes.empty()) {
            kept->laidBytes = std::move(layouts.spareBytes.back());
            layouts.spareBytes.pop_back();
        }
        kept->laid = clearPictureOver(kept->laidBytes, CAIRO_FORMAT_ARGB32, boxX1 - boxX0, boxY1 - boxY0);
        if (cairo_surface_status(kept->laid.get()) != CAIRO_STATUS_SUCCESS) {
            kept->laid.reset();
            return false;
        }
        // Over memory of its own, which cairo does not take for blank: the colour blends as it
        // does on the window's picture.
        unsigned char* data = cairo_image_surface_get_data(kept->laid.get());
        const int laidStride = cairo_image_surface_get_stride(kept->laid.get());
        for (int y = 0; y < boxY1 - boxY0; ++y)
            std::fill_n(reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * laidStride), boxX1 - boxX0, colour);
        cairo_surface_mark_dirty(kept->laid.get());
        {
            ContextHandle context(cairo_create(kept->laid.get()), &cairo_destroy);
            setColour(context.get(), group.shadowColour);
            cairo_mask_surface(context.get(), kept->mask.get(), area.x0 - boxX0 + dx, area.y0 - boxY0 + dy);
            cairo_set_source_surface(context.get(), content.get(), area.x0 - boxX0, area.y0 - boxY0);
            cairo_paint(context.get());
        }
        cairo_surface_flush(kept->laid.get());
        kept->laidFor = group;
        kept->laidOnto = colour;
        kept->laidX0 = boxX0;
        kept->laidY0 = boxY0;
    }
    const unsigned char* laid = cairo_image_surface_get_data(kept->laid.get());
    const int laidStride = cairo_image_surface_get_stride(kept->laid.get());
    for (int y = top; y < bottom; ++y)
        std::memcpy(row(y) + left, laid + static_cast<std::ptrdiff_t>(y - boxY0) * laidStride + (left - boxX0) * 4,
                    static_cast<std::size_t>(right - left) * 4);
    cairo_surface_mark_dirty_rectangle(target, left, top, right - left, bottom - top);
    return true;
}

void drawWithEffect(cairo_t* cr, SimViewGraphics::Layouts& layouts, const DrawCommand::BeginGroup& group,
                    const Drawing* begin, const Drawing* end, const std::vector<Rect>* only, const Drawing* first) {
    const Rect reached = effectReach(group, begin, end);
    if (reached.isEmpty()) return;
    if (only && std::none_of(only->begin(), only->end(), [&](const Rect& region) { return meets(reached, region); })) return;
    const auto area = pixelArea(cr, reached);
    if (!area) return;
    if (copyShadowed(cr, layouts, group, *area, begin, end, first)) return;
    // The group's picture is painted over memory an earlier frame's drawing left, given back once
    // drawn (after the surface over it is gone: declared first, it is destroyed last). A card's
    // picture is kept for the next frame; one across a large window is freed, as it would
    // otherwise stay beside the window's own pictures for good.
    struct Lent {
        std::vector<std::vector<unsigned char>>& spare;
        std::vector<unsigned char> bytes;
        ~Lent() {
            if (bytes.capacity() <= SimViewGraphics::Layouts::keptSpareBytes) spare.push_back(std::move(bytes));
        }
    } lent{layouts.spareBytes, {}};
    if (!lent.spare.empty()) {
        lent.bytes = std::move(lent.spare.back());
        lent.spare.pop_back();
    }
    SurfaceHandle content = paintedApart(cr, layouts, *area, begin, end, nullptr, first, &lent.bytes);
    if (cairo_surface_status(content.get()) != CAIRO_STATUS_SUCCESS) return;
    const double density = pixelsAPoint(cr);
    if (group.blurs()) SimCompositor::blurPicture(content.get(), group.blurRadius / 2 * density, group.blurOpaque);
    cairo_surface_t* shadow = nullptr;
    if (group.hasShadow()) {
        shadow = keptShadow(cr, layouts, group, *area, begin, end, content.get());
        if (!shadow) return;
    }
    double dx = group.shadowOffset.x, dy = group.shadowOffset.y;
    cairo_user_to_device_distance(cr, &dx, &dy);
    cairo_save(cr);
    if (group.blurs() && group.blurOpaque) {
        cairo_rectangle(cr, group.blurFrame.minX(), group.blurFrame.minY(), group.blurFrame.width(), group.blurFrame.height());
        cairo_clip(cr);
    }
    cairo_identity_matrix(cr);
    const double opacity = std::clamp(group.opacity, 0.0, 1.0);
    if (!shadow) {
        cairo_set_source_surface(cr, content.get(), area->x0, area->y0);
        cairo_paint_with_alpha(cr, opacity);
        cairo_restore(cr);
        return;
    }
    // A faded shadow and picture fade as one; their group covers just the two of them (see
    // `beginGroup`).
    const bool faded = opacity < 1;
    if (faded) {
        const double left = std::floor(area->x0 + std::min(dx, 0.0)), top = std::floor(area->y0 + std::min(dy, 0.0));
        cairo_rectangle(cr, left, top, std::ceil(area->x0 + area->width + std::max(dx, 0.0)) - left,
                        std::ceil(area->y0 + area->height + std::max(dy, 0.0)) - top);
        cairo_clip(cr);
        cairo_push_group(cr);
    }
    setColour(cr, group.shadowColour);
    cairo_mask_surface(cr, shadow, area->x0 + dx, area->y0 + dy);
    cairo_set_source_surface(cr, content.get(), area->x0, area->y0);
    cairo_paint(cr);
    if (faded) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    }
    cairo_restore(cr);
}

// A material's backdrop: everything the window draws before it, painted apart over its reach and
// blurred (the window's edges carried out), shown inside its frame. Painted afresh from the
// drawings, never read back from the picture, so a part painted again comes out as the whole did.
void drawBackdrop(cairo_t* cr, SimViewGraphics::Layouts& layouts, const DrawCommand::Backdrop& backdrop, const Drawing* at,
                  const std::vector<Rect>* only, const Drawing* first) {
    if (backdrop.frame.isEmpty() || at == first) return;
    if (only && std::none_of(only->begin(), only->end(), [&](const Rect& region) { return meets(backdrop.frame, region); })) return;
    const Rect reached = grownBy(backdrop.frame, backdrop.reach());
    // Nothing drawn within its reach (only clips and groups before it): the blur would be clear.
    if (std::none_of(first, at, [&](const Drawing& drawing) {
            const Rect ink = ViewDamage::inkBounds(drawing);
            return !ink.isEmpty() && meets(ink, reached);
        }))
        return;
    const auto area = pixelArea(cr, reached);
    if (!area) return;
    cairo_matrix_t toPicture;
    cairo_get_matrix(cr, &toPicture);
    const std::array<double, 6> placement{toPicture.xx, toPicture.yx, toPicture.xy, toPicture.yy, toPicture.x0, toPicture.y0};
    auto& kept = layouts.backdrops;
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& blurred) {
        return blurred.placement == placement && blurred.x0 == area->x0 && blurred.y0 == area->y0 &&
               blurred.width == area->width && blurred.height == area->height && blurred.backdrop == backdrop &&
               std::equal(blurred.behind.begin(), blurred.behind.end(), first, at);
    });
    if (found != kept.end()) {
        std::rotate(found, found + 1, kept.end());
    } else {
        const std::vector<Rect> within{reached};
        SurfaceHandle behind = paintedApart(cr, layouts, *area, first, at, &within, first, nullptr, true);
        if (cairo_surface_status(behind.get()) != CAIRO_STATUS_SUCCESS) return;
        SimCompositor::blurPicture(behind.get(), backdrop.radius / 2 * pixelsAPoint(cr), true);
        if (kept.size() == SimViewGraphics::Layouts::keptBackdropCount) kept.erase(kept.begin());
        kept.push_back({backdrop, std::vector<Drawing>(first, at), placement, area->x0, area->y0, area->width,
                        area->height, std::move(behind)});
        const auto bytes = [](const auto& blurred) {
            return static_cast<std::size_t>(blurred.width) * static_cast<std::size_t>(blurred.height) * 4;
        };
        std::size_t total = 0;
        for (const auto& blurred : kept) total += bytes(blurred);
        while (kept.size() > 1 && total > SimViewGraphics::Layouts::keptBackdropBytes) {
            total -= bytes(kept.front());
            kept.erase(kept.begin());
        }
    }
    cairo_surface_t* behind = kept.back().blurred.get();
    cairo_rectangle(cr, backdrop.frame.minX(), backdrop.frame.minY(), backdrop.frame.width(), backdrop.frame.height());
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, behind, area->x0, area->y0);
    cairo_fill(cr);
    cairo_set_matrix(cr, &toPicture);
}

// What a group draws, from the drawing after its beginning to its end: its drawings' ink, grown
// by the farthest shadow or blur inside, as the damage reckons it.
Rect groupInk(const Drawing* inside, const Drawing* end) {
    Rect ink;
    double reach = 0;
    for (int depth = 1; inside != end; ++inside) {
        if (const auto* group = std::get_if<DrawCommand::BeginGroup>(inside)) {
            ++depth;
            reach = std::max(reach, group->shadowReach());
        } else if (std::holds_alternative<DrawCommand::EndGroup>(*inside) && --depth == 0) {
            break;
        }
        ink = ViewDamage::unionOf(ink, ViewDamage::inkBounds(*inside));
    }
    return ink.isEmpty() ? ink : grownBy(ink, reach);
}

// Cairo makes a group's picture the size of the clip, which is the whole damaged area, for every
// faded view of a frame; under the sanitizers each page of such a picture costs a fault. Clipped
// first to the whole pixels around what the group draws (`ink`), the picture is no larger than
// that, and no pixel comes out otherwise: the clip's edges lie outside all the group's ink.
void beginGroup(cairo_t* cr, Rect ink) {
    cairo_save(cr);
    if (ink.isEmpty()) {
        cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
    } else if (const auto area = pixelArea(cr, ink)) {
        cairo_matrix_t toPicture;
        cairo_get_matrix(cr, &toPicture);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, area->x0, area->y0, area->width, area->height);
        cairo_clip(cr);
        cairo_set_matrix(cr, &toPicture);
    }
    cairo_push_group(cr);
}

void endGroup(cairo_t* cr, double opacity) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0, 1.0));
    cairo_restore(cr);
}

// A box of whole pixels of the picture.
struct PixelBox {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool holds(const PixelBox& inner) const {
        return inner.left >= left && inner.top >= top && inner.right <= right && inner.bottom <= bottom;
    }
    bool meets(const PixelBox& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

// The whole pixels a rectangle of points touches on `cr` as it is placed now (upright).
PixelBox pixelsTouched(cairo_t* cr, Rect r) {
    double left = r.minX(), top = r.minY(), right = r.maxX(), bottom = r.maxY();
    cairo_user_to_device(cr, &left, &top);
    cairo_user_to_device(cr, &right, &bottom);
    return PixelBox{std::floor(std::min(left, right)), std::floor(std::min(top, bottom)), std::ceil(std::max(left, right)),
                    std::ceil(std::max(top, bottom))};
}

// Pixels a repaint has yet to clear to the window's background: cleared just before the first
// drawing puts ink on them, so that a glass filling the window (see `LazyClips::fillAcross`)
// spares the pixels it then covers opaquely, most of a large picture, a pass of clearing.
struct PendingClear {
    PixelBox region;
    std::uint32_t background = 0;
    bool due = true;
    // Clears the region but the pixels of `spared`, whatever clips `cr` holds, inside a clip of
    // the region: cleared without a clip, cairo would take the whole picture for blank and draw
    // onto it by another path (see `SimViewGraphics::paint`).
    void now(cairo_t* cr, std::optional<PixelBox> spared = std::nullopt) {
        if (!due) return;
        due = false;
        cairo_save(cr);
        cairo_reset_clip(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, region.left, region.top, region.right - region.left, region.bottom - region.top);
        cairo_clip(cr);
        const auto box = [&](double left, double top, double right, double bottom) {
            if (right > left && bottom > top) cairo_rectangle(cr, left, top, right - left, bottom - top);
        };
        const PixelBox& r = region;
        if (spared && spared->meets(r)) {
            const PixelBox s{std::max(spared->left, r.left), std::max(spared->top, r.top), std::min(spared->right, r.right),
                             std::min(spared->bottom, r.bottom)};
            box(r.left, r.top, r.right, s.top);
            box(r.left, s.bottom, r.right, r.bottom);
            box(r.left, s.top, s.left, s.bottom);
            box(s.right, s.top, r.right, s.bottom);
        } else {
            box(r.left, r.top, r.right, r.bottom);
        }
        setColour(cr, background);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_fill(cr);
        cairo_restore(cr);
    }
};

// Where the picture holds one colour from a fill laid onto clear pixels as it is, and what has
// been drawn since, which may have changed part of it.
struct OneColour {
    std::optional<PixelBox> box;
    std::vector<PixelBox> drawnSince;
    // Notes ink drawn over `reach` (points) on `cr` as placed now.
    void drawn(cairo_t* cr, Rect reach);
    // Whether every pixel of the area still holds that colour.
    bool holds(const PixelBox& area) const {
        return box && box->holds(area) &&
               std::none_of(drawnSince.begin(), drawnSince.end(), [&](const PixelBox& drawn) { return drawn.meets(area); });
    }
};

// The kept fill's picture faded by `opacity` (whole: the picture itself), made once for each
// opacity: the picture laid with that opacity onto clear pixels holds each pixel faded as the
// blend fades it, and laying that on plainly blends the same.
cairo_surface_t* fadedFill(SimViewGraphics::Layouts::KeptFill& kept, double opacity) {
    if (opacity >= 1) return kept.picture.get();
    if (kept.faded && kept.fadedBy == opacity) return kept.faded.get();
    kept.faded.reset();
    const int width = cairo_image_surface_get_width(kept.picture.get()), height = cairo_image_surface_get_height(kept.picture.get());
    // Over memory of its own, which cairo does not take for blank, so the fade blends as it does
    // onto a window's picture.
    kept.faded = clearPictureOver(kept.fadedBytes, CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(kept.faded.get()) != CAIRO_STATUS_SUCCESS) {
        kept.faded.reset();
        return nullptr;
    }
    {
        ContextHandle context(cairo_create(kept.faded.get()), &cairo_destroy);
        cairo_set_source_surface(context.get(), kept.picture.get(), 0, 0);
        cairo_paint_with_alpha(context.get(), opacity);
    }
    cairo_surface_flush(kept.faded.get());
    kept.fadedBy = opacity;
    return kept.faded.get();
}

// Lays the faded fill on where every pixel under it holds one colour by copying the pixels it
// blended to over that colour, made once: blending depends on nothing but the two pixels. False
// when the pixels under it may differ.
bool copyLaid(cairo_t* cr, SimViewGraphics::Layouts::KeptFill& kept, cairo_surface_t* faded, double opacity, const PixelArea& area,
              const OneColour& under) {
    if (!under.holds({double(area.x0), double(area.y0), double(area.x0 + area.width), double(area.y0 + area.height)})) return false;
    // The colour as the picture holds it, read where the area and the clip (a repaint's region) meet.
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) return false;
    double left, top, right, bottom;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    cairo_restore(cr);
    const int x = std::max(area.x0, static_cast<int>(std::ceil(left))), y = std::max(area.y0, static_cast<int>(std::ceil(top)));
    if (x >= std::min(area.x0 + area.width, static_cast<int>(std::floor(right))) ||
        y >= std::min(area.y0 + area.height, static_cast<int>(std::floor(bottom))))
        return false;
    cairo_surface_flush(target);
    std::uint32_t colour;
    std::memcpy(&colour, cairo_image_surface_get_data(target) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(target) + x * 4, 4);
    if (!kept.laid || kept.laidOnto != colour || kept.laidBy != opacity) {
        kept.laid.reset();
        kept.laid = clearPictureOver(kept.laidBytes, CAIRO_FORMAT_ARGB32, area.width, area.height);
        if (cairo_surface_status(kept.laid.get()) != CAIRO_STATUS_SUCCESS) {
            kept.laid.reset();
            return false;
        }
        unsigned char* data = cairo_image_surface_get_data(kept.laid.get());
        const int stride = cairo_image_surface_get_stride(kept.laid.get());
        for (int row = 0; row < area.height; ++row)
            for (int column = 0; column < area.width; ++column) std::memcpy(data + row * stride + column * 4, &colour, 4);
        cairo_surface_mark_dirty(kept.laid.get());
        {
            ContextHandle context(cairo_create(kept.laid.get()), &cairo_destroy);
            cairo_set_source_surface(context.get(), faded, 0, 0);
            cairo_paint(context.get());
        }
        cairo_surface_flush(kept.laid.get());
        kept.laidOnto = colour;
        kept.laidBy = opacity;
    }
    // Laid on as it is, inside the clip (a repaint's region of whole pixels, or none: no clip of
    // the drawings is on, see `drawKeptFill`): its rows copied, as laying it on with cairo copies
    // them, without the cost of a composite for each tile.
    const int right0 = std::min({area.x0 + area.width, static_cast<int>(std::floor(right)), cairo_image_surface_get_width(target)});
    const int bottom0 = std::min({area.y0 + area.height, static_cast<int>(std::floor(bottom)), cairo_image_surface_get_height(target)});
    const int left0 = std::max(x, 0), top0 = std::max(y, 0);
    if (left0 >= right0 || top0 >= bottom0) return true;
    unsigned char* to = cairo_image_surface_get_data(target);
    const int toStride = cairo_image_surface_get_stride(target);
    const unsigned char* from = cairo_image_surface_get_data(kept.laid.get());
    const int fromStride = cairo_image_surface_get_stride(kept.laid.get());
    for (int row = top0; row < bottom0; ++row)
        std::memcpy(to + static_cast<std::ptrdiff_t>(row) * toStride + left0 * 4,
                    from + static_cast<std::ptrdiff_t>(row - area.y0) * fromStride + (left0 - area.x0) * 4,
                    static_cast<std::size_t>(right0 - left0) * 4);
    cairo_surface_mark_dirty_rectangle(target, left0, top0, right0 - left0, bottom0 - top0);
    return true;
}

// A group that holds one fill and nothing else, faded by `opacity`, laid on from the group picture
// kept for it, made as `beginGroup` makes it (a picture of the whole pixels around its ink, over
// which the fill is drawn as onto the window): the same pixels, without filling the shape again.
// False when it cannot be (a turned picture, ink outside the picture): it is drawn as any group.
bool drawKeptFill(cairo_t* cr, SimViewGraphics::Layouts& layouts, const DrawCommand::FillShape& fill, Rect ink, double opacity,
                  const OneColour& under) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || ink.isEmpty()) return false;
    const auto area = pixelArea(cr, ink);
    if (!area) return false;
    double x = fill.frame.minX(), y = fill.frame.minY();
    cairo_user_to_device(cr, &x, &y);
    SimViewGraphics::Layouts::FillKey key{fill, m.xx, m.yy, x - area->x0, y - area->y0, area->width, area->height};
    key.fill.frame.origin = {};
    auto& kept = layouts.fills;
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& made) { return made.key == key; });
    if (found != kept.end()) {
        std::rotate(found, found + 1, kept.end());
    } else {
        SurfaceHandle picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area->width, area->height), &cairo_surface_destroy);
        if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) return false;
        // Placed as a pushed group is: the window's transform, then the picture's offset.
        cairo_surface_set_device_offset(picture.get(), -area->x0, -area->y0);
        {
            ContextHandle context(cairo_create(picture.get()), &cairo_destroy);
            cairo_set_matrix(context.get(), &m);
            cairo_new_path(context.get());
            Draw{context.get(), layouts}(fill);
        }
        cairo_surface_flush(picture.get());
        cairo_surface_set_device_offset(picture.get(), 0, 0);
        if (kept.size() == SimViewGraphics::Layouts::keptFillCount) kept.erase(kept.begin());
        SimViewGraphics::Layouts::KeptFill made;
        made.key = key;
        made.picture = std::move(picture);
        kept.push_back(std::move(made));
    }
    cairo_surface_t* picture = fadedFill(kept.back(), std::clamp(opacity, 0.0, 1.0));
    if (!picture) return false;
    if (!copyLaid(cr, kept.back(), picture, std::clamp(opacity, 0.0, 1.0), *area, under)) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, picture, area->x0, area->y0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    const auto bytes = [](const SimViewGraphics::Layouts::KeptFill& fill) {
        return static_cast<std::size_t>(cairo_image_surface_get_stride(fill.picture.get())) *
                   static_cast<std::size_t>(cairo_image_surface_get_height(fill.picture.get())) +
               fill.fadedBytes.size() + fill.laidBytes.size();
    };
    std::size_t held = 0;
    for (const auto& fill : kept) held += bytes(fill);
    while (kept.size() > 1 && held > SimViewGraphics::Layouts::keptFillBytes) {
        held -= bytes(kept.front());
        kept.erase(kept.begin());
    }
    return true;
}

// The end of the group whose first drawing is `inside` (its `EndGroup`, or `end`).
const Drawing* groupEnd(const Drawing* inside, const Drawing* end) {
    for (int depth = 1; inside != end; ++inside) {
        if (std::holds_alternative<DrawCommand::BeginGroup>(*inside)) ++depth;
        else if (std::holds_alternative<DrawCommand::EndGroup>(*inside) && --depth == 0) break;
    }
    return inside;
}

// The clips a window's drawings begin, laid on only for the drawings they cut. Most of what a
// window draws inside its rounded glass lies clear of the glass's corners and edges, and a drawing
// clipped to a curved outline costs cairo many times what the drawing alone does (its outline cut
// by the clip's, a group laid on through a mask of the clip). A clip whose inside holds every pixel
// a drawing may touch, whole, changes none of them: the drawing goes on without it.
class LazyClips {
public:
    explicit LazyClips(cairo_t* cr) : cr(cr) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        upright = m.xy == 0 && m.yx == 0;
    }
    ~LazyClips() {
        while (floors.size() > 1) leaveGroup();
        takeOff();
    }
    LazyClips(const LazyClips&) = delete;
    LazyClips& operator=(const LazyClips&) = delete;

    void begin(const DrawCommand::BeginClip& clip) { open.push_back({&clip, insideOf(clip), false, false}); }
    // False when no clip begun inside the current group is open: an end without a beginning.
    bool end() {
        if (open.size() <= floors.back()) return false;
        if (open.back().applied) cairo_restore(cr);
        open.pop_back();
        return true;
    }
    // Lays on the clips begun inside the current group that may change what is drawn in `ink`
    // (points), and takes off those that cannot; clips begun outside it stay as they were when it
    // began. What is drawn `alike` comes out the same inside a curved clip that does not reach it
    // as without it; anything else cairo draws another way inside a curved clip, reached or not
    // (an edge that falls inside a pixel is covered by sampling, not by its area), and a curved
    // clip stays on for it.
    void before(Rect ink, bool alike = true) {
        const std::optional<PixelBox> touched = ink.isEmpty() ? std::nullopt : pixelsAround(ink);
        bool same = true;
        for (std::size_t i = floors.back(); i < open.size(); ++i) {
            Open& clip = open[i];
            clip.wanted = !touched || (!alike && clip.clip->kind != ShapeKind::rectangle) ||
                          std::none_of(clip.inside.begin(), clip.inside.end(),
                                       [&](const PixelBox& inside) { return inside.holds(*touched); });
            same = same && clip.wanted == clip.applied;
        }
        if (same) return;
        takeOff();
        for (std::size_t i = floors.back(); i < open.size(); ++i) {
            if (!open[i].wanted) continue;
            cairo_save(cr);
            cairo_new_path(cr);
            shapePath(cr, open[i].clip->frame, open[i].clip->kind, open[i].clip->cornerRadius);
            cairo_clip(cr);
            open[i].applied = true;
        }
    }
    // Fills a rectangle that covers a rounded clip whole onto clear pixels, when that clip is the
    // only one that may change what it draws: a window's glass, the largest thing it draws. The
    // rows between the clip's corners take the fill's colour as it is, as blending it onto clear
    // pixels gives it, without blending and without the clip, which covers the pixels it holds
    // whole fully; only the rows that hold the corners (and a side that falls inside a pixel) are
    // filled inside it, as before (cutting the clip where its sides run straight changes none of
    // its pixels: a repaint's regions cut it so). False when the fill is not such a one: it is
    // drawn the usual way.
    bool fillAcross(const DrawCommand::FillShape& fill, Rect ink, SimViewGraphics::Layouts& layouts, OneColour& laid,
                    PendingClear* pending) {
        if (!upright || fill.kind != ShapeKind::rectangle || floors.size() != 1) return false;
        const std::optional<PixelBox> touched = ink.isEmpty() ? std::nullopt : pixelsAround(ink);
        if (!touched) return false;
        const Open* curved = nullptr;
        for (const Open& clip : open) {
            if (std::any_of(clip.inside.begin(), clip.inside.end(), [&](const PixelBox& inside) { return inside.holds(*touched); }))
                continue;
            if (curved || clip.clip->kind == ShapeKind::rectangle || clip.clip->kind == ShapeKind::circle) return false;
            curved = &clip;
        }
        if (!curved) return false;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xx != m.yy || m.xx <= 0) return false;
        const Rect f = curved->clip->frame;
        const double radius = (curved->clip->kind == ShapeKind::capsule ? std::min(f.width(), f.height()) / 2
                                                                        : std::min({curved->clip->cornerRadius, f.width() / 2, f.height() / 2})) *
                              m.xx;
        const std::optional<PixelBox> covered = pixelsWithin(fill.frame, 0);
        const std::optional<PixelBox> bounds = pixelsAround(f);
        if (!covered || !bounds || !covered->holds(*bounds) || radius <= 0) return false;
        double left = f.minX(), top = f.minY(), right = f.maxX(), bottom = f.maxY();
        cairo_user_to_device(cr, &left, &top);
        cairo_user_to_device(cr, &right, &bottom);
        // A row of pixels' margin past the corners' arcs.
        const double upper = std::ceil(top + radius) + 1, lower = std::floor(bottom - radius) - 1;
        const double inner = std::ceil(left), outer = std::floor(right);
        if (upper >= lower || inner >= outer) return false;
        takeOff();
        // The rows between the corners are filled whole below: they need no clearing first.
        if (pending) pending->now(cr, PixelBox{inner, upper, outer, lower});
        const auto clipped = [&](PixelBox box) {
            if (box.right <= box.left || box.bottom <= box.top) return;
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
            cairo_clip(cr);
            cairo_set_matrix(cr, &m);
            shapePath(cr, f, curved->clip->kind, curved->clip->cornerRadius);
            cairo_clip(cr);
            cairo_new_path(cr);
            Draw{cr, layouts}(fill);
            cairo_restore(cr);
        };
        clipped({bounds->left, bounds->top, bounds->right, upper});
        clipped({bounds->left, lower, bounds->right, bounds->bottom});
        clipped({bounds->left, upper, inner, lower});
        clipped({outer, upper, bounds->right, lower});
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, inner, upper, outer - inner, lower - upper);
        setColour(cr, fill.colour);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_fill(cr);
        cairo_restore(cr);
        laid = {PixelBox{inner, upper, outer, lower}, {}};
        return true;
    }
    // Whether any clip is laid on, begun inside the current group or outside it.
    bool anyApplied() const {
        return std::any_of(open.begin(), open.end(), [](const Open& clip) { return clip.applied; });
    }
    // A group (its picture pushed after `before` its ink) holds the clips begun inside it.
    void enterGroup() { floors.push_back(open.size()); }
    void leaveGroup() {
        takeOff();
        open.resize(floors.back());
        floors.pop_back();
    }

private:
    struct Open {
        const DrawCommand::BeginClip* clip;
        std::vector<PixelBox> inside;  // whole pixels the clip covers whole
        bool applied, wanted;
    };

    void takeOff() {
        for (std::size_t i = open.size(); i-- > floors.back();)
            if (open[i].applied) {
                cairo_restore(cr);
                open[i].applied = false;
            }
    }

    // The whole pixels a rectangle of points touches.
    std::optional<PixelBox> pixelsAround(Rect r) const {
        if (!upright) return std::nullopt;
        return pixelsTouched(cr, r);
    }
    // The whole pixels inside a rectangle of points, shrunk by `margin` pixels.
    std::optional<PixelBox> pixelsWithin(Rect r, double margin) const {
        if (!upright || r.isEmpty()) return std::nullopt;
        double left = r.minX(), top = r.minY(), right = r.maxX(), bottom = r.maxY();
        cairo_user_to_device(cr, &left, &top);
        cairo_user_to_device(cr, &right, &bottom);
        const PixelBox box{std::ceil(std::min(left, right) + margin), std::ceil(std::min(top, bottom) + margin),
                           std::floor(std::max(left, right) - margin), std::floor(std::max(top, bottom) - margin)};
        if (box.right <= box.left || box.bottom <= box.top) return std::nullopt;
        return box;
    }
    // Where the clip's outline covers whole pixels: a rounded outline's two straight bands, a
    // circle's inscribed square (a pixel in from it, as cairo draws the circle in short lines).
    std::vector<PixelBox> insideOf(const DrawCommand::BeginClip& clip) const {
        const Rect f = clip.frame;
        std::vector<Rect> parts;
        double margin = 0;
        switch (clip.kind) {
        case ShapeKind::rectangle: parts.push_back(f); break;
        case ShapeKind::circle: {
            const double half = std::min(f.width(), f.height()) / 2 / std::numbers::sqrt2;
            parts.push_back(Rect::make(f.midX() - half, f.midY() - half, 2 * half, 2 * half));
            margin = 1;
            break;
        }
        case ShapeKind::capsule:
        case ShapeKind::roundedRectangle: {
            const double r = clip.kind == ShapeKind::capsule ? std::min(f.width(), f.height()) / 2
                                                             : std::min({clip.cornerRadius, f.width() / 2, f.height() / 2});
            parts.push_back(Rect::make(f.minX(), f.minY() + r, f.width(), f.height() - 2 * r));
            parts.push_back(Rect::make(f.minX() + r, f.minY(), f.width() - 2 * r, f.height()));
            break;
        }
        }
        std::vector<PixelBox> inside;
        for (const Rect& part : parts)
            if (auto box = pixelsWithin(part, margin)) inside.push_back(*box);
        return inside;
    }

    cairo_t* cr;
    bool upright = false;
    std::vector<Open> open;                // innermost last
    std::vector<std::size_t> floors{0};    // where each open group's clips begin in `open`
};

// Whether the frame's edges fall between whole pixels of the picture.
bool onPixels(cairo_t* cr, Rect frame) {
    double left = frame.minX(), top = frame.minY(), right = frame.maxX(), bottom = frame.maxY();
    cairo_user_to_device(cr, &left, &top);
    cairo_user_to_device(cr, &right, &bottom);
    return left == std::floor(left) && top == std::floor(top) && right == std::floor(right) && bottom == std::floor(bottom);
}

// Whether the drawings from `begin` to `end` come out alike with or without a curved clip that
// does not reach them (see `LazyClips::before`): curved outlines, symbols, pictures laid on whole
// pixels, and groups of such drawings; not what has a straight edge inside a pixel, nor texts
// (some glyphs come out otherwise).
bool drawnAlike(cairo_t* cr, const Drawing* begin, const Drawing* end) {
    for (const Drawing* at = begin; at != end; ++at) {
        const bool alike = std::visit(
            [&](const auto& command) {
                using Command = std::decay_t<decltype(command)>;
                if constexpr (std::is_same_v<Command, DrawCommand::FillShape>)
                    return command.kind != ShapeKind::rectangle || onPixels(cr, command.frame);
                else if constexpr (std::is_same_v<Command, DrawCommand::StrokeShape>)
                    return command.kind != ShapeKind::rectangle;
                else if constexpr (std::is_same_v<Command, DrawCommand::Symbol> || std::is_same_v<Command, DrawCommand::EndGroup>)
                    return true;
                else if constexpr (std::is_same_v<Command, DrawCommand::BeginGroup>)
                    return !(command.blurs() && command.blurOpaque) || onPixels(cr, command.blurFrame);
                else if constexpr (std::is_same_v<Command, DrawCommand::Image> || std::is_same_v<Command, DrawCommand::LinearGradient> ||
                                   std::is_same_v<Command, DrawCommand::RadialGradient> ||
                                   std::is_same_v<Command, DrawCommand::ConicGradient> || std::is_same_v<Command, DrawCommand::Backdrop>)
                    return onPixels(cr, command.frame);
                else
                    return false;  // clips of their own, paths, check marks
            },
            *at);
        if (!alike) return false;
    }
    return true;
}

void OneColour::drawn(cairo_t* cr, Rect reach) {
    if (!box || reach.isEmpty()) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy == 0 && m.yx == 0) drawnSince.push_back(pixelsTouched(cr, reach));
    else box.reset();
}

void drawAll(cairo_t* cr, SimViewGraphics::Layouts& layouts, const Drawing* begin, const Drawing* end,
             const std::vector<Rect>* only, const Drawing* first, bool clear, PendingClear* pending) {
    std::vector<double> groups;  // the opacity of each open group
    LazyClips clips(cr);
    OneColour oneColour;
    for (const Drawing* at = begin; at != end; ++at) {
        const Drawing& drawing = *at;
        // Cleared before anything may draw (a backdrop with nothing drawn behind it draws nothing);
        // a first fill onto clear pixels clears as it is laid.
        if (pending && pending->due && !std::holds_alternative<DrawCommand::BeginClip>(drawing) &&
            !std::holds_alternative<DrawCommand::EndClip>(drawing) &&
            !(clear && (std::holds_alternative<DrawCommand::FillShape>(drawing) || std::holds_alternative<DrawCommand::Backdrop>(drawing))))
            pending->now(cr);
        // What may draw over the one colour a glass laid: a group as far as its ink reaches (a
        // tile's fill laid from its picture notes its own).
        if (oneColour.box && !std::holds_alternative<DrawCommand::BeginClip>(drawing) &&
            !std::holds_alternative<DrawCommand::EndClip>(drawing) && !std::holds_alternative<DrawCommand::EndGroup>(drawing)) {
            Rect reach;
            if (const auto* group = std::get_if<DrawCommand::BeginGroup>(&drawing)) {
                const Drawing* close = groupEnd(at + 1, end);
                reach = group->hasShadow() || group->blurs() ? effectReach(*group, at + 1, close) : groupInk(at + 1, end);
                const bool keptFill = close == at + 2 && std::holds_alternative<DrawCommand::FillShape>(at[1]) && groups.empty();
                if (group->opacity <= 0) reach = {};
                else if (keptFill) reach = {};  // noted where it is drawn, after it is laid
            } else if (const auto* backdrop = std::get_if<DrawCommand::Backdrop>(&drawing)) {
                reach = backdrop->frame;
            } else if (const auto* fill = std::get_if<DrawCommand::FillShape>(&drawing); fill && (fill->colour >> 24) == 0) {
                // A fill of no colour leaves every pixel as it is.
            } else if (groups.empty()) {
                reach = ViewDamage::inkBounds(drawing);
            }
            oneColour.drawn(cr, reach);
        }
        // Clear until something is drawn: clips draw nothing, nor does a backdrop with nothing
        // drawn behind it.
        const bool untouched = clear;
        clear = clear && (std::holds_alternative<DrawCommand::BeginClip>(drawing) ||
                          std::holds_alternative<DrawCommand::EndClip>(drawing) ||
                          std::holds_alternative<DrawCommand::Backdrop>(drawing));
        if (const auto* group = std::get_if<DrawCommand::BeginGroup>(&drawing); group && group->opacity <= 0) {
            // Drawn with no opacity, it leaves every pixel as it was.
            at = groupEnd(at + 1, end);
            if (at == end) break;
            continue;
        }
        if (const auto* effected = std::get_if<DrawCommand::BeginGroup>(&drawing);
            effected && (effected->hasShadow() || effected->blurs())) {
            const Drawing* close = groupEnd(at + 1, end);
            // What it draws is painted apart, outside every clip, and laid on as a whole.
            clips.before(effectReach(*effected, at + 1, close), drawnAlike(cr, at, at + 1));
            drawWithEffect(cr, layouts, *effected, at + 1, close, only, first);
            if (close == end) break;
            at = close;  // its end
            continue;
        }
        if (const auto* backdrop = std::get_if<DrawCommand::Backdrop>(&drawing)) {
            clips.before(backdrop->frame, drawnAlike(cr, at, at + 1));
            drawBackdrop(cr, layouts, *backdrop, at, only, first);
            continue;
        }
        if (const auto* group = std::get_if<DrawCommand::BeginGroup>(&drawing)) {
            const Rect ink = groupInk(at + 1, end);
            clips.before(ink, drawnAlike(cr, at, groupEnd(at + 1, end)));
            if (const auto* fill = at + 2 < end && std::holds_alternative<DrawCommand::EndGroup>(at[2])
                                       ? std::get_if<DrawCommand::FillShape>(&at[1])
                                       : nullptr;
                fill && !clips.anyApplied()) {
                if (only && std::none_of(only->begin(), only->end(), [&](const Rect& region) { return meets(ink, region); })) {
                    at += 2;
                    continue;
                }
                const OneColour none;
                if (drawKeptFill(cr, layouts, *fill, ink, group->opacity, groups.empty() ? oneColour : none)) {
                    oneColour.drawn(cr, ink);
                    at += 2;
                    continue;
                }
            }
            oneColour.drawn(cr, ink);
            groups.push_back(group->opacity);
            beginGroup(cr, ink);
            clips.enterGroup();
            continue;
        }
        if (std::holds_alternative<DrawCommand::EndGroup>(drawing)) {
            if (groups.empty()) continue;
            clips.leaveGroup();
            endGroup(cr, groups.back());
            groups.pop_back();
            continue;
        }
        if (const auto* clip = std::get_if<DrawCommand::BeginClip>(&drawing)) {
            clips.begin(*clip);
            continue;
        }
        if (std::holds_alternative<DrawCommand::EndClip>(drawing)) {
            clips.end();  // an end without a beginning is passed over: it would undo the caller's state
            continue;
        }
        const Rect ink = ViewDamage::inkBounds(drawing);
        if (only && !ink.isEmpty() && std::none_of(only->begin(), only->end(), [&](const Rect& region) { return meets(ink, region); }))
            continue;
        if (const auto* fill = std::get_if<DrawCommand::FillShape>(&drawing);
            fill && untouched && clips.fillAcross(*fill, ink, layouts, oneColour, pending))
            continue;
        if (pending) pending->now(cr);
        clips.before(ink, drawnAlike(cr, at, at + 1));
        // Each drawing starts from the same state, whatever was drawn before it: a current point
        // left by a text would draw a line to a symbol's first arc, a check mark's line width
        // would thicken a symbol's strokes, and a picture painted in part would differ.
        cairo_save(cr);
        cairo_new_path(cr);
        std::visit(Draw{cr, layouts}, drawing);
        cairo_restore(cr);
    }
    while (!groups.empty()) {
        clips.leaveGroup();
        endGroup(cr, groups.back());
        groups.pop_back();
    }
}

void drawAll(cairo_t* cr, SimViewGraphics::Layouts& layouts, const std::vector<Drawing>& drawings, const std::vector<Rect>* only,
             bool clear, PendingClear* pending = nullptr) {
    drawAll(cr, layouts, drawings.data(), drawings.data() + drawings.size(), only, drawings.data(), clear, pending);
}

// The squares where a shape's outline curves (a circle's whole square), grown by `by` points.
void curvedCorners(Rect f, ShapeKind kind, double cornerRadius, double by, std::vector<Rect>& parts) {
    if (f.isEmpty()) return;
    double radius = 0;
    switch (kind) {
    case ShapeKind::rectangle: return;
    case ShapeKind::circle: {
        const double side = std::min(f.width(), f.height());
        parts.push_back(grownBy(Rect::make(f.midX() - side / 2, f.midY() - side / 2, side, side), by));
        return;
    }
    case ShapeKind::capsule: radius = std::min(f.width(), f.height()) / 2; break;
    case ShapeKind::roundedRectangle: radius = std::min({cornerRadius, f.width() / 2, f.height() / 2}); break;
    }
    if (radius <= 0) return;
    for (const double x : {f.minX(), f.maxX() - radius})
        for (const double y : {f.minY(), f.maxY() - radius}) parts.push_back(grownBy(Rect::make(x, y, radius, radius), by));
}

// Where the drawings' outlines curve as cairo cuts them at a box they are clipped to: a clip's
// own curved outline, and the curved fills and lines inside any clip (cairo clips those by
// intersecting their outlines with the clip's, box included).
std::vector<Rect> curvedParts(const std::vector<Drawing>& drawings) {
    std::vector<Rect> parts;
    int clips = 0;
    for (const Drawing& drawing : drawings) {
        if (const auto* clip = std::get_if<DrawCommand::BeginClip>(&drawing)) {
            ++clips;
            curvedCorners(clip->frame, clip->kind, clip->cornerRadius, 0, parts);
        } else if (std::holds_alternative<DrawCommand::EndClip>(drawing)) {
            clips = std::max(0, clips - 1);
        } else if (clips == 0) {
            continue;
        } else if (const auto* fill = std::get_if<DrawCommand::FillShape>(&drawing)) {
            curvedCorners(fill->frame, fill->kind, fill->cornerRadius, 0, parts);
        } else if (const auto* stroke = std::get_if<DrawCommand::StrokeShape>(&drawing)) {
            curvedCorners(stroke->frame, stroke->kind, stroke->cornerRadius, stroke->lineWidth, parts);
        } else if (std::holds_alternative<DrawCommand::PathDrawing>(drawing) || std::holds_alternative<DrawCommand::CheckMark>(drawing)) {
            parts.push_back(ViewDamage::inkBounds(drawing));
        }
    }
    return parts;
}

bool encloses(Rect outer, Rect inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
           inner.maxY() <= outer.maxY();
}

// The whole-pixel rectangles a repaint of `damage` paints again. Cairo clips to a curved outline
// and a box at once by cutting the outlines' edges where the box crosses them, and an edge cut
// mid-curve covers its pixels a shade differently from the whole one: a region whose side crosses
// such a curve grows over it, so the curve is drawn uncut as a full paint draws it.
std::vector<Rect> pixelRegions(const std::vector<Drawing>& drawings, const std::vector<Rect>& damage, double scale,
                               int width, int height) {
    std::vector<Rect> regions;
    for (const Rect& region : ViewDamage::merged(damage))
        if (const Rect pixels = ViewDamage::pixelsOf(region, scale, width, height); !pixels.isEmpty()) regions.push_back(pixels);
    std::vector<Rect> curves = curvedParts(drawings);
    if (curves.empty()) return regions;
    for (Rect& curve : curves) curve = ViewDamage::pixelsOf(curve, scale, width, height);
    std::erase_if(curves, [](const Rect& curve) { return curve.isEmpty(); });
    // Each round only grows regions, over finitely many corners: it comes to rest.
    for (bool grew = true; grew;) {
        grew = false;
        for (Rect& region : regions)
            for (const Rect& curve : curves)
                if (meets(region, curve) && !encloses(region, curve)) {
                    region = ViewDamage::unionOf(region, curve);
                    grew = true;
                }
        if (grew) regions = ViewDamage::merged(std::move(regions));
    }
    return regions;
}

} // namespace

SimViewGraphics::SimViewGraphics(const SimImagery& images) : images(images), layouts(std::make_unique<Layouts>()) {}

SimViewGraphics::~SimViewGraphics() {
    std::lock_guard guard(SimFonts::lock());
    layouts.reset();
}

TextMetrics SimViewGraphics::measure(const std::string& text, const Font& font, std::optional<double> wrapWidth) {
    return measure(text, {}, font, wrapWidth);
}

TextMetrics SimViewGraphics::measure(const std::string& text, const std::vector<TextRun>& runs, const Font& font,
                                     std::optional<double> wrapWidth) {
    return measureText(text, runs, font, wrapWidth);
}

TextMetrics SimViewGraphics::measureText(const std::string& text, const std::vector<TextRun>& runs, const Font& font,
                                         std::optional<double> wrapWidth) {
    std::lock_guard guard(SimFonts::lock());
    PangoLayout* layout = textLayout(textSpace(), text, font, wrapWidth, runs);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const int lines = pango_layout_get_line_count(layout);
    const double baseline = static_cast<double>(pango_layout_get_baseline(layout) - logical.y) / PANGO_SCALE;
    g_object_unref(layout);
    return {{static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE},
            text.empty() ? 0 : lines, baseline};
}

Rect SimViewGraphics::inkOf(const DrawCommand::Text& text) {
    std::lock_guard guard(SimFonts::lock());
    PangoRectangle ink;
    pango_layout_get_extents(layouts->get(text), &ink, nullptr);
    const auto points = [](int units) { return static_cast<double>(units) / PANGO_SCALE; };
    return Rect::make(text.frame.minX() + points(ink.x) * text.scale.width, text.frame.minY() + points(ink.y) * text.scale.height,
                      points(ink.width) * text.scale.width, points(ink.height) * text.scale.height);
}

bool SimViewGraphics::hasSymbol(const std::string& name) const {
    if (images.hasSymbol(name)) return true;
    images.noteUnknownSymbol(name);
    return false;
}

void SimViewGraphics::noteUnknownSymbols(const std::vector<Drawing>& drawings) const {
    for (const auto& drawing : drawings)
        if (const auto* symbol = std::get_if<DrawCommand::Symbol>(&drawing); symbol && !images.hasSymbol(symbol->name))
            images.noteUnknownSymbol(symbol->name);
}

Bitmap SimViewGraphics::paint(const std::vector<Drawing>& drawings, Size size, double scale, std::uint32_t background) {
    noteUnknownSymbols(drawings);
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
    layouts->setBackground(background);
    // Cleared inside a clip of the whole picture, as a repaint clears each region: cairo takes a
    // picture cleared without a clip for blank and draws its first drawing onto it by another
    // path, a shade off where that drawing's ink is translucent. A clear background is there
    // already (and cairo does not take memory of ours for blank).
    if ((background >> 24) != 0) {
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_clip(cr);
        setColour(cr, background);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_scale(cr, scale, scale);
    layouts->window = surface.get();
    drawAll(cr, *layouts, drawings, nullptr, (background >> 24) == 0);
    layouts->window = nullptr;
    cairo_surface_flush(surface.get());
    return picture;
}

void SimViewGraphics::repaint(Bitmap& picture, const std::vector<Drawing>& drawings, double scale, std::uint32_t background,
                              const std::vector<Rect>& damage) {
    if (picture.isEmpty() || damage.empty() || scale <= 0) return;
    noteUnknownSymbols(drawings);
    std::lock_guard guard(SimFonts::lock());
    SurfaceHandle surface(cairo_image_surface_create_for_data(picture.bytes.data(), CAIRO_FORMAT_ARGB32, picture.width,
                                                              picture.height, static_cast<int>(picture.bytesPerRow())),
                          &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
    ContextHandle context(cairo_create(surface.get()), &cairo_destroy);
    cairo_t* cr = context.get();
    layouts->setBackground(background);
    layouts->window = surface.get();
    // One whole-pixel rectangle at a time: inside a clip of one box every pixel comes out as a full
    // paint makes it, where a clip of several boxes may take cairo's other, slightly different path.
    for (const Rect& pixels : pixelRegions(drawings, damage, scale, picture.width, picture.height)) {
        const std::vector<Rect> points{
            Rect::make(pixels.minX() / scale, pixels.minY() / scale, pixels.width() / scale, pixels.height() / scale)};
        cairo_save(cr);
        cairo_rectangle(cr, pixels.minX(), pixels.minY(), pixels.width(), pixels.height());
        cairo_clip(cr);
        cairo_scale(cr, scale, scale);
        PendingClear clearing{{pixels.minX(), pixels.minY(), pixels.maxX(), pixels.maxY()}, background};
        drawAll(cr, *layouts, drawings, &points, (background >> 24) == 0, &clearing);
        clearing.now(cr);
        cairo_restore(cr);
    }
    layouts->window = nullptr;
    cairo_surface_flush(surface.get());
}

} // namespace trelis
