#pragma once

// The bar as the engine last read it, with the engine's own view of what it conceals.

#include "TrelisEngine/ObservedItem.h"
#include "platform/Clock.h"

#include <set>
#include <vector>

namespace trelis {

struct EngineSnapshot {
    std::vector<ObservedItem> items;     // in walk order
    std::set<ItemID> concealed;          // held concealed under the current assertion
    WallClock::time_point takenAt{};     // when the snapshot was built, after the walk returned
    std::set<ItemID> shownAlone;         // shown on their own while their hidden section is not revealed
    bool itemsAtRest = false;            // the walk began at least 0.5 s after the last swap

    bool operator==(const EngineSnapshot&) const = default;
    // Only items and concealed: the intake skips a snapshot that shows nothing new.
    bool contentEquals(const EngineSnapshot& other) const {
        return items == other.items && concealed == other.concealed;
    }
};

} // namespace trelis
