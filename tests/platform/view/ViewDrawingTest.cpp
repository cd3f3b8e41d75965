// Drawings beyond fills: texts whose ranges carry their own colours, radial and angular gradients,
// outlines of shapes (inside or across their edge, dashed), paths, the scale effect, which draws a
// view larger or smaller where the pointer then meets it, shadows, blurs, materials that blur what
// lies behind them, and wrapped texts drawn in the lines they were measured in.

#include "platform/PNG.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/TextMeasurer.h"
#include "platform/view/ViewHitTest.h"
#include "platform/view/ViewHost.h"
#include "platform/view/ViewLayout.h"
#include "platform/view/ViewPainting.h"
#include "sim/SimDesktop.h"
#include "sim/SimViewGraphics.h"
#include "support/ViewWindowTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelis {
namespace {

using ::testing::ElementsAre;

constexpr std::uint32_t red = 0xFFFF0000, blue = 0xFF0000FF, black = 0xFF000000;

class ViewDrawingTest : public ::testing::Test {
public:
    ViewDrawingTest() : desktop(runtimeTimeSource()), texts(desktop.viewGraphics()), layout(texts, desktop.viewGraphics()) {}

    Bitmap paint(const PlacedView& placed, double width, double height) {
        const auto drawings = ViewPainting::drawings(placed, [](const std::string&) { return ControlState{}; });
        return desktop.viewGraphics().paint(drawings, {width, height}, 1, 0xFFFFFFFF);
    }
    Bitmap picture(const View& view, double width, double height) {
        return paint(layout.place(view, Rect::make(0, 0, width, height), {}), width, height);
    }

