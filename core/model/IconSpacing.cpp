#include "core/model/IconSpacing.h"

#include <algorithm>

namespace trelis::IconSpacing {

std::size_t nearestPresetIndex(std::int64_t value) {
    // Beyond either end the nearest preset is that end; clamping first keeps the distances
    // below from overflowing for hand-edited extremes.
    const std::int64_t clamped = std::clamp(value, presets.front(), presets.back());
    std::size_t best = 0;
    std::int64_t bestDistance = std::abs(presets[0] - clamped);
    for (std::size_t index = 1; index < presets.size(); ++index) {
        const std::int64_t distance = std::abs(presets[index] - clamped);
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

std::int64_t nearestPreset(std::int64_t value) { return presets[nearestPresetIndex(value)]; }

std::optional<std::pair<std::int64_t, std::int64_t>> applied(std::int64_t spacing) {
    if (spacing == systemDefault) {
        return std::nullopt;
    }
    return std::pair{spacing, std::clamp<std::int64_t>(spacing, 6, 16)};
}

} // namespace trelis::IconSpacing
