/*
 * Checks symbol drawing at two levels: the pixels SimSymbols paints, and what a SimDesktop's
 * imagery answers and records about symbol names. The pixel tests render into memory surfaces,
 * mostly through inkOf, which reduces a drawing to its alpha bytes, and then count, compare or
 * average those bytes. The uniqueness test, the coverage comparison and the picture sheet run over
 * one shared list, programSymbols, so a name added there reaches all three. The desktop tests
 * create a VirtualTime before the SimDesktop, and the one with a window runs that time until idle
 * before it reads the record.
 */
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/ViewHost.h"
#include "sim/SimDesktop.h"
#include "sim/SimImagery.h"
#include "sim/SimSymbols.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace trelis::test {
namespace {

// The symbol's ink at 32 × 32 pixels: one byte of alpha a pixel.
std::vector<unsigned char> inkOf(const std::string& name, int side = 32) {
    // The pointer owns the surface until the function returns; by then its pixels have been copied
    // into the vector, so nothing handed back points into cairo's memory.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side), &cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    SimSymbols::draw(cr, name, 0, 0, side);
    cairo_destroy(cr);
    // Cairo may hold drawing back, so the surface has to be flushed before its bytes are read
    // directly.
    cairo_surface_flush(surface.get());
    std::vector<unsigned char> alpha;
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // Rows start a stride apart, which cairo may pad beyond the pixels' own width. A pixel is a
    // native 32-bit word with alpha in its top byte, hence offset 3 on a little-endian machine: at
    // stride 128, pixel (5, 2) has its alpha at 2 * 128 + 5 * 4 + 3 = 279.
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) alpha.push_back(data[y * stride + x * 4 + 3]);
    return alpha;
}

int inked(const std::vector<unsigned char>& alpha) {
    int count = 0;
    // Only pixels more than about a quarter covered count (64 of 255), so the faint fringe of
    // antialiasing does not pass for ink.
    for (auto a : alpha) count += a > 64;
    return count;
}

// Every symbol the program and the desktop name, by the places that name them.
const std::vector<std::string>& programSymbols() {
    // Built on the first call and shared from then on, which is why a reference can be returned. A
    // name may stand here only once: a second entry would draw the same ink as the first and fail
    // the uniqueness test.
    static const std::vector<std::string> names{
        // Settings' sidebar and cards, badges, strips and buttons.
        "gearshape", "menubar.rectangle", "square.grid.2x2", "cursorarrow.motionlines", "magnifyingglass",
        "display.2", "heart", "shippingbox", "eye", "eye.slash", "moon", "lock.fill", "apple.logo",
        "exclamationmark", "sparkles", "sparkle", "link", "plus", "arrow.clockwise", "xmark.circle.fill",
        "xmark.circle", "checkmark.circle.fill", "checkmark.seal.fill", "checkmark", "arrow.counterclockwise.circle",
        "arrow.counterclockwise.circle.fill", "arrow.down.circle.fill", "wand.and.stars", "info.circle",
        "exclamationmark.triangle", "exclamationmark.triangle.fill", "eyedropper", "square.and.arrow.up",
        "line.3.horizontal", "rectangle.compress.vertical", "progress.indicator", "arrow.left.and.right",
        "circle.lefthalf.filled", "eye.slash.circle", "hand.raised.fill", "cursorarrow.click", "arrow.up.forward.app",
        "arrow.left.arrow.right", "heart.fill", "lock.shield", "star", "star.fill",
        // Chevrons and pull-downs.
        "chevron.left", "chevron.right", "chevron.up", "chevron.down", "chevron.compact.left",
        "chevron.compact.right", "chevron.up.chevron.down",
        // The status item's styles.
        "arrow.left", "arrow.right", "ellipsis", "rectangle.lefthalf.inset.filled", "rectangle.righthalf.inset.filled",
        "circlebadge", "circlebadge.fill",
        // The onboarding's drawn bar.
        "cube", "leaf", "paperplane", "wifi", "battery.75percent", "clock",
        // Extras, the command bar and the system items.
        "playpause.fill", "video.fill", "bolt.fill", "app.dashed", "timer", "person.crop.circle",
        "square.2.layers.3d.top.filled", "siri", "moon.fill", "note.text", "platter.filled.top.iphone",
        "questionmark", "clock.arrow.circlepath", "clock.arrow.2.circlepath", "exclamationmark.arrow.circlepath",
        "clock.arrow.trianglehead.counterclockwise.rotate.90",
        "exclamationmark.arrow.trianglehead.counterclockwise.rotate.90", "airdrop", "dot.radiowaves.left.and.right",
        "antenna.radiowaves.left.and.right", "bluetooth", "display", "keyboard", "speaker.wave.2",
        "rectangle.on.rectangle", "switch.2", "slider.horizontal.3", "questionmark.app.dashed", "tag", "power",
        "arrow.triangle.2.circlepath", "eyes", "network.badge.shield.half.filled", "brain.head.profile", "circle.dashed",
        "play.fill", "video",
        // The launcher's icon picker.
        "flame.fill", "sun.max.fill", "cloud.fill", "drop.fill", "leaf.fill", "circle.fill", "square.fill",
        "triangle.fill", "diamond.fill", "hexagon.fill", "seal.fill", "app.fill", "capsule.fill", "bell.fill",
        "flag.fill", "tag.fill", "bookmark.fill", "pin.fill", "paperclip", "key.fill", "shield.fill",
        "gearshape.fill", "hammer.fill", "wrench.and.screwdriver.fill", "terminal.fill", "cpu", "network", "globe",
        "message.fill", "envelope.fill", "phone.fill", "camera.fill", "mic.fill", "headphones", "music.note",
        "waveform", "folder.fill", "doc.fill", "tray.fill", "archivebox.fill", "externaldrive.fill", "cart.fill",
        "creditcard.fill", "chart.bar.fill", "calendar", "clock.fill", "eye.fill", "person.fill", "paintbrush.fill",
        "paintpalette.fill", "scissors", "pencil", "command", "option"};
    return names;
}

