/*
 * Lays out an open menu and its submenus as cards, finds the row under the pointer and paints the
 * cards with cairo and Pango. Layout comes first: a card is measured at the origin, moved to its
 * place on a display, and its rows then serve both hit testing and drawing. Text measuring shares
 * one cairo context, so the font lock must be held throughout. `place`, `cards` and `picture` take
 * that lock themselves, `draw` expects its caller to hold it, and the helpers ending in `Locked`
 * rely on it being held.
 */
#include "sim/SimMenuCard.h"

#include "platform/PixelImage.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimFonts.h"
#include "sim/SimImagery.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace trelis::SimMenuCard {

namespace {

// The system's measures of a menu, in points.
constexpr double cardRadius = 6;
constexpr double verticalPadding = 5;    // above the first row and below the last
constexpr double rowHeight = 22;
constexpr double separatorHeight = 11;
constexpr double headerHeight = 20;
constexpr double highlightInset = 5;     // the highlight's distance from the card's sides
constexpr double highlightRadius = 4;
constexpr double checkX = 9;             // the check mark's column
constexpr double markSide = 11;
// Titles start at 22 in a menu without pictures and at 22 + 16 + 6 = 44 as soon as one entry has a
// picture, so that all titles line up.
constexpr double leadingX = 22;          // where pictures, or titles without pictures, start
constexpr double pictureSide = 16;
constexpr double pictureGap = 6;
constexpr double keyGap = 28;            // between the longest title and the key equivalents
constexpr double trailingPadding = 14;   // from the key equivalents' right edge to the card's
constexpr double arrowSide = 9;
constexpr double leastWidth = 120;
constexpr double titleSize = 13;
constexpr double headerSize = 11;
constexpr double submenuOverlap = 4;    // a submenu's card reaches this far over its menu's

// Channels run from 0 to 1 and are not premultiplied by alpha, as cairo_set_source_rgba expects.
struct Ink {
    double r = 0, g = 0, b = 0, a = 1;
};

// `lookFor` fills these by position, so a field added or moved here must be added or moved in both
// of its lists.
struct Look {
    Ink fill, title, secondary, disabled, line, border, accent;
};

Look lookFor(SimAppearance appearance) {
    if (appearance == SimAppearance::dark)
        return {{0.17, 0.17, 0.18, 0.82}, {1, 1, 1, 0.9},        {1, 1, 1, 0.5},   {1, 1, 1, 0.25},
                {1, 1, 1, 0.12},           {1, 1, 1, 0.16},       {0.04, 0.52, 1.0, 1}};
    return {{0.97, 0.97, 0.97, 0.80}, {0, 0, 0, 0.85},  {0, 0, 0, 0.45}, {0, 0, 0, 0.25},
            {0, 0, 0, 0.10},          {0, 0, 0, 0.14}, {0.0, 0.48, 1.0, 1}};
}

constexpr Ink white{1, 1, 1, 1};

void setInk(cairo_t* cr, Ink ink) { cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, ink.a); }

// The key equivalent as the menu shows it: the modifiers' marks in the system's order, then the
// key, upper-cased.
std::string keyText(const MenuItem& item) {
    // Modifiers without a key show nothing, and such an entry takes no room in the key column.
    if (item.keyEquivalent.empty()) return {};
    std::string text;
    if (item.keyEquivalentModifiers & KeyModifier::control) text += "⌃";
    if (item.keyEquivalentModifiers & KeyModifier::option) text += "⌥";
    if (item.keyEquivalentModifiers & KeyModifier::shift) text += "⇧";
    if (item.keyEquivalentModifiers & KeyModifier::command) text += "⌘";
    const std::string& key = item.keyEquivalent;
    // Keys without a printable form get the system's marks. Return with command held gives "⌘↩".
    if (key == "\r") return text + "↩";
    if (key == "\t") return text + "⇥";
    if (key == "\x1b") return text + "⎋";
    if (key == "\x7f" || key == "\b") return text + "⌫";
    // Only a single ASCII letter is upper-cased: "s" with shift and command becomes "⇧⌘S". Longer
    // or non-ASCII keys are shown as given.
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return text + static_cast<char>(key[0] - 'a' + 'A');
    return text + key;
}

