/*
 * Turns the configured chevron slots into menu rows, then adds rows for a waiting update and a
 * missing Accessibility grant. Rows hold no hub of their own: their callbacks go through one
 * process-wide target that keeps the hub weakly, so building a menu first points that target at
 * the hub. Submenu choices carry their value as raw text in the row, and the setter parses it back
 * before it changes, saves and applies the settings. Titles, check marks and key equivalents are
 * fixed when the menu is built, which is why each opening needs a fresh one.
 */
#include "Trelis/statusitem/StatusMenu.h"

#include "Trelis/AppState.h"
#include "Trelis/commandbar/CommandBarController.h"
#include "Trelis/onboarding/AccessibilityAccess.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/updates/UpdateController.h"
#include "core/model/ChevronMenu.h"
#include "core/model/PlainText.h"
#include "core/bar/RevealAnimation.h"
#include "core/bar/RevealTarget.h"
#include "platform/ApplicationRequests.h"

#include <array>
#include <utility>

namespace trelis {

namespace {

// The version counts only while the status kind is `available`; in other states none is returned,
// and the menu gets no update row.
std::optional<std::string> availableUpdateVersion() {
    const auto& status = UpdateController::shared().status();
    if (status.kind != UpdateController::UpdateStatus::Kind::available) return std::nullopt;
    return status.version;
}

// The callback keeps the member pointer and looks up the shared target when the row is chosen, so
// a row holds no reference to the hub.
MenuItem entry(std::string title, std::string action, void (AppMenuTarget::*perform)()) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.perform = [perform](const MenuItem&) { (AppMenuTarget::shared().*perform)(); };
    return item;
}

// Like `entry`, but the chosen row is handed to the method, which reads its value from
// `representedObject`. The raw text put in here must be what `fromRaw` accepts, or the choice is
// dropped.
MenuItem senderEntry(std::string title, std::string action, std::string represented,
                     void (AppMenuTarget::*perform)(const MenuItem&)) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.representedObject = std::move(represented);
    item.perform = [perform](const MenuItem& sender) { (AppMenuTarget::shared().*perform)(sender); };
    return item;
}

// Drops the UTF-8 bytes of one modifier glyph wherever it stands.
std::string withoutGlyphs(std::string text) {
    // Each glyph takes several bytes, so its full length is erased and the search starts over
    // until none is left: "⌥⌘K" becomes "K".
    for (std::string_view glyph : {"⌃", "⌥", "⇧", "⌘"}) {
        for (auto at = text.find(glyph); at != std::string::npos; at = text.find(glyph))
            text.erase(at, glyph.size());
    }
    return text;
}

