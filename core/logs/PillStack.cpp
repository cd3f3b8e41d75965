/*
 * Groups copies whose left edge and width nearly match, then picks one index per group, preferring
 * a copy that is not held.
 */
#include "core/logs/PillStack.h"

#include <algorithm>
#include <cmath>

namespace trelis::PillStack {

std::vector<std::size_t> keep(const std::vector<Copy>& copies) {
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Only a group's first copy is compared, so a slow drift does not chain groups together.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::size_t>& g) {
            const Copy& head = copies[g.front()];
            // Both tolerances are inclusive: with a head at 100, a copy at 102 joins and one at
            // 102.5 does not.
            return std::abs(head.minX - copies[i].minX) <= 2 && std::abs(head.width - copies[i].width) <= 2;
        });
        if (group == groups.end()) groups.push_back({i});
        else group->push_back(i);
    }
    std::vector<std::size_t> kept;
    kept.reserve(groups.size());
    for (const auto& g : groups) {
        auto free = std::find_if(g.begin(), g.end(), [&](std::size_t i) { return !copies[i].held; });
        kept.push_back(free != g.end() ? *free : g.front());
    }
    // A free copy may sit late in its group: groups {0, 3} and {1} can yield 3, 1.
    std::sort(kept.begin(), kept.end());
    return kept;
}

} // namespace trelis::PillStack
