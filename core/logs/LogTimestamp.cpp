/*
 * Turns a fixed-width time stamp into an instant. The form is checked first, then the digits, then
 * the ranges, and only then is the local time counted in seconds since 1970, moved to UTC and
 * handed on relative to the reference date.
 */
#include "core/logs/LogTimestamp.h"

#include <cstdint>

namespace trelis::LogTimestamp {

namespace {

// Reads exactly `count` ASCII digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at its end.
    y -= m <= 2;
    // Division truncates towards zero; taking off 399 first makes it round down, so year -1 lands
    // in era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: April gives (153 * 1 + 2) / 5 = 31 and May gives 61, before the day is
    // added.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int daysIn(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

} // namespace

std::optional<Instant> parse(std::string_view text) {
    // 0123456789012345678901234567890
    // yyyy-MM-dd HH:mm:ss.SSSSSS+hhmm
    if (text.size() != 31) return std::nullopt;
    auto separatorAt = [&](std::size_t at, char c) { return text[at] == c; };
    if (!separatorAt(4, '-') || !separatorAt(7, '-') || !separatorAt(10, ' ') || !separatorAt(13, ':') ||
        !separatorAt(16, ':') || !separatorAt(19, '.') || (text[26] != '+' && text[26] != '-'))
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    const auto micros = digits(text, 20, 6), offsetHours = digits(text, 27, 2), offsetMinutes = digits(text, 29, 2);
    if (!year || !month || !day || !hour || !minute || !second || !micros || !offsetHours || !offsetMinutes)
        return std::nullopt;
    // The month is tested before `daysIn` uses it. A second of 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysIn(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59 || *offsetHours > 23 || *offsetMinutes > 59)
        return std::nullopt;
    // The offset is taken off local time: 09:41:07 at -0800 has -28800 here and becomes 17:41:07
    // UTC.
    const std::int64_t offset = (*offsetHours * 3600 + *offsetMinutes * 60) * (text[26] == '-' ? -1 : 1);
    const std::int64_t unixSeconds =
        daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 + *hour * 3600 +
        *minute * 60 + *second - offset;
    return JSONCoding::instantFromReferenceSeconds(static_cast<double>(unixSeconds) -
                                                   JSONCoding::referenceDateUnixSeconds + *micros / 1e6);
}

} // namespace trelis::LogTimestamp
