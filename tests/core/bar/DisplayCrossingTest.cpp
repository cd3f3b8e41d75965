/*
 * Checks which action follows when the pointer's display key changes, given the new display's
 * behavior and the current state. The result is to reveal, to leave the band, or to do nothing; a
 * key without a value stands for no display.
 */
#include "core/bar/DisplayCrossing.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using DisplayCrossing::Action;
using Key = std::optional<std::string>;

TEST(DisplayCrossing, Action) {
    struct Case {
        const char* name;
        Key previous, current;
        DisplayBehavior behavior;
        bool baseline, revealed, anchored;
        Action expected;
    };
    constexpr auto all = DisplayBehavior::alwaysShowAll;
    constexpr auto collapse = DisplayBehavior::collapse;
    // An unchanged key never acts. Arriving from no display reveals only once the baseline is
    // applied, whereas crossing from A to B on a show-all display reveals without it. A collapsing
    // display asks to leave the band only if something is revealed, and not on a first arrival.
    // Anchored turns the reveal of a show-all display into leaving the band.
    const std::vector<Case> cases{
        {"nowhere to nowhere", std::nullopt, std::nullopt, all, true, true, false, Action::none},
        {"same display", "A", "A", all, true, true, false, Action::none},
        {"first display, no baseline", std::nullopt, "A", all, false, false, false, Action::none},
        {"first display, baseline applied", std::nullopt, "A", all, true, false, false, Action::reveal},
        {"onto a show-all display", "A", "B", all, false, false, false, Action::reveal},
        {"onto a collapsing display while revealed", "A", "B", collapse, true, true, false, Action::leaveBand},
        {"onto a collapsing display while concealed", "A", "B", collapse, true, false, false, Action::none},
        {"anchored", "A", "B", all, true, true, true, Action::leaveBand},
        {"off every display while revealed", "A", std::nullopt, collapse, true, true, false, Action::leaveBand},
        {"collapsing first display", std::nullopt, "A", collapse, true, true, false, Action::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayCrossing::action(c.previous, c.current, c.behavior, c.baseline, c.revealed, c.anchored),
                  c.expected);
    }
}

} // namespace
} // namespace trelis
