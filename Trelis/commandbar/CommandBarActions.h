#pragma once

// The actions list of one command-bar entry (⌘K): open its menu, show it in the bar, move it to
// another section, set or remove its shortcut, set its alias, open or quit its application, forget
// it from the search history, or open a not-running application. What they do is the
// controller's; this builds, words and filters the list.

#include "Trelis/commandbar/CommandBarCorpus.h"
#include "core/model/Section.h"
#include "core/search/FuzzyMatch.h"
#include "core/search/SearchHistory.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

class AppState;

struct CommandBarAction {
    enum class Kind { move, openMenu, showInBar, setShortcut, removeShortcut, setAlias, openApp, quitApp, forget, openLauncher };
    Kind kind = Kind::openMenu;
    Section section = Section::visible;  // for `move` only

    bool operator==(const CommandBarAction& other) const {
        return kind == other.kind && (kind != Kind::move || section == other.section);
    }
    // "move.visible", "openMenu", "showInBar", "setShortcut"…
    std::string id() const;
};

struct CommandBarActionItem {
    CommandBarAction action;
    std::string title;
    std::string symbol;
    std::optional<std::string> trailing;
    bool operator==(const CommandBarActionItem&) const = default;
};

struct FilteredAction {
    CommandBarActionItem item;
    std::vector<CharacterRange> ranges;
};

namespace CommandBarActions {

std::vector<CommandBarActionItem> items(const CommandBarEntry& entry, const AppState& hub, const SearchHistory& history);
// The items whose titles match the text, best first (equal scores keep their order); all of them,
// in order and without ranges, for a text that folds to nothing.
std::vector<FilteredAction> filter(const std::vector<CommandBarActionItem>& items, const std::string& query);

} // namespace CommandBarActions
} // namespace trelis
