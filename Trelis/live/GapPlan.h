#pragma once

// How the icons beside Always Hidden strays slide to close the blank the strays leave: the stretch
// of the real bar the plan rearranges (from the Hidden edge to the end of the last slot), the width
// of the blank, and one slide per icon of the stretch that is not a stray.

#include "core/model/ItemID.h"

#include <vector>

namespace trelis {

struct GapPlan {
    struct Slide {
        ItemID id;
        double from = 0;   // its minX on the real bar
        double to = 0;     // its minX where the cover shows it
        double width = 0;
        bool operator==(const Slide&) const = default;
    };
    // A closed range of x.
    struct Run {
        double lower = 0;
        double upper = 0;
        bool operator==(const Run&) const = default;
    };

    Run run;
    double width = 0;
    std::vector<Slide> icons;
    bool operator==(const GapPlan&) const = default;

    // Same arrangement: ends, width and every slide within half a point, the same icons in order.
    bool matches(const GapPlan& other) const;
    // The arrangement shifted by dx along the bar.
    GapPlan movedBy(double dx) const;
};

} // namespace trelis
