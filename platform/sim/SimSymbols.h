#pragma once

// The simulated desktop's system symbols: a drawing for every name it knows, made of a base shape
// (the name's first piece: "gearshape", "eye", "arrow", "chevron", ...) and the pieces after it as
// the system composes them: ".fill" fills the shape, ".circle" / ".square" / ".app" enclose it,
// ".slash" strikes it out, ".badge" / ".plus" / ".minus" add a corner mark, ".dashed" breaks its
// strokes, and arrows and chevrons point the way their pieces say ("chevron.up.chevron.down" is
// both). A name whose base or piece the desktop does not know draws nothing and is unknown.

#include <cairo.h>

#include <string>
#include <string_view>
#include <vector>

namespace trelis::SimSymbols {

// Whether the desktop has a drawing for the name.
bool draws(std::string_view name);

// The symbol inside the square (x, y, side, side) with `cr`'s current source; nothing for an
// unknown name. `cr`'s state is left as it was.
void draw(cairo_t* cr, std::string_view name, double x, double y, double side);

// As `draw`, onto a clear picture of alpha alone (a symbol's coverage) with an opaque source:
// the same pixels, drawn straight on where that comes out the same, else apart in alpha alone
// rather than in colour.
void drawCoverage(cairo_t* cr, std::string_view name, double x, double y, double side);

// The base shapes the desktop draws, for tests.
std::vector<std::string> baseNames();

} // namespace trelis::SimSymbols
