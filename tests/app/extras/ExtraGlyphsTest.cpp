// The program's own drawn glyphs: every drawn image the extras hand out is either a picture the
// extra draws for the bar or an outline, so no list shows a stand-in for it.

#include "Trelis/extras/ExtraGlyphs.h"

#include "Trelis/press/ItemPictures.h"
#include "app/support/GlyphInk.h"

#include "platform/PNG.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace trelis::test {
namespace {

// Each drawn glyph the extras hand out has one source: the picture the extra gives the bar, or,
// for those no extra pictures, an outline; never both.
TEST(ExtraGlyphsTest, EveryDrawnGlyphTheExtrasHandOutHasOneSource) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    struct Case {
        Image image;
        bool pictured;
    };
    const Case handedOut[] = {
        {ExtraGlyphs::airDropGlyph(), true},
        {ExtraGlyphs::systemExtrasGlyph("Siri, timemachine", desktop.services()), true},
        {ExtraGlyphs::mediaBarsAtRest(), true},
        {ExtraGlyphs::mediaBars(true, 0.3, 0.5), true},
    };
    for (const auto& [image, pictured] : handedOut) {
        ASSERT_EQ(image.kind, Image::Kind::drawn) << image.name;
        const auto picture = ExtraGlyphs::drawnPicture(image.name, desktop.services());
        const auto drawing = ExtraGlyphs::drawnGlyph(image.name);
        EXPECT_EQ(picture.has_value(), pictured) << image.name;
        EXPECT_NE(picture.has_value(), drawing.has_value()) << image.name;
        if (picture) {
            EXPECT_EQ(picture->symbolName, image.name);
            EXPECT_TRUE(picture->png) << image.name;
            EXPECT_TRUE(ExtraGlyphs::drawnPicturePixels(image.name, desktop.services(), 32)) << image.name;
        } else {
            ASSERT_TRUE(drawing) << image.name;
            EXPECT_FALSE(drawing->elements.empty()) << image.name;
            EXPECT_TRUE(drawing->designSize) << image.name;
        }
    }
    // The media bars the lists ask for by name are the very picture the extra hands the bar.
    const auto swinging = ExtraGlyphs::mediaBars(true, 0.3, 0.5);
    EXPECT_EQ(ExtraGlyphs::drawnPicture(swinging.name, desktop.services()),
              ExtraGlyphs::mediaBarsPicture(desktop.services().viewGraphics, true, 0.3, 0.5));
}

// The system UI server's title picks the glyph: both extras named give Siri over Time Machine, Time
// Machine alone its own glyph, anything else Siri's (names compared in any case).
TEST(ExtraGlyphsTest, TheSystemExtrasTitlePicksTheGlyphOfTheExtrasItNames) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    const auto services = desktop.services();
    const Image both = ExtraGlyphs::siriAndTimeMachineGlyph(), timeMachine = ExtraGlyphs::timeMachineGlyph(services),
                siri = ExtraGlyphs::siriGlyph(services);
    const std::pair<const char*, Image> cases[] = {
        {"TimeMachine, Siri", both}, {"siri, TIMEMACHINE", both}, {"TimeMachine", timeMachine},
        {"timemachine, Item-0", timeMachine}, {"Siri", siri}, {"", siri}, {"Item-0", siri}, {"TimeMachineX", siri},
    };
    for (const auto& [title, image] : cases) EXPECT_EQ(ExtraGlyphs::systemExtrasGlyph(title, services), image) << title;
    EXPECT_EQ(timeMachine.kind, Image::Kind::symbol);
    EXPECT_EQ(timeMachine.accessibilityDescription, "Time Machine");
    EXPECT_TRUE(timeMachine.isTemplate && siri.isTemplate);
}

