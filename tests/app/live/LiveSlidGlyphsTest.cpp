// The glyphs of the icons slid beside a stray: the columns a plan gives each slid icon, the ink
// test that every slid icon left a mark in the cut, and the film that lays the still's pixels at
// their slid places weighted by the cut.

#include "Trelis/live/SlidGlyphs.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using slidglyphs::Columns;

// A picture of `width` × `height` with every pixel set to {blue, green, red, alpha}.
Bitmap filled(int width, int height, std::array<std::uint8_t, 4> pixel) {
    Bitmap bitmap = Bitmap::clear(width, height);
    for (std::size_t i = 0; i < bitmap.bytes.size(); i += 4)
        for (std::size_t c = 0; c < 4; ++c) bitmap.bytes[i + c] = pixel[c];
    return bitmap;
}

void setAlpha(Bitmap& bitmap, int x, int y, std::uint8_t alpha) {
    bitmap.bytes[static_cast<std::size_t>(y) * bitmap.bytesPerRow() + static_cast<std::size_t>(x) * 4 + 3] = alpha;
}

TEST(LiveSlidGlyphs, APlanGivesEachSlidIconItsColumnsAtTheScreensScale) {
    // H1 100–120 and H2 124–144 slid 26 pt past a stray at 148–172: the film starts where the blank ends.
    GapPlan plan;
    plan.run = {100, 172};
    plan.width = 26;
    plan.icons = {{ItemID("com.example.meetvia"), 100, 126, 20}, {ItemID("com.example.crateship"), 124, 150, 20}};
    EXPECT_EQ(slidglyphs::contentWidth(plan, 2), 92);
    EXPECT_EQ(slidglyphs::columnsOf(plan, 2), (std::vector<Columns>{{0, 0, 40}, {48, 48, 40}}));
    // Halves round away from zero.
    plan.icons = {{ItemID("com.example.meetvia"), 100.25, 126.25, 20.25}};
    EXPECT_EQ(slidglyphs::columnsOf(plan, 2), (std::vector<Columns>{{1, 1, 41}}));
    // A blank as wide as the run leaves no film.
    plan.width = 72;
    EXPECT_EQ(slidglyphs::contentWidth(plan, 2), 0);
}

TEST(LiveSlidGlyphs, InkCountsOnlyAboveTheThresholdInsideEachSlidesOwnColumns) {
    Bitmap cut = Bitmap::clear(20, 4);
    setAlpha(cut, 3, 2, 251);
    setAlpha(cut, 12, 0, 250);
    struct Case {
        const char* what;
        std::vector<Columns> spans;
        bool ink;
    };
    const Case cases[] = {
        {"no slides", {}, true},
        {"a glyph inside its columns", {{2, 0, 3}}, true},
        {"alpha exactly at the threshold", {{10, 0, 4}}, false},
        {"one slide with ink, one without", {{0, 0, 5}, {10, 0, 4}}, false},
        {"columns starting left of the picture, clipped", {{-4, 0, 8}}, true},
        {"columns wholly right of the picture", {{20, 0, 6}}, false},
        {"columns wholly left of the picture", {{-6, 0, 6}}, false},
        {"no width", {{3, 0, 0}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(slidglyphs::glyphsHaveInk(cut, c.spans, 250), c.ink);
    }
    EXPECT_FALSE(slidglyphs::glyphsHaveInk(Bitmap{}, {}, 250));
}

TEST(LiveSlidGlyphs, TheFilmLaysEachGlyphAtItsSlidPlaceWeightedByTheCut) {
    // A still of a grey bar whose one glyph pixel (column 1, row 1) the cut marks half strong, and
    // whose column 4 it marks fully; the slide moves columns 0..4 four columns right.
    const Bitmap still = filled(6, 3, {100, 100, 100, 255});
    Bitmap cut = Bitmap::clear(6, 3);
    setAlpha(cut, 1, 1, 64);
    setAlpha(cut, 4, 0, 255);
    const auto column = slidglyphs::clearColumn(3);
    ASSERT_TRUE(column);
    const auto film = slidglyphs::composeSlidGlyphs(*column, 10, still, cut, {{0, 4, 6}});
    ASSERT_TRUE(film);
    EXPECT_EQ(film->width, 10);
    EXPECT_EQ(film->height, 3);
    // Left of the landing place nothing is drawn.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(film->pixel(x, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << x;
    // Around the half-strong pixel: twice its alpha, 128 of 255.
    EXPECT_EQ(film->pixel(4, 1), (std::array<std::uint8_t, 4>{50, 50, 50, 128}));
    EXPECT_EQ(film->pixel(6, 2), (std::array<std::uint8_t, 4>{50, 50, 50, 128}));
    // Around the full pixel the still shows whole; a clear neighbourhood stays clear.
    EXPECT_EQ(film->pixel(8, 1), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
    EXPECT_EQ(film->pixel(7, 0), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
    EXPECT_EQ(film->pixel(7, 2), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    // Column 5 of the still lands on 9, the film's last; column 6 would fall outside and is dropped.
    EXPECT_EQ(film->pixel(9, 0), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
}

TEST(LiveSlidGlyphs, AColumnOfPlainBarFillsTheFilmWhereNoGlyphLands) {
    // A film that stands in for a stretch of the cover's picture: the bar's own colour, row by row,
    // with the glyph laid over it where the cut holds it fully.
    Bitmap column = Bitmap::clear(1, 2);
    column.bytes = {30, 30, 30, 255, 60, 60, 60, 255};
    const Bitmap still = filled(2, 2, {200, 200, 200, 255});
    Bitmap cut = Bitmap::clear(2, 2);
    setAlpha(cut, 0, 0, 255);
    const auto film = slidglyphs::composeSlidGlyphs(column, 8, still, cut, {{0, 6, 1}});
    ASSERT_TRUE(film);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(film->pixel(x, 0), (std::array<std::uint8_t, 4>{30, 30, 30, 255})) << x;
        EXPECT_EQ(film->pixel(x, 1), (std::array<std::uint8_t, 4>{60, 60, 60, 255})) << x;
    }
    EXPECT_EQ(film->pixel(6, 0), (std::array<std::uint8_t, 4>{200, 200, 200, 255}));
    EXPECT_EQ(film->pixel(7, 1), (std::array<std::uint8_t, 4>{60, 60, 60, 255}));
}

TEST(LiveSlidGlyphs, TheFilmRefusesPicturesThatDoNotFitTogether) {
    const Bitmap still = filled(6, 3, {100, 100, 100, 255});
    const Bitmap cut = filled(6, 3, {0, 0, 0, 255});
    struct Case {
        const char* what;
        int width;
        Bitmap column, still, cut;
    };
    const Case cases[] = {
        {"no width", 0, *slidglyphs::clearColumn(3), still, cut},
        {"a column of another height", 4, *slidglyphs::clearColumn(2), still, cut},
        {"a cut of another width", 4, *slidglyphs::clearColumn(3), still, cut.cropped(0, 0, 5, 3)},
        {"a still of another height", 4, *slidglyphs::clearColumn(3), still.cropped(0, 0, 6, 2), cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(slidglyphs::composeSlidGlyphs(c.column, c.width, c.still, c.cut, {{0, 0, 4}}));
    }
    EXPECT_FALSE(slidglyphs::clearColumn(0));
}

} // namespace
} // namespace trelis::test