// Texts are measured at one point per unit whatever the picture's scale, so that a card has the
// same frame in every picture and for a test that asks where its rows are.
cairo_t* measuringContext() {
    // Created at the first call and kept for the life of the process. One pixel is enough because
    // nothing is drawn here, only measured. Every measurement uses this one context, which is why
    // callers need the font lock.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

using LayoutHandle = std::unique_ptr<PangoLayout, decltype(&g_object_unref)>;

// The handle owns the layout and drops its reference when it goes out of scope.
LayoutHandle textLayout(cairo_t* cr, const std::string& text, double size, bool bold) {
    return LayoutHandle(SimFonts::layout(cr, text, size, bold), &g_object_unref);
}

double measure(const std::string& text, double size, bool bold) {
    auto layout = textLayout(measuringContext(), text, size, bold);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    // Pango reports extents in its own units, PANGO_SCALE of them to a point.
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

// Draws the text with its left edge at x, centred on cy.
void drawText(cairo_t* cr, const std::string& text, double size, bool bold, double x, double cy, Ink ink) {
    auto layout = textLayout(cr, text, size, bold);
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    cairo_save(cr);
    setInk(cr, ink);
    // The layout is drawn down from its top left corner, so half the logical height is taken off
    // to centre it. The logical height, unlike the ink's, does not depend on which letters occur,
    // so titles in neighbouring rows sit alike.
    cairo_move_to(cr, x, cy - static_cast<double>(logical.height) / PANGO_SCALE / 2);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

bool hasPicture(const MenuItem& item) { return item.image || item.symbolName; }

// The card's size and rows, its top left at the origin.
Card measureLocked(const Menu& menu) {
    const bool pictures = std::any_of(menu.items.begin(), menu.items.end(), hasPicture);
    // `drawRows` works out the same title column again; the two must agree, or texts would no
    // longer fit the width measured here.
    const double titleX = leadingX + (pictures ? pictureSide + pictureGap : 0);
    double titles = 0, keys = 0;
    bool arrows = false;
    for (const auto& item : menu.items) {
        if (item.isSeparator) continue;
        if (item.isSectionHeader) {
            // A header starts at `leadingX` even where titles are pushed right by pictures, so it
            // needs that much less room. With pictures, a header 100 wide counts as 100 - (44 -
            // 22) = 78.
            titles = std::max(titles, measure(item.title, headerSize, true) - (titleX - leadingX));
            continue;
        }
        titles = std::max(titles, measure(item.title, titleSize, false));
        // An entry with a submenu shows the arrow in place of its key equivalent, so its key is
        // not measured.
        if (item.submenu) arrows = true;
        else if (const auto key = keyText(item); !key.empty()) keys = std::max(keys, measure(key, titleSize, false));
    }
    // Keys and arrows share one column at the right edge, as wide as the wider of them. The gap
    // before it is added only if the column holds something.
    const double trailing = std::max(keys, arrows ? arrowSide : 0.0);
    // Without pictures, a longest title of 100 and a longest key of 20 give 22 + 100 + 28 + 20 +
    // 14 = 184. A lone title of 40 gives 76 and is raised to 120.
    const double width =
        std::max(leastWidth, std::ceil(titleX + titles + (trailing > 0 ? keyGap + trailing : 0) + trailingPadding));
    double height = verticalPadding;
    Card card;
    for (std::size_t index = 0; index < menu.items.size(); ++index) {
        const auto& item = menu.items[index];
        const double tall = item.isSeparator ? separatorHeight : item.isSectionHeader ? headerHeight : rowHeight;
        // Every entry gets a row, separators and headers too, so a row's position in the card
        // equals its entry's index in the menu. `cardsLocked` and the lit index depend on this.
        card.rows.push_back({Rect::make(0, height, width, tall), index,
                             !item.isSeparator && !item.isSectionHeader && item.enabled});
        height += tall;
    }
    // Two plain entries with a separator between them make 5 + 22 + 11 + 22 + 5 = 65.
    height += verticalPadding;
    card.frame = Rect::make(0, 0, width, height);
    return card;
}

// The display a global point stands on (the first one when none holds it).
const Display* displayAt(const std::vector<Display>& displays, Point point) {
    // The list must not be empty; both callers return before this if there are no displays.
    const Display* on = &displays.front();
    for (const auto& display : displays)
        if (display.bounds.contains(point)) on = &display;
    return on;
}

// The rows are shifted by `topLeft` from where they are, so the card must still be at the origin
// as `measureLocked` leaves it. Moving a card twice would add both offsets to its rows.
Card movedTo(Card card, Point topLeft) {
    card.frame = Rect::make(topLeft.x, topLeft.y, card.frame.width(), card.frame.height());
    for (auto& row : card.rows)
        row.frame = Rect::make(topLeft.x + row.frame.minX(), topLeft.y + row.frame.minY(), row.frame.width(),
                               row.frame.height());
    return card;
}

Card placeLocked(const SimDesktop& desktop, const Menu& menu, Point at) {
    const auto displays = desktop.activeDisplays();
    // With no display the card stays empty, which `cardsLocked` takes as a sign that there is
    // nothing to show.
    if (displays.empty()) return {};
    Card card = measureLocked(menu);
    const double width = card.frame.width(), height = card.frame.height();
    // The point is in screen points (y up from the first display's bottom); the card hangs from it.
    Point topLeft = Displays::flipped(at, displays.front().bounds.maxY());
    const Display* on = displayAt(displays, topLeft);
    const Rect screen = on->bounds;
    // The right edge is applied first and the left edge last, so a card wider than the display
    // keeps its left side visible. On a display from 0 to 1440, a card 200 wide asked for at 1300
    // moves to 1240.
    topLeft.x = std::max(screen.minX(), std::min(topLeft.x, screen.maxX() - width));
    // Same order for the height, with the top limit lowered by the bar so that the card never
    // covers it.
    topLeft.y = std::max(screen.minY() + on->barHeight, std::min(topLeft.y, screen.maxY() - height));
    card = movedTo(std::move(card), topLeft);
    // Half a point of slack absorbs rounding. With a bar 24 high, a menu popped up at 10 from the
    // top is pushed down to 24 and counts as hanging.
    card.hangsFromBar = topLeft.y <= screen.minY() + on->barHeight + 0.5;
    return card;
}

// A submenu's card opens right of its entry, its first row level with the entry; left of the
// menu's card where the display ends first.
Card placeSubmenuLocked(const SimDesktop& desktop, const Menu& submenu, const Card& parent, const Row& entry) {
    const auto displays = desktop.activeDisplays();
    if (displays.empty()) return {};
    Card card = measureLocked(submenu);
    const double width = card.frame.width(), height = card.frame.height();
    // The display is judged by the middle of the parent entry, so a submenu opens on the display
    // its parent card stands on.
    const Rect screen = displayAt(displays, {parent.frame.midX(), entry.frame.midY()})->bounds;
    // Taking off the padding above the first row brings that row level with the entry: an entry at
    // 100 puts the card's top at 95.
    Point topLeft{parent.frame.maxX() - submenuOverlap, entry.frame.minY() - verticalPadding};
    // A parent from 1200 to 1400 on a display ending at 1440 would put a card 160 wide at 1396,
    // ending at 1556, so it goes left to 1200 - 160 + 4 = 1044. The next line keeps it from
    // leaving the display on that side.
    if (topLeft.x + width > screen.maxX()) topLeft.x = parent.frame.minX() - width + submenuOverlap;
    topLeft.x = std::max(screen.minX(), topLeft.x);
    topLeft.y = std::max(screen.minY(), std::min(topLeft.y, screen.maxY() - height));
    return movedTo(std::move(card), topLeft);
}

std::vector<Card> cardsLocked(const SimDesktop& desktop, const SimDesktop::ShownMenu& shown) {
    std::vector<Card> cards;
    Card card = placeLocked(desktop, shown.menu, shown.at);
    if (card.frame.isEmpty()) return cards;
    cards.push_back(std::move(card));
    const Menu* menu = &shown.menu;
    for (const std::size_t entry : shown.opened) {
        // The walk ends at the first index that is out of range or has no submenu, and the cards
        // gathered so far are kept.
        if (entry >= menu->items.size() || !menu->items[entry].submenu) break;
        // This refers into the vector, so it must not be used after the push_back below, which may
        // move the cards.
        const Card& parent = cards.back();
        menu = menu->items[entry].submenu.get();
        Card next = placeSubmenuLocked(desktop, *menu, parent, parent.rows[entry]);
        if (next.frame.isEmpty()) break;
        cards.push_back(std::move(next));
    }
    return cards;
}

void drawPicture(cairo_t* cr, const SimDesktop& desktop, const MenuItem& item, Rect frame, Ink ink) {
    // An image that is itself a symbol comes first, then any other image, and the entry's symbol
    // name counts only when there is no image.
    const auto symbol = item.image && item.image->kind == Image::Kind::symbol ? std::optional(item.image->name)
                        : item.image                                         ? std::nullopt
                                                                             : item.symbolName;
    if (symbol) {
        // These tints replace the ink handed in, so such a symbol keeps its colour on a
        // highlighted or disabled row. Other tints leave the row's ink as it is.
        if (item.symbolTint == "systemGreen") ink = {0.2, 0.78, 0.35, 1};
        else if (item.symbolTint == "systemOrange") ink = {1.0, 0.58, 0.0, 1};
        setInk(cr, ink);
        SimCompositor::drawSymbol(cr, *symbol, frame.minX(), frame.minY(), frame.width());
        return;
    }
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    // The picture is requested at the pixels it will cover: 16 points under a scale of 2 ask for
    // 32. The absolute value allows for a mirrored context, and at least one pixel is requested.
    const int side = std::max(1, static_cast<int>(std::lround(frame.width() * std::abs(matrix.xx))));
    // Without a symbol the entry must have an image; `drawRows` ensures this by checking
    // `hasPicture` first.
    const auto pixels = desktop.imagery().pixels(*item.image, side, side);
    if (!pixels || !pixels->isValid()) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels->width, pixels->height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards,
    // or it may work from stale contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Premultiplied red, green, blue, alpha to cairo's premultiplied ARGB words.
    for (int y = 0; y < pixels->height; ++y)
        for (int x = 0; x < pixels->width; ++x) {
            const std::uint8_t* from = &pixels->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels->width) +
                                                      static_cast<std::size_t>(x)) * 4];
            // The word is built by value and not byte by byte, so it suits cairo on either byte
            // order. Red 0x10, green 0x20, blue 0x30 and alpha 0xFF give 0xFF102030.
            const std::uint32_t argb = (std::uint32_t{from[3]} << 24) | (std::uint32_t{from[0]} << 16) |
                                       (std::uint32_t{from[1]} << 8) | from[2];
            // Rows are stepped by cairo's stride, which may be larger than four bytes times the
            // width.
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, &argb, 4);
        }
    cairo_surface_mark_dirty(surface);
    cairo_save(cr);
    cairo_translate(cr, frame.minX(), frame.minY());
    // The scale comes from the size of the picture received, so it fills the frame whatever that
    // size is: 32 pixels over 16 points scale by 0.5.
    cairo_scale(cr, frame.width() / pixels->width, frame.height() / pixels->height);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// The card's rows and its border, over its ground.
