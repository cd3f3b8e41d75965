/*
 * Wraps measured children into rows and turns the rows into rectangles. Sizes are taken once when
 * the cache is made; both the size query and the placement then go through the cached rows, which
 * are rebuilt only when the width differs. Entries carry their child index from row building to
 * placement, so frames come back in child order whatever order the rows were filled in.
 */
#include "Trelis/editor/EditorFlowLayout.h"

#include <algorithm>
#include <cstddef>

namespace trelis {

namespace {

// Without a width proposed the strip still wraps, at a width a settings pane typically offers.
constexpr double unproposedWidth = 400;

} // namespace

// Fills rows greedily. With width 100, spacing 10 and three children 40 wide, trailing mode takes
// 2 and 1 (40 + 10 + 40 = 90), then wraps 0, giving rows {1, 2} and {0}.
std::vector<EditorFlowLayout::Row> EditorFlowLayout::makeRows(const std::vector<Size>& sizes, double width) const {
    std::vector<Entry> entries;
    entries.reserve(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        entries.push_back({i, i == spanning ? Size{width, sizes[i].height} : sizes[i]});
    if (trailing) std::ranges::reverse(entries);
    // Starting with one row means the result is never empty, even without children; rowsHeight
    // relies on that when it subtracts one from the unsigned row count.
    std::vector<Row> rows(1);
    double x = 0;
    for (const auto& entry : entries) {
        // The x > 0 test lets a child wider than the layout stay in a fresh row instead of leaving
        // an empty row before it.
        if (x > 0 && width < x + entry.size.width) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(entry);
        x += entry.size.width + spacing;
    }
    if (trailing)
        for (auto& row : rows) std::ranges::reverse(row);
    return rows;
}

void EditorFlowLayout::ensureRows(FlowCache& cache, double width) const {
    // Only the width is compared, so sizes changed after a build would not cause a new one.
    if (cache.built && cache.width == width) return;
    cache.rows = makeRows(cache.sizes, width);
    cache.width = width;
    cache.built = true;
    ++cache.rowBuilds;
}

std::unique_ptr<CustomLayout::Cache> EditorFlowLayout::makeCache(const LayoutSubviews& subviews) const {
    auto cache = std::make_unique<FlowCache>();
    for (const auto& subview : subviews) cache->sizes.push_back(subview.sizeThatFits({}));
    return cache;
}

double EditorFlowLayout::rowsHeight(const std::vector<Row>& rows) const {
    double height = 0;
    for (const auto& row : rows) {
        double tallest = 0;
        for (const auto& entry : row) tallest = std::max(tallest, entry.size.height);
        height += tallest;
    }
    return height + spacing * static_cast<double>(rows.size() - 1);
}

Size EditorFlowLayout::sizeThatFits(std::optional<double> width, FlowCache& cache) const {
    const double wanted = width.value_or(unproposedWidth);
    ensureRows(cache, wanted);
    return {wanted, rowsHeight(cache.rows)};
}

std::vector<Rect> EditorFlowLayout::placeRows(Rect bounds, const std::vector<Row>& rows, std::size_t count) const {
    // A child that appears in no row keeps this empty rectangle; restingPlaces uses that for the
    // gap.
    std::vector<Rect> frames(count, Rect{bounds.origin, {}});
    double y = bounds.minY();
    for (const auto& row : rows) {
        double rowWidth = 0, tallest = 0;
        for (const auto& entry : row) {
            rowWidth += entry.size.width;
            tallest = std::max(tallest, entry.size.height);
        }
        double x = bounds.minX();
        if (trailing && !row.empty())
            x = std::max(bounds.minX(), bounds.maxX() - (spacing * static_cast<double>(row.size() - 1) + rowWidth));
        for (const auto& entry : row) {
            frames[entry.index] = Rect{{x, y}, entry.size};
            x += entry.size.width + spacing;
        }
        y += tallest + spacing;
    }
    return frames;
}

std::vector<Rect> EditorFlowLayout::place(Rect bounds, FlowCache& cache) const {
    ensureRows(cache, bounds.size.width);
    return placeRows(bounds, cache.rows, cache.sizes.size());
}

std::vector<Rect> EditorFlowLayout::restingPlaces(Rect bounds, const FlowCache& cache) const {
    if (!gap || *gap >= cache.sizes.size()) return placeRows(bounds, makeRows(cache.sizes, bounds.size.width), cache.sizes.size());
    std::vector<Size> others = cache.sizes;
    others.erase(others.begin() + static_cast<std::ptrdiff_t>(*gap));
    auto rows = makeRows(others, bounds.size.width);
    // Back to the children's own places: every child after the gap stands one further on.
    for (auto& row : rows)
        for (auto& entry : row)
            if (entry.index >= *gap) ++entry.index;
    // The count still includes the gap child, so the result lines up with the child list.
    return placeRows(bounds, rows, cache.sizes.size());
}

Size EditorFlowLayout::sizeThatFits(ProposedSize proposal, const LayoutSubviews&, Cache* cache) const {
    return sizeThatFits(proposal.width, static_cast<FlowCache&>(*cache));
}

std::vector<Rect> EditorFlowLayout::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews&,
                                                  Cache* cache) const {
    auto& flow = static_cast<FlowCache&>(*cache);
    auto frames = place(bounds, flow);
    // Needs the rows place() has just ensured for this width. The height reported still counts the
    // gap's tile, even when the resting places leave it out.
    if (placed) {
        const Rect origin{{0, 0}, bounds.size};
        placed(gap ? restingPlaces(origin, flow) : placeRows(origin, flow.rows, flow.sizes.size()), rowsHeight(flow.rows));
    }
    return frames;
}

} // namespace trelis
