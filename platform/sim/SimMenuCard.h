#pragma once

// An open menu as the system draws it: a rounded translucent card under its top-left point, with
// a row per entry (a check mark column, the entry's picture, its title, its key equivalent or a
// submenu's arrow at the right), thin lines for separators, small grey section headers, greyed
// disabled entries, and the lit entry (under the pointer, or walked to by the keys) highlighted in
// the accent colour with its texts in white; an open submenu's card stands beside its entry. The
// card stays on the display it opens on, moved left or up where it would run
// over the display's edge. The compositor draws it over every window.
//
// Coordinates: global points, origin at the first display's top left, y down (the menu's own
// point arrives in screen points, y up, as the program pops menus up).

#include "base/Geometry.h"
#include "platform/Bitmap.h"
#include "platform/Menu.h"
#include "sim/SimDesktop.h"

#include <cairo.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace trelis {

namespace SimMenuCard {

struct Row {
    Rect frame;               // the whole row, across the card
    std::size_t item = 0;     // its entry's index in the menu
    bool choosable = false;   // an enabled entry (no separator, no header): the pointer highlights it
    bool operator==(const Row&) const = default;
};

struct Card {
    Rect frame;
    std::vector<Row> rows;
    bool hangsFromBar = false;  // its top edge is the bar's bottom edge
    bool operator==(const Card&) const = default;
};

// Where the menu's card stands when popped up at `at` (screen points, y up).
Card place(const SimDesktop& desktop, const Menu& menu, Point at);

// The shown menu's open cards: its own, then each open submenu's beside its entry.
std::vector<Card> cards(const SimDesktop& desktop, const SimDesktop::ShownMenu& shown);
// The menu on the open card of this depth (0: the shown menu itself); none past the open ones.
const Menu* menuOnCard(const SimDesktop::ShownMenu& shown, std::size_t level);

// The row the pointer is over that it highlights; none over a separator, a header, a disabled
// entry or outside the card.
std::optional<std::size_t> highlightedRow(const Card& card, Point pointer);

// Draws the desktop's open menu, if any, over what `cr` holds; `origin` is the global point at
// `cr`'s user-space origin. The caller holds `SimFonts::lock()`.
void draw(cairo_t* cr, const SimDesktop& desktop, Point origin);

// Another application's open menu as its own window shows it: the menu's card filling `size`
// points, its rows from the top, drawn alone into a picture of `scale` pixels a point. Takes
// `SimFonts::lock()` itself.
Bitmap picture(const SimDesktop& desktop, const Menu& menu, Size size, double scale);

} // namespace SimMenuCard
} // namespace trelis
