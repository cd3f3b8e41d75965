#include "sim/SimDemoScenario.h"

#include "platform/EventSystem.h"
#include "sim/SimAccessibility.h"
#include "sim/SimEventSystem.h"
#include "sim/SimPills.h"
#include "sim/SimUser.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trelis::SimDemoScenario {

namespace {

using namespace std::chrono_literals;

// ⌃⌥1 and ⌃⌥2, as the global hot keys take them (control and option).
constexpr std::uint32_t controlOption = 0x1000 | 0x0800;
const std::string hiddenItem = "com.example.meetvia";
const std::string crowdedItem = "com.example.duskshift";

using SimUser::chevronFrame;
using SimUser::pointerAt;
using SimUser::typeKey;

// The user closes the menu an item opened.
void closeMenuOf(SimDesktop& desktop, const std::map<std::string, SimItemKey>& items, const std::string& bundle) {
    auto found = items.find(bundle);
    if (found == items.end()) return;
    if (auto spec = desktop.item(found->second)) desktop.closeWindowsOf(spec->pid);
}

void pressShortcut(SimDesktop& desktop, const Shortcut& shortcut) {
    SimUser::pressHotKey(desktop, shortcut.keyCode, shortcut.modifiers);
}

using SimUser::ownControl;

// The user clicks the button of this label in one of the program's windows; false when there is
// none to click.
bool pressButton(SimDesktop& desktop, const Player& player, std::string_view label) {
    auto button = ownControl(desktop, "AXButton", label);
    if (!button || !button->enabled) {
        player.log("demo: no \"" + std::string(label) + "\" to press — the scenario goes on without it");
        return false;
    }
    player.log("demo: \"" + std::string(label) + "\" pressed");
    pointerAt(desktop, button->middle());
    player.runFor(100ms);
    pointerAt(desktop, button->middle(), EventType::leftMouseDown);
    player.runFor(100ms);
    pointerAt(desktop, button->middle(), EventType::leftMouseUp);
    player.runFor(900ms);
    return true;
}

// The user drags with the left button held, from one point to another in a few moves.
void dragPointer(SimDesktop& desktop, const Player& player, Point from, Point to, int moves) {
    pointerAt(desktop, from);
    pointerAt(desktop, from, EventType::leftMouseDown);
    player.runFor(50ms);
    for (int move = 1; move <= moves; ++move) {
        const double part = static_cast<double>(move) / moves;
        pointerAt(desktop, {from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part},
                  EventType::leftMouseDragged);
        player.runFor(30ms);
    }
    pointerAt(desktop, to, EventType::leftMouseUp);
    player.runFor(1s);
}

} // namespace

const std::vector<Shortcut>& shortcuts() {
    static const std::vector<Shortcut> list{
        {"bundle:" + hiddenItem, 18, controlOption, "⌃⌥1"},
        {"bundle:" + crowdedItem, 19, controlOption, "⌃⌥2"},
    };
    return list;
}

void prepare(SimDesktop& desktop, const std::map<std::string, SimItemKey>& items) {
    for (const auto& bundle : {hiddenItem, crowdedItem})
        if (auto found = items.find(bundle); found != items.end())
            desktop.setPressReaction(found->second, SimDesktop::PressReaction::menu);
}

bool playOnboarding(SimDesktop& desktop, const Player& player) {
    if (!ownControl(desktop, "AXStaticText", "Your menu bar,\ntucked away.")) {
        player.log("demo: no onboarding on screen — it was completed on an earlier run");
        return false;
    }
    player.log("demo: the onboarding's first page");
    player.runFor(2s);
    player.picture("02-onboarding-welcome.png");
    pressButton(desktop, player, "Continue");

    // The access step asks the system, whose alert the user answers by turning Ambrel on; the step
    // sees the grant within about a second.
    pressButton(desktop, player, "Grant Accessibility Access");
    if (desktop.accessibility().allowFromPrompt()) player.log("demo: Ambrel allowed in the system's Accessibility alert");
    player.runFor(1500ms);
    player.picture("03-onboarding-access-granted.png");
    pressButton(desktop, player, "Continue");

    // The exercise: the star dragged left of the demo bar's chevron tucks away.
    player.runFor(1s);
    if (auto star = ownControl(desktop, "AXImage", "star")) {
        player.log("demo: the star dragged left of the chevron");
        dragPointer(desktop, player, star->middle(), {star->middle().x - 120, star->middle().y}, 8);
    }
    // The new words settle in before the picture.
    player.runFor(1s);
    player.picture("04-onboarding-tucked.png");
    pressButton(desktop, player, "Continue");
    pressButton(desktop, player, "Start using Ambrel");
    return true;
}

