// The show-when rules model on a started hub: which items carry a rule, when a rule can take
// effect, and how reading and writing a rule go through the hub's settings.

#include "app/support/AppFixture.h"

#include "Trelis/settings/ShowWhen.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// The first tests need no hub: they check how item ids map to subjects, which extras make a
// subject available, and which conditions it offers. The fixture tests then put a ShowWhenRule
// over a started hub, write through set() or moveToHidden(), and read back both the hub's settings
// and the rule's own answers. Battery and Wi-Fi rules are stored in showRules, while Time
// Machine's is stored in the showRule of its extra item. extra() builds such items with one fixed
// id for Focus and another shared by every other kind, so a list should hold at most one of the
// latter.
ExtraItemSpec extra(ExtraKind kind, std::optional<bool> onlyWhileActive = std::nullopt) {
    ExtraItemSpec spec;
    spec.id = kind == ExtraKind::focus ? "6B1C1D8A-0000-4000-8000-000000000001" : "6B1C1D8A-0000-4000-8000-000000000002";
    spec.kind = kind;
    spec.onlyWhileActive = onlyWhileActive;
    return spec;
}

// Both the owner and the item's name must match. The clock and volume share the agent with Wi-Fi,
// and Trelis.Siri shares the program's own id with Focus, yet none of them stands for a subject.
TEST(ShowWhenSubject, ItemsStandForSubjectsOnlyWhenTheyAreTheBatteryWifiOrOwnFocusAndTimeMachine) {
    const auto agent = TrelisBundle::menuBarAgentID;
    EXPECT_EQ(showWhenSubject(ItemID::status(agent, "com.apple.menuextra.wifi")), ShowWhenSubject::wifi);
    EXPECT_EQ(showWhenSubject(batteryItemID()), ShowWhenSubject::battery);
    EXPECT_EQ(showWhenSubject(ItemID::status(agent, "com.apple.menuextra.clock")), std::nullopt);
    EXPECT_EQ(showWhenSubject(ItemID::status(agent, "com.apple.menuextra.volume")), std::nullopt);
    EXPECT_EQ(showWhenSubject(ItemID::status(TrelisBundle::ownID(), "Trelis.Focus")), ShowWhenSubject::focus);
    EXPECT_EQ(showWhenSubject(ItemID::status(TrelisBundle::ownID(), "Trelis.TimeMachine")), ShowWhenSubject::timeMachine);
    EXPECT_EQ(showWhenSubject(ItemID::status(TrelisBundle::ownID(), "Trelis.Siri")), std::nullopt);
    EXPECT_EQ(showWhenSubject(ItemID::status("com.example.meetvia", "Item")), std::nullopt);
}

// An extra with onlyWhileActive unset counts the same as false. With true it already shows only
// during its activity, so a rule would add nothing and Focus isn't available. The extra's kind
// must match too: a Focus extra doesn't make Time Machine available, while the battery needs no
// extra.
TEST(ShowWhenSubject, FocusIsAvailableOnlyWithAFocusExtraThatShowsBeyondItsActivity) {
    EXPECT_TRUE(isAvailable(ShowWhenSubject::battery, {}));
    EXPECT_FALSE(isAvailable(ShowWhenSubject::focus, {}));
    EXPECT_TRUE(isAvailable(ShowWhenSubject::focus, {extra(ExtraKind::focus)}));
    EXPECT_TRUE(isAvailable(ShowWhenSubject::focus, {extra(ExtraKind::focus, false)}));
    EXPECT_FALSE(isAvailable(ShowWhenSubject::focus, {extra(ExtraKind::focus, true)}));
    EXPECT_FALSE(isAvailable(ShowWhenSubject::timeMachine, {extra(ExtraKind::focus)}));
}

TEST(ShowWhenCondition, TitlesAndTheOfferedConditionsFollowTheSubject) {
    std::vector<std::string> titles;
    for (const auto& condition : conditions(ShowWhenSubject::battery)) titles.push_back(condition.title());
    // The order is part of the check, since the condition menu lists its titles in this same
    // order.
    EXPECT_EQ(titles, (std::vector<std::string>{"On battery power", "Below 20%", "Below 30%", "Below 40%", "While charging",
                                                "While charging or below 20%"}));
    EXPECT_EQ(conditions(ShowWhenSubject::wifi).size(), 2u);
    EXPECT_EQ(conditions(ShowWhenSubject::focus).front().title(), "While a Focus is on");
    EXPECT_EQ(conditions(ShowWhenSubject::timeMachine).front().title(), "While backing up");
    // Equality looks at the battery condition only for battery conditions.
    EXPECT_NE(ShowWhenCondition::battery(BatteryShowCondition::below20), ShowWhenCondition::battery(BatteryShowCondition::below30));
    using Kind = ShowWhenCondition::Kind;
    // The left side carries below20 in a field that Wi-Fi doesn't use, and must still equal the
    // plain Wi-Fi condition.
    EXPECT_EQ((ShowWhenCondition{Kind::wifiDrops, BatteryShowCondition::below20}), ShowWhenCondition::of(Kind::wifiDrops));
}

class ShowWhenRuleTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        startHub();
        time.runFor(2s);
    }
    // A rule holds just the subject and a pointer to the hub, and reads the settings when asked.
    // One made before a change therefore answers with the new state, and it must not outlive the
    // hub.
    ShowWhenRule rule(ShowWhenSubject subject) { return ShowWhenRule{subject, hub.get()}; }
};

