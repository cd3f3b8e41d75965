#pragma once

// How the reveal control writes the rehide state machine's state and effects into its log lines:
// "concealed", "revealed([\"hidden\"], hover)", "transitioning(reveal([\"hidden\"], click), queued: conceal)",
// and effects as "[reveal([\"hidden\"]), armTimer(+1.50s)]". Section sets are sorted by raw name.

#include "core/bar/RehideStateMachine.h"

#include <string>
#include <vector>

namespace trelis {

std::string describe(const std::set<Section>& sections);
std::string describe(const RehideStateMachine::State& state);
// `now` turns a timer's date into the delay it stands for.
std::string describe(const std::vector<RehideEffect>& effects, Instant now);

} // namespace trelis
