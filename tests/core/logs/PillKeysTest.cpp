/*
 * Checks two helpers for lists of pill keys: one numbers repeated keys so that they can be told
 * apart and found again by index, the other picks the pills that are to be turned off by default.
 * The caller passes in the set of keys already dealt with.
 */
#include "core/logs/LiveActivityDefaults.h"
#include "core/logs/PillKeys.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(PillKeysTest, RepeatedKeysAreNumbered) {
    const std::vector<std::string> keys{"a", "b", "a", "a"};
    EXPECT_EQ(PillKeys::all(keys), (std::vector<std::string>{"a", "b", "a #2", "a #3"}));
    EXPECT_EQ(PillKeys::index("a #2", keys), 2u);
    EXPECT_EQ(PillKeys::index("b", keys), 1u);
    EXPECT_EQ(PillKeys::index("c", keys), std::nullopt);
    // A plain key that only the original list holds is still found there.
    EXPECT_EQ(PillKeys::index("x #2", {"x #2", "x"}), 0u);
}

TEST(LiveActivityDefaultsTest, AccessibilityPillIsTurnedOffOnce) {
    const std::string key = "live-activity-pill-com.apple.accessibility.AXVisualSupportAgent";
    EXPECT_EQ(LiveActivityDefaults::offByDefault(), std::set<std::string>{key});
    const std::vector<std::pair<std::string, std::string>> pills{{"other", "1"}, {key, "first"}, {key, "second"}};
    // The key occurs twice but yields one entry, the first; the pill named "other" is not off by
    // default and is left out.
    EXPECT_EQ(LiveActivityDefaults::turnOffOnce(pills, {}),
              (std::vector<std::pair<std::string, std::string>>{{key, "first"}}));
    // The key is already in the given set, so nothing remains to be turned off.
    EXPECT_TRUE(LiveActivityDefaults::turnOffOnce(pills, {key}).empty());
}

} // namespace
} // namespace trelis
