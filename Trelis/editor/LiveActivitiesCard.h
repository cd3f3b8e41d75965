#pragma once

// The Menu Bar pane's card that turns the showing of Live Activities on and switches them off one
// by one: the ones running now, plus every one turned off.

#include "platform/view/View.h"

#include <string>
#include <vector>

namespace trelis {

class AppState;

View liveActivitiesCard(AppState& appState);
// The names the card lists: the running ones in their order, then the turned-off ones not running,
// in ascending text order.
std::vector<std::string> listedLiveActivities(const AppState& appState);

} // namespace trelis
