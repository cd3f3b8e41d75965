#pragma once

// The bar's order changes only by dragging one icon at a time. The move planner turns the bar as
// found and the bar as wanted into a short list of drags, each naming the item to drag and the
// neighbours it must end up between. It drags and reads nothing itself.
//
// The bar, left to right: Always Hidden items, Hidden items, the divider (the application's
// chevron), visible items.

#include "core/model/ItemID.h"
#include "core/model/OrderEdits.h"
#include "core/model/Section.h"

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace trelis {

// One drag: `item` ends up right of `after` and left of `before` (either may be unconstrained).
struct Move {
    ItemID item;
    std::optional<ItemID> after;
    std::optional<ItemID> before;

    bool operator==(const Move&) const = default;
};

namespace MovePlan {

// Why an edited item was not planned.
enum class Skip {
    notOnScreen,  // not on the bar
    pinned,       // cannot be moved
    ownItem,      // placed by the application itself, or the divider
};

// Where a repaired item went.
enum class Placement {
    drawn,             // next to an anchor from the user's drawing of its section
    chevronEdge,       // at its section's edge next to the divider
    drawnUnavailable,  // the drawing lists it but offers no usable anchor: divider's edge
};

struct Plan {
    std::vector<Move> moves;
    std::vector<std::pair<ItemID, Skip>> skipped;
    // Repair plans only: where each moved item went.
    std::map<ItemID, Placement> placements;

    // `placements` is a report, not part of what the plan does.
    bool operator==(const Plan& other) const { return moves == other.moves && skipped == other.skipped; }
};

// The moves that bring the bar to the wanted order of the pending edits (only `edits.order` and
// `edits.dropped` are read), moving as few items as possible and preferring items the user
// dragged; edited items that cannot be moved are reported in `skipped`.
Plan wantedOrder(const std::vector<ItemID>& barOrder, const OrderEdits& edits,
                 const std::map<ItemID, Section>& assignments, const std::optional<ItemID>& divider,
                 const std::set<ItemID>& pinned, const std::set<ItemID>& ownItems);

// The items standing on the wrong side of the divider, in bar order; empty without a divider on
// the bar.
std::vector<ItemID> misplacedItems(const std::vector<ItemID>& barOrder, const std::map<ItemID, Section>& assignments,
                                   const std::optional<ItemID>& divider, const std::set<ItemID>& fixed,
                                   const std::set<ItemID>& leftAlone);

// The moves that bring misplaced items back to their section: next to an item the user drew them
// beside where possible (only `edits.order` is read), else at the divider's edge.
Plan plan(const std::vector<ItemID>& barOrder, const std::map<ItemID, Section>& assignments,
          const std::optional<ItemID>& divider, const std::set<ItemID>& fixed, const std::set<ItemID>& leftAlone,
          const OrderEdits& edits);

} // namespace MovePlan

} // namespace trelis