TEST(SimSymbolsTest, EveryNamedSymbolDrawsInkOfItsOwn) {
    // Keyed by the whole alpha picture, so two names collide only when all 1024 pixels agree.
    std::map<std::vector<unsigned char>, std::string> seen;
    for (const auto& name : programSymbols()) {
        SCOPED_TRACE(name);
        // An assertion rather than an expectation: the first name that is not drawn ends the test,
        // since the checks after it would mean nothing.
        ASSERT_TRUE(SimSymbols::draws(name));
        const auto ink = inkOf(name);
        EXPECT_GT(inked(ink), 12) << "a symbol shows";
        // When the picture is already there, emplace leaves the map alone and returns the earlier
        // entry, so the message can name the symbol this one looks like.
        auto [at, fresh] = seen.emplace(ink, name);
        EXPECT_TRUE(fresh) << name << " draws as " << at->second << " does";
    }
}

TEST(SimSymbolsTest, ASymbolsCoverageDrawnInAlphaAloneComesOutAsTheSymbolDrawnInColour) {
    // Kept symbol masks are drawn straight onto their clear picture, or apart in alpha alone where
    // ink reaches the pixels the clip around the square cuts: byte for byte what the symbol drawn
    // apart in colour lays onto the same picture, for every symbol (marks that cut their room out
    // of the shape, ink that reaches the clip), at sizes and places within a pixel that do not
    // fall on the pixels, at 1x and 2x.
    std::vector<std::string> names = programSymbols();
    // Widens the list with combinations the program may not name itself. The empty piece stands
    // for the bare base name, and draws() filters out combinations that do not exist. A name that
    // is already in the list is merely compared again.
    for (const auto& base : SimSymbols::baseNames())
        for (const char* pieces : {"", ".fill", ".circle", ".slash", ".badge.plus", ".square.dashed"})
            if (SimSymbols::draws(base + pieces)) names.push_back(base + pieces);
    // Renders one symbol on a fresh, clear A8 surface by either path. Everything but the drawing
    // call is the same, so a differing byte can only come from drawCoverage and draw themselves.
    const auto drawn = [](const std::string& name, double scale, double x, double y, double side, bool coverage) {
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
            cairo_image_surface_create(CAIRO_FORMAT_A8, 48, 48), &cairo_surface_destroy);
        cairo_t* cr = cairo_create(surface.get());
        // Place and side are given in points and scaled here: at scale 2, x 2.375 starts at pixel
        // 4.75 and a side of 16 ends at 36.75, inside the 48 pixels. A larger case needs a larger
        // surface, or the cut-off part goes uncompared.
        cairo_scale(cr, scale, scale);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        if (coverage) SimSymbols::drawCoverage(cr, name, x, y, side);
        else SimSymbols::draw(cr, name, x, y, side);
        cairo_destroy(cr);
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        // Copies whole rows with any padding; both pictures have the same format and width, so
        // their strides match.
        return std::vector<unsigned char>(data, data + cairo_image_surface_get_stride(surface.get()) * 48);
    };
    int compared = 0;
    for (const auto& name : names) {
        for (const auto& [scale, x, y, side] : std::vector<std::tuple<double, double, double, double>>{
                 {2, 2.375, 1.71, 16}, {2, 3, 2, 13.2}, {1, 1.5, 2.25, 28.6}, {2, 1.125, 3.5, 9.871}}) {
            SCOPED_TRACE(name + " at " + std::to_string(side) + " x" + std::to_string(scale));
            EXPECT_EQ(drawn(name, scale, x, y, side, true), drawn(name, scale, x, y, side, false));
            ++compared;
        }
    }
    // Guards against loops that compare next to nothing. Each name is compared four times, so at
    // least 126 names are needed to pass 500.
    EXPECT_GT(compared, 500);
}

