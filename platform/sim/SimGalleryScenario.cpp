#include "sim/SimGalleryScenario.h"

#include "platform/EventSystem.h"
#include "sim/SimAccessibility.h"
#include "sim/SimApplication.h"
#include "sim/SimCaptures.h"
#include "sim/SimMenuCard.h"
#include "sim/SimPills.h"
#include "sim/SimPreferences.h"
#include "sim/SimUser.h"
#include "sim/SimWindowServer.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis::SimGalleryScenario {

namespace {

using namespace std::chrono_literals;
using SimUser::Control;

constexpr std::int64_t escapeKey = 53, deleteKey = 51, downKey = 125, kKey = 40, wKey = 13, cKey = 8, returnKey = 36;
// ⌥⌘K, the search hot key, as the global hot keys take it (option and command).
constexpr std::uint32_t searchKeyCode = 40, searchModifiers = 0x900;

// The settings window's sidebar, in its order, with the names the pictures take.
const std::vector<std::pair<std::string, std::string>> settingsTabs{
    {"General", "general"}, {"Menu Bar", "menu-bar"}, {"Panel", "panel"},   {"Behavior", "behavior"},
    {"Search", "search"},   {"Displays", "displays"}, {"Thanks", "thanks"}, {"About", "about"},
};

// The sidebar's button of a tab: its label is the tab's name, or starts with it and a comma
// (a badge or a dot read after the name).
std::optional<Control> sidebarRow(SimDesktop& desktop, const std::string& name) {
    for (auto& control : SimUser::ownControls(desktop))
        if (control.role == "AXButton" && (control.label == name || control.label.starts_with(name + ",")))
            return control;
    return std::nullopt;
}

std::optional<Control> withIdentifier(SimDesktop& desktop, std::string_view identifier) {
    for (auto& control : SimUser::ownControls(desktop))
        if (control.identifier == identifier) return control;
    return std::nullopt;
}

// The program's window that holds an element of this role and label.
std::optional<Rect> windowHolding(SimDesktop& desktop, std::string_view role, std::string_view label) {
    const auto element = SimUser::ownControl(desktop, role, label);
    if (!element) return std::nullopt;
    for (const auto& window : SimUser::ownWindows(desktop))
        if (window.frame.contains(element->middle())) return window.frame;
    return std::nullopt;
}

// The pane of the settings window wheeled to its top (`toEnd` false) or its end, below the
// middle first and then near the window's bottom edge (where a view that scrolls by itself, the
// Search tab's live command bar, stands in the middle); false when nothing moved.
bool wheelPane(SimDesktop& desktop, const std::function<void(std::chrono::milliseconds)>& wait, bool toEnd) {
    auto window = windowHolding(desktop, "AXButton", "General");
    if (!window) return false;
    const auto frames = [&] {
        std::vector<Rect> all;
        for (const auto& control : SimUser::ownControls(desktop)) all.push_back(control.frame);
        return all;
    };
    const auto before = frames();
    const double paneX = window->minX() + 196 + (window->width() - 196) / 2;
    for (const double y : {window->midY() + 60, window->maxY() - 24}) {
        for (int turn = 0; turn < 4; ++turn) {
            SimUser::scrollAt(desktop, {paneX, y}, toEnd ? -4000 : 4000);
            wait(200ms);
        }
        wait(800ms);
        if (frames() != before) return true;
    }
    return false;
}

// The Menu Bar pane wheeled down until its App launchers card stands near the window's top;
// false when there is no settings window.
bool wheelToAppLaunchers(SimDesktop& desktop, const std::function<void(std::chrono::milliseconds)>& wait) {
    const auto window = windowHolding(desktop, "AXButton", "General");
    if (!window) return false;
    const double paneX = window->minX() + 196 + (window->width() - 196) / 2;
    for (int turn = 0; turn < 12; ++turn) {
        const auto card = SimUser::ownControl(desktop, "AXStaticText", "App launchers");
        if (card && card->frame.minY() < window->minY() + 140) break;
        SimUser::scrollAt(desktop, {paneX, window->midY() + 60}, -120);
        wait(200ms);
    }
    wait(800ms);
    return true;
}

// The system's appearance switched, and the time the program takes to redraw in it.
void switchAppearance(SimDesktop& desktop, SimAppearance appearance, const SimDemoScenario::Player& player) {
    desktop.setAppearance(appearance);
    player.runFor(2s);
}

} // namespace

void prepare(SimDesktop& desktop, const std::vector<std::string>& ownItemsLeftToRight) {
    const auto order = desktop.order();
    if (order.empty()) return;
    // The leftmost item's place is remembered too: a new item goes left of the first remembered
    // one whose position is lower.
    const auto leftmost = desktop.item(order.front());
    const auto owner = leftmost ? desktop.runningApplication(leftmost->pid) : std::nullopt;
    const auto title = leftmost ? (leftmost->title ? leftmost->title : leftmost->identifier) : std::nullopt;
    if (!owner || !owner->bundleIdentifier || !title) return;
    DefaultsValue::Dictionary positions{{"status:" + *owner->bundleIdentifier + "::" + *title, DefaultsValue{1000.0}}};
    double position = 2000;
    for (const auto& key : ownItemsLeftToRight) positions.emplace(key, DefaultsValue{position--});
    desktop.preferences().setValue("com.apple.MenuBarAgent", "TrailingItemPreferredPositions", DefaultsValue{positions});
}

Gallery::Gallery(Stage stage, const SimDemoScenario::Player& player) : stage(stage), player(player) {}

void Gallery::shoot(const std::string& name) {
    ++count;
    player.picture((count < 10 ? "0" : "") + std::to_string(count) + "-" + name + ".png");
}

void Gallery::leftOut(const std::string& state, const std::string& why) {
    player.log("gallery: left out — " + state + " (" + why + ")");
}

namespace {

// The user's hand on the stage, each step followed by the time the program takes to answer.
struct Hand {
    SimDesktop& desktop;
    SimApplication& application;
    const SimDemoScenario::Player& player;

