#pragma once

// When the application switches its mark on a bundle-less host (a process that hosts bar items but
// has no bundle identifier). The snapshot intake keeps the marks and a streak per host.

#include <optional>

namespace trelis::BundlelessMark {

inline constexpr int sightingsNeeded = 3;        // disagreeing sightings after which the mark switches
inline constexpr double minimumRunTime = 5;      // seconds of run time from which one sighting is enough

struct Decision {
    bool switchMark = false;  // set the mark to what this sighting saw, now
    int streak = 0;           // the streak to store
    bool operator==(const Decision&) const = default;
};

// `runTime`: how long the host has run, in seconds, when known.
Decision decide(bool marked, bool seen, int streak, std::optional<double> runTime);

} // namespace trelis::BundlelessMark
