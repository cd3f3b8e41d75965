#pragma once

// The searchable rows of the settings window: a stable identifier (also the anchor its pane gives
// the row), the title, the tab that shows it and a few English search words. The command bar
// offers each as a result.

#include "Trelis/settings/SettingsTab.h"

#include <string>
#include <vector>

namespace trelis {

struct SettingsIndexEntry {
    std::string id;
    std::string title;
    SettingsTab tab = SettingsTab::general;
    std::vector<std::string> keywords;
    bool operator==(const SettingsIndexEntry&) const = default;
};

namespace SettingsIndex {

// The 34 rows, in the order the panes show them.
std::vector<SettingsIndexEntry> entries();

} // namespace SettingsIndex
} // namespace trelis