    void wait(std::chrono::milliseconds span) const { player.runFor(span); }
    void key(std::int64_t code, const std::string& characters = {}, std::uint64_t flags = 0) const {
        SimUser::typeKey(desktop, code, characters, flags);
        wait(150ms);
    }
    void type(std::string_view text) const {
        SimUser::typeText(desktop, text, [this] { wait(100ms); });
        wait(400ms);
    }
    void click(Point at, std::uint64_t flags = 0) const {
        SimUser::pointerAt(desktop, at);
        wait(100ms);
        SimUser::pointerAt(desktop, at, EventType::leftMouseDown, flags);
        wait(100ms);
        SimUser::pointerAt(desktop, at, EventType::leftMouseUp, flags);
        wait(500ms);
    }
    // Presses the control of this role and label; false (and logged) when there is none.
    bool press(std::string_view role, std::string_view label, bool prefix = false) const {
        auto control = SimUser::ownControl(desktop, role, label, prefix);
        if (!control || !control->enabled) {
            player.log("gallery: no \"" + std::string(label) + "\" to press");
            return false;
        }
        click(control->middle());
        return true;
    }
    // The menu a right click at this point opens; then the entry of this path of titles chosen.
    bool chooseFromMenuAt(Point at, const std::vector<std::string>& titles) const {
        SimUser::pointerAt(desktop, at);
        wait(100ms);
        SimUser::pointerAt(desktop, at, EventType::rightMouseDown);
        SimUser::pointerAt(desktop, at, EventType::rightMouseUp);
        wait(300ms);
        const bool chosen = application.openMenu() && chooseInMenu(titles);
        if (!chosen) {
            closeMenu();
            player.log("gallery: no menu entry \"" + titles.back() + "\"");
        }
        wait(1s);
        return chosen;
    }
    // The open menu's entry of this path of titles, reached by the pointer (each submenu opening
    // under it) and clicked.
    bool chooseInMenu(const std::vector<std::string>& titles) const {
        for (std::size_t depth = 1; depth <= titles.size(); ++depth) {
            const auto entry = SimUser::menuEntryFrame(
                desktop, std::vector<std::string>(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(depth)));
            if (!entry) return false;
            SimUser::pointerAt(desktop, {entry->midX(), entry->midY()});
            wait(150ms);
        }
        return SimUser::chooseFromMenu(desktop, titles);
    }
    // Escape closes an open menu without a choice.
    void closeMenu() const {
        if (application.openMenu()) key(escapeKey, "\x1b");
    }
    // The menu a right click at this point opens, the pointer then resting on its entry of this
    // index among those it can choose; false when no menu opened.
    bool openMenuAt(Point at, std::size_t entry) const {
        SimUser::pointerAt(desktop, at);
        wait(100ms);
        SimUser::pointerAt(desktop, at, EventType::rightMouseDown);
        SimUser::pointerAt(desktop, at, EventType::rightMouseUp);
        wait(300ms);
        const auto shown = desktop.shownMenu();
        if (!application.openMenu() || !shown) return false;
        const auto card = SimMenuCard::place(desktop, shown->menu, shown->at);
        for (const auto& row : card.rows) {
            if (!row.choosable || entry-- > 0) continue;
            SimUser::pointerAt(desktop, {row.frame.midX(), row.frame.midY()});
            break;
        }
        wait(300ms);
        return true;
    }
    // The status menu on the chevron; the pointer then leaves the bar, which a rest there would reveal.
    bool chooseFromStatusMenu(const std::vector<std::string>& titles) const {
        auto chevron = SimUser::chevronFrame(desktop);
        if (!chevron) return false;
        const bool chosen = chooseFromMenuAt({chevron->midX(), chevron->midY()}, titles);
        SimUser::pointerAt(desktop, {chevron->midX(), 400});
        wait(2s);
        return chosen;
    }
    // The settings window from the status menu, on this tab; false when it has no such tab.
    bool openSettingsTab(const std::string& name) const {
        chooseFromStatusMenu({"Ambrel Settings…"});
        wait(1s);
        return toTab(name);
    }
    // A click on a tab's row in the open settings window's sidebar; false when it shows none.
    bool toTab(const std::string& name) const {
        const auto row = sidebarRow(desktop, name);
        if (!row) return false;
        click(row->middle());
        wait(1s);
        return true;
    }
    // A click on the chevron at once, before a rest on the bar could count as a hover.
    void clickChevron() const {
        if (auto chevron = SimUser::chevronFrame(desktop)) SimUser::click(desktop, {chevron->midX(), chevron->midY()});
        wait(2s);
    }
    // The left button goes down at `from` and the pointer moves to `to` in a few drags, holding on.
    void dragAndHold(Point from, Point to, int moves = 10) const {
        SimUser::pointerAt(desktop, from);
        wait(100ms);
        SimUser::pointerAt(desktop, from, EventType::leftMouseDown);
        wait(100ms);
        for (int move = 1; move <= moves; ++move) {
            const double part = static_cast<double>(move) / moves;
            SimUser::pointerAt(desktop, {from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part},
                               EventType::leftMouseDragged);
            wait(40ms);
        }
        wait(500ms);
    }
    void letGo(Point at) const {
        SimUser::pointerAt(desktop, at, EventType::leftMouseUp);
        wait(1s);
    }
};

// The settings window closed by its close button.
void closeSettings(SimDesktop& desktop, const Hand& hand) {
    if (const auto settingsFrame = windowHolding(desktop, "AXButton", "General"))
        for (const auto& layer : desktop.windowServer().stack()) {
            const auto bar = SimWindowServer::titleBar(layer.state.spec, layer.bounds);
            if (!bar || !layer.bounds.contains(settingsFrame->origin)) continue;
            const Rect close = SimWindowServer::titleButtonFrame(*bar, SimWindowServer::TitleButton::close);
            hand.click({close.midX(), close.midY()});
            break;
        }
    hand.wait(1s);
}

} // namespace

