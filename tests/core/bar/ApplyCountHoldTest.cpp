/*
 * Checks, with times passed in by hand, that a count falling to zero while edits are pending stays
 * at its last value for 300 ms, and that a new non-zero count or the end of the pending edits cuts
 * this short.
 */
#include "core/bar/ApplyCountHold.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;

TEST(ApplyCountHold, FallenCountIsHeldThenShown) {
    ApplyCountHold hold(300ms);
    EXPECT_EQ(hold.show(3, true, 1s), 3);
    EXPECT_FALSE(hold.isHolding());
    EXPECT_EQ(hold.show(0, true, 2s), 3);
    EXPECT_TRUE(hold.isHolding());
    EXPECT_EQ(hold.show(0, true, 2s + 200ms), 3);  // a repeated zero does not restart the hold
    EXPECT_EQ(hold.due, 2s + 300ms);
    // The hold ends at the due time itself, not after it.
    EXPECT_EQ(hold.show(0, true, 2s + 300ms), 0);
    EXPECT_FALSE(hold.isHolding());
    EXPECT_EQ(hold.show(0, true, 3s), 0);
}

TEST(ApplyCountHold, NonZeroCountEndsTheHold) {
    ApplyCountHold hold(300ms);
    hold.show(3, true, 1s);
    hold.show(0, true, 2s);
    EXPECT_EQ(hold.show(2, true, 2s + 100ms), 2);
    EXPECT_FALSE(hold.isHolding());
}

TEST(ApplyCountHold, NoPendingEditsShowsZeroAtOnce) {
    ApplyCountHold hold(300ms);
    hold.show(3, true, 1s);
    EXPECT_EQ(hold.show(0, false, 2s), 0);
    EXPECT_FALSE(hold.isHolding());
}

} // namespace
} // namespace trelis
