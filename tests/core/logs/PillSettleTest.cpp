/*
 * Checks the debounce of pill positions: a first value is drawn at once, a real move waits until
 * the values have been quiet for 0.2 seconds, and a pill that keeps moving is taken after 2
 * seconds anyway. settle returns whether the value was accepted. While a move waits, since dates
 * its latest change and first the start of the run; both are empty again once it is accepted.
 */
#include "core/logs/PillSettle.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;
const Instant t0 = JSONCoding::instantFromReferenceSeconds(1000);

bool settle(PillSettle& s, std::vector<double> p, std::chrono::milliseconds after) {
    return s.settle(p, t0 + after, 0.2, 2);
}

TEST(PillSettle, NewValueAcceptsAtOnce) {
    PillSettle s;
    EXPECT_TRUE(settle(s, {10, 50}, 0ms));
    EXPECT_EQ(s.drawn, (std::vector<double>{10, 50}));
    EXPECT_FALSE(s.isWaiting());
}

TEST(PillSettle, SubPointJitterIsNoMove) {
    PillSettle s;
    settle(s, {10, 50}, 0ms);
    EXPECT_TRUE(settle(s, {10.9, 49.1}, 10ms));
    EXPECT_EQ(s.drawn, (std::vector<double>{10.9, 49.1}));
}

TEST(PillSettle, MoveWaitsForQuiet) {
    PillSettle s;
    settle(s, {10}, 0ms);
    EXPECT_FALSE(settle(s, {20}, 125ms));
    EXPECT_TRUE(s.isWaiting());
    EXPECT_EQ(s.since, t0 + 125ms);
    EXPECT_EQ(s.first, t0 + 125ms);
    const PillSettle before = s;
    EXPECT_FALSE(settle(s, {20}, 250ms));  // 0.125 s of quiet: too soon, nothing changes
    // A repeat of the waiting value must leave since alone, or the quiet time would never add up.
    EXPECT_EQ(s, before);
    EXPECT_TRUE(settle(s, {20}, 375ms));
    EXPECT_EQ(s, (PillSettle{std::vector<double>{20}, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(PillSettle, ListsOfOtherLengthAreAMove) {
    PillSettle s;
    settle(s, {10}, 0ms);
    // The shared value 10 has not moved; the extra entry alone makes this a move.
    EXPECT_FALSE(settle(s, {10, 30}, 10ms));
}

TEST(PillSettle, RestlessPillIsTakenAfterPatience) {
    PillSettle s;
    settle(s, {0}, 0ms);
    EXPECT_FALSE(settle(s, {10}, 125ms));  // the run of changes begins
    // The last step here is at 2000 ms, 1.875 s into the run. The call after the loop, at 2125 ms,
    // reaches exactly 2 s.
    for (int i = 1; i < 16; ++i) EXPECT_FALSE(settle(s, {10.0 + 5 * i}, 125ms + i * 125ms)) << i;
    EXPECT_EQ(s.first, t0 + 125ms);
    EXPECT_TRUE(settle(s, {500}, 2125ms));
    EXPECT_EQ(s.drawn, std::vector<double>{500});
    EXPECT_FALSE(s.first);
}

} // namespace
} // namespace trelis
