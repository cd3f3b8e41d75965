// Show-when rules through the program's own start: the Battery and Wi-Fi items filed under Hidden
// come out onto the bar while their rule's condition holds on the simulated machine, and go back
// when it stops holding.

#include "app/support/AppFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/settings/ShowRules.h"
#include "Trelis/settings/ShowWhen.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"
#include "sim/SimSystemConditions.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Drives show-when rules end to end: a rule is set through ShowWhenRule on the started hub, the
// simulated battery or Wi-Fi changes, virtual time runs, and the tests read the outcome from the
// bar and the log. SetUp files both items under Hidden before the hub starts, so an item seen on
// the bar got there through its rule. Each change is given time with runFor before the checks.
class ShowRulesScenarioTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        // Both placements are saved before startHub, so that the hub begins with the items already
        // hidden.
        loaded.settings.sectionModel.place(batteryItemID(), Section::hidden);
        loaded.settings.sectionModel.place(wifiItemID(), Section::hidden);
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
        // 60% is well above the 20% limit, so the battery rule starts out not holding even though
        // the machine runs on battery power.
        desktop->systemConditions().setBattery(60, true);
        startHub();
        time.runFor(5s);
    }
    SimSystemConditions& machine() { return desktop->systemConditions(); }
    bool batteryOnBar() const { return onBar("com.apple.menuextra.battery"); }
    bool wifiOnBar() const { return onBar("com.apple.menuextra.wifi"); }
    ShowWhenRule rule(ShowWhenSubject subject) { return ShowWhenRule{subject, hub.get()}; }
};

TEST_F(ShowRulesScenarioTest, ALowBatteryBringsTheHiddenBatteryOutAndMainsPowerPutsItBack) {
    ASSERT_TRUE(hub->showRules);
    EXPECT_FALSE(batteryOnBar());
    rule(ShowWhenSubject::battery).set(true, ShowWhenCondition::battery(BatteryShowCondition::below20));
    time.runFor(3s);
    EXPECT_TRUE(logged("rule: below20 doesn't hold, 60%, Battery follows its section"));
    EXPECT_FALSE(batteryOnBar());

    // The limit is strict: 19% holds, while 20% further down does not.
    machine().setBattery(19, true);
    time.runFor(3s);
    EXPECT_TRUE(logged("rule: below20 holds, 19%, Battery shows"));
    EXPECT_TRUE(batteryOnBar());
    EXPECT_FALSE(wifiOnBar());

    machine().setBattery(20, true);
    time.runFor(3s);
    EXPECT_TRUE(logged("rule: below20 doesn't hold, 20%, Battery follows its section"));
    EXPECT_FALSE(batteryOnBar());

    // 5% is under the limit, but the false puts the machine on mains power, and that alone keeps
    // the condition from holding.
    machine().setBattery(5, false);
    time.runFor(3s);
    EXPECT_FALSE(batteryOnBar());
    // The rule is kept with the settings.
    DefaultsSettingsStorage storage(UserDefaults::standard());
    const auto stored = SettingsStore::load(storage).settings.showRules;
    EXPECT_TRUE(stored.batteryOn);
    EXPECT_EQ(stored.batteryCondition, BatteryShowCondition::below20);
}

TEST_F(ShowRulesScenarioTest, AWifiDropAcrossSleepShowsWifiOnlyAFullGraceAfterWaking) {
    rule(ShowWhenSubject::wifi).set(true, std::nullopt);
    time.runFor(1s);
    machine().dropWifi();
    time.runFor(2s);
    desktop->sleep();
    time.runFor(1min);
    EXPECT_FALSE(wifiOnBar());
    desktop->wake();
    // Four seconds awake is still short of the five-second grace, which began anew on waking; the
    // time before and during sleep counts for nothing. Three more make seven, and the item shows.
    time.runFor(4s);
    EXPECT_TRUE(logged("rule: Wi-Fi grace ran across sleep, starts over on wake"));
    EXPECT_FALSE(wifiOnBar());
    time.runFor(3s);
    EXPECT_TRUE(logged("rule: Wi-Fi still joined to no network, Wi-Fi shows"));
    EXPECT_TRUE(wifiOnBar());

    machine().joinWifi();
    time.runFor(3s);
    EXPECT_FALSE(wifiOnBar());
}

TEST_F(ShowRulesScenarioTest, AHotspotShowsWifiWhileJoinedAndAMomentAfter) {
    rule(ShowWhenSubject::wifi).set(true, ShowWhenCondition::of(ShowWhenCondition::Kind::wifiDropsOrHotspot));
    time.runFor(1s);
    machine().setWifiPath({true, true});
    time.runFor(2s);
    EXPECT_TRUE(logged("rule: Wi-Fi on a hotspot, Wi-Fi shows"));
    EXPECT_TRUE(wifiOnBar());
    machine().setWifiPath({true, false});
    // Three seconds after leaving the hotspot is within the five-second hold; the next five make
    // eight, past its end.
    time.runFor(3s);
    EXPECT_TRUE(wifiOnBar());
    time.runFor(5s);
    EXPECT_FALSE(wifiOnBar());

    // Turning the rule off ("Never") keeps the hotspot option stored and stops the watch.
    machine().setWifiPath({true, true});
    time.runFor(2s);
    EXPECT_TRUE(wifiOnBar());
    rule(ShowWhenSubject::wifi).set(false, std::nullopt);
    time.runFor(3s);
    EXPECT_FALSE(wifiOnBar());
    EXPECT_TRUE(hub->settings->showRules.wifiHotspot);
    EXPECT_EQ(machine().livePathMonitorCount(), 0);
}

} // namespace
} // namespace trelis::test
