/*
 * Turns one command-bar entry into its list of actions and narrows that list by typed text.
 * `items` looks at the entry's kind, the settings and the running applications, and adds each
 * action that applies in a fixed order; `filter` then matches the titles and reorders them by
 * score. The string from `id` ties an action to its row: the controller stores it in the row and
 * later looks the action up by it, so the ids within one list must differ.
 */
#include "Trelis/commandbar/CommandBarActions.h"

#include "Trelis/AppState.h"
#include "Trelis/press/ItemMenuActions.h"
#include "core/search/FoldedText.h"
#include "core/search/FuzzyMatcher.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace trelis {

std::string CommandBarAction::id() const {
    switch (kind) {
    // A move carries its section in the id because one list can offer several moves, which would
    // otherwise share a row id.
    case Kind::move: return "move." + std::string(toRaw(section));
    case Kind::openMenu: return "openMenu";
    case Kind::showInBar: return "showInBar";
    case Kind::setShortcut: return "setShortcut";
    case Kind::removeShortcut: return "removeShortcut";
    case Kind::setAlias: return "setAlias";
    case Kind::openApp: return "openApp";
    case Kind::quitApp: return "quitApp";
    case Kind::forget: return "forget";
    case Kind::openLauncher: return "openLauncher";
    }
    // Reached only when `kind` holds a value outside the enumeration. The switch has no default,
    // so a compiler can warn about a new kind without a case.
    return "openMenu";
}

namespace CommandBarActions {

std::vector<CommandBarActionItem> items(const CommandBarEntry& entry, const AppState& hub, const SearchHistory& history) {
    using Kind = CommandBarAction::Kind;
    const auto& desktop = hub.environment().desktop;
    std::vector<CommandBarActionItem> out;
    // Shared by both kinds of list, and called last in each, so the offer to forget sits at the
    // end.
    const auto forget = [&] {
        if (history.contains(entry.candidate.id))
            out.push_back({{Kind::forget}, "Forget", CommandBarEntry::firstAvailableSymbol(desktop, {"eraser", "xmark.circle"}),
                           std::nullopt});
    };
    if (const auto* launcher = std::get_if<CommandBarEntry::Launcher>(&entry.action)) {
        (void)launcher;
        out.push_back({{Kind::openLauncher}, "Open " + entry.candidate.title, "arrow.up.forward.app", std::nullopt});
        forget();
        return out;
    }
    const ItemID* item = entry.item();
    // An entry with neither a launcher nor an item gets an empty list, and `openActions` then
    // leaves the results as they are.
    if (!item) return out;
    const std::string key = item->rawValue();
    out.push_back({{Kind::openMenu}, "Open Menu", "cursorarrow.click", "↩"});
    out.push_back({{Kind::showInBar}, "Show in Menu Bar", "eye", "⌘↩"});
    for (Section section : ItemMenuActions::moveChoices(*item, hub)) {
        std::string symbol = section == Section::visible  ? "menubar.rectangle"
                             : section == Section::hidden ? "eye.slash"
                                                          : CommandBarEntry::firstAvailableSymbol(desktop, {"eye.slash.circle", "eye.slash"});
        out.push_back({{Kind::move, section}, ItemMenuActions::moveTitle(section), symbol, std::nullopt});
    }
    // Serves twice: as the text shown beside the set-shortcut title, and as the test for offering
    // Remove Shortcut at all.
    std::optional<std::string> shortcut;
    if (auto found = hub.settings->itemHotkeys.find(key); found != hub.settings->itemHotkeys.end())
        shortcut = found->second.display;
    out.push_back({{Kind::setShortcut}, ItemMenuActions::shortcutTitle(*item, hub), "keyboard", shortcut});
    if (shortcut) out.push_back({{Kind::removeShortcut}, "Remove Shortcut", "xmark.circle", std::nullopt});
    if (auto found = hub.settings->itemAliases.find(key); found != hub.settings->itemAliases.end())
        out.push_back({{Kind::setAlias}, "Edit Alias…", "tag", "“" + found->second + "”"});
    else
        out.push_back({{Kind::setAlias}, "Add Alias…", "tag", std::nullopt});
    if (entry.app) {
        out.push_back({{Kind::openApp}, "Open " + entry.app->openName, "arrow.up.forward.app", std::nullopt});
        // Quit needs proof that the application runs; without a workspace there is none, so the
        // action is left out.
        if (desktop.workspace) {
            const auto running = desktop.workspace->runningApplications();
            if (std::ranges::any_of(running, [&](const RunningApplication& app) { return app.bundleIdentifier == entry.app->bundleID; }))
                out.push_back({{Kind::quitApp}, "Quit " + entry.app->name, "power", std::nullopt});
        }
    }
    forget();
    return out;
}

std::vector<FilteredAction> filter(const std::vector<CommandBarActionItem>& items, const std::string& query) {
    std::vector<FilteredAction> out;
    if (FoldedText::normalized(query).empty()) {
        for (const auto& item : items) out.push_back({item, {}});
        return out;
    }
    const FoldedText folded(query);
    std::vector<std::pair<double, FilteredAction>> kept;
    for (const auto& item : items)
        if (auto found = FuzzyMatcher::match(folded.scalars, FoldedText(item.title)))
            kept.push_back({found->score, {item, found->ranges}});
    // With scores 2, 5 and 5, the second item comes first, then the third, then the first.
    std::ranges::stable_sort(kept, [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [score, action] : kept) out.push_back(std::move(action));
    return out;
}

} // namespace CommandBarActions
} // namespace trelis
