// Hover, clicks on the bar and on the chevron, hot keys and every rehide trigger, driven through
// the simulated desktop's input pipeline (its taps, monitors and hot keys) on virtual time.

#include "app/reveal/RevealFixture.h"

#include "Trelis/reveal/MenuBarBandMonitor.h"
#include "TrelisEngine/EngineEvent.h"
#include "platform/GlobalHotKeys.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class RevealScenarioTest : public RevealFixture {};

TEST_F(RevealScenarioTest, RestingOnTheBarRevealsAfterTheHoverDelayAndLeavingConcealsAgain) {
    auto hub = started();
    auto edge = chevronFrame();
    ASSERT_TRUE(edge);
    ASSERT_GT(edge->minX(), 800);  // the hover zone runs from the middle (756) to the chevron

    move(800, 400);
    move(800, 10);
    EXPECT_TRUE(logged("band: hover zone entered at x=800 (mid 756)"));
    time.runFor(50ms);
    EXPECT_FALSE(hub->isRevealed());  // the dwell is at least 0.1 s
    time.runFor(2s);
    EXPECT_TRUE(hiddenOut());
    EXPECT_FALSE(onBar("com.example.tunnelo"));
    EXPECT_TRUE(loggedPrefix("perf reveal(hover): trigger→dispatch "));
    EXPECT_TRUE(logged("reveal: bar from display 1 (hover)"));

    // Resting on the bar holds the rehide, with one deferral line however often it checks.
    time.runFor(10s);
    EXPECT_TRUE(hiddenOut());
    EXPECT_EQ(countLogged("rehide: deferred — editor=false policy=collapse apply=false panel=false band=band"), 1);

    move(800, 500);
    time.runFor(3s);
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_TRUE(hub->rehide->state.isConcealed());
    EXPECT_TRUE(loggedPrefix("rehideTrigger(delayExpired) state=revealed([\"hidden\"], hover)"));
}

// A bar that hides itself leaves no gap above the screen's visible frame: the band is as tall as
// the bar the window server draws, so resting low on that bar still reveals, and no display counts
// as having no bar.
TEST_F(RevealScenarioTest, OnABarThatHidesItselfRestingAnywhereOnTheBarTheWindowServerDrawsReveals) {
    desktop->setBarAutoHidden(1, true);
    desktop->setBarWindowHeight(1, 32);
    auto hub = started();
    move(800, 400);
    move(800, 28);
    time.runFor(2s);
    EXPECT_TRUE(logged("band: hover zone entered at x=800 (mid 756)"));
    EXPECT_TRUE(hiddenOut());
    time.runFor(2s);
    EXPECT_FALSE(loggedPrefix("band: a display had no bar drawn"));
}

TEST_F(RevealScenarioTest, HoverWaitsInTheZoneOnlyAndIsOffWithItsSetting) {
    auto hub = started();
    move(400, 10);  // left half of the bar: in the band, not in the hover zone
    time.runFor(1s);
    EXPECT_FALSE(hub->isRevealed());
    EXPECT_FALSE(loggedPrefix("band: hover zone entered"));
    EXPECT_TRUE(hub->bandMonitor->pointerInBand);

    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    move(800, 10);
    time.runFor(1s);
    EXPECT_TRUE(logged("band: hover zone entered at x=800 (mid 756)"));
    EXPECT_FALSE(hub->isRevealed());
    EXPECT_FALSE(loggedPrefix("band: hover refused"));
}

TEST_F(RevealScenarioTest, EmptyBarClicksToggleAndAClickElsewhereConceals) {
    auto hub = started();
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });

    click(800, 10);
    time.runFor(1s);
    EXPECT_TRUE(logged("band: empty-area click raw=1 accepted=1"));
    EXPECT_TRUE(hiddenOut());
    EXPECT_TRUE(loggedPrefix("toggle(click) state=transitioning(reveal([\"hidden\"], click)"));

    click(400, 600);  // an ordinary window somewhere below the bar
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("rehideTrigger(clickedElsewhere) state=revealed([\"hidden\"], click)"));
    EXPECT_FALSE(onBar("com.example.meetvia"));

    // A click on an icon is no empty-bar click.
    auto slack = desktop->frameOnMain(keys.at("com.example.chatterly"));
    ASSERT_TRUE(slack);
    clearLog();
    click(slack->midX(), slack->midY());
    time.runFor(1s);
    EXPECT_FALSE(loggedPrefix("band: empty-area click"));
    EXPECT_FALSE(hub->isRevealed());
}

