#pragma once

// Keeps the Apply button's number steady: while edits are pending but the count has just fallen
// to zero, the last number stays shown for a short hold.
//
// Instants are times on the monotonic clock, measured from its epoch.

#include <chrono>
#include <optional>

namespace trelis {

struct ApplyCountHold {
    std::chrono::nanoseconds hold{};                // how long a fallen count stays shown
    int shown = 0;                                  // the number last shown
    std::optional<std::chrono::nanoseconds> due;    // when the current hold ends; none without one
    bool operator==(const ApplyCountHold&) const = default;

    explicit ApplyCountHold(std::chrono::nanoseconds hold) : hold(hold) {}

    // The number to show now (`ApplyCountHold.shown`; named apart from the field it updates).
    int show(int count, bool pending, std::chrono::nanoseconds now);

    bool isHolding() const { return due.has_value(); }
};

} // namespace trelis
