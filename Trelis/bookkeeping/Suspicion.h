#pragma once

// One step of a suspicion that the trackers confirm only after it has held for a while: a first
// sighting becomes a candidate with its time; a candidate that old enough becomes a verdict (the
// candidate entry stays, so the verdict holds without a new wait).

#include "core/model/ItemID.h"
#include "platform/Clock.h"

#include <map>
#include <set>

namespace trelis {

inline void advanceSuspicion(std::map<ItemID, WallClock::time_point>& candidates, std::set<ItemID>& confirmed,
                             const ItemID& id, WallClock::time_point now, double confirmAfter) {
    auto found = candidates.find(id);
    if (found == candidates.end()) candidates.emplace(id, now);
    else if (Seconds(now - found->second).count() >= confirmAfter) confirmed.insert(id);
}

} // namespace trelis
