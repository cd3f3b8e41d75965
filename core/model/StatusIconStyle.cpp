/*
 * Maps an icon style to its raw text and back, to a symbol name for the concealed or revealed
 * state, and to a point size where it needs its own, all from fixed tables without state.
 */
#include "core/model/StatusIconStyle.h"

namespace trelis {

std::string_view toRaw(StatusIconStyle style) {
    switch (style) {
    case StatusIconStyle::chevron: return "chevron";
    case StatusIconStyle::wideChevron: return "wideChevron";
    case StatusIconStyle::arrow: return "arrow";
    case StatusIconStyle::eye: return "eye";
    case StatusIconStyle::dots: return "dots";
    case StatusIconStyle::grid: return "grid";
    case StatusIconStyle::panel: return "panel";
    case StatusIconStyle::dot: return "dot";
    case StatusIconStyle::smallDot: return "smallDot";
    }
    return {};
}

template <> std::optional<StatusIconStyle> fromRaw<StatusIconStyle>(std::string_view raw) {
    // The match is exact, case included, and a style left out of allStatusIconStyles would not be
    // found.
    for (const auto style : allStatusIconStyles) {
        if (toRaw(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

std::string_view symbolName(StatusIconStyle style, bool revealed) {
    switch (style) {
    case StatusIconStyle::chevron: return revealed ? "chevron.compact.right" : "chevron.compact.left";
    case StatusIconStyle::wideChevron: return revealed ? "chevron.right" : "chevron.left";
    case StatusIconStyle::arrow: return revealed ? "arrow.right" : "arrow.left";
    case StatusIconStyle::eye: return revealed ? "eye" : "eye.slash";
    // This style and the grid give the same symbol in both states, so revealed has no effect on
    // them.
    case StatusIconStyle::dots: return "ellipsis";
    case StatusIconStyle::grid: return "square.grid.2x2";
    case StatusIconStyle::panel: return revealed ? "rectangle.righthalf.inset.filled" : "rectangle.lefthalf.inset.filled";
    // Both dots share their symbols, the filled one while concealed; only glyphPointSize tells
    // them apart, 9 against 5.
    case StatusIconStyle::dot:
    case StatusIconStyle::smallDot: return revealed ? "circlebadge" : "circlebadge.fill";
    }
    return {};
}

std::optional<double> glyphPointSize(StatusIconStyle style) {
    switch (style) {
    case StatusIconStyle::dot: return 9.0;
    case StatusIconStyle::smallDot: return 5.0;
    default: return std::nullopt;
    }
}

} // namespace trelis
