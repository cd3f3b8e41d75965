// The bar bookkeeping end to end on the simulated desktop, on virtual time: applications that
// launch and quit, a bar that fills up behind the system's «, a chevron the bar lost after wake,
// System Settings' switches, and the grouper putting a stray back.

#include "app/support/AppFixture.h"

#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "TrelisEngine/EngineEvent.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/PreferenceDomains.h"
#include "platform/UserDefaults.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimPreferences.h"
#include "sim/SimWindowServer.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class BarBookkeepingScenarioTest : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }

    std::int32_t pidOf(const std::string& bundle) { return desktop->item(keys.at(bundle))->pid; }
    // The engine reports the bar at rest: the hub walks it and takes it in.
    void walkAtRest() {
        hub->handleEngineEvent(EngineEvent::mirrorAtRest());
        time.runFor(500ms);
    }
    std::size_t position(SimItemKey key) {
        auto order = desktop->order();
        return static_cast<std::size_t>(std::ranges::find(order, key) - order.begin());
    }
    // The user's option-click on the chevron, which reveals Hidden and Always Hidden, then 1 s.
    void optionClickChevron() {
        auto chevron = hub->statusItem.get();
        ASSERT_TRUE(chevron && chevron->item);
        const auto frame = chevron->item->windowFrame();
        ASSERT_TRUE(frame);
        userClick(Point{frame->midX(), 982 - frame->midY()}, false, EventFlags::option);
        time.runFor(1s);
    }
    bool leftOfChevron(const std::string& bundle) {
        auto chevron = chevronKey();
        return chevron && position(keys.at(bundle)) < position(*chevron);
    }
    std::optional<SimItemKey> chevronKey() {
        auto item = hub->statusItem.get();
        return item ? statusBar->desktopKey(*item->item) : std::nullopt;
    }
    // The stored settings with the section divider switched on, before the hub starts.
    static void storeDividerOn() {
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        loaded.settings.showSectionDivider = true;
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    }
    // The program's windows on screen at the status level that are 2 pt wide: the dividers.
    std::vector<WindowState> dividerWindows() const {
        std::vector<WindowState> found;
        for (const auto& layer : desktop->windowServer().stack())
            if (layer.state.ownerPID == desktop->ownPID() && layer.state.onScreen && layer.state.spec.level == 25 &&
                layer.state.spec.frame.width() == 2)
                found.push_back(layer.state);
        return found;
    }
};

TEST_F(BarBookkeepingScenarioTest, ARelaunchedApplicationWhoseItemNeverComesBackIsAdoptedTwiceThenLeft) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    startHub();
    walkAtRest();
    desktop->quit(pidOf("com.example.meetvia"));
    time.runFor(1s);
    desktop->launch({0, "com.example.meetvia", "Meetvia", "/Applications/Meetvia.app", "/Applications/Meetvia.app/Contents/MacOS/Meetvia",
                     true});
    time.runFor(40s);
    EXPECT_EQ(countLogged("adoptWindow: com.example.meetvia never registered — giving up"), 1);
    EXPECT_EQ(countLogged("adoptWindow: dropping assertion for com.example.meetvia"), 2);
}

TEST_F(BarBookkeepingScenarioTest, ARelaunchedHiddenItemThatRegistersIsAdoptedOnce) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    startHub();
    walkAtRest();
    desktop->quit(pidOf("com.example.meetvia"));
    // Concealed, the new item is not on the bar at the first look: the engine opens one window.
    keys["com.example.meetvia"] = SimDemoBar::addApp(*desktop, "com.example.meetvia", "Meetvia", "MeetviaItem");
    time.runFor(30s);
    EXPECT_EQ(countLogged("adoptWindow: com.example.meetvia adopted — re-asserting"), 1);
    EXPECT_FALSE(loggedPrefix("adoptWindow: com.example.meetvia never registered"));
    EXPECT_FALSE(onBar("com.example.meetvia"));
}

TEST_F(BarBookkeepingScenarioTest, ASecondInstanceBesideTheRunningOwnerIsASiblingLoggedOnce) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    startHub();
    walkAtRest();
    const auto owner = pidOf("com.example.meetvia");
    desktop->removeItem(keys.at("com.example.meetvia"));  // its item is gone from the bar for now
    for (int i = 0; i < 2; ++i) {
        desktop->launch({0, "com.example.meetvia", "Meetvia", "/Applications/Meetvia.app",
                         "/Applications/Meetvia.app/Contents/MacOS/Meetvia", true});
        time.runFor(10s);
    }
    EXPECT_EQ(countLogged("adoptWindow: com.example.meetvia owner pid=" + std::to_string(owner) +
                          " still running — sibling launch, nothing to adopt (logged once)"),
              1);
    EXPECT_FALSE(loggedPrefix("adoptWindow: dropping assertion"));
}

