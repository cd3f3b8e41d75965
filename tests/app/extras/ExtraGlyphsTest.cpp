// The program's own drawn glyphs: every drawn picture the extras hand out has a drawing, so no list
// shows a stand-in for it.

#include "Trelis/extras/ExtraGlyphs.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

TEST(ExtraGlyphsTest, EveryDrawnGlyphTheExtrasHandOutHasADrawing) {
    const Image handedOut[] = {
        ExtraGlyphs::airDropGlyph(),
        ExtraGlyphs::systemExtrasGlyph(""),
        ExtraGlyphs::systemExtrasGlyph("TimeMachine"),
        ExtraGlyphs::systemExtrasGlyph("Siri, timemachine"),
        ExtraGlyphs::mediaBarsAtRest(),
        ExtraGlyphs::mediaBars(true, 0.3, 0.5),
    };
    for (const auto& image : handedOut) {
        ASSERT_EQ(image.kind, Image::Kind::drawn) << image.name;
        auto drawing = ExtraGlyphs::drawnGlyph(image.name);
        ASSERT_TRUE(drawing) << image.name;
        EXPECT_FALSE(drawing->elements.empty()) << image.name;
        EXPECT_TRUE(drawing->designSize) << image.name;
    }
    // Three glyphs for the three kinds of title, each drawn its own way.
    EXPECT_NE(ExtraGlyphs::drawnGlyph("systemExtras"), ExtraGlyphs::drawnGlyph("systemExtras.timeMachine"));
    EXPECT_NE(ExtraGlyphs::drawnGlyph("systemExtras.timeMachine"), ExtraGlyphs::drawnGlyph("systemExtras.timeMachineSiri"));
}

TEST(ExtraGlyphsTest, ANameWithoutADrawingHasNone) {
    for (const char* name : {"", "airdrop.large", "mediaBars.", "mediaBars.8.12", "mediaBars.8.12.9.4", "mediaBars.8.x.9",
                             "mediaBars.8.12.99999"})
        EXPECT_FALSE(ExtraGlyphs::drawnGlyph(name)) << name;
}

} // namespace
} // namespace trelis::test