    VirtualTime time;
    SimDesktop desktop;
    TextMeasurer texts;
    ViewLayout layout;
};

// Pixels are blue, green, red, alpha in memory.
struct Ink {
    int reddish = 0, bluish = 0, dark = 0;
};
Ink inkIn(const Bitmap& picture, int fromX, int toX) {
    Ink ink;
    for (int y = 0; y < picture.height; ++y)
        for (int x = fromX; x < toX; ++x) {
            const auto p = picture.pixel(x, y);
            if (p[2] > 0xC0 && p[0] < 0x60 && p[1] < 0x60) ++ink.reddish;
            if (p[0] > 0xC0 && p[2] < 0x60 && p[1] < 0x60) ++ink.bluish;
            if (p[0] < 0x60 && p[1] < 0x60 && p[2] < 0x60) ++ink.dark;
        }
    return ink;
}

TEST_F(ViewDrawingTest, ARunOfATextDrawsInItsOwnColourAndAnUpdateOfThatColourShows) {
    const auto word = [](std::uint32_t colour) {
        // "HHHH" in the run's colour, then "HHHH" in the text's own.
        return Views::text("HHHH HHHH", {{0, 4, std::nullopt, false, 0, ViewColour::fixed(colour)}})
            .font({20, true})
            .foreground(ViewColour::fixed(black))
            .frame(160, 30, Alignment::leading);
    };
    const double split = texts.measure("HHHH ", Font{20, true}, std::nullopt).size.width;
    const int at = static_cast<int>(split);
    PlacedView placed = layout.place(word(red), Rect::make(0, 0, 160, 30), {});
    const Bitmap first = paint(placed, 160, 30);
    EXPECT_GT(inkIn(first, 0, at).reddish, 40);
    EXPECT_EQ(inkIn(first, 0, at).dark, 0);
    EXPECT_EQ(inkIn(first, at, 160).reddish, 0);
    EXPECT_GT(inkIn(first, at, 160).dark, 40);

    // Only the run's colour changes: a layout that takes over the last one shows the new colour.
    placed = layout.place(word(blue), Rect::make(0, 0, 160, 30), {}, nullptr, placed);
    const Bitmap second = paint(placed, 160, 30);
    EXPECT_EQ(inkIn(second, 0, at).reddish, 0);
    EXPECT_GT(inkIn(second, 0, at).bluish, 40);
    EXPECT_GT(inkIn(second, at, 160).dark, 40);
}

TEST_F(ViewDrawingTest, RadialAndAngularGradientsBlendByDistanceAndByAngle) {
    const std::vector<GradientStop> redToBlue{{ViewColour::fixed(red), 0}, {ViewColour::fixed(blue), 1}};
    const std::vector<GradientStop> roundTrip{{ViewColour::fixed(red), 0}, {ViewColour::fixed(blue), 0.5}, {ViewColour::fixed(red), 1}};
    struct Case {
        const char* name;
        View view;
        int x, y;
        std::array<int, 2> redBlue;  // expected red and blue channels, within a few steps
    };
    const Case cases[] = {
        {"radial: the centre has the first colour", Views::radialGradient(redToBlue, UnitPoint::center, 0, 40), 50, 50, {0xFF, 0}},
        {"radial: halfway out, halfway blended", Views::radialGradient(redToBlue, UnitPoint::center, 0, 40), 70, 50, {0x80, 0x80}},
        {"radial: past the end radius the last colour goes on", Views::radialGradient(redToBlue, UnitPoint::center, 0, 40), 2, 2, {0, 0xFF}},
        {"radial: a centre off the middle", Views::radialGradient(redToBlue, {0, 0}, 0, 40), 0, 0, {0xFF, 0}},
        {"angular: three o'clock starts", Views::angularGradient(roundTrip), 95, 50, {0xFF, 0}},
        {"angular: nine o'clock is halfway round", Views::angularGradient(roundTrip), 5, 50, {0, 0xFF}},
        {"angular: six o'clock is a quarter round, clockwise", Views::angularGradient(roundTrip), 50, 95, {0x80, 0x80}},
        {"angular: a start at six o'clock", Views::angularGradient(roundTrip, UnitPoint::center, 90), 50, 95, {0xFF, 0}},
        {"angular: past a short sweep the end colour goes on", Views::angularGradient(redToBlue, UnitPoint::center, 0, 90), 5, 50, {0, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = picture(c.view, 100, 100).pixel(c.x, c.y);
        EXPECT_NEAR(p[2], c.redBlue[0], 8);
        EXPECT_NEAR(p[0], c.redBlue[1], 8);
        EXPECT_EQ(p[3], 0xFF);
    }
}

// The runs of ink and gap along one row of a picture, from `fromX`.
std::vector<int> runsAlong(const Bitmap& picture, int y, int fromX, int toX) {
    std::vector<int> runs;
    bool inked = false;
    for (int x = fromX; x < toX; ++x) {
        const bool now = picture.pixel(x, y)[0] < 0x80;
        if (runs.empty() || now != inked) runs.push_back(0);
        inked = now;
        ++runs.back();
    }
    return runs;
}

TEST_F(ViewDrawingTest, AnOutlineStaysInsideItsEdgeOrCrossesItAndDashesAsAsked) {
    const StrokeStyle line{.lineWidth = 4};
    const auto boxed = [](View outline) { return outline.frame(40, 20).padding(10).frame(60, 40, Alignment::topLeading); };
    // Inside the edge: the frame's outermost pixels are ink, nothing outside.
    const Bitmap inside = picture(boxed(Views::strokeBorder(ShapeKind::rectangle, line, ViewColour::fixed(black))), 60, 40);
    EXPECT_THAT(inside.pixel(10, 20), ElementsAre(0, 0, 0, 0xFF));
    EXPECT_THAT(inside.pixel(13, 20), ElementsAre(0, 0, 0, 0xFF));
    EXPECT_THAT(inside.pixel(9, 20), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_THAT(inside.pixel(14, 20), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    // Across the edge: half the line lies outside the frame.
    const Bitmap across = picture(boxed(Views::stroke(ShapeKind::rectangle, line, ViewColour::fixed(black))), 60, 40);
    EXPECT_THAT(across.pixel(8, 20), ElementsAre(0, 0, 0, 0xFF));
    EXPECT_THAT(across.pixel(11, 20), ElementsAre(0, 0, 0, 0xFF));
    EXPECT_THAT(across.pixel(12, 20), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));

    // Dashed 4 on, 3 off along the top edge, from the top left corner round clockwise.
    const Bitmap dashed = picture(boxed(Views::strokeBorder(ShapeKind::rectangle, {.lineWidth = 2, .dash = {4, 3}},
                                                            ViewColour::fixed(black))),
                                  60, 40);
    const auto runs = runsAlong(dashed, 10, 11, 36);
    ASSERT_GE(runs.size(), 5u);
    // The first dash began at the corner's line centre, a point before x = 11.
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], i % 2 == 1 ? 3 : 4) << "run " << i;
    // A dash pattern that cannot be drawn draws a solid line instead of nothing.
    const Bitmap refused = picture(boxed(Views::strokeBorder(ShapeKind::rectangle, {.lineWidth = 2, .dash = {0, 0}},
                                                             ViewColour::fixed(black))),
                                   60, 40);
    EXPECT_THAT(runsAlong(refused, 10, 11, 49), ElementsAre(38));
}

TEST_F(ViewDrawingTest, APathFillsAndStrokesInItsOwnSpaceOrStretchedFromItsDesignSpace) {
    const auto at = [&](const View& view, int x, int y) { return picture(view.frame(40, 40), 40, 40).pixel(x, y)[0] < 0x80; };
    struct Case {
        const char* name;
        View view;
        int x, y;
        bool inked;
    };
    Path triangle;
    triangle.move({0, 0}).line({1, 0}).line({0, 1}).close();
    triangle.designSize = Size{1, 1};
    Path rings;  // a square inside a square, both drawn the same way round
    rings.rect(Rect::make(0, 0, 40, 40)).rect(Rect::make(10, 10, 20, 20));
    Path holed = rings;
    holed.evenOdd = true;
    Path wedge;  // a closed wedge out to an arc round the top, as a radar's sweep is drawn
    wedge.move({20, 20}).arc({20, 20}, 18, -110, -70).close();
    const StrokeStyle round{.lineWidth = 3, .cap = LineCap::round};
    Path slash;
    slash.move({4, 36}).line({36, 4});
    const Case cases[] = {
        {"stretched: inside the triangle", Views::fillPath(triangle, ViewColour::fixed(black)), 8, 8, true},
        {"stretched: beyond its long side", Views::fillPath(triangle, ViewColour::fixed(black)), 30, 30, false},
        {"winding: the inner square is filled too", Views::fillPath(rings, ViewColour::fixed(black)), 20, 20, true},
        {"even-odd: the inner square is a hole", Views::fillPath(holed, ViewColour::fixed(black)), 20, 20, false},
        {"even-odd: the ring itself is filled", Views::fillPath(holed, ViewColour::fixed(black)), 4, 20, true},
        {"an arc out at the top", Views::fillPath(wedge, ViewColour::fixed(black)), 20, 4, true},
        {"an arc: nothing beside it", Views::fillPath(wedge, ViewColour::fixed(black)), 4, 20, false},
        {"a stroke along a line", Views::strokePath(slash, round, ViewColour::fixed(black)), 20, 20, true},
        {"a round cap beyond the line's end", Views::strokePath(slash, round, ViewColour::fixed(black)), 36, 3, true},
        {"a butt end stops at the line's end", Views::strokePath(slash, {.lineWidth = 3}, ViewColour::fixed(black)), 36, 3, false},
        {"a stroke leaves the rest clear", Views::strokePath(slash, round, ViewColour::fixed(black)), 30, 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(at(c.view, c.x, c.y), c.inked);
    }
}

TEST_F(ViewDrawingTest, AScaleEffectDrawsAroundItsAnchorWithoutMovingItsNeighbours) {
    int presses = 0;
    const auto row = [&](double scale) {
        return Views::hStack({Views::button(Views::rectangle(ViewColour::fixed(red)).frame(40, 40), [&] { ++presses; }, ButtonStyle::plain)
                                  .scaleEffect(scale, UnitPoint::trailing),
                              Views::rectangle(ViewColour::fixed(blue)).frame(40, 40)},
                             VerticalAlignment::center, 0)
            .frame(80, 40, Alignment::topLeading);
    };
    const PlacedView half = layout.place(row(0.5), Rect::make(0, 0, 80, 40), {});
    const PlacedView whole = layout.place(row(1), Rect::make(0, 0, 80, 40), {});
    // The blue neighbour stands where it stood.
    const Bitmap shrunk = paint(half, 80, 40);
    EXPECT_THAT(shrunk.pixel(60, 20), ElementsAre(0xFF, 0, 0, 0xFF));
    // The red square is half as large, against its trailing edge, centred up and down.
    EXPECT_THAT(shrunk.pixel(10, 20), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_THAT(shrunk.pixel(30, 20), ElementsAre(0, 0, 0xFF, 0xFF));
    EXPECT_THAT(shrunk.pixel(30, 5), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    // The pointer meets it where it shows.
    EXPECT_FALSE(ViewHitTest::control(ViewHitTest::path(half, {10, 20})));
    EXPECT_TRUE(ViewHitTest::control(ViewHitTest::path(half, {30, 20})));
    EXPECT_TRUE(ViewHitTest::control(ViewHitTest::path(whole, {10, 20})));

    // A text draws at the scaled size: its ink is about half as wide.
    const auto inkWidth = [&](double scale) {
        const Bitmap shot = picture(Views::text("Rehide").font({20, true}).foreground(ViewColour::fixed(black))
                                        .scaleEffect(scale, UnitPoint::leading).frame(120, 40, Alignment::leading),
                                    120, 40);
        int right = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                if (shot.pixel(x, y)[0] < 0x80) right = std::max(right, x);
        return right;
    };
    EXPECT_NEAR(inkWidth(0.5), inkWidth(1) / 2.0, 3);
}

TEST_F(ViewDrawingTest, AShadowFallsSoftlyBelowItsViewAndTakesNoRoom) {
    const auto card = [](double radius) {
        return Views::rectangle(ViewColour::fixed(black)).frame(20, 20).shadow(ViewColour::fixed(black).withOpacity(0.5), radius, 0, 6);
    };
    EXPECT_EQ(layout.sizeThatFits(card(8), {100.0, 100.0}, {}), (Size{20, 20}));
    const Bitmap shot = picture(card(8), 60, 60);
    const auto grey = [&](int x, int y) { return static_cast<int>(shot.pixel(x, y)[0]); };
    EXPECT_EQ(grey(30, 30), 0);  // the card itself
    // Below the card, where it is moved to, the shadow is darker than beside the card or above it.
    EXPECT_LT(grey(30, 43), 0xE0);
    EXPECT_GT(grey(30, 43), 0x80);  // half-dark black at most, and blurred
    EXPECT_LT(grey(30, 43), grey(30, 16));
    EXPECT_EQ(grey(17, 36), grey(42, 36));  // even on both sides
    EXPECT_EQ(grey(2, 2), 0xFF);           // it fades out before the corners
    // The larger its radius, the farther it reaches.
    const Bitmap wider = picture(card(16), 60, 60);
    EXPECT_LT(wider.pixel(30, 52)[0], shot.pixel(30, 52)[0]);
}

// Shadows and materials drawn again are kept, not blurred again, yet every picture comes out as
// a fresh engine draws it: the card moved, grown or faded and back where it was; the material over
// a different picture behind it, over a clip and nothing else, and back again.
TEST_F(ViewDrawingTest, ShadowsAndMaterialsDrawnAgainComeOutAsAFreshDrawingDoes) {
    const auto card = [](double x, double side, double opacity, std::uint32_t colour = black) {
        return Views::rectangle(ViewColour::fixed(colour))
            .frame(side, side)
            .shadow(ViewColour::fixed(black).withOpacity(0.5), 8, 0, 6)
            .opacity(opacity)
            .offset(x, 0);
    };
    const auto glass = [](std::uint32_t behind, double width) {
        return Views::zStack({Views::rectangle(ViewColour::fixed(behind)).frame(width, 40),
                              Views::material(Material::regular).frame(80, 30)},
                             Alignment::top);
    };
    const View clippedGlass = Views::material(Material::regular).frame(80, 30).clipShape(ShapeKind::roundedRectangle, 8);
    // A card of the same size and place with round corners: a coverage of the same size, unlike.
    const View roundCard = Views::roundedRectangle(7, ViewColour::fixed(black))
                               .frame(20, 20)
                               .shadow(ViewColour::fixed(black).withOpacity(0.5), 8, 0, 6);
    // Besides moved, grown and faded cards: one of another colour (the same outline, so the same
    // coverage under other drawings) and one moved by a whole pixel (the same coverage elsewhere).
    const std::vector<View> views{card(0, 20, 1),    card(0, 20, 1),  card(10, 20, 1),     card(10, 24, 1),
                                  card(10, 24, 0.5), card(0, 20, 1),  card(0, 20, 1, red), card(0.5, 20, 1, red),
                                  roundCard,         card(0, 20, 1),
                                  glass(blue, 40),   glass(blue, 40), glass(red, 40),      glass(blue, 60),
                                  clippedGlass,      glass(blue, 40)};
    for (std::size_t n = 0; n < views.size(); ++n) {
        SimDesktop fresh(runtimeTimeSource());
        const PlacedView placed = layout.place(views[n], Rect::make(0, 0, 80, 60), {});
        const auto drawings = ViewPainting::drawings(placed, [](const std::string&) { return ControlState{}; });
        const Bitmap kept = desktop.viewGraphics().paint(drawings, {80, 60}, 2, 0xFFFFFFFF);
        const Bitmap once = fresh.viewGraphics().paint(drawings, {80, 60}, 2, 0xFFFFFFFF);
        EXPECT_EQ(kept.bytes, once.bytes) << "picture " << n;
    }
}

// A shadowed card that a window repaints in parts (icons moving over it) is laid on from the card
// and its shadow laid together once onto the window's colour, where the pixels under it hold that
// colour; each part comes out as a fresh engine paints the whole: over one colour or a stripe of
// another, clear or opaque, inside clips of whole pixels, of parts of pixels and rounded, at
// scales that move its shadow by parts of pixels, and after its shadow's colour or the window's
// changed.
TEST_F(ViewDrawingTest, AShadowedCardRepaintedInPartsComesOutAsPaintedWhole) {
    using DrawCommand::FillShape;
    struct Case {
        double scale;
        std::uint32_t background, shadow;
        Point offset;
        std::optional<DrawCommand::BeginClip> clip;
        bool stripe;
    };
    const std::vector<Case> cases{
        {2, 0xFF1C1C1E, 0x59000000, {0, 8}, std::nullopt, false},
        {2, 0xFF1C1C1E, 0x59000000, {0, 8}, std::nullopt, false},
        {2, 0xFF1C1C1E, 0x80402000, {0, 8}, std::nullopt, false},
        {2, 0xFFECECEC, 0x80402000, {0, 8}, std::nullopt, false},
        {2, 0u, 0x59000000, {3, -5}, std::nullopt, false},
        {1.5, 0xFF1C1C1E, 0x59000000, {0.3, 3}, std::nullopt, false},
        {2, 0xFF1C1C1E, 0x59000000, {0, 8}, std::nullopt, true},
        {2, 0xFF1C1C1E, 0x59000000, {0, 8}, DrawCommand::BeginClip{Rect::make(0, 0, 150, 90)}, false},
        {2, 0xFF1C1C1E, 0x59000000, {0, 8}, DrawCommand::BeginClip{Rect::make(0.25, 3.75, 150.5, 80)}, false},
        {2, 0xFF1C1C1E, 0x59000000, {0, 8}, DrawCommand::BeginClip{Rect::make(4, 4, 150, 80), ShapeKind::roundedRectangle, 16}, false},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(testing::Message() << "case " << n);
        std::vector<Drawing> drawings;
        if (c.clip) drawings.push_back(*c.clip);
        if (c.stripe) drawings.push_back(FillShape{Rect::make(60, 70, 30, 40), ShapeKind::rectangle, 0, 0xFF3050A0});
        drawings.push_back(DrawCommand::BeginGroup{1, c.shadow, 18, c.offset});
        drawings.push_back(FillShape{Rect::make(30, 30, 180, 44), ShapeKind::roundedRectangle, 12, 0xFF2C2C30});
        drawings.push_back(DrawCommand::EndGroup{});
        drawings.push_back(DrawCommand::Symbol{Rect::make(60.3, 38, 28, 28), "leaf", 0xD9FFFFFF});
        if (c.clip) drawings.push_back(DrawCommand::EndClip{});
        SimDesktop fresh(runtimeTimeSource());
        const Bitmap whole = fresh.viewGraphics().paint(drawings, {240, 120}, c.scale, c.background);
        ASSERT_FALSE(whole.isEmpty());
        Bitmap part = desktop.viewGraphics().paint(drawings, {240, 120}, c.scale, c.background);
        EXPECT_EQ(part.bytes, whole.bytes);
        int differing = 0;
        for (const double side : {9.5, 31.0})
            for (double x = 2; x < 240; x += 23)
                for (double y = 4; y < 120; y += 17) {
                    desktop.viewGraphics().repaint(part, drawings, c.scale, c.background, {Rect::make(x, y, side, side)});
                    if (part == whole) continue;
                    if (++differing <= 3) ADD_FAILURE() << "repainted inside " << side << " × " << side << " at " << x << ", " << y;
                    part = whole;
                }
        EXPECT_EQ(differing, 0);
    }
}

// What a panel draws most, its glass filling a clear window inside rounded corners and its tiles
// each faded alike, the engine draws a shorter way; the pixels are those of the long way, which
// a fill of no colour in front of each takes (the glass is then no longer the first thing drawn,
// and a group of two drawings is blended as any group), on a clear and an opaque window.
TEST_F(ViewDrawingTest, AGlassAndItsFadedTilesComeOutAsDrawnTheLongWay) {
    using DrawCommand::FillShape;
    struct Case {
        Rect glass;
        ShapeKind kind;
        double radius, opacity, scale;
    };
    const std::vector<Case> cases{
        {Rect::make(10, 0, 264, 354), ShapeKind::roundedRectangle, 20, 0.384615, 2},
        {Rect::make(10.25, 0.5, 200.5, 300.75), ShapeKind::roundedRectangle, 12, 0.65, 1},
        {Rect::make(3.3, 1.7, 150.2, 190.9), ShapeKind::roundedRectangle, 16, 0.2, 3},
        {Rect::make(4, 2, 190, 60), ShapeKind::capsule, 0, 0.5, 2},
        {Rect::make(10, 0, 264, 354), ShapeKind::roundedRectangle, 20, 1, 1.5},
    };
    const auto panel = [](const Case& c, bool longWay) {
        const Rect glass = c.glass;
        std::vector<Drawing> drawings{DrawCommand::BeginClip{glass, c.kind, c.radius}, DrawCommand::Backdrop{glass, 30}};
        if (longWay) drawings.push_back(FillShape{glass, ShapeKind::rectangle, 0, 0});
        drawings.push_back(FillShape{Rect::make(glass.minX() - 1, glass.minY() - 1, glass.width() + 2, glass.height() + 2),
                                     ShapeKind::rectangle, 0, 0xBFF6F6F6});
        for (int tile = 0; tile < 12; ++tile) {
            const Rect frame = Rect::make(glass.minX() + 5 + (tile % 4) * 50.5, glass.minY() + 5 + (tile / 4) * 50.25, 46, 46);
            drawings.push_back(DrawCommand::BeginGroup{c.opacity});
            drawings.push_back(FillShape{frame, ShapeKind::roundedRectangle, 13, 0x21000000});
            if (longWay) drawings.push_back(FillShape{frame, ShapeKind::rectangle, 0, 0});
            drawings.push_back(DrawCommand::EndGroup{});
        }
        drawings.push_back(DrawCommand::EndClip{});
        return drawings;
    };
    for (const Case& c : cases)
        for (const std::uint32_t background : {0u, 0xFFECECECu}) {
            SCOPED_TRACE(testing::Message() << "glass " << c.glass.minX() << ", " << c.glass.minY() << ", scale " << c.scale
                                            << ", background " << std::hex << background);
            const Size size{c.glass.maxX() + 4, c.glass.maxY() + 4};
            const Bitmap shortWay = desktop.viewGraphics().paint(panel(c, false), size, c.scale, background);
            const Bitmap longWay = desktop.viewGraphics().paint(panel(c, true), size, c.scale, background);
            ASSERT_FALSE(shortWay.isEmpty());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < shortWay.bytes.size(); ++i) differing += shortWay.bytes[i] != longWay.bytes[i];
            EXPECT_EQ(differing, 0u);
        }
}

// Template images tinted: laid on over whole pixels as the pixels their tint leaves on clear ones,
// kept from one picture to the next. Whatever the tint, the image's own shades, its size against
// its frame, its sampling, the pixels under it and where it lies, each picture comes out byte for
// byte as cairo lays a tint on through the image as a mask, painted whole and painted again in
// parts that cut through the images.
TEST_F(ViewDrawingTest, TintedImagesComeOutAsTheTintLaidOnThroughThemAsMasks) {
    using DrawCommand::FillShape;
    // An image whose shades run from clear to solid, a different run for each seed.
    const auto image = [](int width, int height, int seed) {
        auto made = std::make_shared<PixelImage>(*PixelImage::make(width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto alpha = static_cast<std::uint8_t>((x * 37 + y * 11 + seed * 53) % 256);
                std::uint8_t* p = &made->rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(alpha / 2);
                p[3] = alpha;
            }
        return std::shared_ptr<const PixelImage>(std::move(made));
    };
    const std::vector<std::shared_ptr<const PixelImage>> images{image(32, 32, 1), image(40, 40, 2), image(20, 24, 3),
                                                                  image(16, 16, 4)};
    struct Placed {
        Rect frame;
        int image;
        std::uint32_t tint;
        ImageInterpolation interpolation;
    };
    const std::vector<Placed> placed{
        {Rect::make(10, 10, 16, 16), 0, 0xDB000000, ImageInterpolation::high},        // one image pixel a device pixel at 2×
        {Rect::make(40, 10, 16, 16), 0, 0xDB000000, ImageInterpolation::high},        // the same again elsewhere
        {Rect::make(70, 10, 16, 16), 0, 0xFF2060D0, ImageInterpolation::high},        // another tint
        {Rect::make(10, 40, 16, 16), 1, 0x80E04020, ImageInterpolation::high},        // scaled down into its frame
        {Rect::make(40.5, 40, 16, 16), 1, 0x80E04020, ImageInterpolation::high},      // on whole pixels at 2× only
        {Rect::make(70.25, 40.25, 16, 16), 0, 0xFF000000, ImageInterpolation::high},  // on no whole pixel
        {Rect::make(10, 70, 13, 15.5), 2, 0xEEFFFFFF, ImageInterpolation::medium},    // stretched
        {Rect::make(40, 70, 16, 16), 2, 0x00FF0000, ImageInterpolation::high},        // a clear tint
        {Rect::make(70, 70, 16, 16), 3, 0xC0306090, ImageInterpolation::high},        // one image pixel a device pixel at 1×
        {Rect::make(75, 60, 16, 16), 3, 0xC0306090, ImageInterpolation::none},        // over it, another sampling
    };
    const Size size{100, 100};
    for (const double scale : {1.0, 2.0})
        for (const std::uint32_t under : {0u, 0xBFF6F6F6u, 0xFF303030u}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", under " << std::hex << under);
            std::vector<Drawing> drawings;
            if (under != 0) drawings.push_back(FillShape{Rect::make(0, 0, size.width, size.height), ShapeKind::rectangle, 0, under});
            for (const Placed& p : placed) drawings.push_back(DrawCommand::Image{p.frame, images[p.image], p.tint, p.interpolation});
            // Cairo's own way, drawing by drawing as the engine draws, over memory of ours.
            Bitmap longWay = Bitmap::clear(static_cast<int>(size.width * scale), static_cast<int>(size.height * scale));
            {
                std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
                    cairo_image_surface_create_for_data(longWay.bytes.data(), CAIRO_FORMAT_ARGB32, longWay.width, longWay.height,
                                                        static_cast<int>(longWay.bytesPerRow())),
                    &cairo_surface_destroy);
                std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), &cairo_destroy);
                cairo_t* cr = context.get();
                cairo_scale(cr, scale, scale);
                const auto colour = [&](std::uint32_t argb) {
                    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                                          ((argb >> 24) & 0xFF) / 255.0);
                };
                if (under != 0) {
                    colour(under);
                    cairo_rectangle(cr, 0, 0, size.width, size.height);
                    cairo_fill(cr);
                }
                for (const Placed& p : placed) {
                    const PixelImage& pixels = *images[p.image];
                    std::vector<std::uint8_t> argb(pixels.rgba.size());
                    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
                        const std::uint32_t word = (std::uint32_t{pixels.rgba[i + 3]} << 24) | (std::uint32_t{pixels.rgba[i]} << 16) |
                                                   (std::uint32_t{pixels.rgba[i + 1]} << 8) | pixels.rgba[i + 2];
                        std::memcpy(&argb[i], &word, 4);
                    }
                    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> mask(
                        cairo_image_surface_create_for_data(argb.data(), CAIRO_FORMAT_ARGB32, pixels.width, pixels.height, pixels.width * 4),
                        &cairo_surface_destroy);
                    cairo_save(cr);
                    cairo_rectangle(cr, p.frame.minX(), p.frame.minY(), p.frame.width(), p.frame.height());
                    cairo_clip(cr);
                    cairo_translate(cr, p.frame.minX(), p.frame.minY());
                    cairo_scale(cr, p.frame.width() / pixels.width, p.frame.height() / pixels.height);
                    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.get());
                    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
                    cairo_pattern_set_filter(pattern, p.interpolation == ImageInterpolation::none     ? CAIRO_FILTER_NEAREST
                                                      : p.interpolation == ImageInterpolation::medium ? CAIRO_FILTER_GOOD
                                                                                                      : CAIRO_FILTER_BEST);
                    colour(p.tint);
                    cairo_mask(cr, pattern);
                    cairo_pattern_destroy(pattern);
                    cairo_restore(cr);
                }
                cairo_surface_flush(surface.get());
            }
            // Twice: the second picture lays on the tinted pixels kept from the first.
            for (int round = 0; round < 2; ++round) {
                const Bitmap painted = desktop.viewGraphics().paint(drawings, size, scale, 0);
                ASSERT_EQ(painted.width, longWay.width);
                std::size_t differing = 0;
                for (std::size_t i = 0; i < painted.bytes.size(); ++i) differing += painted.bytes[i] != longWay.bytes[i];
                EXPECT_EQ(differing, 0u) << "round " << round;
            }
            // Painted again in parts over other pixels: bands that cut through the images.
            Bitmap picture = longWay;
            for (auto& byte : picture.bytes) byte = static_cast<std::uint8_t>(byte ^ 0x5A);
            desktop.viewGraphics().repaint(picture, drawings, scale, 0,
                                           {Rect::make(0, 0, size.width, 17), Rect::make(0, 17, 48, 60), Rect::make(48, 17, 52, 83),
                                            Rect::make(0, 77, 48, 23)});
            std::size_t differing = 0;
            for (std::size_t i = 0; i < picture.bytes.size(); ++i) differing += picture.bytes[i] != longWay.bytes[i];
            EXPECT_EQ(differing, 0u) << "painted again in parts";
        }
}

