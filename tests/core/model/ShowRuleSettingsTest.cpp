/*
 * Checks how battery readings satisfy a condition, how rule settings are read from and written to
 * JSON, and when a rule can apply. A stored condition or hotspot flag takes effect only while its
 * own switch is on, so the derived queries are tested apart from the stored fields. Availability
 * takes no settings: it follows from menu bar presence and section alone.
 */
#include "core/model/ShowRuleSettings.h"

#include "core/model/JSONCoding.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using C = BatteryShowCondition;

TEST(ShowRuleSettingsTest, BatteryConditions) {
    struct Case {
        C condition;
        bool onBattery;
        std::optional<int> level;
        bool charging;
        bool met;
    };
    // The limits are strict: for below20 a level of 20 fails and 19 passes. An unknown level does
    // not meet below20, but onBattery holds without one. In chargingOrBelow20 the low half still
    // needs battery power, so level 5 fails when neither on battery nor charging.
    const Case cases[] = {
        {C::below20, true, 20, false, false},
        {C::below20, true, 19, false, true},
        {C::below20, true, std::nullopt, false, false},
        {C::below20, false, 5, false, false},  // low needs battery power
        {C::below30, true, 29, false, true},
        {C::below40, true, 40, false, false},
        {C::below40, true, 39, false, true},
        {C::onBattery, true, std::nullopt, false, true},
        {C::onBattery, true, 100, false, true},
        {C::onBattery, false, 5, true, false},
        {C::charging, false, 80, true, true},
        {C::charging, true, 5, false, false},
        {C::chargingOrBelow20, false, 90, true, true},
        {C::chargingOrBelow20, false, 5, false, false},
        {C::chargingOrBelow20, true, 5, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isMet(c.condition, c.onBattery, c.level, c.charging), c.met)
            << toRaw(c.condition) << " battery " << c.onBattery << " level " << c.level.value_or(-1);
    }
}

TEST(ShowRuleSettingsTest, ThresholdsAndLevelWatching) {
    EXPECT_EQ(threshold(C::onBattery), 0);
    EXPECT_EQ(threshold(C::charging), 0);
    EXPECT_EQ(threshold(C::below30), 30);
    EXPECT_EQ(threshold(C::chargingOrBelow20), 20);
    for (const auto condition : allBatteryShowConditions) {
        // The charging condition has threshold 0 yet watches the level, so a zero threshold cannot
        // stand in for this query.
        EXPECT_EQ(watchesLevel(condition), condition != C::onBattery);
        EXPECT_EQ(fromRaw<BatteryShowCondition>(toRaw(condition)), condition);
    }
}

TEST(ShowRuleSettingsTest, ReadingFallsBackPerKey) {
    struct Case {
        const char* json;
        ShowRuleSettings expected;
    };
    // One bad value does not discard its neighbours: the unknown "below25" becomes onBattery while
    // batteryOn stays true, and the number 1 and the string "yes" both read as false.
    const Case cases[] = {
        {R"({})", ShowRuleSettings{}},
        {R"({"batteryOn": true, "batteryCondition": "below25"})", ShowRuleSettings{true, C::onBattery, false, false}},
        {R"({"batteryOn": 1, "batteryCondition": "charging", "wifiOn": true, "wifiHotspot": "yes"})",
         ShowRuleSettings{false, C::charging, true, false}},
        {R"({"batteryOn": true, "batteryCondition": "below40", "wifiOn": true, "wifiHotspot": true})",
         ShowRuleSettings{true, C::below40, true, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShowRuleSettings::fromJSON(Json::parse(c.json)), c.expected) << c.json;
    }
    // A null document gives no settings at all, unlike the empty object above, which gives the
    // defaults.
    EXPECT_EQ(ShowRuleSettings::fromJSON(Json::parse("null")), std::nullopt);
}

TEST(ShowRuleSettingsTest, WritesAllFourKeysAndReadsBack) {
    const ShowRuleSettings rules{true, C::chargingOrBelow20, true, false};
    // The dumped text is compared exactly, so a change in key order fails here even when the
    // values are the same.
    EXPECT_EQ(rules.toJSON().dump(),
              R"({"batteryOn":true,"batteryCondition":"chargingOrBelow20","wifiOn":true,"wifiHotspot":false})");
    EXPECT_EQ(ShowRuleSettings::fromJSON(Json(rules.toJSON())), rules);
}

TEST(ShowRuleSettingsTest, DerivedQueries) {
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((ShowRuleSettings{false, C::below20, false, false}).activeBatteryCondition(), std::nullopt);
    EXPECT_EQ((ShowRuleSettings{true, C::below20, false, false}).activeBatteryCondition(), C::below20);
    // The hotspot flag is set here, but wifiOn is off, so nothing is watched.
    EXPECT_FALSE((ShowRuleSettings{false, C::onBattery, false, true}).watchesHotspot());
    EXPECT_TRUE((ShowRuleSettings{false, C::onBattery, true, true}).watchesHotspot());
}

TEST(ShowRuleSettingsTest, Availability) {
    // Absence from the menu bar outranks the section, so the answer must be the same for each one.
    for (const auto section : allSections) {
        EXPECT_EQ(showRuleAvailability(false, section), ShowRuleAvailability::notInMenuBar);
    }
    EXPECT_EQ(showRuleAvailability(true, Section::visible), ShowRuleAvailability::inVisible);
    EXPECT_EQ(showRuleAvailability(true, Section::hidden), ShowRuleAvailability::applies);
    EXPECT_EQ(showRuleAvailability(true, Section::alwaysHidden), ShowRuleAvailability::applies);
}

} // namespace
} // namespace trelis
