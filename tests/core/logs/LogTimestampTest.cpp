/*
 * Checks the reading of log timestamps: one fixed form with six fractional digits and a numeric
 * offset is accepted, and close variants read as nothing. Results are compared as seconds since
 * 1970, through a helper that shifts them from the project's own reference date.
 */
#include "core/logs/LogTimestamp.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

double since1970(Instant instant) {
    return JSONCoding::secondsSinceReferenceDate(instant) + JSONCoding::referenceDateUnixSeconds;
}

TEST(LogTimestampTest, ReadsTheToolsFormWithItsOffset) {
    auto utc = LogTimestamp::parse("2026-12-15 09:41:07.250000+0000");
    ASSERT_TRUE(utc);
    EXPECT_DOUBLE_EQ(since1970(*utc), 1797327667.25);
    auto pacific = LogTimestamp::parse("2026-12-15 01:41:07.250000-0800");
    ASSERT_TRUE(pacific);
    // 01:41:07 at -0800 is 09:41:07 UTC, so both texts name the same instant.
    EXPECT_DOUBLE_EQ(since1970(*pacific), 1797327667.25);
    auto leapDay = LogTimestamp::parse("2024-02-29 00:00:00.000001+0130");
    ASSERT_TRUE(leapDay);
    // 00:00 at +0130 is 22:30 UTC on 28 February. The tolerance is needed because a double near
    // 1.7e9 moves in steps of about 2.4e-7.
    EXPECT_NEAR(since1970(*leapDay), 1709159400.000001, 1e-6);
}

TEST(LogTimestampTest, AnyOtherFormReadsAsNothing) {
    for (const char* text : {"", "2026-12-15 09:41:07+0000", "2026-12-15T09:41:07.250000+0000",
                             "2026-13-15 09:41:07.250000+0000", "2025-02-29 09:41:07.250000+0000",
                             "2026-12-15 24:00:00.000000+0000", "2026-12-15 09:41:07.250000Z", "2026-12-15 09:41:07.25000a+0000",
                             " 2026-12-15 09:41:07.250000+0000", "2026-12-15 09:41:07.250000+0000 "})
        EXPECT_FALSE(LogTimestamp::parse(text)) << text;
}

} // namespace
} // namespace trelis
