/*
 * Checks by table that a position is inside the corner from the bar's left edge, included, to the
 * Apple menu's start, excluded, and that a strip 40 wide is accepted but one 40.5 wide is not.
 */
#include "core/bar/AppleMenuCorner.h"

#include <gtest/gtest.h>

#include <limits>

namespace trelis {
namespace {

TEST(AppleMenuCornerTest, StripBetweenBarEdgeAndAppleMenu) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        double left;
        std::optional<double> apple;
        bool inside;
    };
    // An empty strip (5 to 5), a missing menu position and NaN in any argument all give false.
    const Case cases[] = {
        {0, 0, 12, true},    {11.9, 0, 12, true},  {12, 0, 12, false},  {-0.1, 0, 12, false},
        {20, 0, 40, true},   {20, 0, 40.5, false}, {0, 0, 40.5, false}, {5, 5, 5, false},
        {5, 0, std::nullopt, false},
        // A second display whose bar starts further right.
        {1450, 1440, 1460, true}, {1439, 1440, 1460, false},
        {nan, 0, 12, false}, {5, nan, 12, false}, {5, 0, nan, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppleMenuCorner::contains(c.x, c.left, c.apple), c.inside)
            << "x " << c.x << " left " << c.left << " apple " << c.apple.value_or(-1);
    }
}

} // namespace
} // namespace trelis