// The lists draw the system UI server's icon by its title: one naming Time Machine alone shows the
// Time Machine symbol, one naming Siri alone the Siri symbol, each unlike the other.
TEST(ExtraGlyphsTest, ASystemExtrasIconNamingOneExtraDrawsThatExtrasGlyphAlone) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    const auto services = desktop.services();
    constexpr int side = 40;
    const auto drawnFor = [&](const std::string& title) -> std::optional<PixelImage> {
        const auto icon = panelIcon(services, ItemID("status:com.apple.systemuiserver::" + title));
        if (!icon) return std::nullopt;
        return services.images->pixels(*icon, side, side);
    };
    const auto symbol = [&](const std::string& name) {
        return services.images->pixels(Image{Image::Kind::symbol, name, {16, 16}, true, ""}, side, side);
    };
    const auto timeMachine = symbol(ExtraGlyphs::timeMachineSymbol(services));
    const auto siri = symbol("siri");
    const auto timeMachineTile = drawnFor("TimeMachine");
    const auto siriTile = drawnFor("Siri");
    ASSERT_TRUE(timeMachine && siri && timeMachineTile && siriTile);
    const auto overlap = [&](const PixelImage& drawn, const PixelImage& glyph) {
        return inkOverlap([&](int x, int y) { return drawn.rgba[(static_cast<std::size_t>(y) * side + x) * 4 + 3] >= 128; },
                          glyph);
    };
    const double timeMachineOwn = overlap(*timeMachineTile, *timeMachine), siriOwn = overlap(*siriTile, *siri);
    EXPECT_GT(timeMachineOwn, 0.9);
    EXPECT_GT(siriOwn, 0.9);
    // Both are round: they share a ring's worth of ink, never most of it.
    EXPECT_LT(overlap(*timeMachineTile, *siri), timeMachineOwn - 0.3);
    EXPECT_LT(overlap(*siriTile, *timeMachine), siriOwn - 0.3);
}

TEST(ExtraGlyphsTest, ANameWithoutADrawingOrPictureHasNone) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    for (const char* name : {"", "airdrop.large", "mediaBars.", "mediaBars.8.12", "mediaBars.8.12.9.4", "mediaBars.8.x.9",
                             "mediaBars.8.12.99999", "mediaBars.8.12.57", "mediaBars.8..9", "mediaBars.-8.12.9"}) {
        EXPECT_FALSE(ExtraGlyphs::drawnGlyph(name)) << name;
        EXPECT_FALSE(ExtraGlyphs::drawnPicture(name, desktop.services())) << name;
    }
}

// The combined glyph: Time Machine's in the upper left, Siri's in the lower right, and round
// Siri's square a gap where Time Machine's ink is cleared.
TEST(ExtraGlyphsTest, SiriStandsOverTimeMachineWithAGapClearedRoundIt) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    const auto image = ExtraGlyphs::siriAndTimeMachinePicture(desktop.services());
    EXPECT_TRUE(image.isTemplate);
    ASSERT_TRUE(image.png);
    const auto picture = PNG::decode(*image.png);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 40);
    ASSERT_EQ(picture->height, 40);
    int timeMachine = 0, siri = 0, inGap = 0;
    const double siriX = 14.2, siriY = 11;  // the middle of Siri's square, points from the top left
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            if (picture->pixel(x, y)[3] < 128) continue;
            const double px = (x + 0.5) / 2, py = (y + 0.5) / 2;
            const bool inSiriSquare = std::abs(px - siriX) <= 5.8 && std::abs(py - siriY) <= 5.8;
            const bool inDisc = std::hypot(px - siriX, py - siriY) <= 6.9 - 0.5;
            if (inSiriSquare) ++siri;
            else if (inDisc) ++inGap;
            else if (px <= 11.6 && py >= 3.2 && py <= 14.8) ++timeMachine;
        }
    EXPECT_GT(timeMachine, 20);
    EXPECT_GT(siri, 20);
    EXPECT_EQ(inGap, 0);
}

} // namespace
} // namespace trelis::test
