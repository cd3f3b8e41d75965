#pragma once

// The gap between two icons of the menu bar where an icon dragged out of the panel would be
// inserted, so the panel can draw its insertion line there.

#include "core/model/ItemID.h"

#include <optional>
#include <vector>

namespace trelis {

struct PanelBarGap {
    struct Icon {
        ItemID id;
        double minX = 0;
        double maxX = 0;
        // Only a movable icon has a gap on its right.
        bool movable = false;

        bool operator==(const Icon&) const = default;
    };

    // Where the insertion line is drawn.
    double x = 0;
    // The icon the dragged one would be inserted before; none means after the last icon.
    std::optional<ItemID> before;

    bool operator==(const PanelBarGap&) const = default;

    // The gap nearest the pointer's x among the icons (in any order); `leftLimit` keeps the gap
    // before the first icon off whatever lies left of the bar's items.
    static std::optional<PanelBarGap> nearest(std::vector<Icon> icons, std::optional<double> leftLimit, double pointerX);
};

} // namespace trelis
