/*
 * Places a block of tiles as rows of frames, then answers look-ups and arrow-key moves on the
 * result. The constructor settles the metrics, runs one of the two layout routines, and only then
 * fills the tile index from the finished rows. The panel routine cuts each group into rows of one
 * column count; the row routine first estimates how many rows are needed and then shares the tiles
 * out evenly.
 */
#include "core/panel/PanelGrid.h"

#include "core/panel/PanelOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace trelis {

namespace {

// The tiles between row breaks; empty groups are dropped.
std::vector<std::vector<PanelTile>> groupsOf(const std::vector<PanelTile>& tiles) {
    // Starting with one empty group keeps back() valid from the first tile on. A break opens a new
    // group only after a filled one, so at most the final group is empty, and it is taken off at
    // the end.
    std::vector<std::vector<PanelTile>> groups(1);
    for (const auto& tile : tiles) {
        if (tile.isRowBreak()) {
            if (!groups.back().empty()) groups.emplace_back();
        } else {
            groups.back().push_back(tile);
        }
    }
    if (groups.back().empty()) groups.pop_back();
    return groups;
}

// The widest group sets the count, raised to the minimum and capped by the options: groups of 3
// and 6 give 4 with 4 columns allowed, and 6 with 8. The cap holds against the minimum too. An
// option below 2 becomes 1, since a count of 0 would keep the loop in layOutPanel from advancing.
int columnCountOf(const std::vector<std::vector<PanelTile>>& groups, std::optional<int> columns, int minimumColumns) {
    if (groups.empty() && minimumColumns < 0) return 1;
    int wanted = minimumColumns;
    for (const auto& group : groups) wanted = std::max(wanted, static_cast<int>(group.size()));
    const int allowed = !columns ? PanelOptions::defaultColumns : (*columns < 2 ? 1 : *columns);
    return wanted < 2 ? 1 : std::min(wanted, allowed);
}

} // namespace

PanelGrid::PanelGrid(const std::vector<PanelTile>& tiles, std::optional<int> columns, Layout layout,
                     bool showsNames, int minimumColumns, std::optional<double> maxWidth,
                     const std::unordered_map<PanelTile, double>& widths, std::optional<PanelMetrics> metrics)
    : layout(layout),
      showsNames(showsNames && layout == Layout::panel),
      metrics(metrics.value_or(PanelMetrics::forLayout(layout, showsNames))) {
    if (layout == Layout::panel) {
        layOutPanel(tiles, columns, minimumColumns);
    } else {
        layOutRow(tiles, maxWidth, widths);
    }
    for (const auto& row : rows) {
        for (const auto& placement : row) positions.try_emplace(placement.tile, placement);
    }
}

int PanelGrid::panelColumnCount(const std::vector<PanelTile>& tiles, std::optional<int> columns) {
    return columnCountOf(groupsOf(tiles), columns, 1);
}

void PanelGrid::layOutPanel(const std::vector<PanelTile>& tiles, std::optional<int> columns, int minimumColumns) {
    const auto groups = groupsOf(tiles);
    const int count = columnCountOf(groups, columns, minimumColumns);
    const double tileWidth = metrics.tileSize.width;
    const double tileHeight = metrics.tileSize.height;
    double y = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        for (std::size_t start = 0; start < group.size(); start += static_cast<std::size_t>(count)) {
            // y moves on before a row is added, so it ends at the last row's top. With the plain
            // panel metrics a row starts 44 + 6 = 50 below the one before, and a group's first row
            // another 6 + 4 lower, 60 in all.
            if (!rows.empty()) {
                y += tileHeight + metrics.rowGap;
                if (start == 0) y += metrics.rowGap + metrics.groupGap;
            }
            std::vector<Placement> row;
            const auto end = std::min(group.size(), start + static_cast<std::size_t>(count));
            for (std::size_t i = start; i < end; ++i) {
                const int column = static_cast<int>(i - start);
                row.push_back(Placement{group[i], static_cast<int>(rows.size()), column,
                                        Rect::make(column * (tileWidth + metrics.columnGap), y, tileWidth, tileHeight)});
            }
            rows.push_back(std::move(row));
        }
    }
    if (rows.empty()) return;
    columnCount = count;
    // The width counts every column even when no row fills them, so blocks sharing a count and
    // metrics come out equally wide: 3 plain columns take 3 * 44 + 2 * 6 = 144.
    contentSize = Size{count * tileWidth + (count - 1) * metrics.columnGap, y + tileHeight};
}

