// Icon masks for the held-bar twins: a bar picture cut down to the pixels near the icons, the
// matching of item frames then and now into moved, new and gone icons, and the search for a
// column of plain bar.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/GhostGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace trelis {

using ghostgeometry::rounded;

namespace {

constexpr std::uint8_t inkAlpha = 9;

std::int64_t frameKey(const Rect& frame) {
    return rounded(2 * frame.minX()) * 10000 + rounded(2 * frame.width());
}

int luminance(const std::uint8_t* pixel) {
    return (299 * pixel[2] + 587 * pixel[1] + 114 * pixel[0]) / 1000;
}

} // namespace

std::optional<ConcealGhostOverlay::IconCut> ConcealGhostOverlay::cutToIcons(const BarPicture& picture,
                                                                            const BarPicture& icons, int radius,
                                                                            const std::vector<MovedSpan>& moved,
                                                                            const std::vector<AddedSpan>& added) {
    if (!picture || !icons) return std::nullopt;
    const int w = picture->width;
    const int h = picture->height;
    auto b = barBitmap(*icons, w, h);
    auto a = barBitmap(*picture, w, h);
    if (!a || !b) return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    auto alphaOf = [&](std::vector<std::uint8_t>& bytes, int x, int row) -> std::uint8_t& {
        return bytes[(static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4 + 3];
    };

    if (!moved.empty() || !added.empty()) {
        // The icons' old ink is copied to where they stand now, and new icons are taken whole over
        // the rows that held ink before.
        std::vector<std::uint8_t> before(pixels);
        for (std::size_t i = 0; i < pixels; ++i) before[i] = b->bytes[i * 4 + 3];
        auto beforeAt = [&](int x, int row) {
            return before[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        };
        for (int row = 0; row < h; ++row)
            for (const auto& span : moved)
                for (int x = std::max(span.x0, 0); x < std::min(span.x1, w); ++x) {
                    const int to = x + span.shift;
                    if (to < 0 || to >= w) continue;
                    auto& alpha = alphaOf(b->bytes, to, row);
                    alpha = std::max(alpha, beforeAt(x, row));
                }
        int firstInked = -1;
        int lastInked = -1;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x)
                if (beforeAt(x, row) > 8) {
                    if (firstInked < 0) firstInked = row;
                    lastInked = row;
                    break;
                }
        if (firstInked >= 0)
            for (int row = firstInked; row <= lastInked; ++row)
                for (const auto& span : added)
                    for (int x = std::max(span.x0, 0); x < std::min(span.x1, w); ++x) alphaOf(b->bytes, x, row) = 255;
    }

    // The ink grown by the radius in a square: first along each row, then down each column, both
    // as sliding counts so the cost does not grow with the radius.
    const int r = std::max(radius, 0);
    std::vector<std::uint8_t> across(pixels, 0);
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* alpha = &b->bytes[static_cast<std::size_t>(row) * b->bytesPerRow() + 3];
        std::uint8_t* out = &across[static_cast<std::size_t>(row) * static_cast<std::size_t>(w)];
        int inWindow = 0;
        for (int x = 0; x < std::min(r, w); ++x) inWindow += alpha[x * 4] >= inkAlpha;
        for (int x = 0; x < w; ++x) {
            if (x + r < w) inWindow += alpha[(x + r) * 4] >= inkAlpha;
            if (x - r - 1 >= 0) inWindow -= alpha[(x - r - 1) * 4] >= inkAlpha;
            out[x] = inWindow > 0;
        }
    }
    std::vector<int> columnCount(static_cast<std::size_t>(w), 0);
    auto addRow = [&](int row, int sign) {
        const std::uint8_t* marks = &across[static_cast<std::size_t>(row) * static_cast<std::size_t>(w)];
        for (int x = 0; x < w; ++x) columnCount[static_cast<std::size_t>(x)] += sign * marks[x];
    };
    for (int row = 0; row < std::min(r, h); ++row) addRow(row, 1);
    std::size_t kept = 0;
    for (int row = 0; row < h; ++row) {
        if (row + r < h) addRow(row + r, 1);
        if (row - r - 1 >= 0) addRow(row - r - 1, -1);
        std::uint32_t* pixel = reinterpret_cast<std::uint32_t*>(&a->bytes[static_cast<std::size_t>(row) * a->bytesPerRow()]);
        for (int x = 0; x < w; ++x) {
            if (columnCount[static_cast<std::size_t>(x)] > 0)
                ++kept;
            else
                pixel[x] = 0;
        }
    }

    if (kept == 0 || kept * 10 >= pixels * 6) return std::nullopt;
    return IconCut{std::make_shared<const Bitmap>(std::move(*a)), static_cast<double>(kept) / static_cast<double>(pixels)};
}

