#include "core/bar/DisplayCrossing.h"

namespace trelis::DisplayCrossing {

Action action(const std::optional<std::string>& previous, const std::optional<std::string>& current,
              DisplayBehavior behavior, bool baselineApplied, bool revealed, bool anchored) {
    if (previous == current) return Action::none;
    if (behavior == DisplayBehavior::collapse || anchored)
        return previous && revealed ? Action::leaveBand : Action::none;
    // The display shows all icons: bring the hidden ones out there, once there is a baseline.
    return previous || baselineApplied ? Action::reveal : Action::none;
}

} // namespace trelis::DisplayCrossing
