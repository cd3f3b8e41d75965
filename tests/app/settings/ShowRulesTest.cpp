// The show rules watcher on its own, with the simulated machine's power sources, Wi-Fi and
// hotspot: which items it hands its owner, and which rule lines it writes, on virtual time.

#include "Trelis/settings/ShowRules.h"
#include "Trelis/settings/ShowWhen.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimNotificationCenter.h"
#include "sim/SimSystemConditions.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Checks a ShowRules watcher against a simulated desktop on virtual time. Settings go in through
// update, the machine's state changes underneath, and the watcher answers through two callbacks
// that append to applied (the sets of items to show) and logLines. watcher() builds the object on
// first use, so a test can prepare defaults and machine state beforehand, and rules.reset()
// followed by another update starts a fresh one.
class ShowRulesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the virtual time exists before
    // runtimeTimeSource() is asked for.
    ShowRulesTest() : desktop(std::make_unique<SimDesktop>(runtimeTimeSource())) {}
    ~ShowRulesTest() override {
        // The callbacks write to applied and logLines, which are declared last and so destroyed
        // first; the watcher goes, and pending work runs, while they still exist.
        rules.reset();
        time.runUntilIdle();
    }

    SimSystemConditions& machine() { return desktop->systemConditions(); }

    ShowRules& watcher() {
        if (!rules) {
            ShowRules::Services services{desktop->services(), UserDefaults::standard(),
                                         [this](std::string_view line) { logLines.emplace_back(line); }};
            rules = ShowRules::make(std::move(services), [this](const std::set<ItemID>& items) { applied.push_back(items); });
        }
        return *rules;
    }
    // Replaces the settings as a whole, so update({}) turns both rules off. The 100 ms let queued
    // work reach the callbacks and are far shorter than the five-second Wi-Fi grace.
    void update(ShowRuleSettings settings) {
        watcher().update(settings);
        time.runFor(100ms);
    }
    static ShowRuleSettings battery(BatteryShowCondition condition) {
        ShowRuleSettings settings;
        settings.batteryOn = true;
        settings.batteryCondition = condition;
        return settings;
    }
    static ShowRuleSettings wifi(bool hotspot) {
        ShowRuleSettings settings;
        settings.wifiOn = true;
        settings.wifiHotspot = hotspot;
        return settings;
    }
    // An empty set means either nothing applied yet or an empty set applied; a test that must tell
    // them apart looks at applied.size().
    std::set<ItemID> lastApplied() const { return applied.empty() ? std::set<ItemID>{} : applied.back(); }
    bool shows(const ItemID& id) const { return lastApplied().contains(id); }
    int countLogged(const std::string& line) const { return static_cast<int>(std::ranges::count(logLines, line)); }

    TempHome home;
    VirtualTime time;
    std::unique_ptr<SimDesktop> desktop;
    std::shared_ptr<ShowRules> rules;
    std::vector<std::set<ItemID>> applied;
    std::vector<std::string> logLines;
};

TEST_F(ShowRulesTest, TheFirstUpdateAppliesEvenAnEmptySetAndAnEqualUpdateDoesNothing) {
    update({});
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(applied[0].empty());
    update({});
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(machine().namedRegistrationCount(), 0);
    EXPECT_EQ(machine().liveStoreCount(), 0);
}