bool Gallery::playOnboarding() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    if (!SimUser::ownControl(desktop, "AXStaticText", "Your menu bar,\ntucked away.")) {
        player.log("gallery: no onboarding on screen");
        return false;
    }
    hand.wait(2s);
    shoot("onboarding-welcome");
    hand.press("AXButton", "Continue");
    hand.wait(1s);
    shoot("onboarding-access");
    // Screen Recording turned off in the system's settings: the step notices within a second and
    // offers to allow it.
    desktop.captures().setGranted(false);
    hand.wait(1500ms);
    if (SimUser::ownControl(desktop, "AXButton", "Allow Screen Recording")) shoot("onboarding-allow-screen-recording");
    else leftOut("\"Allow Screen Recording\"", "the step did not notice the grant gone");
    desktop.captures().setGranted(true);
    hand.wait(1500ms);
    hand.press("AXButton", "Grant Accessibility Access");
    if (desktop.accessibility().allowFromPrompt()) player.log("gallery: Ambrel allowed in the system's Accessibility alert");
    hand.wait(1500ms);
    shoot("onboarding-access-granted");
    hand.press("AXButton", "Continue");
    hand.wait(1s);
    shoot("onboarding-try-it");
    if (auto star = SimUser::ownControl(desktop, "AXImage", "star")) {
        const Point to{star->middle().x - 120, star->middle().y};
        hand.dragAndHold(star->middle(), to, 8);
        hand.letGo(to);
    }
    hand.wait(1s);
    shoot("onboarding-tucked");
    hand.press("AXButton", "Continue");
    hand.wait(1s);
    shoot("onboarding-ready");
    switchAppearance(desktop, SimAppearance::dark, player);
    shoot("onboarding-ready-dark");
    switchAppearance(desktop, SimAppearance::light, player);
    hand.press("AXButton", "Start using Ambrel");
    return true;
}

bool Gallery::playRecovery(const std::string& file) {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    for (int waited = 0; waited < 20 && !SimUser::ownControl(desktop, "AXStaticText", "Access got lost."); ++waited)
        hand.wait(500ms);
    if (!SimUser::ownControl(desktop, "AXStaticText", "Access got lost.")) {
        leftOut("the onboarding's access recovery", "it did not show at the second start");
        return false;
    }
    hand.wait(2s);
    player.picture(file);
    return true;
}

void Gallery::play() {
    if (!SimUser::chevronFrame(stage.desktop)) {
        player.log("gallery: no chevron on the bar — the gallery stops here");
        return;
    }
    shoot("concealed");
    // The user takes a moment before reaching for the bar; meanwhile the program moves the icons
    // the layout puts away, which the first-run bar shows among the visible ones, left of its
    // chevron (it leaves the bar alone while the onboarding shows and while the user clicks).
    player.runFor(10s);
    dark();
    commandBar();
    panel();
    settings();
    divider();
    panelForms();
    editor();
    live();
    updateStrip();
    ownStates();
    nothingHidden();
    ruleMark();
    launcher();
}

// The system turns dark; the pointer rests on the bar and Hidden comes out.
void Gallery::dark() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    desktop.setAppearance(SimAppearance::dark);
    hand.wait(2s);
    const auto chevron = SimUser::chevronFrame(desktop);
    if (!chevron) return;
    const Point rest{chevron->minX() - 30, 10};
    SimUser::pointerAt(desktop, {rest.x, 400});
    hand.wait(100ms);
    SimUser::pointerAt(desktop, rest);
    hand.wait(3s);
    shoot("reveal-dark");
    SimUser::pointerAt(desktop, {rest.x, 400});
    hand.wait(10s);
    SimUser::pressHotKey(desktop, searchKeyCode, searchModifiers);
    hand.wait(500ms);
    hand.type("e");
    shoot("command-bar-dark");
    hand.key(escapeKey, "\x1b");
    hand.wait(1s);
    switchAppearance(desktop, SimAppearance::light, player);
}

void Gallery::commandBar() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    const auto open = [&] {
        SimUser::pressHotKey(desktop, searchKeyCode, searchModifiers);
        hand.wait(500ms);
    };
    // The bar settles first: after the appearance change the program may still be putting strays
    // back in their sections, and its drags are mouse-downs outside the command bar, which close it.
    hand.wait(5s);
    open();
    shoot("command-bar-empty");
    hand.type("zqxj");
    shoot("command-bar-no-results");
    hand.key(escapeKey, "\x1b");
    hand.wait(1s);

    open();
    hand.type("e");
    // The pointer resting on the third row lights it, apart from the selected first one.
    if (const auto bar = windowHolding(desktop, "AXTextField", "Search the menu bar")) {
        const auto field = SimUser::ownControl(desktop, "AXTextField", "Search the menu bar");
        std::vector<Control> rows;
        for (const auto& control : SimUser::ownControls(desktop))
            if (control.role == "AXButton" && bar->contains(control.middle()) && field &&
                control.frame.minY() > field->frame.maxY())
                rows.push_back(control);
        if (rows.size() >= 3) {
            // The pointer comes over the rows: the row it rests on lights.
            SimUser::pointerAt(desktop, rows[1].middle());
            hand.wait(100ms);
            SimUser::pointerAt(desktop, rows[2].middle());
            hand.wait(300ms);
            shoot("command-bar-row-hover");
        } else {
            leftOut("a hovered command-bar row", "fewer than three rows for \"e\"");
        }
    }
    for (int row = 0; row < 14; ++row) hand.key(downKey);
    hand.wait(300ms);
    shoot("command-bar-scrolled");
    hand.key(escapeKey, "\x1b");
    hand.wait(1s);

    open();
    hand.type("crate");
    hand.key(kKey, "k", EventFlags::command);
    hand.wait(300ms);
    shoot("command-bar-actions");
    if (hand.press("AXButton", "Add a Shortcut", true)) {
        hand.wait(300ms);
        shoot("command-bar-shortcut-prompt");
        // ⌘C belongs to every application's editing: the prompt refuses it and says why.
        hand.key(cKey, "c", EventFlags::command);
        hand.wait(300ms);
        shoot("command-bar-shortcut-refused");
        hand.key(escapeKey, "\x1b");
    }
    if (hand.press("AXButton", "Add Alias", true)) {
        hand.wait(300ms);
        shoot("command-bar-alias-prompt");
        hand.key(escapeKey, "\x1b");
    }
    // Out of the actions, then closed.
    for (int step = 0; step < 3 && SimUser::ownControl(desktop, "AXTextField", "Search the menu bar"); ++step)
        hand.key(escapeKey, "\x1b");
    hand.wait(1s);
}

