/*
 * Checks the rule that decides when a stored mark should flip, from the current mark, the latest
 * sighting, a streak of disagreeing reads and the run time. The result pairs whether to flip with
 * the streak to store for the next call.
 */
#include "core/bar/BundlelessMark.h"

#include <climits>
#include <gtest/gtest.h>

namespace trelis {
namespace {

using BundlelessMark::Decision;

TEST(BundlelessMark, Decide) {
    struct Case {
        const char* name;
        bool marked;
        bool seen;
        int streak;
        std::optional<double> runTime;
        Decision expected;
    };
    // Marking flips at once from 5 s of run time, otherwise on the third disagreeing read.
    // Unmarking needs three reads even at 100 s. The first result value means change, not the new
    // mark, so agreement gives false. INT_MAX must flip without adding one to it first, as signed
    // overflow is undefined.
    const std::vector<Case> cases{
        {"marking after 5 s of run time", false, true, 0, 5, {true, 0}},
        {"marking too early", false, true, 0, 4.9, {false, 1}},
        {"marking with no run time", false, true, 0, std::nullopt, {false, 1}},
        {"marking on the third sighting", false, true, 2, std::nullopt, {true, 0}},
        {"unmarking, first", true, false, 0, 100, {false, 1}},
        {"unmarking, second", true, false, 1, 100, {false, 2}},
        {"unmarking, third", true, false, 2, 100, {true, 0}},
        {"agreement resets the streak", true, true, 2, std::nullopt, {false, 0}},
        {"a huge stored streak", true, false, INT_MAX, std::nullopt, {true, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BundlelessMark::decide(c.marked, c.seen, c.streak, c.runTime), c.expected);
    }
}

} // namespace
} // namespace trelis
