/*
 * Formats times for display and reads typed minutes. Values stay doubles until they are bounded,
 * and only then become whole numbers. customSeconds answers in seconds, the unit the two
 * formatting functions take.
 */
#include "core/model/TimerText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace trelis::TimerText {

namespace {

// Up to here a double holds every whole number exactly, and the cast to a 64-bit integer stays in
// range.
constexpr double wholeSecondsLimit = 9007199254740992.0;  // 2^53

} // namespace

std::string title(double remaining) {
    if (!std::isfinite(remaining) || remaining < 0) remaining = 0;
    // Rounding up keeps 0:00 for the very end: 0.2 shows 0:01, and 3599.5 becomes 3600 and shows
    // 1:00:00.
    const double up = std::ceil(remaining);
    const auto s = static_cast<std::int64_t>(std::min(up, wholeSecondsLimit));
    char text[64];
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>((s % 3600) / 60),
                      static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
    return text;
}

std::string durationLabel(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    // Part minutes are cut off, so 90 seconds reads "1 min"; 5400 is 90 minutes, not a whole
    // number of hours, and reads "90 min".
    const auto m = static_cast<std::int64_t>(std::trunc(std::clamp(seconds, -wholeSecondsLimit, wholeSecondsLimit) / 60));
    if (m % 60 == 0 && m != 0) {
        if (m == 60) return "1 hour";
        return std::to_string(m / 60) + " hours";
    }
    return std::to_string(m) + " min";
}

std::optional<double> customSeconds(std::string_view typed) {
    std::string text(typed);
    for (auto& c : text)
        if (c == ',') c = '.';
    if (text.empty()) return std::nullopt;
    double minutes = 0;
    const auto* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, minutes, std::chars_format::general);
    // Parsing stops at the first character that fits no number, so the end check is what refuses
    // "5 min" or "1.2.3".
    if (error != std::errc() || at != end) return std::nullopt;
    if (!std::isfinite(minutes) || !(minutes > 0)) return std::nullopt;
    const double seconds = minutes * 60;
    if (!std::isfinite(seconds) || seconds >= wholeSecondsLimit) return std::nullopt;
    return seconds;
}

} // namespace trelis::TimerText