void Gallery::panel() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    // The status menu's choice puts the hidden icons into the panel.
    if (!hand.chooseFromStatusMenu({"Show hidden icons in", "Panel"})) {
        leftOut("the panel", "the status menu offers no Panel");
        return;
    }
    // The change's pass brings the sections out to order them and puts them away again.
    hand.wait(10s);
    hand.clickChevron();
    shoot("panel");
    // The panel takes the system's appearance as it opens: closed, the system turned dark, opened.
    hand.clickChevron();
    switchAppearance(desktop, SimAppearance::dark, player);
    hand.clickChevron();
    shoot("panel-dark");
    hand.clickChevron();
    switchAppearance(desktop, SimAppearance::light, player);
    hand.clickChevron();
    // The panel's own menu, on its glass between the tiles (its bottom padding).
    const auto panelMenu = [&](const std::vector<std::string>& titles) {
        auto glass = windowHolding(desktop, "AXButton", "Always Hidden");
        return glass && hand.chooseFromMenuAt({glass->maxX() - 4, glass->maxY() - 4}, titles);
    };

    // The fold's control reads "Always Hidden" open or folded: the scenario keeps which it is.
    const bool alwaysHiddenOpen = hand.press("AXButton", "Always Hidden");
    if (alwaysHiddenOpen) {
        hand.wait(2s);
        shoot("panel-always-hidden-open");
    }
    hand.key(downKey);
    hand.wait(300ms);
    shoot("panel-tile-selected");
    // A tile's context menu, the pointer on its second entry; closed again without a choice.
    if (const auto tile = SimUser::ownControl(desktop, "AXButton", "Meetvia")) {
        if (hand.openMenuAt(tile->middle(), 1)) shoot("panel-context-menu");
        else leftOut("a context menu", "a right click on a tile opened none");
        hand.closeMenu();
        hand.wait(500ms);
    } else {
        leftOut("a context menu", "no Meetvia tile");
    }
    // A choice in the panel's menu is a setting: its commit puts the icons away, and the panel with
    // them; the chevron opens it again.
    const auto reopened = [&] {
        hand.wait(1s);
        if (!SimUser::ownControl(desktop, "AXButton", "Meetvia")) hand.clickChevron();
    };
    if (panelMenu({"Show Names"})) {
        reopened();
        shoot("panel-names");
        if (panelMenu({"Show Names"})) reopened();
    }
    if (alwaysHiddenOpen && hand.press("AXButton", "Always Hidden")) hand.wait(1s);

    // A tile dragged over the fold: the ghost under the pointer, the fold lit for the drop.
    const auto meetvia = SimUser::ownControl(desktop, "AXButton", "Meetvia");
    const auto fold = SimUser::ownControl(desktop, "AXButton", "Always Hidden");
    if (meetvia && fold) {
        const Point over{fold->middle().x, fold->frame.minY() + 6};
        hand.dragAndHold(meetvia->middle(), over);
        shoot("panel-drag");
        // Escape cancels the drag: the tile stays where it was.
        SimUser::typeKey(desktop, escapeKey, "\x1b");
        hand.wait(300ms);
        hand.letGo(over);
    } else {
        leftOut("a drag in the panel", "no Meetvia tile or fold to drag onto");
    }

    hand.type("zqxj");
    shoot("panel-no-results");
    for (int typed = 0; typed < 4; ++typed) hand.key(deleteKey, "\x7f");

    if (panelMenu({"Row"})) {
        reopened();
        shoot("panel-row");
    }
    // Closed again, back in the bar.
    if (SimUser::ownControl(desktop, "AXButton", "Meetvia")) hand.clickChevron();
    hand.chooseFromStatusMenu({"Show hidden icons in", "Menu bar"});
    hand.wait(2s);
}

void Gallery::settings() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    const auto openSettings = [&] {
        hand.chooseFromStatusMenu({"Ambrel Settings…"});
        hand.wait(1s);
    };
    const auto wait = [&](std::chrono::milliseconds span) { hand.wait(span); };
    const auto toBottom = [&] { return wheelPane(desktop, wait, true); };
    openSettings();
    for (const auto& [name, slug] : settingsTabs) {
        if (!hand.toTab(name)) {
            leftOut("the " + name + " tab", "no sidebar row");
            continue;
        }
        shoot("settings-" + slug);
        if (toBottom()) shoot("settings-" + slug + "-bottom");
    }
    // The system turns dark while the window shows: every tab follows it.
    switchAppearance(desktop, SimAppearance::dark, player);
    for (const auto& [name, slug] : settingsTabs)
        if (hand.toTab(name)) {
            wheelPane(desktop, wait, false);
            shoot("settings-" + slug + "-dark");
        }
    switchAppearance(desktop, SimAppearance::light, player);

    // A shortcut chip recording: clicked, it waits for the new combination.
    hand.toTab("General");
    if (auto chip = withIdentifier(desktop, "shortcutRecorder")) {
        hand.click(chip->middle());
        hand.wait(300ms);
        shoot("settings-shortcut-recording");
        hand.key(escapeKey, "\x1b");
        hand.wait(300ms);
    } else {
        leftOut("a shortcut chip recording", "no chip on the General tab");
    }

    // The pointer resting on a choice that is not the chosen one: a faint fill lights it, and the
    // chosen one keeps its accent.
    const auto restOn = [&](const std::string& tab, const std::string& label, const std::string& state) {
        const auto choice = hand.toTab(tab) ? SimUser::ownControl(desktop, "AXButton", label) : std::nullopt;
        if (!choice) return leftOut("the pointer on " + label, "no such choice on the " + tab + " tab");
        SimUser::pointerAt(desktop, choice->middle());
        hand.wait(500ms);
        shoot(state);
    };
    restOn("General", "Arrow", "settings-tile-hover");
    restOn("Behavior", "Instant", "settings-segment-hover");

    // Screen Recording turned off in the system's settings: the panes say what it costs. The
    // General tab's permissions read the grant again every second, so the program learns it there.
    desktop.captures().setGranted(false);
    hand.toTab("General");
    hand.wait(2s);
    if (hand.toTab("Behavior")) shoot("settings-behavior-without-screen-recording");
    for (const auto& [name, slug] : {std::pair<std::string, std::string>{"General", "general"}, {"Menu Bar", "menu-bar"}})
        if (hand.toTab(name) && toBottom()) shoot("settings-" + slug + "-bottom-without-screen-recording");
    desktop.captures().setGranted(true);
    hand.toTab("General");
    hand.wait(2s);

    // The window's right edge dragged in past its least width, which holds at 720 pt; then back.
    hand.toTab("General");
    if (auto window = windowHolding(desktop, "AXButton", "General")) {
        const double inward = window->width() - 720;
        const Point edge{window->maxX() + 2, window->midY()};
        const Point narrowest{edge.x - inward - 60, edge.y};
        hand.dragAndHold(edge, narrowest);
        hand.letGo(narrowest);
        const auto narrowed = windowHolding(desktop, "AXButton", "General");
        if (narrowed && narrowed->width() < window->width()) shoot("settings-minimum-width");
        else leftOut("the settings window at its 720 pt minimum width", "its edge did not move");
        if (narrowed) {
            const Point back{narrowed->maxX() + 2, narrowed->midY()};
            hand.dragAndHold(back, {back.x + inward, back.y});
            hand.letGo({back.x + inward, back.y});
        }
    }

    // A setting found in the command bar: the window scrolls to its row and lights it a moment.
    SimUser::pressHotKey(desktop, searchKeyCode, searchModifiers);
    hand.wait(500ms);
    hand.type("separators start");
    SimUser::typeKey(desktop, returnKey, "\r");
    hand.wait(350ms);
    shoot("settings-search-jump");
    hand.wait(2s);
}

