// Cut-outs of bar strips against their background, and the text naming what changed behind the bar.

#include "GhostPictures.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using Snapshot = ConcealGhostOverlay::BarSnapshot;
// Feeds small painted pictures to ConcealGhostOverlay's static functions and checks the pixels,
// frames and log lines that come back. cutStrip compares one strip with one background pixel by
// pixel; cutOut pairs strips with backgrounds, can crop the results, and gives nothing at all when
// one strip fails; backdropChangeText compares two signatures of what lies behind the bar. A
// refusal comes back as an empty optional, and its reason is read from the lines collected by the
// GhostServicesScope that each test sets up first. Pictures are sized in pixels and frames in
// points; the ratio of their widths is the scale.
constexpr std::array<std::uint8_t, 4> grey{100, 100, 100, 255};

// Compares whole lines, so the wording and the numbers of a message are part of what the tests
// fix.
bool loggedLine(const GhostServicesScope& scope, const std::string& line) {
    return std::find(scope.lines.begin(), scope.lines.end(), line) != scope.lines.end();
}

TEST(GhostCutOut, ColourDistanceDecidesWhatStays) {
    GhostServicesScope scope;
    struct Case {
        int distance;
        std::array<std::uint8_t, 4> expected;
    };
    // The values fit a ramp from distance 6, wholly clear, to 26, wholly kept, with alpha 255 ×
    // (distance − 6) / 20 rounded down: 7 gives 12.75, so 12, and 25 gives 242.25, so 242. Colours
    // are premultiplied with that alpha in integers, so red 107 at alpha 12 is stored as 5.
    const Case cases[] = {
        {6, {0, 0, 0, 0}},
        {7, {107 * 12 / 255, 100 * 12 / 255, 100 * 12 / 255, 12}},
        {25, {125 * 242 / 255, 100 * 242 / 255, 100 * 242 / 255, 242}},
        {26, {126, 100, 100, 255}},
    };
    for (const auto& c : cases) {
        Bitmap strip = solid(10, 4, grey);
        // One pixel of 40 changes, 2.5 %, which stays far below the share at which a cut is
        // refused.
        paint(strip, 3, 1, {static_cast<std::uint8_t>(100 + c.distance), 100, 100, 255});
        auto cut = ConcealGhostOverlay::cutStrip(snapshot(strip, Rect::make(0, 958, 10, 4)),
                                                 snapshot(solid(10, 4, grey), Rect::make(0, 958, 10, 4)), {});
        ASSERT_TRUE(cut) << c.distance;
        EXPECT_EQ((*cut)->pixel(3, 1), c.expected) << c.distance;
        EXPECT_EQ((*cut)->pixel(4, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    }
}

TEST(GhostCutOut, AlphaAloneDoesNotCountAndTheSamePictureCutsToNothingVisible) {
    GhostServicesScope scope;
    Bitmap strip = solid(8, 3, grey);
    // Same colour, but alpha 10 against 255: if alpha entered the distance, this pixel would
    // survive the cut.
    paint(strip, 2, 2, {100, 100, 100, 10});
    auto cut = ConcealGhostOverlay::cutStrip(snapshot(strip, Rect::make(0, 0, 8, 3)),
                                             snapshot(solid(8, 3, grey), Rect::make(0, 0, 8, 3)), {});
    ASSERT_TRUE(cut);
    // A wholly clear picture is still a result; finding no difference is not a refusal.
    EXPECT_EQ(**cut, Bitmap::clear(8, 3));
}

TEST(GhostCutOut, RefusalsWriteTheirLines) {
    GhostServicesScope scope;
    const Bitmap bar = solid(400, 4, grey);
    // An overlap of 4 pt is none; 4.5 pt is cut.
    EXPECT_FALSE(ConcealGhostOverlay::cutStrip(snapshot(solid(10, 4, grey), Rect::make(0, 0, 10, 4)),
                                               snapshot(solid(10, 4, grey), Rect::make(6, 0, 10, 4)), {}));
    EXPECT_TRUE(loggedLine(scope, "ghost: cut-out skipped — strip and background don't overlap"));
    // The frames share 5.5 to 10, which is 4.5 pt; the pair refused above shares 6 to 10.
    EXPECT_TRUE(ConcealGhostOverlay::cutStrip(snapshot(solid(20, 4, grey), Rect::make(0, 0, 10, 4)),
                                              snapshot(solid(20, 4, grey), Rect::make(5.5, 0, 10, 4)), {}));
    // Scales 2 and 2.005 are cut; 2 and 2.02 differ.
    EXPECT_TRUE(ConcealGhostOverlay::cutStrip(snapshot(bar, Rect::make(0, 0, 200, 2)),
                                              snapshot(solid(401, 4, grey), Rect::make(0, 0, 200, 2)), {}));
    // 404 px over 200 pt is a scale of 2.02 against 2, while the 401 px above make 2.005: one
    // pixel of rounding is tolerated, four are not.
    EXPECT_FALSE(ConcealGhostOverlay::cutStrip(snapshot(bar, Rect::make(0, 0, 200, 2)),
                                               snapshot(solid(404, 4, grey), Rect::make(0, 0, 200, 2)), {}));
    EXPECT_TRUE(loggedLine(scope, "ghost: cut-out skipped — strip and background scales differ"));
}

TEST(GhostCutOut, SixtyPercentDifferingIsNoBackground) {
    GhostServicesScope scope;
    auto withDiffering = [](int count) {
        Bitmap strip = solid(100, 10, grey);
        // Fills row by row. Red 200 against 100 lies far beyond the ramp's end at 26, so no
        // painted pixel is a borderline case.
        for (int i = 0; i < count; ++i) paint(strip, i % 100, i / 100, {200, 100, 100, 255});
        return strip;
    };
    const Rect frame = Rect::make(0, 0, 100, 10);
    // 600 of 1000 pixels is exactly 60 % and already refused, while 599 still passes: the limit
    // itself belongs to the refusal.
    EXPECT_FALSE(ConcealGhostOverlay::cutStrip(snapshot(withDiffering(600), frame), snapshot(solid(100, 10, grey), frame), {}));
    EXPECT_TRUE(loggedLine(scope, "ghost: cut-out skipped — 60% of the strip differs from the background"));
    EXPECT_TRUE(ConcealGhostOverlay::cutStrip(snapshot(withDiffering(599), frame), snapshot(solid(100, 10, grey), frame), {}));
}

TEST(GhostCutOut, ClearSpansGoTransparentAfterCounting) {
    GhostServicesScope scope;
    Bitmap strip = solid(20, 2, {0, 0, 0, 255});
    auto cut = ConcealGhostOverlay::cutStrip(snapshot(strip, Rect::make(100, 0, 10, 2)),
                                             snapshot(solid(20, 2, {200, 200, 200, 255}), Rect::make(100, 0, 10, 2)),
                                             {{102, 104.2}});
    // Every pixel differs (100 %) — the clearing does not lower the count.
    EXPECT_FALSE(cut);
    // Clearing before counting would take out 4 of the 20 columns and put 80 % in this line.
    EXPECT_TRUE(loggedLine(scope, "ghost: cut-out skipped — 100% of the strip differs from the background"));

    strip = solid(20, 2, grey);
    // At 2 px per point the span 102 to 104.2 runs from column 4 to 8.4, so column 5 lies inside
    // it and column 9 beyond. Both pixels are black on grey and would stay without the span; 2 of
    // 40 differ, 5 %, so the cut goes through.
    paint(strip, 5, 0, {0, 0, 0, 255});
    paint(strip, 9, 0, {0, 0, 0, 255});
    cut = ConcealGhostOverlay::cutStrip(snapshot(strip, Rect::make(100, 0, 10, 2)),
                                        snapshot(solid(20, 2, grey), Rect::make(100, 0, 10, 2)), {{102, 104.2}});
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)->pixel(5, 0)[3], 0);  // columns 4 … 7 cleared
    EXPECT_EQ((*cut)->pixel(9, 0)[3], 255);
}