// A click in the thin strip left of the front application's first menu opens the Apple menu: it
// is no empty-bar click while the strip is at most 40 pt wide, and empty bar when it is wider.
TEST_F(RevealScenarioTest, AClickInTheAppleMenusCornerIsNoEmptyBarClick) {
    SimProcess process;
    process.bundleIdentifier = "com.example.quillpad";
    process.localizedName = "Quillpad";
    const auto pid = desktop->launch(process);
    desktop->bringToFront(pid);
    auto hub = started();
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });

    struct Case {
        double firstMenu;  // where the front application's first menu starts
        bool corner;
    };
    // The wider strip comes last: its click reveals.
    for (const auto& c : {Case{30, true}, Case{40, true}, Case{41, false}}) {
        SCOPED_TRACE(c.firstMenu);
        desktop->setMenuBarItems(pid, {Rect::make(c.firstMenu, 0, 60, 24)});
        clearLog();
        click(10, 10);
        time.runFor(1s);
        EXPECT_EQ(logged("band: hit-test x=10 owner=com.example.quillpad → the Apple menu's corner, not empty"), c.corner);
        EXPECT_EQ(loggedPrefix("band: empty-area click"), !c.corner);
        EXPECT_EQ(hub->isRevealed(), !c.corner);
    }
}

TEST_F(RevealScenarioTest, ACommandPressOnAnAccessoryAppsIconIsNoEmptyBarClick) {
    // Accessory applications live in the bar alone; while one of their icons is being moved the
    // hit test finds the application's menu bar instead of the icon.
    for (const auto& [bundle, name] :
         {std::pair{"com.example.pinwheel", "Pinwheel"}, std::pair{"com.example.dovetail", "Dovetail"}}) {
        SimProcess process;
        process.bundleIdentifier = bundle;
        process.localizedName = name;
        process.activationPolicy = ActivationPolicy::accessory;
        SimItemSpec spec;
        spec.pid = desktop->launch(process);
        spec.title = std::string(name) + "Item";
        keys[bundle] = desktop->addItem(spec);
    }
    storeAssignments({});  // known applications, not new ones
    auto hub = started();
    // Left of the chevron, where a click on the empty bar reveals.
    placeLeftOfChevron({"com.example.pinwheel", "com.example.dovetail"});
    time.runFor(2s);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });

    struct Case {
        std::string bundle;
        bool frontmost;
        std::string hit;
    };
    const std::vector<Case> cases{
        {"com.example.pinwheel", false,
         "band: hit-test role=AXMenuBar owner=com.example.pinwheel → a menu-bar app's icon mid-move, not empty"},
        // A regular application's icon stays an icon under the hand.
        {"com.example.chatterly", false, "band: hit-test role=AXButton owner=com.example.chatterly → empty=false"},
        // The front application's menu bar is its real one: the bar there counts as empty, and the
        // press is a click on it.
        {"com.example.dovetail", true, "band: hit-test role=AXMenuBar owner=com.example.dovetail → empty=true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        auto icon = desktop->frameOnMain(keys.at(c.bundle));
        ASSERT_TRUE(icon);
        const auto running = desktop->runningApplications();
        auto app = std::ranges::find(running, std::optional(c.bundle), &RunningApplication::bundleIdentifier);
        ASSERT_NE(app, running.end());
        desktop->bringToFront(c.frontmost ? std::optional(app->processIdentifier) : std::nullopt);
        clearLog();
        move(icon->midX(), icon->midY());
        // A ⌘-press picks the icon up; let go where it was, it stays.
        for (auto type : {EventType::leftMouseDown, EventType::leftMouseUp}) {
            InputEvent event;
            event.type = type;
            event.location = {icon->midX(), icon->midY()};
            event.flags = EventFlags::command;
            desktop->events().userEvent(event);
            time.runFor(20ms);
        }
        time.runFor(1s);
        EXPECT_TRUE(logged(c.hit));
        EXPECT_EQ(loggedPrefix("band: empty-area click"), c.frontmost);
    }
}