// The user asks on the Behavior tab for the line between the hidden sections and option-clicks the
// chevron: both hidden sections come out, and the line stands where the Always Hidden icons end.
// A second option-click puts them away, and the line goes off again for the states that follow.
void Gallery::divider() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    const auto wait = [&](std::chrono::milliseconds span) { hand.wait(span); };
    constexpr std::string_view label = "Show a line between Hidden and Always Hidden";
    const auto flip = [&] {
        if (!hand.openSettingsTab("Behavior")) return false;
        const auto window = windowHolding(desktop, "AXButton", "General");
        const auto toggle = SimUser::ownControl(desktop, "AXCheckBox", label);
        if (window && toggle && toggle->middle().y > window->maxY() - 10) wheelPane(desktop, wait, true);
        return hand.press("AXCheckBox", label);
    };
    const auto chevron = SimUser::chevronFrame(desktop);
    if (!chevron || !flip()) return leftOut("the line between the hidden sections", "no switch for it");
    const Point middle{chevron->midX(), chevron->midY()};
    hand.click(middle, EventFlags::option);
    hand.wait(3s);
    shoot("divider-line");
    hand.click(middle, EventFlags::option);
    hand.wait(3s);
    flip();
}

// The panel's other forms, set on the Panel tab: the fold as a chip with its count and the
// settings gear, a column drag's tip, then the fold as a handle.
void Gallery::panelForms() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    const auto wait = [&](std::chrono::milliseconds span) { hand.wait(span); };
    const auto toPanelTab = [&] {
        auto row = sidebarRow(desktop, "Panel");
        if (!row) return false;
        hand.click(row->middle());
        hand.wait(1s);
        return true;
    };
    // A control of the Panel tab, the pane wheeled to its end when it stands below the window.
    const auto pressOnTab = [&](std::string_view role, std::string_view label) {
        auto window = windowHolding(desktop, "AXButton", "General");
        auto control = SimUser::ownControl(desktop, role, label);
        if (window && control && control->middle().y > window->maxY() - 10) wheelPane(desktop, wait, true);
        return hand.press(role, label);
    };
    // The Panel tab offers the panel's own options once the hidden icons show in it.
    if (!hand.chooseFromStatusMenu({"Show hidden icons in", "Panel"})) {
        leftOut("the panel's chip, gear and handle", "the status menu offers no Panel");
        return;
    }
    hand.wait(10s);
    if (!toPanelTab()) {
        leftOut("the panel's chip, gear and handle", "no settings window");
        return;
    }
    pressOnTab("AXButton", "Chip");
    pressOnTab("AXCheckBox", "Settings button");
    hand.clickChevron();
    shoot("panel-chip-and-gear");
    // The grip on the panel's leading edge, dragged outwards: the tip says how many fit a row.
    const auto panelFrame = [&] { return windowHolding(desktop, "AXButton", "Always Hidden"); };
    if (const auto frame = panelFrame()) {
        const Point grip{frame->minX() + 8, frame->midY()};
        SimUser::pointerAt(desktop, {grip.x + 30, grip.y});
        hand.wait(300ms);
        SimUser::pointerAt(desktop, grip);
        hand.wait(300ms);
        const Point wider{grip.x - 70, grip.y};
        hand.dragAndHold(grip, wider, 6);
        shoot("panel-column-tip");
        hand.letGo(wider);
    } else {
        leftOut("the panel's column tip", "no panel open");
    }
    hand.clickChevron();
    if (toPanelTab()) {
        pressOnTab("AXButton", "Handle");
        hand.clickChevron();
        shoot("panel-handle");
        hand.clickChevron();
    }
    hand.chooseFromStatusMenu({"Show hidden icons in", "Menu bar"});
    hand.wait(2s);
}

