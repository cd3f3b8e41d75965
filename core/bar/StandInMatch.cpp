/*
 * Pairs two lists of frames by rank from the left, then checks the pairing by width. Both lists
 * are first tested for equal length and usable numbers, then sorted through index arrays so the
 * results still refer to the callers' positions. Items too close to a neighbour stay unpaired, and
 * the widths of the remaining pairs decide whether the whole result stands.
 */
#include "core/bar/StandInMatch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trelis::StandInMatch {

namespace {

// Two frames starting this close together cannot be told apart by place.
constexpr double tieDistance = 0.5;

// Checked before sorting, because a NaN compares false with everything and would break the
// ordering the sort relies on.
bool isFinite(const Rect& frame) {
    return std::isfinite(frame.minX()) && std::isfinite(frame.minY()) && std::isfinite(frame.width()) &&
           std::isfinite(frame.height());
}

// Returns positions into xs rather than sorted values: {30, 10, 20} gives {1, 2, 0}.
std::vector<std::size_t> indicesByX(const std::vector<double>& xs) {
    std::vector<std::size_t> order(xs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return xs[a] < xs[b]; });
    return order;
}

// The limit is inclusive: of 10, 10.5 and 40, the first two are twins and 40 stands alone.
bool hasTwin(const std::vector<double>& xs, std::size_t index) {
    for (std::size_t other = 0; other < xs.size(); ++other) {
        if (other != index && std::abs(xs[other] - xs[index]) <= tieDistance) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::optional<std::size_t>> match(std::span<const Rect> placeholders,
                                              std::span<const std::optional<Rect>> candidates) {
    const std::size_t count = placeholders.size();
    std::vector<std::optional<std::size_t>> none(count);
    if (candidates.size() != count) {
        return none;
    }
    // A frame that is not a number cannot be ordered; it is as good as missing.
    for (std::size_t index = 0; index < count; ++index) {
        if (!candidates[index] || !isFinite(*candidates[index]) || !isFinite(placeholders[index])) {
            return none;
        }
    }

    std::vector<double> placeholderX(count);
    std::vector<double> candidateX(count);
    for (std::size_t index = 0; index < count; ++index) {
        placeholderX[index] = placeholders[index].minX();
        candidateX[index] = candidates[index]->minX();
    }
    const auto placeholderOrder = indicesByX(placeholderX);
    const auto candidateOrder = indicesByX(candidateX);

    std::vector<std::optional<std::size_t>> result(count);
    for (std::size_t place = 0; place < count; ++place) {
        const std::size_t s = placeholderOrder[place];
        const std::size_t c = candidateOrder[place];
        // A twin on either side leaves this rank unpaired, but the rank is still used up, so the
        // items further right keep lining up.
        if (hasTwin(placeholderX, s) || hasTwin(candidateX, c)) {
            continue;
        }
        result[s] = c;
    }

    std::optional<double> smallest;
    std::optional<double> largest;
    for (std::size_t index = 0; index < count; ++index) {
        if (!result[index]) {
            continue;
        }
        // The difference keeps its sign, and what is compared is its spread, so a constant offset
        // between the two sources does no harm. Differences of 2, 4 and 5 spread by 3 and pass; 2,
        // 4 and 5.5 spread by 3.5 and fail.
        const double difference = placeholders[index].width() - candidates[*result[index]]->width();
        smallest = std::min(smallest.value_or(difference), difference);
        largest = std::max(largest.value_or(difference), difference);
    }
    // With no pair at all, smallest is empty and the answer is none.
    if (smallest && *largest - *smallest <= widthTolerance) {
        return result;
    }
    return none;
}

} // namespace trelis::StandInMatch
