/*
 * Checks the clocks' conversions at the extremes, the real clocks, and a virtual source put in
 * their place. The installed source is shared by the whole process, so the test that installs one
 * must remove it again before the others can read real time.
 */
#include "platform/Clock.h"
#include "platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace trelis {
namespace {

TEST(ClockTest, ToDurationConvertsAndClampsOutsideValues) {
    // The clamp limit, about 3.16e18 nanoseconds, fits in a signed 64-bit count, whose maximum is
    // about 9.22e18.
    constexpr auto hundredYears = Duration(static_cast<Duration::rep>(100.0 * 365.25 * 86400.0 * 1e9));
    struct Case {
        Seconds input;
        Duration expected;
    };
    const Case cases[] = {
        {Seconds(0.75), 750ms},
        {Seconds(1.0 / 120), Duration(8'333'333)},
        {Seconds(-2), -2s},
        {Seconds(std::numeric_limits<double>::infinity()), hundredYears},
        {Seconds(-1e300), -hundredYears},
        {Seconds(std::nan("")), 0s},
    };
    for (const auto& c : cases) EXPECT_EQ(toDuration(c.input), c.expected) << c.input.count();
    // A thousand years is about 3.15e19 nanoseconds, too many for 64 bits, so the clamp has to
    // come before the conversion.
    EXPECT_EQ(toDuration(std::chrono::hours(24 * 365 * 1000)), hundredYears);
    EXPECT_EQ(toDuration(90s), 90s);
}

TEST(ClockTest, ReferenceDateConversionsRoundTripAndSurviveBadNumbers) {
    EXPECT_EQ(WallClock::fromSecondsSince2001(0).time_since_epoch(), 978'307'200s);
    const auto instant = WallClock::fromSecondsSince2001(123.5);
    EXPECT_DOUBLE_EQ(WallClock::toSecondsSince2001(instant), 123.5);
    // Not-a-number is taken as 0, which lands on the 2001 reference date itself.
    EXPECT_EQ(WallClock::fromSecondsSince2001(std::nan("")).time_since_epoch(), 978'307'200s);
    // "Distant past" and other stored extremes clamp instead of overflowing.
    EXPECT_LT(WallClock::fromSecondsSince2001(-6.3e10).time_since_epoch(), 0s);
    // Only the sign is checked: an overflow would typically show as a far future turned negative.
    EXPECT_GT(WallClock::fromSecondsSince2001(1e300).time_since_epoch(), 0s);
}

TEST(ClockTest, RealClocksMoveForward) {
    const auto monotonic = MonotonicClock::now();
    const auto continuous = ContinuousClock::now();
    // Two readings may be equal, so the order is not strict.
    EXPECT_LE(monotonic, MonotonicClock::now());
    EXPECT_LE(continuous, ContinuousClock::now());
    EXPECT_GT(WallClock::secondsSince2001(), 0);   // any real machine is past 2001
    EXPECT_GT(UptimeClock::seconds(), 0);
}

TEST(ClockTest, InstalledVirtualClockDrivesEveryClock) {
    // A source outlives its installation (threads may still be reading it).
    static std::vector<std::unique_ptr<VirtualClock>> kept;
    auto& clock = *kept.emplace_back(std::make_unique<VirtualClock>(1'000'000.0, 50s));
    installTimeSource(&clock);
    EXPECT_EQ(MonotonicClock::now().time_since_epoch(), 50s);
    EXPECT_DOUBLE_EQ(WallClock::secondsSince1970(), 1'000'000.0);
    clock.advance(2s);
    clock.advance(-5s);   // ignored: monotonic time never goes back
    clock.advanceTo(MonotonicInstant(10s));   // in the past: ignored too
    EXPECT_EQ(MonotonicClock::now().time_since_epoch(), 52s);
    // The wall clock may jump backwards; the monotonic one keeps its 50 + 2 seconds.
    clock.setWall(5.0);
    EXPECT_DOUBLE_EQ(WallClock::secondsSince1970(), 5.0);
    EXPECT_EQ(MonotonicClock::now().time_since_epoch(), 52s);
    installTimeSource(nullptr);
    // A billion seconds is reached in 2001, well above the virtual 5, so the real clock must be
    // back.
    EXPECT_GT(WallClock::secondsSince1970(), 1e9);
}

} // namespace
} // namespace trelis
