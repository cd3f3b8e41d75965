/*
 * Turns lists, numbers, percentages and relative times into UTF-8 text for a given locale, using
 * ICU. Number and percent set up a formatter and share one helper that applies the locale and runs
 * it. ICU failures are not reported to the caller: each function falls back to plainer text
 * instead.
 */
#include "platform/text/TextFormat.h"

#include "platform/UserDefaults.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace trelis::TextFormat {

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Takes the formatter without a locale, so callers supply only their settings. The fallback has
// six decimals and ignores those settings: 2.5 becomes `2.500000`.
std::string formatted(double value, const std::string& locale, icu::number::UnlocalizedNumberFormatter formatter) {
    UErrorCode status = U_ZERO_ERROR;
    auto result = formatter.locale(icu::Locale(locale.c_str())).formatDouble(value, status);
    if (U_FAILURE(status)) return std::to_string(value);
    auto text = result.toString(status);
    if (U_FAILURE(status)) return std::to_string(value);
    return utf8(text);
}

} // namespace

// A missing domain, a missing key and an empty value all lead to `en_US`.
std::string currentLocale() {
    const auto global = UserDefaults::domain("NSGlobalDomain");
    auto locale = global ? global->string("AppleLocale") : std::nullopt;
    return locale && !locale->empty() ? *locale : "en_US";
}

std::string list(const std::vector<std::string>& items, const std::string& locale) {
    std::vector<icu::UnicodeString> parts;
    parts.reserve(items.size());
    for (const auto& item : items) parts.push_back(icu::UnicodeString::fromUTF8(item));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(icu::Locale(locale.c_str()), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    icu::UnicodeString joined;
    if (formatter && U_SUCCESS(status)) formatter->format(parts.data(), static_cast<int32_t>(parts.size()), joined, status);
    // One check covers a formatter that was not created and a join that failed; the items are then
    // joined by commas with no "and".
    if (!formatter || U_FAILURE(status)) {
        std::string plain;
        for (const auto& item : items) plain += (plain.empty() ? "" : ", ") + item;
        return plain;
    }
    return utf8(joined);
}

// The digit count is an upper limit, clamped to 0 to 15, so no zeros are padded: 2.5 with a limit
// of 2 stays 2.5.
std::string number(double value, const std::string& locale, int maximumFractionDigits) {
    return formatted(value, locale,
                     icu::number::NumberFormatter::with().precision(
                         icu::number::Precision::maxFraction(std::clamp(maximumFractionDigits, 0, 15))));
}

// The percent unit only adds the sign, so the scale has to multiply by 100. With no fraction
// digits, 0.256 becomes 25.6 and then 26%.
std::string percent(double fraction, const std::string& locale, int maximumFractionDigits) {
    return formatted(fraction, locale,
                     icu::number::NumberFormatter::with()
                         .unit(icu::NoUnit::percent())
                         .scale(icu::number::Scale::powerOfTen(2))
                         .precision(icu::number::Precision::maxFraction(std::clamp(maximumFractionDigits, 0, 15))));
}

// Negative values lie in the past. The amount is cut toward zero in the largest unit that fits:
// -5400 seconds is -1.5 hours, so it reads as 1 hour ago.
std::string relativeDate(double secondsFromNow, const std::string& locale) {
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must stay in descending order, because the first unit that fits wins. Months count as 30
    // days and years as 365, so 364 days gives 12 months.
    static constexpr Unit units[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH}, {7 * 86400.0, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},           {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    // Infinity and NaN are treated as the present moment.
    if (!std::isfinite(secondsFromNow)) secondsFromNow = 0;
    double amount = std::trunc(secondsFromNow);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& each : units) {
        if (std::fabs(secondsFromNow) >= each.seconds) {
            amount = std::trunc(secondsFromNow / each.seconds);
            unit = each.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(locale.c_str()), status);
    icu::UnicodeString text;
    if (U_SUCCESS(status)) formatter.format(amount, unit, text, status);
    // This fallback gives the bare amount without its unit.
    if (U_FAILURE(status)) return formatted(amount, locale, icu::number::NumberFormatter::with());
    return utf8(text);
}

} // namespace trelis::TextFormat
