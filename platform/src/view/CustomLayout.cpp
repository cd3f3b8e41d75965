/*
 * Lets a custom layout measure its children through ViewLayout, and provides the layout that fills
 * lines from left to right. makeCache has to come first: measuring and placing read the children's
 * sizes from the cache, not from the subviews they are handed.
 */
#include "platform/view/CustomLayout.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Each child's ideal size, asked once per pass; and the lines for the last width asked, which a
// container asks again when it places what it measured.
struct FlowCache final : CustomLayout::Cache {
    std::vector<Size> ideal;
    std::optional<double> linesWidth;
    std::vector<Rect> frames;  // from the top left of the container
    Size extent;
};

// Wraps when the next child would pass the width. With width 100, spacing 10 and children 40 wide,
// they start at 0 and 50, and the third, due at 100, opens a new line.
FlowCache& lines(FlowCache& cache, std::optional<double> width, double spacing, double lineSpacing) {
    if (width && std::isinf(*width)) width = std::nullopt;
    // Only the width is compared, so one cache must not serve different spacings.
    if (!cache.frames.empty() && cache.linesWidth == width) return cache;
    cache.linesWidth = width;
    cache.frames.clear();
    double x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const Size& size : cache.ideal) {
        // The test on x keeps a child wider than the line from leaving an empty line before it.
        if (x > 0 && width && x + size.width > *width) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        cache.frames.push_back(Rect::make(x, y, size.width, size.height));
        widest = std::max(widest, x + size.width);
        lineHeight = std::max(lineHeight, size.height);
        x += size.width + spacing;
    }
    cache.extent = {widest, cache.ideal.empty() ? 0 : y + lineHeight};
    return cache;
}

} // namespace

Size LayoutSubview::sizeThatFits(ProposedSize proposal) const { return layout->subviewSize(*view, proposal, *environment); }

double LayoutSubview::priority() const { return ViewLayout::priorityOf(view->content()); }

std::unique_ptr<CustomLayout::Cache> FlowLayout::makeCache(const LayoutSubviews& subviews) const {
    auto cache = std::make_unique<FlowCache>();
    for (const auto& subview : subviews) cache->ideal.push_back(subview.sizeThatFits({}));
    return cache;
}

Size FlowLayout::sizeThatFits(ProposedSize proposal, const LayoutSubviews&, Cache* cache) const {
    return lines(static_cast<FlowCache&>(*cache), proposal.width, spacing, lineSpacing).extent;
}

std::vector<Rect> FlowLayout::placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews&, Cache* cache) const {
    std::vector<Rect> frames = lines(static_cast<FlowCache&>(*cache), proposal.width, spacing, lineSpacing).frames;
    // Shifts a copy; the cached frames stay relative to the container.
    for (Rect& frame : frames) frame.origin = {frame.minX() + bounds.minX(), frame.minY() + bounds.minY()};
    return frames;
}

} // namespace trelis
