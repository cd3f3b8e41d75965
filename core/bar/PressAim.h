#pragma once

// Where a synthetic press on an item should land and whether that aim has stopped moving. Frames
// are item and display frames in global top-left coordinates (y downwards), in points.

#include "base/Geometry.h"
#include "core/model/ItemID.h"

#include <map>
#include <optional>
#include <vector>

namespace trelis {

struct PressAim {
    Rect frame;                   // where to press
    bool onPressDisplay = false;  // the item's own recorded frame on the press display, not the fallback
    bool operator==(const PressAim&) const = default;

    // The item's first recorded frame in the display's bar band, unless another recorded frame in
    // that band overlaps it; otherwise `fallback`.
    static PressAim make(const ItemID& item, std::optional<Rect> display,
                         const std::map<ItemID, std::vector<Rect>>& recorded, const Rect& fallback);

    // Any recorded frame of any item lies in the display's bar band.
    static bool hasFrame(const std::map<ItemID, std::vector<Rect>>& recorded, const Rect& display);

    // The aim has not moved by more than `tolerance` points in either direction.
    static bool holdsStill(const std::optional<PressAim>& previous, const PressAim& current, bool requireOnDisplay,
                           double tolerance);
};

} // namespace trelis
