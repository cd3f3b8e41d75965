#pragma once

// The root view of the settings window: a sidebar with one row per tab and, beside it, the
// detail column with the update strip, the tab's header (whose background turns to material once
// the pane has scrolled under it) and the pane of the current tab in one scroll view that starts
// at the top for every tab. The shell holds no settings: the window gives it what it shows.

#include "Trelis/settings/SettingsTab.h"
#include "platform/view/View.h"

#include <functional>
#include <optional>
#include <string>

namespace trelis {

struct SettingsShell {
    static constexpr double sidebarWidth = 196;

    SettingsTab tab = SettingsTab::general;
    bool accessibilityGranted = true;
    bool panelTabSeen = false;
    bool searchTabSeen = false;
    std::optional<std::string> updateVersion;  // an update is available
    bool headerPinned = false;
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
