// Pure picture work on the covers' and mirrors' pictures (4 bytes a pixel, premultiplied, rows top
// first): nothing here keeps state.

#include "Trelis/live/LivePictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace trelis {

namespace {

// Requires the byte count to match the dimensions exactly, because the pixel loops below index the
// buffer from width and height alone. The pixel functions check this before they touch any bytes.
bool wellFormed(const Bitmap& image) {
    return !image.isEmpty() &&
           image.bytes.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * Bitmap::bytesPerPixel;
}

// Both coordinates are widened to size_t before multiplying, so a large picture does not overflow
// int. The caller must pass a column and row inside the picture.
std::size_t offset(const Bitmap& image, int x, int y) {
    return static_cast<std::size_t>(y) * image.bytesPerRow() + static_cast<std::size_t>(x) * Bitmap::bytesPerPixel;
}

// The pixels of an image whose centres can lie in a rect: columns [x0, x1), rows [y0, y1).
struct PixelSpan {
    int x0, y0, x1, y1;
};
// Gives a cheap superset, cut to the picture; callers still test each centre against the rect. For
// x from 2.6 to 5.2 the columns are floor(2.1) = 2 up to, but not including, ceil(5.2) = 6,
// although the centre of column 5, at 5.5, lies outside.
PixelSpan pixelsUnder(const Rect& rect, const Bitmap& image) {
    // The clamp happens while the value is still a double, so coordinates far outside the int
    // range are cut to the picture before the conversion.
    auto cut = [](double value, int limit) { return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit))); };
    return {cut(std::floor(rect.minX() - 0.5), image.width), cut(std::floor(rect.minY() - 0.5), image.height),
            cut(std::ceil(rect.maxX()), image.width), cut(std::ceil(rect.maxY()), image.height)};
}

} // namespace

namespace LivePictures {

// Works in whole pixels and converts back to points at the end. With a 3000 pixel picture of a
// window 1500 pt wide starting at x 0, the stretch 100 to 150 becomes columns 200 to 300 and a
// layer 50 pt wide.
std::shared_ptr<Layer> cropLayer(const ConcealGhostOverlay::BarSnapshot& picture, double x1, double x2) {
    if (!picture.image || !wellFormed(*picture.image) || picture.windowFrame.width() <= 0) return nullptr;
    const auto& image = *picture.image;
    // Pixels per point, taken from the picture itself rather than from a screen; the width check
    // above keeps the divisor positive.
    const double s = image.width / picture.windowFrame.width();
    const auto l = static_cast<long long>(std::round(s * (x1 - picture.windowFrame.minX())));
    const auto r = static_cast<long long>(std::round(s * (x2 - picture.windowFrame.minX())));
    // The first column is refused too: a stretch that begins there reaches past the picture.
    if (l <= 0 || r > image.width || r - l <= 8) return nullptr;
    auto cut = image.cropped(static_cast<int>(l), 0, static_cast<int>(r - l), image.height);
    if (cut.isEmpty()) return nullptr;
    auto layer = Layer::make();
    layer->setContents(std::make_shared<const Bitmap>(std::move(cut)));
    // The width comes from the rounded pixel columns, not from x2 - x1, so the cut picture is
    // shown at its own scale and not stretched by a fraction of a pixel.
    layer->setFrame(Rect::make(0, 0, static_cast<double>(r - l) / s, picture.windowFrame.height()));
    return layer;
}

// The braces fill PillFont by position (size, bold, monospacedDigits, widthTrait), so reordering
// that struct's fields would change the meaning here without an error.
PillFont pillFont(bool condensed, double size) {
    if (condensed) return {size, true, false, -0.35};
    return {size, false, true, 0};
}

// Changes the icons layer it is given: that very layer gets the mask and becomes a child of the
// rider, and no copy is made. The icons pointer must not be null.
std::shared_ptr<Layer> iconsRider(const std::shared_ptr<Layer>& icons, std::shared_ptr<Layer> gapStrip, double runEnd,
                                  const Rect& window) {
    auto rider = Layer::make();
    rider->name = "icons rider";
    rider->setFrame(Rect::make(0, 0, window.width(), window.height()));
    // Brings the run's end from global x into the icons layer's own coordinates. With runEnd 1210,
    // a window at 1000 and the icons at 50, x is 160, so a 400 pt wide layer shows only 160 to
    // 400. A run that ends left of the icons gives 0 and leaves them whole.
    const double x = std::max(0.0, runEnd - window.minX() - icons->frame().minX());
    auto mask = Layer::make();
    mask->setBackgroundColour(0xFF000000u);
    mask->setFrame(Rect::make(x, 0, std::max(0.0, icons->bounds().width() - x), icons->bounds().height()));
    icons->setMask(mask);
    rider->addSublayer(icons);
    rider->addSublayer(std::move(gapStrip));
    return rider;
}

} // namespace LivePictures

Rect boundsOf(const std::vector<Rect>& rects) {
    if (rects.empty()) return {};
    // Starting from the first rect, not from zeros, keeps the origin from being drawn into the
    // result.
    double minX = rects.front().minX(), minY = rects.front().minY();
    double maxX = rects.front().maxX(), maxY = rects.front().maxY();
    for (const auto& r : rects) {
        minX = std::min(minX, r.minX());
        minY = std::min(minY, r.minY());
        maxX = std::max(maxX, r.maxX());
        maxY = std::max(maxY, r.maxY());
    }
    return Rect::make(minX, minY, maxX - minX, maxY - minY);
}

