/*
 * Picks the metrics for a layout and turns a measured content width into a tile width.
 */
#include "core/panel/PanelMetrics.h"

#include <algorithm>
#include <cmath>

namespace trelis {

PanelMetrics PanelMetrics::forLayout(PanelLayout layout, bool showsNames) {
    if (layout == PanelLayout::row) return row;
    return showsNames ? panelWithNames : panel;
}

double PanelMetrics::tileWidth(std::optional<double> measured) const {
    const double plain = tileSize.width;
    if (!measured || !std::isfinite(*measured)) return plain;
    // With the row's plain width of 34, 30 gives 36, 20 gives 34 and 90 gives 68.
    return std::min(std::max(std::ceil(*measured + tileMargin), plain), 2 * plain);
}

} // namespace trelis