TEST_F(BarBookkeepingScenarioTest, AProcessNumberReusedByAnotherApplicationIsNoSibling) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    startHub();
    walkAtRest();
    const auto owner = pidOf("com.example.meetvia");
    desktop->quit(owner);
    // Another application gets the old number before the relaunch.
    desktop->launch({owner, "com.example.other", "Other", "/Applications/Other.app",
                     "/Applications/Other.app/Contents/MacOS/Other", true});
    desktop->launch({0, "com.example.meetvia", "Meetvia", "/Applications/Meetvia.app", "/Applications/Meetvia.app/Contents/MacOS/Meetvia",
                     true});
    time.runFor(10s);
    EXPECT_FALSE(loggedPrefix("adoptWindow: com.example.meetvia owner pid="));
    EXPECT_TRUE(logged("adoptWindow: dropping assertion for com.example.meetvia"));
}

TEST_F(BarBookkeepingScenarioTest, IconsHeldInTheBarAreLetGoWhenTheirLastInstanceQuits) {
    startHub();
    const ItemID duskshift("status:com.example.duskshift::DuskshiftItem");
    hub->itemsInBar = {duskshift, ItemID("status:com.example.pagewright::PagewrightItem")};
    desktop->quit(pidOf("com.example.duskshift"));
    time.runFor(1s);
    EXPECT_EQ(hub->itemsInBar, std::set<ItemID>{ItemID("status:com.example.pagewright::PagewrightItem")});
}

TEST_F(BarBookkeepingScenarioTest, AFullBarStacksIconsAndTheChevronBehindTheSystemToggle) {
    startHub();
    time.runFor(3s);  // own items settle
    desktop->setBarRoom(1, 1300);
    walkAtRest();
    EXPECT_EQ(hub->overflowTrappedCount.get(), 0);  // a first sighting is only noted
    walkAtRest();
    time.runFor(3s);
    ASSERT_GT(hub->overflowTrappedCount.get(), 1);
    EXPECT_EQ(countLogged("overflow: " + std::to_string(hub->overflowTrappedCount.get()) +
                          " icon(s) behind the native « — "),
              1);
    EXPECT_TRUE(hub->chevronTrapped.get());
    EXPECT_EQ(countLogged("overflow: chevron behind the « (at x="), 1);
    EXPECT_EQ(hub->overflowNoticeCount.get(), hub->overflowTrappedCount.get());

    desktop->setBarRoom(1, std::nullopt);
    walkAtRest();
    time.runFor(3s);
    walkAtRest();
    EXPECT_EQ(hub->overflowTrappedCount.get(), 0);
    EXPECT_TRUE(logged("overflow: cleared"));
    EXPECT_TRUE(logged("overflow: chevron back on the bar"));
    EXPECT_FALSE(hub->chevronTrapped.get());
}

// The bar filling up puts the chevron's own window behind the system's «: the window server's word
// that it went out of sight is enough for the trap check, without a walk of the bar.
TEST_F(BarBookkeepingScenarioTest, TheChevronsWindowGoingOutOfSightHasTheTrapChecked) {
    startHub();
    time.runFor(3s);
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron);
    ASSERT_EQ(chevron->isOccluded(), std::optional<bool>(true)) << "in sight on the bar";
    clearLog();
    desktop->setBarRoom(1, 1300);
    time.runFor(3s);
    EXPECT_EQ(chevron->isOccluded(), std::optional<bool>(false));
    EXPECT_TRUE(hub->chevronTrapped.get());
    EXPECT_EQ(countLogged("overflow: chevron behind the « (at x="), 1);
}