void Gallery::editor() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    if (!sidebarRow(desktop, "Menu Bar")) {
        leftOut("the layout editor", "no settings window");
        return;
    }
    // Through another tab, so that the pane starts at its top again.
    for (const char* name : {"General", "Menu Bar"})
        if (auto row = sidebarRow(desktop, name)) hand.click(row->middle());
    hand.wait(2s);
    // A point inside a section's strip: below its card's title, at the strip's start.
    const auto inStrip = [&](const std::string& title) -> std::optional<Point> {
        auto header = SimUser::ownControl(desktop, "AXStaticText", title);
        if (!header) return std::nullopt;
        return Point{header->frame.minX() + 30, header->frame.maxY() + 34};
    };
    const auto dragToHidden = [&](const std::string& name, bool shootMidway) {
        auto icon = SimUser::ownControl(desktop, "AXStaticText", name);
        auto to = inStrip("Hidden");
        if (!icon || !to) return false;
        hand.dragAndHold(icon->middle(), *to);
        if (shootMidway) shoot("editor-mid-drag");
        hand.letGo(*to);
        return true;
    };
    if (!dragToHidden("Boxwell", true)) {
        leftOut("the editor's drag", "no Boxwell tile or Hidden strip");
        return;
    }
    shoot("editor-apply-pending");
    if (hand.press("AXButton", "Apply", true)) {
        shoot("editor-applying");
        hand.wait(30s);
        shoot("editor-applied");
    }

    // An icon that springs back on every move: the pass fails it, and the button offers a retry.
    if (auto chatterly = stage.items.find("com.example.chatterly"); chatterly != stage.items.end()) {
        desktop.setDragOutcome(chatterly->second, {.bounces = true});
        if (dragToHidden("Chatterly", false) && hand.press("AXButton", "Apply", true)) {
            hand.wait(60s);
            shoot("editor-retry");
        }
        desktop.setDragOutcome(chatterly->second, {});
        // The icon moves again: the retry settles the edit, so that the pictures after this one
        // carry no edit left pending from it.
        if (hand.press("AXButton", "Retry", true)) hand.wait(60s);
    }

    // A bar too full for every icon: the editor says what does not fit.
    if (auto crowded = stage.items.find("com.example.duskshift"); crowded != stage.items.end()) {
        if (auto frame = desktop.frameOnMain(crowded->second)) {
            desktop.setBarRoom(1, frame->maxX() + 1);
            hand.wait(5s);
            shoot("editor-overflow-hint");
            desktop.setBarRoom(1, std::nullopt);
            hand.wait(5s);
        }
    }

    // A new separator opens its options by itself.
    if (hand.press("AXButton", "Separator", true)) {
        hand.wait(1s);
        shoot("editor-separator-options");
        hand.key(escapeKey, "\x1b");
    }
    // A click on an icon opens its popover.
    if (auto tile = SimUser::ownControl(desktop, "AXStaticText", "Tilewise")) {
        hand.click({tile->frame.midX(), tile->frame.minY() - 20});
        hand.wait(300ms);
        shoot("editor-icon-popover");
        hand.key(escapeKey, "\x1b");
    }
    // The pointer resting on an icon the program cannot move: its card says why.
    if (auto clock = SimUser::ownControl(desktop, "AXStaticText", "Clock")) {
        SimUser::pointerAt(desktop, {clock->frame.midX(), clock->frame.minY() - 20});
        hand.wait(1s);
        shoot("editor-inactive-card");
        SimUser::pointerAt(desktop, {clock->frame.midX(), clock->frame.maxY() + 200});
        hand.wait(1s);
    } else {
        leftOut("the inactive-icon card", "no Clock tile");
    }
    // Further down the pane, the App launchers card and the menu of applications its button opens.
    const auto wait = [&](std::chrono::milliseconds span) { hand.wait(span); };
    if (wheelToAppLaunchers(desktop, wait)) {
        // A notes app is open with no icon of its own in the bar: the menu offers it.
        desktop.addBundleOnDisk("/Applications/Quillnote.app", "com.quillnote.Quillnote");
        desktop.imagery().addFile("/Applications/Quillnote.app");
        desktop.launch({0, "com.quillnote.Quillnote", "Quillnote", "/Applications/Quillnote.app",
                        "/Applications/Quillnote.app/Contents/MacOS/Quillnote", true});
        hand.wait(300ms);
        if (const auto add = SimUser::ownControl(desktop, "AXButton", "Add a new app launcher")) {
            // On its words, where a person clicks, not in the empty middle of the row.
            hand.click({add->frame.minX() + 80, add->frame.midY()});
            hand.wait(300ms);
            if (const auto shown = desktop.shownMenu()) {
                const auto cards = SimMenuCard::cards(desktop, *shown);
                for (const auto& row : cards.empty() ? std::vector<SimMenuCard::Row>{} : cards.front().rows)
                    if (row.choosable) {
                        SimUser::pointerAt(desktop, {row.frame.midX(), row.frame.midY()});
                        break;
                    }
                hand.wait(300ms);
            }
            shoot("editor-app-launchers");
            hand.closeMenu();
        } else {
            leftOut("the App launchers card", "no \"Add a new app launcher\" in the pane");
        }
        wheelPane(desktop, wait, false);
    }
    // An empty strip invites a drop: the Always Hidden icons dragged out to Hidden one by one.
    int draggedOut = 0;
    for (int turn = 0; turn < 8 && !SimUser::ownControl(desktop, "AXStaticText", "Drop icons here"); ++turn) {
        const auto header = SimUser::ownControl(desktop, "AXStaticText", "Always Hidden");
        const auto below = SimUser::ownControl(desktop, "AXStaticText", "Live Activities");
        const auto to = inStrip("Hidden");
        if (!header || !below || !to) break;
        std::optional<SimUser::Control> tile;
        for (const auto& control : SimUser::ownControls(desktop))
            if (control.identifier && control.identifier->starts_with("trelis.tile.") &&
                control.frame.minY() > header->frame.maxY() && control.frame.maxY() < below->frame.minY()) {
                tile = control;
                break;
            }
        if (!tile) break;
        hand.dragAndHold(tile->middle(), *to);
        hand.letGo(*to);
        hand.wait(1s);
        ++draggedOut;
    }
    if (SimUser::ownControl(desktop, "AXStaticText", "Drop icons here")) shoot("editor-drop-icons-here");
    else leftOut("\"Drop icons here\"", "the Always Hidden strip did not empty");
    // The icons put back, the last one dragged out first, each to the start of the strip it came
    // from, so that no move stays pending for the pictures after this one. (Applying them instead
    // would have a helper program quit mid-pass, a real process whose timing the pictures after
    // this one would then show.)
    for (int turn = 0; turn < draggedOut; ++turn) {
        const auto hidden = SimUser::ownControl(desktop, "AXStaticText", "Hidden");
        const auto always = SimUser::ownControl(desktop, "AXStaticText", "Always Hidden");
        const auto to = inStrip("Always Hidden");
        if (!hidden || !always || !to) break;
        std::optional<SimUser::Control> first;
        for (const auto& control : SimUser::ownControls(desktop))
            if (control.identifier && control.identifier->starts_with("trelis.tile.") &&
                control.frame.minY() > hidden->frame.maxY() && control.frame.maxY() < always->frame.minY() &&
                (!first || control.frame.minX() < first->frame.minX()))
                first = control;
        if (!first) break;
        hand.dragAndHold(first->middle(), *to);
        hand.letGo(*to);
        hand.wait(1s);
    }
    hand.key(wKey, "w", EventFlags::command);
    hand.wait(1s);
}

