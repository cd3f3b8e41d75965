#include "core/bar/BundlelessMark.h"

namespace trelis::BundlelessMark {

Decision decide(bool marked, bool seen, int streak, std::optional<double> runTime) {
    if (marked == seen) return {false, 0};
    // A stored streak is never trusted to be small: count to the threshold at most.
    const int n = streak < sightingsNeeded ? streak + 1 : sightingsNeeded;
    if (n >= sightingsNeeded) return {true, 0};
    // A host found bundle-less after it has settled into running is believed at once.
    if (seen && runTime && *runTime >= minimumRunTime) return {true, 0};
    return {false, n};
}

} // namespace trelis::BundlelessMark
