#pragma once

// Lists, numbers, percentages and relative dates written the way a person of a locale reads them,
// through ICU. A locale is an ICU locale name ("en_US", "de_DE", "en_GB"); an unknown one falls
// back to ICU's root forms, and a formatter ICU cannot make gives a plain form rather than nothing.
//
//   TextFormat::list({"Wi-Fi", "Battery", "Clock"}, "en_GB")   // "Wi-Fi, Battery and Clock"
//   TextFormat::percent(0.75, "en_US")                         // "75%"
//   TextFormat::relativeDate(-300, "en_US")                    // "5 minutes ago"

#include <string>
#include <vector>

namespace trelis::TextFormat {

// The person's locale as the system's global defaults name it ("AppleLocale"); "en_US" when they
// name none.
std::string currentLocale();

// "A, B and C" ("A, B, and C" in American English): the items joined with "and".
std::string list(const std::vector<std::string>& items, const std::string& locale);
// Grouped, with at most `maximumFractionDigits` digits after the separator.
std::string number(double value, const std::string& locale, int maximumFractionDigits = 2);
// A fraction (0.75) as a percentage ("75 %" in German), with at most `maximumFractionDigits`.
std::string percent(double fraction, const std::string& locale, int maximumFractionDigits = 0);
// A moment `secondsFromNow` away (negative: past) in the largest whole unit it reaches, with the
// locale's words for the nearest ones: "now", "yesterday", "5 minutes ago", "in 2 hours".
std::string relativeDate(double secondsFromNow, const std::string& locale);

} // namespace trelis::TextFormat
