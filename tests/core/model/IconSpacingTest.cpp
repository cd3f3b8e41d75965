/*
 * Checks that any stored spacing snaps to a preset and which pair of values is then applied.
 */
#include "core/model/IconSpacing.h"

#include <gtest/gtest.h>

#include <limits>

namespace trelis {
namespace {

TEST(IconSpacing, SnapsToTheNearestPresetTiesGoingLow) {
    // 10 lies midway between 8 and 12 and goes to 8. The two extreme values make sure that
    // measuring the distance does not overflow.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {10, 8}, {14, 12}, {2, 1}, {3, 4}, {0, 1}, {-7, 1}, {100, 28}, {16, 16}, {18, 16}, {26, 24},
        {std::numeric_limits<std::int64_t>::min(), 1}, {std::numeric_limits<std::int64_t>::max(), 28}};
    for (const auto& [value, preset] : cases) {
        EXPECT_EQ(IconSpacing::nearestPreset(value), preset) << value;
    }
    EXPECT_EQ(IconSpacing::nearestPresetIndex(28), 7u);
}

TEST(IconSpacing, AppliedPairs) {
    // 16 yields no pair, so callers must handle an empty result.
    EXPECT_EQ(IconSpacing::applied(16), std::nullopt);
    EXPECT_EQ(IconSpacing::applied(1), (std::pair<std::int64_t, std::int64_t>{1, 6}));
    EXPECT_EQ(IconSpacing::applied(8), (std::pair<std::int64_t, std::int64_t>{8, 8}));
    EXPECT_EQ(IconSpacing::applied(24), (std::pair<std::int64_t, std::int64_t>{24, 16}));
}

} // namespace
} // namespace trelis
