#pragma once

// The status-item spacing the user picks from a short row of presets, and the pair of global
// preferences written for a choice. Choosing the system default removes both preferences.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace trelis::IconSpacing {

inline constexpr std::array<std::int64_t, 8> presets{1, 4, 8, 12, 16, 20, 24, 28};
inline constexpr std::int64_t systemDefault = 16;
inline constexpr std::string_view spacingKey = "NSStatusItemSpacing";
inline constexpr std::string_view paddingKey = "NSStatusItemSelectionPadding";

// The index of the nearest preset; a tie keeps the smaller preset.
std::size_t nearestPresetIndex(std::int64_t value);
std::int64_t nearestPreset(std::int64_t value);

// (spacing, padding) to write, the padding kept within 6…16; none for the system default.
std::optional<std::pair<std::int64_t, std::int64_t>> applied(std::int64_t spacing);

} // namespace trelis::IconSpacing
