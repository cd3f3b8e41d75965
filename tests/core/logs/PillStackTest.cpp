/*
 * Checks the thinning of stacked copies: those within 2 points of a group's first copy in both
 * position and width count as one, and the index of one copy per group is kept.
 */
#include "core/logs/PillStack.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using PillStack::Copy;
using Kept = std::vector<std::size_t>;

TEST(PillStack, GroupsAgainstTheFirstCopyOnly) {
    // 103 is 1.5 from the second copy but 3 from the first, so it starts a group.
    EXPECT_EQ(PillStack::keep({{100, 40, false}, {101.5, 40, false}, {103, 40, false}}), (Kept{0, 2}));
}

TEST(PillStack, WidthCountsToo) {
    EXPECT_EQ(PillStack::keep({{100, 40, false}, {100, 43, false}}), (Kept{0, 1}));
    EXPECT_EQ(PillStack::keep({{100, 40, false}, {102, 42, false}}), (Kept{0}));
}

TEST(PillStack, PrefersACopyNotHeld) {
    // Copies 0, 2 and 3 form one group, and 2 is its first not held. The result is in index order.
    EXPECT_EQ(PillStack::keep({{100, 40, true}, {300, 20, true}, {101, 40, false}, {100, 41, false}}), (Kept{1, 2}));
    EXPECT_EQ(PillStack::keep({{100, 40, true}, {101, 40, true}}), (Kept{0}));
    EXPECT_EQ(PillStack::keep({}), Kept{});
}

} // namespace
} // namespace trelis
