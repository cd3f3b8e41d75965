/*
 * Works on item frames along the horizontal axis: finds frames that collide, places a drop between
 * two neighbours, keeps a box within bounds and picks hidden items standing left of the
 * always-hidden ones. The collision search sorts by left edge and sweeps once in each direction,
 * with a pairwise comparison for edges that are not finite. `overlappingFlagged` builds on that
 * search, running it on the flagged frames alone and again on the full list.
 */
#include "core/bar/PlacementGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace trelis::PlacementGeometry {

namespace {

bool overlap(const Rect& a, const Rect& b) {
    // Exactly 4 pt shared is still no overlap: 0–30 and 26–50 pass, 0–30 and 25–50 collide.
    return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()) > 4;
}

} // namespace

std::set<std::size_t> overlappingIndices(std::span<const Rect> frames) {
    std::set<std::size_t> result;
    // A NaN edge has no consistent order, which the sort below requires, so such input takes the
    // pairwise loop.
    const bool finite = std::ranges::all_of(
        frames, [](const Rect& frame) { return std::isfinite(frame.minX()) && std::isfinite(frame.maxX()); });
    if (finite) {
        // Left to right, a frame overlaps another when it overlaps the one reaching furthest right
        // of those starting left of it, or the first frame wider than the margin starting at or
        // right of it: each is the best partner on its side. The editor asks this of a whole
        // section of frames on every keystroke of a search.
        std::vector<std::size_t> byLeft(frames.size());
        std::iota(byLeft.begin(), byLeft.end(), std::size_t{0});
        std::ranges::stable_sort(byLeft, [&](std::size_t a, std::size_t b) { return frames[a].minX() < frames[b].minX(); });
        // With 0–100, 10–20 and 50–80, the third frame is tested against the first, which reaches
        // further than its direct neighbour, and is caught.
        std::optional<std::size_t> reaching;
        for (std::size_t i : byLeft) {
            if (reaching && overlap(frames[i], frames[*reaching])) result.insert(i);
            if (!reaching || frames[i].maxX() > frames[*reaching].maxX()) reaching = i;
        }
        // The way back catches frames whose partner starts later, such as 0–100 in that example. A
        // frame at most 4 pt wide cannot share more than 4 pt with another, so it must not hide a
        // wider partner behind it.
        std::optional<std::size_t> nextWide;
        for (auto at = byLeft.rbegin(); at != byLeft.rend(); ++at) {
            if (nextWide && overlap(frames[*at], frames[*nextWide])) result.insert(*at);
            if (frames[*at].maxX() - frames[*at].minX() > 4) nextWide = *at;
        }
        return result;
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::size_t j = 0; j < frames.size(); ++j) {
            if (i != j && overlap(frames[i], frames[j])) {
                result.insert(i);
                break;
            }
        }
    }
    return result;
}

std::set<std::size_t> overlappingFlagged(std::span<const Rect> frames, const std::vector<bool>& flags) {
    // Frames beyond the end of `flags` count as not flagged.
    auto flagged = [&](std::size_t i) { return i < flags.size() && flags[i]; };
    std::vector<Rect> chosen;
    std::vector<std::size_t> back;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (flagged(i)) {
            chosen.push_back(frames[i]);
            back.push_back(i);
        }
    }
    std::set<std::size_t> result;
    // These indices refer to `chosen`, so `back` translates them to positions in `frames`. A
    // flagged frame colliding only with an unflagged one is left out, while the unflagged one is
    // reported below.
    for (std::size_t k : overlappingIndices(chosen)) result.insert(back[k]);
    for (std::size_t i : overlappingIndices(frames))
        if (!flagged(i)) result.insert(i);
    return result;
}

double dropX(const Rect& left, const Rect& right, double rightEdge) {
    double x = (left.midX() + right.midX()) / 2;
    if (x <= 200) x = 200;
    // Applied last, so the right limit wins on a narrow bar: with `rightEdge` 240, an x raised to
    // 200 ends at 180.
    if (rightEdge - 60 < x) x = rightEdge - 60;
    return x;
}

double clampedOrigin(double center, double width, double minX, double maxX, double margin) {
    const double lo = minX + margin;
    // Keeps `hi` from falling below `lo`; a box too wide for the range then starts at `minX +
    // margin`.
    const double hi = std::max(lo, maxX - margin - width);
    return std::min(hi, std::max(lo, center - width / 2));
}

std::set<ItemID> hiddenLeftOfAlwaysHidden(const std::map<ItemID, Rect>& frames, const std::set<ItemID>& candidates,
                                          const std::function<bool(const ItemID&)>& skip,
                                          const std::function<Section(const ItemID&)>& sectionOf) {
    std::optional<double> edge;
    for (const auto& [id, frame] : frames) {
        // Candidates do not set the edge they are measured against.
        if (candidates.contains(id) || sectionOf(id) != Section::alwaysHidden || skip(id)) continue;
        edge = edge ? std::min(*edge, frame.minX()) : frame.minX();
    }
    std::set<ItemID> result;
    if (!edge) return result;
    for (const ItemID& id : candidates) {
        if (sectionOf(id) != Section::hidden) continue;
        auto found = frames.find(id);
        if (found != frames.end() && found->second.minX() < *edge) result.insert(id);
    }
    return result;
}

} // namespace trelis::PlacementGeometry
