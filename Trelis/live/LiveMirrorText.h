#pragma once

// How live mode's log lines write display ids, names, spans and times.

#include "platform/Clock.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace trelis::livetext {

// Ascending, joined with ", ".
inline std::string ids(const std::set<std::uint32_t>& displays) {
    std::string text;
    for (auto id : displays) text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
}

inline std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Whole points or milliseconds, cut toward zero.
inline std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

template <typename D> double seconds(D duration) { return Seconds(duration).count(); }

template <typename D> long long milliseconds(D duration) {
    return static_cast<long long>(std::trunc(Seconds(duration).count() * 1000));
}

} // namespace trelis::livetext
