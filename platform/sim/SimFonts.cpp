/*
 * Lays out text with Pango in one process-wide font context and caches layouts for repeated
 * drawing. The context follows the cairo transform last given to bringUpTo, which both layout and
 * KeptLayouts::get call before they touch a layout. The context and its sync record are shared and
 * not locked here, so the caller holds lock() from the call until it is done with the layout.
 */
#include "sim/SimFonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace trelis::SimFonts {

namespace {

constexpr const char* fontFolder = "/usr/share/fonts/truetype/dejavu/";

// One font map over these font files alone: the machine's own font configuration (other fonts,
// hinting, substitutions) never reaches the pictures.
struct Fonts {
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;

    Fonts() {
        map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!map) map = pango_cairo_font_map_new();
        FcConfig* config = FcConfigCreate();
        bool loaded = true;
        // The monospaced face stands in for the keys' signs the others lack ("⎋").
        for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
            std::string path = std::string(fontFolder) + file;
            loaded = loaded && FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
        }
        // If one file fails to load, the later ones are not tried and the map keeps its default
        // configuration.
        if (loaded && PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        // Drops only this function's reference; the map holds its own once the configuration is
        // set.
        FcConfigDestroy(config);
        context = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        // Pango scales points by resolution / 72, so 13 points stay 13 units here, where 96 would
        // give 17.3.
        pango_cairo_context_set_resolution(context, 72);  // font sizes in points are user units
        pango_context_set_round_glyph_positions(context, FALSE);
    }
};

Fonts& fonts() {
    static Fonts shared;  // lives for the process
    return shared;
}

} // namespace

std::mutex& lock() {
    static std::mutex shared;
    return shared;
}

namespace {

// What the context was last brought up to by `bringUpTo`, and its serial then.
struct Synced {
    bool ever = false;
    guint serial = 0;
    double xx = 0, yx = 0, xy = 0, yy = 0;
};

Synced& synced() {
    static Synced shared;  // guarded by `lock()`
    return shared;
}

} // namespace

void bringUpTo(cairo_t* cr) {
    auto& f = fonts();
    auto& last = synced();
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    if (last.ever && pango_context_get_serial(f.context) == last.serial && matrix.xx == last.xx && matrix.yx == last.yx &&
        matrix.xy == last.xy && matrix.yy == last.yy)
        return;
    pango_cairo_update_context(cr, f.context);
    // The serial is read after the update, which itself advances it; an earlier reading would not
    // match next time and would force another update.
    last = {true, pango_context_get_serial(f.context), matrix.xx, matrix.yx, matrix.xy, matrix.yy};
}

KeptLayouts::~KeptLayouts() { clear(); }

void KeptLayouts::clear() {
    for (auto& [key, layout] : kept) g_object_unref(layout);
    kept.clear();
}

PangoLayout* KeptLayouts::get(cairo_t* cr, const std::string& key, const std::function<PangoLayout*()>& make) {
    // Runs before the lookup, so that a kept layout also sees a changed context and lays itself
    // out again.
    bringUpTo(cr);
    if (auto found = kept.find(key); found != kept.end()) return found->second;
    // With 1024 texts kept, the next new key drops them all, and with them the cache's hold on
    // layouts returned earlier.
    if (kept.size() >= most) clear();
    PangoLayout* layout = make();
    kept.emplace(key, layout);
    return layout;
}

PangoLayout* layout(cairo_t* cr, const std::string& text, double size, bool bold) {
    auto& f = fonts();
    bringUpTo(cr);
    PangoLayout* lay = pango_layout_new(f.context);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, "DejaVu Sans");
    pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Pango takes sizes in 1/1024 of a point: 12.5 becomes 12800, and finer fractions are cut off.
    pango_font_description_set_size(description, static_cast<int>(size * PANGO_SCALE));
    pango_layout_set_font_description(lay, description);
    pango_font_description_free(description);
    pango_layout_set_text(lay, text.c_str(), static_cast<int>(text.size()));
    return lay;
}

} // namespace trelis::SimFonts