// Live Activities start: their pills come onto the bar, which live mode covers with a picture of
// the concealed bar and the pills drawn on it; then a timer's pill counts down beside them.
void Gallery::live() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    if (!player.announceLiveActivity) return;
    hand.key(escapeKey, "\x1b");
    // Status items stand only right of the camera housing, and the stage's bar is full: a few of
    // the concealed applications quit first, so three pills find room beside the icons that
    // come out under live mode. Meetvia stays, so that the reveal under live mode shows a hidden icon.
    for (const std::string bundle : {"com.example.boxwell", "com.example.chatterly", "com.example.crateship",
                                     "com.example.pagewright", "com.example.tunnelo"})
        if (const auto found = stage.items.find(bundle); found != stage.items.end())
            if (const auto item = desktop.item(found->second)) desktop.quit(item->pid);
    hand.wait(2s);
    // Each pill as wide as what it shows.
    const auto start = [&](const std::string& bundle, const std::string& name, std::optional<std::string> image,
                           SimPillText text) {
        auto fitted = SimPills::fitted(std::move(image), std::move(text), desktop.now());
        SimItemSpec spec;
        spec.pid = desktop.agentPID();
        spec.shape = SimItemSpec::Shape::agentItem;
        spec.identifier = "live-activity-pill-" + bundle;
        spec.description = name;
        spec.width = fitted.width;
        const SimItemKey pill = desktop.addItem(spec);
        desktop.pills.set(pill, std::move(fitted.pill));
        player.log("gallery: a Live Activity of " + name + " starts");
        player.announceLiveActivity(bundle);
    };
    // The layout editor stays as it was while live mode starts under it.
    const bool editorOpen = hand.openSettingsTab("Menu Bar");
    if (editorOpen) shoot("editor-before-live");
    else leftOut("the layout editor as live mode starts", "no settings window");
    start("com.example.parcelo", "Parcelo", std::nullopt, {"On its way", {}, 0, std::nullopt});
    start("com.example.scoreline", "Scoreline", std::nullopt, {"2 – 1", {}, 0, std::nullopt});
    hand.wait(8s);
    if (editorOpen) {
        shoot("editor-under-live");
        closeSettings(desktop, hand);
    }
    shoot("live-two-pills");

    start("com.example.brewtimer", "Brewtimer", "timer", {"", {}, 1, SimPillText::Clock{82, -1, desktop.now(), false}});
    hand.wait(8s);
    shoot("live-timer-pill");

    // The pointer resting on the chevron under live mode: Hidden comes out beside the pills, which
    // stay (a click would hand the bar to the normal reveal, which takes the pills away); the
    // pointer leaving the bar puts the icons away again.
    if (const auto chevron = SimUser::chevronFrame(desktop)) {
        SimUser::pointerAt(desktop, {chevron->midX(), 400});
        hand.wait(100ms);
        SimUser::pointerAt(desktop, {chevron->midX(), chevron->midY()});
        hand.wait(2s);
        shoot("live-reveal");
        SimUser::pointerAt(desktop, {chevron->midX(), 400});
        hand.wait(10s);
    }
}

// A new version comes onto the feed; the About tab, shown, looks at the feed and finds it: the
// settings window offers it in a strip above the tab.
void Gallery::updateStrip() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    if (!player.findUpdate) return;
    player.findUpdate("1.1.0");
    hand.openSettingsTab("About");
    hand.wait(2s);
    hand.openSettingsTab("General");
    if (SimUser::ownControl(desktop, "AXStaticText", "Ambrel 1.1.0 is available.")) shoot("settings-update-strip");
    else leftOut("the update strip", "no strip after the update was found");
}

