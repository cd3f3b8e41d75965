#include "Trelis/settings/SettingsTab.h"

#include <array>
#include <utility>

namespace trelis {

namespace {

struct TabNames {
    SettingsTab tab;
    std::string_view raw;
    std::string_view caseName;
};

constexpr std::array<TabNames, 8> tabs{{
    {SettingsTab::general, "General", "general"},
    {SettingsTab::menuBar, "Menu Bar", "menuBar"},
    {SettingsTab::panel, "Panel", "panel"},
    {SettingsTab::behavior, "Behavior", "behavior"},
    {SettingsTab::search, "Search", "search"},
    {SettingsTab::displays, "Displays", "displays"},
    {SettingsTab::thanks, "Thanks", "thanks"},
    {SettingsTab::about, "About", "about"},
}};

} // namespace

std::string_view toRaw(SettingsTab tab) { return tabs[static_cast<std::size_t>(std::to_underlying(tab))].raw; }

std::string_view caseName(SettingsTab tab) {
    return tabs[static_cast<std::size_t>(std::to_underlying(tab))].caseName;
}

template <> std::optional<SettingsTab> fromRaw<SettingsTab>(std::string_view raw) {
    for (const auto& names : tabs)
        if (names.raw == raw) return names.tab;
    return std::nullopt;
}

} // namespace trelis
