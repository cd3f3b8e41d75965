/*
 * Checks how tiles are laid out and walked through with the arrow keys. The panel layout uses
 * square tiles in a limited number of columns, while the row layout packs tiles of differing
 * widths up to a maximum width. Row breaks in the list start a new group in the panel and become
 * dividers in a row. The small builders fix the constructor arguments that a test does not vary.
 */
#include "core/panel/PanelGrid.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Layout = PanelGrid::Layout;
using Direction = PanelGrid::Direction;

PanelTile t(int n) { return PanelTile::item(ItemID{"bundle:t" + std::to_string(n)}); }

std::vector<PanelTile> tiles(int count) {
    std::vector<PanelTile> out;
    for (int i = 0; i < count; ++i) out.push_back(t(i));
    return out;
}

std::vector<std::size_t> rowLengths(const PanelGrid& grid) {
    std::vector<std::size_t> out;
    for (const auto& row : grid.rows) out.push_back(row.size());
    return out;
}

PanelGrid panel(const std::vector<PanelTile>& list, std::optional<int> columns, int minimumColumns = 0) {
    return PanelGrid(list, columns, Layout::panel, false, minimumColumns, std::nullopt, {}, std::nullopt);
}

// Asks for names as well, which the row layout ignores; a tile missing from the widths gets the
// smallest width.
PanelGrid row(const std::vector<PanelTile>& list, std::optional<double> maxWidth,
              const std::unordered_map<PanelTile, double>& widths = {}) {
    return PanelGrid(list, std::nullopt, Layout::row, true, 0, maxWidth, widths, std::nullopt);
}

TEST(PanelGridTest, EmptyGrid) {
    // A list holding only a row break counts as empty too.
    for (const auto& grid : {panel({}, std::nullopt), row({}, 100), panel({PanelTile::rowBreak()}, 3)}) {
        EXPECT_TRUE(grid.rows.empty());
        EXPECT_TRUE(grid.dividers.empty());
        EXPECT_EQ(grid.columnCount, 0);
        EXPECT_EQ(grid.contentSize, Size{});
        EXPECT_EQ(grid.firstTile(), std::nullopt);
    }
}

TEST(PanelGridTest, PanelRowsOfTheColumnCount) {
    const auto grid = panel(tiles(12), std::nullopt);
    EXPECT_EQ(grid.columnCount, 5);
    EXPECT_EQ(rowLengths(grid), (std::vector<std::size_t>{5, 5, 2}));
    // Tiles are 44 wide and 6 apart: 5 * 44 + 4 * 6 = 244 across, and 3 * 44 + 2 * 6 = 144 down.
    EXPECT_EQ(grid.contentSize, (Size{244, 144}));
    // Tile 7 is in row 1, column 2, so it starts at 2 * 50 = 100 and 1 * 50 = 50.
    EXPECT_EQ(grid.frame(t(7)), Rect::make(100, 50, 44, 44));
    EXPECT_EQ(grid.positions.at(t(7)), (PanelGrid::Placement{t(7), 1, 2, Rect::make(100, 50, 44, 44)}));
    EXPECT_FALSE(grid.showsNames);
}

TEST(PanelGridTest, GroupsStartNewRowsWithAGap) {
    const std::vector list{t(0), t(1), PanelTile::rowBreak(), t(2), t(3)};
    const auto grid = panel(list, 5);
    // The longest group has two tiles, so the count shrinks to 2 although 5 are allowed.
    EXPECT_EQ(grid.columnCount, 2);
    EXPECT_EQ(rowLengths(grid), (std::vector<std::size_t>{2, 2}));
    // A new group starts 16 below the row above instead of the usual 6: 44 + 16 = 60.
    EXPECT_EQ(grid.frame(t(2))->minY(), 60);
    // The minimum widens the grid beyond its longest group.
    EXPECT_EQ(panel(list, 5, 4).columnCount, 4);
}

TEST(PanelGridTest, ColumnCountRules) {
    struct Case {
        int tileCount;
        std::optional<int> columns;
        int minimumColumns;
        int expected;
    };
    // The requested count defaults to 5, is at least 1 and is cut to the tiles there are; then the
    // minimum applies. One tile with 9 columns gives 1, but with a minimum of 6 gives 6.
    const std::vector<Case> cases{
        {12, std::nullopt, 0, 5}, {12, 1, 0, 1}, {12, -3, 0, 1}, {12, 7, 0, 7}, {1, 9, 0, 1},
        {1, 9, 1, 1},             {1, 9, 6, 6},  {0, 9, -1, 1},  {3, 9, 0, 3},
    };
    for (const auto& each : cases) {
        // The rule yields 1 column for no tiles, as panelColumnCount shows below, but an empty
        // grid reports 0.
        EXPECT_EQ(panel(tiles(each.tileCount), each.columns, each.minimumColumns).columnCount,
                  each.tileCount == 0 ? 0 : each.expected)
            << each.tileCount << " tiles";
    }
    EXPECT_EQ(PanelGrid::panelColumnCount({}, std::nullopt), 1);
    EXPECT_EQ(PanelGrid::panelColumnCount(tiles(3), std::nullopt), 3);
    EXPECT_EQ(PanelGrid::panelColumnCount(tiles(9), 4), 4);
}

TEST(PanelGridTest, NamedMetricsOnlyInThePanel) {
    const auto named = PanelGrid(tiles(1), std::nullopt, Layout::panel, true, 0, std::nullopt, {}, std::nullopt);
    EXPECT_TRUE(named.showsNames);
    EXPECT_EQ(named.metrics, PanelMetrics::panelWithNames);
    const auto rowGrid = row(tiles(1), std::nullopt);
    EXPECT_FALSE(rowGrid.showsNames);
    EXPECT_EQ(rowGrid.metrics, PanelMetrics::row);
}

