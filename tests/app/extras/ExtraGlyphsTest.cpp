// The program's own drawn glyphs: every drawn image the extras hand out is either a picture the
// extra draws for the bar or an outline, so no list shows a stand-in for it.

#include "Trelis/extras/ExtraGlyphs.h"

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
        {ExtraGlyphs::systemExtrasGlyph(""), false},
        {ExtraGlyphs::systemExtrasGlyph("TimeMachine"), false},
        {ExtraGlyphs::systemExtrasGlyph("Siri, timemachine"), true},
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
    // The two glyphs for the other titles are drawn their own ways.
    EXPECT_NE(ExtraGlyphs::drawnGlyph("systemExtras"), ExtraGlyphs::drawnGlyph("systemExtras.timeMachine"));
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
