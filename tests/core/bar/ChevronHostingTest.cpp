/*
 * Checks how the chevron's presence in the menu bar is judged from its window frame, a walk over
 * the bar's items and the number of recent re-hosts. The verdict is hosted, wait with a reason, or
 * rehost, and the geometric test behind the window check has its own table.
 */
#include "core/bar/ChevronHosting.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using ChevronHosting::Verdict;

// Bottom-left coordinates: a 1440 × 900 display with its bar at the top.
const std::vector<Rect> screens{Rect::make(0, 0, 1440, 900), Rect::make(1440, 0, 1920, 1080)};

TEST(ChevronHosting, Verdict) {
    struct Case {
        const char* name;
        std::optional<Rect> window;
        int walkItems;
        bool sawChevron;
        int rehosts;
        Verdict expected;
    };
    // Evidence of the chevron wins first, whatever the other counts say. An empty walk proves
    // nothing, so it waits rather than re-hosting. Only a walk that named items without the
    // chevron leads to a re-host, and two recent ones stop further attempts.
    const std::vector<Case> cases{
        {"seen by the walk, even an empty one", std::nullopt, 0, true, 5, Verdict::hosted()},
        {"window in the bar", Rect::make(1000, 876, 30, 24), 0, false, 5, Verdict::hosted()},
        {"nothing walked", std::nullopt, 0, false, 0,
         Verdict::wait("the walk named nothing (locked screen or bar not read yet)")},
        {"window elsewhere, nothing walked", Rect::make(1000, 400, 30, 24), 0, false, 0,
         Verdict::wait("the walk named nothing (locked screen or bar not read yet)")},
        {"one recent re-host", std::nullopt, 5, false, 1, Verdict::rehost()},
        {"two recent re-hosts", std::nullopt, 5, false, 2,
         Verdict::wait("re-hosted 2× in the last 10 min, left as is")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChevronHosting::verdict(c.window, screens, c.walkItems, c.sawChevron, c.rehosts), c.expected);
    }
}

TEST(ChevronHosting, IsInMenuBar) {
    struct Case {
        const char* name;
        Rect frame;
        bool expected;
    };
    // The distance runs from the display's top down to the frame's lower edge: 900 - 850 = 50
    // still counts, 900 - 849 = 51 does not. The centre selects the display, so on the second one
    // the top is 1080 and a frame at 1060 is 20 below it. A frame without area fails even at a
    // fitting position.
    const std::vector<Case> cases{
        {"in the bar", Rect::make(1000, 876, 30, 24), true},
        {"exactly 50 pt below the top", Rect::make(1000, 850, 30, 24), true},
        {"further down", Rect::make(1000, 849, 30, 24), false},
        {"zero width", Rect::make(1000, 876, 0, 24), false},
        {"zero height", Rect::make(1000, 876, 30, 0), false},
        {"second display's bar", Rect::make(2000, 1060, 30, 20), true},
        {"centre off every display", Rect::make(5000, 876, 30, 24), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChevronHosting::isInMenuBar(c.frame, screens), c.expected);
    }
}

} // namespace
} // namespace trelis
