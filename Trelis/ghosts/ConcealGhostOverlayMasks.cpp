// The held-bar twin's pixel work: cutting a bar picture down to its icons, matching the icons'
// frames then and now to tell which moved together, and finding a column of plain bar left of an
// edge. The mask grows the ink by the radius in two separable sliding-count passes, so its cost
// does not grow with the radius.

#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace trelis {

using bararithmetic::frameKey;
using bararithmetic::luminance;
using bararithmetic::rounded;
using bararithmetic::wellFormed;

namespace {

// Alpha from which a pixel of an icons picture is ink.
constexpr std::uint8_t inkAlpha = 9;
// A cut that keeps this share of the picture or more is no cut to icons.
constexpr std::int64_t tooMuchNumerator = 3;
constexpr std::int64_t tooMuchDenominator = 5;
// Luminance distances from a column's top rows: ink from 25, plain bar within 24.
constexpr int inkDistance = 25;

// The alpha of `icons` drawn top-aligned into w × h, one byte per pixel.
std::vector<std::uint8_t> alphaPlane(const Bitmap& icons, int w, int h) {
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    const int rows = std::min(h, icons.height);
    const int columns = std::min(w, icons.width);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* from = icons.bytes.data() + static_cast<std::size_t>(y) * icons.bytesPerRow() + 3;
        std::uint8_t* to = plane.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < columns; ++x) to[x] = from[static_cast<std::size_t>(x) * 4];
    }
    return plane;
}

// The icons' old ink shown at their new places too, and new icons taken whole over the height of
// the icons that were there.
void applySpans(std::vector<std::uint8_t>& alpha, int w, int h, const std::vector<ConcealGhostOverlay::MovedSpan>& moved,
                const std::vector<ConcealGhostOverlay::AddedSpan>& added) {
    const std::vector<std::uint8_t> before = alpha;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* old = before.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t* now = alpha.data() + static_cast<std::size_t>(y) * w;
        for (const auto& span : moved)
            for (int x = std::max(span.x0, 0); x < std::min(span.x1, w); ++x) {
                const long target = static_cast<long>(x) + span.shift;
                if (target >= 0 && target < w) now[target] = std::max(now[target], old[x]);
            }
    }
    int firstInked = -1;
    int lastInked = -1;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* old = before.data() + static_cast<std::size_t>(y) * w;
        if (std::any_of(old, old + w, [](std::uint8_t a) { return a > 8; })) {
            if (firstInked < 0) firstInked = y;
            lastInked = y;
        }
    }
    if (firstInked < 0) return;
    for (int y = firstInked; y <= lastInked; ++y)
        for (const auto& span : added) {
            const int x0 = std::max(span.x0, 0);
            const int x1 = std::min(span.x1, w);
            if (x0 < x1) std::memset(alpha.data() + static_cast<std::size_t>(y) * w + x0, 255, static_cast<std::size_t>(x1 - x0));
        }
}

// Marks the pixels of one row within `radius` of ink: a sliding count over x − radius … x + radius.
// `alpha` holds `available` values `step` bytes apart; the row's other columns are clear.
void markRow(const std::uint8_t* alpha, std::size_t step, int available, int w, int radius, std::uint8_t* out) {
    auto inked = [&](int x) { return x < available && alpha[static_cast<std::size_t>(x) * step] >= inkAlpha; };
    int count = 0;
    for (int x = 0; x < std::min(radius, w); ++x) count += inked(x);
    for (int x = 0; x < w; ++x) {
        if (x + radius < w) count += inked(x + radius);
        if (x - radius - 1 >= 0) count -= inked(x - radius - 1);
        out[x] = count > 0;
    }
}

// Keeps the pixels of `kept` within `radius` rows of a marked pixel of their column (a sliding
// count of row marks over y − radius … y + radius), clears the others, and gives the number kept.
std::int64_t keepMarked(const std::vector<std::uint8_t>& rows, int w, int h, int radius, Bitmap& kept) {
    std::vector<int> counts(static_cast<std::size_t>(w), 0);
    auto addRow = [&](int y, int sign) {
        const std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) counts[x] += sign * row[x];
    };
    for (int y = 0; y < std::min(radius, h); ++y) addRow(y, 1);
    std::int64_t marked = 0;
    for (int y = 0; y < h; ++y) {
        if (y + radius < h) addRow(y + radius, 1);
        if (y - radius - 1 >= 0) addRow(y - radius - 1, -1);
        std::uint8_t* pixel = kept.bytes.data() + static_cast<std::size_t>(y) * kept.bytesPerRow();
        for (int x = 0; x < w; ++x, pixel += 4) {
            if (counts[x] > 0)
                ++marked;
            else
                std::memset(pixel, 0, 4);
        }
    }
    return marked;
}

// Whether a column holds ink in its middle rows, against the mean of its top three rows (plain bar
// lies within 24 of it).
bool holdsInk(const Bitmap& picture, int column) {
    auto at = [&](int y) {
        return picture.bytes.data() + static_cast<std::size_t>(y) * picture.bytesPerRow() +
               static_cast<std::size_t>(column) * Bitmap::bytesPerPixel;
    };
    const int reference = (luminance(at(0)) + luminance(at(1)) + luminance(at(2))) / 3;
    for (int y = picture.height / 4; y < 3 * picture.height / 4; ++y)
        if (std::abs(luminance(at(y)) - reference) >= inkDistance) return true;
    return false;
}

} // namespace