// The settings window on its General and Behavior tabs, where every setting lives.
void settingsSteps(SimDesktop& desktop, const Player& player) {
    if (!player.openSettings) return;
    // The panel of the step before closes first, with a click on the chevron that opened it.
    if (auto chevron = chevronFrame(desktop)) {
        const Point at{chevron->midX(), chevron->midY()};
        pointerAt(desktop, at);
        pointerAt(desktop, at, EventType::leftMouseDown);
        pointerAt(desktop, at, EventType::leftMouseUp);
        player.runFor(1s);
    }
    player.log("demo: the settings window on General");
    player.openSettings("General");
    player.runFor(1s);
    player.picture("14-settings-general.png");
    player.log("demo: the settings window on Behavior");
    player.openSettings("Behavior");
    player.runFor(1s);
    player.picture("15-settings-behavior.png");
    // The layout editor: every icon of the bar in its section, as the settings show it.
    player.log("demo: the settings open on the Menu Bar tab");
    player.openSettings("Menu Bar");
    player.runFor(2s);
    player.picture("16-menu-bar-editor.png");
    // The command bar embedded in the Search pane: the search hot key puts the keyboard in its
    // field while the pane is in front, and typing ranks as the floating bar does.
    player.log("demo: the settings open on the Search tab, searching for \"me\"");
    player.openSettings("Search");
    player.runFor(1s);
    pressShortcut(desktop, Shortcut{"", 40, 0x900, "⌥⌘K"});
    player.runFor(300ms);
    for (const auto& [code, letter] : {std::pair{46, "m"}, std::pair{14, "e"}}) {
        typeKey(desktop, code, letter);
        player.runFor(100ms);
    }
    player.runFor(500ms);
    player.picture("17-settings-search.png");
}

// A link opened while the program runs: the desktop's link handler starts the program a second
// time with the link, and that start hands it to the running one, whose command bar opens on it.
void linkStep(const Player& player) {
    if (!player.openLinkBySecondStart) return;
    const std::string link = "ambrel://search?q=crate";
    player.log("demo: a second start with the link " + link);
    player.openLinkBySecondStart(link);
    player.runFor(2s);
    player.picture("18-link-opens-search.png");
}

// A Live Activity starts (a parcel on its way): the agent puts its pill on the bar and says so in
// its log. Live mode lays a picture of the concealed bar over the bar, lets the bar come out beneath
// it, and draws the pill on the picture left of the chevron.
void liveActivityStep(SimDesktop& desktop, const Player& player) {
    if (!player.announceLiveActivity) return;
    // The command bar the link opened closes first.
    typeKey(desktop, 53, "\x1b");
    player.runFor(2s);
    const std::string bundle = "com.example.parcelo";
    SimItemSpec spec;
    spec.pid = desktop.agentPID();
    spec.shape = SimItemSpec::Shape::agentItem;
    spec.identifier = "live-activity-pill-" + bundle;
    spec.description = "Parcelo";
    // As wide as the agent makes a pill for its text, padding at both ends.
    auto fitted = SimPills::fitted(std::nullopt, {"On its way", {}, 0, std::nullopt}, desktop.now());
    spec.width = fitted.width;
    const SimItemKey pill = desktop.addItem(spec);
    desktop.pills.set(pill, std::move(fitted.pill));
    player.log("demo: a Live Activity of Parcelo starts");
    player.announceLiveActivity(bundle);
    player.runFor(8s);
    player.picture("19-live-activity-covers-the-bar.png");
}

