#pragma once

// The state of one picture pass, shared by the pass and its batch rounds. Lives in the pass's
// frame; the rounds borrow it while the pass awaits them.

#include "Trelis/transitions/TransitionCoordinator.h"

#include <chrono>

namespace trelis {

struct TransitionCoordinator::PassRun {
    // Loaded once at entry and held until the pass ends.
    std::shared_ptr<AppState> hub;
    bool dump = false;
    MonotonicInstant passStart;
    // Live mode's covers were over the bar at entry.
    bool liveCoversUp = false;
    bool anchoredAtStart = false;
    int changesAtStart = 0;
    // The section assignments, copied once; every section lookup of the pass uses this copy.
    std::map<ItemID, Section> sectionMap;
    std::set<ItemID> ruleShownHidden;
    // The sections the pass brings out; narrowed to the anchored ones when an anchored pass gets
    // no cover.
    std::shared_ptr<std::set<Section>> passSections;
    // Show-rule icons that stand on the empty bar.
    std::vector<Rect> ruleIcons;
    std::optional<DisplayID> display;
    std::vector<BarSnapshot> emptyBar;
    double primaryWidth = 0;
    // The start of the cover time the batch rounds may use.
    MonotonicInstant coverStart;
    std::shared_ptr<BlinkCover> cover;
    bool uncoveredAnchor = false;
    std::optional<std::map<ItemID, ItemPictures::Picture>> pictures;
    // Asked items left for a later pass.
    std::set<ItemID> owed;
    // The first reading found an icon of the pass's sections solid on the primary bar.
    bool firstReadingSolid = false;
    bool roundStarted = false;

    long long elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - passStart).count();
    }
    std::string at() const { return " at " + std::to_string(elapsed()) + "ms"; }
    void log(const std::string& line) const;
    // The elapsed closure handed to the strip film.
    std::function<long long()> clock() const {
        return [start = passStart] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
        };
    }
};

} // namespace trelis
