#pragma once

// The root view of the settings window: a sidebar with one row per tab and, beside it, the
// detail column: one scroll view, starting at the top for every tab, that runs under the title
// bar and holds the update strip, the tab's header and the pane of the current tab. The header
// scrolls with the strip until the strip has gone under the title bar, then stays pinned at the
// top with a material background while the pane scrolls under it. The shell holds no settings:
// the window gives it what it shows, and the heights it measured in the last layout.

#include "Trelis/settings/SettingsTab.h"
#include "platform/view/View.h"

#include <functional>
#include <optional>
#include <string>

namespace trelis {

struct SettingsShell {
    static constexpr double sidebarWidth = 196;
    // The window's content runs under its title bar; the header keeps its title below it.
    static constexpr double titleBarInset = 28;
    // Explicit ids of the block above the header and of the header, whose heights the window
    // measures after each layout.
    static constexpr const char* topBlockID = "settings.topBlock";
    static constexpr const char* headerID = "settings.header";

    SettingsTab tab = SettingsTab::general;
    bool accessibilityGranted = true;
    bool panelTabSeen = false;
    bool searchTabSeen = false;
    std::optional<std::string> updateVersion;  // an update is available
    bool headerPinned = false;
    double gapHeight = 28;      // measured height of the block above the header
    double headerHeight = 0;    // measured height of the header
    double scrollOffset = 0;    // the pane's vertical scroll
    View pane;
    View headerHint;    // the Menu Bar tab's, after the title
    View headerAction;  // the Menu Bar tab's, at the trailing end
    std::function<void(SettingsTab)> select;
    std::function<void(const ScrollGeometry&)> onScroll;

    View body() const;
    // The explicit id of the current tab's scroll view.
    static std::string scrollID(SettingsTab tab);
};

} // namespace trelis