void PanelGrid::layOutRow(const std::vector<PanelTile>& tiles, std::optional<double> maxWidth,
                          const std::unordered_map<PanelTile, double>& widths) {
    const auto widthOf = [&](const PanelTile& tile) {
        const auto found = widths.find(tile);
        return metrics.tileWidth(found == widths.end() ? std::nullopt : std::optional(found->second));
    };
    const double tileHeight = metrics.tileSize.height;
    const auto placeable = static_cast<std::size_t>(
        std::count_if(tiles.begin(), tiles.end(), [](const PanelTile& tile) { return !tile.isRowBreak(); }));

    // How many rows the tiles need at this width; the rows are then filled evenly.
    std::size_t estimate = 1;
    if (maxWidth && placeable > 0) {
        double sum = 0;
        std::size_t inRow = 0;
        for (const auto& tile : tiles) {
            if (tile.isRowBreak()) continue;
            const double width = widthOf(tile);
            // A row takes its first tile whatever its width, so a tile wider than maxWidth gets
            // its own row. Divider widths are left out of this estimate, which is why the placing
            // loop checks the width again.
            if (inRow >= 1 && sum + width > *maxWidth) {
                ++estimate;
                inRow = 0;
                sum = 0;
            }
            ++inRow;
            sum += width + metrics.columnGap;
        }
    }

    std::vector<Placement> current;
    std::size_t placedBefore = 0;
    double x = 0;
    double y = 0;
    double widest = 0;
    bool dividerPending = false;
    for (const auto& tile : tiles) {
        if (tile.isRowBreak()) {
            // The divider waits for a tile to follow it in the same row, so a break before the
            // first tile or after the last one draws nothing.
            dividerPending = !current.empty();
            continue;
        }
        const double width = widthOf(tile);
        if (!current.empty()) {
            const std::size_t rowsLeft = estimate > rows.size() ? estimate - rows.size() : 0;
            // The tiles still to place divided by the rows left, rounded up. Seven tiles in an
            // estimated two rows give (7 + 2 - 1) / 2 = 4, then 3, where greedy filling could
            // leave 6 and 1. Once the estimate is used up, rowsLeft counts as 1 and only the width
            // can end a row.
            const std::size_t share = (placeable - placedBefore + std::max<std::size_t>(1, rowsLeft) - 1) /
                                      std::max<std::size_t>(1, rowsLeft);
            const double divider = dividerPending ? metrics.dividerWidth : 0;
            if (current.size() >= share || (maxWidth && divider + x + width > *maxWidth)) {
                placedBefore += current.size();
                rows.push_back(std::move(current));
                // A moved-from vector has no promised contents, so it is emptied before reuse.
                current.clear();
                y += tileHeight + metrics.rowGap;
                x = 0;
                // The wrap itself parts the groups, so a waiting divider is dropped.
                dividerPending = false;
            }
        }
        if (dividerPending) {
            dividers.push_back(Rect::make(x, y, metrics.dividerWidth, tileHeight));
            x += metrics.dividerWidth;
        }
        current.push_back(Placement{tile, static_cast<int>(rows.size()), static_cast<int>(current.size()),
                                    Rect::make(x, y, width, tileHeight)});
        x += width + metrics.columnGap;
        dividerPending = false;
        // x already includes the gap after this tile, which is not part of the content.
        widest = std::max(widest, x - metrics.columnGap);
    }
    if (!current.empty()) rows.push_back(std::move(current));
    if (rows.empty()) return;
    for (const auto& row : rows) columnCount = std::max(columnCount, static_cast<int>(row.size()));
    contentSize = Size{widest, y + tileHeight};
}

std::optional<PanelGrid::Placement> PanelGrid::placementOrEmpty(const PanelTile& tile) const {
    const auto found = positions.find(tile);
    if (found == positions.end()) return std::nullopt;
    return found->second;
}

std::optional<Rect> PanelGrid::frame(const PanelTile& tile) const {
    const auto placement = placementOrEmpty(tile);
    if (!placement) return std::nullopt;
    return placement->frame;
}

double PanelGrid::tileWidth(const PanelTile& tile) const {
    const auto placed = frame(tile);
    return placed ? placed->width() : metrics.tileSize.width;
}

Size PanelGrid::wellSize(std::optional<double> tileWidth) const {
    if (layout == Layout::row && tileWidth) return Size{*tileWidth, metrics.wellSize.height};
    return metrics.wellSize;
}

std::optional<PanelTile> PanelGrid::firstTile() const {
    if (rows.empty()) return std::nullopt;
    return rows.front().front().tile;
}

// Left and right follow reading order, crossing to the neighbouring row at a row's end; up and
// down change the row and pick a tile there. The answer is empty where nothing lies that way, or
// when the tile was not placed.
std::optional<PanelTile> PanelGrid::neighbour(const PanelTile& tile, Direction direction) const {
    const auto placement = placementOrEmpty(tile);
    if (!placement) return std::nullopt;
    const auto r = static_cast<std::size_t>(placement->row);
    const auto k = static_cast<std::size_t>(placement->column);
    switch (direction) {
    case Direction::left:
        if (k >= 1) return rows[r][k - 1].tile;
        if (r >= 1) return rows[r - 1].back().tile;
        return std::nullopt;
    case Direction::right:
        if (k + 1 < rows[r].size()) return rows[r][k + 1].tile;
        if (r + 1 < rows.size()) return rows[r + 1].front().tile;
        return std::nullopt;
    case Direction::up:
    case Direction::down: {
        if (direction == Direction::up && r == 0) return std::nullopt;
        const auto target = direction == Direction::up ? r - 1 : r + 1;
        if (target >= rows.size()) return std::nullopt;
        const auto& row = rows[target];
        // A shorter row clamps to its last tile: from column 4 into a row of 2 goes to column 1.
        if (layout == Layout::panel) return row[std::min(k, row.size() - 1)].tile;
        // Row tiles differ in width: go to the one standing most nearly above or below.
        const double centre = placement->frame.midX();
        // On equal distances min_element keeps the first, so the tile further left wins.
        const auto nearest = std::min_element(row.begin(), row.end(), [&](const Placement& a, const Placement& b) {
            return std::abs(a.frame.midX() - centre) < std::abs(b.frame.midX() - centre);
        });
        return nearest->tile;
    }
    }
    return std::nullopt;
}

} // namespace trelis