void drawRows(cairo_t* cr, const SimDesktop& desktop, const Menu& menu, const Card& card, Point origin,
              std::optional<std::size_t> lit) {
    const Look look = lookFor(desktop.appearance());
    // Card frames are global; subtracting `origin` brings them into the user space of `cr`.
    const Rect frame = Rect::make(card.frame.minX() - origin.x, card.frame.minY() - origin.y, card.frame.width(),
                                  card.frame.height());
    const bool pictures = std::any_of(menu.items.begin(), menu.items.end(), hasPicture);
    const double titleX = leadingX + (pictures ? pictureSide + pictureGap : 0);
    for (std::size_t index = 0; index < card.rows.size(); ++index) {
        const Row& row = card.rows[index];
        const MenuItem& item = menu.items[row.item];
        const Rect at = Rect::make(row.frame.minX() - origin.x, row.frame.minY() - origin.y, row.frame.width(),
                                   row.frame.height());
        if (item.isSeparator) {
            setInk(cr, look.line);
            cairo_rectangle(cr, at.minX() + highlightInset + 5, std::round(at.midY()) - 0.5,
                            at.width() - 2 * (highlightInset + 5), 1);
            cairo_fill(cr);
            continue;
        }
        if (item.isSectionHeader) {
            drawText(cr, item.title, headerSize, true, at.minX() + leadingX, at.midY() + 1, look.secondary);
            continue;
        }
        // With no lit entry the comparison is false for every row. Separators and headers have
        // already been passed over, so they are never highlighted.
        const bool highlighted = lit == index;
        if (highlighted) {
            SimCompositor::roundedRectPath(
                cr, Rect::make(at.minX() + highlightInset, at.minY(), at.width() - 2 * highlightInset, at.height()),
                highlightRadius);
            setInk(cr, look.accent);
            cairo_fill(cr);
        }
        const Ink ink = highlighted ? white : item.enabled ? look.title : look.disabled;
        if (item.checked) {
            setInk(cr, ink);
            SimCompositor::drawSymbol(cr, "checkmark", at.minX() + checkX, at.midY() - markSide / 2, markSide);
        }
        if (hasPicture(item))
            drawPicture(cr, desktop, item,
                        Rect::make(at.minX() + leadingX, at.midY() - pictureSide / 2, pictureSide, pictureSide), ink);
        drawText(cr, item.title, titleSize, false, at.minX() + titleX, at.midY(), ink);
        const double trailingEdge = at.maxX() - trailingPadding;
        if (item.submenu) {
            setInk(cr, ink);
            SimCompositor::drawSymbol(cr, "chevron.right", trailingEdge - arrowSide, at.midY() - arrowSide / 2, arrowSide);
        } else if (const auto key = keyText(item); !key.empty()) {
            const Ink keyInk = highlighted ? white : item.enabled ? look.secondary : look.disabled;
            // Right-aligned by its measured width: in a card 184 wide the edge is at 170, so a key
            // 20 wide starts at 150.
            drawText(cr, key, titleSize, false, trailingEdge - measure(key, titleSize, false), at.midY(), keyInk);
        }
    }
    // The line is half a point wide and centred on its path, so a path inset by 0.25 keeps its
    // outer side exactly on the card's frame. It is stroked last to lie over the rows.
    SimCompositor::roundedRectPath(cr, Rect::make(frame.minX() + 0.25, frame.minY() + 0.25, frame.width() - 0.5,
                                                  frame.height() - 0.5),
                                   cardRadius);
    setInk(cr, look.border);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
}

