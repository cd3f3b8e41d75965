#pragma once

// What one apply pass did: the items now in their wanted slot, those whose drag failed, those it
// did not move and why, and whether it gave up before dragging. The hub keeps the last one for the
// layout editor; callers that wait for one item's move ask it whether that move succeeded and
// whether trying again could change anything.

#include "core/model/ItemID.h"
#include "core/model/MovePlan.h"

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace trelis {

struct ApplyReport {
    // An item the pass did not move, with the reason.
    struct Skipped {
        ItemID item;
        MovePlan::Skip why = MovePlan::Skip::notOnScreen;
        bool operator==(const Skipped&) const = default;

        // The planner's skips, same order.
        static std::vector<Skipped> list(const std::vector<std::pair<ItemID, MovePlan::Skip>>& skips);
    };

    std::vector<ItemID> applied;    // in their wanted slot now
    std::vector<ItemID> failed;     // the drag failed, or the loop stopped before them
    std::vector<Skipped> skipped;   // not moved, with the reason
    int planned = 0;                // moves in the plan that was dragged
    bool abandoned = false;         // ended before dragging
    bool barUnread = false;         // ended because the bar could not be read
    std::vector<ItemID> gaveUp;     // given up for good (the bar does not let them move)
    std::set<ItemID> stillBehind;   // asked out from behind the system's «, and still there
    std::vector<ItemID> absent;     // their pending edit was dropped: no longer on the bar

    bool operator==(const ApplyReport&) const = default;

    // Without an item: the whole pass. Pinned and own-item skips do not count against a pass.
    bool succeeded(const std::optional<ItemID>& item = std::nullopt) const;
    // Whether waiting and trying again could not change the outcome.
    bool isFinal(const std::optional<ItemID>& item = std::nullopt) const;
};

// The log name of a skip reason.
const char* skipName(MovePlan::Skip why);

} // namespace trelis
