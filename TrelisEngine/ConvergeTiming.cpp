/*
 * Names the outcomes of a converge pass and formats its timings as one trace line, whose later
 * parts depend on how the pass ended.
 */
#include "TrelisEngine/ConvergeTiming.h"

#include <array>
#include <cmath>
#include <utility>

namespace trelis {

namespace {

// A new outcome needs an entry here and a larger array size; without one `toRaw` would report it
// as "superseded".
constexpr std::array<std::pair<ConvergeTiming::Outcome, std::string_view>, 7> outcomeNames{{
    {ConvergeTiming::Outcome::swapped, "swapped"},
    {ConvergeTiming::Outcome::noop, "noop"},
    {ConvergeTiming::Outcome::dropped, "dropped"},
    {ConvergeTiming::Outcome::emptyWalk, "emptyWalk"},
    {ConvergeTiming::Outcome::unavailable, "unavailable"},
    {ConvergeTiming::Outcome::activationNil, "activationNil"},
    {ConvergeTiming::Outcome::superseded, "superseded"},
}};

} // namespace

std::string_view toRaw(ConvergeTiming::Outcome outcome) {
    for (const auto& [value, name] : outcomeNames)
        if (value == outcome) return name;
    return "superseded";
}

// 0.0126 s gives 13 and 0.0004 s gives 0, so a step shown as 0ms may still have run.
int ConvergeTiming::milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000.0)); }

std::string ConvergeTiming::summary() const {
    std::string text = (walkReused ? "mirror " : "walk ") + std::to_string(walkMS) + "ms";
    switch (outcome) {
    case Outcome::swapped:
        text += " plan " + std::to_string(planMS) + "ms activate " + std::to_string(activateMS) + "ms";
        if (!activated) text += " (unconfirmed)";
        text += " invalidate " + std::to_string(invalidateMS) + "ms";
        return text;
    case Outcome::noop:
    case Outcome::dropped:
        text += " plan " + std::to_string(planMS) + "ms " + std::string(toRaw(outcome));
        return text;
    // These outcomes print no plan time, as in "walk 12ms emptyWalk".
    default:
        text += " " + std::string(toRaw(outcome));
        return text;
    }
}

} // namespace trelis