void drawCard(cairo_t* cr, const SimDesktop& desktop, const Menu& menu, const Card& card, Point origin,
              std::optional<std::size_t> lit) {
    const Look look = lookFor(desktop.appearance());
    const Rect frame = Rect::make(card.frame.minX() - origin.x, card.frame.minY() - origin.y, card.frame.width(),
                                  card.frame.height());
    // A menu hanging from the bar casts no shadow onto it: the bar's pictures stay as they were.
    cairo_save(cr);
    if (card.hangsFromBar) {
        // The clip starts at the card's top edge and leaves 40 points at each side and 60 below
        // for the shadow.
        cairo_rectangle(cr, frame.minX() - 40, frame.minY(), frame.width() + 80, frame.height() + 60);
        cairo_clip(cr);
    }
    SimCompositor::drawShadow(cr, frame, cardRadius);
    // The clip must end here so that it limits the shadow alone.
    cairo_restore(cr);
    // The blur reads what is already on `cr`, so it has to come before the translucent fill that
    // lets it show through.
    SimCompositor::blurBehind(cr, frame, cardRadius, 30);
    SimCompositor::roundedRectPath(cr, frame, cardRadius);
    setInk(cr, look.fill);
    cairo_fill(cr);
    drawRows(cr, desktop, menu, card, origin, lit);
}

} // namespace

