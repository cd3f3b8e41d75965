/*
 * Builds the view tree of the settings tab on show from the stored settings and sends edits back
 * to the store. pane() first tells the parts of the other tabs that they were left, drops the
 * shortcut recorders those tabs own, and then builds the chosen tab from the values it reads at
 * that moment. Edits mostly follow one path: change the store through modify(), then call
 * applySettings(). What must outlast a single build, such as the recorder chips, the sub-panes and
 * the unsaved icon spacing draft, is held by SettingsPanes, which passes the window's host on
 * through attach().
 */
#include "Trelis/settings/SettingsPanes.h"

#include "Trelis/AppState.h"
#include "Trelis/editor/MenuBarTab.h"
#include "Trelis/onboarding/AccessibilityAccess.h"
#include "Trelis/panel/PanelPresenter.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/settings/AboutPane.h"
#include "Trelis/settings/AccentPicker.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/AnimationShowcase.h"
#include "Trelis/settings/ChevronMenuCard.h"
#include "Trelis/settings/IconSpacingApplier.h"
#include "Trelis/settings/PanelPane.h"
#include "Trelis/settings/SearchPane.h"
#include "Trelis/settings/SettingAnchor.h"
#include "Trelis/settings/SystemShortcuts.h"
#include "Trelis/settings/ThanksPane.h"
#include "Trelis/startup/AppLanguage.h"
#include "platform/Displays.h"
#include "platform/LoginItem.h"
#include "platform/ModalAlert.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"
#include "platform/text/TextFormat.h"
#include "core/model/IconSpacing.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trelis {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t green = 0xFF34C759;

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }

// Stands in for a permission's row once the grant is held, so a granted permission takes one quiet
// line with no button.
View statusLine(const std::string& text) {
    return Views::hStack({Views::symbol("checkmark.circle.fill").foreground(ViewColour::fixed(green)),
                          Views::text(text).font(SettingsFonts::callout).foreground(secondary())},
                         VerticalAlignment::center, 6);
}

View titleText(const std::string& title) { return Views::text(title); }

// The settings shortcut in force: the stored one, else the default.
HotkeySpec settingsShortcut(const SettingsStore& settings) {
    // A stored shortcut that was cleared still counts as stored, so it comes back here in place of
    // the default. Callers therefore have to test isCleared() before they print its keys.
    return settings.settingsHotkey.value_or(SettingsDefaults::settingsHotkey);
}

// One row of the Shortcuts card. The pointer to member lets a single loop read and write a
// different setting per row, and the conflict flag is borrowed from AppState. A row without an
// anchor gets neither an id nor a highlight wash, so a jump can't land on it. A row without a
// fallback gives its recorder no default.
struct ShortcutRowSpec {
    std::string title;
    std::optional<HotkeySpec> SettingsStore::* field;
    const Observed<bool>* conflict;
    std::optional<std::string> anchor;
    std::optional<HotkeySpec> fallback;
};

// Each language by its name in that language; the system's choice in the person's own.
std::string languageName(AppLanguage language) {
    // The switch has no default case, so a compiler that checks enum switches can point at a newly
    // added language that has no name yet. The empty string after it is reached just for a value
    // outside the listed cases.
    switch (language) {
    case AppLanguage::system: return "System language";
    case AppLanguage::en: return "English";
    case AppLanguage::de: return "Deutsch";
    case AppLanguage::fr: return "Français";
    case AppLanguage::es: return "Español";
    case AppLanguage::it: return "Italiano";
    case AppLanguage::ptBR: return "Português (Brasil)";
    case AppLanguage::ja: return "日本語";
    case AppLanguage::zhHans: return "简体中文";
    case AppLanguage::ko: return "한국어";
    case AppLanguage::ru: return "Русский";
    }
    return "";
}

// The system's choice first, then every language in its declared order.
const std::vector<std::pair<AppLanguage, std::string>>& languageOptions() {
    // Built on the first call and then kept. The language picker carries a position in this list,
    // not a language, and languageChanged() turns the position back into a language, so both must
    // see the same order.
    static const std::vector<std::pair<AppLanguage, std::string>> options = [] {
        std::vector<std::pair<AppLanguage, std::string>> all;
        for (const AppLanguage language : AppLanguage::allCases()) all.emplace_back(language, languageName(language));
        return all;
    }();
    return options;
}

// The numbers serve twice: as the picker's values and, in behaviorPane(), as the candidates for
// nearestChoice(). That way the value handed to the picker equals one of its own entries.
const std::vector<std::pair<double, std::string>> hoverDelayChoices{
    {0.1, "After 0.1s"}, {0.2, "After 0.2s"}, {0.3, "After 0.3s"}, {0.4, "After 0.4s"}, {0.5, "After 0.5s"}};

const std::vector<std::pair<MiddleClickReveal, std::string>> middleClickChoices{
    {MiddleClickReveal::nothing, "Nothing"},
    {MiddleClickReveal::both, "Hidden + Always Hidden"},
    {MiddleClickReveal::alwaysHiddenOnly, "Always Hidden only"}};

// An entry holds an optional delay. "Right away" is a delay of 0 and "Never" is no delay at all,
// so code must test whether a value is present and not whether it is zero.
const std::vector<std::pair<RehideChoice, std::string>> rehideChoices{
    {{0.0}, "Right away"},       {{0.5}, "After half a second"}, {{1.0}, "After 1 second"},
    {{2.0}, "After 2 seconds"},  {{3.0}, "After 3 seconds"},     {{5.0}, "After 5 seconds"},
    {{std::nullopt}, "Never"}};

