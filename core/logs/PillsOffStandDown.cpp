/*
 * Times how long a condition has held without a break, and checks pill keys and mirror flags
 * against the stand-down.
 */
#include "core/logs/PillsOffStandDown.h"

#include <algorithm>

namespace trelis {

bool PillsOffStandDown::Clock::tick(bool active, Instant now, double limit) {
    if (!active) {
        since.reset();
        return false;
    }
    // Later ticks keep the first start, so a positive limit cannot pass on the tick that starts
    // the run.
    if (!since) since = now;
    return std::chrono::duration<double>(now - *since).count() >= limit;
}

std::optional<PillsOffStandDown> PillsOffStandDown::still(const PillsOffStandDown& standDown,
                                                          const std::set<std::string>& offNow) {
    // Extra keys in `offNow` do not matter.
    if (std::includes(offNow.begin(), offNow.end(), standDown.seen.begin(), standDown.seen.end()))
        return standDown;
    return std::nullopt;
}

bool PillsOffStandDown::allOff(const std::vector<std::pair<bool, bool>>& mirrors) {
    return !mirrors.empty() && std::all_of(mirrors.begin(), mirrors.end(), [](const auto& m) {
        return m.first && !m.second;
    });
}

} // namespace trelis
