#pragma once

// The "App launchers" card of the Menu Bar pane and the rows of the Shortcuts buttons: each own
// extra that opens an application or runs a shortcut is a row with its icon (chosen in the icon
// picker), its name, when it shows (launchers) and a remove button; the card adds launchers from a
// menu of the running applications. Every edit finds the spec in the settings by its id, changes
// or removes it there, then applies the settings once; a spec gone from the settings is left alone.

#include "core/model/ExtraItemSpec.h"
#include "platform/Menu.h"
#include "platform/view/View.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class AppState;

namespace AppLaunchersStrip {

std::vector<ExtraItemSpec> launchers(const AppState& appState);
void setSymbol(AppState& appState, const std::string& specID, std::optional<std::string> symbol);
void removeSpec(AppState& appState, const std::string& specID);
void setShowRule(AppState& appState, const std::string& specID, ExtraShowRule rule);
// The chooser: the running applications worth a launcher that have none and show no icon of their
// own in the bar, under "Active applications", then "Choose an app…" (the open panel).
Menu appChooserMenu(AppState& appState);
// Logs the chooser's size and pops it up at the pointer on the next turn of the main loop.
void showAppChooser(AppState& appState);

} // namespace AppLaunchersStrip

View appLaunchersStrip(AppState& appState);
View shortcutButtonRow(AppState& appState, const ExtraItemSpec& spec);
// A launcher's icon: its symbol, else its application's icon, else a dashed app outline.
View launcherGlyph(AppState& appState, const ExtraItemSpec& spec, double size);

} // namespace trelis
