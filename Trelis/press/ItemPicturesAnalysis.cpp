// The analysis half of ItemPictures: whether an item's column of the bar holds drawing in one ink,
// lighter or darker than the bar behind it, and cutting that ink out as a mask. Integer arithmetic
// on the stored (premultiplied) bytes throughout, so the same pictures give the same cut every run.

#include "Trelis/press/ItemPictures.h"

#include "core/pictures/BarReference.h"
#include "core/pictures/InkBox.h"
#include "core/pictures/MaskEnlargement.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace trelis {
namespace {

constexpr int changedAbove = 25;        // a channel difference beyond this is a change
constexpr int spreadAbove = 60;         // a channel spread beyond this is colour, not one ink
constexpr int capsuleMargin = 4;        // the reference is held this far beyond the capsule
constexpr int capsuleChromaAbove = 39;  // a capsule more colourful than its bar by this is coloured
constexpr int strongChromaAbove = 40;
constexpr int leastInkLevel = 40;

using Histogram = std::array<std::int64_t, 256>;

const std::uint8_t* pixelAt(const PixelImage& image, int x, int y) {
    return &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                        static_cast<std::size_t>(x)) * 4];
}

int chroma(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); }

int channelDifference(const std::uint8_t* a, const std::uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

bool changed(const std::uint8_t* p, const std::uint8_t* r) { return channelDifference(p, r) > changedAbove; }

// The largest minus the smallest channel alpha of `p` over `background` for the ink `sign`, over
// the channels where it is defined; 0 when it is defined for none.
int channelSpread(const std::uint8_t* p, const int background[3], int sign) {
    int lo = 0, hi = 0;
    bool any = false;
    for (int c = 0; c < 3; ++c) {
        const int k = background[c];
        int alpha = 0;
        if (sign > 0) {
            if (255 - k < 24) continue;
            alpha = (p[c] - k) * 255 / (255 - k);
        } else {
            if (k < 24) continue;
            alpha = (k - p[c]) * 255 / k;
        }
        lo = any ? std::min(lo, alpha) : alpha;
        hi = any ? std::max(hi, alpha) : alpha;
        any = true;
    }
    return any ? hi - lo : 0;
}

int channelSpread(const std::uint8_t* p, const std::uint8_t* background, int sign) {
    const int k[3] = {background[0], background[1], background[2]};
    return channelSpread(p, k, sign);
}

// The 90th percentile: the smallest bin at which the bins so far hold nine tenths of the total.
int inkLevel(const Histogram& histogram, std::int64_t total) {
    std::int64_t sum = 0;
    for (int bin = 0; bin < 256; ++bin) {
        sum += histogram[static_cast<std::size_t>(bin)];
        if (10 * sum >= 9 * total) return bin;
    }
    return 255;
}

std::optional<PixelImage> cutAttempt(const PixelImage& item, const PixelImage& bar,
                                     const std::optional<ItemPictures::Capsule>& plate) {
    const int w = item.width, h = item.height;
    const bool capsuleMode = plate.has_value();

    std::int64_t changedCount = 0, brighter = 0, darker = 0, lightSpreads = 0, darkSpreads = 0;
    Histogram survey{};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto* p = pixelAt(item, x, y);
            const auto* r = pixelAt(bar, x, y);
            if (!changed(p, r)) continue;
            ++changedCount;
            const int d = ItemPictures::luminance(p) - ItemPictures::luminance(r);
            if (d > 0) ++brighter;
            if (d < 0) ++darker;
            ++survey[static_cast<std::size_t>(std::min(std::abs(d), 255))];
            if (channelSpread(p, r, 1) > spreadAbove) ++lightSpreads;
            if (channelSpread(p, r, -1) > spreadAbove) ++darkSpreads;
        }

    int sign = 0;
    std::int64_t spreads = 0;
    if (20 * brighter >= 19 * changedCount) {
        sign = 1;
        spreads = lightSpreads;
    } else if (20 * darker >= 19 * changedCount) {
        sign = -1;
        spreads = darkSpreads;
    } else {
        return std::nullopt;
    }

    auto reference = [&](const std::uint8_t* r) {
        const int own = ItemPictures::luminance(r);
        if (!capsuleMode) return own;
        return sign > 0 ? std::max(own, plate->luminance + capsuleMargin)
                        : std::min(own, plate->luminance - capsuleMargin);
    };
    auto strength = [&](int x, int y) {
        return (ItemPictures::luminance(pixelAt(item, x, y)) - reference(pixelAt(bar, x, y))) * sign;
    };

    Histogram histogram{};
    std::int64_t total = 0;
    if (!capsuleMode) {
        if (changedCount == 0 || 10 * spreads > changedCount) return std::nullopt;
        histogram = survey;
        total = changedCount;
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = strength(x, y);
                if (v <= changedAbove) continue;
                ++total;
                ++histogram[static_cast<std::size_t>(std::min(v, 255))];
            }
        if (total == 0) return std::nullopt;
    }

    const int level = inkLevel(histogram, total);
    if (level < leastInkLevel) return std::nullopt;

    if (capsuleMode) {
        const int plateColour[3] = {plate->red, plate->green, plate->blue};
        std::int64_t strong = 0, coloured = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (strength(x, y) < level / 2) continue;
                ++strong;
                const auto* p = pixelAt(item, x, y);
                if (chroma(p) > strongChromaAbove && channelSpread(p, plateColour, sign) > spreadAbove) ++coloured;
            }
        if (strong < 10 * coloured) return std::nullopt;
    }

    auto mask = PixelImage::make(w, h);
    if (!mask) return std::nullopt;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto a = static_cast<std::uint8_t>(std::clamp(strength(x, y) * 255 / level, 0, 255));
            auto* out = &mask->rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                     static_cast<std::size_t>(x)) * 4];
            out[0] = out[1] = out[2] = out[3] = a;
        }
    return mask;
}

} // namespace