TEST_F(RevealScenarioTest, DoubleClickOnEmptyBarBringsAlwaysHiddenToo) {
    auto hub = started();
    hub->settings.modify([](SettingsStore& s) {
        s.revealTriggers.hoverEnabled = false;
        s.revealTriggers.doubleClickForAlwaysHidden = true;
    });
    click(800, 10, 1);
    click(800, 10, 2);
    time.runFor(2s);
    EXPECT_TRUE(logged("band: empty-area click raw=1 accepted=1"));
    EXPECT_TRUE(logged("band: empty-area click raw=2 accepted=2"));
    EXPECT_TRUE(hiddenOut());
    EXPECT_TRUE(onBar("com.example.tunnelo"));
}

TEST_F(RevealScenarioTest, TheChevronTogglesAndAToggleUnderThePointerHoldsHoverOff) {
    auto hub = started();
    auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    click(chevron->midX(), chevron->midY());
    time.runFor(1s);
    EXPECT_TRUE(hiddenOut());
    EXPECT_FALSE(loggedPrefix("band: empty-area click"));  // the chevron is an icon, not empty bar

    chevron = chevronFrame();  // the icons that came out moved it
    ASSERT_TRUE(chevron);
    time.runFor(1s);
    click(chevron->midX(), chevron->midY());
    time.runFor(1s);
    EXPECT_FALSE(onBar("com.example.meetvia"));
    // The pointer stayed in the band: no hover reveal until it has left the bar once.
    move(800, 10);
    time.runFor(2s);
    EXPECT_FALSE(hub->isRevealed());
    EXPECT_TRUE(logged("band: hover refused — concealed under the pointer, waits for it to leave the bar"));
    move(800, 500);
    move(800, 10);
    time.runFor(2s);
    EXPECT_TRUE(hiddenOut());
}

// The assertion made for the reveal leaves the Hidden icons out; the conceal that follows wants
// them hidden again. That is a change of plan, not an assertion the system tore down.
TEST_F(RevealScenarioTest, AConcealAfterARevealHeldFourSecondsIsNoTornDownAssertion) {
    auto hub = started();
    auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    click(chevron->midX(), chevron->midY());
    time.runFor(4s);
    ASSERT_TRUE(hiddenOut());
    chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    click(chevron->midX(), chevron->midY());
    time.runFor(3s);
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_FALSE(loggedPrefix("converge: concealable items visible under live bookkeeping"));
    EXPECT_TRUE(loggedPrefix("converge: swapping"));
}

// With the chevron trapped behind the system's «, a reveal on the bar would show icons nobody can
// reach: the whole bar lies past the hover zone, for the pointer and for a click.
TEST_F(RevealScenarioTest, WithTheChevronBehindTheOverflowToggleNeitherHoverNorAnEmptyClickReveals) {
    auto hub = started();
    desktop->setBarRoom(1, 1300);
    for (int i = 0; i < 2; ++i) {
        hub->handleEngineEvent(EngineEvent::mirrorAtRest());
        time.runFor(2s);
    }
    ASSERT_TRUE(hub->chevronTrapped.get());
    for (double x : {800.0, 1000.0}) {
        move(x, 400);
        move(x, 10);
        time.runFor(2s);
        EXPECT_TRUE(loggedPrefix("band: entered past the hover zone at x=" + std::to_string(static_cast<int>(x))));
        EXPECT_FALSE(hub->isRevealed()) << x;
    }
    click(800, 10);
    time.runFor(2s);
    EXPECT_TRUE(logged("band: click refused — right of the chevron"));
    EXPECT_FALSE(hub->isRevealed());
}

TEST_F(RevealScenarioTest, AnExpandedOverflowToggleHoldsTheRevealWhileThePointerIsInTheHousingGap) {
    desktop->setCameraHousing(1, Size{200, 32});  // the gap runs from x=656 to x=856
    auto hub = started();
    desktop->setBarRoom(1, 1300);
    desktop->setOverflowExpanded(true);
    ASSERT_TRUE(desktop->overflowToggle(1));

    move(756, 600);
    key(43, optionCommand);
    time.runFor(1s);
    ASSERT_TRUE(hiddenOut());
    move(756, 10);  // in the gap: off the band, yet over what the « shows
    time.runFor(10s);  // twice the default rehide delay
    EXPECT_TRUE(hiddenOut());
    EXPECT_TRUE(loggedPrefix("rehide: deferred — editor=false policy=collapse apply=false panel=false band=overflow"));

    desktop->setOverflowExpanded(false);
    time.runFor(6s);
    EXPECT_FALSE(onBar("com.example.meetvia"));
}

