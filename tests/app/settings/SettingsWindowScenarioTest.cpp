// The settings window as a person uses it on the started program: opened by its hot key and from
// the command bar, its tabs chosen in the sidebar, its rows changed and jumped to, read through
// Accessibility and operated with the pointer, on virtual time.

#include "app/reveal/RevealFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"
#include "platform/Application.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "sim/SimWindowServer.h"
#include "support/ViewDriver.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t commaKey = 43, kKey = 40, returnKey = 36;
constexpr std::uint64_t shiftOptionCommand = EventFlags::shift | EventFlags::option | EventFlags::command;

class SettingsWindowScenarioTest : public RevealFixture {
protected:
    SettingsWindowScenarioTest() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) {}

    // The settings hot key, as a person presses it.
    void pressSettingsHotKey() {
        driver.key(commaKey, ",", shiftOptionCommand);
        time.runFor(300ms);
    }

    ViewWindow* window() const { return SettingsWindowController::shared().window(); }

    std::optional<WindowState> windowState() const {
        auto* shown = window();
        if (!shown) return std::nullopt;
        return desktop->services().windowServer->window(shown->window());
    }

    // The sidebar's button of a tab (its label starts with the tab's name).
    std::optional<FoundView> sidebarRow(std::string_view name) {
        for (auto& view : driver.all())
            if (view.role == "AXButton" && (view.label == name || view.label.starts_with(std::string(name) + ",")))
                return view;
        return std::nullopt;
    }

    std::optional<FoundView> switchNamed(std::string_view name) {
        for (auto& view : driver.all())
            if ((view.role == "AXCheckBox" || view.role == "AXSwitch") && view.label == name) return view;
        return std::nullopt;
    }

    bool shows(std::string_view text) {
        for (auto& view : driver.all())
            if (view.label == text || view.text() == std::string(text)) return true;
        return false;
    }

    ViewDriver driver;
};

TEST_F(SettingsWindowScenarioTest, TheHotKeyOpensOneWindowOfTheFixedShapeOnGeneralAndTheSidebarSwitchesTabs) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    auto state = windowState();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->onScreen);
    EXPECT_EQ(state->spec.styleMask, 32783u);
    EXPECT_EQ(state->spec.collectionBehavior, 2u);
    EXPECT_EQ(state->spec.level, 0);
    EXPECT_EQ(state->spec.title, std::optional<std::string>("Ambrel Settings"));
    EXPECT_EQ(state->spec.frame.width(), 780);
    EXPECT_EQ(state->spec.frame.height(), 730);
    EXPECT_TRUE(hub->settingsWindowVisible.get());
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::general);
    EXPECT_EQ(hub->settingsDisplay.get(), desktop->services().displays->activeDisplays().front().displayID);
    EXPECT_TRUE(application->isActive());
    EXPECT_EQ(hub->settingsWindowHold.window, std::optional<WindowNumber>(window()->window()));
    EXPECT_TRUE(hub->settingsWindowHold.isKey);
    EXPECT_TRUE(switchNamed("Launch at login"));

    // Each tab from the sidebar; the window stays the one window.
    const WindowNumber first = window()->window();
    const std::pair<const char*, SettingsTab> tabs[] = {{"Behavior", SettingsTab::behavior},
                                                        {"Menu Bar", SettingsTab::menuBar},
                                                        {"Panel", SettingsTab::panel},
                                                        {"Search", SettingsTab::search},
                                                        {"Displays", SettingsTab::displays},
                                                        {"Thanks", SettingsTab::thanks},
                                                        {"About", SettingsTab::about},
                                                        {"General", SettingsTab::general}};
    for (const auto& [name, tab] : tabs) {
        auto row = sidebarRow(name);
        ASSERT_TRUE(row) << name;
        driver.press(*row);
        time.runFor(100ms);
        EXPECT_EQ(hub->settingsTab.get(), tab) << name;
        EXPECT_EQ(window()->window(), first) << name;
    }
    // The Behavior pane shows its rows.
    driver.press(*sidebarRow("Behavior"));
    time.runFor(100ms);
    EXPECT_TRUE(shows("Animation"));
    EXPECT_FALSE(switchNamed("Launch at login"));
}

TEST_F(SettingsWindowScenarioTest, ClosingDropsTheWindowAndTheNextOpenBuildsItAfresh) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    window()->close();
    time.runFor(100ms);
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(hub->settingsWindowVisible.get());
    EXPECT_FALSE(hub->settingsWindowHold.window);

    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(100ms);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::about);
    EXPECT_EQ(windowState()->spec.frame.width(), 780);
    EXPECT_TRUE(hub->settingsWindowVisible.get());
}

TEST_F(SettingsWindowScenarioTest, LeavingTheMenuBarTabDropsTheApplyReportStayingOnItDoesNot) {
    started();
    hub->showSettingsWindow(SettingsTab::menuBar);
    hub->applyReport.set(ApplyReport{});
    hub->showSettingsWindow(SettingsTab::menuBar);
    EXPECT_TRUE(hub->applyReport.get());
    hub->showSettingsWindow(SettingsTab::general);
    EXPECT_FALSE(hub->applyReport.get());
    time.runFor(100ms);
}