// The delays of rehideChoices without "Never". The two lists have to change together:
// nearestChoice() picks from this one, and its result must be an entry of the other for the picker
// to have a title for it.
const std::vector<double> rehideDelays{0, 0.5, 1, 2, 3, 5};

} // namespace

// Ties a control to one stored setting. The value is read once, when the view is built. On an edit
// the order matters: the store is written, then `after` runs, then the settings are applied. So
// `after` may still correct the stored value, as launchAtLoginChanged() does when the system
// refuses, and applySettings() works from the corrected one.
template <typename T>
Binding<T> documentBinding(AppState& hub, std::function<T(const SettingsStore&)> read,
                           std::function<void(SettingsStore&, const T&)> write, std::function<void(const T&)> after) {
    // The setter outlives this call, so it keeps a pointer to the state, which must live as long
    // as the view that holds the binding.
    AppState* state = &hub;
    return {read(hub.settings.get()), [state, write = std::move(write), after = std::move(after)](T value) {
                state->settings.modify([&](SettingsStore& stored) { write(stored, value); });
                // Most bindings pass no `after`, and calling an empty std::function would throw.
                if (after) after(value);
                state->applySettings();
            }};
}

// Maps a stored number to one that a picker offers, since the store may hold a value that isn't in
// the list. With nothing offered the value comes back unchanged. The list is taken by value
// because it gets sorted here.
double nearestChoice(double value, std::vector<double> offered) {
    if (offered.empty()) return value;
    // Sorting from large to small, together with the strict comparison below, settles ties in
    // favour of the larger choice. For 4 among 0, 0.5, 1, 2, 3 and 5, the search starts at 5 with
    // a distance of 1; 3 is also 1 away, which isn't less, so 5 stays.
    std::ranges::sort(offered, std::greater<>());
    double best = offered.front();
    for (double candidate : offered)
        if (std::abs(candidate - value) < std::abs(best - value)) best = candidate;
    return best;
}

SettingsPanes::SettingsPanes(AppState& hub, std::function<void()> redraw) : hub(hub), redraw(std::move(redraw)) {
    // The parameter `redraw` was moved into the member before this body runs, so the parts must be
    // given this->redraw. The bare name would mean the parameter, which no longer holds the
    // callback.
    swatches = std::make_unique<AccentSwatches>(hub.environment().desktop, AccentStore::shared(), this->redraw);
    showcase = std::make_unique<AnimationShowcase>(this->redraw);
    chevronMenu = std::make_unique<ChevronMenuCard>(hub, this->redraw);
    about = std::make_unique<AboutPane>(hub, this->redraw);
    thanks = std::make_unique<ThanksPane>(hub, this->redraw);
    panel = std::make_unique<PanelPane>(hub, this->redraw);
    // The search pane receives this object while it is still being constructed, and spacingInfo
    // doesn't exist yet at this point. Its constructor must therefore not ask for a pane to be
    // built or a host to be attached.
    search = std::make_unique<SearchPane>(hub, *this, this->redraw);
    spacingInfo = std::make_unique<SettingInfoButton>(
        hub.environment().desktop,
        "macOS's own spacing, so it stays after Ambrel. Other apps catch up when they next open.", "iconSpacingInfo");
}

// The running-applications observer captures `this`, so it has to be gone before the object is. A
// zero id means none was registered, which is the case when the icon spacing row was not built or
// there was no workspace service.
SettingsPanes::~SettingsPanes() {
    if (applicationsObserver && hub.environment().desktop.workspace)
        hub.environment().desktop.workspace->removeApplicationsObserver(applicationsObserver);
}

// Reaches the chips that exist now. Chips made later get the stored host in recorder(), so both
// places are needed for a recorder to have the window's host whichever comes first.
void SettingsPanes::attach(ViewHost* host) {
    this->host = host;
    for (auto& [key, chip] : recorders) chip->attach(host);
    swatches->attach(host);
    search->attach(host);
    attachMenuBarTab(hub, host);
    about->attach(host);
    spacingInfo->attach(host);
    thanks->attach(host);
}

View SettingsPanes::pane(SettingsTab tab, const std::optional<std::string>& highlighted, ColourScheme scheme) {
    // These calls run on each build and not just when the tab changes, so a part's left() must
    // bear being called again when it has already been left. They come before the recorders are
    // dropped, so the search pane still has its chips while it commits its edits.
    if (tab != SettingsTab::about) about->left();
    if (tab != SettingsTab::thanks) thanks->left();
    if (tab != SettingsTab::panel) panel->left();
    if (tab != SettingsTab::search) search->left();
    if (tab != SettingsTab::behavior) showcase->left();
    // A chip off screen stops recording: the recorders of the tabs not shown go.
    keepRecorders([tab](const std::string& key) {
        // The prefix of a key names the tab that owns the chip. "general.Open Settings" survives a
        // rebuild of the General tab and is destroyed as soon as another tab is built, which ends
        // a recording in progress.
        if (key.starts_with("general.")) return tab == SettingsTab::general;
        if (key.starts_with("search.") || key.starts_with("item.")) return tab == SettingsTab::search;
        // A key with none of these prefixes belongs to no tab known here, so its chip is kept
        // whichever tab shows. A new tab with recorders needs its own prefix and a test above.
        return true;
    });
    switch (tab) {
    case SettingsTab::about: return about->body(scheme);
    case SettingsTab::thanks: return thanks->body(scheme);
    case SettingsTab::general: return generalPane(highlighted, scheme);
    case SettingsTab::behavior: return behaviorPane(highlighted, scheme);
    case SettingsTab::menuBar: return menuBarTab(hub, scheme);
    case SettingsTab::displays: return displaysPane();
    case SettingsTab::panel: return panel->body(highlighted, scheme);
    case SettingsTab::search: return search->body(highlighted, scheme);
    // A tab without a case above gets an empty view.
    default: break;
    }
    return View();
}

