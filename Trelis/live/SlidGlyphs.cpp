// Cutting the glyphs of the icons slid beside a stray out of two stills and composing them at their
// slid places.

#include "Trelis/live/SlidGlyphs.h"

#include <algorithm>
#include <cmath>

namespace trelis::slidglyphs {

namespace {

// Halves away from zero, as pixel columns of a slide are counted.
int pixels(double value) { return static_cast<int>(std::lround(value)); }

std::uint8_t alphaAt(const Bitmap& picture, int x, int y) {
    return picture.bytes[static_cast<std::size_t>(y) * picture.bytesPerRow() + static_cast<std::size_t>(x) * Bitmap::bytesPerPixel + 3];
}

bool wellFormed(const Bitmap& picture) {
    return !picture.isEmpty() &&
           picture.bytes.size() == static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * Bitmap::bytesPerPixel;
}

} // namespace

int contentWidth(const GapPlan& plan, double scale) {
    return pixels(scale * (plan.run.upper - (plan.run.lower + plan.width)));
}

std::vector<Columns> columnsOf(const GapPlan& plan, double scale) {
    std::vector<Columns> out;
    for (const auto& slide : plan.icons)
        out.push_back({pixels(scale * (slide.from - plan.run.lower)),
                       pixels(scale * (slide.to - (plan.run.lower + plan.width))), pixels(scale * slide.width)});
    return out;
}

bool glyphsHaveInk(const Bitmap& cut, const std::vector<Columns>& spans, std::uint8_t threshold) {
    if (!wellFormed(cut)) return false;
    for (const auto& span : spans) {
        const int first = std::max(0, span.source);
        const int end = std::min(span.source + span.width, cut.width);
        if (first >= end) return false;
        bool inked = false;
        for (int y = 0; y < cut.height && !inked; ++y)
            for (int x = first; x < end; ++x)
                if (alphaAt(cut, x, y) > threshold) {
                    inked = true;
                    break;
                }
        if (!inked) return false;
    }
    return true;
}

std::optional<Bitmap> clearColumn(int height) {
    if (height <= 0) return std::nullopt;
    return Bitmap::clear(1, height);
}

std::optional<Bitmap> composeSlidGlyphs(const Bitmap& column, int width, const Bitmap& still, const Bitmap& cut,
                                        const std::vector<Columns>& slides) {
    if (width < 1 || !wellFormed(column) || !wellFormed(still) || !wellFormed(cut)) return std::nullopt;
    if (column.height != still.height || still.height != cut.height || still.width != cut.width) return std::nullopt;
    // The film starts as the column repeated across: clear for a film laid on the cover's own
    // picture, plain bar for one that stands in for a stretch of it.
    Bitmap film = Bitmap::clear(width, column.height);
    for (int y = 0; y < film.height; ++y) {
        const auto* from = &column.bytes[static_cast<std::size_t>(y) * column.bytesPerRow()];
        if (from[3] == 0 && from[0] == 0 && from[1] == 0 && from[2] == 0) continue;
        auto* row = &film.bytes[static_cast<std::size_t>(y) * film.bytesPerRow()];
        for (int x = 0; x < width; ++x)
            std::copy_n(from, Bitmap::bytesPerPixel, row + static_cast<std::size_t>(x) * Bitmap::bytesPerPixel);
    }
    // Per source column: the strongest cut alpha of each row across the three columns around it,
    // then across the three rows around each pixel.
    std::vector<std::uint8_t> across(static_cast<std::size_t>(film.height));
    for (const auto& slide : slides)
        for (int dx = 0; dx < slide.width; ++dx) {
            const int from = slide.source + dx, to = slide.destination + dx;
            if (from < 0 || from >= still.width || to < 0 || to >= width) continue;
            const int left = std::max(0, from - 1), right = std::min(cut.width - 1, from + 1);
            for (int y = 0; y < film.height; ++y) {
                std::uint8_t strongest = 0;
                for (int x = left; x <= right; ++x) strongest = std::max(strongest, alphaAt(cut, x, y));
                across[static_cast<std::size_t>(y)] = strongest;
            }
            for (int y = 0; y < film.height; ++y) {
                std::uint8_t strongest = across[static_cast<std::size_t>(y)];
                if (y > 0) strongest = std::max(strongest, across[static_cast<std::size_t>(y - 1)]);
                if (y + 1 < film.height) strongest = std::max(strongest, across[static_cast<std::size_t>(y + 1)]);
                const int weight = std::min(255, 2 * strongest);
                if (weight == 0) continue;
                const auto* source = &still.bytes[static_cast<std::size_t>(y) * still.bytesPerRow() +
                                                  static_cast<std::size_t>(from) * Bitmap::bytesPerPixel];
                auto* target = &film.bytes[static_cast<std::size_t>(y) * film.bytesPerRow() +
                                           static_cast<std::size_t>(to) * Bitmap::bytesPerPixel];
                // The still's pixel at that weight, laid over what the film holds there.
                int laid[4];
                for (int c = 0; c < 4; ++c) laid[c] = (source[c] * weight + 127) / 255;
                for (int c = 0; c < 4; ++c)
                    target[c] = static_cast<std::uint8_t>(std::min(255, laid[c] + (target[c] * (255 - laid[3]) + 127) / 255));
            }
        }
    return film;
}

} // namespace trelis::slidglyphs
