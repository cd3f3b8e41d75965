// Lists, numbers, percentages and relative dates as ICU writes them for a locale.

#include "platform/text/TextFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

TEST(TextFormatTest, ListsJoinTheirItemsTheWayTheLocaleDoes) {
    struct Case {
        std::vector<std::string> items;
        const char* locale;
        const char* expected;
    };
    // No items give an empty text and a single one stands without any joining word. The same three
    // items differ between the two English locales by the comma before "and".
    const Case cases[] = {
        {{}, "en_GB", ""},
        {{"Wi-Fi"}, "en_GB", "Wi-Fi"},
        {{"Wi-Fi", "Clock"}, "en_GB", "Wi-Fi and Clock"},
        {{"A", "B", "C"}, "en_GB", "A, B and C"},
        {{"A", "B", "C"}, "en_US", "A, B, and C"},
        {{"A", "B", "C"}, "de_DE", "A, B und C"},
        {{"Ünïcödé", "日本"}, "en_GB", "Ünïcödé and 日本"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextFormat::list(c.items, c.locale), c.expected) << c.locale;
}

TEST(TextFormatTest, NumbersAndPercentagesFollowTheLocalesSeparators) {
    struct Case {
        // Formatted while the array is built, so every call has already run before the first
        // comparison.
        std::string written;
        std::string expected;
    };
    // Without a digit count a number is rounded to two decimals at most: 2/3 gives 0.67, while
    // 1234.5 keeps its one. With 0 decimals 2/3 rounds up to 1. Percentages take a fraction, so
    // 0.755 with one decimal is 75.5%, and German puts a no-break space before the sign.
    const Case cases[] = {
        {TextFormat::number(1234.5, "en_US"), "1,234.5"},
        {TextFormat::number(1234.5, "de_DE"), "1.234,5"},
        {TextFormat::number(2.0 / 3, "en_US"), "0.67"},
        {TextFormat::number(2.0 / 3, "en_US", 0), "1"},
        {TextFormat::number(-12, "en_US"), "-12"},
        {TextFormat::percent(0.75, "en_US"), "75%"},
        {TextFormat::percent(0.755, "en_US", 1), "75.5%"},
        {TextFormat::percent(1, "en_US"), "100%"},
        {TextFormat::percent(0.75, "de_DE"), "75\u00A0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(TextFormatTest, RelativeDatesUseTheLargestWholeUnitAndTheLocalesWordsForTheNearestDays) {
    struct Case {
        // Measured from now: negative is past, positive is ahead.
        double seconds;
        const char* expected;
    };
    // Units are cut down, not rounded: 359 s is 5.98 minutes and reads as 5, and 7205 s reads as 2
    // hours. Three days stay days, while 14 fill two weeks.
    const Case cases[] = {
        {0, "now"},
        {-30, "30 seconds ago"},
        {-300, "5 minutes ago"},
        {-359, "5 minutes ago"},
        {2 * 3600 + 5, "in 2 hours"},
        {-86400, "yesterday"},
        {86400, "tomorrow"},
        {-3 * 86400, "3 days ago"},
        {-14 * 86400, "2 weeks ago"},
        {-400 * 86400.0, "last year"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextFormat::relativeDate(c.seconds, "en_US"), c.expected) << c.seconds;
}

} // namespace
} // namespace trelis
