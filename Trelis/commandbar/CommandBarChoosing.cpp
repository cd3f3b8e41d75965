// What happens when the user picks something in the command bar: a chosen result runs its entry's
// action; ⌘K lists the entry's actions instead, filtered by typing like the results.

#include "Trelis/commandbar/CommandBarController.h"

#include "Trelis/AppState.h"
#include "Trelis/commandbar/CommandBarField.h"
#include "Trelis/press/ItemMenuActions.h"
#include "Trelis/updates/UpdateController.h"
#include "platform/Application.h"
#include "platform/Workspace.h"

namespace trelis {

namespace {

// The ⌘ bit of the modifier mask. `chooseAction` also passes it to `perform` by itself, to ask for
// showing an item instead of pressing it.
constexpr std::uint64_t commandFlag = 0x100000;

Instant nowInstant() { return Instant(Seconds(WallClock::secondsSince2001())); }

} // namespace

// Loads the history again before adding the pick, so the save builds on what `loadHistory` returns
// and not on the copy held since an earlier load.
void CommandBarController::recordPick(const std::string& id, const std::string& query) {
    history = loadHistory();
    history.record(id, query, nowInstant());
    saveHistory();
}

// Checks the index for both modes: `chooseResult` and `chooseAction` use it on the rows without a
// check of their own. In any other mode a pick does nothing.
void CommandBarController::chooseRow(int index, std::uint64_t modifiers) {
    if (!open_ || index < 0 || index >= static_cast<int>(barModel.state().rows.size())) return;
    if (currentMode == Mode::results) chooseResult(index, modifiers);
    else if (currentMode == Mode::actions) chooseAction(index, modifiers);
}

void CommandBarController::chooseResult(int index, std::uint64_t modifiers) {
    auto hub = appState.lock();
    const auto& rows = barModel.state().rows;
    auto found = entries.find(rows[static_cast<std::size_t>(index)].id);
    if (!hub || found == entries.end()) return;
    // A copy, so the action handed to `perform` stays valid whatever `close` does to `entries`.
    const CommandBarEntry entry = found->second;
    const bool withCommand = (modifiers & commandFlag) != 0;
    // ⌘↩ means showing an item in the bar, so for an entry without an item it is ignored and the
    // command bar stays open.
    if (withCommand && !entry.item()) return;
    const std::string query = barModel.state().query;
    // While the query is still exactly the link's text, an entry without an item is only logged,
    // not run. Changing the text lifts the hold; entries with an item pass either way.
    if (linkQuery && query == *linkQuery && !entry.item()) {
        log("search: " + describe(entry.action, 0) + " held, the link's text is untouched");
        return;
    }
    recordPick(entry.candidate.id, query);
    // Rows are counted from 1 in the log: index 0 among five rows is logged as "row 1 of 5".
    log(prefix() + ": chose " + entry.candidate.id + " (" + std::string(kindName(entry)) + ", row " +
        std::to_string(index + 1) + " of " + std::to_string(rows.size()) + ") with " + (withCommand ? "⌘↩" : "↩") +
        " — " + describe(entry.action, modifiers));
    // Closed before the action runs, so a menu or window it opens does not come up over an open
    // command bar. The query and the rows are no longer needed by now.
    close("chose");
    perform(entry.action, modifiers);
}

// Finds the action through the row's id, as filtering can make the row's index differ from the one
// in `actionItems`. Cases that lack what they need return early and leave the command bar open.
void CommandBarController::chooseAction(int index, std::uint64_t modifiers) {
    auto hub = appState.lock();
    if (!hub || !actionsEntry) return;
    const CommandBarEntry entry = *actionsEntry;
    const std::string rowID = barModel.state().rows[static_cast<std::size_t>(index)].id;
    std::optional<CommandBarActionItem> chosen;
    for (const auto& item : actionItems)
        if (item.action.id() == rowID) chosen = item;
    // ⌘↩ shows the item in the bar whichever row was picked. A list without that action, such as a
    // launcher's, leaves `chosen` empty and nothing happens.
    if (modifiers & commandFlag) {
        chosen.reset();
        for (const auto& item : actionItems)
            if (item.action.kind == CommandBarAction::Kind::showInBar) chosen = item;
    }
    if (!chosen) return;
    const CommandBarAction action = chosen->action;
    log(prefix() + ": action " + action.id() + " on " + entry.candidate.id);
    using Kind = CommandBarAction::Kind;
    const ItemID* item = entry.item();
    // For actions that count as picking the result itself. The pick is recorded under
    // `resultsQuery`, the text that found the entry, because the field now holds the filter for
    // actions.
    const auto choose = [&](const std::string& key, const std::string& what) {
        recordPick(entry.candidate.id, resultsQuery);
        log(prefix() + ": chose " + entry.candidate.id + " (" + std::string(kindName(entry)) + ") with " + key + " — " + what);
        close("chose");
    };
    switch (action.kind) {
    case Kind::openMenu:
        if (!item) return;
        choose("↩", "open menu");
        perform(entry.action, 0);
        return;
    case Kind::showInBar:
        if (!item) return;
        choose("⌘↩", "show in bar");
        perform(entry.action, commandFlag);
        return;
    case Kind::openLauncher:
        // Points into the local copy `entry`, so it is still valid after `choose` has closed the
        // command bar.
        if (const auto* launcher = std::get_if<CommandBarEntry::Launcher>(&entry.action)) {
            choose("↩", "open the app");
            openApp(launcher->bundleID);
        }
        return;
    case Kind::openApp:
        // Opening or quitting the application, like a move, closes the command bar without
        // recording a pick, so it does not affect the search history.
        close("open app");
        if (entry.app) openApp(entry.app->openBundleID);
        return;
    case Kind::quitApp:
        close("quit app");
        if (entry.app) ItemMenuActions::quit(*hub, entry.app->bundleID, prefix());
        return;
    case Kind::forget:
        // Loaded again first, as in `recordPick`, so the removal applies to the history that is
        // then saved.
        history = loadHistory();
        history.forget(entry.candidate.id);
        saveHistory();
        close("forgot");
        return;
    case Kind::move:
        if (!item) return;
        close("moved");
        (void)hub->requestMove(*item, action.section, false, false);
        return;
    case Kind::setShortcut:
        if (!item) return;
        // The shortcut and alias cases go on inside the command bar, so they do not close it.
        promptInput(CommandBarInput::shortcut, chosen->title);
        return;
    case Kind::removeShortcut:
        if (!item) return;
        (void)hub->setItemShortcut(std::nullopt, *item);
        // The list depends on the shortcut just cleared, so it is rebuilt. The selection goes to
        // the set-shortcut row, which every item's list has, since the picked row may be gone.
        refreshActions(CommandBarAction{Kind::setShortcut});
        return;
    case Kind::setAlias: {
        if (!item) return;
        std::string alias;
        if (auto found = hub->settings->itemAliases.find(item->rawValue()); found != hub->settings->itemAliases.end())
            alias = found->second;
        // Draft and text both start from the current alias, or empty when the item has none, and
        // are set before the prompt opens.
        barModel.update([&](CommandBarModel::State& s) {
            s.aliasDraft = alias;
            s.aliasText = alias;
        });
        promptInput(CommandBarInput::alias, chosen->title);
        return;
    }
    }
}

// Says in words, for the log, what `perform` does with the same arguments, so a change to one
// needs the same change in the other. The modifiers matter only for an item.
std::string CommandBarController::describe(const CommandBarEntry::Action& action, std::uint64_t modifiers) const {
    if (std::holds_alternative<CommandBarEntry::Item>(action)) return (modifiers & commandFlag) ? "show in bar" : "open menu";
    if (std::holds_alternative<CommandBarEntry::Launcher>(action)) return "open the app";
    if (const auto* command = std::get_if<CommandBarEntry::Command>(&action)) return "command " + command->command.logName();
    // Assumes a setting is all that remains: `std::get` throws `std::bad_variant_access` for an
    // alternative not handled above.
    const auto& setting = std::get<CommandBarEntry::Setting>(action);
    return "settings tab " + std::string(toRaw(setting.tab)) + ", row " + setting.row;
}

// Takes the hub anew, since the callers have closed the command bar in between; if the hub is
// gone, nothing runs.
void CommandBarController::perform(const CommandBarEntry::Action& action, std::uint64_t modifiers) {
    auto hub = appState.lock();
    if (!hub) return;
    if (const auto* item = std::get_if<CommandBarEntry::Item>(&action)) {
        if (modifiers & commandFlag) hub->showItem(item->id, false);
        else hub->pressItem(item->id, ItemPress::Button::primary, std::nullopt);
        return;
    }
    if (const auto* launcher = std::get_if<CommandBarEntry::Launcher>(&action)) {
        openApp(launcher->bundleID);
        return;
    }
    if (const auto* setting = std::get_if<CommandBarEntry::Setting>(&action)) {
        // Set before the window is shown, so the row to focus is already known when the tab comes
        // up.
        hub->settingsFocusRow.set(setting->row);
        hub->showSettingsWindow(setting->tab);
        return;
    }
    const auto& command = std::get<CommandBarEntry::Command>(action).command;
    using Kind = CommandBarCommand::Kind;
    switch (command.kind) {
    case Kind::toggleHidden: hub->toggle({Section::hidden}, RevealReason::hotkey); break;
    case Kind::showAll: hub->toggleAll(RevealReason::hotkey); break;
    case Kind::editLayout:
        // Clears the row that an earlier pick of a setting may have left, so the window does not
        // open focused on it.
        hub->settingsFocusRow.set(std::nullopt);
        hub->showSettingsWindow(SettingsTab::menuBar);
        break;
    case Kind::checkForUpdates: UpdateController::shared().checkForUpdates(); break;
    case Kind::settings:
        hub->settingsFocusRow.set(std::nullopt);
        hub->showSettingsWindow(SettingsTab::general);
        break;
    case Kind::quit:
        if (auto* application = hub->environment().application) application->terminate();
        break;
    case Kind::animation:
        // The store changes first: `applySettings` takes no argument, so the new value has to be
        // there already.
        hub->settings.modify([&](SettingsStore& s) { s.revealAnimation = command.animation; });
        hub->applySettings();
        break;
    }
}

void CommandBarController::openApp(const std::string& bundleID) {
    auto hub = appState.lock();
    auto* workspace = hub ? hub->environment().desktop.workspace : nullptr;
    auto path = workspace ? workspace->urlForApplication(bundleID) : std::nullopt;
    // A missing hub, a missing workspace and an unknown bundle id all end up here without a path,
    // so past this check `workspace` is not null.
    if (!path) {
        log("search: no app for " + bundleID);
        return;
    }
    if (auto error = workspace->openApplication(*path)) log("search: opening " + bundleID + " failed — " + *error);
}

// ---- The actions list ----

void CommandBarController::openActions() {
    auto hub = appState.lock();
    const auto& state = barModel.state();
    if (!hub || state.selected < 0 || state.selected >= static_cast<int>(state.rows.size())) return;
    auto found = entries.find(state.rows[static_cast<std::size_t>(state.selected)].id);
    if (found == entries.end()) return;
    const CommandBarEntry entry = found->second;
    auto items = CommandBarActions::items(entry, *hub, history);
    // Returns before any state has changed, so the results stay as they were.
    if (items.empty()) return;
    // Kept before the query is cleared below. `backToResults` restores this text and selection,
    // and picks made from the actions list are recorded under this text.
    resultsQuery = state.query;
    resultsSelectedID = entry.candidate.id;
    actionsEntry = entry;
    actionItems = std::move(items);
    currentMode = Mode::actions;
    barModel.update([&](CommandBarModel::State& s) {
        s.chip = CommandBarChip{entry.glyph, entry.candidate.title};
        s.placeholder = "Filter actions";
        s.completion.reset();
        s.showsNoResults = false;
        s.query.clear();
    });
    setFieldText("");
    filterActions("", std::nullopt);
    log(prefix() + ": ⌘K — " + std::to_string(actionItems.size()) + " action(s) for " + entry.candidate.id);
    announce("Actions for " + entry.candidate.title);
}

// Replaces the rows with the actions matching `text`. `keeping` names the action to select; if it
// is absent or filtered out, the first row is selected.
void CommandBarController::filterActions(const std::string& text, const std::optional<CommandBarAction>& keeping) {
    auto kept = CommandBarActions::filter(actionItems, text);
    std::vector<CommandBarRow> rows;
    int selected = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto& item = kept[i].item;
        CommandBarRow row;
        row.id = item.action.id();
        row.title = item.title;
        row.titleRanges = kept[i].ranges;
        row.glyph = CommandBarGlyph::ofSymbol(item.symbol);
        row.trailing = item.trailing;
        row.accessibilityLabel = item.trailing ? item.title + ", " + *item.trailing : item.title;
        // Moves are equal only when their sections are too. In an item's unfiltered list with two
        // moves, the set-shortcut action comes after open, show and the moves, so keeping it
        // selects index 4.
        if (keeping && item.action == *keeping && selected == 0) selected = static_cast<int>(i);
        rows.push_back(std::move(row));
    }
    // Read before `rows` is moved into the state, after which its content can no longer be relied
    // on.
    const bool none = rows.empty();
    barModel.update([&](CommandBarModel::State& s) {
        s.rows = std::move(rows);
        s.selected = selected;
        s.showsNoResults = none;
        s.completion.reset();
        // Goes up with each replacement of the rows, even when the new ones equal the old.
        ++s.resultsVersion;
    });
    fitPanel();
}

