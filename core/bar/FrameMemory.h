#pragma once

// The last frame seen on the bar for each item, with where the chevron stood at that moment.
// While the system conceals items the bar cannot be read for them, so covers and reveal plans
// draw on this memory. Items forgotten by a read wait for a read of the bar at rest before they
// are remembered again. The hub keeps the one value.
//
// Frames are item frames in global top-left coordinates (y downwards), in points.

#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/Section.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace trelis {

struct FrameMemory {
    std::map<ItemID, Rect> frames;          // the last frame seen for each item
    std::map<ItemID, double> chevronMidX;   // the chevron's midX when that frame was recorded
    std::set<ItemID> awaitingRest;          // forgotten; recorded again only from a read at rest
    bool operator==(const FrameMemory&) const = default;

    // Records a read of the bar; `chevronMidX` is none when the chevron's position was unknown.
    void update(const std::map<ItemID, Rect>& read, std::optional<double> chevronMidXNow, bool atRest);

    // Forgets every item not in `read`; they then await a read at rest. Returns the forgotten.
    std::set<ItemID> forget(const std::set<ItemID>& read);

    // The items that stand on the visible side of the chevron, sorted by identifier.
    std::vector<ItemID> visibleSideItems(const std::vector<ItemID>& items, const std::map<ItemID, Rect>& liveFrames,
                                         std::optional<Rect> chevronFrame) const;

    // Shifts the group of `items` (those left of `limit`, when given) left so that it ends at
    // `target`; frames already ending at or left of it stay.
    static std::map<ItemID, Rect> clampedFrames(std::map<ItemID, Rect> frames, const std::set<ItemID>& items,
                                                std::optional<double> target, std::optional<double> limit);
};

} // namespace trelis
