#pragma once

// A shortage of room around the chevron as measured: how much room there was and which items stood
// on the bar then.

#include "base/Geometry.h"
#include "core/model/ItemID.h"

#include <set>
#include <vector>

namespace trelis {

struct ShortRoom {
    double room = 0;         // points
    std::set<ItemID> bar;    // the items on the bar at that moment
    bool operator==(const ShortRoom&) const = default;

    // The smaller of `start` and the minX of every frame of positive width whose maxX lies more
    // than 4 pt right of `x`.
    static double leftmostMinX(const std::vector<Rect>& frames, double start, double x);
};

} // namespace trelis
