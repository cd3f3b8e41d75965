/*
 * Checks the picture arithmetic behind the twins on small hand-painted bitmaps, with no clock or
 * windows involved. iconShifts compares old and new icon frames and gives spans of pixel columns,
 * moved or added, in the form that cutToIcons takes. cutToIcons grows the ink of an icon picture
 * into a mask and keeps only those pixels of the bar picture, or gives nothing when the result
 * would be useless. cleanBarColumn looks for a column of plain bar to the left of a given one.
 */
#include "app/ghosts/PictureDesktop.h"
#include "platform/Bitmap.h"

namespace trelis::test {
namespace {

using Moved = ConcealGhostOverlay::MovedSpan;
using Added = ConcealGhostOverlay::AddedSpan;
using Shifts = ConcealGhostOverlay::IconShifts;

constexpr Pixel bar{200, 200, 200, 255};
// Opaque as well as dark, so it counts as ink both for the cut, which goes by alpha, and for the
// column walk, which compares it with the light bar.
constexpr Pixel ink{0, 0, 0, 255};

// The pixels of a cut that kept anything, as (x, y).
std::vector<std::pair<int, int>> keptPixels(const Bitmap& cut) {
    // Pixels are listed row by row, and `box` uses the same order, because the tests compare the
    // lists element by element.
    std::vector<std::pair<int, int>> kept;
    for (int y = 0; y < cut.height; ++y)
        for (int x = 0; x < cut.width; ++x)
            if (cut.pixel(x, y)[3] != 0) kept.emplace_back(x, y);
    return kept;
}

std::vector<std::pair<int, int>> box(int x0, int x1, int y0, int y1) {
    std::vector<std::pair<int, int>> pixels;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) pixels.emplace_back(x, y);
    return pixels;
}

TEST(IconMaskTest, TheInkGrowsByTheRadiusInASquareClippedAtTheEdges) {
    const Bitmap picture = solid(40, 12, bar);
    Bitmap icons = Bitmap::clear(40, 12);
    // Alpha 9 is the lowest that counts as ink; the 8 painted further down does not. Radius 2
    // around (10, 5) keeps columns 8 to 12 and rows 3 to 7, 25 of 480 pixels, with colours from
    // the bar picture.
    paint(icons, 10, 5, {0, 0, 0, 9});
    auto cut = ConcealGhostOverlay::cutToIcons(picture, icons, 2, {}, {});
    ASSERT_TRUE(cut);
    EXPECT_EQ(keptPixels(cut->picture), box(8, 13, 3, 8));
    EXPECT_EQ(cut->picture.pixel(10, 5), bar);
    EXPECT_DOUBLE_EQ(cut->kept, 25.0 / 480);

    Bitmap atEdge = Bitmap::clear(40, 12);
    paint(atEdge, 0, 5, ink);
    paint(atEdge, 39, 11, {0, 0, 0, 8});  // not ink
    cut = ConcealGhostOverlay::cutToIcons(picture, atEdge, 2, {}, {});
    ASSERT_TRUE(cut);
    EXPECT_EQ(keptPixels(cut->picture), box(0, 3, 3, 8));
}

TEST(IconMaskTest, NothingInkedOrTooMuchKeptGivesNothing) {
    const Bitmap picture = solid(10, 10, bar);
    EXPECT_FALSE(ConcealGhostOverlay::cutToIcons(picture, Bitmap::clear(10, 10), 2, {}, {}));
    Bitmap most = Bitmap::clear(10, 10);
    // Six of ten columns are 60 of 100 pixels, and the limit itself is already too much. Radius 0
    // keeps the ink from growing, so the share is exact.
    paintColumns(most, 0, 6, ink);
    EXPECT_FALSE(ConcealGhostOverlay::cutToIcons(picture, most, 0, {}, {}));  // exactly 60 %
    Bitmap under = Bitmap::clear(10, 10);
    paintColumns(under, 0, 5, ink);
    paint(under, 5, 0, ink);
    EXPECT_TRUE(ConcealGhostOverlay::cutToIcons(picture, under, 0, {}, {}));  // 51 %
    // A smaller icons picture is drawn top-aligned; the rest of it is clear.
    Bitmap small = Bitmap::clear(3, 3);
    paint(small, 2, 2, ink);
    auto cut = ConcealGhostOverlay::cutToIcons(picture, small, 0, {}, {});
    ASSERT_TRUE(cut);
    EXPECT_EQ(keptPixels(cut->picture), box(2, 3, 2, 3));
}

TEST(IconMaskTest, MovedIconsShowAtBothPlacesAndNewIconsAreTakenWhole) {
    const Bitmap picture = solid(40, 10, bar);
    Bitmap icons = Bitmap::clear(40, 10);
    for (int y = 2; y < 5; ++y) paint(icons, 5, y, ink);
    // Ink at column 5 lies in the span 4 to 6 and shows again at 15. The added spans give columns
    // 30 to 32 and 39, but only in rows 2 to 4, where there is ink. Whatever passes column 40 is
    // clipped.
    auto cut = ConcealGhostOverlay::cutToIcons(picture, icons, 0, {{4, 7, 10}, {38, 45, 5}}, {{30, 33}, {39, 50}});
    ASSERT_TRUE(cut);
    std::vector<std::pair<int, int>> expected;
    for (int y = 2; y < 5; ++y)
        for (int x : {5, 15, 30, 31, 32, 39}) expected.emplace_back(x, y);
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    EXPECT_EQ(keptPixels(cut->picture), expected);
}

TEST(IconShiftsTest, IconsThatMovedTogetherAreMovedAndTheRestAddedOrGone) {
    const Bitmap picture = Bitmap::clear(1000, 1);
    // Spans are in pixels: x 100 and width 22 at scale 2 give columns 200 to 244, and a move of 10
    // points gives 20.
    auto frame = [](double x, double width = 22) { return Rect::make(x, 0, width, 24); };
    struct Case {
        const char* what;
        std::vector<Rect> from, to;
        Shifts expected;
    };
    // A move needs at least two icons that share it; a lone mover is counted as one added and one
    // gone. Positions are compared in half points: 10.1 and 10.2 both round to 20, while 10.24
    // gives 20 and 10.26 gives 21. An added span is rounded outwards, so 20.52 to 64.52 becomes 20
    // to 65.
    const std::vector<Case> cases = {
        {"two icons 10 pt to the right", {frame(100), frame(130)}, {frame(110), frame(140)},
         {{{200, 244, 20}, {260, 304, 20}}, {}, 0}},
        {"one icon moved alone", {frame(100)}, {frame(110)}, {{}, {{220, 264}}, 1}},
        {"the same half points", {frame(10.1)}, {frame(10.2)}, {}},
        {"different half points", {frame(10.24)}, {frame(10.26)}, {{}, {{20, 65}}, 1}},
        {"a partner with another move than the winning one", {frame(100), frame(130), frame(400)},
         {frame(110), frame(140), frame(430)}, {{{200, 244, 20}, {260, 304, 20}}, {{860, 904}}, 1}},
        {"another width is no partner", {frame(100), frame(130), frame(300, 30)},
         {frame(110), frame(140), frame(310, 22)}, {{{200, 244, 20}, {260, 304, 20}}, {{620, 664}}, 1}},
        {"of equal groups the first met wins", {frame(100), frame(130), frame(300), frame(330)},
         {frame(110), frame(140), frame(290), frame(320)},
         {{{200, 244, 20}, {260, 304, 20}}, {{580, 624}, {640, 684}}, 2}},
        {"an old icon partners one new icon only", {frame(100), frame(200)}, {frame(110), frame(110), frame(210)},
         {{{200, 244, 20}, {400, 444, 20}}, {{220, 264}}, 0}},
        {"columns are clipped to the picture", {frame(480), frame(600)}, {frame(490), frame(610)},
         {{{960, 1000, 20}, {1200, 1200, 20}}, {}, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConcealGhostOverlay::iconShifts(c.from, c.to, picture, 2, 0, 0, 2), c.expected) << c.what;

    // Columns of a picture on another display: moved by the offset from the primary bar.
    EXPECT_EQ(ConcealGhostOverlay::iconShifts({frame(1100.5)}, {frame(1300)}, picture, 1, 400, 1400, 1),
              (Shifts{{}, {{300, 322}}, 1}));
}

TEST(CleanBarColumnTest, WalksLeftPastInkToPlainBar) {
    // 12 rows: the tested rows are 3 … 8.
    Bitmap picture = solid(20, 12, bar);
    for (int x : {10, 11, 12})
        for (int y = 3; y < 9; ++y) paint(picture, x, y, ink);
    Bitmap inkedTop = picture;
    for (int y = 0; y < 3; ++y) paint(inkedTop, 5, y, ink);  // a dark top against a light middle is ink too
    struct Case {
        const char* what;
        const Bitmap* picture;
        int from, maxSteps, expected;
    };
    // Seven rows are too few to test, so the start comes back unchanged.
    const Bitmap low = solid(20, 7, bar);
    // From 12 the walk passes 11 and 10 and stops at 9, three steps. With only two allowed it
    // returns the start, 12, and not the column it had reached.
    const std::vector<Case> cases = {
        {"a plain column", &picture, 15, 24, 15},
        {"ink at the start", &picture, 12, 24, 9},
        {"more ink than steps", &picture, 12, 2, 12},
        {"exactly enough steps", &picture, 12, 3, 9},
        {"a dark top over a light middle", &inkedTop, 5, 24, 4},
        {"no steps", &picture, 12, 0, 12},
        {"a picture 7 pixels high", &low, 12, 24, 12},
        {"a start at the width", &picture, 20, 24, 20},
        {"a start at column 0", &picture, 0, 24, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConcealGhostOverlay::cleanBarColumn(*c.picture, c.from, c.maxSteps), c.expected) << c.what;
}

} // namespace
} // namespace trelis::test
