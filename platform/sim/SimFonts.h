#pragma once

// The one font set of the simulated desktop's pictures: DejaVu Sans (regular and bold) through a
// font configuration of its own, without hinting and without rounded glyph positions, so a text
// has the same extent and the same pixels on every machine. Pango's contexts are not shared across
// threads: every use holds `lock()`.

#include <cairo.h>

#include <mutex>
#include <string>

typedef struct _PangoLayout PangoLayout;

namespace trelis::SimFonts {

std::mutex& lock();
// The text laid out in the bundled font for `cr`'s current transform; the caller unrefs it.
PangoLayout* layout(cairo_t* cr, const std::string& text, double size, bool bold);

} // namespace trelis::SimFonts