void play(SimDesktop& desktop, const std::map<std::string, SimItemKey>& items, const Player& player) {
    auto chevron = chevronFrame(desktop);
    if (!chevron) {
        player.log("demo: no chevron on the bar — the scenario stops here");
        return;
    }
    // The user takes a moment before reaching for the bar; meanwhile the program moves the icons
    // the layout puts away, which stand among the visible ones, left of its chevron.
    player.runFor(10s);
    chevron = chevronFrame(desktop);
    if (!chevron) {
        player.log("demo: no chevron on the bar — the scenario stops here");
        return;
    }
    // Hover: the pointer rests on the bar between the middle and the chevron.
    const Point rest{chevron->minX() - 30, 10};
    pointerAt(desktop, {rest.x, 400});
    player.runFor(100ms);
    pointerAt(desktop, rest);
    player.log("demo: the pointer rests on the bar");
    player.runFor(3s);
    player.picture("06-hover-reveals-hidden.png");
    pointerAt(desktop, {rest.x, 400});
    player.log("demo: the pointer leaves the bar");
    player.runFor(10s);
    player.picture("07-rehidden.png");

    // An option-click on the chevron brings Always Hidden out with Hidden.
    chevron = chevronFrame(desktop);
    if (chevron) {
        const Point at{chevron->midX(), chevron->midY()};
        pointerAt(desktop, at);
        pointerAt(desktop, at, EventType::leftMouseDown, EventFlags::option);
        pointerAt(desktop, at, EventType::leftMouseUp, EventFlags::option);
        player.log("demo: option-click on the chevron");
        player.runFor(3s);
        player.picture("08-chevron-shows-always-hidden.png");
        pointerAt(desktop, {at.x, 400});
        pointerAt(desktop, {at.x - 300, 500}, EventType::leftMouseDown);
        pointerAt(desktop, {at.x - 300, 500}, EventType::leftMouseUp);
        // Long enough for the order keeping that a full reveal may start (10 s after it saw the
        // order drift) to be done before the next step presses an item.
        player.runFor(15s);
    }

    // The shortcut of a Hidden item presses it: it comes out on its own and its menu opens.
    player.log("demo: the shortcut " + shortcuts()[0].display + " of " + hiddenItem);
    pressShortcut(desktop, shortcuts()[0]);
    player.runFor(1s);
    player.picture("09-shortcut-opens-hidden-item.png");
    closeMenuOf(desktop, items, hiddenItem);
    player.runFor(10s);

    // A bar too full for every icon: the leftmost visible one stacks behind the system's «, and its
    // shortcut reaches it through the « opened for the press.
    if (auto crowded = items.find(crowdedItem); crowded != items.end()) {
        if (auto frame = desktop.frameOnMain(crowded->second)) {
            desktop.setBarRoom(1, frame->maxX() + 1);
            player.runFor(3s);
            player.log("demo: the shortcut " + shortcuts()[1].display + " of " + crowdedItem + ", behind the «");
            pressShortcut(desktop, shortcuts()[1]);
            player.runFor(1500ms);
            player.picture("10-shortcut-reaches-behind-overflow.png");
            closeMenuOf(desktop, items, crowdedItem);
            player.runFor(3s);
            desktop.setBarRoom(1, std::nullopt);
            player.runFor(3s);
        }
    }

    // The search hot key opens the command bar; a few letters rank the bar's icons, commands and
    // settings rows; Escape closes it again.
    player.log("demo: the command bar searches for \"tun\"");
    pressShortcut(desktop, Shortcut{"", 40, 0x900, "⌥⌘K"});
    player.runFor(500ms);
    for (const auto& [code, letter] : {std::pair{17, "t"}, std::pair{32, "u"}, std::pair{45, "n"}}) {
        typeKey(desktop, code, letter);
        player.runFor(100ms);
    }
    player.runFor(500ms);
    player.picture("11-command-bar-search.png");
    typeKey(desktop, 53, "\x1b");
    player.runFor(1s);
    // The hidden icons in the panel: the chevron opens it under the bar, and typing searches it.
    if (!player.showHiddenIconsInPanel) return;
    player.showHiddenIconsInPanel();
    player.runFor(2s);
    chevron = chevronFrame(desktop);
    if (!chevron) return;
    const Point at{chevron->midX(), chevron->midY()};
    pointerAt(desktop, at);
    pointerAt(desktop, at, EventType::leftMouseDown);
    pointerAt(desktop, at, EventType::leftMouseUp);
    player.log("demo: click on the chevron, the panel opens");
    player.runFor(1s);
    player.picture("12-panel-opened-by-chevron.png");
    player.log("demo: typing \"me\" into the panel");
    for (const auto& [code, text] : {std::pair<std::int64_t, const char*>{46, "m"}, {14, "e"}})
        for (auto type : {EventType::keyDown, EventType::keyUp}) {
            InputEvent key;
            key.type = type;
            key.keyCode = code;
            key.characters = text;
            desktop.events().userEvent(key);
            player.runFor(100ms);
        }
    player.runFor(500ms);
    player.picture("13-panel-search.png");
    settingsSteps(desktop, player);
    linkStep(player);
    liveActivityStep(desktop, player);
}

} // namespace trelis::SimDemoScenario