// ---- General ----------------------------------------------------------------------------------

ShortcutRecorderView& SettingsPanes::recorder(const std::string& key, ShortcutRecorderView::ShortcutBinding shortcut,
                                              std::optional<HotkeySpec> fallback, ShortcutRecorderView::Accept accept) {
    // Finds the chip by key so that a recording in progress survives a redraw. When the chip
    // exists, the binding, fallback and accept test passed this time are dropped and the first
    // ones stay in force. They must therefore not capture anything that belongs to a single build.
    // The reference returned is good until keepRecorders() drops the key.
    auto found = recorders.find(key);
    if (found == recorders.end()) {
        AppState* state = &hub;
        auto chip = std::make_unique<ShortcutRecorderView>(hub.environment().desktop, std::move(shortcut),
                                                           std::move(fallback), std::move(accept), redraw,
                                                           [state](std::string_view line) { state->log(line); });
        // The host may still be null here; attach() goes over the chips again when the window
        // supplies one.
        chip->attach(host);
        found = recorders.emplace(key, std::move(chip)).first;
    }
    return *found->second;
}

void SettingsPanes::keepRecorders(const std::function<bool(const std::string&)>& shown) {
    // Erasing an entry destroys its chip, so no reference from recorder() may be in use across
    // this call. pane() makes it before it builds any view.
    std::erase_if(recorders, [&](const auto& entry) { return !shown(entry.first); });
}

// Runs as the `after` step of the switch's binding, so the store already holds the wished value.
// On success that value stands. On failure the service is asked what it holds: if a registration
// is refused and the status isn't enabled, the store goes back to false and the switch with it.
void SettingsPanes::launchAtLoginChanged(bool on) {
    auto done = on ? LoginItem::registerMainApp() : LoginItem::unregisterMainApp();
    if (done) return;
    // The switch shows what the service really holds, not a wish it refused.
    hub.log(std::string("settings: login item ") + (on ? "registration" : "removal") + " failed — " + done.error());
    const bool registered = LoginItem::status() == LoginItem::Status::enabled;
    hub.settings.modify([&](SettingsStore& stored) { stored.launchAtLogin = registered; });
}

// Shown when the icon is switched off, after the store has the new value and before it is applied.
// The line about the shortcut is left out when the shortcut was cleared, since there would be no
// keys to name.
void SettingsPanes::confirmIconHidden() {
    const auto shortcut = settingsShortcut(hub.settings.get());
    std::string text = "You can always open Ambrel Settings by:\n\n";
    if (!shortcut.isCleared()) text += "•  Pressing " + shortcut.display + "\n";
    text += "•  Opening Ambrel again from Spotlight or Finder\n•  Right-clicking any Ambrel separator in the menu "
            "bar\n•  Right-clicking an empty spot in the menu bar";
    ModalAlert::run({"Ambrel stays a click away", text, {"OK"}});
}

void SettingsPanes::languageChanged(int index) {
    const auto& options = languageOptions();
    // The index comes from the picker and is checked before use. The negative test must come
    // first, as a negative number cast to size_t would turn into a huge one.
    if (index < 0 || static_cast<std::size_t>(index) >= options.size()) return;
    const AppLanguage chosen = options[static_cast<std::size_t>(index)].first;
    // Picking the language already in use ends here, so it doesn't lead to a question about
    // relaunching.
    if (chosen == AppLanguage::current()) return;
    AppLanguage::apply(chosen);
    // A relaunch ends the process: edits still waiting for the deferred save go to disk first.
    hub.saveSettings();
    AppLanguage::confirmRelaunch();
}

