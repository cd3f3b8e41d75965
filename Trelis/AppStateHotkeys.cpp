// The hub's global hot keys and item shortcuts: what is registered, the conflict flags the
// settings window shows, the refusals of item shortcuts, item aliases, and what each hot key does.

#include "Trelis/AppState.h"

#include <algorithm>

namespace trelis {

namespace {

// One row ties a stored setting to its slot and to the two observed fields that report on it. The
// member pointers let the start and later changes run over the same table, so a new configurable
// key needs a row here and a case in hotkeyFired.
struct ConfigurableHotkey {
    std::optional<HotkeySpec> SettingsStore::*setting;
    HotkeyManager::Slot slot;
    // True when the manager did not accept the spec.
    Observed<bool> AppState::*conflict;
    // The spec last handed to the manager, accepted or not. Later changes are measured against it.
    Observed<std::optional<HotkeySpec>> AppState::*registered;
};

// In the order they are registered.
const ConfigurableHotkey configurable[] = {
    {&SettingsStore::hotkey, HotkeyManager::Slot::toggle, &AppState::hotkeyConflict, &AppState::registeredHotkey},
    {&SettingsStore::settingsHotkey, HotkeyManager::Slot::settings, &AppState::settingsHotkeyConflict,
     &AppState::registeredSettingsHotkey},
    {&SettingsStore::alwaysHiddenHotkey, HotkeyManager::Slot::alwaysHidden, &AppState::alwaysHiddenHotkeyConflict,
     &AppState::registeredAlwaysHiddenHotkey},
    {&SettingsStore::alwaysHiddenOnlyHotkey, HotkeyManager::Slot::alwaysHiddenOnly,
     &AppState::alwaysHiddenOnlyHotkeyConflict, &AppState::registeredAlwaysHiddenOnlyHotkey},
    {&SettingsStore::notificationCenterHotkey, HotkeyManager::Slot::notificationCenter,
     &AppState::notificationCenterHotkeyConflict, &AppState::registeredNotificationCenterHotkey},
    {&SettingsStore::searchHotkey, HotkeyManager::Slot::search, &AppState::searchHotkeyConflict,
     &AppState::registeredSearchHotkey},
};

} // namespace

// The manager is built and its fixed slots are registered before it is stored in the hub. Item
// shortcuts come last because registerItemShortcuts returns at once while the hub has no manager.
void AppState::registerHotkeysAtStart() {
    std::weak_ptr<AppState> weak = weak_from_this();
    auto manager = std::make_unique<HotkeyManager>(
        env.desktop.hotKeys,
        [weak](HotkeyManager::Slot slot) {
            if (auto self = weak.lock()) self->hotkeyFired(slot);
        },
        env.log);
    for (const auto& entry : configurable) (this->*entry.conflict).set(!manager->registerSlot(entry.slot, settings.get().*entry.setting));
    // This spec is a fixed default with no setting behind it, so its result feeds no conflict
    // flag.
    manager->registerSlot(HotkeyManager::Slot::controlCenter, SettingsDefaults::systemControlCenterShortcut);
    // Recording what was asked for makes the next reregisterChangedHotkeys find nothing to do
    // until a setting really differs.
    for (const auto& entry : configurable) (this->*entry.registered).set(settings.get().*entry.setting);
    hotkey = std::move(manager);
    hotkey->onItemTrigger = [weak](std::uint32_t slot) {
        if (auto self = weak.lock()) self->itemShortcutFired(slot);
    };
    registerItemShortcuts();
}

// Hands over only the keys whose setting differs from the recorded spec. The new spec is recorded
// even if it is refused, so a refused key is not tried again until its setting changes. With no
// manager yet, the conflict flag is simply cleared.
void AppState::reregisterChangedHotkeys() {
    for (const auto& entry : configurable) {
        const auto& wanted = settings.get().*entry.setting;
        if (wanted == (this->*entry.registered).get()) continue;
        (this->*entry.conflict).set(hotkey ? !hotkey->registerSlot(entry.slot, wanted) : false);
        (this->*entry.registered).set(wanted);
    }
}

// Brings the registered item shortcuts in line with the settings: stale entries go first, then
// missing ones are added. It works on a copy of the state and publishes it once at the end, so
// observers do not see a half-finished step.
void AppState::registerItemShortcuts() {
    if (!hotkey) return;
    std::map<ItemID, HotkeySpec> wanted;
    for (const auto& [key, spec] : settings->itemHotkeys)
        if (!spec.isStandardEditShortcut()) wanted.emplace(ItemID{key}, spec);
    auto state = itemHotkeyState.get();
    for (auto it = state.begin(); it != state.end();) {
        auto found = wanted.find(it->first);
        // An unchanged entry stays even if it has no slot, so a shortcut refused earlier is not
        // offered again while its spec is the same.
        if (found != wanted.end() && found->second == it->second.spec) {
            ++it;
            continue;
        }
        // Released before anything is added below, so a combination moved from one item to another
        // is free again when its new item asks for it.
        if (it->second.slot) hotkey->unregisterItem(*it->second.slot);
        it = state.erase(it);
    }
    for (const auto& [key, spec] : wanted) {
        if (state.contains(key)) continue;
        auto slot = nextItemHotkeySlot.get();
        if (hotkey->registerItem(spec, slot)) {
            // The number advances only on success: if 7 is accepted the next item gets 8, if it is
            // refused the next one is offered 7 again.
            nextItemHotkeySlot.set(slot + 1);
            state[key] = {spec, slot};
        } else {
            // An entry without a slot marks a refused shortcut; setItemShortcut reads it that way.
            state[key] = {spec, std::nullopt};
        }
    }
    itemHotkeyState.set(std::move(state));
}

// Returns nothing on success and the reason otherwise. Registration reads the settings, so the new
// spec is written there first, tried, and taken back if it got no slot. Settings are saved only
// after a success or a removal.
std::optional<AppState::ItemHotkeyRefusal> AppState::setItemShortcut(const std::optional<HotkeySpec>& spec,
                                                                      const ItemID& item) {
    auto key = item.rosterKey();
    // Kept for the way back, should the new spec be refused.
    std::optional<HotkeySpec> old;
    if (auto found = settings->itemHotkeys.find(key.rawValue()); found != settings->itemHotkeys.end()) old = found->second;
    if (!spec) {
        settings.modify([&](SettingsStore& s) { s.itemHotkeys.erase(key.rawValue()); });
        registerItemShortcuts();
        saveSettings();
        log("hotkey: item " + key.rawValue() + " shortcut removed");
        return std::nullopt;
    }
    // A text-editing shortcut is never registered, so it would read as held by another
    // application; it gets its own refusal and the settings stay as they are.
    if (spec->isStandardEditShortcut()) return ItemHotkeyRefusal{ItemHotkeyRefusal::StandardEdit{}};
    // Asked before any setting is touched, so a refusal here leaves nothing to undo.
    if (auto refusal = hotkeyRefusal(spec->keyCode, spec->modifiers, key.rawValue())) return refusal;
    settings.modify([&](SettingsStore& s) { s.itemHotkeys[key.rawValue()] = *spec; });
    registerItemShortcuts();
    auto registered = itemHotkeyState->find(key);
    if (registered != itemHotkeyState->end() && registered->second.slot) {
        saveSettings();
        log("hotkey: item " + key.rawValue() + " shortcut " + spec->display);
        return std::nullopt;
    }
    settings.modify([&](SettingsStore& s) {
        if (old) s.itemHotkeys[key.rawValue()] = *old;
        else s.itemHotkeys.erase(key.rawValue());
    });
    // Run again after the old value is back: it drops the refused entry and registers the earlier
    // shortcut anew, if there was one.
    registerItemShortcuts();
    return ItemHotkeyRefusal{ItemHotkeyRefusal::OtherApp{}};
}

void AppState::setItemAlias(const std::string& alias, const ItemID& item) {
    auto key = item.rosterKey();
    constexpr std::string_view blanks = " \t\n\r\v\f";
    auto first = alias.find_first_not_of(blanks);
    // Two spaces, "Mail", a space and a newline give first 2 and last 5, hence the four characters
    // "Mail". An alias of blanks alone becomes empty, which removes the stored one below.
    std::string trimmed = first == std::string::npos ? "" : alias.substr(first, alias.find_last_not_of(blanks) - first + 1);
    // Forty characters, never cutting one in two.
    std::size_t end = 0;
    for (int count = 0; end < trimmed.size() && count < 40; ++count) {
        // Steps over one lead byte, then over the UTF-8 continuation bytes, whose top two bits are
        // 10. An "é" of two bytes therefore counts once, and forty of them keep all 80 bytes.
        ++end;
        while (end < trimmed.size() && (static_cast<unsigned char>(trimmed[end]) & 0xC0) == 0x80) ++end;
    }
    trimmed.resize(end);
    settings.modify([&](SettingsStore& s) {
        if (trimmed.empty()) s.itemAliases.erase(key.rawValue());
        else s.itemAliases[key.rawValue()] = trimmed;
    });
    saveSettings();
    log("search: alias for " + key.rawValue() + (trimmed.empty() ? " removed" : " set"));
}

// Queues the item for the settings window unless it is queued already, so repeated calls leave a
// single entry. The focus row is set before the window is shown.
void AppState::openShortcutSettings(const ItemID& item) {
    auto key = item.rosterKey().rawValue();
    if (std::ranges::find(pendingAliasItems.get(), key) == pendingAliasItems.get().end())
        pendingAliasItems.modify([&](std::vector<std::string>& pending) { pending.push_back(key); });
    settingsFocusRow.set("itemShortcut:" + key);
    showSettingsWindow(SettingsTab::search);
}

void AppState::hotkeyFired(HotkeyManager::Slot slot) {
    // There is no default case, so a compiler that checks enum switches can point out a slot added
    // without an action.
    switch (slot) {
    case HotkeyManager::Slot::toggle: toggle({Section::hidden}, RevealReason::hotkey); break;
    case HotkeyManager::Slot::settings:
        // Clears a row that openShortcutSettings may have left, which belongs to the search tab
        // and not to the general one opened here.
        settingsFocusRow.set(std::nullopt);
        showSettingsWindow(SettingsTab::general);
        break;
    case HotkeyManager::Slot::notificationCenter: clockShortcut(); break;
    case HotkeyManager::Slot::alwaysHidden: toggleAll(RevealReason::hotkey); break;
    case HotkeyManager::Slot::search: searchHotkeyPressed(); break;
    case HotkeyManager::Slot::alwaysHiddenOnly: revealOrToggle({Section::alwaysHidden}, RevealReason::hotkey); break;
    case HotkeyManager::Slot::controlCenter: controlCenterShortcut(); break;
    }
}

// Finds the item by the number it was registered under. Entries without a slot can't match, since
// an empty optional is unequal to any number, and an unknown number does nothing.
void AppState::itemShortcutFired(std::uint32_t slot) {
    for (const auto& [key, state] : itemHotkeyState.get())
        if (state.slot == slot) {
            log("hotkey: item shortcut → " + key.rawValue());
            pressItem(key, ItemPress::Button::primary, std::nullopt);
            return;
        }
}

} // namespace trelis
