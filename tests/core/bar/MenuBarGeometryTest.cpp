/*
 * Checks which frames count as lying on a menu bar, first by top edge alone, then by the middle
 * across a screen width, then against a display at an offset, where list order decides.
 */
#include "core/bar/MenuBarGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trelis {
namespace {

using namespace MenuBarGeometry;

TEST(MenuBarGeometry, BandBoundsAreStrict) {
    EXPECT_FALSE(isAtBarHeight(Rect::make(0, -5, 10, 10)));
    EXPECT_FALSE(isAtBarHeight(Rect::make(0, 50, 10, 10)));
    EXPECT_TRUE(isAtBarHeight(Rect::make(0, -4.9, 10, 10)));
    EXPECT_TRUE(isAtBarHeight(Rect::make(0, 49.9, 10, 10)));
    // NaN compares false with both bounds, so it must land outside the band.
    EXPECT_FALSE(isAtBarHeight(Rect::make(0, NAN, 10, 10)));
}

TEST(MenuBarGeometry, OnBarOfAScreenWidth) {
    EXPECT_TRUE(isOnBar(Rect::make(90, 0, 20, 24), 200));
    EXPECT_FALSE(isOnBar(Rect::make(-10, 0, 20, 24), 200));  // middle at 0
    EXPECT_FALSE(isOnBar(Rect::make(190, 0, 20, 24), 200));  // middle at the width
}

TEST(MenuBarGeometry, OnBarOfADisplayFrame) {
    const Rect display = Rect::make(1000, -900, 800, 600);
    EXPECT_TRUE(isOnBar(Rect::make(990, -900, 20, 24), display));   // middle on the left edge
    EXPECT_FALSE(isOnBar(Rect::make(1790, -900, 20, 24), display)); // middle on the right edge
    EXPECT_FALSE(isOnBar(Rect::make(1100, 0, 20, 24), display));    // the main display's bar
    const std::vector<Rect> frames{Rect::make(100, 0, 20, 24), Rect::make(1100, -880, 20, 24), Rect::make(1200, -900, 20, 24)};
    // frames[1] starts 20 below the display's top with its middle at 1110; frames[2] fits too, so
    // the earlier one wins.
    EXPECT_EQ(firstOnBar(frames, display), frames[1]);
    EXPECT_EQ(firstOnBar(std::span(frames).first(1), display), std::nullopt);
}

} // namespace
} // namespace trelis
