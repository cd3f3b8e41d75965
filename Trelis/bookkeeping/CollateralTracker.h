#pragma once

// Items the bar dropped along with a concealment although their application still runs and was
// asked to hide nothing: remembered from every sighting, suspected when missing while something
// else is concealed, confirmed after 4 s. The snapshot intake feeds it; the hub keeps the value.

#include "core/model/ItemID.h"
#include "platform/Clock.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace trelis {

struct CollateralTracker {
    static constexpr double confirmAfter = 4.0;  // seconds missing

    std::set<ItemID> confirmed;
    std::map<ItemID, WallClock::time_point> candidates;  // first sighting of the absence
    std::set<ItemID> everSeen;
    bool operator==(const CollateralTracker&) const = default;

    // `inBar`: roster keys of other applications' items on the bar; `concealedBundles`: bundles
    // whose absence the concealment explains; `isRunning`: whether an application of a bundle runs.
    void update(const std::set<ItemID>& inBar, const std::set<std::string>& concealedBundles,
                const std::function<bool(const std::string&)>& isRunning, WallClock::time_point now);
};

} // namespace trelis
