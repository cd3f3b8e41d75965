#include "Trelis/apply/ApplyPass.h"

#include "core/bar/MenuBarGeometry.h"
#include "core/model/MovePlan.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>

namespace trelis::ApplyPass {

std::map<ItemID, Rect> leftmostFrames(const EngineSnapshot& snapshot, double screenWidth) {
    std::map<ItemID, Rect> frames;
    for (const auto& item : snapshot.items) {
        if (!item.frame) continue;
        const Rect& frame = *item.frame;
        if (!(frame.minY() > -5 && frame.minY() < 50)) continue;
        if (!(frame.midX() >= 0 && frame.midX() <= screenWidth)) continue;
        auto key = item.id.rosterKey();
        auto found = frames.find(key);
        if (found == frames.end() || frame.minX() < found->second.minX()) frames[key] = frame;
    }
    return frames;
}

OrderEdits wantedEdits(const LayoutContext& context) {
    OrderEdits edits = context.edits;
    for (const auto& [section, list] : context.storedOrder)
        if (!edits.order.contains(section)) edits.order[section] = list;
    return edits;
}

std::set<ItemID> misplacedItems(const std::map<ItemID, Rect>& frames, const LayoutContext& context) {
    std::vector<std::pair<double, ItemID>> placed;
    for (const auto& [key, frame] : frames) placed.emplace_back(frame.minX(), key);
    std::ranges::sort(placed);
    std::vector<ItemID> order;
    for (const auto& [x, key] : placed) order.push_back(key);

    std::set<ItemID> own = ownItems(order);
    std::set<ItemID> misplaced;
    for (const auto& id : MovePlan::misplacedItems(order, context.assignments, context.chevron, {}, {}))
        misplaced.insert(id);
    auto plan = MovePlan::wantedOrder(order, wantedEdits(context), context.assignments, context.chevron, {}, own);
    for (const auto& move : plan.moves) misplaced.insert(move.item);
    return misplaced;
}

std::set<ItemID> ownItems(const std::vector<ItemID>& order) {
    const auto own = TrelisBundle::allOwnBundleIDs();
    std::set<ItemID> result;
    for (const auto& id : order)
        if (auto bundle = id.bundleID(); bundle && own.contains(*bundle)) result.insert(id);
    return result;
}

} // namespace trelis::ApplyPass
