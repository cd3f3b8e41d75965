// Icon masks, the matching of item frames then and now, and the clean-column search.

#include "GhostPictures.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using Overlay = ConcealGhostOverlay;
constexpr std::array<std::uint8_t, 4> bar{180, 180, 180, 255};

int keptPixels(const Bitmap& bitmap) {
    int kept = 0;
    for (std::size_t i = 3; i < bitmap.bytes.size(); i += 4) kept += bitmap.bytes[i] != 0;
    return kept;
}

TEST(GhostIcons, MaskGrowsEachInkedPixelBySquareRadius) {
    Bitmap icons = Bitmap::clear(40, 12);
    paint(icons, 10, 5, {0, 0, 0, 9});
    auto cut = Overlay::cutToIcons(shared(solid(40, 12, bar)), shared(icons), 2, {}, {});
    ASSERT_TRUE(cut);
    EXPECT_EQ(keptPixels(*cut->picture), 25);
    for (int y = 3; y <= 7; ++y)
        for (int x = 8; x <= 12; ++x) EXPECT_EQ(cut->picture->pixel(x, y), bar) << x << "," << y;
    EXPECT_DOUBLE_EQ(cut->kept, 25.0 / 480);

    // Clipped at the edge, not wrapped; alpha 8 is no ink.
    icons = Bitmap::clear(40, 12);
    paint(icons, 0, 0, {0, 0, 0, 255});
    paint(icons, 30, 6, {0, 0, 0, 8});
    cut = Overlay::cutToIcons(shared(solid(40, 12, bar)), shared(icons), 2, {}, {});
    ASSERT_TRUE(cut);
    EXPECT_EQ(keptPixels(*cut->picture), 9);
    EXPECT_EQ(cut->picture->pixel(2, 2), bar);
    EXPECT_EQ(cut->picture->pixel(39, 0)[3], 0);
}

TEST(GhostIcons, NothingInkedOrTooMuchKeptGivesNothing) {
    EXPECT_FALSE(Overlay::cutToIcons(shared(solid(40, 12, bar)), shared(Bitmap::clear(40, 12)), 2, {}, {}));
    Bitmap icons = Bitmap::clear(40, 12);
    for (int x = 0; x < 20; ++x) paint(icons, x, 6, {0, 0, 0, 255});  // grows to 22 × 5 of 40 × 12: 23 %
    EXPECT_TRUE(Overlay::cutToIcons(shared(solid(40, 12, bar)), shared(icons), 2, {}, {}));
    for (int x = 0; x < 24; ++x) paint(icons, x, 1, {0, 0, 0, 255});
    for (int x = 0; x < 24; ++x) paint(icons, x, 10, {0, 0, 0, 255});  // about 62 % after growing
    EXPECT_FALSE(Overlay::cutToIcons(shared(solid(40, 12, bar)), shared(icons), 2, {}, {}));
}

TEST(GhostIcons, MovedInkFollowsAndAddedSpansAreTakenWhole) {
    Bitmap icons = Bitmap::clear(60, 12);
    for (int y = 4; y <= 7; ++y) paint(icons, 5, y, {0, 0, 0, 255});
    auto cut = Overlay::cutToIcons(shared(solid(60, 12, bar)), shared(icons), 0, {{0, 10, 20}}, {{40, 42}});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->picture->pixel(5, 5), bar);   // the old place stays
    EXPECT_EQ(cut->picture->pixel(25, 5), bar);  // the icon's new place
    EXPECT_EQ(cut->picture->pixel(41, 4), bar);  // the new icon over the inked rows 4 … 7
    EXPECT_EQ(cut->picture->pixel(41, 3)[3], 0);
    EXPECT_EQ(keptPixels(*cut->picture), 4 + 4 + 2 * 4);
}

TEST(GhostIcons, ShiftsOfFramesThenAndNow) {
    const auto picture = shared(solid(3024, 48, bar));
    auto frame = [](double x, double width = 22) { return Rect::make(x, 0, width, 24); };
    struct Case {
        const char* name;
        std::vector<Rect> then;
        std::vector<Rect> now;
        Overlay::IconShifts expected;
    };
    const Case cases[] = {
        {"two icons moved together", {frame(100), frame(130)}, {frame(110), frame(140)},
         {{{200, 244, 20}, {260, 304, 20}}, {}, 0}},
        {"one icon alone is new, its old place gone", {frame(100), frame(300)}, {frame(110), frame(300)},
         {{}, {{220, 264}}, 1}},
        {"same half points are the same icon", {frame(10.1), frame(10.24)}, {frame(10.2), frame(10.26)},
         {{}, {{20, 65}}, 0}},
        // Two copies at one frame both match the one old frame: it partners the first only.
        {"an old frame partners one new frame", {frame(100)}, {frame(110), frame(110)},
         {{{200, 244, 20}}, {{220, 264}}, 0}},
        // Differences of +5 pt and −5 pt form groups of two each: the one met first wins.
        {"equal groups go by first appearance", {frame(0, 5), frame(10, 5), frame(20, 5)},
         {frame(5, 5), frame(15, 5)}, {{{0, 10, 10}, {20, 30, 10}}, {}, 1}},
    };
    for (const auto& c : cases) {
        auto shifts = Overlay::iconShifts(c.then, c.now, picture, 2, 0, 0, 2);
        EXPECT_EQ(shifts, c.expected) << c.name;
        EXPECT_GE(shifts.gone, 0) << c.name;
    }
    // Columns are measured on the picture's own display and clipped to it.
    auto shifts = Overlay::iconShifts({}, {frame(1500)}, shared(solid(100, 48, bar)), 2, 40, 1500, 2);
    EXPECT_EQ(shifts.added, (std::vector<Overlay::AddedSpan>{{80, 100}}));
}

TEST(GhostIcons, CleanColumnSearch) {
    Bitmap picture = solid(100, 16, bar);
    // Columns 40 … 49 hold ink: light top rows, dark middle.
    for (int x = 40; x < 50; ++x)
        for (int y = 4; y < 12; ++y) paint(picture, x, y, {20, 20, 20, 255});
    const auto shared = test::shared(picture);
    EXPECT_EQ(Overlay::cleanBarColumn(shared, 49, 48), 39);
    EXPECT_EQ(Overlay::cleanBarColumn(shared, 49, 5), 49);  // stopped on ink: the start comes back
    EXPECT_EQ(Overlay::cleanBarColumn(shared, 60, 48), 60);
    EXPECT_EQ(Overlay::cleanBarColumn(shared, 100, 48), 100);
    EXPECT_EQ(Overlay::cleanBarColumn(test::shared(solid(100, 7, bar)), 10, 48), 10);
}

} // namespace
} // namespace trelis::test
