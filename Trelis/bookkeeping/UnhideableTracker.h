#pragma once

// Items the system would not conceal: they stay on the bar, with a frame, although the assertion
// asks them away. An item is judged only after it has stayed so for 4 s, so one caught in the
// middle of a conceal is left alone. The snapshot intake feeds it; the hub keeps the one value.

#include "core/model/ItemID.h"
#include "platform/Clock.h"

#include <map>
#include <set>

namespace trelis {

struct UnhideableTracker {
    static constexpr double confirmAfter = 4.0;  // seconds visible while concealed

    std::set<ItemID> confirmed;
    std::map<ItemID, WallClock::time_point> candidates;  // first sighting of the current run
    bool operator==(const UnhideableTracker&) const = default;

    // Roster keys of the items on the bar with a frame and of the concealed identities.
    void update(const std::set<ItemID>& inBar, const std::set<ItemID>& concealed, WallClock::time_point now);
};

} // namespace trelis
