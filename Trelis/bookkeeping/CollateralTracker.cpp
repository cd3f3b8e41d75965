/*
 * Each update folds the current bar into a lasting history of sightings, forgets items whose
 * application ended, clears those that are back or explained, and hands the remaining absentees to
 * advanceSuspicion.
 */
#include "Trelis/bookkeeping/CollateralTracker.h"

#include "Trelis/bookkeeping/Suspicion.h"

#include <vector>

namespace trelis {

void CollateralTracker::update(const std::set<ItemID>& inBar, const std::set<std::string>& concealedBundles,
                               const std::function<bool(const std::string&)>& isRunning, WallClock::time_point now) {
    everSeen.insert(inBar.begin(), inBar.end());

    // An application that quit takes its items' history with it; a relaunch starts afresh.
    std::vector<ItemID> departed;
    // Gathered first and erased afterwards, since erasing from the set inside its own loop would
    // invalidate the iterator.
    for (const auto& id : everSeen) {
        auto bundle = id.bundleID();
        if (!bundle || !isRunning(*bundle)) departed.push_back(id);
    }
    for (const auto& id : departed) {
        everSeen.erase(id);
        candidates.erase(id);
        confirmed.erase(id);
    }

    // With nothing concealed, no absence can be blamed on a concealment: pending clocks are
    // dropped, while confirmed items stay confirmed.
    if (concealedBundles.empty()) {
        candidates.clear();
        return;
    }
    std::erase_if(confirmed, [&](const ItemID& id) {
        auto bundle = id.bundleID();
        return bundle && concealedBundles.contains(*bundle);
    });
    for (const auto& id : inBar) {
        candidates.erase(id);
        confirmed.erase(id);
    }
    if (inBar.empty()) {
        candidates.clear();
        return;
    }
    for (const auto& id : everSeen) {
        if (inBar.contains(id)) continue;
        auto bundle = id.bundleID();
        if (!bundle || concealedBundles.contains(*bundle)) continue;
        advanceSuspicion(candidates, confirmed, id, now, confirmAfter);
    }
}

} // namespace trelis