TEST(GhostCutOut, EveryStripNeedsABackgroundOnItsOwnLine) {
    GhostServicesScope scope;
    const auto first = snapshot(solid(20, 4, grey), Rect::make(0, 958, 10, 24));
    const auto second = snapshot(solid(20, 4, grey), Rect::make(1600, 958, 10, 24));
    const auto under = snapshot(solid(20, 4, grey), Rect::make(0, 958, 10, 24));
    EXPECT_TRUE(ConcealGhostOverlay::cutOut({first}, {under}, {}, std::nullopt));
    // The first strip cuts well by itself, as just shown, yet one strip without a background
    // leaves the whole set without a result. The line names the left edge of the strip that
    // failed.
    EXPECT_FALSE(ConcealGhostOverlay::cutOut({first, second}, {under}, {}, std::nullopt));
    EXPECT_TRUE(loggedLine(scope, "ghost: cut-out skipped — no background under the strip @x=1600"));
    // A background whose bottom edge lies 1 pt off is not under the strip, however they overlap.
    EXPECT_FALSE(ConcealGhostOverlay::cutOut({first}, {snapshot(solid(20, 4, grey), Rect::make(0, 957, 10, 24))}, {},
                                             std::nullopt));
    // No strips gives an empty optional too, not an empty list.
    EXPECT_TRUE(ConcealGhostOverlay::cutOut({}, {under}, {}, std::nullopt) == std::nullopt);
}

