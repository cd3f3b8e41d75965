#pragma once

// The rest detector of one pill mirror: whether a pill's drawn positions have come to rest. The
// live mirror owns one value per pill and passes it in and out.

#include "core/model/JSONTypes.h"

#include <chrono>
#include <optional>
#include <vector>

namespace trelis {

struct PillSettle {
    std::optional<std::vector<double>> drawn;    // the accepted positions
    std::optional<std::vector<double>> waiting;  // seen but not yet accepted
    std::optional<Instant> since;  // when `waiting` was last set
    std::optional<Instant> first;  // when this run of changes began
    bool operator==(const PillSettle&) const = default;

    // True when `positions` are accepted as drawn. `quiet` and `patience` are in seconds.
    bool settle(const std::vector<double>& positions, Instant now,
                double quiet, double patience);

    bool isWaiting() const { return waiting.has_value(); }
};

} // namespace trelis
