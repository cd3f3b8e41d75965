// The apply pass's planners and trapped-key queries: they gather the pass's scope and the right
// edits and hand them to the core planner.

#include "Trelis/apply/ApplyPass.h"

#include "Trelis/AppState.h"

#include <algorithm>

namespace trelis::ApplyPass {

namespace {

// The stored order with the pending edits' other four fields: what brings items to their stored
// places.
OrderEdits storedOrderEdits(const AppState& state) {
    // Works on a copy, so planning leaves the pending edits in the settings untouched.
    OrderEdits edits = state.settings->orderEdits;
    edits.order = state.settings->sectionModel.order;
    return edits;
}

// The planner is told what to leave alone, not what to move, so a wanted set has to be turned
// round: order A B C with keys {B} gives {A, C}. A key missing from order has no effect.
std::set<ItemID> outside(const std::vector<ItemID>& order, const std::set<ItemID>& keys) {
    std::set<ItemID> excluded;
    for (const auto& key : order)
        if (!keys.contains(key)) excluded.insert(key);
    return excluded;
}

bool listed(const std::map<Section, std::vector<ItemID>>& lists, const ItemID& key) {
    return std::ranges::any_of(lists, [&](const auto& entry) { return std::ranges::find(entry.second, key) != entry.second.end(); });
}

} // namespace

// Plans in one of two ways. With keys, only those items may move and the pending edits are the
// default goal. Without keys, the whole scope is brought to the stored order, and unlisted then
// keeps the items that unlistedKeys() names out of it; with keys that flag is not read.
MovePlan::Plan editsPlan(const AppState& state, const EngineSnapshot& snapshot, const std::optional<OrderEdits>& edits,
                         bool full, const std::optional<std::set<ItemID>>& keys, bool unlisted) {
    auto scope = state.applyScope(snapshot, full, keys.value_or(std::set<ItemID>{}));
    MovePlan::Plan plan;
    if (keys) {
        auto excluded = outside(scope.order, *keys);
        plan = MovePlan::plan(scope.order, scope.assignments, scope.chevron, scope.pinned, excluded,
                              edits.value_or(state.settings->orderEdits));
    } else {
        std::set<ItemID> excluded;
        if (unlisted) excluded = state.unlistedKeys(scope.order, scope.assignments, scope.chevron);
        plan = MovePlan::wantedOrder(scope.order, edits.value_or(storedOrderEdits(state)), scope.assignments,
                                     scope.chevron, scope.pinned, excluded);
    }
    // With no edits given, skips are kept just for items in the pending order. The stored order
    // also covers items with no edit waiting, and a skip of one of those would otherwise count
    // against the pass.
    if (!edits) {
        const auto& pending = state.settings->orderEdits.order;
        std::erase_if(plan.skipped, [&](const auto& skip) { return !listed(pending, skip.first); });
    }
    return plan;
}

// Brings the given items to their stored places. An item is held still if it is outside keys or
// unlisted, so a key that is also unlisted does not move. Skips of items outside keys are removed,
// which leaves the report about the request alone.
MovePlan::Plan orderPlan(const AppState& state, const EngineSnapshot& snapshot, const std::set<ItemID>& keys, bool full) {
    auto scope = state.applyScope(snapshot, full);
    auto excluded = outside(scope.order, keys);
    auto unlisted = state.unlistedKeys(scope.order, scope.assignments, scope.chevron);
    excluded.insert(unlisted.begin(), unlisted.end());
    auto plan = MovePlan::wantedOrder(scope.order, storedOrderEdits(state), scope.assignments, scope.chevron,
                                      scope.pinned, excluded);
    std::erase_if(plan.skipped, [&](const auto& skip) { return !keys.contains(skip.first); });
    return plan;
}

// Unlike orderPlan(), this follows the pending edits and passes the keys to applyScope() as well.
// The planner's skips are returned unfiltered.
MovePlan::Plan groupPlan(const EngineSnapshot& snapshot, const AppState& state, const std::set<ItemID>& keys) {
    auto scope = state.applyScope(snapshot, false, keys);
    auto excluded = outside(scope.order, keys);
    return MovePlan::plan(scope.order, scope.assignments, scope.chevron, scope.pinned, excluded,
                          state.settings->orderEdits);
}

// Plans the whole bar with nothing excluded and then keeps what concerns the one item, so its move
// is worked out against the complete order. The other moves are discarded and must not be expected
// to have happened.
MovePlan::Plan ownItemPlan(const EngineSnapshot& snapshot, const AppState& state, const OrderEdits& edits,
                           const ItemID& item) {
    auto scope = state.applyScope(snapshot, false);
    auto plan = MovePlan::wantedOrder(scope.order, edits, scope.assignments, scope.chevron, scope.pinned, {});
    MovePlan::Plan mine;
    for (const auto& move : plan.moves)
        if (move.item == item) mine.moves.push_back(move);
    for (const auto& skip : plan.skipped)
        if (skip.first == item) mine.skipped.push_back(skip);
    return mine;
}

// Joins the trapped items that have a pending edit with the trapped ones in working. The box is
// taken out last, so an item in box is left out even when both sources name it.
std::set<ItemID> trappedForApply(const EngineSnapshot& snapshot, const AppState& state, const std::set<ItemID>& working,
                                 const std::set<ItemID>& box) {
    auto trapped = trappedKeys(snapshot, state);
    auto result = trappedEditKeys(snapshot, state.settings->orderEdits.order, state);
    for (const auto& key : working)
        if (trapped.contains(key)) result.insert(key);
    for (const auto& key : box) result.erase(key);
    return result;
}

std::set<ItemID> trappedItem(const EngineSnapshot& snapshot, const AppState& state, const ItemID& item) {
    if (trappedKeys(snapshot, state).contains(item)) return {item};
    return {};
}

// Looks through the lists of every section in order; a key listed twice appears once in the
// result.
std::set<ItemID> trappedEditKeys(const EngineSnapshot& snapshot, const std::map<Section, std::vector<ItemID>>& order,
                                 const AppState& state) {
    auto trapped = trappedKeys(snapshot, state);
    std::set<ItemID> result;
    for (const auto& [section, list] : order)
        for (const auto& key : list)
            if (trapped.contains(key)) result.insert(key);
    return result;
}

} // namespace trelis::ApplyPass