TEST(SimSymbolsTest, ChevronsPointTheWayTheirNameSays) {
    // The ink's middle lies away from where the chevron points (its arms), so left and right
    // mirror and up and down mirror.
    const auto centre = [](const std::string& name) {
        const auto ink = inkOf(name);
        double x = 0, y = 0, total = 0;
        // An average of pixel positions weighted by alpha, with k % 32 the column and k / 32 the
        // row. The 32 has to match inkOf's default side.
        for (int k = 0; k < 32 * 32; ++k) {
            x += (k % 32) * ink[static_cast<std::size_t>(k)];
            y += (k / 32) * ink[static_cast<std::size_t>(k)];
            total += ink[static_cast<std::size_t>(k)];
        }
        // With no ink at all this is 0 / 0, not a number, and each comparison below that uses it
        // then fails instead of passing by chance.
        return std::pair{x / total, y / total};
    };
    EXPECT_GT(centre("chevron.left").first, centre("chevron.right").first);
    // Rows count downwards, so the greater second value is the lower one on the picture.
    EXPECT_GT(centre("chevron.up").second, centre("chevron.down").second);
    EXPECT_GT(centre("chevron.compact.left").first, centre("chevron.compact.right").first);
    EXPECT_NE(inkOf("chevron.up.chevron.down"), inkOf("chevron.down"));
}

TEST(SimSymbolsTest, SymbolsDrawAtTheirSize) {
    for (int side : {10, 16, 28}) {
        const auto ink = inkOf("gearshape", side);
        // The bound grows with the area: 25, 64 and 196 pixels for sides 10, 16 and 28. A symbol
        // stuck at 10 pixels could ink at most 100 and would fail at 28.
        EXPECT_GT(inked(ink), side * side / 4) << side;
    }
}

// A dashed outline reads as dashed at the small sizes a header or a tile draws it: along its top
// edge the ink breaks into several dashes with clear gaps between them, not one solid line.
TEST(SimSymbolsTest, ADashedOutlineShowsItsGapsAtSmallSizes) {
    for (const std::string name : {"app.dashed", "questionmark.app.dashed"})
        for (int side : {22, 26, 32}) {
            const auto ink = inkOf(name, side);
            // The row of the top edge: the upper half's row with the most ink.
            int edge = 0, most = -1;
            for (int y = 0; y < side / 2; ++y) {
                int count = 0;
                for (int x = 0; x < side; ++x) count += ink[static_cast<std::size_t>(y * side + x)];
                // Starting from -1 makes the first row count even when it is blank, and the strict
                // comparison keeps the topmost of equally dark rows.
                if (count > most) most = count, edge = y;
            }
            int dashes = 0;
            bool inDash = false;
            for (int x = 0; x < side; ++x) {
                // Two thresholds keep antialiased greys from splitting a dash: one starts above 96
                // and ends only below 32. Alphas 200, 60, 200 are one dash, while 200, 20, 200 are
                // two.
                const bool on = ink[static_cast<std::size_t>(edge * side + x)] > 96;
                const bool off = ink[static_cast<std::size_t>(edge * side + x)] < 32;
                if (on && !inDash) ++dashes, inDash = true;
                else if (off) inDash = false;
            }
            EXPECT_GE(dashes, 3) << name << " at " << side << " px";
        }
}

