/*
 * Keeps the fixed words and symbol of each settings tab in one table: lookups from a tab index it
 * by enum value, while the way back from a raw string searches it.
 */
#include "Trelis/settings/SettingsTab.h"

#include <array>
#include <utility>

namespace trelis {

namespace {

struct TabNames {
    SettingsTab tab;
    std::string_view raw;
    std::string_view caseName;
    std::string_view symbol;
};

// Rows must stand in the enum's order, since lookups use the position and never check `tab`:
// `search` is 4, so it reads the fifth row.
constexpr std::array<TabNames, 8> tabs{{
    {SettingsTab::general, "General", "general", "gearshape"},
    {SettingsTab::menuBar, "Menu Bar", "menuBar", "menubar.rectangle"},
    {SettingsTab::panel, "Panel", "panel", "square.grid.2x2"},
    {SettingsTab::behavior, "Behavior", "behavior", "cursorarrow.motionlines"},
    {SettingsTab::search, "Search", "search", "magnifyingglass"},
    {SettingsTab::displays, "Displays", "displays", "display.2"},
    {SettingsTab::thanks, "Thanks", "thanks", "heart"},
    {SettingsTab::about, "About", "about", "shippingbox"},
}};

} // namespace

std::string_view toRaw(SettingsTab tab) { return tabs[static_cast<std::size_t>(std::to_underlying(tab))].raw; }

std::string_view caseName(SettingsTab tab) {
    return tabs[static_cast<std::size_t>(std::to_underlying(tab))].caseName;
}

// Matches the whole string, case included: "Menu Bar" gives `menuBar`, while the case name
// "menuBar" gives nothing.
template <> std::optional<SettingsTab> fromRaw<SettingsTab>(std::string_view raw) {
    for (const auto& names : tabs)
        if (names.raw == raw) return names.tab;
    return std::nullopt;
}

// The program carries only its English strings, so the looked-up words are the English ones.
std::string title(SettingsTab tab) { return std::string(toRaw(tab)); }

std::string label(SettingsTab tab) { return std::string(toRaw(tab)); }

// The view points at a string literal, so it stays valid after the call.
std::string_view sidebarSymbol(SettingsTab tab) {
    return tabs[static_cast<std::size_t>(std::to_underlying(tab))].symbol;
}

} // namespace trelis
