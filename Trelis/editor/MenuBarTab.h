#pragma once

// The Menu Bar pane of the settings window: the three section cards where icons are dragged between
// sections, and the Apply button and full-bar notice the window shows in its header row. Each view
// reads the hub when it is built; none keeps a copy of a setting.

#include "platform/view/View.h"

namespace trelis {

class AppState;

View menuBarTab(AppState& appState);
View applyBarButton(AppState& appState);
View overflowHint(AppState& appState);

} // namespace trelis