Card place(const SimDesktop& desktop, const Menu& menu, Point at) {
    // The lock is taken here and the work left to the `Locked` helper. Code that already holds the
    // lock must call that helper directly.
    std::lock_guard guard(SimFonts::lock());
    return placeLocked(desktop, menu, at);
}

std::vector<Card> cards(const SimDesktop& desktop, const SimDesktop::ShownMenu& shown) {
    std::lock_guard guard(SimFonts::lock());
    return cardsLocked(desktop, shown);
}

// Follows the opened entries down from the shown menu. With entries 2 and 0 opened, level 1 is the
// submenu of entry 2 and level 2 that of entry 0 inside it. The result points into the menus that
// `shown` holds, so it must not be used once they are gone.
const Menu* menuOnCard(const SimDesktop::ShownMenu& shown, std::size_t level) {
    const Menu* menu = &shown.menu;
    for (std::size_t step = 0; step < level; ++step) {
        if (step >= shown.opened.size() || shown.opened[step] >= menu->items.size()) return nullptr;
        menu = menu->items[shown.opened[step]].submenu.get();
        if (!menu) return nullptr;
    }
    return menu;
}

std::optional<std::size_t> highlightedRow(const Card& card, Point pointer) {
    if (!card.frame.contains(pointer)) return std::nullopt;
    for (std::size_t index = 0; index < card.rows.size(); ++index) {
        const Rect& frame = card.rows[index].frame;
        // Rows include their top edge but not their bottom one, so a pointer on the boundary
        // belongs to the lower row only. The margins beside the highlight count as no row.
        if (pointer.y >= frame.minY() && pointer.y < frame.maxY() && pointer.x >= frame.minX() + highlightInset &&
            pointer.x < frame.maxX() - highlightInset)
            return card.rows[index].choosable ? std::optional(index) : std::nullopt;
    }
    return std::nullopt;
}

