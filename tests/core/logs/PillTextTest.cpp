/*
 * Checks how a pill's text is shortened: the whole text if it fits, else its widest word that
 * fits, else its last word.
 */
#include "core/logs/PillText.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

// Ten points a byte keeps the arithmetic visible; the limit is width × 1.6.
double measure(const std::string& s) { return 10.0 * static_cast<double>(s.size()); }

TEST(PillText, Fit) {
    struct Case {
        const char* name;
        std::string text;
        double width;
        std::string expected;
    };
    // The first limits are 62.5 × 1.6 = 100, the width of ten bytes; 25 × 1.6 = 40, where "Tea"
    // (30) comes before the equally wide "two"; and 15 × 1.6 = 24, where "ab" and "cd" are both
    // 20.
    const std::vector<Case> cases{
        {"fits exactly, spaces and all", "Tea in two", 62.5, "Tea in two"},
        {"widest part that fits", "Tea in two", 25, "Tea"},
        {"equally wide parts: the earliest", "ab  cd", 15, "ab"},
        {"one long word comes back whole", "Countdown", 20, "Countdown"},
        {"nothing fits: the last part", "Long words only", 1, "only"},
        {"no parts: unchanged", "   ", 1, "   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PillText::fit(c.text, c.width, measure), c.expected);
    }
}

} // namespace
} // namespace trelis
