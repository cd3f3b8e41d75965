#pragma once

// Rows that wrap at the available width. In trailing mode the rows fill from the end of the child
// list and each row is right-aligned, so the last children stand in the top row, the first ones in
// the bottom row, and every row reads left to right in child order: the section strips rely on that
// to turn a pointer position into a place in the order. (The view layer's own flow is leading and
// one line without a width; this one answers 400 pt wide then.)

#include "platform/view/CustomLayout.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace trelis {

class EditorFlowLayout final : public CustomLayout {
public:
    struct Entry {
        std::size_t index = 0;
        Size size;
        bool operator==(const Entry&) const = default;
    };
    using Row = std::vector<Entry>;

    struct FlowCache : Cache {
        std::vector<Size> sizes;
        double width = 0;
        bool built = false;  // no rows until the first width is known
        std::vector<Row> rows;
        int rowBuilds = 0;   // how often rows were built; what the cache saves shows here
    };

    // After each placement `placed` hears where the children rest, relative to the top left of the
    // layout's bounds, and how tall the placed rows are. A child named `gap` (the gap a dragged tile
    // would land in) is measured out: the others are heard where they stand without it, so a drop
    // target reading them sees the same tiles wherever the gap moves; the gap's own entry is empty.
    // A child named `spanning` (an empty strip's invitation) takes a row of its own, as wide as
    // the layout, so its content can centre in it.
    using Placed = std::function<void(const std::vector<Rect>& resting, double height)>;
    EditorFlowLayout(double spacing, bool trailing, Placed placed = {}, std::optional<std::size_t> gap = std::nullopt,
                     std::optional<std::size_t> spanning = std::nullopt)
        : spacing(spacing), trailing(trailing), placed(std::move(placed)), gap(gap), spanning(spanning) {}

    std::vector<Row> makeRows(const std::vector<Size>& sizes, double width) const;
    // Where the children stand in `bounds` with the gap child taken out (every child when there
    // is none); the gap's entry is an empty rectangle at the bounds' top left.
    std::vector<Rect> restingPlaces(Rect bounds, const FlowCache& cache) const;

    std::unique_ptr<Cache> makeCache(const LayoutSubviews& subviews) const override;
    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews, Cache* cache) const override;
    std::vector<Rect> placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews& subviews,
                                    Cache* cache) const override;

    // The same two steps over measured sizes, for callers that have no subviews.
    Size sizeThatFits(std::optional<double> width, FlowCache& cache) const;
    std::vector<Rect> place(Rect bounds, FlowCache& cache) const;

private:
    void ensureRows(FlowCache& cache, double width) const;
    std::vector<Rect> placeRows(Rect bounds, const std::vector<Row>& rows, std::size_t count) const;
    double rowsHeight(const std::vector<Row>& rows) const;

    double spacing;
    bool trailing;
    Placed placed;
    std::optional<std::size_t> gap;
    std::optional<std::size_t> spanning;
};

} // namespace trelis
