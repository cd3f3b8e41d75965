/*
 * Checks how a press finds its target: hasFrame looks for a recorded frame in the display's bar
 * band, make picks the item's first such frame or falls back, and holdsStill compares two aims
 * within a tolerance.
 */
#include "core/bar/PressAim.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

const Rect display = Rect::make(0, 100, 1000, 800);  // top-left coordinates: its bar starts at y 100
// Unlike the recorded frames in place and size, so a result shows which source it came from.
const Rect fallback = Rect::make(1, 2, 3, 4);
const ItemID item{"status:com.example::one"};
const ItemID other{"status:com.example::two"};

TEST(PressAim, BarBandEdges) {
    struct Case {
        const char* name;
        Rect frame;
        bool expected;
    };
    // The band hangs from the display's top at y 100, not from 0, so 95 and 150 are the excluded
    // ends. The centre must lie from 0 up to but not including 1000: x -10 with width 20 just
    // counts.
    const std::vector<Case> cases{
        {"on the bar", Rect::make(100, 100, 20, 22), true},
        {"5 pt above the top", Rect::make(100, 95, 20, 22), false},
        {"4.9 pt above the top", Rect::make(100, 95.1, 20, 22), true},
        {"50 pt down", Rect::make(100, 150, 20, 22), false},
        {"centre on the left edge", Rect::make(-10, 100, 20, 22), true},
        {"centre on the right edge", Rect::make(990, 100, 20, 22), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PressAim::hasFrame({{item, {c.frame}}}, display), c.expected);
    }
    EXPECT_FALSE(PressAim::hasFrame({}, display));
}

TEST(PressAim, Make) {
    const Rect inBand = Rect::make(100, 100, 20, 22);
    const Rect offBand = Rect::make(100, 400, 20, 22);
    struct Case {
        const char* name;
        std::optional<Rect> display;
        std::map<ItemID, std::vector<Rect>> recorded;
        PressAim expected;
    };
    // The flag in the expected aim is true for a recorded frame and false for the fallback.
    // Covered means that another item's band frame runs into it, such as 110..130 into 100..120.
    const std::vector<Case> cases{
        {"no display", std::nullopt, {{item, {inBand}}}, {fallback, false}},
        {"nothing recorded", display, {}, {fallback, false}},
        {"item not recorded", display, {{other, {inBand}}}, {fallback, false}},
        {"no frame in the band", display, {{item, {offBand}}}, {fallback, false}},
        {"first frame in the band", display, {{item, {offBand, inBand, Rect::make(300, 100, 20, 22)}}}, {inBand, true}},
        {"covered by another item", display, {{item, {inBand}}, {other, {Rect::make(110, 100, 20, 22)}}},
         {fallback, false}},
        {"a later free frame does not replace a covered first one", display,
         {{item, {inBand, Rect::make(600, 100, 20, 22)}}, {other, {Rect::make(110, 100, 20, 22)}}}, {fallback, false}},
        {"overlap outside the band does not count", display,
         {{item, {inBand}}, {other, {Rect::make(110, 400, 20, 22)}}}, {inBand, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PressAim::make(item, c.display, c.recorded, fallback), c.expected);
    }
}

TEST(PressAim, HoldsStill) {
    const PressAim here{Rect::make(100, 100, 20, 22), true};
    // One point off on both axes still holds, as the tolerance of 1 is inclusive; 1.5 below does
    // not.
    const PressAim nudged{Rect::make(101, 99, 20, 22), true};
    const PressAim moved{Rect::make(101.5, 100, 20, 22), true};
    const PressAim fallbackAim{Rect::make(100, 100, 20, 22), false};
    EXPECT_FALSE(PressAim::holdsStill(std::nullopt, here, false, 1));
    EXPECT_TRUE(PressAim::holdsStill(here, nudged, true, 1));
    EXPECT_FALSE(PressAim::holdsStill(here, moved, false, 1));
    // Equal rectangles do not match when one is a recorded frame and the other the fallback.
    EXPECT_FALSE(PressAim::holdsStill(here, fallbackAim, false, 1));
    EXPECT_TRUE(PressAim::holdsStill(fallbackAim, fallbackAim, false, 1));
    // The third argument rules out fallback aims, however steady.
    EXPECT_FALSE(PressAim::holdsStill(fallbackAim, fallbackAim, true, 1));
}

} // namespace
} // namespace trelis