// A repaint clears what it paints only as the first drawing puts ink there, and a glass filling
// the window spares the rows between its corners, which it covers whole. Painted again over a
// picture of other pixels, whole or in parts that cut the glass anywhere, the window is the
// picture a full paint makes: nothing of the older pixels shows, in the rows the glass spares
// or around them.
TEST_F(ViewDrawingTest, AGlassRepaintedOverOtherPixelsComesOutAsPainted) {
    using DrawCommand::FillShape;
    struct Case {
        Rect glass;
        double scale;
        bool backdrop;
    };
    const std::vector<Case> cases{{Rect::make(10, 0, 264, 354), 2, true},
                                  {Rect::make(10.25, 0.5, 200.5, 300.75), 1, true},
                                  {Rect::make(3.3, 1.7, 150.2, 190.9), 3, false}};
    for (const Case& c : cases) {
        std::vector<Drawing> drawings{DrawCommand::BeginClip{c.glass, ShapeKind::roundedRectangle, 16}};
        if (c.backdrop) drawings.push_back(DrawCommand::Backdrop{c.glass, 30});
        drawings.push_back(FillShape{Rect::make(c.glass.minX() - 1, c.glass.minY() - 1, c.glass.width() + 2, c.glass.height() + 2),
                                     ShapeKind::rectangle, 0, 0xBFF6F6F6});
        for (int tile = 0; tile < 6; ++tile) {
            const Rect frame = Rect::make(c.glass.minX() + 5 + (tile % 3) * 50.5, c.glass.minY() + 5 + (tile / 3) * 50.25, 46, 46);
            drawings.push_back(DrawCommand::BeginGroup{0.5});
            drawings.push_back(FillShape{frame, ShapeKind::roundedRectangle, 13, 0x21000000});
            drawings.push_back(DrawCommand::EndGroup{});
        }
        drawings.push_back(DrawCommand::EndClip{});
        const Size size{c.glass.maxX() + 4, c.glass.maxY() + 4};
        const std::vector<std::vector<Rect>> damages{
            {Rect::make(0, 0, size.width, size.height)},
            {Rect::make(0, 0, size.width, 40), Rect::make(0, size.height - 30, size.width, 30)},
            {Rect::make(c.glass.maxX() - 30, 40, 25, size.height - 80)},
            {Rect::make(c.glass.minX() - 2, c.glass.midY(), c.glass.width() + 4, 17.5)}};
        for (const std::uint32_t background : {0u, 0xFFECECECu})
            for (const auto& damage : damages) {
                SCOPED_TRACE(testing::Message() << "glass " << c.glass.minX() << ", scale " << c.scale << ", background "
                                                << std::hex << background << ", damage at " << std::dec << damage.front().minX()
                                                << ", " << damage.front().minY());
                const Bitmap painted = desktop.viewGraphics().paint(drawings, size, c.scale, background);
                ASSERT_FALSE(painted.isEmpty());
                // Other pixels inside every damaged rectangle, whole pixels in from its edges.
                Bitmap picture = painted;
                for (const Rect& rect : damage)
                    for (int y = static_cast<int>(std::ceil(rect.minY() * c.scale));
                         y < std::min<int>(picture.height, static_cast<int>(std::floor(rect.maxY() * c.scale))); ++y)
                        for (int x = static_cast<int>(std::ceil(rect.minX() * c.scale));
                             x < std::min<int>(picture.width, static_cast<int>(std::floor(rect.maxX() * c.scale))); ++x)
                            for (std::size_t byte = 0; byte < Bitmap::bytesPerPixel; ++byte)
                                picture.bytes[(static_cast<std::size_t>(y) * picture.width + x) * Bitmap::bytesPerPixel + byte] =
                                    static_cast<std::uint8_t>(0x5A + byte * 0x21);
                ASSERT_FALSE(picture == painted);
                desktop.viewGraphics().repaint(picture, drawings, c.scale, background, damage);
                std::size_t differing = 0;
                for (std::size_t i = 0; i < picture.bytes.size(); ++i) differing += picture.bytes[i] != painted.bytes[i];
                EXPECT_EQ(differing, 0u);
            }
    }
}

