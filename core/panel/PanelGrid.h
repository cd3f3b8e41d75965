#pragma once

// The layout of one block of panel tiles: rows and columns of square tiles in the glass panel,
// or balanced rows of picture-wide tiles (with dividers between groups) in the row under the
// bar. It also answers where a tile is and which tile the arrow keys go to. Frames have their
// origin at the top left of the block's content, y growing downwards.

#include "base/Geometry.h"
#include "core/panel/PanelMetrics.h"
#include "core/panel/PanelTile.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace trelis {

struct PanelGrid {
    using Layout = PanelLayout;
    enum class Direction { left, right, up, down };

    struct Placement {
        PanelTile tile;
        int row = 0;    // index in `rows`
        int column = 0; // index within its row
        Rect frame;

        bool operator==(const Placement&) const = default;
    };

    Layout layout = Layout::panel;
    // Names are drawn under tiles: asked for, and the panel layout.
    bool showsNames = false;
    PanelMetrics metrics = PanelMetrics::panel;
    // Panel: the column count; row: the longest row; 0 when nothing was placed.
    int columnCount = 0;
    // In reading order; no row is empty and row breaks are never placed.
    std::vector<std::vector<Placement>> rows;
    // Between groups of the row layout.
    std::vector<Rect> dividers;
    // Without the padding; zero when nothing was placed.
    Size contentSize;
    // A tile placed twice keeps its first placement.
    std::unordered_map<PanelTile, Placement> positions;

    bool operator==(const PanelGrid&) const = default;

    PanelGrid() = default;
    // Lays out one block. `columns` is the options' applicable count; `minimumColumns` lets all
    // blocks of a panel share one count; `maxWidth` (none: never wrap) and `widths` (measured
    // content widths) serve the row layout only; no metrics means those of the layout.
    PanelGrid(const std::vector<PanelTile>& tiles, std::optional<int> columns, Layout layout, bool showsNames,
              int minimumColumns, std::optional<double> maxWidth,
              const std::unordered_map<PanelTile, double>& widths, std::optional<PanelMetrics> metrics);

    // The panel layout's column count for these tiles, at least 1; the panel passes the largest
    // over its blocks as every block's minimumColumns. (The field holds the plain name.)
    static int panelColumnCount(const std::vector<PanelTile>& tiles, std::optional<int> columns);

    std::optional<Placement> placementOrEmpty(const PanelTile& tile) const;
    std::optional<Rect> frame(const PanelTile& tile) const;
    // The width of the tile's frame, the plain tile width when it was not placed.
    double tileWidth(const PanelTile& tile) const;
    // The row layout's well follows the tile's width.
    Size wellSize(std::optional<double> tileWidth) const;
    std::optional<PanelTile> firstTile() const;
    // Where the arrow key in `direction` goes from `tile`.
    std::optional<PanelTile> neighbour(const PanelTile& tile, Direction direction) const;

private:
    void layOutPanel(const std::vector<PanelTile>& tiles, std::optional<int> columns, int minimumColumns);
    void layOutRow(const std::vector<PanelTile>& tiles, std::optional<double> maxWidth,
                   const std::unordered_map<PanelTile, double>& widths);
};

} // namespace trelis