// States of the program's own controls: its status menu open, the panel's search caret, a shortcut
// another application holds, the custom accent's popover, the General row's attention dot without
// Accessibility, and an icon's popover in the dark appearance.
void Gallery::ownStates() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    // The status menu, opened by a right click on the chevron, the pointer on its first entry.
    if (const auto chevron = SimUser::chevronFrame(desktop)) {
        if (hand.openMenuAt({chevron->midX(), chevron->midY()}, 0)) shoot("status-menu");
        else leftOut("the status menu", "a right click on the chevron opened none");
        hand.closeMenu();
        SimUser::pointerAt(desktop, {chevron->midX(), 400});
        hand.wait(2s);
    }

    if (!hand.toTab("General")) hand.openSettingsTab("General");
    // Another application holds ⌥⌘J; the user records it for the first shortcut: the row says so,
    // the chip offers its default back and, under the pointer, to turn it off.
    constexpr std::int64_t jKey = 38;
    desktop.hotKeys().holdElsewhere(static_cast<std::uint32_t>(jKey), searchModifiers);
    if (auto chip = withIdentifier(desktop, "shortcutRecorder")) {
        hand.click(chip->middle());
        hand.key(jKey, "j", EventFlags::command | EventFlags::option);
        hand.wait(1s);
        if (auto recorded = withIdentifier(desktop, "shortcutRecorder")) {
            SimUser::pointerAt(desktop, recorded->middle());
            hand.wait(500ms);
        }
        if (SimUser::ownControl(desktop, "AXStaticText", "Held by another app — record a different one."))
            shoot("settings-shortcut-held-elsewhere");
        else leftOut("a shortcut held by another app", "no caption under the chip");
        if (!hand.press("AXButton", "Restore ", true)) hand.key(escapeKey, "\x1b");
        hand.wait(500ms);
    } else {
        leftOut("a shortcut held by another app", "no chip on the General tab");
    }

    // The user's own accent: its swatch opens the wheel and the hex field.
    if (hand.press("AXButton", "Choose your own")) {
        hand.wait(1s);
        shoot("settings-custom-accent");
        hand.key(escapeKey, "\x1b");
        hand.wait(500ms);
        hand.press("AXButton", "Purple");
        hand.wait(500ms);
    }

    // Accessibility turned off in the system's settings: the General row carries an orange dot.
    desktop.accessibility().trusted = false;
    hand.wait(3s);
    if (sidebarRow(desktop, "General")) shoot("settings-attention-dot");
    desktop.accessibility().trusted = true;
    hand.wait(3s);

    // An icon's popover with the system dark.
    if (hand.toTab("Menu Bar")) {
        switchAppearance(desktop, SimAppearance::dark, player);
        if (auto tile = SimUser::ownControl(desktop, "AXStaticText", "Tilewise")) {
            hand.click({tile->frame.midX(), tile->frame.minY() - 20});
            hand.wait(300ms);
            shoot("editor-icon-popover-dark");
            hand.key(escapeKey, "\x1b");
        } else {
            leftOut("an icon's popover in the dark", "no Tilewise tile");
        }
        switchAppearance(desktop, SimAppearance::light, player);
    }

    // The panel's search: a letter typed into the open panel, its caret lit after it.
    if (hand.chooseFromStatusMenu({"Show hidden icons in", "Panel"})) {
        hand.wait(10s);
        hand.clickChevron();
        hand.type("m");
        // The caret blinks every half second: the picture is taken in a lit half.
        hand.wait(500ms);
        shoot("panel-search-caret");
        hand.key(deleteKey, "\x7f");
        hand.clickChevron();
        hand.chooseFromStatusMenu({"Show hidden icons in", "Menu bar"});
        hand.wait(2s);
    } else {
        leftOut("the panel's search caret", "the status menu offers no Panel");
    }
}

// The user quits every application whose icons the demo put on the bar: with nothing left to hide,
// the panel that the chevron opens says so.
void Gallery::nothingHidden() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    closeSettings(desktop, hand);
    std::set<std::int32_t> quitting;
    for (const auto& [bundle, key] : stage.items)
        if (const auto item = desktop.item(key); item && item->pid != desktop.agentPID() && item->pid != desktop.ownPID())
            quitting.insert(item->pid);
    for (const std::int32_t pid : quitting) desktop.quit(pid);
    hand.wait(10s);
    if (!hand.chooseFromStatusMenu({"Show hidden icons in", "Panel"})) {
        leftOut("\"Nothing hidden\"", "the status menu offers no Panel");
        return;
    }
    hand.wait(10s);
    hand.clickChevron();
    if (SimUser::ownControl(desktop, "AXStaticText", "Nothing hidden")) shoot("panel-nothing-hidden");
    else leftOut("\"Nothing hidden\"", "the panel still shows icons after their applications quit");
    // The panel's menu shows the closed applications the layout placed: dimmed tiles that open them.
    if (const auto glass = windowHolding(desktop, "AXStaticText", "Nothing hidden")) {
        const auto windows = SimUser::ownWindows(desktop).size();
        if (hand.chooseFromMenuAt({glass->maxX() - 4, glass->maxY() - 4}, {"Show Closed Apps"})) {
            // The choice's commit may put the panel away with the icons; the chevron opens it again.
            hand.wait(1s);
            if (SimUser::ownWindows(desktop).size() < windows) hand.clickChevron();
            shoot("panel-closed-apps");
        }
    }
    hand.clickChevron();
}

// The battery moved to Hidden from its show-when row, which turns its rule on: its tile carries
// the rule's bolt mark.
void Gallery::ruleMark() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    if (!hand.openSettingsTab("Menu Bar")) return leftOut("the rule mark on a tile", "no settings window");
    const auto wait = [&](std::chrono::milliseconds span) { hand.wait(span); };
    const auto window = windowHolding(desktop, "AXButton", "General");
    for (int turn = 0; turn < 12 && window; ++turn) {
        const auto link = SimUser::ownControl(desktop, "AXButton", "Move to Hidden");
        if (link && link->frame.maxY() < window->maxY() - 20) break;
        SimUser::scrollAt(desktop, {window->minX() + 196 + (window->width() - 196) / 2, window->midY() + 60}, -120);
        hand.wait(200ms);
    }
    hand.wait(800ms);
    if (!hand.press("AXButton", "Move to Hidden")) return leftOut("the rule mark on a tile", "no \"Move to Hidden\"");
    hand.wait(30s);
    wheelPane(desktop, wait, false);
    shoot("editor-rule-mark");
}

// The user adds a launcher for the notes app from the App launchers card; it joins Hidden, which
// the user brings back to the bar and reveals there: the bar shows the application's own icon in
// its colours.
void Gallery::launcher() {
    auto& desktop = stage.desktop;
    const Hand hand{desktop, stage.application, player};
    const auto wait = [&](std::chrono::milliseconds span) { hand.wait(span); };
    const auto add = hand.openSettingsTab("Menu Bar") && wheelToAppLaunchers(desktop, wait)
                         ? SimUser::ownControl(desktop, "AXButton", "Add a new app launcher")
                         : std::nullopt;
    if (!add) {
        leftOut("a launcher on the bar", "no \"Add a new app launcher\" in the Menu Bar pane");
        return;
    }
    // On its words, where a person clicks.
    hand.click({add->frame.minX() + 80, add->frame.midY()});
    hand.wait(300ms);
    if (!hand.chooseInMenu({"Quillnote"})) {
        hand.closeMenu();
        leftOut("a launcher on the bar", "the launcher menu offers no Quillnote");
        return;
    }
    hand.wait(2s);
    closeSettings(desktop, hand);
    hand.chooseFromStatusMenu({"Show hidden icons in", "Menu bar"});
    hand.wait(5s);
    hand.clickChevron();
    shoot("launcher-on-bar");
    hand.clickChevron();
}

} // namespace trelis::SimGalleryScenario
