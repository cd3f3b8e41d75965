#pragma once

// The countdown timer's texts: the remaining time on the bar, the preset titles of its menu, and
// the minutes the user types into its custom-duration field.

#include <optional>
#include <string>
#include <string_view>

namespace trelis::TimerText {

// The remaining time rounded up to whole seconds: "m:ss" below an hour, else "h:mm:ss".
// A negative or non-finite time reads as 0:00.
std::string title(double remaining);
// A preset's title: "1 hour", "N hours" for whole hours, else "N min" (whole minutes).
std::string durationLabel(double seconds);
// The seconds a typed number of minutes asks for: commas read as decimal points, the whole text
// must be a number in the C locale (no leading blank), greater than 0. Text that reads as a
// non-finite number, or asks for 2^53 seconds or more, asks for nothing: the timer counts whole
// seconds and no conversion of such a number to whole seconds is defined.
std::optional<double> customSeconds(std::string_view typed);

} // namespace trelis::TimerText