View SettingsPanes::generalPane(const std::optional<std::string>& highlighted, ColourScheme scheme) {
    const SettingsStore& settings = hub.settings.get();
    // Holds `highlighted` by reference, so it is for use during this build and must not be
    // captured by a callback that runs later.
    const auto anchored = [&](View row, const std::string& id) { return settingAnchor(std::move(row), id, highlighted); };

    std::vector<View> general;
    general.push_back(anchored(SettingToggleRow{"Launch at login", std::nullopt,
                                                documentBinding<bool>(
                                                    hub, [](const SettingsStore& s) { return s.launchAtLogin; },
                                                    [](SettingsStore& s, const bool& on) { s.launchAtLogin = on; },
                                                    [this](const bool& on) { launchAtLoginChanged(on); })}
                                   .body(),
                               "launchAtLogin"));
    general.push_back(anchored(SettingToggleRow{"Show Ambrel icon in the menu bar", std::nullopt,
                                                documentBinding<bool>(
                                                    hub, [](const SettingsStore& s) { return s.showStatusItem; },
                                                    [](SettingsStore& s, const bool& on) { s.showStatusItem = on; },
                                                    [this](const bool& on) {
                                                        // Just switching the icon off brings up the alert;
                                                        // switching it on needs no explanation.
                                                        if (!on) confirmIconHidden();
                                                    })}
                                   .body(),
                               "showStatusItem"));
    // The style picker is in the card only while the icon is shown. Until a host is attached its
    // last argument is false, so reduced motion counts as off.
    if (settings.showStatusItem)
        general.push_back(SettingRow{titleText("Icon"), std::nullopt,
                                     StatusIconPicker{documentBinding<StatusIconStyle>(
                                                          hub, [](const SettingsStore& s) { return s.statusIconStyle; },
                                                          [](SettingsStore& s, const StatusIconStyle& style) {
                                                              s.statusIconStyle = style;
                                                          }),
                                                      host && host->currentEnvironment().reduceMotion}
                                         .body(), false, std::nullopt}
                              .body());
    general.push_back(anchored(SettingRow{titleText("Accent color"), std::nullopt, swatches->body(scheme), false, std::nullopt}.body(),
                               "accentColor"));
    const bool iconHidden = !settings.showStatusItem;
    // The switch reads wantsBarRightClickMenu() but writes barRightClickMenu, so what it shows can
    // differ from the stored field. While the icon is hidden the switch is disabled, so the
    // person's stored choice can't be changed from here and is still there when the icon returns.
    auto rightClick = SettingRow{titleText("Right-click menu"),
                                 iconHidden ? "Stays on while the Ambrel icon is hidden. It's your way back here."
                                            : "Ambrel's menu from any empty spot on the bar.",
                                 SettingSwitch{documentBinding<bool>(
                                                   hub,
                                                   [](const SettingsStore& s) { return s.wantsBarRightClickMenu(); },
                                                   [](SettingsStore& s, const bool& on) { s.barRightClickMenu = on; }),
                                               "Right-click menu"}
                                     .body()
                                     .disabled(iconHidden), false, std::nullopt}
                          .body();
    general.push_back(anchored(rightClick, "rightClickMenu"));
    // With the icon hidden, this note lists the ways back to the settings that don't depend on the
    // menu. As in the alert, the shortcut is named only if it hasn't been cleared.
    if (iconHidden) {
        const auto shortcut = settingsShortcut(settings);
        general.push_back(SettingNote{shortcut.isCleared()
                                          ? "Without it: reopen Ambrel from Spotlight, or right-click a separator or "
                                            "empty menu bar spot."
                                          : "Without it: press " + shortcut.display +
                                                ", reopen Ambrel from Spotlight, or right-click a separator or empty "
                                                "menu bar spot."}
                              .body());
    }

    // The title is also part of the recorder's key, so titles must differ from one another, or two
    // rows would share one chip and one setting. The conflict pointers lead into AppState and are
    // read afresh on each build.
    const std::vector<ShortcutRowSpec> shortcutRows{
        {"Show hidden icons", &SettingsStore::hotkey, &hub.hotkeyConflict, "hotkey", SettingsDefaults::hotkey},
        {"Show Always Hidden too", &SettingsStore::alwaysHiddenHotkey, &hub.alwaysHiddenHotkeyConflict, std::nullopt,
         SettingsDefaults::alwaysHiddenHotkey},
        {"Show Always Hidden only", &SettingsStore::alwaysHiddenOnlyHotkey, &hub.alwaysHiddenOnlyHotkeyConflict,
         "alwaysHiddenOnlyHotkey", std::nullopt},
        {"Search the menu bar", &SettingsStore::searchHotkey, &hub.searchHotkeyConflict, std::nullopt,
         SettingsDefaults::searchHotkey},
        {"Open Notification Center", &SettingsStore::notificationCenterHotkey, &hub.notificationCenterHotkeyConflict,
         std::nullopt, SettingsDefaults::notificationCenterHotkey},
        {"Open Settings", &SettingsStore::settingsHotkey, &hub.settingsHotkeyConflict, "settingsHotkey",
         SettingsDefaults::settingsHotkey},
    };
    std::vector<View> shortcuts;
    AppState* state = &hub;
    auto* preferences = hub.environment().desktop.preferences;
    for (const auto& row : shortcutRows) {
        const auto& spec = settings.*row.field;
        std::optional<std::string> caption;
        // The conflict flag is tested first, so a shortcut that is both held by another app and
        // used by macOS shows the first caption alone. In the second test the order protects the
        // reads: the preferences service may be null, and a spec must exist and not be cleared
        // before its key code is looked up.
        if (row.conflict->get())
            caption = "Held by another app — record a different one.";
        else if (spec && !spec->isCleared() && preferences && SystemShortcuts::isSystemShortcut(*preferences, spec->keyCode, spec->modifiers))
            caption = "macOS uses this shortcut. Turn it off in System Settings › Keyboard › Keyboard Shortcuts, or "
                      "record another.";
        // Copied out of the row because the chip keeps its callbacks across builds, while `row`
        // and the table it refers to end with this call. For the same reason the callbacks hold
        // the state pointer and not the local `settings` reference.
        const auto field = row.field;
        auto& chip = recorder("general." + row.title,
                              {[state, field] { return state->settings.get().*field; },
                               [state, field](std::optional<HotkeySpec> value) {
                                   // An empty value is written as it comes, which leaves the
                                   // setting without a stored shortcut. That is a different state
                                   // from a stored one that was cleared.
                                   state->settings.modify([&](SettingsStore& s) { s.*field = value; });
                                   state->applySettings();
                               }},
                              row.fallback);
        auto view = SettingRow{titleText(row.title), caption, chip.body(), false, std::nullopt}.body();
        shortcuts.push_back(row.anchor ? anchored(view, *row.anchor) : view);
    }

    const auto current = AppLanguage::current();
    std::vector<std::pair<int, std::string>> languages;
    // Stays at 0, the system's choice, if the current language is not found in the list.
    int chosen = 0;
    for (std::size_t i = 0; i < languageOptions().size(); ++i) {
        languages.emplace_back(static_cast<int>(i), languageOptions()[i].second);
        if (languageOptions()[i].first == current) chosen = static_cast<int>(i);
    }
    auto language = anchored(SettingRow{titleText("Display language"), "Relaunches Ambrel to apply.",
                                        TrelisMenuPicker<int>{{chosen, [this](int index) { languageChanged(index); }},
                                                              languages, false, false, "Display language"}
                                            .body(), false, std::nullopt}
                                 .body(),
                             "language");

    const bool ax = hub.accessibilityGranted.get();
    const bool sr = hub.screenRecordingGranted.get();
    std::vector<View> permissions;
    // Each of the two identifiers stands on exactly one row in all four combinations of grants, so
    // a jump to either finds its target. Here one line carries both, one anchor wrapped in the
    // other.
    if (ax && sr) {
        // Both identifiers land on the one line.
        permissions.push_back(anchored(anchored(statusLine("Accessibility and Screen Recording are on."), "accessibility"),
                                       "screenRecording"));
    } else {
        // Missing grants come first, as they need something done, and a grant already held follows
        // as a status line. With Accessibility on and Screen Recording off, the Screen Recording
        // row is on top and "Accessibility is on." below it. At most one status line can appear,
        // since both grants held is the case above.
        if (!ax)
            permissions.push_back(anchored(
                SettingRow{titleText("Accessibility"), "Ambrel can't see or move your icons until it's on.",
                           AccentChipButton{"Grant access", "hand.raised.fill",
                                            [state] { AccessibilityAccess::requestAccessibilityAccess(*state); },
                                            AccentStore::shared().onAccentColor(AccentStore::shared().choice.get(), scheme)}
                               .body(), false, std::nullopt}
                    .body(),
                "accessibility"));
        if (!sr)
            permissions.push_back(anchored(
                SettingRow{titleText("Screen Recording"),
                           "Off. Turn it on for smoother show and hide animations, Live Activities, and a clean click "
                           "on the clock.",
                           Views::button("Grant access", [state] { openScreenRecordingSettings(*state); }), false, std::nullopt}
                    .body(),
                "screenRecording"));
        if (ax) permissions.push_back(anchored(statusLine("Accessibility is on."), "accessibility"));
        if (sr) permissions.push_back(anchored(statusLine("Screen Recording is on."), "screenRecording"));
    }
    // While the card shows, the Screen Recording grant is read again every second.
    auto permissionCard = SettingsCard{"Permissions", std::move(permissions)}.body().task([state]() -> Task<void> {
        // The first read happens at once and the pause follows it. The loop ends when the sleep
        // reports false. The state pointer lives in the lambda object and not in the coroutine's
        // own frame, so that object has to exist for as long as the loop runs.
        for (;;) {
            state->refreshScreenRecordingGranted();
            if (!co_await sleepFor(1s)) co_return;
        }
    });

    return Views::vStack({SettingsCard{std::nullopt, std::move(general)}.body(),
                          SettingsCard{"Shortcuts", std::move(shortcuts)}.body(),
                          SettingsCard{"Language", {language}}.body(), permissionCard},
                         HorizontalAlignment::leading, 24);
}

