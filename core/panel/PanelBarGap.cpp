/*
 * Lists the places around the icons where a dragged one may go and picks the one closest to the
 * pointer.
 */
#include "core/panel/PanelBarGap.h"

#include <algorithm>
#include <cmath>

namespace trelis {

std::optional<PanelBarGap> PanelBarGap::nearest(std::vector<Icon> icons, std::optional<double> leftLimit,
                                                double pointerX) {
    if (icons.empty()) return std::nullopt;
    std::stable_sort(icons.begin(), icons.end(), [](const Icon& a, const Icon& b) { return a.minX < b.minX; });

    std::vector<PanelBarGap> gaps;
    const auto& first = icons.front();
    // The limit is capped at the icon's left edge: with minX 100, a limit of 80 gives 90, and one
    // of 120 gives 100.
    gaps.push_back({leftLimit ? (first.minX + std::min(first.minX, *leftLimit)) / 2 : first.minX, first.id});
    for (std::size_t i = 0; i + 1 < icons.size(); ++i) {
        if (icons[i].movable) gaps.push_back({(icons[i].maxX + icons[i + 1].minX) / 2, icons[i + 1].id});
    }
    if (icons.back().movable) gaps.push_back({icons.back().maxX, std::nullopt});

    // The list holds at least the gap before the first icon, so there is a result to dereference;
    // of two equally near gaps the one further left in the order wins.
    return *std::min_element(gaps.begin(), gaps.end(), [&](const PanelBarGap& a, const PanelBarGap& b) {
        return std::abs(a.x - pointerX) < std::abs(b.x - pointerX);
    });
}

} // namespace trelis
