/*
 * Checks the rules for standing down because pills are turned off: a stand-down lasts while the
 * pills it names are still off, allOff judges a list of pills, and Clock measures how long a
 * condition has held without a break.
 */
#include "core/logs/PillsOffStandDown.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;
const Instant t0 = JSONCoding::instantFromReferenceSeconds(1000);

TEST(PillsOffStandDown, HoldsWhileEverySeenPillIsOff) {
    const PillsOffStandDown standDown{2, {"Timer", "Call"}, 2};
    // Music, which the stand-down does not name, is ignored. On the next line Call is no longer
    // off, so the stand-down ends.
    EXPECT_EQ(PillsOffStandDown::still(standDown, {"Call", "Timer", "Music"}), standDown);
    EXPECT_EQ(PillsOffStandDown::still(standDown, {"Timer"}), std::nullopt);
    EXPECT_FALSE(standDown.pillsBelowCount());
    EXPECT_TRUE((PillsOffStandDown{3, {}, 2}).pillsBelowCount());
}

TEST(PillsOffStandDown, AllOff) {
    // An empty list does not count as all off.
    EXPECT_FALSE(PillsOffStandDown::allOff({}));
    EXPECT_TRUE(PillsOffStandDown::allOff({{true, false}, {true, false}}));
    EXPECT_FALSE(PillsOffStandDown::allOff({{true, false}, {false, false}}));
    EXPECT_FALSE(PillsOffStandDown::allOff({{true, true}}));
}

TEST(PillsOffStandDown, ClockTicks) {
    PillsOffStandDown::Clock clock;
    EXPECT_FALSE(clock.tick(true, t0, 10));
    EXPECT_EQ(clock.since, t0);
    EXPECT_FALSE(clock.tick(true, t0 + 9s, 10));
    EXPECT_TRUE(clock.tick(true, t0 + 10s, 10));
    EXPECT_FALSE(clock.tick(false, t0 + 11s, 10));
    EXPECT_FALSE(clock.since);
    // This is 20 s after t0, long enough had since been kept; the false tick cleared it, so
    // counting begins anew.
    EXPECT_FALSE(clock.tick(true, t0 + 20s, 10));  // the run starts again
}

} // namespace
} // namespace trelis
