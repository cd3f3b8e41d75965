// The conversions between global points (top left of the first display, y down) and screen points
// (bottom-left based), on a second display that stands above and left of the first, where a flip
// against the wrong display or the wrong edge shows.

#include "platform/Displays.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

class DisplaysTest : public ::testing::Test {
protected:
    DisplaysTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 37, 2});
        desktop.addDisplay({2, Rect::make(-1920, -1080, 1920, 1080), 24, 1});
    }

    VirtualTime time;
    SimDesktop desktop;
};

TEST_F(DisplaysTest, GlobalPointsAndRectanglesBecomeScreenOnesAgainstTheFirstDisplay) {
    const Displays& displays = desktop;
    // The second display's screen frame starts where the first one's top is.
    EXPECT_EQ(displays.screenRect(Rect::make(-1920, -1080, 1920, 1080)), Rect::make(-1920, 982, 1920, 1080));
    EXPECT_EQ(displays.screenRect(Rect::make(-1920, -1080, 1920, 1080)), displays.screenFrame(2));
    EXPECT_EQ(displays.screenRect(Rect::make(-1920, -1080, 1920, 1080)), displays.screens().at(1).frame);
    // A menu band at the top of the second display, and the pointer on it.
    EXPECT_EQ(displays.screenRect(Rect::make(-1000, -1080, 300, 24)), Rect::make(-1000, 2038, 300, 24));
    EXPECT_EQ(displays.screenPoint({-900, -1070}), (Point{-900, 2052}));
    EXPECT_TRUE(displays.screens().at(1).frame.contains(displays.screenPoint({-900, -1070})));
    EXPECT_EQ(displays.screenPoint({100, 900}), (Point{100, 82}));
}

TEST_F(DisplaysTest, ScreenRectanglesBecomeGlobalOnesAgainstTheFirstDisplayAndBack) {
    const Displays& displays = desktop;
    // A window on the second display, 50 points under its top, and one on the first.
    const Rect onSecond = Rect::make(-1200, 1812, 400, 200);
    EXPECT_EQ(displays.globalRect(onSecond), Rect::make(-1200, -1030, 400, 200));
    EXPECT_TRUE(Rect::make(-1920, -1080, 1920, 1080).contains({displays.globalRect(onSecond).midX(), displays.globalRect(onSecond).midY()}));
    const Rect onFirst = Rect::make(300, 100, 480, 320);
    EXPECT_EQ(displays.globalRect(onFirst), Rect::make(300, 562, 480, 320));
    for (const Rect& rect : {onSecond, onFirst}) {
        EXPECT_EQ(displays.screenRect(displays.globalRect(rect)), rect);
        EXPECT_EQ(displays.globalRect(displays.screenRect(rect)), rect);
    }
}

TEST(DisplaysWithoutAnyTest, PointsAndRectanglesStayAsTheyAre) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    const Displays& displays = desktop;
    EXPECT_EQ(displays.screenPoint({10, 20}), (Point{10, 20}));
    EXPECT_EQ(displays.screenRect(Rect::make(1, 2, 3, 4)), Rect::make(1, 2, 3, 4));
    EXPECT_EQ(displays.globalRect(Rect::make(1, 2, 3, 4)), Rect::make(1, 2, 3, 4));
    EXPECT_FALSE(displays.screenFrame(1).has_value());
}

} // namespace
} // namespace trelis