TEST(SimSymbolsTest, AnUnknownNameDrawsNothingAndIsUnknown) {
    // Near misses as well as nonsense: "gear" is the start of a real name, and "star.wobbly" puts
    // an unknown ending on a known base, which must not fall back to the plain star.
    for (const char* name : {"gear", "no.such.symbol", "", "star.wobbly", "chevron.sideways"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SimSymbols::draws(name));
        EXPECT_EQ(inked(inkOf(name)), 0);
    }
}

TEST(SimSymbolsTest, AWindowThatAsksForAnUnknownSymbolIsOnTheRecord) {
    // Declared before the desktop, so it exists when the desktop takes its time source and is
    // destroyed after it.
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    desktop.addDisplay({1, Rect::make(0, 0, 800, 600), 24, 1});
    EXPECT_TRUE(desktop.imagery().unknownSymbols().empty());
    WindowSpec spec;
    spec.frame = Rect::make(100, 100, 200, 100);
    ViewHost host(desktop.services(), spec,
                  Views::hStack({Views::symbol("gearshape"), Views::symbol("gear"), Views::symbol("eye.slash")}));
    host.show();
    // Lets the work the window has queued run before the record is read.
    time.runUntilIdle();
    // Exactly one entry: the two known symbols beside it leave no trace.
    EXPECT_EQ(desktop.imagery().unknownSymbols(), std::vector<std::string>{"gear"});
    desktop.imagery().forgetUnknownSymbols();
    EXPECT_TRUE(desktop.imagery().unknownSymbols().empty());
}

TEST(SimSymbolsTest, TheSystemHasWhatItDrawsButNewerSystemsSymbols) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    for (const char* name : {"gearshape", "magnifyingglass", "eye", "plus", "sparkle", "lock.fill", "cube"})
        EXPECT_TRUE(desktop.imagery().symbol(name)) << name;
    // SimSymbols can draw this one, as the list above requires, yet the system answers that it
    // lacks it. Being drawable and being available are separate questions.
    EXPECT_FALSE(desktop.imagery().symbol("clock.arrow.trianglehead.counterclockwise.rotate.90"));
    EXPECT_FALSE(desktop.imagery().symbol("gear"));
    // Overrides the answer for a symbol that was available a moment ago, so a test can play a
    // system without it.
    desktop.imagery().setSymbolAvailable("cube", false);
    EXPECT_FALSE(desktop.imagery().symbol("cube"));
    desktop.imagery().setSymbolAvailable("eyes", true);
    EXPECT_TRUE(desktop.imagery().symbol("eyes"));
    // Asking for "gear" above left no record, whereas a window that shows it does.
    EXPECT_TRUE(desktop.imagery().unknownSymbols().empty()) << "asking whether the system has one is no error";
}

// AMBREL_SYMBOL_SHEET=<file.png> writes every named symbol at 16, 24 and 48 points, to look at.
TEST(SimSymbolsTest, SheetToLookAt) {
    const char* file = std::getenv("AMBREL_SYMBOL_SHEET");
    // The skip also returns from the test, so an ordinary run writes no file.
    if (!file) GTEST_SKIP();
    const auto& names = programSymbols();
    const int columns = 12, cell = 100;
    // Rounds up so that a partly filled last row gets its space: 24 names need (24 + 11) / 12 = 2
    // rows, 25 need 3.
    const int rows = static_cast<int>((names.size() + columns - 1) / columns);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, columns * cell, rows * cell);
    cairo_t* cr = cairo_create(surface);
    // A new ARGB surface is transparent; the white ground makes the black symbols readable.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t k = 0; k < names.size(); ++k) {
        // Fills row by row: the name at index 13 lands in column 1 of row 1, at (100, 100).
        const double x = static_cast<double>(k % columns) * cell, y = static_cast<double>(k / columns) * cell;
        // The three sizes share a cell without touching: 16 spans 4 to 20 across, 24 spans 24 to
        // 48, and 48 sits below them from 34 to 82, above the label's baseline at 96.
        SimSymbols::draw(cr, names[k], x + 4, y + 4, 16);
        SimSymbols::draw(cr, names[k], x + 24, y + 4, 24);
        SimSymbols::draw(cr, names[k], x + 4, y + 34, 48);
        cairo_move_to(cr, x + 2, y + 96);
        cairo_set_font_size(cr, 8);
        // Long names are cut to 22 characters to limit how far a label runs towards the next cell.
        cairo_show_text(cr, names[k].substr(0, 22).c_str());
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file);
    cairo_surface_destroy(surface);
}

} // namespace
} // namespace trelis::test
