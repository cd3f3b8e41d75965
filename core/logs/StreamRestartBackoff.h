#pragma once

// How long a status source waits before it starts its unified-log stream again after the stream
// ended. Runs that end quickly count as strikes, and each strike doubles the wait up to a minute,
// so a tool that keeps failing does not spin; a run of a minute or more starts the count over.
// The source owns the value and keeps what nextDelay leaves behind.

#include <cstdint>
#include <optional>

namespace trelis {

struct StreamRestartBackoff {
    // Stream runs in a row that ended before they counted as healthy.
    std::int64_t strikes = 0;

    bool operator==(const StreamRestartBackoff&) const = default;

    // Seconds a run must last to count as healthy.
    static constexpr double healthyRun = 60;
    // The longest wait, in seconds.
    static constexpr double maxDelay = 60;

    // Seconds to wait before the next start, given how long the ended stream ran (none when it
    // never opened): 4, 8, 16, 32, then 60 s for every further short run.
    double nextDelay(std::optional<double> ranFor);
};

} // namespace trelis
