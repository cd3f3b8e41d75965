// What a person does in the panel: keys, typing, the selection, the fold, presses of tiles, and
// the tile and panel menus.

#include "Trelis/panel/PanelPresenter.h"

#include "Trelis/AppState.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/press/ItemMenuActions.h"
#include "Trelis/press/ItemNaming.h"
#include "Trelis/reveal/HoverTypingTap.h"
#include "Trelis/settings/SettingsTab.h"
#include "platform/Clock.h"
#include "platform/Sleep.h"
#include "platform/URLOpener.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace trelis {

namespace {

// Turns what a person does in the panel into changes of the presenter's state and calls on the app
// state. Keys come in through handleKey and typed, while the menus hand out rows whose closures
// lead back into press, setLayout, toggleOption and settingsAction. The search text, the selection
// and the fold are shared by these paths, and a change to them is made before placeAndShow runs,
// so that it works from the new values. The app state and the presenter are held weakly by the
// closures, so a row chosen after either is gone does nothing with it.
double now() { return MonotonicClock::seconds(); }

} // namespace

// The result says whether the key was used up. A panel key with nothing to do, such as erase on an
// empty search, still returns true; false is left for events that are no panel key and for typed
// text that appendTyped turns down.
bool PanelPresenter::handleKey(const InputEvent& event) {
    const auto key = panelKey(event);
    if (!key) return false;
    switch (key->kind) {
    case PanelKey::Kind::escape:
        // Escape takes back one thing per press, in this order: a running tile drag, the search
        // text, the panel itself. A panel with a search in it therefore needs two presses to
        // close.
        if (tileDragInFlight()) {
            // One held Escape repeats, and without this window the repeats after a cancelled drag
            // would go on to clear the search and close the panel.
            escSwallowUntil = now() + 0.5;
            endTileDrag(true, false);
        } else if (now() < escSwallowUntil) {
            // Each swallowed repeat moves the deadline on. A drag cancelled at 10.0 swallows until
            // 10.5; a repeat at 10.4 moves that to 10.7, so the key has to rest before Escape acts
            // again.
            escSwallowUntil = now() + 0.3;
        } else if (!searchText.empty()) {
            searchText.clear();
            selectBest = true;
            placeAndShow();
        } else if (auto hub = appState.lock()) {
            hub->concealNow();
        }
        return true;
    case PanelKey::Kind::enter: {
        // A copy, so the tile stays valid whatever press does to the selection. With nothing
        // selected the last model's best match stands in, which lets a person type and press Enter
        // without using the arrows.
        std::optional<PanelTile> target = selection;
        if (!target && lastModel) target = lastModel->bestMatch;
        if (target) press(*target);
        return true;
    }
    case PanelKey::Kind::erase:
        if (!searchText.empty()) {
            searchText = PanelKeys::eraseLastCharacter(searchText);
            selectBest = true;
            placeAndShow();
        }
        return true;
    case PanelKey::Kind::typed: {
        auto next = PanelKeys::appendTyped(key->text, searchText);
        // Rejected text is reported as unused and leaves the search and the selection untouched.
        if (!next) return false;
        searchText = std::move(*next);
        selectBest = true;
        placeAndShow();
        return true;
    }
    case PanelKey::Kind::arrow: {
        // Until content has been shown there is nothing to move through, yet the arrow is still
        // consumed.
        if (!shownContent) return true;
        const auto move = PanelKeys::moveSelection(selection, key->direction, *shownContent);
        // An arrow that runs into the fold opens it instead of selecting a tile. Any other outcome
        // leaves the selection alone.
        if (move.kind == PanelKeys::SelectionMove::Kind::openFold) toggleFold();
        else if (move.kind == PanelKeys::SelectionMove::Kind::select) select(move.tile, *shownContent);
        return true;
    }
    }
    return false;
}

