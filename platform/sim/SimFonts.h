#pragma once

// The one font set of the simulated desktop's pictures: DejaVu Sans (regular and bold) through a
// font configuration of its own, without hinting and without rounded glyph positions, so a text
// has the same extent and the same pixels on every machine. Pango's contexts are not shared across
// threads: every use holds `lock()`.

#include <cairo.h>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

typedef struct _PangoLayout PangoLayout;

namespace trelis::SimFonts {

std::mutex& lock();
// The text laid out in the bundled font for `cr`'s current transform; the caller unrefs it.
PangoLayout* layout(cairo_t* cr, const std::string& text, double size, bool bold);

// Brings the font set up to `cr`'s transform. Pango marks its context changed on every such
// update, even one that changes nothing, and every layout made in it then lays itself out again;
// so it is updated only when the transform's scale differs from the last one or someone else
// updated it since (a translation does not reach pango's layouts).
void bringUpTo(cairo_t* cr);

// Texts laid out for drawing, kept by a key that names everything their layout depends on: a
// picture draws the same texts over and over, and laying one out is most of drawing it. A kept
// layout lays itself out again when the font set changed since (another scale), so it shows what
// a new one would.
class KeptLayouts {
public:
    KeptLayouts() = default;
    ~KeptLayouts();
    KeptLayouts(const KeptLayouts&) = delete;
    KeptLayouts& operator=(const KeptLayouts&) = delete;

    // The layout kept under `key` for `cr`, made by `make` (which hands over its reference) when
    // none is kept. Owned by this cache: valid until the next call.
    PangoLayout* get(cairo_t* cr, const std::string& key, const std::function<PangoLayout*()>& make);
    void clear();

private:
    // Beyond this many texts the pictures' texts are not the same ones any more: start again.
    static constexpr std::size_t most = 1024;
    std::unordered_map<std::string, PangoLayout*> kept;
};

} // namespace trelis::SimFonts
