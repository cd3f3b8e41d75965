#pragma once

// Live mode's stand-down after the user turned every pill off: when it holds and when its timed
// condition has lasted long enough. Live mode fills and clears the record; the core only tests it.

#include "core/model/JSONTypes.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

struct PillsOffStandDown {
    int count = 0;               // live mode's count of Live Activities when the stand-down began
    std::set<std::string> seen;  // keys of the pill mirrors shown then, every one turned off
    int pills = 0;               // how many such mirrors there were
    bool operator==(const PillsOffStandDown&) const = default;

    // When every pill was first seen off in the current run.
    struct Clock {
        std::optional<Instant> since;
        bool operator==(const Clock&) const = default;

        // True when `active` has held for at least `limit` seconds.
        bool tick(bool active, Instant now, double limit);
        void clear() { since.reset(); }
    };

    bool pillsBelowCount() const { return pills < count; }

    // The same value while every pill of `seen` is still off, else absent (the stand-down ends).
    static std::optional<PillsOffStandDown> still(const PillsOffStandDown& standDown,
                                                  const std::set<std::string>& offNow);

    // One (hidden, system) pair per mirror: true when there is one and each is hidden and no
    // system pill.
    static bool allOff(const std::vector<std::pair<bool, bool>>& mirrors);
};

} // namespace trelis