TEST_F(RevealScenarioTest, HotKeysToggleHiddenAndBringAlwaysHiddenToo) {
    auto hub = started();
    move(400, 600);
    key(43, optionCommand);  // ⌥⌘,
    time.runFor(1s);
    EXPECT_TRUE(hiddenOut());
    EXPECT_FALSE(onBar("com.example.tunnelo"));
    EXPECT_TRUE(loggedPrefix("toggle(hotkey) state=transitioning(reveal([\"hidden\"], hotkey)"));

    key(43, optionCommand | EventFlags::control);  // ⌃⌥⌘, widens to Always Hidden
    time.runFor(1s);
    EXPECT_TRUE(onBar("com.example.tunnelo"));

    key(43, optionCommand | EventFlags::control);  // and takes both back
    time.runFor(1s);
    EXPECT_FALSE(onBar("com.example.tunnelo"));
    EXPECT_FALSE(onBar("com.example.meetvia"));
    // The front application never saw the hot keys.
    for (const auto& delivered : desktop->events().delivered())
        EXPECT_NE(delivered.event.type, EventType::keyDown);
}

TEST_F(RevealScenarioTest, TheRehideDelayConcealsAHotKeyReveal) {
    auto hub = started();
    move(400, 600);
    key(43, optionCommand);
    time.runFor(1s);
    ASSERT_TRUE(hiddenOut());
    time.runFor(6s);  // the default delay is 5 s
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_TRUE(loggedPrefix("rehideTrigger(delayExpired) state=revealed([\"hidden\"], hotkey)"));
}

TEST_F(RevealScenarioTest, ARefusedHotKeySetsItsConflictFlag) {
    desktop->hotKeys().holdElsewhere(43, 0x900);
    auto hub = started();
    EXPECT_TRUE(hub->hotkeyConflict.get());
    EXPECT_FALSE(hub->settingsHotkeyConflict.get());
    EXPECT_TRUE(logged("hotkey: ⌥⌘, (toggle) not registered (status -9878) — held by another app?"));
    EXPECT_TRUE(desktop->hotKeys().isRegistered(8, 0x20000));  // fn C, with no setting behind it

    // Saving settings without touching the hot keys registers nothing again.
    int before = desktop->hotKeys().registrationCount();
    hub->applySettings();
    EXPECT_TRUE(hub->hotkeyConflict.get());
    EXPECT_EQ(desktop->hotKeys().registrationCount(), before);

    // Clearing the refused one clears its flag; changing only a display text re-registers.
    hub->settings.modify([](SettingsStore& s) {
        s.hotkey = HotkeySpec::cleared;
        s.searchHotkey = HotkeySpec{40, 0x900, "⌥⌘K "};
    });
    hub->applySettings();
    EXPECT_FALSE(hub->hotkeyConflict.get());
    EXPECT_EQ(hub->registeredSearchHotkey.get(), (HotkeySpec{40, 0x900, "⌥⌘K "}));
}

