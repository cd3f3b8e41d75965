// Pure picture work on the covers' and mirrors' pictures (4 bytes a pixel, premultiplied, rows top
// first): nothing here keeps state.

#include "Trelis/live/LivePictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace trelis {

namespace {

bool wellFormed(const Bitmap& image) {
    return !image.isEmpty() &&
           image.bytes.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * Bitmap::bytesPerPixel;
}

std::size_t offset(const Bitmap& image, int x, int y) {
    return static_cast<std::size_t>(y) * image.bytesPerRow() + static_cast<std::size_t>(x) * Bitmap::bytesPerPixel;
}

} // namespace

namespace LivePictures {

std::shared_ptr<Layer> cropLayer(const ConcealGhostOverlay::BarSnapshot& picture, double x1, double x2) {
    if (!picture.image || !wellFormed(*picture.image) || picture.windowFrame.width() <= 0) return nullptr;
    const auto& image = *picture.image;
    const double s = image.width / picture.windowFrame.width();
    const auto l = static_cast<long long>(std::round(s * (x1 - picture.windowFrame.minX())));
    const auto r = static_cast<long long>(std::round(s * (x2 - picture.windowFrame.minX())));
    // The first column is refused too: a stretch that begins there reaches past the picture.
    if (l <= 0 || r > image.width || r - l <= 8) return nullptr;
    auto cut = image.cropped(static_cast<int>(l), 0, static_cast<int>(r - l), image.height);
    if (cut.isEmpty()) return nullptr;
    auto layer = Layer::make();
    layer->setContents(std::make_shared<const Bitmap>(std::move(cut)));
    layer->setFrame(Rect::make(0, 0, static_cast<double>(r - l) / s, picture.windowFrame.height()));
    return layer;
}

PillFont pillFont(bool condensed, double size) {
    if (condensed) return {size, true, false, -0.35};
    return {size, false, true, 0};
}

} // namespace LivePictures

long long imagesDifferInRect(const Bitmap& a, const Bitmap& b, const std::vector<Rect>& rects, DiffArea area) {
    if (a.width != b.width || a.height != b.height) return std::numeric_limits<long long>::max();
    if (!wellFormed(a) || !wellFormed(b)) return 0;
    long long count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const auto at = offset(a, x, y);
            bool same = true;
            for (std::size_t channel = 0; channel < 3; ++channel)
                if (std::abs(int{a.bytes[at + channel]} - int{b.bytes[at + channel]}) > 40) same = false;
            if (same) continue;
            const Point centre{x + 0.5, y + 0.5};
            const bool inside = std::ranges::any_of(rects, [&](const Rect& rect) { return rect.contains(centre); });
            if (inside == (area == DiffArea::insideRects)) ++count;
        }
    return count;
}

Bitmap imageWipingRects(const Bitmap& image, const std::vector<Rect>& rects) {
    if (!wellFormed(image)) return image;
    Bitmap out = image;
    const int width = out.width;
    const int height = out.height;
    for (const auto& rect : rects) {
        const int c0 = std::max(static_cast<int>(std::floor(rect.minX())) - 1, 0);
        const int c1 = std::min(static_cast<int>(std::ceil(rect.maxX())) + 1, width);
        const int t0 = std::max(static_cast<int>(std::floor(rect.minY())) - 1, 0);
        const int t1 = std::min(static_cast<int>(std::ceil(rect.maxY())) + 1, height);
        if (c0 >= c1 || t0 >= t1) continue;
        const int topRow = static_cast<int>(std::floor(rect.minY())) - 1 > 1 ? static_cast<int>(std::floor(rect.minY())) - 3 : 0;
        const int bottomRow = std::min(t1 + 1, height - 1);
        const double span = std::max(t1 - t0 - 1, 1);
        for (int k = t0; k < t1; ++k) {
            const double f = (k - t0) / span;
            for (int c = c0; c < c1; ++c)
                for (std::size_t byte = 0; byte < Bitmap::bytesPerPixel; ++byte) {
                    const double top = out.bytes[offset(out, c, topRow) + byte];
                    const double bottom = out.bytes[offset(out, c, bottomRow) + byte];
                    out.bytes[offset(out, c, k) + byte] = static_cast<std::uint8_t>(top + f * (bottom - top));
                }
        }
    }
    return out;
}

Bitmap imageClippedToRoundedRect(const Bitmap& image, const Rect& rect) {
    if (rect.width() <= 4 || rect.height() <= 4 || !wellFormed(image)) return image;
    Bitmap out = Bitmap::clear(image.width, image.height);
    const double radius = std::min(rect.width(), rect.height()) / 2;
    // The capsule's straight middle, which every inside point lies within `radius` of.
    const double innerMinX = rect.minX() + radius, innerMaxX = rect.maxX() - radius;
    const double innerMinY = rect.minY() + radius, innerMaxY = rect.maxY() - radius;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (!rect.contains({cx, cy})) continue;
            const double dx = cx - std::clamp(cx, innerMinX, innerMaxX);
            const double dy = cy - std::clamp(cy, innerMinY, innerMaxY);
            if (dx * dx + dy * dy > radius * radius) continue;
            std::copy_n(&image.bytes[offset(image, x, y)], Bitmap::bytesPerPixel, &out.bytes[offset(out, x, y)]);
        }
    return out;
}

} // namespace trelis
