#include "app/ghosts/PictureDesktop.h"
#include "platform/Bitmap.h"

namespace trelis::test {
namespace {

constexpr Pixel bar{200, 200, 200, 255};
constexpr Pixel ink{0, 0, 0, 255};

class PictureEditsTest : public PictureDesktop {};

// 30 pixels at scale 2 from x = 100.
Snapshot stripAt2x() { return snapshotOf(solid(30, 2, bar), Rect::make(100, 876, 15, 24)); }

TEST_F(PictureEditsTest, ClearingColumnsMakesWholePixelsTransparent) {
    const auto strip = stripAt2x();
    EXPECT_EQ(ConcealGhostOverlay::clearingColumns({strip}, {})[0].image, strip.image);

    auto cleared = ConcealGhostOverlay::clearingColumns({strip}, {{100.2, 110.7}, {10, 20}});
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].windowFrame, strip.windowFrame);
    for (int x = 0; x < 30; ++x) EXPECT_EQ(cleared[0].image->pixel(x, 1), (x < 21 ? Pixel{0, 0, 0, 0} : bar)) << x;

    // A span wholly left of the picture redraws it and changes no pixel.
    auto untouched = ConcealGhostOverlay::clearingColumns({strip}, {{10, 20}});
    EXPECT_NE(untouched[0].image, strip.image);
    EXPECT_EQ(*untouched[0].image, *strip.image);
}

TEST_F(PictureEditsTest, ClearingRectanglesLeavesPixelsAtTheEdgesPartlyTransparent) {
    const auto strip = stripAt2x();
    EXPECT_EQ(ConcealGhostOverlay::clearingRects(strip, {}).image, strip.image);
    auto cleared = ConcealGhostOverlay::clearingRects(strip, {{100.2, 110.7}});
    const Bitmap& picture = *cleared.image;
    EXPECT_EQ(picture.pixel(0, 0), (Pixel{80, 80, 80, 102}));   // 0.4 of it stays
    EXPECT_EQ(picture.pixel(21, 0), (Pixel{120, 120, 120, 153}));  // 0.6 of it stays
    for (int x = 1; x < 21; ++x) EXPECT_EQ(picture.pixel(x, 1), (Pixel{0, 0, 0, 0})) << x;
    EXPECT_EQ(picture.pixel(22, 1), bar);
}

TEST_F(PictureEditsTest, SmearingRepeatsTheNearestPlainColumnToTheRightEdge) {
    // 12 rows at scale 2, 80 pixels: icons' ink in the middle rows of columns 20 … 22.
    Bitmap picture = solid(80, 12, bar);
    for (int x = 20; x < 23; ++x)
        for (int y = 3; y < 9; ++y) paint(picture, x, y, ink);
    paint(picture, 18, 0, {10, 20, 30, 255});  // marks the plain column left of the icons
    const auto strip = snapshotOf(picture, Rect::make(100, 876, 40, 24));

    // Too near the left edge: nothing changes.
    EXPECT_EQ(ConcealGhostOverlay::smearRight(strip, 100.9).image, strip.image);
    EXPECT_EQ(ConcealGhostOverlay::smearRight(strip, 140).image, strip.image);

    // The edge column g − 1 = 19 is plain bar: it repeats from 20 on, without a log line.
    auto plain = ConcealGhostOverlay::smearRight(strip, 110);
    for (int x = 20; x < 80; ++x) EXPECT_EQ(plain.image->pixel(x, 5), bar) << x;
    EXPECT_TRUE(logLines.empty());

    // The edge column 22 holds ink: column 19 repeats from 23 on, and the move is logged.
    auto moved = ConcealGhostOverlay::smearRight(strip, 111.5);
    EXPECT_EQ(moved.image->pixel(22, 5), ink);
    for (int x = 23; x < 80; ++x) EXPECT_EQ(moved.image->pixel(x, 5), bar) << x;
    EXPECT_EQ(logLines, std::vector<std::string>{
                            "ghost: smear column 3px further left — the one at the edge held ink, not bar"});
}

TEST_F(PictureEditsTest, ASmearGivesUpAfterTwentyFourPointsOfInk) {
    Bitmap picture = solid(120, 12, bar);
    for (int x = 2; x < 100; ++x)
        for (int y = 3; y < 9; ++y) paint(picture, x, y, ink);
    auto smeared = ConcealGhostOverlay::smearRight(snapshotOf(picture, Rect::make(0, 876, 60, 24)), 50);
    // 48 steps reach column 51, still ink: the edge column 99 itself repeats.
    for (int x = 100; x < 120; ++x) EXPECT_EQ(smeared.image->pixel(x, 5), ink) << x;
    EXPECT_TRUE(logLines.empty());
}

TEST(ItemLayoutSignatureTest, FramesOnAHalfPointGridSorted) {
    const auto signature = ConcealGhostOverlay::itemLayoutSignature([] {
        return std::vector<Rect>{Rect::make(10.26, 0, 22, 24), Rect::make(10.0, 0, 22, 24), Rect::make(10.24, 0, 22, 24)};
    });
    EXPECT_EQ(signature, (std::vector<std::int64_t>{200044, 200044, 210044}));
    EXPECT_TRUE(ConcealGhostOverlay::itemLayoutSignature([] { return std::vector<Rect>{}; }).empty());
    EXPECT_TRUE(ConcealGhostOverlay::itemLayoutSignature({}).empty());
}

TEST_F(PictureEditsTest, TheScreenWatchKeepsTheDisplayCacheInStepWithTheDisplays) {
    ConcealGhostOverlay::startWatchingScreens();
    time.runUntilIdle();
    EXPECT_EQ(ConcealGhostOverlay::displayCache.size(), 1u);
    const auto observer = ConcealGhostOverlay::screenObserver;
    ASSERT_TRUE(observer);

    desktop.addDisplay({2, Rect::make(1440, 0, 1000, 800), 24, 1});
    time.runUntilIdle();
    EXPECT_EQ(ConcealGhostOverlay::displayCache.size(), 2u);
    desktop.removeDisplay(2);
    time.runUntilIdle();
    EXPECT_EQ(ConcealGhostOverlay::displayCache.size(), 1u);
    EXPECT_TRUE(ConcealGhostOverlay::displayCache.contains(1));

    // A second call keeps the one observer and looks the main display up again.
    ConcealGhostOverlay::displayCache.clear();
    ConcealGhostOverlay::startWatchingScreens();
    time.runUntilIdle();
    EXPECT_EQ(ConcealGhostOverlay::screenObserver, observer);
    EXPECT_EQ(ConcealGhostOverlay::displayCache.size(), 1u);
    EXPECT_TRUE(logLines.empty());
}

} // namespace
} // namespace trelis::test
