/*
 * Draws a picture glyph into a transparent square bitmap, sized for the highest backing scale
 * among the screens, and keeps the result for later calls. `bitmapImage` looks in the cache first;
 * on a miss it has the image service draw at the fitted size and copies the pixels into the middle
 * of the square. The cache is shared without a lock, so calls belong on the main thread. Failures
 * return null and are not cached, so the next call tries again.
 */
#include "Trelis/commandbar/RowGlyphBitmap.h"

#include "platform/Displays.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace trelis::RowGlyph {

namespace {

// The source's identity: one entry per picture the system hands out.
std::string keyOf(const Image& image) {
    return std::to_string(static_cast<int>(image.kind)) + "|" + image.name + "|" + std::to_string(image.size.width) +
           "x" + std::to_string(image.size.height) + (image.isTemplate ? "|t" : "");
}

// Lives for the process; emptied as a whole when it overflows, never trimmed entry by entry.
std::map<std::string, std::pair<Image, std::shared_ptr<const PixelImage>>>& bitmapCache() {
    static std::map<std::string, std::pair<Image, std::shared_ptr<const PixelImage>>> cache;
    return cache;
}

// Without screens to ask, the side falls back to 36 pixels.
int pixelSide(const DesktopServices& desktop) {
    if (!desktop.displays) return 36;
    const auto screens = desktop.displays->screens();
    if (screens.empty()) return 36;
    double scale = 0;
    for (const auto& screen : screens) scale = std::max(scale, screen.backingScale);
    return static_cast<int>(std::round(scale * bitmapSide));
}

} // namespace

std::shared_ptr<const PixelImage> bitmapImage(const DesktopServices& desktop, const Image& source) {
    RunLoop::assertMainThread();
    if (source.kind == Image::Kind::symbol) return nullptr;
    auto& cache = bitmapCache();
    const std::string key = keyOf(source);
    // A matching key is not enough, as two pictures can share name and size; the stored source
    // must be equal too. Otherwise the picture is drawn again and replaces the entry.
    if (const auto found = cache.find(key); found != cache.end() && found->second.first == source)
        return found->second.second;
    const int d = pixelSide(desktop);
    const double w = source.size.width, h = source.size.height;
    // Written as `!(w > 0)` so that NaN is refused along with zero and negative sizes.
    if (!(w > 0) || !(h > 0) || d < 1 || !desktop.images) return nullptr;
    // Fitted with the aspect ratio kept and centred; the leftover stays transparent.
    const double s = std::min(d / w, d / h);
    // A 32 × 16 picture in a side of 36 gets s = 1.125 and is drawn at 36 × 18. The lower clamp
    // keeps a very thin picture at one pixel where rounding would give none.
    const int drawnWidth = std::clamp(static_cast<int>(std::round(w * s)), 1, d);
    const int drawnHeight = std::clamp(static_cast<int>(std::round(h * s)), 1, d);
    auto drawn = desktop.images->pixels(source, drawnWidth, drawnHeight);
    auto bitmap = PixelImage::make(d, d);
    if (!drawn || !drawn->isValid() || drawn->width != drawnWidth || drawn->height != drawnHeight || !bitmap)
        return nullptr;
    // For that 36 × 18 drawing, left is 0 and top is 9. Rows are copied one by one because source
    // and square can differ in width; each pixel takes four bytes.
    const int left = (d - drawnWidth) / 2, top = (d - drawnHeight) / 2;
    for (int row = 0; row < drawnHeight; ++row)
        std::memcpy(&bitmap->rgba[(static_cast<std::size_t>(top + row) * d + left) * 4],
                    &drawn->rgba[static_cast<std::size_t>(row) * drawnWidth * 4], static_cast<std::size_t>(drawnWidth) * 4);
    if (cache.size() >= cacheLimit) cache.clear();
    auto made = std::make_shared<const PixelImage>(std::move(*bitmap));
    cache[key] = {source, made};
    return made;
}

} // namespace trelis::RowGlyph
