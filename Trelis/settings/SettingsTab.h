#pragma once

// The tabs of the settings window. Raw values are the English titles, which is also how a
// relaunch names the tab to reopen.

#include "core/model/JSONTypes.h"

#include <optional>
#include <string_view>

namespace trelis {

enum class SettingsTab { general, menuBar, panel, behavior, search, displays, thanks, about };

std::string_view toRaw(SettingsTab tab);
// The case name ("general", "menuBar"), as log lines show a tab.
std::string_view caseName(SettingsTab tab);
template <> std::optional<SettingsTab> fromRaw<SettingsTab>(std::string_view raw);

} // namespace trelis