long long imagesDifferInRect(const Bitmap& a, const Bitmap& b, const std::vector<Rect>& rects, DiffArea area) {
    if (a.width != b.width || a.height != b.height) return std::numeric_limits<long long>::max();
    // Pictures that are empty or whose buffer does not match their size count as no difference, so
    // a result of 0 does not by itself prove that two pictures were compared.
    if (!wellFormed(a) || !wellFormed(b)) return 0;
    const bool inside = area == DiffArea::insideRects;
    // Counting inside the rects, no pixel outside their bounds can count: only those are compared.
    PixelSpan span{0, 0, a.width, a.height};
    if (inside) {
        if (rects.empty()) return 0;
        span = pixelsUnder(boundsOf(rects), a);
    }
    const auto [x0, y0, x1, y1] = span;
    long long count = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* pa = &a.bytes[offset(a, x0, y)];
        const std::uint8_t* pb = &b.bytes[offset(b, x0, y)];
        for (int x = x0; x < x1; ++x, pa += Bitmap::bytesPerPixel, pb += Bitmap::bytesPerPixel) {
            // A difference of exactly 40 still counts as equal, and alpha is not compared. This
            // test comes first so that the search through the rects runs only for pixels that
            // really differ.
            if (std::abs(int{pa[0]} - int{pb[0]}) <= 40 && std::abs(int{pa[1]} - int{pb[1]}) <= 40 &&
                std::abs(int{pa[2]} - int{pb[2]}) <= 40)
                continue;
            const Point centre{x + 0.5, y + 0.5};
            const bool within = std::ranges::any_of(rects, [&](const Rect& rect) { return rect.contains(centre); });
            // One comparison serves both modes: a pixel within some rect counts for insideRects,
            // and one within none counts for outsideRects.
            if (within == inside) ++count;
        }
    }
    return count;
}

// Rects are wiped in order on the same copy, so where they overlap or lie close together a later
// one blends from rows an earlier one has already repainted.
Bitmap imageWipingRects(const Bitmap& image, const std::vector<Rect>& rects) {
    if (!wellFormed(image)) return image;
    Bitmap out = image;
    const int width = out.width;
    const int height = out.height;
    const std::size_t stride = out.bytesPerRow();
    for (const auto& rect : rects) {
        const int c0 = std::max(static_cast<int>(std::floor(rect.minX())) - 1, 0);
        const int c1 = std::min(static_cast<int>(std::ceil(rect.maxX())) + 1, width);
        const int t0 = std::max(static_cast<int>(std::floor(rect.minY())) - 1, 0);
        const int t1 = std::min(static_cast<int>(std::ceil(rect.maxY())) + 1, height);
        if (c0 >= c1 || t0 >= t1) continue;
        // For a rect from y 10 to 20 the repainted rows are 9 to 20, blended from row 7 to row 22.
        // Near the top edge the row falls back to 0 instead of going negative.
        const int topRow = static_cast<int>(std::floor(rect.minY())) - 1 > 1 ? static_cast<int>(std::floor(rect.minY())) - 3 : 0;
        const int bottomRow = std::min(t1 + 1, height - 1);
        // One less than the number of rows, so the first row gets the upper colour and the last
        // row the lower one; at least 1, so that a single row does not divide by zero.
        const double span = std::max(t1 - t0 - 1, 1);
        // Each column blends from its pixel above to its pixel below; where either lies inside the
        // rect, the blend writes back the very value it read, so both can be read once up front.
        for (int c = c0; c < c1; ++c) {
            std::uint8_t* column = &out.bytes[static_cast<std::size_t>(c) * Bitmap::bytesPerPixel];
            double top[Bitmap::bytesPerPixel], step[Bitmap::bytesPerPixel];
            for (std::size_t byte = 0; byte < Bitmap::bytesPerPixel; ++byte) {
                top[byte] = column[static_cast<std::size_t>(topRow) * stride + byte];
                step[byte] = column[static_cast<std::size_t>(bottomRow) * stride + byte] - top[byte];
            }
            for (int k = t0; k < t1; ++k) {
                const double f = (k - t0) / span;
                std::uint8_t* pixel = column + static_cast<std::size_t>(k) * stride;
                for (std::size_t byte = 0; byte < Bitmap::bytesPerPixel; ++byte)
                    pixel[byte] = static_cast<std::uint8_t>(top[byte] + f * step[byte]);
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
    // A point is inside when its distance to this middle is at most the radius. For a 100 by 20
    // rect at the origin the middle runs from (10, 10) to (90, 10); the corner pixel's centre
    // (0.5, 0.5) is 9.5 away on both axes, and 180.5 exceeds 100, so it stays clear.
    const double innerMinY = rect.minY() + radius, innerMaxY = rect.maxY() - radius;
    // Only pixels whose centres lie in the rect can be inside.
    const auto [x0, y0, x1, y1] = pixelsUnder(rect, image);
    for (int y = y0; y < y1; ++y) {
        const double cy = y + 0.5;
        const double dy = cy - std::clamp(cy, innerMinY, innerMaxY);
        if (dy * dy > radius * radius) continue;
        auto inside = [&](int x) {
            const double cx = x + 0.5;
            const double dx = cx - std::clamp(cx, innerMinX, innerMaxX);
            return rect.contains({cx, cy}) && dx * dx + dy * dy <= radius * radius;
        };
        // A row of a capsule is one run: found from both ends, copied at once.
        int first = x0;
        while (first < x1 && !inside(first)) ++first;
        int last = x1;
        while (last > first && !inside(last - 1)) --last;
        // A row without an inside pixel ends with first equal to last; it is skipped and keeps the
        // clear pixels it began with.
        if (first < last)
            std::memcpy(&out.bytes[offset(out, first, y)], &image.bytes[offset(image, first, y)],
                        static_cast<std::size_t>(last - first) * Bitmap::bytesPerPixel);
    }
    return out;
}

} // namespace trelis
