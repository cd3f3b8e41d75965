#include "Trelis/bookkeeping/UnhideableTracker.h"

#include "Trelis/bookkeeping/Suspicion.h"

namespace trelis {

void UnhideableTracker::update(const std::set<ItemID>& inBar, const std::set<ItemID>& concealed,
                               WallClock::time_point now) {
    if (concealed.empty()) {
        candidates.clear();
        return;
    }
    std::set<ItemID> hidden;
    for (const auto& id : concealed)
        if (!inBar.contains(id)) hidden.insert(id);
    // Nothing concealed is off the bar: the assertion is not in effect, so nothing can be judged.
    if (hidden.empty()) {
        candidates.clear();
        return;
    }
    for (const auto& id : hidden) {
        candidates.erase(id);
        confirmed.erase(id);
    }
    for (const auto& id : concealed) {
        if (!inBar.contains(id)) continue;
        advanceSuspicion(candidates, confirmed, id, now, confirmAfter);
    }
}

} // namespace trelis