// Builds the list again from the same entry and the current settings. The filter text is cleared
// too, so an old filter cannot hide the action in `keeping`.
void CommandBarController::refreshActions(const std::optional<CommandBarAction>& keeping) {
    auto hub = appState.lock();
    if (!hub || !actionsEntry) return;
    actionItems = CommandBarActions::items(*actionsEntry, *hub, history);
    setFieldText("");
    barModel.update([](CommandBarModel::State& s) { s.query.clear(); });
    filterActions("", keeping);
}

void CommandBarController::backToResults() {
    // Both values are copied before `resetMode`, so they survive whatever it does to the members.
    const std::string query = resultsQuery;
    const auto selectedID = resultsSelectedID;
    resetMode();
    setFieldText(query);
    focusField();
    rank(query);
    // Ranking has produced new rows, so the former selection is looked up by id and not by its old
    // index. If it is no longer listed, the selection left by `rank` stands.
    if (selectedID) {
        const auto& rows = barModel.state().rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == *selectedID) {
                barModel.update([&](CommandBarModel::State& s) { s.selected = static_cast<int>(i); });
                break;
            }
    }
}

// Leaves a prompt for the list it came from. `actionsEntry` must still be set: without it
// `refreshActions` returns early and the old rows stay.
void CommandBarController::backToActions(const std::optional<CommandBarAction>& keeping) {
    currentMode = Mode::actions;
    barModel.update([](CommandBarModel::State& s) {
        s.input.reset();
        s.inputMessage.reset();
    });
    refreshActions(keeping);
    focusField();
}

// Goes from row to action by id, not by index: when a filter leaves only the fifth action, it is
// row 0 but still index 4 in `actionItems`.
std::optional<CommandBarAction> CommandBarController::selectedAction() const {
    const auto& state = barModel.state();
    if (state.selected < 0 || state.selected >= static_cast<int>(state.rows.size())) return std::nullopt;
    for (const auto& item : actionItems)
        if (item.action.id() == state.rows[static_cast<std::size_t>(state.selected)].id) return item.action;
    return std::nullopt;
}

} // namespace trelis