TEST_F(ShowRulesTest, BatteryConditionsHoldByPowerSourceChargeAndCharging) {
    struct Case {
        BatteryShowCondition condition;
        int percent;
        bool onBattery;
        bool charging;
        bool holds;
        std::string line;
    };
    using enum BatteryShowCondition;
    // Rows sit at the edges: 19 and 20 around the below20 limit, 39 just under below40, and 5% on
    // mains, which fails despite the low charge. The charging row with onBattery true shows that
    // the charging flag decides there, not the power source.
    const Case cases[] = {
        {below20, 19, true, false, true, "rule: below20 holds, 19%, Battery shows"},
        {below20, 20, true, false, false, "rule: below20 doesn't hold, 20%, Battery follows its section"},
        {below20, 5, false, false, false, "rule: below20 doesn't hold, 5%, Battery follows its section"},
        {below40, 39, true, false, true, "rule: below40 holds, 39%, Battery shows"},
        {onBattery, 90, true, false, true, "rule: onBattery holds, 90%, Battery shows"},
        {chargingOrBelow20, 80, false, true, true, "rule: chargingOrBelow20 holds, 80%, Battery shows"},
        {charging, 80, true, true, true, "rule: charging holds, 80%, Battery shows"},
        {charging, 80, false, false, false, "rule: charging doesn't hold, 80%, Battery follows its section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        machine().setBattery(c.percent, c.onBattery, c.charging);
        // A new watcher per row has no earlier verdict, so it writes its line even when the
        // verdict equals the previous row's. Its first update also applies a set, even an empty
        // one, so shows() reads this row's result.
        rules.reset();
        logLines.clear();
        update(battery(c.condition));
        EXPECT_EQ(shows(batteryItemID()), c.holds);
        EXPECT_EQ(countLogged(c.line), 1);
    }
}

TEST_F(ShowRulesTest, TheBatteryFollowsPowerNotificationsAndLogsOnlyWhenTheVerdictChanges) {
    machine().setBattery(35, true);
    update(battery(BatteryShowCondition::below20));
    EXPECT_FALSE(shows(batteryItemID()));
    // Both registrations of a level condition are in place.
    EXPECT_EQ(machine().namedRegistrationCount(), 2);
    // 35 to 34 stays above 20 and 19 to 18 stays below, so only the first reading and the crossing
    // at 19 give a new verdict: two lines for four readings.
    machine().setBattery(34, true);
    time.runFor(100ms);
    machine().setBattery(19, true);
    time.runFor(100ms);
    EXPECT_TRUE(shows(batteryItemID()));
    machine().setBattery(18, true);
    time.runFor(100ms);
    EXPECT_EQ(countLogged("rule: below20 doesn't hold, 35%, Battery follows its section"), 1);
    EXPECT_EQ(countLogged("rule: below20 holds, 19%, Battery shows"), 1);
    EXPECT_EQ(logLines.size(), 2u);  // neither 34 % nor 18 % wrote a line
    machine().setBattery(18, false);
    time.runFor(100ms);
    EXPECT_FALSE(shows(batteryItemID()));
    // Turning the rule off lets the registrations go and drops the item.
    update({});
    EXPECT_EQ(machine().namedRegistrationCount(), 0);
    EXPECT_TRUE(lastApplied().empty());
}

TEST_F(ShowRulesTest, AMachineWithoutAReadableBatteryNeverHoldsALevelAndWritesNoPercent) {
    machine().removeBattery();
    update(battery(BatteryShowCondition::onBattery));
    EXPECT_EQ(countLogged("rule: onBattery doesn't hold, Battery follows its section"), 1);
    // Information the system cannot give at all reads the same way.
    machine().setPowerSourcesInfo(std::nullopt);
    update(battery(BatteryShowCondition::below20));
    EXPECT_EQ(countLogged("rule: below20 doesn't hold, Battery follows its section"), 1);
    // Capacities of the wrong kind or a maximum of 0 are no reading either.
    machine().setPowerSourcesInfo(PowerSourcesInfo{"Battery Power",
                                                   {{{"Type", DefaultsValue("InternalBattery")},
                                                     {"Current Capacity", DefaultsValue("5")},
                                                     {"Max Capacity", DefaultsValue(100)}},
                                                    {{"Type", DefaultsValue("InternalBattery")},
                                                     {"Current Capacity", DefaultsValue(5)},
                                                     {"Max Capacity", DefaultsValue(0)}}}});
    // The first entry gives its current capacity as a string and the second has a maximum of 0, so
    // neither yields a percentage.
    time.runFor(100ms);
    EXPECT_FALSE(shows(batteryItemID()));
    // The source name still says battery power, so the first field is true while the percentage is
    // missing; a level condition needs both.
    EXPECT_EQ(watcher().readBattery(), (ShowRules::BatteryReading{true, std::nullopt, false}));
}

TEST_F(ShowRulesTest, TheDeveloperKeysOverrideTheReadingAndOnBatteryWins) {
    // 90% on mains matches neither override, so the 50 and 10 below come from the developer keys.
    machine().setBattery(90, false);
    UserDefaults::standard()->set("trelis.debug.charging", true);
    EXPECT_EQ(watcher().readBattery(), (ShowRules::BatteryReading{false, 50, true}));
    // Both keys are now set. This one takes over and reads as 10% on battery power, which is under
    // 20, so the rule holds.
    UserDefaults::standard()->set("trelis.debug.onBattery", true);
    update(battery(BatteryShowCondition::below20));
    EXPECT_TRUE(shows(batteryItemID()));
    EXPECT_EQ(countLogged("rule: below20 holds, 10%, Battery shows"), 1);
}

TEST_F(ShowRulesTest, ADroppedWifiShowsAfterItsGraceUnlessItRejoins) {
    update(wifi(false));
    machine().dropWifi();
    // Four of the five seconds pass, then the network returns; ten more seconds show that the
    // pending grace was dropped and does not fire late.
    time.runFor(4s);
    EXPECT_FALSE(shows(wifiItemID()));
    EXPECT_EQ(countLogged("rule: Wi-Fi joined to no network, shows in 5.0 seconds unless it rejoins"), 1);
    machine().joinWifi();
    time.runFor(10s);
    EXPECT_FALSE(shows(wifiItemID()));
    // One line comes from the first update, when Wi-Fi was joined, the other from the rejoin.
    EXPECT_EQ(countLogged("rule: Wi-Fi joined or off, Wi-Fi follows its section"), 2);

    machine().dropWifi();
    time.runFor(5100ms);
    EXPECT_TRUE(shows(wifiItemID()));
    EXPECT_EQ(countLogged("rule: Wi-Fi still joined to no network, Wi-Fi shows"), 1);
    // A radio turned off counts as joined.
    machine().turnWifiOff();
    time.runFor(100ms);
    EXPECT_FALSE(shows(wifiItemID()));
}

TEST_F(ShowRulesTest, AGraceThatRunsAcrossSleepStartsOverOnWake) {
    update(wifi(false));
    machine().dropWifi();
    // Two seconds of the grace are used before sleep and the rest would run out during the 30
    // asleep, yet nothing may show until a full grace has passed awake.
    time.runFor(2s);
    desktop->sleep();
    time.runFor(30s);
    EXPECT_FALSE(shows(wifiItemID()));
    desktop->wake();
    time.runFor(100ms);
    EXPECT_EQ(countLogged("rule: Wi-Fi grace ran across sleep, starts over on wake"), 1);
    // 100 ms plus 4800 ms make 4.9 seconds since waking, just short of the grace; the next 200 ms
    // pass it.
    time.runFor(4800ms);
    EXPECT_FALSE(shows(wifiItemID()));
    time.runFor(200ms);
    EXPECT_TRUE(shows(wifiItemID()));
}

TEST_F(ShowRulesTest, WithoutAnInterfaceOrAStoreTheWifiRuleShowsNothing) {
    machine().setWifiInterface(std::nullopt);
    update(wifi(false));
    EXPECT_EQ(countLogged("rule: no Wi-Fi interface, the Wi-Fi rule has nothing to watch"), 1);
    EXPECT_EQ(watcher().readWifiState(), ShowRules::WifiState::undetermined);

    rules.reset();
    machine().setWifiInterface("en0");
    // With the store failing the state can't be read, so even a dropped network and ten seconds,
    // twice the grace, bring nothing out.
    machine().setDynamicStoreFails(true);
    machine().dropWifi();
    update(wifi(false));
    time.runFor(10s);
    EXPECT_FALSE(shows(wifiItemID()));
    EXPECT_EQ(watcher().readWifiState(), ShowRules::WifiState::undetermined);

    // Values of the wrong shape read as up or off.
    rules.reset();
    machine().setDynamicStoreFails(false);
    machine().setStoreValue("State:/Network/Interface/en0/AirPort", DefaultsValue("on"));
    update(wifi(false));
    EXPECT_EQ(watcher().readWifiState(), ShowRules::WifiState::upOrOff);
    // Power on with the Link value absent reads as down. No update or time comes between these
    // changes and the check, so readWifiState reads the store afresh.
    machine().setStoreValue("State:/Network/Interface/en0/AirPort",
                            DefaultsValue(DefaultsValue::Dictionary{{"Power Status", DefaultsValue(true)}}));
    machine().setStoreValue("State:/Network/Interface/en0/Link", std::nullopt);
    EXPECT_EQ(watcher().readWifiState(), ShowRules::WifiState::down);
}

TEST_F(ShowRulesTest, AHotspotShowsWifiAtOnceAndHoldsItFiveSecondsAfter) {
    update(wifi(true));
    EXPECT_EQ(machine().livePathMonitorCount(), 1);
    machine().setWifiPath({true, true});
    time.runFor(100ms);
    EXPECT_TRUE(shows(wifiItemID()));
    EXPECT_EQ(countLogged("rule: Wi-Fi on a hotspot, Wi-Fi shows"), 1);
    machine().setWifiPath({true, false});
    time.runFor(3s);
    EXPECT_TRUE(shows(wifiItemID()));
    // Back on the hotspot within the hold: it stays, without a new line.
    machine().setWifiPath({true, true});
    time.runFor(100ms);
    machine().setWifiPath({true, false});
    // The return to the hotspot cancelled the first hold, so the five seconds count from this
    // second departure: 4.9 are within it, though 8 have passed since the first, and 200 ms more
    // end it.
    time.runFor(4900ms);
    EXPECT_TRUE(shows(wifiItemID()));
    EXPECT_EQ(countLogged("rule: Wi-Fi on a hotspot, Wi-Fi shows"), 1);
    time.runFor(200ms);
    EXPECT_FALSE(shows(wifiItemID()));
    EXPECT_EQ(countLogged("rule: Wi-Fi off the hotspot, Wi-Fi follows its section"), 1);

    // Only the hotspot option off stops the hotspot watch; the Wi-Fi rule off stops everything.
    machine().setWifiPath({true, true});
    time.runFor(100ms);
    EXPECT_TRUE(shows(wifiItemID()));
    // Dropping the hotspot option takes the item away without the five-second hold. One store
    // stays open because the plain Wi-Fi rule still watches for drops.
    update(wifi(false));
    EXPECT_EQ(machine().livePathMonitorCount(), 0);
    EXPECT_FALSE(shows(wifiItemID()));
    EXPECT_EQ(machine().liveStoreCount(), 1);
    update({});
    EXPECT_EQ(machine().liveStoreCount(), 0);
    EXPECT_EQ(desktop->workspaceCenter().observerCount(), 0);
}

TEST_F(ShowRulesTest, TheDeveloperHotspotKeyCountsAnyPathAsAHotspot) {
    UserDefaults::standard()->set("trelis.debug.onHotspot", true);
    // No path is set in this test, so the item shows through the defaults key alone.
    update(wifi(true));
    EXPECT_TRUE(shows(wifiItemID()));
}

} // namespace
} // namespace trelis::test
