#pragma once

// The icon picker that hangs from a launcher's or a Shortcuts button's icon: the curated symbols or
// the symbol catalog's matches for a search, and for launchers the application's own icon. A click
// hands the choice to `choose` at once and leaves the picker open; it stores nothing itself.

#include "core/model/ExtraItemSpec.h"
#include "platform/view/View.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AppState;

struct LauncherIconPicker {
    AppState* appState = nullptr;
    ExtraItemSpec spec;
    bool offersAppIcon = false;
    std::function<void(std::optional<std::string>)> choose;
    std::string query;
    std::function<void(const std::string&)> queryChanged;

    // The choice marked as current: the stored symbol (none: the app icon) for launchers, the
    // symbol shown for Shortcuts buttons.
    std::optional<std::string> currentChoice() const;
    std::vector<std::string> results() const;
    View body() const;
};

} // namespace trelis