std::optional<ConcealGhostOverlay::IconCut> ConcealGhostOverlay::cutToIcons(const Bitmap& picture, const Bitmap& icons,
                                                                           int radius, const std::vector<MovedSpan>& moved,
                                                                           const std::vector<AddedSpan>& added) {
    const int w = picture.width;
    const int h = picture.height;
    auto kept = barBitmap(picture, w, h);
    if (!kept || !wellFormed(icons)) return std::nullopt;
    radius = std::max(radius, 0);

    // The mask grows the ink in two separable passes: along each row, then down each column.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    if (moved.empty() && added.empty()) {
        for (int y = 0; y < std::min(h, icons.height); ++y)
            markRow(icons.bytes.data() + static_cast<std::size_t>(y) * icons.bytesPerRow() + 3, Bitmap::bytesPerPixel,
                    icons.width, w, radius, rows.data() + static_cast<std::size_t>(y) * w);
    } else {
        auto alpha = alphaPlane(icons, w, h);
        applySpans(alpha, w, h, moved, added);
        for (int y = 0; y < h; ++y)
            markRow(alpha.data() + static_cast<std::size_t>(y) * w, 1, w, w, radius,
                    rows.data() + static_cast<std::size_t>(y) * w);
    }
    const std::int64_t marked = keepMarked(rows, w, h, radius, *kept);

    const std::int64_t total = static_cast<std::int64_t>(w) * h;
    if (marked == 0 || marked * tooMuchDenominator >= total * tooMuchNumerator) return std::nullopt;
    return IconCut{std::move(*kept), static_cast<double>(marked) / static_cast<double>(total)};
}

ConcealGhostOverlay::IconShifts ConcealGhostOverlay::iconShifts(const std::vector<Rect>& from, const std::vector<Rect>& to,
                                                                const Bitmap& picture, double scale, double offset,
                                                                double windowMinX, double columnScale) {
    std::set<std::int64_t> keysThen;
    std::set<std::int64_t> keysNow;
    for (const auto& frame : from) keysThen.insert(frameKey(frame));
    for (const auto& frame : to) keysNow.insert(frameKey(frame));
    std::vector<Rect> oldOnly;
    std::vector<Rect> newOnly;
    for (const auto& frame : from)
        if (!keysNow.contains(frameKey(frame))) oldOnly.push_back(frame);
    for (const auto& frame : to)
        if (!keysThen.contains(frameKey(frame))) newOnly.push_back(frame);

    auto doubled = [](double value) { return rounded(2 * value); };
    // Pairs of the same width grouped by their move in half points; the largest group wins, and of
    // groups of one size the one met first.
    std::vector<std::pair<std::int64_t, int>> groups;
    for (const auto& now : newOnly)
        for (const auto& old : oldOnly) {
            if (doubled(old.width()) != doubled(now.width())) continue;
            const auto difference = doubled(now.minX()) - doubled(old.minX());
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == difference; });
            if (group == groups.end())
                groups.emplace_back(difference, 1);
            else
                ++group->second;
        }
    std::optional<std::int64_t> common;
    if (!groups.empty()) {
        auto best = groups.begin();
        for (auto group = groups.begin(); group != groups.end(); ++group)
            if (group->second > best->second) best = group;
        if (best->second > 1) common = best->first;
    }

    auto columns = [&](const Rect& frame) {
        const int x0 = static_cast<int>(
            std::max<std::int64_t>(bararithmetic::truncated(std::floor(columnScale * (offset + frame.minX() - windowMinX))), 0));
        const auto right = bararithmetic::truncated(std::ceil(columnScale * (offset + frame.maxX() - windowMinX)));
        const int x1 = static_cast<int>(std::max<std::int64_t>(x0, std::min<std::int64_t>(picture.width, right)));
        return std::pair{x0, x1};
    };

    IconShifts shifts;
    // An old frame partners one new frame at most, so no icon is counted as moved twice.
    std::vector<bool> partnered(oldOnly.size(), false);
    for (const auto& now : newOnly) {
        std::optional<std::size_t> partner;
        if (common)
            for (std::size_t i = 0; i < oldOnly.size() && !partner; ++i)
                if (!partnered[i] && doubled(oldOnly[i].width()) == doubled(now.width()) &&
                    doubled(now.minX()) - doubled(oldOnly[i].minX()) == *common)
                    partner = i;
        if (partner) {
            partnered[*partner] = true;
            const auto [x0, x1] = columns(oldOnly[*partner]);
            shifts.moved.push_back({x0, x1, static_cast<int>(rounded(scale * static_cast<double>(*common) / 2))});
        } else {
            const auto [x0, x1] = columns(now);
            shifts.added.push_back({x0, x1});
        }
    }
    shifts.gone = static_cast<int>(oldOnly.size() - shifts.moved.size());
    return shifts;
}

int ConcealGhostOverlay::cleanBarColumn(const Bitmap& picture, int from, int maxSteps) {
    if (picture.height < 8 || from < 0 || from >= picture.width || !wellFormed(picture)) return from;
    int column = from;
    for (int steps = 0; steps < maxSteps && column > 0 && holdsInk(picture, column); ++steps) --column;
    return holdsInk(picture, column) ? from : column;
}

} // namespace trelis
