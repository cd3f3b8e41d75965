#pragma once

// The glyph of the program's own status item (the chevron), as a pair of symbol names: one while
// the hidden icons are concealed, one while they are revealed.

#include "core/model/JSONTypes.h"

#include <array>
#include <optional>
#include <string_view>

namespace trelis {

enum class StatusIconStyle { chevron, wideChevron, arrow, eye, dots, grid, panel, dot, smallDot };

inline constexpr std::array<StatusIconStyle, 9> allStatusIconStyles{
    StatusIconStyle::chevron, StatusIconStyle::wideChevron, StatusIconStyle::arrow,
    StatusIconStyle::eye,     StatusIconStyle::dots,        StatusIconStyle::grid,
    StatusIconStyle::panel,   StatusIconStyle::dot,         StatusIconStyle::smallDot,
};

std::string_view toRaw(StatusIconStyle style);
template <> std::optional<StatusIconStyle> fromRaw<StatusIconStyle>(std::string_view raw);

std::string_view symbolName(StatusIconStyle style, bool revealed);
// The dots are drawn smaller than the standard size; none means the caller's standard size.
std::optional<double> glyphPointSize(StatusIconStyle style);

} // namespace trelis
