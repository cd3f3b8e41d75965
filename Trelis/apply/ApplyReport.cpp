/*
 * Turns the planner's skips into report entries and answers two questions about a finished pass:
 * whether it worked, and whether a retry is pointless. Items are compared by roster key.
 */
#include "Trelis/apply/ApplyReport.h"

#include "core/model/TrelisBundle.h"

#include <algorithm>

namespace trelis {

std::vector<ApplyReport::Skipped> ApplyReport::Skipped::list(
    const std::vector<std::pair<ItemID, MovePlan::Skip>>& skips) {
    std::vector<Skipped> result;
    result.reserve(skips.size());
    for (const auto& [item, why] : skips) result.push_back({item, why});
    return result;
}

namespace {

bool namesKey(const std::vector<ItemID>& list, const ItemID& key) {
    return std::ranges::any_of(list, [&](const ItemID& id) { return id.rosterKey() == key; });
}

} // namespace

// For a single item each skip reason counts as failure, pinned and own-item included, since the
// caller asked for that very move.
bool ApplyReport::succeeded(const std::optional<ItemID>& item) const {
    if (abandoned) return false;
    if (!item) {
        return failed.empty() && gaveUp.empty() && stillBehind.empty() &&
               std::ranges::none_of(skipped, [](const Skipped& s) { return s.why == MovePlan::Skip::notOnScreen; });
    }
    const ItemID key = item->rosterKey();
    if (namesKey(failed, key) || namesKey(gaveUp, key) || namesKey(absent, key)) return false;
    return std::ranges::none_of(skipped, [&](const Skipped& s) { return s.item.rosterKey() == key; });
}

// Being absent is final only for an item with a bundle that is not one of the app's own. A pinned
// skip is final too, while a notOnScreen skip leaves room for another try.
bool ApplyReport::isFinal(const std::optional<ItemID>& item) const {
    if (!item) return !gaveUp.empty();
    const ItemID key = item->rosterKey();
    if (namesKey(gaveUp, key)) return true;
    const auto own = TrelisBundle::allOwnBundleIDs();
    // An own item may be hosted again and come back; an item naming no bundle may too.
    for (const auto& id : absent) {
        if (id.rosterKey() != key) continue;
        auto bundle = id.bundleID();
        if (bundle && !bundle->empty() && !own.contains(*bundle)) return true;
    }
    return std::ranges::any_of(skipped, [&](const Skipped& s) {
        return s.why == MovePlan::Skip::pinned && s.item.rosterKey() == key;
    });
}

// The last return covers a value outside the enum.
const char* skipName(MovePlan::Skip why) {
    switch (why) {
    case MovePlan::Skip::notOnScreen: return "notOnScreen";
    case MovePlan::Skip::pinned: return "pinned";
    case MovePlan::Skip::ownItem: return "ownItem";
    }
    return "notOnScreen";
}

} // namespace trelis