// A faded view draws exactly what it holds, faded, in a window much larger than itself: its
// text, a thick outline reaching past its frame, a shadow inside it; and a card whose shadow
// fades with it.
TEST_F(ViewDrawingTest, AFadedViewDrawsAllItHoldsFadedInAWindowMuchLargerThanItself) {
    const auto none = [](const std::string&) { return ControlState{}; };
    const auto drawn = [&](const View& view) {
        return ViewPainting::drawings(layout.place(view, Rect::make(0, 0, 320, 200), {}), none);
    };
    const auto cardFaded = [](double opacity) {
        DrawCommand::BeginGroup group{opacity, 0x99000000, 10, {-6, 8}};
        return std::vector<Drawing>{group, DrawCommand::FillShape{Rect::make(60, 50, 24, 24), ShapeKind::rectangle, 0, blue},
                                    DrawCommand::EndGroup{}};
    };
    const View card = Views::rectangle(ViewColour::fixed(blue)).frame(24, 24).shadow(ViewColour::fixed(black).withOpacity(0.6), 10, 0, 8);
    const View holder = Views::hStack({Views::text("Hidden").font({18, true}).foreground(ViewColour::fixed(red)),
                                       Views::stroke(ShapeKind::circle, {.lineWidth = 6}, ViewColour::fixed(black)).frame(30, 30),
                                       card})
                            .offset(40, 30);
    const std::vector<std::pair<std::vector<Drawing>, std::vector<Drawing>>> cases{
        {drawn(holder), drawn(holder.opacity(0.5))}, {cardFaded(1), cardFaded(0.5)}};
    for (const auto& [whole, faded] : cases) {
        const Bitmap solid = desktop.viewGraphics().paint(whole, {320, 200}, 2, 0);
        const Bitmap half = desktop.viewGraphics().paint(faded, {320, 200}, 2, 0);
        ASSERT_EQ(half.bytes.size(), solid.bytes.size());
        std::size_t inked = 0, off = 0;
        for (std::size_t i = 0; i < solid.bytes.size(); ++i) {
            inked += solid.bytes[i] != 0;
            off += std::abs(int(half.bytes[i]) - int(solid.bytes[i]) / 2) > 1;
        }
        EXPECT_GT(inked, 1000u);
        EXPECT_EQ(off, 0u) << "of " << inked << " inked bytes";
    }
}