// An agent that speaks another language labels its « in that language; its own table says how.
TEST_F(BarBookkeepingScenarioTest, TheTogglesLabelsInTheAgentsLanguageAreReadFromItsTable) {
    desktop->setOverflowLabels({"Menüleistenobjekte anzeigen", "Menüleistenobjekte ausblenden"});
    DefaultsValue::Dictionary german{{"menuBar.showOverflowItemsAccessibilityLabel", "Menüleistenobjekte anzeigen"},
                                     {"menuBar.hideOverflowItemsAccessibilityLabel", "Menüleistenobjekte ausblenden"}};
    desktop->setBundleResourceList("/System/Library/CoreServices/MenuBarAgent.app", "MenuBarCore.loctable",
                                   DefaultsValue(DefaultsValue::Dictionary{{"de", german}}));
    startHub();
    time.runFor(3s);
    desktop->setBarRoom(1, 1300);
    walkAtRest();
    walkAtRest();
    time.runFor(3s);
    EXPECT_TRUE(hub->chevronTrapped.get());
    EXPECT_EQ(countLogged("overflow: chevron behind the « (at x="), 1);
}

TEST_F(BarBookkeepingScenarioTest, AChevronTheBarLostAfterWakeIsReHostedOnce) {
    startHub();
    walkAtRest();
    auto key = chevronKey();
    ASSERT_TRUE(key.has_value());
    desktop->removeItem(*key);  // the system left the chevron on no bar
    desktop->sleepAndWake();
    desktop->lockScreen();
    desktop->unlockScreen();
    time.runFor(20s);
    EXPECT_EQ(countLogged("chevron: not on any bar after screen unlocked (no window, walk "), 1);
    EXPECT_EQ(countLogged("chevron: still not on any bar after screen unlocked"), 1);
    EXPECT_TRUE(loggedPrefix("chevron: re-hosted — on the bar (window at x="));
    EXPECT_TRUE(chevronOnBar());
    EXPECT_EQ(hub->chevronRehosts->size(), 1u);
    EXPECT_FALSE(hub->rehostingChevron.get());
}

TEST_F(BarBookkeepingScenarioTest, WakingWithTheChevronOnItsBarLogsNothing) {
    startHub();
    walkAtRest();
    desktop->sleepAndWake();
    time.runFor(20s);
    EXPECT_FALSE(loggedPrefix("chevron: "));
}

TEST_F(BarBookkeepingScenarioTest, LeavingSystemSettingsReadsItsSwitchesAndWalksOnce) {
    desktop->preferences().setValue("com.apple.controlcenter", "Battery", DefaultsValue(18));
    desktop->preferences().setValue("com.apple.controlcenter", "WiFi", DefaultsValue(8));
    startHub();
    const std::string line = "bar: System Settings › Menu Bar switches "
                             "status:com.apple.MenuBarAgent::com.apple.menuextra.battery=on "
                             "status:com.apple.MenuBarAgent::com.apple.menuextra.wifi=off";
    EXPECT_TRUE(logged(line));
    auto settingsApp = desktop->launch({0, "com.apple.systempreferences", "System Settings",
                                        "/System/Applications/System Settings.app", std::nullopt, true});
    desktop->preferences().setValue("com.apple.controlcenter", "WiFi", DefaultsValue(2));
    desktop->deactivate(settingsApp);
    time.runFor(500ms);
    desktop->deactivate(settingsApp);  // twice within a second: one walk, a second after the last
    time.runFor(3s);
    EXPECT_TRUE(logged("bar: System Settings › Menu Bar switches "
                       "status:com.apple.MenuBarAgent::com.apple.menuextra.battery=on "
                       "status:com.apple.MenuBarAgent::com.apple.menuextra.wifi=on"));
    EXPECT_EQ(countLogged("bar: left System Settings, walking for icons it added or removed"), 1);

    auto other = desktop->item(keys.at("com.example.duskshift"))->pid;
    desktop->deactivate(other);
    time.runFor(3s);
    EXPECT_EQ(countLogged("bar: left System Settings"), 1);
}

TEST_F(BarBookkeepingScenarioTest, TheGrouperPutsAStrayBackRightOfTheChevron) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    storeAssignments({});
    startHub();
    walkAtRest();
    time.runFor(20s);
    auto chevron = chevronKey();
    ASSERT_TRUE(chevron.has_value());
    // A relaunched application's item lands where the system puts new items: left of the chevron.
    desktop->quit(pidOf("com.example.pagewright"));
    const SimItemKey stray = SimDemoBar::addApp(*desktop, "com.example.pagewright", "Pagewright", "PagewrightItem");
    ASSERT_LT(position(stray), position(*chevron));
    clearLog();
    walkAtRest();
    time.runFor(20s);
    EXPECT_TRUE(logged("group: relocating [bundle:com.example.pagewright] (attempt 1/2)"));
    EXPECT_TRUE(logged("group: pass applied=1 failed=0 skipped=0"));
    // The chevron's item may have been made anew meanwhile: look it up again.
    chevron = chevronKey();
    ASSERT_TRUE(chevron.has_value());
    EXPECT_GT(position(stray), position(*chevron));
    EXPECT_TRUE(logged("group: no strays"));
}


