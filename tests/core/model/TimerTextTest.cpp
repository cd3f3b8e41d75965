#include "core/model/TimerText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trelis {
namespace {

TEST(TimerText, TitlesRoundUpToWholeSeconds) {
    const std::pair<double, const char*> cases[] = {
        {90, "1:30"}, {3600, "1:00:00"}, {59.2, "1:00"}, {0.3, "0:01"}, {0, "0:00"}, {245, "4:05"}, {-4, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto& [remaining, title] : cases) EXPECT_EQ(TimerText::title(remaining), title) << remaining;
}

TEST(TimerText, PresetLabels) {
    const std::pair<double, const char*> cases[] = {
        {3600, "1 hour"}, {7200, "2 hours"}, {5400, "90 min"}, {300, "5 min"}, {60, "1 min"}, {2700, "45 min"},
    };
    for (const auto& [seconds, label] : cases) EXPECT_EQ(TimerText::durationLabel(seconds), label) << seconds;
}

TEST(TimerText, TypedMinutes) {
    EXPECT_EQ(TimerText::customSeconds("1,5"), 90.0);
    EXPECT_EQ(TimerText::customSeconds("1.5"), 90.0);
    EXPECT_EQ(TimerText::customSeconds("10"), 600.0);
    // Refused like any other text that is not a positive number: nothing starts.
    for (const char* refused : {"0", "-3", "abc", " 5", "", "5 ", "1,5,2", "nan"})
        EXPECT_EQ(TimerText::customSeconds(refused), std::nullopt) << refused;
}

// Text that reads as a non-finite number, or asks for 2^53 seconds or more, starts nothing: no
// conversion to whole seconds of such a number is defined.
TEST(TimerText, NumbersBeyondWholeSecondsStartNothing) {
    for (const char* refused : {"inf", "infinity", "1e308", "1e400", "150119987579016.54"})
        EXPECT_EQ(TimerText::customSeconds(refused), std::nullopt) << refused;
    EXPECT_EQ(TimerText::customSeconds("150119987579016"), 150119987579016.0 * 60);
}

} // namespace
} // namespace trelis