TEST_F(RevealScenarioTest, ItemShortcutsAreRefusedWithTheirReasonOrRegisteredAndPress) {
    auto hub = started();
    ItemID zoom = ItemID::bundle("com.example.meetvia");
    ItemID docker = ItemID::bundle("com.example.crateship");
    auto before = hub->settings->itemHotkeys;

    using Refusal = AppState::ItemHotkeyRefusal;
    EXPECT_EQ(hub->setItemShortcut(HotkeySpec{6, 0x100, "⌘Z"}, zoom), (Refusal{Refusal::StandardEdit{}}));
    EXPECT_EQ(hub->setItemShortcut(HotkeySpec{43, 0x900, "⌥⌘,"}, zoom), (Refusal{Refusal::Trelis{"Show Hidden Items"}}));
    EXPECT_EQ(hub->settings->itemHotkeys, before);

    desktop->hotKeys().holdElsewhere(5, 0x1800);
    EXPECT_EQ(hub->setItemShortcut(HotkeySpec{5, 0x1800, "⌃⌥G"}, zoom), (Refusal{Refusal::OtherApp{}}));
    EXPECT_EQ(hub->settings->itemHotkeys, before);

    EXPECT_EQ(hub->setItemShortcut(HotkeySpec{40, 0x1800, "⌃⌥K"}, zoom), std::nullopt);
    EXPECT_EQ(hub->setItemShortcut(HotkeySpec{40, 0x1800, "⌃⌥K"}, docker), (Refusal{Refusal::Item{zoom}}));
    EXPECT_EQ(hub->setItemShortcut(HotkeySpec{40, 0x1800, "⌃⌥K"}, zoom), std::nullopt);  // its own again
    EXPECT_EQ(hub->setItemShortcut(HotkeySpec{41, 0x1800, "⌃⌥L"}, docker), std::nullopt);
    EXPECT_EQ(hub->itemHotkeyState->at(zoom).slot, 100u);
    EXPECT_EQ(hub->itemHotkeyState->at(docker).slot, 101u);
    EXPECT_TRUE(logged("hotkey: item bundle:com.example.meetvia shortcut ⌃⌥K"));

    desktop->hotKeys().press(40, 0x1800);
    desktop->hotKeys().release(40, 0x1800);
    time.runFor(50ms);
    EXPECT_EQ(countLogged("hotkey: item shortcut → bundle:com.example.meetvia"), 1);

    EXPECT_EQ(hub->setItemShortcut(std::nullopt, zoom), std::nullopt);
    EXPECT_EQ(hub->setItemShortcut(HotkeySpec{42, 0x1800, "⌃⌥M"}, ItemID::bundle("com.example.chatterly")), std::nullopt);
    EXPECT_EQ(hub->itemHotkeyState->at(ItemID::bundle("com.example.chatterly")).slot, 102u);
}

TEST_F(RevealScenarioTest, AliasesAreTrimmedAndCut) {
    auto hub = started();
    ItemID zoom = ItemID::bundle("com.example.meetvia");
    hub->setItemAlias("  " + std::string(50, 'a') + "\n", zoom);
    EXPECT_EQ(hub->settings->itemAliases.at("bundle:com.example.meetvia"), std::string(40, 'a'));
    EXPECT_TRUE(logged("search: alias for bundle:com.example.meetvia set"));
    hub->setItemAlias("   ", zoom);
    EXPECT_FALSE(hub->settings->itemAliases.contains("bundle:com.example.meetvia"));
    EXPECT_TRUE(logged("search: alias for bundle:com.example.meetvia removed"));
}

TEST_F(RevealScenarioTest, DeveloperTriggersAreObservedOnlyWithTheirSwitch) {
    auto hub = started();
    Notification toggle{"app.vesk9.Trelis.debug.toggle", "bar", {}};
    desktop->distributedCenter().post(toggle);
    time.runFor(1s);
    EXPECT_FALSE(hub->isRevealed());
}

TEST_F(RevealScenarioTest, TheDeveloperToggleAndPressNameTheirReasonAndItem) {
    UserDefaults::standard()->set("trelis.debug.toggle", true);
    UserDefaults::standard()->set("trelis.debug.openMenu", true);
    auto hub = started();
    EXPECT_TRUE(logged("panel: debug toggle on — app.vesk9.Trelis.debug.toggle, .panelShot"));
    desktop->distributedCenter().post(Notification{"app.vesk9.Trelis.debug.toggle", "bar", {}});
    time.runFor(1s);
    EXPECT_TRUE(hiddenOut());
    EXPECT_TRUE(std::holds_alternative<RehideStateMachine::State::Revealed>(hub->rehide->state.value));
    EXPECT_EQ(std::get<RehideStateMachine::State::Revealed>(hub->rehide->state.value).reason, RevealReason::itemInBar);

    desktop->distributedCenter().post(
        Notification{"app.vesk9.Trelis.debug.openMenu", "com.example.chatterly", {{"button", "secondary"}}});
    desktop->distributedCenter().post(Notification{"app.vesk9.Trelis.debug.openMenu", "com.example.nothing", {}});
    time.runFor(100ms);
    EXPECT_FALSE(loggedPrefix("press: debug — no item matches com.example.chatterly"));
    EXPECT_TRUE(logged("press: debug — no item matches com.example.nothing"));
}

} // namespace
} // namespace trelis::test
