#pragma once

// The words for a shortcut the hub refused to give an item: whose it is already (the program's
// own, another item's, the system's, another application's) or that every application edits with
// it. The command bar's prompt and the settings window's rows of item shortcuts say the same.

#include "Trelis/AppState.h"

#include <string>

namespace trelis {

std::string itemShortcutConflictMessage(const AppState& hub, const AppState::ItemHotkeyRefusal& refusal,
                                       const std::string& display);

} // namespace trelis
