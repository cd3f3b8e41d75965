#include "Trelis/editor/EditorFlowLayout.h"

#include <algorithm>

namespace trelis {

namespace {

// Without a width proposed the strip still wraps, at a width a settings pane typically offers.
constexpr double unproposedWidth = 400;

} // namespace

std::vector<EditorFlowLayout::Row> EditorFlowLayout::makeRows(const std::vector<Size>& sizes, double width) const {
    std::vector<Entry> entries;
    entries.reserve(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) entries.push_back({i, sizes[i]});
    if (trailing) std::ranges::reverse(entries);
    std::vector<Row> rows(1);
    double x = 0;
    for (const auto& entry : entries) {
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

Size EditorFlowLayout::sizeThatFits(std::optional<double> width, FlowCache& cache) const {
    const double wanted = width.value_or(unproposedWidth);
    ensureRows(cache, wanted);
    double height = 0;
    for (const auto& row : cache.rows) {
        double tallest = 0;
        for (const auto& entry : row) tallest = std::max(tallest, entry.size.height);
        height += tallest;
    }
    height += spacing * static_cast<double>(cache.rows.size() - 1);
    return {wanted, height};
}

std::vector<Rect> EditorFlowLayout::place(Rect bounds, FlowCache& cache) const {
    ensureRows(cache, bounds.size.width);
    std::vector<Rect> frames(cache.sizes.size());
    double y = bounds.minY();
    for (const auto& row : cache.rows) {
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

Size EditorFlowLayout::sizeThatFits(ProposedSize proposal, const LayoutSubviews&, Cache* cache) const {
    return sizeThatFits(proposal.width, static_cast<FlowCache&>(*cache));
}

std::vector<Rect> EditorFlowLayout::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews&,
                                                  Cache* cache) const {
    auto frames = place(bounds, static_cast<FlowCache&>(*cache));
    if (placed) {
        std::vector<Rect> relative = frames;
        for (auto& frame : relative) frame.origin = {frame.minX() - bounds.minX(), frame.minY() - bounds.minY()};
        placed(relative);
    }
    return frames;
}

} // namespace trelis
