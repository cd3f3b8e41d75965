#pragma once

// Sizes and gaps of a panel layout: the glass panel with square tiles (with or without names
// under them) and the row under the bar, whose tiles follow the widths of the items' pictures.

#include "base/Geometry.h"

#include <optional>

namespace trelis {

// The two ways a block of tiles is laid out (PanelGrid::Layout).
enum class PanelLayout { panel, row };

struct PanelMetrics {
    // In the row layout, a tile's minimum width and its height.
    Size tileSize;
    // The icon well drawn inside a tile.
    Size wellSize;
    double columnGap = 0;
    double rowGap = 0;
    // Around the content on every side.
    double padding = 0;
    // Between the well and the name under it.
    double labelGap = 0;
    double labelHeight = 0;
    // Extra space before the first row of a group (panel layout).
    double groupGap = 0;
    // Width of a divider between groups (row layout).
    double dividerWidth = 0;

    bool operator==(const PanelMetrics&) const = default;

    static const PanelMetrics panel;
    static const PanelMetrics panelWithNames;
    static const PanelMetrics row;

    // Added to a measured content width when the row layout sizes a tile.
    static constexpr double tileMargin = 6;

    static PanelMetrics forLayout(PanelLayout layout, bool showsNames);

    // The row layout's width for content measured at `measured`: a margin added, rounded up to a
    // whole point, kept between one and two plain tile widths.
    double tileWidth(std::optional<double> measured) const;
};

inline const PanelMetrics PanelMetrics::panel{{44, 44}, {44, 44}, 6, 6, 10, 0, 0, 4, 0};
inline const PanelMetrics PanelMetrics::panelWithNames{{68, 63}, {44, 44}, 2, 8, 10, 5, 13, 4, 0};
inline const PanelMetrics PanelMetrics::row{{34, 28}, {34, 28}, 0, 2, 5, 0, 0, 0, 13};

} // namespace trelis