// ---- Behavior ---------------------------------------------------------------------------------

View SettingsPanes::behaviorPane(const std::optional<std::string>& highlighted, ColourScheme scheme) {
    const SettingsStore& settings = hub.settings.get();
    const bool sr = hub.screenRecordingGranted.get();
    const auto anchored = [&](View row, const std::string& id) { return settingAnchor(std::move(row), id, highlighted); };
    AppState* state = &hub;

    // Without Screen Recording the styles stay visible at half opacity but can't be chosen, so the
    // stored style is kept and applies again once the grant is given.
    std::vector<View> animation{showcase
                                    ->body(documentBinding<RevealAnimation>(
                                               hub, [](const SettingsStore& s) { return s.revealAnimation; },
                                               [](SettingsStore& s, const RevealAnimation& a) { s.revealAnimation = a; }),
                                           host && host->currentEnvironment().reduceMotion)
                                    .disabled(!sr)
                                    .opacity(sr ? 1.0 : 0.5)};
    // The dimmed styles say why; the note under them speaks for itself.
    if (!sr) animation.front() = animation.front().help("Needs Screen Recording. Ambrel animates the icons over a picture of the menu bar.");
    if (!sr)
        animation.push_back(ScreenRecordingNeeded{state, "Each style needs Screen Recording. Without it, macOS slides "
                                                         "the icons its own way."}
                                .body());
    auto animationCard = SettingsCard{"Animation", std::move(animation)}.body();

    std::vector<View> hoverControls;
    // The delay means nothing while hover is off, so its picker is left out then. The switch is
    // added after it and keeps its place at the end of the row.
    if (settings.revealTriggers.hoverEnabled) {
        std::vector<double> offered;
        for (const auto& [value, title] : hoverDelayChoices) offered.push_back(value);
        // A stored delay that isn't offered is shown as its nearest choice, but the store is left
        // alone until the person picks one. A stored 0.12 shows as "After 0.1s" and remains 0.12.
        const double shown = nearestChoice(settings.revealTriggers.hoverDelay, offered);
        hoverControls.push_back(TrelisMenuPicker<double>{{shown,
                                                          [state](double value) {
                                                              state->settings.modify([&](SettingsStore& s) {
                                                                  s.revealTriggers.hoverDelay = value;
                                                              });
                                                              state->applySettings();
                                                          }},
                                                         hoverDelayChoices, true, true, "Hover delay"}
                                    .body());
    }
    hoverControls.push_back(SettingSwitch{documentBinding<bool>(
                                              hub, [](const SettingsStore& s) { return s.revealTriggers.hoverEnabled; },
                                              [](SettingsStore& s, const bool& on) { s.revealTriggers.hoverEnabled = on; }),
                                          "Reveal on hover"}
                                .body());
    // Makes a switch row for a bool that sits directly in SettingsStore. The inner callbacks
    // capture the member pointer by value, as they run long after this helper has returned.
    const auto toggle = [&](std::string title, std::optional<std::string> caption, bool SettingsStore::* field) {
        return SettingToggleRow{std::move(title), std::move(caption),
                                documentBinding<bool>(
                                    hub, [field](const SettingsStore& s) { return s.*field; },
                                    [field](SettingsStore& s, const bool& on) { s.*field = on; })}
            .body();
    };
    // The same for a bool inside revealTriggers. It needs its own helper because a pointer to a
    // member of RevealTriggers is a different type from a pointer to a member of SettingsStore and
    // is reached through the nested object.
    const auto trigger = [&](std::string title, std::optional<std::string> caption, bool RevealTriggers::* field) {
        return SettingToggleRow{std::move(title), std::move(caption),
                                documentBinding<bool>(
                                    hub, [field](const SettingsStore& s) { return s.revealTriggers.*field; },
                                    [field](SettingsStore& s, const bool& on) { s.revealTriggers.*field = on; })}
            .body();
    };
    // These rows are built anew each time, so the caption of the double-click row follows the
    // click switch above it: empty space is mentioned only while clicking there reveals the icons.
    std::vector<View> reveal{
        anchored(SettingRow{titleText("Reveal on hover"), "Right half of the menu bar.",
                            Views::hStack(std::move(hoverControls), VerticalAlignment::center, 10), false, std::nullopt}
                     .body(),
                 "hoverReveal"),
        anchored(trigger("Reveal on click in empty space", std::nullopt, &RevealTriggers::clickEnabled), "clickReveal"),
        anchored(trigger("Double-click shows Always Hidden too",
                         settings.revealTriggers.clickEnabled ? "On the chevron, and in empty space." : "On the chevron.",
                         &RevealTriggers::doubleClickForAlwaysHidden),
                 "doubleClickReveal"),
        anchored(SettingRow{titleText("Middle-click reveals"), std::nullopt,
                            TrelisMenuPicker<MiddleClickReveal>{
                                documentBinding<MiddleClickReveal>(
                                    hub, [](const SettingsStore& s) { return s.revealTriggers.middleClick; },
                                    [](SettingsStore& s, const MiddleClickReveal& m) { s.revealTriggers.middleClick = m; }),
                                middleClickChoices, false, false, "Middle-click reveals"}
                                .body(), false, std::nullopt}
                     .body(),
                 "middleClickReveal"),
        anchored(toggle("Show a line between Hidden and Always Hidden", "While both are out.",
                        &SettingsStore::showSectionDivider),
                 "sectionDivider"),
    };

    // Two stored fields become one choice. With autoRehide off the picker shows "Never" whatever
    // the stored delay is. With it on and a stored delay of 4, nearestChoice() gives 5 and the
    // picker shows "After 5 seconds".
    const RehideChoice rehideShown = settings.autoRehide ? RehideChoice{nearestChoice(settings.rehideDelay, rehideDelays)}
                                                         : RehideChoice{std::nullopt};
    std::vector<View> hideAgain{
        anchored(SettingRow{titleText("When the pointer leaves the bar"), std::nullopt,
                            TrelisMenuPicker<RehideChoice>{{rehideShown,
                                                            [state](RehideChoice choice) {
                                                                state->settings.modify([&](SettingsStore& s) {
                                                                    // The choice is split into its two fields again.
                                                                    // "Right away" holds a value, 0, so it turns
                                                                    // autoRehide on with no delay. "Never" holds none,
                                                                    // so it turns autoRehide off.
                                                                    s.autoRehide = choice.after.has_value();
                                                                    // "Never" leaves the stored delay as it was, so
                                                                    // dereferencing an empty choice is avoided and the
                                                                    // earlier number isn't lost.
                                                                    if (choice.after) s.rehideDelay = *choice.after;
                                                                });
                                                                state->applySettings();
                                                            }},
                                                           rehideChoices, false, false, "Hide again"}
                                .body(), false, std::nullopt}
                     .body(),
                 "autoRehide"),
        anchored(toggle("When you click elsewhere", std::nullopt, &SettingsStore::rehideOnClickElsewhere),
                 "rehideElsewhere"),
    };

    // The animation and spacing anchors wrap whole cards, so a jump lights the entire card. In the
    // two cards after them the anchors sit on single rows.
    std::vector<View> cards{anchored(animationCard, "animation"),
                            anchored(SettingsCard{"Icon spacing", {iconSpacingRow()}}.body(), "iconSpacing"),
                            SettingsCard{"Reveal", std::move(reveal)}.body(),
                            SettingsCard{"Hide again", std::move(hideAgain)}.body()};
    // The clock's card explains what happens without Screen Recording, so it, and the "clockClick"
    // anchor with it, is there only while the grant is off.
    if (!sr)
        cards.push_back(SettingsCard{"Notification Center",
                                     {anchored(SettingRow{titleText("Clicking the clock opens Notification Center"),
                                                          std::nullopt, View(),
                                                          false,
                                                          ScreenRecordingNeeded{
                                                              state,
                                                              "Ambrel lets the click through, so the clock works with "
                                                              "your icons hidden. Without Screen Recording your hidden "
                                                              "icons flash in and out for about half a second each "
                                                              "time."}
                                                              .body()}
                                                   .body(),
                                               "clockClick")}}
                            .body());
    cards.push_back(anchored(chevronMenu->body(scheme), "chevronMenu"));
    return Views::vStack(std::move(cards), HorizontalAlignment::leading, 24);
}

