#pragma once

// How long the steps of one converge pass took and how it ended. Durations are whole
// milliseconds (seconds × 1000, rounded to the nearest).

#include <optional>
#include <string>
#include <string_view>

namespace trelis {

struct ConvergeTiming {
    enum class Outcome { swapped, noop, dropped, emptyWalk, unavailable, activationNil, superseded };

    int walkMS = 0;
    bool walkReused = false;
    int planMS = 0;
    int activateMS = 0;
    bool activated = false;
    int invalidateMS = 0;
    Outcome outcome = Outcome::superseded;

    bool operator==(const ConvergeTiming&) const = default;

    // One line for the transition timing trace.
    std::string summary() const;
    // Seconds → whole milliseconds, rounded.
    static int milliseconds(double seconds);
};

std::string_view toRaw(ConvergeTiming::Outcome outcome);

} // namespace trelis