// After the grouper's drags: the agent keeps the new positions, the pass counts as a satisfied
// edit, and the application the user worked in is given the front back from the dragged one.
TEST_F(BarBookkeepingScenarioTest, AfterTheGrouperMovesAStrayTheFrontGoesBackAndThePositionsAreKept) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    storeAssignments({});
    startHub();
    walkAtRest();
    time.runFor(20s);
    const std::int32_t user = pidOf("com.example.boxwell");
    desktop->activate(user);
    desktop->quit(pidOf("com.example.pagewright"));
    const SimItemKey stray = SimDemoBar::addApp(*desktop, "com.example.pagewright", "Pagewright", "PagewrightItem");
    desktop->setDragOutcome(stray, {.activatesOwner = true});
    const int stored = desktop->preferences().synchronizeCount("com.apple.MenuBarAgent");
    clearLog();
    walkAtRest();
    time.runFor(20s);
    ASSERT_TRUE(logged("group: pass applied=1 failed=0 skipped=0"));
    EXPECT_TRUE(loggedPrefix("group: edit satisfied for ["));
    EXPECT_TRUE(logged("group: focus handed back to Boxwell — front"));
    ASSERT_TRUE(desktop->frontmostApplication());
    EXPECT_EQ(desktop->frontmostApplication()->processIdentifier, user);
    EXPECT_GT(desktop->preferences().synchronizeCount("com.apple.MenuBarAgent"), stored);
}

// The program's own status menu holds the bar while it is open: no icon moves under it.
TEST_F(BarBookkeepingScenarioTest, TheGrouperWaitsWhileTheStatusMenuIsOpen) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    storeAssignments({});
    startHub();
    walkAtRest();
    time.runFor(20s);
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron && chevron->item);
    ASSERT_TRUE(clickStatusItem(*chevron->item, true));
    ASSERT_NE(application->openMenu(), nullptr);
    desktop->quit(pidOf("com.example.pagewright"));
    SimDemoBar::addApp(*desktop, "com.example.pagewright", "Pagewright", "PagewrightItem");
    clearLog();
    walkAtRest();
    time.runFor(20s);
    EXPECT_TRUE(logged("group: waiting — menu open"));
    EXPECT_FALSE(loggedPrefix("group: relocating"));

    application->dismissMenu();
    time.runFor(20s);
    EXPECT_TRUE(logged("group: relocating [bundle:com.example.pagewright] (attempt 1/2)"));
}

// Another application's menu, opened by the user's click on its icon, holds the grouper as long as
// it stays open: first as the bar's own hold on the reveal, and past the minute that hold lasts, as
// a menu window on screen. The stray is moved once the menu is gone.
TEST_F(BarBookkeepingScenarioTest, TheGrouperWaitsWhileAnotherApplicationsMenuIsOpen) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    storeAssignments({});
    startHub();
    walkAtRest();
    time.runFor(20s);
    const auto duskshift = keys.at("com.example.duskshift");
    desktop->setPressReaction(duskshift, SimDesktop::PressReaction::menu);
    const auto icon = desktop->frameOnMain(duskshift);
    ASSERT_TRUE(icon);
    userClick({icon->midX(), icon->midY()});
    desktop->quit(pidOf("com.example.pagewright"));
    SimDemoBar::addApp(*desktop, "com.example.pagewright", "Pagewright", "PagewrightItem");
    clearLog();
    walkAtRest();
    time.runFor(90s);
    EXPECT_TRUE(logged("group: waiting — pointer or drag in the bar: menu"));
    EXPECT_TRUE(loggedPrefix("group: waiting — menu window on screen (")) << ::testing::PrintToString(lines());
    EXPECT_FALSE(loggedPrefix("group: relocating"));

    desktop->closeWindowsOf(pidOf("com.example.duskshift"));
    time.runFor(20s);
    EXPECT_TRUE(logged("group: relocating [bundle:com.example.pagewright] (attempt 1/2)"));
}

