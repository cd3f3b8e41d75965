// The show-when card and an icon tile's popover on the started program, in a window of their own,
// operated through the pointer: moving an icon to Hidden, switching a rule, choosing its
// condition; and the Screen Recording notice that follows the grant while it shows.

#include "app/support/AppFixture.h"

#include "Trelis/settings/SettingsView.h"
#include "Trelis/settings/ShowWhenEditors.h"
#include "core/model/Roster.h"
#include "platform/UserDefaults.h"
#include "platform/view/ViewHost.h"
#include "sim/SimCaptures.h"
#include "sim/SimAccessibility.h"
#include "sim/SimEventSystem.h"
#include "sim/SimPreferences.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"
#include "sim/SimUser.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Each test hosts a view in a real window over a running hub, then works it by finding
// accessibility elements by role and label and pressing them. A press changes the hub's settings;
// the observers that show() registers then call makeBody for a fresh tree and set it as the
// window's root. Checks therefore read both the stored settings and the redrawn elements, and an
// element is looked up again after a redraw. State that show() doesn't observe, such as the Screen
// Recording grant or the menu-bar switches, needs an explicit redraw().
class ShowWhenEditorsTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        startHub();
        time.runFor(2s);
        driver = std::make_unique<ViewDriver>(desktop->accessibility(), desktop->events(), time, desktop->ownPID());
        driver->checkDrawings(drawingCheckOf(*desktop));
    }
    // Runs after the test's locals are destroyed, while makeBody may still hold references to
    // them, such as the card. The observers go first and the window next, so nothing can draw
    // through those references while the remaining work runs out. The ids are empty if the test
    // never called show().
    void TearDown() override {
        if (observer) hub->settings.removeObserver(*observer);
        if (barObserver) hub->snapshot.removeObserver(*barObserver);
        window.reset();
        time.runUntilIdle();
    }

    // Shows `body` in a window that draws it again whenever the settings or the bar change, as the
    // settings window does.
    void show(std::function<View()> body) {
        // Stored before the window is made, because the window's first root already comes from
        // makeBody(). Call show() once per test: it overwrites the window and both observer ids,
        // and TearDown removes just the ids it finds here.
        makeBody = std::move(body);
        WindowSpec spec;
        spec.frame = Rect::make(200, 200, 560, 420);
        spec.title = "Settings";
        window = std::make_unique<ViewHost>(desktop->services(), spec, makeBody());
        window->setApplication(application.get());
        window->show();
        observer = hub->settings.observe([this] { redraw(); });
        barObserver = hub->snapshot.observe([this] { redraw(); });
        time.runUntilIdle();
    }
    // Replaces the whole tree. The null check matters because a card receives this as its callback
    // before show() has made the window.
    void redraw() {
        if (window) window->setRoot(makeBody());
    }
    // A missing element fails the test without stopping it, and the empty FoundView keeps the
    // caller's next access valid. Where absence is expected or allowed, the tests call
    // driver->find() directly.
    FoundView element(std::string_view role, std::string_view label) {
        auto found = driver->find(role, label);
        EXPECT_TRUE(found) << role << " " << label;
        return found.value_or(FoundView{});
    }

    std::unique_ptr<ViewDriver> driver;
    std::unique_ptr<ViewHost> window;
    std::function<View()> makeBody;
    std::optional<std::uint64_t> observer, barObserver;
};