// Text typed over a panel that only hovering opened first makes that panel a deliberate one, even
// if appendTyped then rejects the text. After that the search changes just as it does in
// handleKey.
void PanelPresenter::typed(const std::string& text) {
    if (!open) return;
    if (hoverOpened) {
        makeDeliberate();
        // The keys may have been meant for another application's password field: only their count.
        const auto characters = std::ranges::count_if(text, [](char byte) { return (byte & 0xC0) != 0x80; });
        // The count leaves out UTF-8 continuation bytes: "é" is 0xC3 0xA9, and 0xA9 & 0xC0 gives
        // 0x80, so its two bytes count as one character.
        log("panel: typed over the hover panel, search of " + std::to_string(characters) + " char(s)");
        // The tap stays armed a moment, so the next keys typed over the glass still reach the search.
        if (const auto zone = glassZone()) {
            const bool armed = typingTap().arm(*zone, true);
            if (armed)
                typingGrace = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
                    // The tap is let go 300 ms after it was armed here. If the sleep reports
                    // false, the task ends without touching the tap, and the weak pointer keeps a
                    // waiting task from holding the presenter alive.
                    if (!co_await sleepFor(std::chrono::milliseconds(300))) co_return;
                    if (auto self = weak.lock()) self->disarmTypingTap();
                });
        }
    }
    auto next = PanelKeys::appendTyped(text, searchText);
    if (!next) return;
    searchText = std::move(*next);
    selectBest = true;
    placeAndShow();
}

// A tile that already has art, or the fold tile, needs only a new highlight, so the shown content
// is reused and nothing is rebuilt. A tile without art, for example one in a folded block, takes
// the full way through placeAndShow.
void PanelPresenter::select(const PanelTile& tile, const PanelContent& content) {
    selection = tile;
    if (panel && (content.art.contains(tile) || tile.isFold())) {
        // The caller may pass the object inside shownContent, as handleKey does, so the change is
        // made on a copy before shownContent is assigned.
        PanelContent next = content;
        next.selected = tile;
        shownContent = next;
        panel->setContentView(liveView(next));
        bringSelectionIntoSight(next);
        return;
    }
    placeAndShow();
}

void PanelPresenter::toggleFold() {
    if (!open) {
        log("panel: fold ignored — the panel is closed");
        return;
    }
    // True means this call closes the section, false that it opens it; it is judged by what is on
    // screen, not by the stored option.
    bool folding = false;
    if (shownContent && shownContent->showsAlwaysHidden) {
        // A section the open itself asked for has to leave the set as well, or that request would
        // still stand after the fold.
        if (sections.contains(Section::alwaysHidden)) {
            sections.erase(Section::alwaysHidden);
            log("panel: Always Hidden folded, the open's ask for it let go");
            if (auto hub = appState.lock()) hub->putAway({Section::alwaysHidden});
        }
        folding = true;
    }
    // rememberFoldOpen takes the state before the toggle. With the section open, folding is true
    // and the result false; with it shut the result is true, except in the as-left mode, where the
    // stored option is flipped and false comes back both ways.
    foldOpen = rememberFoldOpen(folding);
    if (auto hub = appState.lock()) {
        // Both motions are set before placeAndShow, so they are in place when the new layout is
        // shown.
        foldMotion = playedMotion(hub->settings->revealAnimation);
        contentMotion = panelFoldAnimation(*foldMotion, folding);
    }
    const Placed placedNow = placeAndShow();
    // Unfolding can bring up tiles that have no picture yet.
    requestPictures(placedNow.unpictured);
}

// Items and launchers close the panel before they act; the fold tile keeps it open, and a row
// break does nothing.
void PanelPresenter::press(const PanelTile& tile) {
    auto hub = appState.lock();
    if (!hub) return;
    if (tile.isItem()) {
        log("panel: press " + tile.id.rawValue());
        // Read before concealNow, so the press goes to the display the panel was open on, whatever
        // closing does to openScreen.
        const auto display = openScreen;
        hub->concealNow();
        hub->pressItem(tile.id, ItemPress::Button::primary, display);
    } else if (tile.isLauncher()) {
        log("panel: launch " + tile.bundleID);
        hub->concealNow();
        launch(tile.bundleID);
    } else if (tile.isFold()) {
        toggleFold();
    }
}

// A missing workspace and an unknown bundle ID end the same way, with a log line and nothing
// opened.
void PanelPresenter::launch(const std::string& bundleID) {
    const auto url = desktop.workspace ? desktop.workspace->urlForApplication(bundleID) : std::nullopt;
    if (!url) {
        log("panel: no app for " + bundleID);
        return;
    }
    if (!URLOpener::open(*url)) log("panel: opening " + bundleID + " failed — the workspace refused it");
}

