#pragma once

// A short cover over the bar, raised before an action that makes the real bar blink (a relayed
// press, an adoption, a single-item reveal, a quiet apply, a picture pass). The caller owns it and
// ends it at once with `dismiss()`, or lets it fade and hands it to the coordinator's take-down.
// Main thread only.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "base/ClosedRange.h"

#include <memory>
#include <string>
#include <vector>

namespace trelis {

class TransitionCoordinator;

class BlinkCover final {
public:
    using GhostSet = ConcealGhostOverlay::GhostSet;
    using BarSnapshot = ConcealGhostOverlay::BarSnapshot;

    // The ghosts up now.
    GhostSet current;
    // Earlier sets still under `current`, oldest first; they go with it.
    std::vector<GhostSet> beneath;
    // The stretch of the bar the cover hides, in bar coordinates.
    ClosedRange<double> span{0, 0};
    // Seconds after which the ghosts fade by themselves.
    double safety = 0;
    std::vector<BarSnapshot> pictures;
    bool dismissed = false;
    // The coordinator that raised it, for the clock shade.
    std::weak_ptr<TransitionCoordinator> coordinator;

    // Stands `current` and every set beneath down at once.
    void dismiss();
    // Moves every ghost's safety end to now plus `seconds`, never earlier.
    void fade(double seconds) const;
    // The ids of every ghost, for the log.
    std::string idList() const;
    // Wipes a shaded picture of the clock in from the right over the cover.
    void shadeClock();
    void wipeIn(const std::vector<std::shared_ptr<ConcealGhostOverlay>>& overlays, const std::string& label);
};

} // namespace trelis
