#pragma once

// The apply pass's views of the bar that bookkeeping and grouping read: where each item stands,
// which items stand where the wanted order puts them, and the report a pass gives back. The pass
// itself (the synthetic drags) is run by the hub (`AppState::applyPassForItems`).

#include "TrelisEngine/EngineSnapshot.h"
#include "base/Geometry.h"
#include "core/model/ItemID.h"
#include "core/model/OrderEdits.h"
#include "core/model/Section.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace trelis {

// What one pass did; `abandoned` when it stopped before its end.
struct ApplyReport {
    std::vector<ItemID> applied;
    std::vector<ItemID> failed;
    std::vector<ItemID> skipped;
    bool abandoned = false;
    bool operator==(const ApplyReport&) const = default;
};

// The pass's view of the bar: roster keys left to right, the assignments, the chevron's roster key
// (none off the bar) and the items it must not move.
struct ApplyScope {
    std::vector<ItemID> order;
    std::map<ItemID, Section> assignments;
    std::optional<ItemID> chevron;
    std::set<ItemID> fixed;
    bool operator==(const ApplyScope&) const = default;
};

// What planning needs of one snapshot.
struct LayoutContext {
    std::set<Section> revealed;
    std::map<ItemID, Section> assignments;
    std::map<Section, std::vector<ItemID>> storedOrder;
    OrderEdits edits;
    std::optional<ItemID> chevron;  // roster key
};

namespace ApplyPass {

// Kinds of pass the bookkeeping asks for.
inline constexpr int relocate = 32;
inline constexpr int keepOrder = 64;
inline constexpr int seedOrder = 96;

// Per roster key, the frame with the smallest left edge among the items on the first screen's bar
// band (top within −5…50 pt, middle x within 0…`screenWidth`).
std::map<ItemID, Rect> leftmostFrames(const EngineSnapshot& snapshot, double screenWidth);

// The keys of `frames` that do not stand where the wanted order puts them: on the wrong side of
// the chevron, or moved by the plan that brings the bar to the stored order.
std::set<ItemID> misplacedItems(const std::map<ItemID, Rect>& frames, const LayoutContext& context);

// The stored order with the pending edits laid over it: what the order plan aims at.
OrderEdits wantedEdits(const LayoutContext& context);

// The items of `order` hosted by one of the program's own bundles.
std::set<ItemID> ownItems(const std::vector<ItemID>& order);

} // namespace ApplyPass

} // namespace trelis