ConcealGhostOverlay::IconShifts ConcealGhostOverlay::iconShifts(const std::vector<Rect>& from,
                                                               const std::vector<Rect>& to, const BarPicture& picture,
                                                               double scale, double offset, double windowMinX,
                                                               double columnScale) {
    std::set<std::int64_t> thenKeys;
    std::set<std::int64_t> nowKeys;
    for (const auto& frame : from) thenKeys.insert(frameKey(frame));
    for (const auto& frame : to) nowKeys.insert(frameKey(frame));
    std::vector<Rect> oldOnly;
    std::vector<Rect> newOnly;
    for (const auto& frame : from)
        if (!nowKeys.contains(frameKey(frame))) oldOnly.push_back(frame);
    for (const auto& frame : to)
        if (!thenKeys.contains(frameKey(frame))) newOnly.push_back(frame);

    auto width2 = [](const Rect& frame) { return rounded(2 * frame.width()); };
    auto difference = [](const Rect& now, const Rect& then) { return rounded(2 * now.minX()) - rounded(2 * then.minX()); };

    // Differences of every same-width pair, grouped in the order they are first met; the largest
    // group wins and equal groups go by first appearance.
    std::vector<std::pair<std::int64_t, int>> groups;
    for (const auto& now : newOnly)
        for (const auto& then : oldOnly) {
            if (width2(now) != width2(then)) continue;
            const auto diff = difference(now, then);
            auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == diff; });
            if (found == groups.end())
                groups.push_back({diff, 1});
            else
                ++found->second;
        }
    std::optional<std::int64_t> e;
    {
        const std::pair<std::int64_t, int>* best = nullptr;
        for (const auto& group : groups)
            if (!best || group.second > best->second) best = &group;
        if (best && best->second > 1) e = best->first;
    }

    const double pictureWidth = picture ? picture->width : 0;
    auto columns = [&](const Rect& frame) {
        const double x0 = std::max(std::floor(columnScale * (offset + frame.minX() - windowMinX)), 0.0);
        const double x1 = std::max(x0, std::min(pictureWidth, std::ceil(columnScale * (offset + frame.maxX() - windowMinX))));
        return std::pair<int, int>{static_cast<int>(x0), static_cast<int>(x1)};
    };

    // Each old frame partners one new frame at most, the first in the order of now: so an icon
    // that went is never counted as having moved twice, and `gone` cannot fall below zero.
    IconShifts result;
    std::vector<bool> partnered(oldOnly.size(), false);
    for (const auto& now : newOnly) {
        std::optional<std::size_t> partner;
        if (e)
            for (std::size_t i = 0; i < oldOnly.size(); ++i)
                if (!partnered[i] && width2(oldOnly[i]) == width2(now) && difference(now, oldOnly[i]) == *e) {
                    partner = i;
                    break;
                }
        if (partner) {
            partnered[*partner] = true;
            auto [x0, x1] = columns(oldOnly[*partner]);
            result.moved.push_back({x0, x1, static_cast<int>(rounded(scale * static_cast<double>(*e) / 2))});
        } else {
            auto [x0, x1] = columns(now);
            result.added.push_back({x0, x1});
        }
    }
    result.gone = static_cast<int>(oldOnly.size()) - static_cast<int>(result.moved.size());
    return result;
}

int ConcealGhostOverlay::cleanBarColumn(const BarPicture& picture, int from, int maxSteps) {
    if (!picture) return from;
    const int w = picture->width;
    const int h = picture->height;
    if (h < 8 || from < 0 || from >= w) return from;
    auto bitmap = barBitmap(*picture, w, h);
    if (!bitmap) return from;
    auto at = [&](int x, int row) {
        return &bitmap->bytes[static_cast<std::size_t>(row) * bitmap->bytesPerRow() + static_cast<std::size_t>(x) * 4];
    };
    // A column holds ink when a middle row strays from the mean of its top three rows.
    auto strays = [&](int x, int limit) {
        const int reference = (luminance(at(x, 0)) + luminance(at(x, 1)) + luminance(at(x, 2))) / 3;
        for (int row = h / 4; row < 3 * h / 4; ++row)
            if (std::abs(luminance(at(x, row)) - reference) > limit) return true;
        return false;
    };
    int column = from;
    int steps = 0;
    while (steps < maxSteps && column > 0 && strays(column, 24)) {
        --column;
        ++steps;
    }
    return strays(column, 24) ? from : column;
}

} // namespace trelis