void draw(cairo_t* cr, const SimDesktop& desktop, Point origin) {
    const auto shown = desktop.shownMenu();
    if (!shown || shown->menu.items.empty()) return;
    // The caller holds the font lock, so this goes to the helper and not to `cards`, which would
    // take it again.
    const auto open = cardsLocked(desktop, *shown);
    for (std::size_t level = 0; level < open.size(); ++level) {
        const Menu* menu = menuOnCard(*shown, level);
        if (!menu) break;
        // A card whose submenu is open lights the entry leading there; the deepest card lights the
        // current one. With entry 2 opened, the first card lights 2 and the second `shown->lit`.
        drawCard(cr, desktop, *menu, open[level], origin,
                 level < shown->opened.size() ? std::optional(shown->opened[level]) : shown->lit);
    }
}

Bitmap picture(const SimDesktop& desktop, const Menu& menu, Size size, double scale) {
    Bitmap bitmap = Bitmap::clear(static_cast<int>(std::lround(size.width * scale)),
                                  static_cast<int>(std::lround(size.height * scale)));
    if (bitmap.isEmpty()) return bitmap;
    // The surface draws straight into the bitmap's own bytes, so the bitmap must stay alive and
    // keep its storage while drawing goes on.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create_for_data(bitmap.bytes.data(), CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                            static_cast<int>(bitmap.bytesPerRow())),
        &cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
    // From here on everything is in points: a size of 100 by 50 at scale 2 fills 200 by 100
    // pixels.
    cairo_scale(cr.get(), scale, scale);
    std::lock_guard guard(SimFonts::lock());
    Card card = measureLocked(menu);
    card.frame = Rect::make(0, 0, size.width, size.height);
    // Rows keep their measured tops and heights and only stretch to the window's width, so key
    // equivalents and arrows move to its right edge.
    for (auto& row : card.rows) row.frame = Rect::make(0, row.frame.minY(), size.width, row.frame.height());
    // A window's picture holds nothing behind the card to blur through it, and no room around it
    // for a shadow: the card stands on its own fill made opaque.
    Ink base = lookFor(desktop.appearance()).fill;
    base.a = 1;
    SimCompositor::roundedRectPath(cr.get(), card.frame, cardRadius);
    setInk(cr.get(), base);
    cairo_fill(cr.get());
    drawRows(cr.get(), desktop, menu, card, {0, 0}, std::nullopt);
    // The context is released and the surface flushed before the bytes are handed out, so that all
    // drawing has reached them.
    cr.reset();
    cairo_surface_flush(surface.get());
    return bitmap;
}

} // namespace trelis::SimMenuCard