// ---- Displays ---------------------------------------------------------------------------------

View SettingsPanes::displaysPane() {
    const auto& desktop = hub.environment().desktop;
    std::vector<View> rows{Views::text("Every screen has its own menu bar, so each can hide or show.")
                               .font(SettingsFonts::caption)
                               .foreground(secondary())};
    AppState* state = &hub;
    const std::vector<std::pair<DisplayBehavior, std::string>> behaviors{{DisplayBehavior::collapse, "Hides icons"},
                                                                         {DisplayBehavior::alwaysShowAll, "Shows all icons"}};
    // The empty target is a real choice: it says that the screen has no target of its own and
    // follows the Panel tab.
    const std::vector<std::pair<std::optional<RevealTarget>, std::string>> targets{
        {std::nullopt, "Same as Panel tab"},
        {RevealTarget::menuBar, "Menu bar"},
        {RevealTarget::panel, "Panel"},
        {RevealTarget::row, "Row"}};
    // Without a display service the list is empty and the card shows just its opening sentence.
    const auto screens = desktop.displays ? desktop.displays->screens() : std::vector<Screen>{};
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& screen = screens[i];
        // Settings for a screen are stored under its UUID, because the number macOS gives a
        // display can change between connections. The key is empty when the screen has no number
        // or no UUID is found for it, and then nothing can be stored for that screen.
        const auto key = screen.screenNumber ? DisplayUUID::displayUUID(desktop, *screen.screenNumber) : std::nullopt;
        const SettingsStore& settings = hub.settings.get();
        const DisplayBehavior behavior = settings.displayBehavior(key);
        // The name the system gives the screen, as it gives it; a screen it names not at all by
        // its place in the list.
        const std::string name = screen.localizedName.empty() ? "Display " + std::to_string(i + 1) : screen.localizedName;
        std::vector<View> control;
        // macOS reports a top safe area above zero for a screen whose camera housing cuts into the
        // menu bar, which is what earns the label.
        if (screen.safeAreaTop > 0)
            control.push_back(Views::text("Notch")
                                  .font(Font{9, false})
                                  .padding({2, 6, 2, 6})
                                  .background(Views::capsule(ViewColour::of(ViewColour::Role::label).withOpacity(0.1))));
        control.push_back(TrelisMenuPicker<DisplayBehavior>{{behavior,
                                                             [state, key](DisplayBehavior value) {
                                                                 // A screen without a key still shows its picker, but
                                                                 // a choice made there is dropped, since there is no
                                                                 // name to store it under.
                                                                 if (!key) return;
                                                                 state->settings.modify([&](SettingsStore& s) {
                                                                     s.displayOverrides[*key] = value;
                                                                 });
                                                                 state->applySettings();
                                                                 // Comes after the store has been changed and
                                                                 // applied, so whatever it sets off sees the new
                                                                 // behaviour.
                                                                 state->displayBehaviorEdited();
                                                             }},
                                                            behaviors, false, false, name + " behavior"}
                              .body());
        std::optional<View> detail;
        // Only a screen with a key gets the second picker. If the store has no entry for the key,
        // `chosen` stays empty, which the picker shows as "Same as Panel tab".
        if (key) {
            std::optional<RevealTarget> chosen;
            if (auto found = settings.displayRevealTargets.find(*key); found != settings.displayRevealTargets.end())
                chosen = found->second;
            detail = Views::hStack({Views::text("Show hidden icons in").font(SettingsFonts::caption).foreground(secondary()),
                                    TrelisMenuPicker<std::optional<RevealTarget>>{
                                        {chosen,
                                         [state, key](std::optional<RevealTarget> value) {
                                             // The change goes through the presenter and not
                                             // through settings.modify() here. If the state holds
                                             // no presenter, or one of another type, the cast
                                             // gives null and the pick has no effect.
                                             if (auto presenter = std::dynamic_pointer_cast<PanelPresenter>(state->panelPresenter))
                                                 presenter->applyLayout(value, key);
                                         }},
                                        targets, true, true, name + " shows hidden icons in"}
                                        .body()
                                        .fixedSize()},
                                   VerticalAlignment::firstTextBaseline, 4);
        }
        // The row's id is built from the screen's number, or from its place in the list when it
        // has none. The extra word in the second form keeps the two apart: the third screen
        // without a number is "display.unnumbered.2" if it is third in the list, which can't be
        // mistaken for display number 2.
        rows.push_back(SettingRow{titleText(name),
                                  behavior == DisplayBehavior::alwaysShowAll
                                      ? std::optional<std::string>("Shows every icon, hidden ones too.")
                                      : std::nullopt,
                                  Views::hStack(std::move(control), VerticalAlignment::center, 8), false, detail}
                           .body()
                           .id(screen.screenNumber ? "display." + std::to_string(*screen.screenNumber)
                                                   : "display.unnumbered." + std::to_string(i)));
    }
    return SettingsCard{std::nullopt, std::move(rows)}.body();
}