// The stored layout puts away icons that stand among the visible ones: the bar seen before the
// first conceal tells the grouper where they stand, and it puts them left of the chevron before
// the user first reveals them.
TEST_F(BarBookkeepingScenarioTest, TheFirstOptionClickShowsPutAwayIconsLeftOfTheChevron) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    storeAssignments({{"com.example.meetvia", Section::hidden}, {"com.example.gaugely", Section::alwaysHidden}});
    startHub();
    walkAtRest();
    time.runFor(10s);
    optionClickChevron();
    ASSERT_TRUE(onBar("com.example.meetvia"));
    ASSERT_TRUE(onBar("com.example.gaugely"));
    EXPECT_TRUE(leftOfChevron("com.example.meetvia"));
    EXPECT_TRUE(leftOfChevron("com.example.gaugely"));
}

// With only Always Hidden icons put away, the divider stands between the last of them and the
// chevron, and it takes the chevron's ink from the width of its picture, not of its window, which
// pads the picture on both sides.
TEST_F(BarBookkeepingScenarioTest, TheDividerBesideTheChevronReadsTheChevronsInkFromItsPicture) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    storeAssignments({{"com.example.gaugely", Section::alwaysHidden}});
    storeDividerOn();
    startHub();
    walkAtRest();
    time.runFor(10s);
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron);
    const auto window = chevron->buttonScreenFrame();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->width(), 22) << "the window pads the 16 pt picture";
    clearLog();
    optionClickChevron();
    time.runFor(3s);
    const std::string beside = " and " + std::to_string(static_cast<int>(window->minX())) + "…" +
                               std::to_string(static_cast<int>(window->maxX())) + ", ink ";
    std::optional<std::string> shown;
    for (const auto& line : lines())
        if (line.starts_with("divider: display 1 shown at ") && line.find(beside) != std::string::npos) shown = line;
    ASSERT_TRUE(shown) << ::testing::PrintToString(lines());
    EXPECT_TRUE(shown->ends_with(beside + "?/16")) << *shown;
}

// The user option-clicks the chevron: both hidden sections come out and a double line, dark then
// light, stands on the bar where the Always Hidden icons end; when they go back, so does the line.
TEST_F(BarBookkeepingScenarioTest, BothHiddenSectionsOutDrawADarkAndLightLineWhereAlwaysHiddenEnds) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);
    storeAssignments({{"com.example.meetvia", Section::hidden}, {"com.example.gaugely", Section::alwaysHidden}});
    storeDividerOn();
    startHub();
    walkAtRest();
    time.runFor(10s);
    EXPECT_TRUE(dividerWindows().empty());
    optionClickChevron();
    time.runFor(3s);
    ASSERT_TRUE(onBar("com.example.gaugely"));
    const auto dividers = dividerWindows();
    ASSERT_EQ(dividers.size(), 1u) << ::testing::PrintToString(lines());
    const Rect screen = dividers[0].spec.frame;  // bottom-left based
    const Rect global = Rect::make(screen.minX(), 982 - screen.maxY(), screen.width(), screen.height());
    const auto alwaysHidden = desktop->frameOnMain(keys.at("com.example.gaugely"));
    ASSERT_TRUE(alwaysHidden);
    EXPECT_NEAR(global.minX(), alwaysHidden->maxX(), 4);
    EXPECT_GT(global.minY(), alwaysHidden->minY());
    EXPECT_LT(global.maxY(), alwaysHidden->maxY());
    EXPECT_TRUE(loggedPrefix("divider: display 1 shown at " + std::to_string(static_cast<int>(global.minX())) + "," +
                       std::to_string(static_cast<int>(global.minY())) + " between "))
        << ::testing::PrintToString(lines());

    SimCompositor::Request drawn{.displayID = 1, .area = global, .scale = 2, .width = 0, .height = 0, .excluded = {}};
    auto bare = drawn;
    bare.excluded = {dividers[0].number};
    const auto withLine = SimCompositor::compose(*desktop, drawn);
    const auto without = SimCompositor::compose(*desktop, bare);
    ASSERT_TRUE(withLine && without);
    ASSERT_EQ(withLine->width, 4);
    for (int y = 0; y < withLine->height; ++y)
        for (int c = 0; c < 3; ++c) {
            EXPECT_LT(withLine->pixel(1, y)[c], without->pixel(1, y)[c]) << "dark half, row " << y;
            EXPECT_GT(withLine->pixel(2, y)[c], without->pixel(2, y)[c]) << "light half, row " << y;
        }

    // A click elsewhere puts the icons back: the line goes with them.
    userClick(Point{700, 500});
    time.runFor(3s);
    EXPECT_TRUE(dividerWindows().empty());
    EXPECT_TRUE(logged("divider: reveal ended or busy, hidden"));
}

} // namespace
} // namespace trelis::test
