#pragma once

// The bookkeeping of items that would not stay concealed (unhideable) and of items that went out
// of sight along with a neighbour (collateral). The snapshot intake fills them; the hub only empties
// their candidates when the system tore the assertion down.

#include "core/model/ItemID.h"
#include "platform/Clock.h"

#include <map>
#include <set>

namespace trelis {

struct UnhideableTracker {
    std::set<ItemID> confirmed;
    std::map<ItemID, WallClock::time_point> candidates;
};

struct CollateralTracker {
    std::set<ItemID> confirmed;
    std::map<ItemID, WallClock::time_point> candidates;
    std::set<ItemID> everSeen;
};

} // namespace trelis