std::optional<ItemPictures::Capsule> ItemPictures::capsule(const PixelImage& item, const PixelImage& bar) {
    const int w = item.width, h = item.height;
    if (w < 5 || !item.isValid() || bar.width != w || bar.height != h || !bar.isValid()) return std::nullopt;
    std::vector<std::pair<int, int>> pooled;  // (x, y) of changed pixels in the two inner edge columns
    for (int x : {1, w - 2}) {
        std::size_t before = pooled.size();
        for (int y = 0; y < h; ++y)
            if (changed(pixelAt(item, x, y), pixelAt(bar, x, y))) pooled.emplace_back(x, y);
        if (3 * static_cast<int>(pooled.size() - before) < h) return std::nullopt;
    }
    // Equal luminances keep their column-then-row order, so the middle pixel is the same every run.
    std::ranges::stable_sort(pooled, {}, [&](const auto& at) { return luminance(pixelAt(item, at.first, at.second)); });
    const auto [x, y] = pooled[pooled.size() / 2];
    const auto* p = pixelAt(item, x, y);
    return Capsule{luminance(p), p[0], p[1], p[2], chroma(p) - chroma(pixelAt(bar, x, y)) > capsuleChromaAbove};
}

std::pair<std::optional<PixelImage>, bool> ItemPictures::inkCutOut(const PixelImage& item, const PixelImage& emptyBar) {
    RunLoop::assertMainThread();
    if (!item.isValid() || !emptyBar.isValid() || item.width != emptyBar.width || item.height != emptyBar.height)
        return {std::nullopt, false};
    PixelImage tolerant = emptyBar;
    if (!BarReference::fitReference(tolerant.rgba, item.rgba, item.width, item.height)) return {std::nullopt, false};
    if (auto plate = capsule(item, tolerant))
        if (auto cut = cutAttempt(item, tolerant, plate)) return {std::move(cut), plate->coloured};
    return {cutAttempt(item, tolerant, std::nullopt), false};
}

std::optional<Rect> ItemPictures::inkBox(const PixelImage& picture) {
    if (!picture.isValid()) return std::nullopt;
    auto box = InkBox::scan(picture.rgba, picture.width, picture.height);
    if (!box || !*box) return std::nullopt;
    return Rect::make((*box)->x, (*box)->y, (*box)->width, (*box)->height);
}

std::optional<PixelImage> ItemPictures::enlargedCopy(const PixelImage& picture) {
    if (!picture.isValid()) return std::nullopt;
    const int w = picture.width, h = picture.height;
    auto big = PixelImage::make(2 * w, 2 * h);
    if (!big) return std::nullopt;
    // Smooth scaling: each enlarged pixel sits a quarter pixel from its source pixel's centre, so
    // it blends the nearest source pixels with weights 3 and 1 along each axis.
    std::vector<std::uint8_t> bigAlpha(static_cast<std::size_t>(4) * static_cast<std::size_t>(w) *
                                       static_cast<std::size_t>(h));
    std::vector<int> nearX(static_cast<std::size_t>(2 * w)), farX(static_cast<std::size_t>(2 * w));
    for (int X = 0; X < 2 * w; ++X) {
        nearX[static_cast<std::size_t>(X)] = X / 2;
        farX[static_cast<std::size_t>(X)] = std::clamp(X % 2 == 0 ? X / 2 - 1 : X / 2 + 1, 0, w - 1);
    }
    for (int Y = 0; Y < 2 * h; ++Y) {
        const int y0 = Y / 2, y1 = std::clamp(Y % 2 == 0 ? y0 - 1 : y0 + 1, 0, h - 1);
        const std::uint8_t* nearRow = &picture.rgba[static_cast<std::size_t>(y0) * static_cast<std::size_t>(w) * 4 + 3];
        const std::uint8_t* farRow = &picture.rgba[static_cast<std::size_t>(y1) * static_cast<std::size_t>(w) * 4 + 3];
        std::uint8_t* out = &bigAlpha[static_cast<std::size_t>(Y) * static_cast<std::size_t>(2 * w)];
        for (std::size_t X = 0; X < static_cast<std::size_t>(2 * w); ++X) {
            const auto x0 = static_cast<std::size_t>(nearX[X]) * 4, x1 = static_cast<std::size_t>(farX[X]) * 4;
            const int a = 9 * nearRow[x0] + 3 * nearRow[x1] + 3 * farRow[x0] + farRow[x1];
            out[X] = static_cast<std::uint8_t>((a + 8) / 16);
        }
    }
    std::vector<std::uint8_t> smallAlpha(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < smallAlpha.size(); ++i) smallAlpha[i] = picture.rgba[i * 4 + 3];
    auto sharp = MaskEnlargement::sharpenEdges(std::move(bigAlpha), smallAlpha, w, h);
    for (std::size_t i = 0; i < sharp.size(); ++i) big->rgba[i * 4 + 3] = sharp[i];  // black ink: colour stays 0
    return big;
}

std::optional<std::vector<std::uint8_t>> ItemPictures::pngData(const PixelImage& picture) {
    return PNGCoding::encode(picture);
}

} // namespace trelis