TEST(PanelGridTest, RowTileWidths) {
    const auto& metrics = PanelMetrics::row;
    // A tile is its content plus 6, rounded up and kept within 34 to 68: 49.2 gives 55.2 and so
    // 56, 100 is cut to 68 and 10 is raised to 34.
    EXPECT_EQ(metrics.tileWidth(50), 56);
    EXPECT_EQ(metrics.tileWidth(100), 68);
    EXPECT_EQ(metrics.tileWidth(10), 34);
    EXPECT_EQ(metrics.tileWidth(49.2), 56);
    EXPECT_EQ(metrics.tileWidth(std::nullopt), 34);
    // A width that is not finite counts as unknown and gets the minimum, not the maximum.
    EXPECT_EQ(metrics.tileWidth(std::numeric_limits<double>::infinity()), 34);
    EXPECT_EQ(metrics.tileWidth(std::numeric_limits<double>::quiet_NaN()), 34);

    const auto grid = row({t(0), t(1)}, std::nullopt, {{t(0), 50}});
    EXPECT_EQ(grid.frame(t(0)), Rect::make(0, 0, 56, 28));
    EXPECT_EQ(grid.frame(t(1)), Rect::make(56, 0, 34, 28));
    EXPECT_EQ(grid.tileWidth(t(0)), 56);
    // A tile outside the grid still gets an answer, the minimum width.
    EXPECT_EQ(grid.tileWidth(t(9)), 34);
    EXPECT_EQ(grid.wellSize(56), (Size{56, 28}));
    // In the panel the well stays 44 square whatever width is passed.
    EXPECT_EQ(panel(tiles(1), 3).wellSize(56), (Size{44, 44}));
}

TEST(PanelGridTest, RowDividersOnlyBetweenTiles) {
    const auto grid = row({PanelTile::rowBreak(), t(0), PanelTile::rowBreak(), t(1), PanelTile::rowBreak()}, std::nullopt);
    EXPECT_EQ(rowLengths(grid), std::vector<std::size_t>{2});
    // The divider takes 13 between the tiles: 34 + 13 + 34 = 81. Breaks at either end of the list
    // leave no divider.
    EXPECT_EQ(grid.dividers, std::vector{Rect::make(34, 0, 13, 28)});
    EXPECT_EQ(grid.frame(t(1)), Rect::make(47, 0, 34, 28));
    EXPECT_EQ(grid.contentSize, (Size{81, 28}));
}

TEST(PanelGridTest, RowsAreBalanced) {
    const auto grid = row(tiles(7), 100);
    // Two tiles take 68 and three would take 102, over the limit of 100, so rows hold two.
    EXPECT_EQ(rowLengths(grid), (std::vector<std::size_t>{2, 2, 2, 1}));
    EXPECT_EQ(grid.columnCount, 2);
    // Rows are 28 high and 2 apart: 4 * 28 + 3 * 2 = 118.
    EXPECT_EQ(grid.contentSize, (Size{68, 118}));
    EXPECT_EQ(grid.frame(t(6)), Rect::make(0, 90, 34, 28));
}

TEST(PanelGridTest, RowClosesEarlyWhenADividerWouldOverflow) {
    // Two tiles fit in 80 wide, but not with a divider between them.
    const auto grid = row({t(0), PanelTile::rowBreak(), t(1)}, 80);
    // With the divider the row needs 34 + 13 + 34 = 81; once the tiles are on separate rows the
    // divider is dropped.
    EXPECT_EQ(rowLengths(grid), (std::vector<std::size_t>{1, 1}));
    EXPECT_TRUE(grid.dividers.empty());
}

TEST(PanelGridTest, ATilePlacedTwiceKeepsItsFirstPlace) {
    const auto grid = panel({t(0), t(1), t(0)}, 5);
    // The repeat stands in column 2, and taking its place instead would move the tile that
    // navigation starts from.
    EXPECT_EQ(grid.positions.at(t(0)).column, 0);
}

TEST(PanelGridTest, PanelNavigation) {
    // Rows of 5 and 2.
    const auto grid = panel(tiles(7), std::nullopt);
    // Left and right run on across row ends, but stop at the first and last tile.
    EXPECT_EQ(grid.neighbour(t(5), Direction::left), t(4));
    EXPECT_EQ(grid.neighbour(t(0), Direction::left), std::nullopt);
    EXPECT_EQ(grid.neighbour(t(4), Direction::right), t(5));
    EXPECT_EQ(grid.neighbour(t(6), Direction::right), std::nullopt);
    // Column 4 does not exist in the shorter row, so moving down lands on its last tile.
    EXPECT_EQ(grid.neighbour(t(4), Direction::down), t(6));
    EXPECT_EQ(grid.neighbour(t(6), Direction::up), t(1));
    EXPECT_EQ(grid.neighbour(t(2), Direction::up), std::nullopt);
    // A tile that is not in the grid has no neighbour.
    EXPECT_EQ(grid.neighbour(t(9), Direction::up), std::nullopt);
}

TEST(PanelGridTest, RowNavigationGoesToTheNearestCentre) {
    // Row 0: 68 + 34; row 1: 34 + 34 + 34.
    const auto grid = row(tiles(5), 103, {{t(0), 100}});
    // The later steps rely on this shape: 68 + 34 = 102 fits in 103, and so do three tiles of 34.
    ASSERT_EQ(rowLengths(grid), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(grid.neighbour(t(1), Direction::down), t(4)); // centre 85 against 17, 51, 85
    EXPECT_EQ(grid.neighbour(t(3), Direction::up), t(0));   // centre 51: 34 against 34 away, the earlier wins
}

} // namespace
} // namespace trelis