TEST(GhostCutOut, KeepSpanCropsEachStripOnItsOwnBar) {
    // The primary display ends at 1512; the second one ends 1440 pt further right.
    GhostServicesScope scope({{1, Rect::make(0, 0, 1512, 982), 1, 24, {}}, {2, Rect::make(1512, 0, 1440, 900), 1, 24, {}}});
    const auto primary = snapshot(solid(100, 24, grey), Rect::make(1412, 958, 100, 24));
    const auto other = snapshot(solid(100, 24, grey), Rect::make(2852, 958, 100, 24));
    // The keep span is given on the primary bar and carried over by the distance between the
    // displays' right edges: 1430 to 1450 becomes 2870 to 2890, which is 18 to 38 px on both
    // strips. Each strip is its own background, so only frames and widths matter here.
    auto cut = ConcealGhostOverlay::cutOut({primary, other}, {primary, other}, {}, ConcealGhostOverlay::ClearSpan{1430, 1450});
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 2u);
    EXPECT_EQ((*cut)[0].windowFrame, Rect::make(1430, 958, 20, 24));
    EXPECT_EQ((*cut)[1].windowFrame, Rect::make(2870, 958, 20, 24));
    EXPECT_EQ((*cut)[1].image->width, 20);

    // Measured from the strip's edge at 1412 the span covers 18 to 22 px, and 4 px are too few to
    // keep.
    EXPECT_FALSE(ConcealGhostOverlay::cutOut({primary}, {primary}, {}, ConcealGhostOverlay::ClearSpan{1430, 1434}));
    EXPECT_TRUE(loggedLine(scope, "ghost: cut-out skipped — keep 1430..1434 maps to 18..22 px on the strip @x=1412"));
    // This span ends left of the strip, so nothing of it would remain.
    EXPECT_FALSE(ConcealGhostOverlay::cutOut({primary}, {primary}, {}, ConcealGhostOverlay::ClearSpan{100, 200}));
}

TEST(GhostCutOut, ChangeTextNamesWhatCameOrWent) {
    std::vector<WindowInfo> list;
    for (std::uint32_t n = 1; n <= 6; ++n) {
        WindowInfo info;
        info.number = n;
        info.ownerName = "Owner" + std::to_string(n);
        list.push_back(info);
    }
    // A signature holds five numbers per window, the first being the window's number, and then a
    // tail of two. When the tail alone differs, the text speaks of wallpaper or appearance.
    auto windows = [](std::vector<std::int64_t> numbers, std::int64_t wallpaper) {
        std::vector<std::int64_t> signature;
        for (auto n : numbers) signature.insert(signature.end(), {n, 0, 0, 100, 30});
        signature.insert(signature.end(), {7, wallpaper});
        return signature;
    };
    EXPECT_EQ(ConcealGhostOverlay::backdropChangeText(windows({1}, 5), windows({1}, 6), list), "wallpaper or appearance");
    EXPECT_EQ(ConcealGhostOverlay::backdropChangeText(windows({1}, 5), windows({1}, 5), list), "");
    // Six windows go, but four owners are named and the ellipsis stands for the rest.
    EXPECT_EQ(ConcealGhostOverlay::backdropChangeText(windows({1, 2, 3, 4, 5, 6}, 5), windows({}, 5), list),
              "Owner1, Owner2, Owner3, Owner4, …");
    // Number 9 is not in the list, so there is no owner to name; having no list at all gives the
    // same word.
    EXPECT_EQ(ConcealGhostOverlay::backdropChangeText(windows({9}, 5), windows({}, 5), list), "closed");
    EXPECT_EQ(ConcealGhostOverlay::backdropChangeText(windows({9}, 5), windows({}, 5), std::nullopt), "closed");
}

} // namespace
} // namespace trelis::test
