/*
 * Reduces frames to the leftmost one per item and tests these, together with the other frames, for
 * overlaps; both the readings and the drawn result are built on that. The left-over items are then
 * a filter over the readings. The remaining functions choose batch sizes and decide whether to go
 * on, purely from the numbers passed in, so no state is kept between calls.
 */
#include "core/pictures/PicturePassBatches.h"

#include "core/bar/PlacementGeometry.h"

#include <algorithm>

namespace trelis::PicturePassBatches {

namespace {

// The horizontal test uses the middle, so a frame may stick out by less than half: on a bar 1000
// wide, 980 to 1010 is on it and 990 to 1030 is not.
bool onBarStrip(const Rect& r, double barWidth) {
    return r.minY() > -5 && r.minY() < 50 && r.midX() > 0 && r.midX() < barWidth;
}

// Items whose frame overlaps another item's frame or one of `others`; only items can be phantoms.
std::set<ItemID> phantomsOf(const std::map<ItemID, Rect>& frames, const std::vector<Rect>& others) {
    std::vector<Rect> all;
    // Item frames go into `all` first, so an index below owners.size() belongs to the item at the
    // same place here. The pointers refer to keys of `frames`, which must not change meanwhile.
    std::vector<const ItemID*> owners;
    all.reserve(frames.size() + others.size());
    for (const auto& [id, frame] : frames) {
        all.push_back(frame);
        owners.push_back(&id);
    }
    all.insert(all.end(), others.begin(), others.end());
    std::set<ItemID> result;
    for (std::size_t i : PlacementGeometry::overlappingIndices(all))
        if (i < owners.size()) result.insert(*owners[i]);
    return result;
}

// Keeps the leftmost frame per item; on equal minX the first one seen.
void keepLeftmost(std::map<ItemID, Rect>& frames, const ItemID& id, const Rect& frame) {
    auto [at, inserted] = frames.try_emplace(id, frame);
    if (!inserted && frame.minX() < at->second.minX()) at->second = frame;
}

} // namespace

std::string_view text(Blocker blocker) {
    switch (blocker) {
    case Blocker::noCover: return "no cover";
    case Blocker::noEmptyBarPicture: return "no empty-bar picture";
    case Blocker::pressHoldsBar: return "a press holds the bar";
    case Blocker::waiterPending: return "a reveal or press is waiting";
    case Blocker::noTime: return "not enough cover time left";
    }
    // Reached only by a value that is none of the enumerators.
    return "no cover";
}

std::optional<Blocker> Conditions::blocker(double elapsed, double needed, double budget) const {
    // The order of the tests decides which reason is reported when several hold.
    if (!hasCover) return Blocker::noCover;
    if (!hasEmptyBarPicture) return Blocker::noEmptyBarPicture;
    if (otherPressHoldsBar) return Blocker::pressHoldsBar;
    if (waiterPending) return Blocker::waiterPending;
    if (!hasTime(elapsed, needed, budget)) return Blocker::noTime;
    return std::nullopt;
}

std::map<ItemID, Reading> readings(const std::set<ItemID>& items, const std::vector<ObservedItem>& observed,
                                   const std::vector<Rect>& others, double barWidth) {
    std::set<ItemID> seen, framed;
    std::map<ItemID, Rect> barFrames;
    // An item may be observed more than once. The sets collect over all its observations, so one
    // frame on the bar outweighs others that are missing or elsewhere.
    for (const ObservedItem& item : observed) {
        seen.insert(item.id);
        if (!item.frame) continue;
        framed.insert(item.id);
        // The bar test comes before the leftmost choice, or a frame off the bar to the left could
        // displace one that is on it.
        if (onBarStrip(*item.frame, barWidth)) keepLeftmost(barFrames, item.id, *item.frame);
    }
    // Observed items outside `items` take part too, so they can turn a member into a phantom.
    const std::set<ItemID> phantoms = phantomsOf(barFrames, others);

    std::map<ItemID, Reading> result;
    for (const ItemID& id : items) {
        Reading reading = Reading::clear;
        // Each test presumes the ones before it passed: an item with a bar frame is framed, and a
        // framed item is seen.
        if (!seen.contains(id)) reading = Reading::unseen;
        else if (!framed.contains(id)) reading = Reading::frameless;
        else if (!barFrames.contains(id)) reading = Reading::elsewhere;
        else if (phantoms.contains(id)) reading = Reading::phantom;
        result.emplace(id, reading);
    }
    return result;
}

std::set<ItemID> leftover(const std::set<ItemID>& items, const std::vector<ObservedItem>& observed,
                          const std::vector<Rect>& others, double barWidth) {
    std::set<ItemID> result;
    for (const auto& [id, reading] : readings(items, observed, others, barWidth))
        if (reading == Reading::phantom || reading == Reading::frameless) result.insert(id);
    return result;
}

// Unlike `readings`, this applies no bar test to the frames. Members of `items` without a frame
// appear in neither part of the result.
Drawn drawn(const std::set<ItemID>& items, const std::vector<std::pair<ItemID, Rect>>& frames,
            const std::vector<Rect>& others) {
    std::map<ItemID, Rect> leftmost;
    for (const auto& [id, frame] : frames) keepLeftmost(leftmost, id, frame);
    const std::set<ItemID> phantoms = phantomsOf(leftmost, others);

    Drawn result;
    for (const ItemID& id : items) {
        auto found = leftmost.find(id);
        if (found == leftmost.end()) continue;
        if (phantoms.contains(id)) result.phantoms.insert(id);
        else result.solid.emplace(id, found->second);
    }
    return result;
}

std::set<ItemID> firstItems(const std::set<ItemID>& items, int count) {
    // The sign is tested before the cast, since a negative count would become a huge unsigned
    // number and let everything through.
    if (count >= 0 && items.size() <= static_cast<std::size_t>(count)) return items;
    // At least one item is taken, so a count of 0 still makes progress; the `min` below keeps an
    // empty set within its bounds.
    const auto take = static_cast<std::size_t>(std::max(count, 1));
    return {items.begin(), std::next(items.begin(), static_cast<std::ptrdiff_t>(std::min(take, items.size())))};
}

// Exactly enough time counts: 4 elapsed and 2 needed fit a budget of 7.5.
bool hasTime(double elapsed, double needed, double budget) { return budget >= elapsed + needed + timeMargin; }

// Half of `count` rounded down, but at least 1: 7 gives 3 and 2 gives 1. With `whole` set or no
// positive count, the fallback is used as it is.
int firstBatchSize(int fallback, int count, bool whole) {
    if (whole || count <= 0) return fallback;
    if (count < 3) return 1;
    return count / 2;
}

// Without `keep` the size halves down to 1 and stays there: 5, 2, 1, 1.
int nextBatchSize(int size, bool keep) {
    if (keep) return size;
    if (size < 2) return 1;
    return size / 2;
}

// After a batch that found nothing, another runs only if the last held more than one item, so a
// smaller one can still be tried. Batch 0 needs no earlier success.
bool shouldContinue(int batchNumber, std::size_t remaining, int found, int lastSize) {
    return remaining > 0 && batchNumber < maxBatches && (found > 0 || lastSize > 1 || batchNumber == 0);
}

} // namespace trelis::PicturePassBatches