// Works with two values: the spacing in force, read from the preferences on each build, and a
// draft that the slider moves. Moving the slider or pressing reset changes the draft alone;
// nothing is applied until the Apply button is pressed.
View SettingsPanes::iconSpacingRow() {
    auto* preferences = hub.environment().desktop.preferences;
    auto* workspace = hub.environment().desktop.workspace;
    // Without a preferences service the system's default counts as the spacing in force.
    const std::int64_t appliedSpacing = preferences ? IconSpacingApplier::currentSpacing(*preferences) : IconSpacing::systemDefault;
    // Runs while there is no draft, so on the first build. Later redraws skip it; otherwise each
    // one would throw the slider back to the applied spacing in the middle of an edit.
    if (!spacingDraft) {
        spacingDraft = static_cast<double>(IconSpacing::nearestPresetIndex(appliedSpacing));
        staleApps = IconSpacingApplier::staleApps(hub);
        // Registered once and kept until the destructor removes it. The test for an existing id
        // prevents a second registration, whose predecessor's id would be lost and could no longer
        // be removed.
        if (workspace && !applicationsObserver)
            applicationsObserver = workspace->addRunningApplicationsObserver(
                [this](const std::vector<RunningApplication>&, const std::vector<RunningApplication>&) {
                    // The two lists passed in are ignored and the stale apps are worked out again
                    // from scratch, so an app that quits or reopens is reflected without any
                    // bookkeeping.
                    staleApps = IconSpacingApplier::staleApps(hub);
                    if (redraw) redraw();
                });
    }
    // The slider works in doubles, so the draft is rounded and held within 0 to 7 before it serves
    // as an index: 2.6 becomes 3. The preset table must have at least eight entries, and this
    // range must match the slider's below.
    const auto index = static_cast<std::size_t>(std::clamp(std::lround(*spacingDraft), 0L, 7L));
    const std::int64_t selected = IconSpacing::presets[index];
    // Compares spacings and not slider positions. If the spacing in force isn't one of the
    // presets, the slider starts at the nearest one, yet the two still differ and Apply is
    // available.
    const bool differs = selected != appliedSpacing;
    AppState* state = &hub;
    const auto resetIndex = static_cast<double>(IconSpacing::nearestPresetIndex(IconSpacing::systemDefault));
    auto reset = Views::button(Views::symbol("arrow.counterclockwise.circle").foreground(secondary()),
                               [this, resetIndex] {
                                   // Moves the slider only. When another spacing is in force, the
                                   // default still has to be confirmed with Apply.
                                   spacingDraft = resetIndex;
                                   if (redraw) redraw();
                               },
                               ButtonStyle::plain)
                     .accessibilityLabel("Reset to default")
                     .help("Reset to default")
                     .disabled(selected == IconSpacing::systemDefault)
                     .opacity(selected == IconSpacing::systemDefault && appliedSpacing == IconSpacing::systemDefault ? 0 : 1);
    // Captures the spacing selected in this build. That stays in step with the slider because each
    // move asks for a redraw, which makes a new button with the new value.
    auto applyButton = TintChipButton{Views::text("Apply"), Views::symbol("wand.and.stars"),
                                      differs ? ViewColour::fixed(green) : secondary(),
                                      [state, selected] { IconSpacingApplier::apply(selected, *state); }, "Apply"}
                           .body()
                           .disabled(!differs)
                           .help("Relaunches Ambrel and the system icons with the new spacing");
    auto controls = Views::hStack({Views::slider({*spacingDraft, 0, 7, 1,
                                                  [this](double value) {
                                                      spacingDraft = value;
                                                      if (redraw) redraw();
                                                  },
                                                  "Space between icons"})
                                       .frame({.width = 150}),
                                   spacingInfo->body(), reset, applyButton},
                                  VerticalAlignment::center, 10)
                        .animation(Animation::easeOut(0.2), differs ? "differs" : "same");
    std::vector<View> column{SettingRow{titleText("Space between icons"),
                                        IconSpacingApplier::presetName(selected) + " · " + std::to_string(selected) + " pt",
                                        controls, false, std::nullopt}
                                 .body()};
    // Names the running apps that still use the old spacing, joined in the manner of the person's
    // locale. With none left the line is gone.
    if (!staleApps.empty()) {
        const std::string names = TextFormat::list(staleApps, TextFormat::currentLocale());
        column.push_back(Views::text("Still on the old spacing until relaunched: " + names)
                             .font(SettingsFonts::caption)
                             .foreground(secondary()));
    }
    return Views::vStack(std::move(column), HorizontalAlignment::leading, 6);
}

} // namespace trelis
