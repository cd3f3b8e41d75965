#pragma once

// What the item press asks of the subsystems around it: the system overflow toggle's driver, the
// apply pass's view of items stacked behind the «, the extras, the ghosts' and live mode's click
// catchers and the panel's re-picture. (The transition coordinator's covers and holds it reaches
// directly.) The hub keeps one of these; the program's assembly of the hub (AppStateOwners.cpp)
// fills each part whose owner is built. A part left unset answers as the system does without that
// subsystem: no toggle, no extra, nothing to let through.

#include "TrelisEngine/EngineSnapshot.h"
#include "core/model/ItemID.h"
#include "platform/Task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace trelis {

struct PressNeighbours {
    // --- System overflow toggle « -----------------------------------------------------------
    // Expands the « for a press; true when the press now holds it expanded.
    std::function<Task<bool>()> expandOverflowForPress;
    std::function<Task<void>()> collapseOverflow;

    // --- Apply pass -------------------------------------------------------------------------
    // The keys of the items the plan wants shown that sit stacked behind the «. Unset: the items
    // whose left-most copies overlap another by more than 4 pt.
    std::function<std::set<ItemID>(const EngineSnapshot&)> stackedBehindOverflow;

    // --- Extras -----------------------------------------------------------------------------
    // 0 act at once, 1 needs the bar, 2 only while shown; 3: none of the application's extras.
    std::function<std::uint8_t(const ItemID&, bool)> extraClickHandling;
    std::function<bool(const ItemID&)> isVisibleExtra;
    std::function<bool(const ItemID&, bool)> pressExtra;

    // --- Click catchers ---------------------------------------------------------------------
    std::function<void(bool)> ghostsIgnoreMouse;
    // Live mode's covers let the press's click through (true when they did, 40 ms later).
    std::function<Task<bool>()> letPressClickThrough;
    // Live mode's covers take the mouse again.
    std::function<void()> livePressDone;

    // --- Panel ------------------------------------------------------------------------------
    std::function<Task<void>(ItemID, Rect)> repictureAfterPress;

    // --- Clock relay ------------------------------------------------------------------------
    // A primary press of the clock goes to the clock's shortcut; true when it took it.
    std::function<bool()> clockShortcut;
};

} // namespace trelis