TEST_F(ShowWhenEditorsTest, TheCardMovesTheBatteryToHiddenThenSwitchesAndConditionsItsRule) {
    ShowWhenCard card(*hub, [this] { redraw(); });
    // Focus and Time Machine are left out because each needs an extra item of its own kind, and
    // this bar has none configured.
    EXPECT_THAT(card.subjects(), ElementsAre(ShowWhenSubject::battery, ShowWhenSubject::wifi));
    show([&] { return card.body().padding(16); });
    EXPECT_TRUE(driver->find("AXStaticText", "Show when it matters"));
    EXPECT_TRUE(driver->find("AXStaticText", "Battery is in Visible, so it's always on the bar."));
    auto toggle = element("AXCheckBox", "Battery");
    EXPECT_EQ(toggle.number(), 0.0);
    // In Visible the rule could have no effect, so both the switch and the condition menu are
    // disabled until the battery is moved.
    EXPECT_FALSE(toggle.enabled);
    EXPECT_FALSE(element("AXPopUpButton", "Battery condition").enabled);

    // The first "Move to Hidden" is the battery's.
    driver->press(element("AXButton", "Move to Hidden"));
    // The move is carried out over virtual time, so its result is checked after this run and not
    // straight after the press.
    time.runFor(20s);
    redraw();
    driver->waitForIdle();
    EXPECT_EQ(Roster::section(batteryItemID(), hub->settings->sectionModel.assignments), Section::hidden);
    // Moving to Hidden also turns the rule on, which is why the switch found below reads 1.0
    // without having been pressed.
    EXPECT_TRUE(hub->settings->showRules.batteryOn);
    EXPECT_FALSE(driver->find("AXStaticText", "Battery is in Visible, so it's always on the bar."));
    toggle = element("AXCheckBox", "Battery");
    EXPECT_TRUE(toggle.enabled);
    EXPECT_EQ(toggle.number(), 1.0);

    driver->press(element("AXPopUpButton", "Battery condition"));
    // Fatal, because the next line dereferences the open menu.
    ASSERT_NE(application->openMenu(), nullptr);
    EXPECT_THAT(application->openMenu()->titles(), ElementsAre("On battery power", "Below 20%", "Below 30%", "Below 40%",
                                                               "While charging", "While charging or below 20%"));
    EXPECT_TRUE(SimUser::chooseFromMenu(*desktop, {"Below 20%"}));
    driver->waitForIdle();
    EXPECT_EQ(hub->settings->showRules.batteryCondition, BatteryShowCondition::below20);
    EXPECT_EQ(element("AXPopUpButton", "Battery condition").text(), "Below 20%");

    driver->press(element("AXCheckBox", "Battery"));
    EXPECT_FALSE(hub->settings->showRules.batteryOn);
    // Switching the rule off keeps the chosen condition, so switching it on again would resume
    // with Below 20%.
    EXPECT_EQ(hub->settings->showRules.batteryCondition, BatteryShowCondition::below20);
}

TEST_F(ShowWhenEditorsTest, WifiTurnedOffInSystemSettingsIsExplainedWithAWayThere) {
    ShowWhenCard card(*hub, [this] { redraw(); });
    show([&] { return card.body().padding(16); });
    EXPECT_TRUE(driver->find("AXStaticText", "Wi-Fi is in Visible, so it's always on the bar."));
    // The person turns Wi-Fi's menu-bar switch off in System Settings; the program reads it.
    desktop->preferences().setValue("com.apple.controlcenter", "WiFi", DefaultsValue(8));
    // Changing the preference doesn't reach the hub by itself here; this call reads it. The redraw
    // is then explicit, since show() observes the settings and the snapshot, not the switches.
    hub->readMenuBarSwitches();
    redraw();
    driver->waitForIdle();
    EXPECT_TRUE(driver->find("AXStaticText", "Wi-Fi is off in System Settings › Menu Bar."));
    EXPECT_FALSE(element("AXCheckBox", "Wi-Fi").enabled);
    driver->press(element("AXButton", "Open Menu Bar Settings"));
    // Compares the whole list, so the press must open this one address and nothing else may have
    // been opened earlier in the test.
    EXPECT_EQ(services.urlOpener.openedURLs(),
              std::vector<std::string>{"x-apple.systempreferences:com.apple.ControlCenter-Settings.extension"});
}

TEST_F(ShowWhenEditorsTest, ABatteryThatLeftTheBarCountsForFifteenSecondsAndThenTheRowRedrawsByItself) {
    // Filed under Hidden from the start so that the section doesn't disable the rule; whether the
    // switch is enabled then depends on the battery's presence on the bar alone.
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.place(batteryItemID(), Section::hidden); });
    ShowWhenCard card(*hub, [this] { redraw(); });
    show([&] { return card.body().padding(16); });
    EXPECT_TRUE(element("AXCheckBox", "Battery").enabled);

    // The battery leaves the bar while the person is in System Settings; leaving it walks the
    // bar a second later and the program sees the battery gone (its switch was never read).
    desktop->removeItem(keys.at("com.apple.menuextra.battery"));
    auto settingsApp = desktop->launch({0, "com.apple.systempreferences", "System Settings",
                                        "/System/Applications/System Settings.app", std::nullopt, true});
    desktop->deactivate(settingsApp);
    // Half a second more than the one-second delay, so the walk has happened and the checks below
    // see a bar without the battery.
    time.runFor(1500ms);
    ASSERT_TRUE(logged("bar: left System Settings, walking for icons it added or removed"));
    ASSERT_FALSE(hub->snapshot.get()->items.empty());
    for (const auto& item : hub->snapshot.get()->items) ASSERT_NE(item.id.rosterKey(), batteryItemID().rosterKey());

    // Until 15 s after the bar was last read with it, it still counts as on the bar.
    const auto seen = hub->lastSeenAt->at(batteryItemID().rosterKey());
    // Brings the clock to 14 s after the last sighting, one second short of the limit. If the
    // battery was seen at 100 s and it is now 103 s, this leaves 11 s and stops at 114 s; the
    // later 2 s run ends at 116 s, past the limit at 115 s.
    const auto left = seen + 14s - WallClock::now();
    // If the steps above ever used up the 14 s, the check inside the grace would prove nothing, so
    // the test stops here.
    ASSERT_GT(left, WallClock::duration::zero());
    time.runFor(std::chrono::duration_cast<Duration>(left));
    driver->waitForIdle();
    EXPECT_TRUE(element("AXCheckBox", "Battery").enabled);
    EXPECT_FALSE(driver->find("AXStaticText", "Battery is off in System Settings › Menu Bar."));

    // Past the grace the row draws itself again, with nothing else changing.
    time.runFor(2s);
    // No redraw() beforehand, on purpose: the row has to bring about its own redraw when the grace
    // ends.
    driver->waitForIdle();
    EXPECT_TRUE(driver->find("AXStaticText", "Battery is off in System Settings › Menu Bar."));
    EXPECT_FALSE(element("AXCheckBox", "Battery").enabled);
}

