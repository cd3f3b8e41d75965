// Giving a menu-bar item a global shortcut or an alias from its actions list: the prompt, the
// test of a key combination with its refusals, and storing through the hub.

#include "Trelis/commandbar/CommandBarController.h"

#include "Trelis/AppState.h"
#include "Trelis/commandbar/CommandBarField.h"
#include "Trelis/commandbar/ShortcutRefusals.h"
#include "Trelis/press/ItemNaming.h"
#include "core/model/ShortcutRecorder.h"
#include "platform/Application.h"
#include "platform/KeyboardLayout.h"

#include <variant>

namespace trelis {

namespace {

// Compared with `InputEvent::keyCode`, so it names a key on the keyboard, not a character.
constexpr std::int64_t escapeKey = 53;

// The log's wording for a refusal; `conflictMessage` words the same cases for the user. Whatever
// the four tests don't match comes out as "standardEdit", so a further kind of refusal needs its
// own test ahead of the last line.
std::string refusalText(const AppState::ItemHotkeyRefusal& refusal) {
    using R = AppState::ItemHotkeyRefusal;
    if (const auto* own = std::get_if<R::Trelis>(&refusal.value)) return "trelis(" + own->title + ")";
    if (const auto* item = std::get_if<R::Item>(&refusal.value)) return "item(" + item->item.rawValue() + ")";
    if (std::holds_alternative<R::System>(refusal.value)) return "system";
    if (std::holds_alternative<R::OtherApp>(refusal.value)) return "otherApp";
    return "standardEdit";
}

// Tests the refusal in the same order as `refusalText`, and its last line also takes whatever is
// left over. The hub is needed for one case alone: finding the display name of the item that holds
// the combination.
std::string conflictMessage(const AppState& hub, const AppState::ItemHotkeyRefusal& refusal, const std::string& display) {
    using R = AppState::ItemHotkeyRefusal;
    if (const auto* own = std::get_if<R::Trelis>(&refusal.value))
        return display + " is already Ambrel's shortcut for “" + own->title + "”. Press a different combination.";
    if (const auto* item = std::get_if<R::Item>(&refusal.value))
        return display + " already opens " + ItemNaming::displayName(hub.environment().desktop, item->item, std::nullopt) +
               ". Press a different combination.";
    if (std::holds_alternative<R::System>(refusal.value))
        return "macOS already uses " + display + ". Press a different combination.";
    if (std::holds_alternative<R::OtherApp>(refusal.value))
        return "Another app already uses " + display + ". Press a different combination.";
    return "Every app uses " + display + " for editing. Press a different combination.";
}

// The title of the row without its ellipsis and the blanks around it.
std::string promptTitle(std::string title) {
    // The ellipsis takes several bytes in UTF-8, so the length to erase is measured from the
    // literal. “Set Alias…” becomes “Set Alias”.
    for (std::size_t at; (at = title.find("…")) != std::string::npos;) title.erase(at, std::string("…").size());
    const auto first = title.find_first_not_of(" \t");
    // A title of blanks alone ends here; `substr` would throw if given `npos` as its start.
    if (first == std::string::npos) return {};
    return title.substr(first, title.find_last_not_of(" \t") - first + 1);
}

} // namespace

void CommandBarController::promptInput(CommandBarInput input, const std::string& title) {
    currentMode = input == CommandBarInput::alias ? Mode::alias : Mode::shortcut;
    barModel.update([&](CommandBarModel::State& s) {
        s.input = input;
        s.inputTitle = promptTitle(title);
        // The view shows `inputMessage` in place of the caption, so a refusal left from an earlier
        // prompt would hide the new instructions.
        s.inputMessage.reset();
        s.inputCaption = input == CommandBarInput::shortcut
                             ? "Press the new shortcut. ⎋ cancels."
                             : "Press ↩ to save, ⎋ to cancel. Leave it empty to remove the alias.";
    });
    fitPanel();
}

std::optional<std::string> CommandBarController::reservedShortcutMessage(const HotkeySpec& spec) const {
    return editShortcutRefusal(spec);
}

// An empty result means only that the combination is no standard edit shortcut; the hub may still
// refuse it for another reason. The wording matches the last line of `conflictMessage`, so both
// ways to this refusal read alike.
std::optional<std::string> CommandBarController::editShortcutRefusal(const HotkeySpec& spec) {
    if (!spec.isStandardEditShortcut()) return std::nullopt;
    return "Every app uses " + spec.display + " for editing. Press a different combination.";
}

// Gives code outside this file the same wording, as `conflictMessage` is local to it.
std::string itemShortcutConflictMessage(const AppState& hub, const AppState::ItemHotkeyRefusal& refusal,
                                       const std::string& display) {
    return conflictMessage(hub, refusal, display);
}

void CommandBarController::forgetHistory() {
    history.clear();
    saveHistory();
}

// Returns false only when the hub is gone or the actions list belongs to no item. A refused
// combination still returns true: it beeps, puts the reason in `inputMessage` and leaves the
// prompt open for another try. The tests run from cheap to final: Escape, missing modifier, edit
// shortcut, then the hub, which also stores.
bool CommandBarController::recordShortcut(const InputEvent& event, std::uint64_t modifiers) {
    auto hub = appState.lock();
    if (!hub || !actionsEntry || !actionsEntry->item()) return false;
    const ItemID item = *actionsEntry->item();
    // Only a bare Escape cancels. With a modifier held it goes on through the tests like any other
    // key.
    if (event.keyCode == escapeKey && modifiers == 0) {
        escape();
        return true;
    }
    const std::uint32_t keyCode = static_cast<std::uint32_t>(event.keyCode);
    // Both forms of the modifiers are needed below: this one for the checks and the stored spec,
    // the original one for the glyphs in the display text.
    const std::uint32_t carbon = carbonModifiers(modifiers);
    if (ShortcutRecorder::needsModifier(keyCode, carbon)) {
        beep();
        barModel.update([](CommandBarModel::State& s) {
            s.inputMessage = "Hold ⌘, ⌥ or ⌃ with the key, so it doesn't type into other apps.";
        });
        return true;
    }
    // An event without characters is passed on as no value, so that `keyName` can tell it from
    // real text.
    const std::optional<std::string> characters =
        event.characters.empty() ? std::nullopt : std::optional<std::string>(event.characters);
    const std::string keyName = ShortcutRecorder::keyName(keyCode, KeyboardLayout::character(keyCode), characters);
    const HotkeySpec candidate{keyCode, carbon, modifierGlyphs(modifiers) + keyName};
    // Asked before the hub, so an edit shortcut never reaches `setItemShortcut`.
    if (auto reserved = reservedShortcutMessage(candidate)) {
        beep();
        barModel.update([&](CommandBarModel::State& s) { s.inputMessage = *reserved; });
        log(prefix() + ": shortcut " + candidate.display + " for " + item.rawValue() + " refused, an edit shortcut");
        return true;
    }
    // No refusal means the shortcut was accepted, and the bar returns to the actions list.
    auto refusal = hub->setItemShortcut(candidate, item);
    if (!refusal) {
        backToActions(CommandBarAction{CommandBarAction::Kind::setShortcut});
        return true;
    }
    beep();
    barModel.update([&](CommandBarModel::State& s) { s.inputMessage = conflictMessage(*hub, *refusal, candidate.display); });
    log(prefix() + ": shortcut " + candidate.display + " for " + item.rawValue() + " refused — " + refusalText(*refusal));
    return true;
}

void CommandBarController::saveAlias() {
    auto hub = appState.lock();
    if (!hub || !actionsEntry || !actionsEntry->item()) return;
    const ItemID item = *actionsEntry->item();
    // The weak `aliasField` is tested only for being alive; the text itself comes from
    // `aliasFieldView`.
    const std::string text = barModel.aliasField.lock() ? aliasFieldView->text() : std::string();
    hub->setItemAlias(text, item);
    // Read back from the settings instead of reusing `text`, so the bar shows what was really
    // kept. No entry there leaves `stored` empty, and the candidate then has no alias.
    std::optional<std::string> stored;
    if (auto found = hub->settings->itemAliases.find(item.rawValue()); found != hub->settings->itemAliases.end())
        stored = found->second;
    // The same entry is held in `candidates`, `entries` and `actionsEntry`. All three are replaced
    // before the actions list returns, or one of them would still carry the old alias.
    // `insert_or_assign` matters here, as a plain insert would keep the existing entry.
    CommandBarEntry updated = *actionsEntry;
    updated.candidate = updated.candidate.withAlias(stored);
    candidates.replace(updated.candidate);
    entries.insert_or_assign(updated.candidate.id, updated);
    actionsEntry = updated;
    backToActions(CommandBarAction{CommandBarAction::Kind::setAlias});
}

void CommandBarController::beep() {
    if (auto hub = appState.lock())
        if (auto* application = hub->environment().application) application->beep();
}

} // namespace trelis