// Only ASCII capitals change. The bytes of a multi-byte UTF-8 character lie outside A to Z, so
// such a key passes through whole.
std::string lowered(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Builds the row for one configured entry. `displayKey` matters only for the reveal target, whose
// check mark depends on the display; the other rows read settings or state shared by all displays.
MenuItem entryFor(ChevronMenuEntry which, AppState& hub, std::optional<std::string> displayKey) {
    const auto& settings = hub.settings.get();
    switch (which) {
    case ChevronMenuEntry::search: {
        auto item = entry("Search…", "search", &AppMenuTarget::search);
        applyHotkeyKeyEquivalent(settings.searchHotkey, item);
        return item;
    }
    case ChevronMenuEntry::settings: {
        auto item = entry("Ambrel Settings…", "openSettings", &AppMenuTarget::openSettings);
        applyHotkeyKeyEquivalent(settings.settingsHotkey, item);
        item.preferredImageVisibility = 2;
        return item;
    }
    case ChevronMenuEntry::toggle: {
        const auto* revealed = std::get_if<RehideStateMachine::State::Revealed>(&hub.rehide->state.value);
        // A revealed state with an empty section set counts as nothing out, so the row then offers
        // to show.
        bool out = revealed && !revealed->sections.empty();
        auto item = entry(out ? "Hide Items" : "Show Hidden Items", "toggle", &AppMenuTarget::toggle);
        applyHotkeyKeyEquivalent(settings.hotkey, item);
        return item;
    }
    case ChevronMenuEntry::showAll: {
        auto item = entry("Show Always Hidden Too", "showAll", &AppMenuTarget::showAll);
        applyHotkeyKeyEquivalent(settings.alwaysHiddenHotkey, item);
        return item;
    }
    case ChevronMenuEntry::animation: {
        MenuItem item;
        item.title = "Animation";
        item.submenu = std::make_shared<Menu>();
        constexpr std::array<std::pair<RevealAnimation, const char*>, 3> choices{
            {{RevealAnimation::instant, "Instant"}, {RevealAnimation::smooth, "Smooth"}, {RevealAnimation::fade, "Fade"}}};
        for (auto [animation, title] : choices) {
            auto choice = senderEntry(title, "setAnimation:", std::string(toRaw(animation)), &AppMenuTarget::setAnimation);
            // The mark compares with the setting as it is now; choosing another row does not move
            // it, the next menu built does.
            choice.checked = animation == settings.revealAnimation;
            item.submenu->items.push_back(std::move(choice));
        }
        return item;
    }
    case ChevronMenuEntry::revealTarget: {
        MenuItem item;
        item.title = "Show hidden icons in";
        item.submenu = std::make_shared<Menu>();
        constexpr std::array<std::pair<RevealTarget, const char*>, 3> choices{
            {{RevealTarget::menuBar, "Menu bar"}, {RevealTarget::panel, "Panel"}, {RevealTarget::row, "Row"}}};
        // The target in force for the given display, so the mark can differ from one display to
        // another.
        auto current = settings.revealTarget(displayKey);
        for (auto [target, title] : choices) {
            auto choice = senderEntry(title, "setRevealTarget:", std::string(toRaw(target)),
                                      &AppMenuTarget::setRevealTarget);
            choice.checked = target == current;
            item.submenu->items.push_back(std::move(choice));
        }
        return item;
    }
    case ChevronMenuEntry::checkForUpdates:
        return entry("Check for Updates…", "checkForUpdates", &AppMenuTarget::checkForUpdates);
    case ChevronMenuEntry::editMenuBar: {
        auto item = entry("Edit Menu Bar…", "editMenuBar", &AppMenuTarget::editMenuBar);
        item.preferredImageVisibility = 2;
        return item;
    }
    case ChevronMenuEntry::quit: {
        auto item = entry("Quit Ambrel", "quit", &AppMenuTarget::quit);
        item.keyEquivalent = "q";
        item.keyEquivalentModifiers = KeyModifier::command;
        return item;
    }
    }
    // Reached only by a value that no case handles; the result is a blank row.
    return {};
}

} // namespace

// A function-local static lives until the program ends, so rows of a menu that is still open can
// reach it at any time.
AppMenuTarget& AppMenuTarget::shared() {
    static AppMenuTarget target;
    return target;
}

void AppMenuTarget::toggle() {
    // As in the other actions that need the hub, a hub that is gone makes the choice do nothing.
    if (auto hub = appState.lock()) hub->toggle({Section::hidden}, RevealReason::statusItem);
}

void AppMenuTarget::showAll() {
    // Asks for a reveal, not a toggle, and names both sections, since Always Hidden is to come out
    // together with Hidden.
    if (auto hub = appState.lock()) hub->reveal({Section::hidden, Section::alwaysHidden}, RevealReason::statusItem);
}

void AppMenuTarget::search() {
    if (auto hub = appState.lock()) hub->commandBar().open("menu", std::nullopt);
}

void AppMenuTarget::openSettings() {
    if (auto hub = appState.lock()) {
        // Cleared before the window is shown, so that a row wanted by an earlier request is not
        // still set when the tab opens.
        hub->settingsFocusRow.set(std::nullopt);
        hub->showSettingsWindow(SettingsTab::general);
    }
}

void AppMenuTarget::editMenuBar() {
    if (auto hub = appState.lock()) {
        hub->settingsFocusRow.set(std::nullopt);
        hub->showSettingsWindow(SettingsTab::menuBar);
    }
}