// A label's press look: held down, it draws smaller about its centre and fainter, in its own
// colours; let go, it draws as laid out. The room it takes does not change.
TEST_F(ViewDrawingTest, AHeldButtonDrawsItsLabelsPressLook) {
    const View view = Views::button(Views::rectangle(ViewColour::fixed(red)).frame(100, 40).whilePressed(0.5, 0.6), [] {},
                                    ButtonStyle::plain);
    const PlacedView placed = layout.place(view, Rect::make(0, 0, 100, 40), {});
    const auto shot = [&](bool held) {
        const auto drawings = ViewPainting::drawings(placed, [&](const std::string& id) {
            ControlState state;
            state.pressed = held && id == placed.identity;
            return state;
        });
        return desktop.viewGraphics().paint(drawings, {100, 40}, 1, 0xFFFFFFFF);
    };
    const Bitmap idle = shot(false), held = shot(true);
    // Pixels are blue, green, red, alpha.
    EXPECT_EQ(idle.pixel(5, 20)[1], 0x00);
    EXPECT_EQ(idle.pixel(50, 20)[1], 0x00);
    EXPECT_EQ(held.pixel(5, 20)[1], 0xFF);  // outside the half-size rectangle
    EXPECT_EQ(held.pixel(5, 3)[1], 0xFF);
    EXPECT_EQ(held.pixel(50, 20)[2], 0xFF);  // still red, not the plain button's dimmed ink
    EXPECT_NEAR(held.pixel(50, 20)[1], 0xFF * 0.4, 2);
    EXPECT_EQ(held.pixel(50, 20)[1], held.pixel(30, 14)[1]);
    EXPECT_EQ(held.pixel(20, 20)[1], 0xFF);
    EXPECT_EQ(layout.sizeThatFits(view, {300.0, 300.0}, {}), (Size{100, 40}));
}

