/*
 * Keeps item frames paired with the chevron position of the same read, and judges from these pairs
 * which side of the chevron an item stands on. `forget` and `update` work against each other
 * through `awaitingRest`: an identifier that `forget` drops is held there until `update` sees it
 * in a read at rest. `clampedFrames` is apart from this, as it shifts a map passed in by value and
 * leaves the memory alone.
 */
#include "core/bar/FrameMemory.h"

#include <algorithm>

namespace trelis {

void FrameMemory::update(const std::map<ItemID, Rect>& read, std::optional<double> chevronMidXNow, bool atRest) {
    for (const auto& [id, frame] : read) {
        if (awaitingRest.contains(id)) {
            // A read taken while the bar moves could catch the item mid-flight.
            if (!atRest) continue;
            awaitingRest.erase(id);
        }
        frames.insert_or_assign(id, frame);
        // Without a known chevron position the stored one has to go, or the new frame would be
        // compared with a chevron from an earlier read.
        if (chevronMidXNow) chevronMidX.insert_or_assign(id, *chevronMidXNow);
        else chevronMidX.erase(id);
    }
}

std::set<ItemID> FrameMemory::forget(const std::set<ItemID>& read) {
    // Collected before erasing, because removing an entry from `frames` inside the loop over it
    // would invalidate the iterator in use.
    std::set<ItemID> forgotten;
    for (const auto& [id, frame] : frames)
        if (!read.contains(id)) forgotten.insert(id);
    for (const ItemID& id : forgotten) {
        frames.erase(id);
        chevronMidX.erase(id);
        awaitingRest.insert(id);
    }
    return forgotten;
}

std::vector<ItemID> FrameMemory::visibleSideItems(const std::vector<ItemID>& items,
                                                  const std::map<ItemID, Rect>& liveFrames,
                                                  std::optional<Rect> chevronFrame) const {
    auto onVisibleSide = [&](const ItemID& id) {
        auto remembered = frames.find(id);
        auto chevron = chevronMidX.find(id);
        // The chevron as it stood when the frame was seen tells more than where it stands now.
        if (remembered != frames.end() && chevron != chevronMidX.end())
            return chevron->second < remembered->second.midX();
        std::optional<Rect> frame;
        // A remembered frame wins over a live one even when no chevron position was stored with
        // it.
        if (remembered != frames.end()) frame = remembered->second;
        else if (auto live = liveFrames.find(id); live != liveFrames.end()) frame = live->second;
        if (!frame || !chevronFrame) return false;
        return frame->minX() >= chevronFrame->maxX() - 1;
    };
    std::vector<ItemID> result;
    std::copy_if(items.begin(), items.end(), std::back_inserter(result), onVisibleSide);
    std::stable_sort(result.begin(), result.end());
    return result;
}

std::map<ItemID, Rect> FrameMemory::clampedFrames(std::map<ItemID, Rect> frames, const std::set<ItemID>& items,
                                                  std::optional<double> target, std::optional<double> limit) {
    std::vector<ItemID> group;
    for (const ItemID& id : items) {
        auto found = frames.find(id);
        // An identifier without a frame may join the group, but the loops below look it up again
        // and pass over it.
        if (!limit || frames.empty() || found == frames.end() || found->second.midX() < *limit) group.push_back(id);
    }
    if (!target) return frames;
    std::optional<double> rightEdge;
    for (const ItemID& id : group)
        if (auto found = frames.find(id); found != frames.end())
            rightEdge = rightEdge ? std::max(*rightEdge, found->second.maxX()) : found->second.maxX();
    // Only a shift to the left gets past here: target 700 with a right edge of 760 moves the whole
    // group by -60, which keeps the spacing inside it.
    if (!rightEdge || !(*target < *rightEdge)) return frames;
    const double shift = *target - *rightEdge;
    for (const ItemID& id : group)
        if (auto found = frames.find(id); found != frames.end()) found->second.origin.x += shift;
    return frames;
}

} // namespace trelis