void PanelPresenter::settingsAction() {
    auto hub = appState.lock();
    if (!hub) return;
    hub->concealNow();
    // A row left over from an earlier request is dropped before the window is shown on the Panel
    // tab.
    if (hub->settingsFocusRow.get()) hub->settingsFocusRow.set(std::nullopt);
    hub->showSettingsWindow(SettingsTab::panel);
}

// Builds the rows for one tile; fold tiles and row breaks get an empty list. The closures copy the
// ID or the tile, so they do not depend on the content that was on screen when the menu opened.
std::vector<PanelMenuRow> PanelPresenter::tileMenu(const PanelTile& tile) {
    auto hub = appState.lock();
    if (!hub) return {};
    std::vector<PanelMenuRow> rows;
    auto weak = weak_from_this();
    std::weak_ptr<AppState> core = hub;
    if (tile.isItem()) {
        const ItemID id = tile.id;
        rows.push_back(PanelMenuRow::run("Open Menu", [weak, tile] {
            if (auto self = weak.lock()) self->press(tile);
        }));
        rows.push_back(PanelMenuRow::run("Open Right-Click Menu", [weak, core, id] {
            auto self = weak.lock();
            auto hub = core.lock();
            if (!hub) return;
            hub->log("panel: right-click " + id.rawValue());
            hub->concealNow();
            hub->pressItem(id, ItemPress::Button::secondary, self ? self->openScreen : std::nullopt);
        }));
        rows.push_back(PanelMenuRow::run("Show in Menu Bar", [core, id] {
            auto hub = core.lock();
            if (!hub) return;
            hub->log("panel: show " + id.rawValue() + " in the bar");
            hub->showItem(id, false);
        }));
        const auto choices = ItemMenuActions::moveChoices(id, *hub);
        // The divider is added only together with at least one move, so no two dividers meet.
        if (!choices.empty()) {
            rows.push_back(PanelMenuRow::divider());
            for (Section section : choices)
                rows.push_back(PanelMenuRow::run(ItemMenuActions::moveTitle(section), [core, id, section] {
                    auto hub = core.lock();
                    if (!hub) return;
                    hub->log("panel: move " + id.rawValue() + " to " + std::string(toRaw(section)));
                    hub->concealNow();
                    hub->requestMove(id, section, true, false);
                }));
        }
        rows.push_back(PanelMenuRow::divider());
        rows.push_back(PanelMenuRow::run(ItemMenuActions::shortcutTitle(id, *hub), [core, id] {
            auto hub = core.lock();
            if (!hub) return;
            hub->concealNow();
            hub->log("panel: shortcut for " + id.rawValue());
            hub->openShortcutSettings(id);
        }));
        // The quit row needs a known owner in corpusApps, which readCorpus fills, and that owner
        // must be running now.
        if (const auto owner = corpusApps.find(id); owner != corpusApps.end() && desktop.workspace) {
            const std::string bundle = owner->second;
            const auto running = desktop.workspace->runningApplications();
            const auto app = std::ranges::find_if(running, [&](const RunningApplication& a) { return a.bundleIdentifier == bundle; });
            if (app != running.end()) {
                // The name falls back from ItemNaming to the running application's own name and
                // last to the bundle ID.
                const std::string name = ItemNaming::appName(desktop, bundle).value_or(app->localizedName.value_or(bundle));
                rows.push_back(PanelMenuRow::divider());
                rows.push_back(PanelMenuRow::run("Quit " + name, [core, bundle] {
                    auto hub = core.lock();
                    if (!hub) return;
                    hub->concealNow();
                    ItemMenuActions::quit(*hub, bundle, "panel");
                }));
            }
        }
    } else if (tile.isLauncher()) {
        const std::string name = ItemNaming::appName(desktop, tile.bundleID).value_or(tile.bundleID);
        rows.push_back(PanelMenuRow::run("Open " + name, [weak, tile] {
            if (auto self = weak.lock()) self->press(tile);
        }));
    }
    return rows;
}

void PanelPresenter::setLayout(std::optional<RevealTarget> target, std::optional<std::uint32_t> display) {
    auto hub = appState.lock();
    std::optional<std::string> identity;
    // The display is edited on its own only if it already has an override. Otherwise identity
    // stays empty and the choice goes to the setting shared by the displays without one.
    if (hub && display)
        if (auto key = DisplayUUID::displayUUID(desktop, display); key && hub->settings->revealTargetOverride(*key))
            identity = key;
    applyLayout(target, identity);
}

