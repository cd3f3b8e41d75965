/*
 * Checks the wait before a stream is restarted: it doubles with each strike up to 60 seconds, and
 * a run of at least 60 seconds clears the strikes first.
 */
#include "core/logs/StreamRestartBackoff.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(StreamRestartBackoffTest, ShortRunsDoubleUpToAMinute) {
    StreamRestartBackoff backoff;
    EXPECT_EQ(backoff.nextDelay(std::nullopt), 4);
    EXPECT_EQ(backoff.strikes, 1);
    EXPECT_EQ(backoff.nextDelay(59.9), 8);
    EXPECT_EQ(backoff.nextDelay(0), 16);
    EXPECT_EQ(backoff.nextDelay(0), 32);
    // The fifth strike would give 2 × 2^5 = 64, so the cap applies.
    EXPECT_EQ(backoff.nextDelay(0), 60);
    EXPECT_EQ(backoff.nextDelay(std::nullopt), 60);
    EXPECT_EQ(backoff.nextDelay(1), 60);
}

TEST(StreamRestartBackoffTest, AHealthyRunStartsTheCountOver) {
    StreamRestartBackoff backoff{7};
    // The count drops to 0 and this restart makes it 1, so the wait is 2 × 2 = 4.
    EXPECT_EQ(backoff.nextDelay(60), 4);
    EXPECT_EQ(backoff.strikes, 1);
    // A missing run length never resets.
    backoff.strikes = 7;
    EXPECT_EQ(backoff.nextDelay(std::nullopt), 60);
}

TEST(StreamRestartBackoffTest, OddCountsStayWithinBounds) {
    StreamRestartBackoff negative{-5};
    // A count still below zero after the added strike doubles nothing, which leaves the base of 2.
    EXPECT_EQ(negative.nextDelay(std::nullopt), 2);
    // Adding one to the largest signed value is undefined behaviour, so the count cannot simply be
    // raised here.
    StreamRestartBackoff full{std::numeric_limits<std::int64_t>::max()};
    EXPECT_EQ(full.nextDelay(std::nullopt), 60);
}

} // namespace
} // namespace trelis