class ViewScaleWindowTest : public test::ViewWindowTest {
protected:
    ViewScaleWindowTest() : ViewWindowTest(Rect::make(100, 200, 300, 200)) {}
};

// A pressed tile shrinks about its centre, and a person presses it where it shows: through the
// pointer, the window and the hit test.
TEST_F(ViewScaleWindowTest, AScaledButtonIsReadAndPressedWhereItShows) {
    std::vector<std::string> pressed;
    const auto button = [&](std::string title) {
        return Views::button(Views::text(title).frame(120, 40), [&pressed, title] { pressed.push_back(title); }, ButtonStyle::plain);
    };
    auto host = open(Views::vStack({button("Whole"), button("Shrunk").scaleEffect(0.5, UnitPoint::trailing)},
                                   HorizontalAlignment::leading, 10)
                         .padding(20));
    const auto whole = element("AXButton", "Whole");
    const auto shrunk = element("AXButton", "Shrunk");
    // Read where it shows: half as wide and high, against the trailing edge of the room it takes.
    EXPECT_NEAR(shrunk.frame.width(), whole.frame.width() / 2, 0.5);
    EXPECT_NEAR(shrunk.frame.height(), whole.frame.height() / 2, 0.5);
    EXPECT_NEAR(shrunk.frame.maxX(), whole.frame.maxX(), 0.5);
    driver.press(shrunk);
    EXPECT_EQ(pressed, std::vector<std::string>{"Shrunk"});
    // Where it would stand unscaled, it takes no click.
    driver.click({whole.frame.minX() + 10, shrunk.frame.midY()});
    EXPECT_EQ(pressed, std::vector<std::string>{"Shrunk"});
}