// With an identity, a target sets that display's override and no target removes it. Without one, a
// target changes the shared setting, and no target changes nothing.
void PanelPresenter::applyLayout(std::optional<RevealTarget> target, const std::optional<std::string>& identity) {
    auto hub = appState.lock();
    if (!hub) return;
    if (identity || target)
        hub->settings.modify([&](SettingsStore& s) {
            if (!identity) s.hiddenIconsIn = *target;
            else if (target) s.displayRevealTargets[*identity] = *target;
            else s.displayRevealTargets.erase(*identity);
        });
    saveSettings();
    log("panel: layout " + (target ? std::string(toRaw(*target)) : std::string("same as the Panel tab")) +
        (identity ? " for display " + *identity : std::string()));
    if (!hub->revealDecision || !hub->revealDecision->followsChoice) return;
    // Resolved for the display of the current reveal, so an edit made for another display can
    // leave the result as it was.
    const RevealTarget chosen = hub->settings->revealTarget(hub->revealDecision->uuid);
    // Compares only menu bar against not menu bar. Panel to Row gives false on both sides and is
    // redrawn in place; Panel to menu bar differs, so the open icons are concealed.
    if ((hub->revealDecision->target == RevealTarget::menuBar) != (chosen == RevealTarget::menuBar)) {
        log("panel: layout moved the open icons, concealing");
        hub->concealNow();
        return;
    }
    if (open) {
        hub->revealDecision->target = chosen;
        placeAndShow();
    }
}

// Takes a pointer to member, so one method flips whichever boolean option a menu row names.
void PanelPresenter::toggleOption(bool PanelOptions::*option) {
    auto hub = appState.lock();
    if (!hub) return;
    hub->settings.modify([option](SettingsStore& s) { s.panel.*option = !(s.panel.*option); });
    saveSettings();
    if (open) placeAndShow();
}

std::vector<PanelMenuRow> PanelPresenter::panelMenu(const std::optional<PanelContent>& content, bool fromPanel,
                                                    std::function<void()> foldToggle) {
    auto hub = appState.lock();
    if (!hub) return {};
    // The open panel speaks for its own display; the settings preview for the display the
    // settings window stands on, whatever the panel last opened on.
    const std::optional<std::uint32_t> display = fromPanel ? openScreen : hub->settingsDisplay.get();
    bool row = showsAsRow();
    // showsAsRow answers for the presenter's own state, so the preview works out the layout from
    // the settings of its display, or from the shared one if no key is found.
    if (!fromPanel) {
        const auto key = DisplayUUID::displayUUID(desktop, display);
        row = hub->settings->revealTarget(key ? std::optional<std::string_view>(*key) : std::nullopt) == RevealTarget::row;
    }
    auto weak = weak_from_this();
    std::vector<PanelMenuRow> rows;
    rows.push_back(PanelMenuRow::header("Layout"));
    const auto setLayout = [weak, display](RevealTarget target) {
        return [weak, display, target] {
            if (auto self = weak.lock()) self->setLayout(target, display);
        };
    };
    rows.push_back(PanelMenuRow::check("Panel", !row, true, setLayout(RevealTarget::panel)));
    rows.push_back(PanelMenuRow::check("Row", row, true, setLayout(RevealTarget::row)));
    rows.push_back(PanelMenuRow::divider());
    // Names can be switched only in the Panel layout, hence the !row.
    rows.push_back(PanelMenuRow::check("Show Names", hub->settings->panel.showsNames, !row, [weak] {
        if (auto self = weak.lock()) self->toggleOption(&PanelOptions::showsNames);
    }));
    rows.push_back(PanelMenuRow::check("Show Closed Apps", hub->settings->panel.showsClosedApps, true, [weak] {
        if (auto self = weak.lock()) self->toggleOption(&PanelOptions::showsClosedApps);
    }));
    // Without content the row is neither checked nor enabled. The caller supplies the toggle,
    // since the preview and the open panel fold different things.
    rows.push_back(PanelMenuRow::check("Always Hidden", content && content->showsAlwaysHidden,
                                       content && content->hasAlwaysHidden, std::move(foldToggle)));
    rows.push_back(PanelMenuRow::divider());
    rows.push_back(PanelMenuRow::run("Ambrel Settings\u2026", [weak] {
        if (auto self = weak.lock()) self->settingsAction();
    }));
    return rows;
}

} // namespace trelis
