#pragma once

// How much work the next apply pass still has, as the number beside the layout editor's Apply
// button: the planned drags, the items trapped where no drag can place them, and the items that
// wait because the system conceals them.

#include "core/model/ItemID.h"
#include "core/model/MovePlan.h"
#include "core/model/OrderEdits.h"
#include "core/model/Section.h"

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace trelis::ApplyCount {

using ItemTest = std::function<bool(const ItemID&)>;

struct Count {
    std::set<ItemID> trapped;    // no planned drag can bring them where the user wants them
    std::set<ItemID> concealed;  // waiting while the system conceals them
    int total = 0;               // drags + trapped + concealed, at least 1 while work remains
    bool operator==(const Count&) const = default;
};

// `moves`, `skipped` and `placements` are the pass's plan (`placements` is not consulted);
// `misplaced`: items not where the plan wants them; `behindOverflow`: items the system keeps
// behind its overflow.
Count count(const std::vector<Move>& moves, const std::vector<std::pair<ItemID, MovePlan::Skip>>& skipped,
            const std::map<ItemID, MovePlan::Placement>& placements, const OrderEdits& edits,
            const std::set<ItemID>& misplaced, const ItemTest& overflowTest, const ItemTest& isConcealed,
            const ItemTest& isWaiting, const std::set<ItemID>& behindOverflow);

// The item (by its roster key) cannot be dragged while the system conceals it.
bool isConcealed(const ItemID& item, const ItemTest& overflowTest, const std::set<ItemID>& concealedKeys,
                 const ItemTest& extraIsActive, const std::map<ItemID, Section>& assignments,
                 const std::set<Section>& revealed);

// The item (by its roster key) is still to come onto the bar.
bool isWaiting(const ItemID& item, const ItemTest& overflowTest, const std::set<ItemID>& onBarKeys,
               const std::set<ItemID>& concealedKeys, bool itemsAtRest, const std::set<ItemID>& ownKeys);

} // namespace trelis::ApplyCount
