/*
 * Lays out the settings tab for where revealed icons appear and turns its controls into changes of
 * the shared settings. Each body call reads the hub afresh: the target of the display under the
 * window and the set of targets in use decide the captions, the preview and which option rows
 * exist. Option edits go through one writer that modifies the store and then has the hub apply it,
 * while the target picker hands its choice to the panel presenter. Two hub observers redraw on a
 * display change or move a jump to a row that exists; both do nothing until body has marked the
 * pane shown.
 */
#include "Trelis/settings/PanelPane.h"

#include "Trelis/AppState.h"
#include "Trelis/panel/PanelPresenter.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/settings/PanelPreviewStage.h"
#include "Trelis/settings/RevealTargetPicker.h"
#include "Trelis/settings/SettingAnchor.h"
#include "Trelis/settings/SettingsView.h"
#include "platform/Displays.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <map>
#include <utility>

namespace trelis {

namespace {

using Mode = PanelOptions::AlwaysHiddenMode;
using Fold = PanelOptions::AlwaysHiddenFold;

ViewColour secondary() { return ViewColour::of(ViewColour::Role::secondaryLabel); }

// The targets for which each jumpable row of the Icons card exists.
const std::map<std::string, std::set<RevealTarget>>& rowTargets() {
    // Each key is a row id that iconsCard passes to anchored, and its targets must match the
    // condition under which iconsCard adds that row; a mismatch would send a jump to a row that is
    // not drawn. The picker's id, hiddenIconsIn, is absent because the picker is drawn for every
    // target, so redirect lets it stand.
    static const std::map<std::string, std::set<RevealTarget>> table{
        {"panelNames", {RevealTarget::panel}},
        {"panelColumns", {RevealTarget::panel}},
        {"panelClosedApps", {RevealTarget::panel, RevealTarget::row}},
        {"panelCenterOnClick", {RevealTarget::panel, RevealTarget::row}},
        {"panelGroups", {RevealTarget::panel, RevealTarget::row}},
        {"panelAlwaysHidden", {RevealTarget::panel, RevealTarget::row}},
        {"panelFold", {RevealTarget::panel}},
        {"panelSettingsButton", {RevealTarget::panel}},
    };
    return table;
}

} // namespace

PanelPane::PanelPane(AppState& hub, std::function<void()> redraw)
    : hub(hub), redraw(std::move(redraw)), self(std::make_shared<PanelPane*>(this)) {
    focusObserver = hub.settingsFocusRow.observe([this] {
        if (shown) checkFocusRow();
    });
    // The target shown is the one of the display the window stands on.
    displayObserver = hub.settingsDisplay.observe([this] {
        // The constructor's parameter hides the member of the same name and has been moved from,
        // so the member is reached through this.
        if (shown && this->redraw) this->redraw();
    });
}

PanelPane::~PanelPane() {
    // Both observers capture the bare this pointer, so they must be off the hub before the members
    // go.
    hub.settingsFocusRow.removeObserver(focusObserver);
    hub.settingsDisplay.removeObserver(displayObserver);
}

void PanelPane::left() {
    // With shown cleared, a later body call takes the first-drawing path again. Dropping the
    // preview also runs its destructor, which applies a column count whose drag never ended, and
    // the next visit starts with an empty query and no selection.
    shown = false;
    preview.reset();
}

RevealTarget PanelPane::currentTarget() const {
    // The string_view made below borrows from key, which therefore has to outlive the call. A
    // display without a UUID is looked up with no key.
    const auto key = DisplayUUID::displayUUID(hub.environment().desktop, hub.settingsDisplay.get());
    return hub.settings.get().revealTarget(key ? std::optional<std::string_view>(*key) : std::nullopt);
}

std::set<RevealTarget> PanelPane::targetsInUse() const {
    const auto& desktop = hub.environment().desktop;
    // With the window on a display set to panel and a second display overridden to row, the result
    // is panel and row. Displays without a number or a UUID are skipped.
    std::set<RevealTarget> targets{currentTarget()};
    if (desktop.displays)
        for (const auto& screen : desktop.displays->screens()) {
            if (!screen.screenNumber) continue;
            const auto key = DisplayUUID::displayUUID(desktop, *screen.screenNumber);
            if (!key) continue;
            if (auto target = hub.settings.get().revealTargetOverride(*key)) targets.insert(*target);
        }
    // The options listed in this pane do not apply to the menu bar, so a result of menu bar alone
    // becomes an empty set, which body answers with a note in place of the card.
    targets.erase(RevealTarget::menuBar);
    return targets;
}

std::optional<std::string> PanelPane::redirect(const std::string& row, const std::set<RevealTarget>& inUse, Mode mode) {
    // The target check comes first because panelAlwaysHidden itself needs the panel or the row.
    // With the row alone in use, panelFold goes to hiddenIconsIn; with the panel in use and the
    // mode hidden, it goes to panelAlwaysHidden; panelGroups stays put in both cases. A row
    // returned from here is not redirected again for the same inputs, so checkFocusRow settles
    // after one hop.
    if (auto found = rowTargets().find(row); found != rowTargets().end()) {
        const bool shared = std::ranges::any_of(found->second, [&](RevealTarget t) { return inUse.contains(t); });
        if (!shared) return "hiddenIconsIn";
    }
    if (row == "panelFold" && mode == Mode::hidden) return "panelAlwaysHidden";
    return std::nullopt;
}

std::string PanelPane::alwaysHiddenCaption(bool panelInUse, Mode mode, const std::optional<HotkeySpec>& stored) {
    // No stored hotkey means the default one applies, while a stored but cleared hotkey means
    // there is none, and the caption then stops after its lead sentence.
    const HotkeySpec key = stored.value_or(SettingsDefaults::alwaysHiddenHotkey);
    const std::string keyText = key.isCleared() ? std::string() : key.display;
    if (mode != Mode::hidden)
        return panelInUse ? "At the end of the panel, behind a fold."
                          : "Out of the row until you turn them on in its right-click menu.";
    const std::string lead = panelInUse ? "Out of the panel." : "Out of the row.";
    return keyText.empty() ? lead : lead + " Press " + keyText + " to reach them.";
}

std::vector<int> PanelPane::columnChoices(std::optional<int> stored) {
    // These are the numbers alone; iconsCard puts Auto in front. A stored 10 gives 3 to 8 and then
    // 10, a stored 2 comes first, and a stored 5 adds nothing. Without the extra entry the picker
    // would have no choice matching the current value.
    std::vector<int> choices{3, 4, 5, 6, 7, 8};
    if (stored && std::ranges::find(choices, *stored) == choices.end()) {
        choices.push_back(*stored);
        std::ranges::sort(choices);
    }
    return choices;
}

std::string PanelPane::targetCaption(RevealTarget target, bool showStatusItem, bool notch) {
    std::string caption;
    switch (target) {
    case RevealTarget::menuBar: return "They slide out beside the chevron.";
    case RevealTarget::panel:
        caption = showStatusItem ? "A grid under the chevron, in your menu bar order."
                                 : "A grid under the menu bar, in your menu bar order.";
        break;
    case RevealTarget::row: caption = "One row under the menu bar, at menu bar size."; break;
    }
    if (!notch) return caption;
    return caption + (caption.ends_with("。") ? "" : " ") + "Nothing hides behind the notch.";
}

void PanelPane::checkFocusRow() {
    const auto row = hub.settingsFocusRow.get();
    if (!row || hub.settingsTab.get() != SettingsTab::panel) return;
    if (auto next = redirect(*row, targetsInUse(), hub.settings.get().panel.alwaysHidden))
        hub.settingsFocusRow.set(*next);
}

void PanelPane::write(const std::function<void(PanelOptions&)>& change) {
    // The hub applies the settings after modify, so what gets applied already holds the new value.
    // Callers capture their locals by reference in change, so it must have run before this returns
    // and must not be kept.
    hub.settings.modify([&](SettingsStore& s) { change(s.panel); });
    hub.applySettings();
}

View PanelPane::body(const std::optional<std::string>& highlighted, ColourScheme scheme) {
    if (!shown) {
        shown = true;
        // A jump asked for before the tab showed: sent on once the pane is drawn, before the
        // jump's wait ends.
        // The window may close before then, and the pane with it.
        RunLoop::main().post([weak = std::weak_ptr<PanelPane*>(self)] {
            // left() may also have run in the meantime, which the lock cannot show, so shown is
            // tested as well.
            if (auto pane = weak.lock(); pane && (*pane)->shown) (*pane)->checkFocusRow();
        });
    }
    const auto& desktop = hub.environment().desktop;
    const auto screens = desktop.displays ? desktop.displays->screens() : std::vector<Screen>{};
    const RevealTarget target = currentTarget();
    const auto inUse = targetsInUse();
    const bool notch = target != RevealTarget::menuBar &&
                       std::ranges::any_of(screens, [](const Screen& s) { return s.auxiliaryTopLeftArea.has_value(); });

    // The callbacks below take the hub's address, not this, so they do not depend on the pane
    // still existing when they fire.
    AppState* state = &hub;
    std::vector<View> block{
        Views::text("Show hidden icons in").font(SettingsFonts::headline),
        RevealTargetPicker{{target,
                            [state](RevealTarget chosen) {
                                // The choice goes with the display under the window at the time of
                                // the click, not the one at drawing time. Nothing happens if the
                                // hub's presenter is of another type.
                                if (auto presenter = std::dynamic_pointer_cast<PanelPresenter>(state->panelPresenter))
                                    presenter->setLayout(chosen, state->settingsDisplay.get());
                            }}}
            .body(),
        Views::text(targetCaption(target, hub.settings.get().showStatusItem, notch))
            .font(SettingsFonts::caption)
            .foreground(secondary())};
    bool overridden = false;
    for (const auto& screen : screens)
        if (screen.screenNumber)
            if (auto key = DisplayUUID::displayUUID(desktop, *screen.screenNumber))
                overridden = overridden || hub.settings.get().revealTargetOverride(*key).has_value();
    // One screen without an override gets no link. Two screens do, and so does a single screen
    // with its own choice.
    if (screens.size() > 1 || overridden)
        // The link switches the tab itself; its address is never opened.
        // The sentence's period follows the link with no space, as in running text.
        block.push_back(Views::hStack({Views::text("Set per display in").font(SettingsFonts::caption).foreground(secondary()),
                                       Views::hStack({Views::link("Settings › Displays", "ambrel-settings:displays",
                                                                  [state](const std::string&) {
                                                                      state->settingsTab.set(SettingsTab::displays);
                                                                  })
                                                          .font(SettingsFonts::caption),
                                                      Views::text(".").font(SettingsFonts::caption).foreground(secondary())},
                                                     VerticalAlignment::center, 0)},
                                      VerticalAlignment::center, 3));

    // Kept between drawings, so the typed text, the selection and the height last until left()
    // drops it.
    if (!preview) preview = std::make_unique<PanelPreviewStage>(hub, redraw);
    std::vector<View> parts{settingAnchor(Views::vStack(std::move(block), HorizontalAlignment::leading, 10), "hiddenIconsIn",
                                          highlighted),
                            preview->body(target, scheme)};
    if (inUse.empty())
        parts.push_back(SettingNote{"Pick Panel or Row to set names, columns and groups."}.body());
    else
        parts.push_back(iconsCard(inUse, highlighted));
    return Views::vStack(std::move(parts), HorizontalAlignment::leading, 24);
}

View PanelPane::iconsCard(const std::set<RevealTarget>& inUse, const std::optional<std::string>& highlighted) {
    const PanelOptions& options = hub.settings.get().panel;
    const bool panel = inUse.contains(RevealTarget::panel);
    // anchored and toggle are used up within this call and may capture by reference. The setters
    // handed to the controls run later, so those take this and the field by value.
    const auto anchored = [&](View row, const std::string& id) { return settingAnchor(std::move(row), id, highlighted); };
    const auto toggle = [&](std::string title, std::optional<std::string> caption, bool PanelOptions::* field) {
        return SettingToggleRow{std::move(title), std::move(caption),
                                {options.*field, [this, field](bool on) { write([&](PanelOptions& p) { p.*field = on; }); }}}
            .body();
    };

    std::vector<View> rows;
    rows.push_back(anchored(toggle("Center on menu bar click",
                                   "Opens where you click in empty menu bar space. The chevron keeps its anchor, and a "
                                   "panel that is already open does not move.",
                                   &PanelOptions::centersOnClick),
                            "panelCenterOnClick"));
    if (panel) {
        std::vector<std::pair<std::optional<int>, std::string>> columns{{std::nullopt, "Auto"}};
        for (int count : columnChoices(options.columns())) columns.emplace_back(count, std::to_string(count));
        rows.push_back(anchored(
            SettingRow{Views::text("Columns"), "Auto fits your icons. Or drag the panel's edge.",
                       TrelisMenuPicker<std::optional<int>>{
                           {options.columns(),
                            [this](std::optional<int> count) { write([&](PanelOptions& p) { p.setColumns(count); }); }},
                           columns, false, false, "Columns"}
                           .body(),
                       false, std::nullopt}
                .body(),
            "panelColumns"));
    }
    // Drawn without a test, since body calls this with a set that holds the panel, the row or
    // both.
    rows.push_back(anchored(
        SettingRow{Views::text("Always Hidden"),
                   alwaysHiddenCaption(panel, options.alwaysHidden, hub.settings.get().alwaysHiddenHotkey),
                   TrelisMenuPicker<Mode>{{options.alwaysHidden,
                                           [this](Mode mode) { write([&](PanelOptions& p) { p.alwaysHidden = mode; }); }},
                                          {{Mode::folded, "Folded each time"},
                                           {Mode::asLeft, "As you left it"},
                                           {Mode::hidden, "Don't show"}},
                                          false, false, "Always Hidden"}
                       .body(),
                   false, std::nullopt}
            .body(),
        "panelAlwaysHidden"));
    // Same condition as in redirect: the panel has to be in use and the mode not hidden. Change
    // both together, or a jump to panelFold lands on a row that is not drawn.
    if (panel && options.alwaysHidden != Mode::hidden)
        rows.push_back(anchored(
            SettingRow{Views::text("Opens from"), std::nullopt,
                       TrelisSegments<Fold>{{options.alwaysHiddenFold,
                                             [this](Fold fold) { write([&](PanelOptions& p) { p.alwaysHiddenFold = fold; }); }},
                                            {{Fold::tile, "Tile"}, {Fold::count, "Chip"}, {Fold::handle, "Handle"}},
                                            true, reducesMotion(hub)}
                           .body(),
                       false, std::nullopt}
                .body()
                .padding({0, 16, 0, 0}),
            "panelFold"));
    if (panel)
        rows.push_back(anchored(toggle("Show names", "Names under each icon. Off fits more in a row.", &PanelOptions::showsNames),
                                "panelNames"));
    rows.push_back(anchored(toggle("Show closed apps", "Apps that aren't running, dimmed. A click opens one.",
                                   &PanelOptions::showsClosedApps),
                            "panelClosedApps"));
    rows.push_back(anchored(toggle("Separators start a new row",
                                   panel ? "Keeps the groups you made in the menu bar together, one row each."
                                         : "Keeps the groups you made in the menu bar apart.",
                                   &PanelOptions::separatorsBreakRows),
                            "panelGroups"));
    if (panel)
        rows.push_back(anchored(toggle("Settings button", "A cog under the icons, bottom right.",
                                       &PanelOptions::showsSettingsButton),
                                "panelSettingsButton"));
    return SettingsCard{"Icons", std::move(rows)}.body();
}

} // namespace trelis
