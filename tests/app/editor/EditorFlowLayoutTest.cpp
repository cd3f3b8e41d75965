// The editor's flow: rows that wrap at the width, in trailing mode filled from the end of the child
// list and right-aligned, so the order starts in the bottom row.

#include "Trelis/editor/EditorFlowLayout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace trelis::test {
namespace {

std::vector<std::vector<std::size_t>> rowIndices(const std::vector<EditorFlowLayout::Row>& rows) {
    std::vector<std::vector<std::size_t>> out;
    for (const auto& row : rows) {
        out.emplace_back();
        for (const auto& entry : row) out.back().push_back(entry.index);
    }
    return out;
}

EditorFlowLayout::FlowCache cacheOf(std::vector<Size> sizes) {
    EditorFlowLayout::FlowCache cache;
    cache.sizes = std::move(sizes);
    return cache;
}

TEST(EditorFlowLayoutTest, RowsWrapAtTheWidthAndTrailingModeStartsTheOrderInTheBottomRow) {
    const std::vector<Size> five(5, Size{30, 20});
    struct Case {
        const char* name;
        std::vector<Size> sizes;
        bool trailing;
        double width;
        std::vector<std::vector<std::size_t>> rows;
    };
    const Case cases[] = {
        {"trailing", five, true, 100, {{3, 4}, {1, 2}, {0}}},
        {"leading", five, false, 100, {{0, 1}, {2, 3}, {4}}},
        {"exactly the width", {{47, 20}, {47, 20}}, false, 100, {{0, 1}}},
        {"a point over", {{47, 20}, {48, 20}}, false, 100, {{0}, {1}}},
        {"wider than the width stands alone", {{150, 20}, {10, 20}}, false, 100, {{0}, {1}}},
        {"no children", {}, true, 100, {{}}},
    };
    for (const auto& each : cases) {
        EditorFlowLayout flow(6, each.trailing);
        EXPECT_EQ(rowIndices(flow.makeRows(each.sizes, each.width)), each.rows) << each.name;
    }
}

TEST(EditorFlowLayoutTest, TrailingRowsAreRightAlignedAndEveryChildSitsAtItsRowsTop) {
    EditorFlowLayout flow(6, true);
    auto cache = cacheOf({{30, 20}, {30, 10}, {30, 24}, {30, 20}, {30, 20}});
    const Rect bounds = Rect::make(10, 50, 100, 200);
    auto frames = flow.place(bounds, cache);
    ASSERT_EQ(frames.size(), 5u);
    // Top row (3, 4) starts at the right edge minus two tiles and a gap.
    EXPECT_EQ(frames[3], Rect::make(110 - 66, 50, 30, 20));
    EXPECT_EQ(frames[4], Rect::make(110 - 30, 50, 30, 20));
    // Middle row (1, 2): as high as its tallest child, both at its top.
    EXPECT_EQ(frames[1].minY(), 76);
    EXPECT_EQ(frames[2].minY(), 76);
    EXPECT_EQ(frames[1].minX(), 110 - 66);
    // Bottom row (0), right-aligned alone.
    EXPECT_EQ(frames[0], Rect::make(80, 76 + 24 + 6, 30, 20));

    EditorFlowLayout leading(6, false);
    auto again = cacheOf({{30, 20}, {30, 20}, {30, 20}});
    auto placed = leading.place(bounds, again);
    EXPECT_EQ(placed[0].minX(), 10);
    EXPECT_EQ(placed[2].minX(), 10);
}

TEST(EditorFlowLayoutTest, TheGapIsMeasuredOutOfWhereTheOtherChildrenRest) {
    // Three tiles fill the one row of 102 pt; a gap anywhere among them opens a second row.
    const std::vector<Size> tiles(3, Size{30, 20});
    const Rect bounds = Rect::make(0, 0, 102, 46);
    EditorFlowLayout plain(6, true);
    auto without = cacheOf(tiles);
    const auto resting = plain.place(bounds, without);

    for (std::size_t gapAt = 0; gapAt <= tiles.size(); ++gapAt) {
        std::vector<Size> sizes = tiles;
        sizes.insert(sizes.begin() + static_cast<std::ptrdiff_t>(gapAt), Size{34, 20});
        EditorFlowLayout flow(6, true, {}, gapAt);
        auto cache = cacheOf(sizes);
        const auto placed = flow.place(bounds, cache);
        const auto measured = flow.restingPlaces(bounds, cache);
        ASSERT_EQ(measured.size(), sizes.size());
        EXPECT_TRUE(measured[gapAt].isEmpty()) << gapAt;
        for (std::size_t child = 0, tile = 0; child < sizes.size(); ++child) {
            if (child == gapAt) continue;
            EXPECT_EQ(measured[child], resting[tile++]) << "gap at " << gapAt << ", child " << child;
        }
        // Where the gap really pushed the tiles differs: it opened a second row.
        EXPECT_EQ(cache.rows.size(), 2u) << gapAt;
        EXPECT_NE(placed, measured) << gapAt;
    }
}

TEST(EditorFlowLayoutTest, PlacementTellsTheRestingPlacesAndTheRowsHeight) {
    std::vector<Rect> heard;
    double heardHeight = -1;
    auto flow = std::make_shared<EditorFlowLayout>(
        6, true,
        [&](const std::vector<Rect>& resting, double height) {
            heard = resting;
            heardHeight = height;
        },
        std::size_t{0});
    auto cache = cacheOf({{34, 20}, {30, 20}, {30, 20}, {30, 20}});
    const Rect bounds = Rect::make(40, 70, 102, 46);
    flow->placeSubviews(bounds, {}, {}, &cache);
    // Relative to the bounds, without the gap: the three tiles in one row.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[1], Rect::make(0, 0, 30, 20));
    EXPECT_EQ(heard[2], Rect::make(36, 0, 30, 20));
    EXPECT_EQ(heard[3], Rect::make(72, 0, 30, 20));
    // The rows as placed, the gap's row included.
    EXPECT_EQ(heardHeight, 46);
}

TEST(EditorFlowLayoutTest, SizeIsTheProposedWidthOr400AndRowsAreBuiltOncePerWidth) {
    EditorFlowLayout flow(6, true);
    auto cache = cacheOf({{30, 20}, {30, 20}, {30, 20}, {30, 20}, {30, 20}});
    EXPECT_EQ(flow.sizeThatFits(100.0, cache), (Size{100, 20 * 3 + 6 * 2}));
    EXPECT_EQ(flow.sizeThatFits(100.0, cache), (Size{100, 72}));
    flow.place(Rect::make(0, 0, 100, 72), cache);
    EXPECT_EQ(cache.rowBuilds, 1);
    // No width proposed: 400 wide, one row.
    EXPECT_EQ(flow.sizeThatFits(std::nullopt, cache), (Size{400, 20}));
    EXPECT_EQ(cache.rowBuilds, 2);

    auto empty = cacheOf({});
    EXPECT_EQ(flow.sizeThatFits(250.0, empty), (Size{250, 0}));
    EXPECT_TRUE(flow.place(Rect::make(0, 0, 250, 0), empty).empty());
}

} // namespace
} // namespace trelis::test
