/*
 * Turns pill trees in global points into pixel work on one shared capture. The region is chosen
 * first, the motion checks then judge whether the capture can be used, and the cut comes last; all
 * pixel rects go through one conversion, so capture origin and scale must be those the picture was
 * taken with.
 */
#include "Trelis/live/PillStill.h"

#include "Trelis/live/LivePictures.h"

#include <algorithm>
#include <cmath>

namespace trelis::PillStill {

Rect captureRect(const std::vector<Rect>& visuals) {
    if (visuals.empty()) return {};
    const Rect all = boundsOf(visuals);
    const double minX = std::floor(all.minX()), minY = std::floor(all.minY());
    // The width is taken between the rounded edges, not rounded by itself: 10.4 to 52.2 gives 10
    // to 53, while a width of 41.8 rounded up from 10 would end at 52 and lose a sliver.
    return Rect::make(minX, minY, std::ceil(all.maxX()) - minX, std::ceil(all.maxY()) - minY);
}

Rect toPixels(const Rect& frame, Point origin, double scale) {
    return Rect::make((frame.minX() - origin.x) * scale, (frame.minY() - origin.y) * scale, frame.width() * scale,
                      frame.height() * scale);
}

std::vector<Rect> motionRects(const PillTree& tree, const Rect& capture, double scale) {
    std::vector<Rect> out;
    auto grown = [&](const Rect& frame) {
        const Rect r = toPixels(frame, capture.origin, scale);
        out.push_back(Rect::make(r.minX() - 3, r.minY() - 3, r.width() + 6, r.height() + 6));
    };
    for (const auto& node : tree.staticTextNodes()) grown(node.frame);
    for (const auto& node : tree.imageChildren(tree.frame)) grown(node.frame);
    return out;
}

std::optional<std::string> movedDuringCapture(const PillTree& before, const PillTree& after) {
    // Looks are relative to the pill, so a pill that moved as a whole passes here and is caught by
    // the next check. The signatures come last and find texts that slid inside a pill.
    if (auto change = PillTree::Look::describeChange(before.look(before.frame), after.look(after.frame))) return change;
    if (std::abs(after.frame.minX() - before.frame.minX()) > 1.5 || std::abs(after.frame.minY() - before.frame.minY()) > 1.5)
        return "moved " + std::to_string(static_cast<long long>(before.frame.minX())) + " → " +
               std::to_string(static_cast<long long>(after.frame.minX()));
    if (!lookSignaturesMatch(lookFromTree(before.nodes, before.frame), lookFromTree(after.nodes, after.frame)))
        return "its texts or logos slid";
    return std::nullopt;
}

std::optional<Bitmap> cut(const Bitmap& capture, const Rect& captureRect, double scale, const PillTree& tree) {
    const Rect visual = tree.visualFrame(tree.frame);
    const Rect crop = toPixels(visual, captureRect.origin, scale);
    const int x = static_cast<int>(std::floor(crop.minX())), y = static_cast<int>(std::floor(crop.minY()));
    const int w = static_cast<int>(std::ceil(crop.maxX())) - x, h = static_cast<int>(std::ceil(crop.maxY())) - y;
    Bitmap still = capture.cropped(x, y, w, h);
    if (still.isEmpty()) return std::nullopt;
    // The crop's corner goes back to points from the whole pixel it was cut at: pixel 20 at scale
    // 2 in a capture from x 100 is 110. Using the unrounded frame instead would shift the text
    // rects and the clip by part of a pixel.
    const Point cropOrigin{captureRect.minX() + std::max(x, 0) / scale, captureRect.minY() + std::max(y, 0) / scale};
    std::vector<Rect> texts;
    for (const auto& node : tree.staticTextNodes()) texts.push_back(toPixels(node.frame, cropOrigin, scale));
    // The mirror draws its own texts over the still, so the pill's must not show through.
    still = imageCrop(still, texts);
    return imageClippedToRoundedRect(still, toPixels(tree.frame, cropOrigin, scale));
}

} // namespace trelis::PillStill
