// Every key that reaches the command bar's window goes through `handleKey` before the field sees
// it; what a key does depends on the mode. Also the lost-key rule of the floating panel.

#include "Trelis/commandbar/CommandBarController.h"

#include "Trelis/AppState.h"
#include "Trelis/commandbar/CommandBarField.h"
#include "Trelis/commandbar/CommandBarView.h"
#include "Trelis/panel/GlassPanel.h"
#include "core/search/FoldedText.h"
#include "platform/KeyboardLayout.h"
#include "platform/WindowServer.h"
#include "platform/view/ViewHost.h"
#include "platform/view/ViewWindow.h"

#include <cstdio>
#include <map>

namespace trelis {

namespace {

// These are positions on the keyboard, not characters, so they stay the same under every layout.
constexpr std::int64_t returnKey = 36, enterKey = 76, kKey = 40, commaKey = 43, tabKey = 48, escapeKey = 53,
                       rightKey = 124, downKey = 125, upKey = 126;
constexpr std::uint64_t command = 0x100000;

} // namespace

// True means the key is used up here; false lets it travel on to the field.
bool CommandBarController::handleKey(const InputEvent& event) {
    if (!open_) return false;
    ViewHost* shown = host();
    auto hub = appState.lock();
    if (!shown || !hub) return false;
    // The key must be bound for the bar's own window.
    const auto* server = hub->environment().desktop.windowServer;
    if (!server || server->keyWindow() != shown->window()) return false;
    // The embedded bar shares its window with other controls, so it takes keys only while its own
    // field has the focus.
    if (embedded && !fieldIsFirstResponder()) return false;
    // While an input method composes, every key is its own.
    if (searchField->hasMarkedText() || aliasFieldView->hasMarkedText()) return false;
    const std::uint64_t flags = event.flags & modifierMask;
    // Comes before the switch so that Return, Tab or the arrows reach the recorder instead of
    // doing their usual work.
    if (currentMode == Mode::shortcut) return recordShortcut(event, flags);
    const bool none = flags == 0;
    const bool commandAlone = flags == command;
    switch (event.keyCode) {
    case returnKey:
    case enterKey:
        // The modifiers go along with the row, so chooseRow can tell a plain Return from a
        // modified one.
        if (currentMode == Mode::alias) saveAlias();
        else chooseRow(barModel.state().selected, flags);
        return true;
    case kKey:
        if (!commandAlone) return false;
        // Command-K works as a switch: it opens the actions from the results and returns to the
        // results from the actions or the alias prompt.
        if (currentMode == Mode::results) openActions();
        else backToResults();
        return true;
    case commaKey:
        if (!commandAlone) return false;
        // The embedded bar uses up the key without doing anything; only the floating one closes
        // and opens the settings.
        if (!embedded) {
            close("settings");
            hub->settingsFocusRow.set(std::nullopt);
            hub->showSettingsWindow(SettingsTab::general);
        }
        return true;
    case tabKey:
        if (none) {
            // The floating bar swallows Tab even with nothing to complete. The embedded one then
            // passes it on, so the focus can move to the next control.
            const bool took = acceptCompletion();
            return !embedded || took;
        }
        break;
    case escapeKey:
        if (none) {
            escape();
            return true;
        }
        break;
    case rightKey:
        if (none) {
            if (currentMode != Mode::results || !barModel.field.lock()) return false;
            // Away from the end of the text the arrow belongs to the field and moves the caret.
            if (!searchField->caretAtEnd()) return false;
            return acceptCompletion();
        }
        break;
    case downKey:
    case upKey:
        if (none) {
            // The alias prompt has no list to move through, so the field keeps the arrows.
            if (currentMode == Mode::alias) return false;
            moveSelection(event.keyCode == downKey ? 1 : -1);
            return true;
        }
        break;
    default: break;
    }
    if (!commandAlone) return false;
    // The edit keys: the panel has no Edit menu to send them, so the bar sends them to the field
    // being edited itself.
    if (!shown->fieldEditor()) return false;
    // Looks up the letter by layout, because A, C, X and V sit on different keys in different
    // layouts. The event's own characters serve when the lookup gives nothing.
    const std::string typed =
        KeyboardLayout::character(static_cast<std::uint32_t>(event.keyCode)).value_or(event.characters);
    static const std::map<std::string, ViewHost::EditCommand, std::less<>> editKeys{
        {"a", ViewHost::EditCommand::selectAll},
        {"c", ViewHost::EditCommand::copy},
        {"x", ViewHost::EditCommand::cut},
        {"v", ViewHost::EditCommand::paste}};
    const auto command = editKeys.find(typed);
    if (command == editKeys.end()) return false;
    return shown->performEdit(command->second);
}

// Goes back one level at a time: a prompt returns to the actions, the actions to the results, and
// the results close the bar.
void CommandBarController::escape() {
    switch (currentMode) {
    case Mode::shortcut:
    case Mode::alias: backToActions(selectedAction()); return;
    case Mode::actions: backToResults(); return;
    case Mode::results: break;
    }
    if (embedded && FoldedText::normalized(searchField->text()).empty()) {
        // The keyboard leaves the Search pane's field; nothing else changes.
        barModel.update([](CommandBarModel::State& s) { s.focusRequest = false; });
        render();
        return;
    }
    close("escape");
}

void CommandBarController::moveSelection(int delta) {
    const int count = static_cast<int>(barModel.state().rows.size());
    if (count == 0) return;
    // Wraps at both ends. Adding `count` before the second remainder is needed because C++ keeps
    // the sign: with 5 rows, moving up from 0 gives -1, then 4.
    const int next = ((barModel.state().selected + delta) % count + count) % count;
    barModel.update([&](CommandBarModel::State& s) { s.selected = next; });
    scrollTarget = ScrollTarget{static_cast<std::size_t>(next), false};
    scheduleRender();
}

bool CommandBarController::acceptCompletion() {
    const auto& state = barModel.state();
    if (currentMode != Mode::results || !state.completion || state.rows.empty() || !barModel.field.lock()) return false;
    // Must be a copy: `state` refers to the live model, and the ranking below replaces the rows
    // this title comes from.
    const std::string title = state.rows.front().title;
    setFieldText(title);
    rank(title);
    return true;
}

// Takes the keyboard back once if it is lost within 300 ms of opening. A loss after 120 ms is
// reversed; a second loss, or a first one after 300 ms or more, closes the bar.
void CommandBarController::lostKey() {
    if (!open_ || !panel || !resignObserved) return;
    if (reKeyed) {
        close("lost focus");
        return;
    }
    const double elapsed = std::chrono::duration<double, std::milli>(MonotonicClock::now() - openedAt).count();
    if (elapsed >= 300) {
        close("lost focus");
        return;
    }
    // Set before the panel asks for the keyboard again, so another loss during those calls already
    // counts as the second.
    reKeyed = true;
    char line[120];
    std::snprintf(line, sizeof line, "search: lost key %.0fms after opening — taken back", elapsed);
    log(line);
    panel->orderFrontRegardless();
    panel->makeKey();
    focusField();
}

} // namespace trelis
