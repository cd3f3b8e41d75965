#pragma once

// The building blocks every card of the Menu Bar pane shares: the header row (symbol, title,
// caption, trailing control), the accent "+" label of add buttons and menus, and the card fills.

#include "platform/view/View.h"

#include <string>

namespace trelis::EditorCards {

View cardHeader(const std::string& symbol, const std::string& title, const std::string& caption, View trailing);
View addTrigger(const std::string& title, bool menuChevron);
// The quaternary fill of cards and strips at an opacity.
ViewColour quaternary(double opacity);

} // namespace trelis::EditorCards