TEST_F(ShowWhenRuleTest, WifiConditionAloneSetsTheHotspotFlagAndLeavesTheSwitch) {
    using Kind = ShowWhenCondition::Kind;
    // In set(), nullopt leaves that part alone: here the condition is written and the switch stays
    // off.
    rule(ShowWhenSubject::wifi).set(std::nullopt, ShowWhenCondition::of(Kind::wifiDropsOrHotspot));
    EXPECT_TRUE(hub->settings->showRules.wifiHotspot);
    EXPECT_FALSE(hub->settings->showRules.wifiOn);
    EXPECT_EQ(rule(ShowWhenSubject::wifi).condition(), ShowWhenCondition::of(Kind::wifiDropsOrHotspot));
    rule(ShowWhenSubject::wifi).set(std::nullopt, ShowWhenCondition::of(Kind::wifiDrops));
    EXPECT_FALSE(hub->settings->showRules.wifiHotspot);
    // A Wi-Fi condition handed to the battery turns the battery rule on and keeps its condition.
    hub->settings.modify([](SettingsStore& s) { s.showRules.batteryCondition = BatteryShowCondition::below30; });
    // The two arguments are handled separately, so a condition of the wrong kind is ignored
    // without stopping the switch from being turned on.
    rule(ShowWhenSubject::battery).set(true, ShowWhenCondition::of(Kind::wifiDrops));
    EXPECT_TRUE(rule(ShowWhenSubject::battery).isOn());
    EXPECT_EQ(rule(ShowWhenSubject::battery).condition(), ShowWhenCondition::battery(BatteryShowCondition::below30));
}

TEST_F(ShowWhenRuleTest, ExtraRulesLiveInTheExtrasShowRuleAndNeedAnExtra) {
    // No Focus extra: nothing changes, and the settings are not applied.
    const auto before = hub->settings.get();
    rule(ShowWhenSubject::focus).set(true, std::nullopt);
    EXPECT_EQ(hub->settings.get(), before);
    // Work that is valid and not done would mean an apply is still pending; a set() that finds no
    // extra must not schedule one.
    EXPECT_FALSE(hub->settingsApplyWork.isValid() && !hub->settingsApplyWork.isDone());
    // With no extra there is no item to judge by section or presence, and the answer is then
    // applies, not notInMenuBar.
    EXPECT_EQ(rule(ShowWhenSubject::focus).availability(), ShowRuleAvailability::applies);

    hub->settings.modify([](SettingsStore& s) { s.extraItems.push_back(extra(ExtraKind::timeMachine)); });
    auto timeMachine = rule(ShowWhenSubject::timeMachine);
    // The index is the position in extraItems; the extra just added is the first, so 0, and the
    // checks below read that same element.
    EXPECT_EQ(timeMachine.extraIndex(), 0u);
    EXPECT_FALSE(timeMachine.isOn());
    timeMachine.set(true, std::nullopt);
    // An extra has no separate on/off flag: on is stored as whenActive and off as always.
    EXPECT_EQ(hub->settings->extraItems[0].showRule, ExtraShowRule::whenActive);
    EXPECT_TRUE(timeMachine.isOn());
    timeMachine.set(false, std::nullopt);
    EXPECT_EQ(hub->settings->extraItems[0].showRule, ExtraShowRule::always);
    // The extra's own item, never seen on the bar, still has a section: Visible by default.
    EXPECT_EQ(timeMachine.availability(), ShowRuleAvailability::inVisible);
}

TEST_F(ShowWhenRuleTest, AvailabilityFollowsTheBarAndTheSection) {
    auto battery = rule(ShowWhenSubject::battery);
    // On the bar and filed nowhere: Visible.
    EXPECT_EQ(battery.availability(), ShowRuleAvailability::inVisible);
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.place(batteryItemID(), Section::alwaysHidden); });
    // Always Hidden serves as well as Hidden: it is being in Visible that keeps a rule from taking
    // effect.
    EXPECT_EQ(battery.availability(), ShowRuleAvailability::applies);
    // Turned off in System Settings: not in the menu bar, whatever its section.
    hub->appleMenuBarSwitches.set({{batteryItemID().rosterKey(), false}});
    // The battery is still filed under Always Hidden, which gave applies a moment ago, so the
    // switch is looked at before the section.
    EXPECT_EQ(battery.availability(), ShowRuleAvailability::notInMenuBar);
}

TEST_F(ShowWhenRuleTest, MoveToHiddenMovesTheWifiItemAndTurnsItsRuleOnKeepingTheHotspotFlag) {
    hub->settings.modify([](SettingsStore& s) { s.showRules.wifiHotspot = true; });
    rule(ShowWhenSubject::wifi).moveToHidden();
    // The settings and the bar are checked after this run because the move takes virtual time to
    // finish.
    time.runFor(20s);
    EXPECT_TRUE(hub->settings->showRules.wifiOn);
    // The flag was set before the move, so this shows that moveToHidden() turns the rule on
    // without resetting its condition.
    EXPECT_TRUE(hub->settings->showRules.wifiHotspot);
    EXPECT_EQ(Roster::section(wifiItemID(), hub->settings->sectionModel.assignments), Section::hidden);
    EXPECT_EQ(rule(ShowWhenSubject::wifi).availability(), ShowRuleAvailability::applies);
    // Checks the bar itself as well as the filing: the rule is on, yet the item is off the bar at
    // this point.
    EXPECT_FALSE(onBar("com.apple.menuextra.wifi"));
}

} // namespace
} // namespace trelis::test
