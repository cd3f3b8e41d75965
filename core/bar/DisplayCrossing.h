#pragma once

// What the pointer's move from one display onto another asks of the band monitor.

#include "core/model/DisplayBehavior.h"

#include <optional>
#include <string>

namespace trelis::DisplayCrossing {

enum class Action {
    none,
    reveal,     // reveal {hidden} for reason displayPolicy
    leaveBand,  // handle it as the pointer leaving the band
};

// `previous`, `current`: keys of the display last seen and the one under the pointer; `behavior`
// is the current display's.
Action action(const std::optional<std::string>& previous, const std::optional<std::string>& current,
              DisplayBehavior behavior, bool baselineApplied, bool revealed, bool anchored);

} // namespace trelis::DisplayCrossing
