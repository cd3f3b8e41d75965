#include "core/logs/StreamRestartBackoff.h"

#include <algorithm>
#include <limits>

namespace trelis {

double StreamRestartBackoff::nextDelay(std::optional<double> ranFor) {
    if (ranFor && *ranFor >= healthyRun) strikes = 0;
    if (strikes < std::numeric_limits<std::int64_t>::max()) ++strikes;
    // A caller may have written a negative count; it still waits the shortest delay.
    const auto shift = std::clamp<std::int64_t>(strikes, 0, 5);
    return std::min(static_cast<double>(2LL << shift), maxDelay);
}

} // namespace trelis