void AppMenuTarget::setAnimation(const MenuItem& sender) {
    auto hub = appState.lock();
    if (!hub) return;
    auto animation = fromRaw<RevealAnimation>(sender.representedObject);
    // Text that names no animation leaves the settings untouched, with nothing saved or applied.
    if (!animation) return;
    // Change, save, apply, in this order: both later calls work from the settings as just
    // modified.
    hub->settings.modify([&](SettingsStore& settings) { settings.revealAnimation = *animation; });
    hub->saveSettings();
    hub->applySettings();
}

void AppMenuTarget::setRevealTarget(const MenuItem& sender) {
    auto hub = appState.lock();
    if (!hub) return;
    auto target = fromRaw<RevealTarget>(sender.representedObject);
    if (!target) return;
    // The display is the one under the pointer when the row is chosen; the one used for the check
    // mark was read when the menu was built.
    hub->setRevealLayout(*target, hub->displayUnderPointer());
}

void AppMenuTarget::grantAccessibility() {
    if (auto hub = appState.lock()) AccessibilityAccess::requestAccessibilityAccess(*hub);
}

void AppMenuTarget::installUpdate() {
    // The hook is optional; while it is unset the row does nothing.
    if (auto open = UpdateController::shared().openUpdateHub) open();
}

void AppMenuTarget::checkForUpdates() { UpdateController::shared().checkForUpdates(); }

void AppMenuTarget::quit() { ApplicationRequests::terminate(); }

void applyHotkeyKeyEquivalent(const std::optional<HotkeySpec>& hotkey, MenuItem& item) {
    if (!hotkey) return;
    auto key = withoutGlyphs(hotkey->display);
    // Counts Unicode scalars, not bytes, so "é" as one scalar passes. "⌥Space" leaves "Space",
    // five scalars, and the row keeps no key equivalent although the hot key itself exists.
    if (PlainText::scalarCount(key) != 1) return;
    // Lower case because macOS reads a capital key equivalent as one with Shift; Shift belongs in
    // the modifier mask set below.
    item.keyEquivalent = lowered(key);
    // Key equivalents carry the event flags' modifier bits.
    item.keyEquivalentModifiers = static_cast<std::uint32_t>(HotkeySpec::eventFlags(hotkey->modifiers));
}

Menu buildStatusMenu(AppState& hub) {
    RunLoop::assertMainThread();
    // Needs a hub owned by a `shared_ptr`; otherwise the weak pointer is empty and the hub's
    // actions do nothing.
    AppMenuTarget::shared().appState = hub.weak_from_this();
    auto displayKey = DisplayUUID::displayUUID(hub.environment().desktop, hub.displayUnderPointer());

    std::vector<MenuItem> list;
    for (const auto& slot : hub.settings->chevronMenu.visibleSlots()) {
        if (slot.isSeparator()) list.push_back(MenuItem::separator());
        else list.push_back(entryFor(*slot.entry, hub, displayKey));
    }
    if (auto version = availableUpdateVersion()) {
        auto row = entry("Update available: " + *version, "installUpdate", &AppMenuTarget::installUpdate);
        row.symbolName = "arrow.down.circle.fill";
        row.symbolTint = "systemGreen";
        row.preferredImageVisibility = 1;
        // The update row goes right below the settings row, found by its action name, so that name
        // must match the one in `entryFor`. With search, settings, quit it lands at index 2; when
        // the settings entry is not shown it goes to the top.
        auto settingsAt = std::ranges::find_if(list, [](const MenuItem& item) { return item.action == "openSettings"; });
        list.insert(settingsAt == list.end() ? list.begin() : settingsAt + 1, std::move(row));
    }
    // Runs after the update row is placed, so the warning stays first even when that row went to
    // the top.
    if (!hub.accessibilityGranted.get()) {
        auto row = entry("Accessibility access is off. Turn it on…", "grantAccessibility",
                         &AppMenuTarget::grantAccessibility);
        row.symbolName = "exclamationmark.triangle.fill";
        row.symbolTint = "systemOrange";
        row.preferredImageVisibility = 1;
        // Both go in at the front, so the separator is inserted first and ends up below the
        // warning row.
        list.insert(list.begin(), MenuItem::separator());
        list.insert(list.begin(), std::move(row));
    }
    Menu menu;
    menu.items = std::move(list);
    return menu;
}

} // namespace trelis