TEST_F(ViewDrawingTest, ABlurSpreadsAViewPastItsEdgesOrKeepsItSolidInsideThemWhenOpaque) {
    const View square = Views::rectangle(ViewColour::fixed(red)).frame(20, 20);
    EXPECT_EQ(layout.sizeThatFits(square.blur(8), {100.0, 100.0}, {}), (Size{20, 20})) << "it takes no more room";
    const Bitmap sharp = picture(square, 60, 60);
    const Bitmap soft = picture(square.blur(8), 60, 60);
    // Pixels are blue, green, red, alpha: white is untouched, red keeps its green at nothing.
    const auto green = [](const Bitmap& shot, int x, int y) { return static_cast<int>(shot.pixel(x, y)[1]); };
    EXPECT_EQ(green(sharp, 18, 30), 0xFF);
    EXPECT_LT(green(soft, 18, 30), 0xE0) << "the red spreads past its edge";
    EXPECT_GT(green(soft, 21, 30), 0x20) << "and fades inside it";
    EXPECT_LT(green(soft, 30, 30), 0x30) << "its middle stays red";
    EXPECT_EQ(green(soft, 2, 2), 0xFF) << "it fades out before the corners";

    // Opaque: red beside blue blends in the middle, stays solid to the frame's edge, and nothing
    // reaches past it.
    const View pair = Views::hStack({Views::rectangle(ViewColour::fixed(red)).frame(10, 20),
                                     Views::rectangle(ViewColour::fixed(blue)).frame(10, 20)},
                                    VerticalAlignment::center, 0);
    const Bitmap solid = picture(pair.blur(8, true), 60, 60);
    EXPECT_THAT(solid.pixel(18, 30), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_LT(green(solid, 20, 30), 0x10) << "no white at its edge";
    EXPECT_LT(green(solid, 30, 21), 0x10);
    EXPECT_GT(solid.pixel(30, 30)[0], 0x40);
    EXPECT_GT(solid.pixel(30, 30)[2], 0x40);
}

// A material shows what the window draws behind it blurred under its tint: across a black and
// white edge it shows grey, while away from the edge each side keeps its own shade.
TEST_F(ViewDrawingTest, AMaterialBlursWhatTheWindowDrawsBehindIt) {
    const View backdrop = Views::hStack({Views::rectangle(ViewColour::fixed(black)).frame(50, 60),
                                         Views::rectangle(ViewColour::fixed(0xFFFFFFFF)).frame(50, 60)},
                                        VerticalAlignment::center, 0);
    const Bitmap shot = picture(Views::zStack({backdrop, Views::material(Material::regular).frame(100, 30)}, Alignment::top), 100, 60);
    const auto shade = [&](int x, int y) { return static_cast<int>(shot.pixel(x, y)[1]); };
    EXPECT_GT(shade(47, 15), shade(8, 15) + 8) << "the white behind shows through on the black side";
    EXPECT_LT(shade(53, 15), shade(92, 15) - 8) << "and the black on the white side";
    EXPECT_EQ(shade(8, 15), shade(12, 15)) << "far from the edge it is even";
    EXPECT_THAT(shot.pixel(47, 45), ElementsAre(0, 0, 0, 0xFF)) << "below the material nothing changed";
}

// A text wrapped to its room draws in the lines it was measured in, at every scale of the
// picture: a line that just fit its measured width must not break once more when drawn (the
// extra line spilled below the text, half painted over by the next update).
TEST_F(ViewDrawingTest, AWrappedTextDrawsInTheLinesItWasMeasuredInAtEveryScale) {
    const std::string sentences[] = {
        "The chevron is the boundary: everything left of it tucks away.",
        "Left of the chevron hides, right stays. In your real bar, hold \u2318 while dragging \u2014 or arrange "
        "everything in the settings.",
        "Hover the bar to peek, click the chevron to toggle, right-click it for settings.",
    };
    int cases = 0;
    for (const std::string& sentence : sentences)
        for (const double size : {11.0, 13.0})
            for (double room = 140; room <= 420; room += 35)
                for (const double scale : {1.0, 2.0}) {
                    SCOPED_TRACE(sentence + " at " + std::to_string(size) + " pt in " + std::to_string(room) + " pt, scale " +
                                 std::to_string(scale));
                    const View body = Views::text(sentence)
                                          .font({size, false})
                                          .foreground(ViewColour::fixed(black))
                                          .fixedSize(false, true)
                                          .frame({.maxWidth = room, .alignment = Alignment::leading});
                    const PlacedView placed = layout.place(Views::vStack({body, Views::spacer()}, HorizontalAlignment::leading, 0),
                                                           Rect::make(0, 0, 440, 160), {});
                    const PlacedView* text = nullptr;
                    const std::function<void(const PlacedView&)> find = [&](const PlacedView& view) {
                        if (std::holds_alternative<ViewNode::Text>(view.source.content().node)) text = &view;
                        for (const auto& child : view.children) find(child);
                    };
                    find(placed);
                    ASSERT_NE(text, nullptr);
                    if (text->text.lines < 2) continue;  // only wrapped texts can break once more
                    const auto drawings = ViewPainting::drawings(placed, [](const std::string&) { return ControlState{}; });
                    const Bitmap shot = desktop.viewGraphics().paint(drawings, {440, 160}, scale, 0xFFFFFFFF);
                    // Nothing below the text's last line.
                    const int below = static_cast<int>(std::ceil((text->frame.maxY() + 2) * scale));
                    int stray = 0;
                    for (int y = below; y < shot.height; ++y)
                        for (int x = 0; x < shot.width; ++x)
                            if (shot.pixel(x, y)[0] < 0xF0) ++stray;
                    EXPECT_EQ(stray, 0);
                    ++cases;
                }
    EXPECT_GT(cases, 40);
}

// The weights between regular and bold: each draws more ink than the one below it, in the same
// advances as the regular face (so they measure as it does), and a range of a text takes its own.
TEST_F(ViewDrawingTest, MediumAndSemiboldDrawBetweenRegularAndBoldInTheRegularAdvances) {
    const std::string word = "Hidden items";
    const auto inkOf = [&](Font font, std::vector<TextRun> runs = {}) {
        return inkIn(picture(Views::text(word, std::move(runs)).font(font).foreground(ViewColour::fixed(black)).frame(160, 30,
                                                                                                                      Alignment::leading),
                             160, 30),
                     0, 160)
            .dark;
    };
    const int regular = inkOf(Font{20}), medium = inkOf(Font::of(20, FontWeight::medium)),
              semibold = inkOf(Font::of(20, FontWeight::semibold)), bold = inkOf(Font{20, true});
    EXPECT_LT(regular, medium);
    EXPECT_LT(medium, semibold);
    EXPECT_LT(semibold, bold);
    EXPECT_EQ(texts.measure(word, Font::of(20, FontWeight::semibold), std::nullopt),
              texts.measure(word, Font{20}, std::nullopt));
    // `bold` on a font with a weight yields to the weight.
    EXPECT_EQ(Font(Font{20, true, FontWeight::medium}).resolvedWeight(), FontWeight::medium);
    // A semibold range thickens only its own letters.
    const int ranged = inkOf(Font{20}, {{0, 6, FontWeight::semibold}});
    EXPECT_GT(ranged, regular);
    EXPECT_LT(ranged, semibold);
}

TEST_F(ViewDrawingTest, MonospacedDigitsGiveEveryDigitOneWidth) {
    const Font even = Font::of(13, FontWeight::medium, true);
    const double ones = texts.measure("+111", even, std::nullopt).size.width;
    EXPECT_DOUBLE_EQ(ones, texts.measure("+888", even, std::nullopt).size.width);
    // The modifiers change the weight of the font set around them, as the font itself would.
    const auto drawn = [&](View text) { return picture(text.foreground(ViewColour::fixed(black)).frame(60, 20), 60, 20).bytes; };
    EXPECT_EQ(drawn(Views::hStack({Views::text("+111").fontWeight(FontWeight::medium).monospacedDigits()}).font(Font{13})),
              drawn(Views::hStack({Views::text("+111")}).font(even)));
    EXPECT_NE(drawn(Views::text("+111").font(Font{13})), drawn(Views::text("+111").font(even)));
}

} // namespace
} // namespace trelis
