#pragma once

// The status menu: the application's one menu of commands, built afresh from the current settings
// and state each time it opens (right click on the chevron, on empty bar space, on a separator).
// Its entries send their actions to `AppMenuTarget`, which forwards them to the hub, the command
// bar, the settings window, the panel, the update wrapper or the application object.

#include "core/model/HotkeySpec.h"
#include "platform/Clock.h"
#include "platform/Menu.h"

#include <memory>
#include <optional>

namespace trelis {

class AppState;

class AppMenuTarget {
public:
    static AppMenuTarget& shared();

    std::weak_ptr<AppState> appState;

    void toggle();
    void showAll();
    void search();
    void openSettings();
    void editMenuBar();
    void setAnimation(const MenuItem& sender);
    void setRevealTarget(const MenuItem& sender);
    void grantAccessibility();
    void installUpdate();
    void checkForUpdates();
    void quit();
};

// A new menu of the configured entries; points `AppMenuTarget::shared()` at the hub.
Menu buildStatusMenu(AppState& appState);

// Gives the entry the hot key's key equivalent when the key is one character.
void applyHotkeyKeyEquivalent(const std::optional<HotkeySpec>& hotkey, MenuItem& entry);

} // namespace trelis
