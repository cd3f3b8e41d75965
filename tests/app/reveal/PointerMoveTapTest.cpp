#include "Trelis/reveal/PointerMoveTap.h"

#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;

class PointerMoveTapTest : public ::testing::Test {
protected:
    PointerMoveTapTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
        desktop.addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
        tap.setDisplays({{Rect::make(0, 0, 1512, 982), 24}, {Rect::make(1512, 0, 1920, 1080), 24}});
    }

    // Moves the pointer and answers how many interest calls it caused.
    int moveTo(double x, double y) {
        InputEvent event;
        event.type = EventType::mouseMoved;
        event.location = {x, y};
        int before = heard;
        desktop.events().userEvent(event);
        time.runFor(1ms);
        return heard - before;
    }

    VirtualTime time;
    SimDesktop desktop;
    int heard = 0;
    PointerMoveTap tap{&desktop.events(), [this] { ++heard; }};
};

TEST_F(PointerMoveTapTest, OnlyMovesThatMatterReachTheMainThread) {
    ASSERT_TRUE(tap.start());
    struct Step {
        double x, y;
        int interest;
    };
    const Step steps[] = {
        {400, 500, 1},   // first move onto a display
        {410, 510, 0},   // below the band
        {800, 10, 1},    // in the band
        {810, 12, 1},    // every move in the band
        {810, 300, 1},   // just left it
        {820, 310, 0},   // and stays out
        {2000, 500, 1},  // onto the second display
        {-50, 500, 1},   // onto no display
        {-60, 500, 0},
    };
    for (const auto& step : steps) EXPECT_EQ(moveTo(step.x, step.y), step.interest) << step.x << "," << step.y;
}

TEST_F(PointerMoveTapTest, AHandOverAndATimeOutLeaveItWorking) {
    ASSERT_TRUE(tap.start());
    moveTo(400, 500);
    EXPECT_EQ(moveTo(410, 500), 0);
    tap.setDisplays({{Rect::make(0, 0, 1512, 982), 24}});
    EXPECT_EQ(moveTo(420, 500), 1);
    desktop.events().disableTapsByTimeout();
    EXPECT_EQ(moveTo(800, 10), 1);
}

TEST_F(PointerMoveTapTest, WithoutTapsItDoesNotStart) {
    desktop.events().tapsAvailable = false;
    PointerMoveTap other(&desktop.events(), [] {});
    EXPECT_FALSE(other.start());
}

} // namespace
} // namespace trelis