TEST_F(ShowWhenEditorsTest, TheWifiPopoverChoosesAConditionOrNeverAndExplainsTheGrace) {
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.place(wifiItemID(), Section::hidden); });
    int editAlias = 0;
    show([&] {
        // The rule is worked out again at each draw, so after a press the popover shows the
        // settings as they now are.
        return TilePopover{hub.get(), wifiItemID(), "Wi-Fi", tileRule(*hub, wifiItemID()), [&] { ++editAlias; }}.body();
    });
    EXPECT_TRUE(driver->find("AXStaticText", "Shows up on the bar"));
    EXPECT_TRUE(driver->find("AXStaticText", "Waits 5 seconds, so a wake or a roam doesn't flash it."));
    driver->press(element("AXButton", "When it drops or on a hotspot"));
    // One press on a condition writes two settings: it turns the rule on and sets the hotspot
    // flag.
    EXPECT_TRUE(hub->settings->showRules.wifiOn);
    EXPECT_TRUE(hub->settings->showRules.wifiHotspot);
    driver->press(element("AXButton", "Never"));
    EXPECT_FALSE(hub->settings->showRules.wifiOn);
    // Never clears just the switch; the hotspot flag keeps the last choice.
    EXPECT_TRUE(hub->settings->showRules.wifiHotspot);
    driver->press(element("AXButton", "Add a shortcut…"));
    EXPECT_EQ(editAlias, 1);
}

TEST_F(ShowWhenEditorsTest, AnOrdinaryIconsPopoverShowsOnlyItsNameAndShortcut) {
    const auto item = status("com.example.meetvia", "MeetviaItem");
    EXPECT_FALSE(tileRule(*hub, item));
    // An entry under the item's roster key is enough for the button to read "Change shortcut…",
    // even with a default HotkeySpec; the Wi-Fi popover, without an entry, offers "Add a
    // shortcut…".
    hub->settings.modify([&](SettingsStore& s) { s.itemHotkeys[item.rosterKey().rawValue()] = HotkeySpec{}; });
    show([&] { return TilePopover{hub.get(), item, "Meetvia", std::nullopt, [] {}}.body(); });
    EXPECT_TRUE(driver->find("AXStaticText", "Meetvia"));
    EXPECT_TRUE(driver->find("AXButton", "Change shortcut…"));
    EXPECT_FALSE(driver->find("AXStaticText", "Shows up on the bar"));
}

TEST_F(ShowWhenEditorsTest, TheScreenRecordingNoticeFollowsTheGrantWhileItShows) {
    desktop->captures().setGranted(false);
    // Takes the withdrawn grant into the hub before the first draw, because the body below chooses
    // between the notice and an empty view by the hub's value.
    hub->refreshScreenRecordingGranted();
    show([&] {
        if (hub->screenRecordingGranted.get()) return View();
        return ScreenRecordingNeeded{hub.get(), "Live Activities need Screen Recording."}.body();
    });
    time.runFor(500ms);
    EXPECT_FALSE(hub->screenRecordingGranted.get());
    // Never asked yet: the button makes the one-time request.
    driver->press(element("AXButton", "Turn On Screen Recording"));
    // A key that was never written counts as not asked, so the check passes only if the press
    // stored true.
    EXPECT_TRUE(UserDefaults::standard()->boolValue("trelis.screenRecordingPrompted").value_or(false));

    desktop->captures().setGranted(true);
    // No refresh is called this time: with the notice showing, the hub must pick up the new grant
    // by itself within 1.2 s.
    time.runFor(1200ms);
    EXPECT_TRUE(hub->screenRecordingGranted.get());
    redraw();
    driver->waitForIdle();
    EXPECT_FALSE(driver->find("AXButton", "Turn On Screen Recording"));
}

} // namespace
} // namespace trelis::test