TEST_F(SettingsWindowScenarioTest, TheGeneralRowShowsADotWhileAccessibilityIsMissing) {
    started();
    pressSettingsHotKey();
    auto general = sidebarRow("General");
    ASSERT_TRUE(general);
    EXPECT_EQ(general->label, "General");
    hub->accessibilityGranted.set(false);
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("General")->label, "General, needs attention");
    EXPECT_TRUE(shows("Ambrel can't see or move your icons until it's on."));
    hub->accessibilityGranted.set(true);
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("General")->label, "General");
}

TEST_F(SettingsWindowScenarioTest, TheNewBadgeOfATabGoesForGoodOnItsFirstVisit) {
    started();
    hub->showSettingsWindow(SettingsTab::panel);
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("Panel")->label, "Panel");
    EXPECT_EQ(sidebarRow("Search")->label, "Search, New");
    EXPECT_EQ(hub->environment().defaults->boolValue("trelis.seen.panelTab"), std::optional<bool>(true));
    driver.press(*sidebarRow("Search"));
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("Search")->label, "Search");
    window()->close();
    time.runFor(100ms);
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("Panel")->label, "Panel");
    EXPECT_EQ(sidebarRow("Search")->label, "Search");
}

TEST_F(SettingsWindowScenarioTest, ChangingGeneralAndBehaviorRowsWritesTheDocumentAndReachesTheOwners) {
    started();
    pressSettingsHotKey();
    const bool before = hub->settings->barRightClickMenu;
    auto rightClick = switchNamed("Right-click menu");
    ASSERT_TRUE(rightClick);
    driver.press(*rightClick);
    time.runFor(1s);
    EXPECT_EQ(hub->settings->barRightClickMenu, !before);

    driver.press(*sidebarRow("Behavior"));
    time.runFor(100ms);
    const bool click = hub->settings->revealTriggers.clickEnabled;
    EXPECT_TRUE(shows(click ? "On the chevron, and in empty space." : "On the chevron."));
    // The row is brought into view the way the command bar brings it.
    hub->settingsFocusRow.set("clickReveal");
    time.runFor(1s);
    driver.press(*switchNamed("Reveal on click in empty space"));
    time.runFor(1s);
    EXPECT_EQ(hub->settings->revealTriggers.clickEnabled, !click);
    // The caption of the double-click row follows at once.
    EXPECT_TRUE(shows(!click ? "On the chevron, and in empty space." : "On the chevron."));
    // Saved shortly after, by the hub's deferred work: a fresh read of the defaults holds it.
    DefaultsSettingsStorage storage(hub->environment().defaults);
    EXPECT_EQ(SettingsStore::load(storage).settings.revealTriggers.clickEnabled, !click);
}

TEST_F(SettingsWindowScenarioTest, ASettingsResultOfTheCommandBarOpensTheTabScrollsToTheRowAndLightsItBriefly) {
    started();
    driver.key(kKey, "k", RevealFixture::optionCommand);
    time.runFor(200ms);
    driver.type("middle-click reveals");
    time.runFor(200ms);
    driver.key(returnKey, "\r");
    time.runFor(250ms);  // past the jump's 0.15 s wait, within its scroll
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::behavior);
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(hub->settingsFocusRow.get());
    EXPECT_TRUE(loggedPrefix("settings: jump to middleClickReveal, y 0 → "));
    EXPECT_EQ(SettingsWindowController::shared().highlightedRow(), std::optional<std::string>("middleClickReveal"));
    time.runFor(2s);
    EXPECT_FALSE(SettingsWindowController::shared().highlightedRow());
    auto geometry = window()->content().scrollGeometry("settings.scroll.behavior");
    ASSERT_TRUE(geometry);
    EXPECT_GT(geometry->contentOffset.y, 0);
}

TEST_F(SettingsWindowScenarioTest, JumpsThatFindNoRowOrAreReplacedInTheirWaitDoNothing) {
    started();
    hub->settingsFocusRow.set("noSuchRow");
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(1s);
    EXPECT_TRUE(logged("settings: jump to noSuchRow — no such row on screen"));
    EXPECT_FALSE(hub->settingsFocusRow.get());
    EXPECT_FALSE(SettingsWindowController::shared().highlightedRow());

    // Two requests within the wait: only the second scrolls and lights.
    clearLog();
    hub->settingsFocusRow.set("launchAtLogin");
    time.runFor(50ms);
    hub->settingsFocusRow.set("screenRecording");
    time.runFor(300ms);
    EXPECT_FALSE(loggedPrefix("settings: jump to launchAtLogin"));
    EXPECT_TRUE(loggedPrefix("settings: jump to screenRecording, y "));
    EXPECT_EQ(SettingsWindowController::shared().highlightedRow(), std::optional<std::string>("screenRecording"));
    time.runFor(2s);
}

TEST_F(SettingsWindowScenarioTest, ARowNearTheTopIsNotScrolledPastIt) {
    started();
    hub->settingsFocusRow.set("launchAtLogin");
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(2s);
    EXPECT_TRUE(logged("settings: jump to launchAtLogin, y 0 → 0"));
}

} // namespace
} // namespace trelis::test
