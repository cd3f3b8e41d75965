#pragma once

// The tabs of the settings window. Raw values are the English titles, which is also how a
// relaunch names the tab to reopen.

#include "core/model/JSONTypes.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace trelis {

enum class SettingsTab { general, menuBar, panel, behavior, search, displays, thanks, about };

std::string_view toRaw(SettingsTab tab);
// The case name ("general", "menuBar"), as log lines show a tab.
std::string_view caseName(SettingsTab tab);
template <> std::optional<SettingsTab> fromRaw<SettingsTab>(std::string_view raw);

// Every tab, in the sidebar's order.
inline constexpr std::array<SettingsTab, 8> allSettingsTabs{
    SettingsTab::general, SettingsTab::menuBar, SettingsTab::panel,  SettingsTab::behavior,
    SettingsTab::search,  SettingsTab::displays, SettingsTab::thanks, SettingsTab::about};

// What the command bar shows for a tab: the looked-up word for the first five tabs, the English
// word itself for Displays, Thanks and About.
std::string title(SettingsTab tab);
// What the sidebar and the header show: every tab's English word as a localizable key.
std::string label(SettingsTab tab);
// The system symbol in front of the label in the sidebar.
std::string_view sidebarSymbol(SettingsTab tab);

} // namespace trelis
