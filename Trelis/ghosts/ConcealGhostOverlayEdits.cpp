// Edits of bar pictures before they go on a cover: spans made transparent, everything right of a
// point wiped with a column of plain bar; and the item-layout signature the twins compare.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/GhostGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trelis {

using ghostgeometry::rounded;

// Works on copies: the three picture edits take pixels from barBitmap, change the copy and wrap it
// in a new snapshot with the old frame and time, so holders of the source picture see no change.
// Positions come in as points and become pixels through the snapshot's scale and the frame's left
// edge. A snapshot without an image, or one that barBitmap refuses, comes back as it was. The
// layout signature stands apart and reads only item frames.
std::vector<ConcealGhostOverlay::BarSnapshot> ConcealGhostOverlay::clearingColumns(
    const std::vector<BarSnapshot>& snapshots, const std::vector<ClearSpan>& spans) {
    if (spans.empty()) return snapshots;
    std::vector<BarSnapshot> edited;
    edited.reserve(snapshots.size());
    for (const auto& snapshot : snapshots) {
        // Passed through rather than dropped, so the result lines up with the input index by
        // index.
        if (!snapshot.image) {
            edited.push_back(snapshot);
            continue;
        }
        auto bitmap = barBitmap(*snapshot.image, snapshot.image->width, snapshot.image->height);
        if (!bitmap) {
            edited.push_back(snapshot);
            continue;
        }
        const double s = snapshot.scale();
        const double left = snapshot.windowFrame.minX();
        for (const auto& span : spans) {
            // Edges round to whole pixels and are clamped to the picture. At scale 2 with the
            // frame at 100, a span from 110 to 120.3 clears columns 20 to 40, as the end, 41, is
            // exclusive.
            const auto first = std::max<std::int64_t>(rounded(s * (span.lower - left)), 0);
            const auto end = std::min<std::int64_t>(rounded(s * (span.upper - left)), bitmap->width);
            if (end <= first) continue;
            for (int row = 0; row < bitmap->height; ++row)
                std::memset(&bitmap->bytes[static_cast<std::size_t>(row) * bitmap->bytesPerRow() +
                                           static_cast<std::size_t>(first) * 4],
                            0, static_cast<std::size_t>(end - first) * 4);
        }
        edited.push_back({std::make_shared<const Bitmap>(std::move(*bitmap)), snapshot.windowFrame, snapshot.takenAt});
    }
    return edited;
}

// Spans that share a partly covered column fade it one after the other, so their effects multiply.
ConcealGhostOverlay::BarSnapshot ConcealGhostOverlay::clearingRects(const BarSnapshot& snapshot,
                                                                    const std::vector<ClearSpan>& spans) {
    if (spans.empty() || !snapshot.image) return snapshot;
    auto bitmap = barBitmap(*snapshot.image, snapshot.image->width, snapshot.image->height);
    if (!bitmap) return snapshot;
    const double s = snapshot.scale();
    const double left = snapshot.windowFrame.minX();
    // The edges are not snapped to pixels: a pixel the rectangle covers in part keeps the rest of
    // its coverage.
    for (const auto& span : spans) {
        const double x0 = s * (span.lower - left);
        const double x1 = x0 + s * (span.upper - span.lower);
        if (!(x1 > x0)) continue;
        const int first = std::max(0, static_cast<int>(std::floor(x0)));
        const int end = std::min(bitmap->width, static_cast<int>(std::ceil(x1)));
        for (int column = first; column < end; ++column) {
            // With x0 = 10.25 and x1 = 12.5, column 10 is covered by 0.75 and keeps a quarter,
            // column 11 is cleared, and column 12 keeps half.
            const double covered = std::min<double>(column + 1, x1) - std::max<double>(column, x0);
            if (covered <= 0) continue;
            const double keep = 1 - std::min(covered, 1.0);
            for (int row = 0; row < bitmap->height; ++row) {
                auto* p = &bitmap->bytes[static_cast<std::size_t>(row) * bitmap->bytesPerRow() +
                                         static_cast<std::size_t>(column) * 4];
                // Alpha shrinks by the same factor as the colours, so the pixel fades without
                // changing its tint.
                for (int channel = 0; channel < 4; ++channel)
                    p[channel] = static_cast<std::uint8_t>(std::lround(p[channel] * keep));
            }
        }
    }
    return {std::make_shared<const Bitmap>(std::move(*bitmap)), snapshot.windowFrame, snapshot.takenAt};
}

ConcealGhostOverlay::BarSnapshot ConcealGhostOverlay::smearRight(const BarSnapshot& snapshot, double x) {
    if (!snapshot.image) return snapshot;
    const double s = snapshot.scale();
    const double edge = std::floor(s * (x - snapshot.windowFrame.minX()));
    const int width = snapshot.image->width;
    // An edge outside the picture, or within two pixels of its left end, leaves nothing to wipe or
    // too little bar to copy from.
    if (!(edge >= 2) || edge >= width) return snapshot;
    const int g = static_cast<int>(edge);
    // The search starts just left of the edge and goes at most 24 points further left; if it finds
    // no plain column it gives back g - 1.
    const int source = cleanBarColumn(snapshot.image, g - 1, static_cast<int>(s * 24));
    if (source != g - 1)
        log("ghost: smear column " + std::to_string(g - 1 - source) +
            "px further left — the one at the edge held ink, not bar");
    auto bitmap = barBitmap(*snapshot.image, width, snapshot.image->height);
    if (!bitmap) return snapshot;
    for (int row = 0; row < bitmap->height; ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(&bitmap->bytes[static_cast<std::size_t>(row) * bitmap->bytesPerRow()]);
        // The source column lies left of g, so the fill never overwrites the pixel it copies. Each
        // row repeats its own pixel, which keeps the bar's vertical shading.
        std::fill(line + g, line + width, line[source]);
    }
    return {std::make_shared<const Bitmap>(std::move(*bitmap)), snapshot.windowFrame, snapshot.takenAt};
}

std::vector<std::int64_t> ConcealGhostOverlay::itemLayoutSignature(const std::function<std::vector<Rect>()>& frames) {
    std::vector<std::int64_t> signature;
    if (!frames) return signature;
    // Half-point steps packed into one number: a frame at 100.5 with width 24 gives 201 * 10000 +
    // 48 = 2010048.
    for (const auto& frame : frames()) signature.push_back(rounded(2 * frame.minX()) * 10000 + rounded(2 * frame.width()));
    // Sorting makes the signature independent of the order in which the frames arrive; duplicates
    // stay.
    std::sort(signature.begin(), signature.end());
    return signature;
}

} // namespace trelis
