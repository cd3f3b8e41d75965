/*
 * Converts the show-when choices to and from JSON and decides from battery readings whether a
 * condition holds. Conditions are written as text: toJSON stores what toRaw gives, and fromRaw
 * finds the case by comparing against the same text. isMet takes its limits from threshold, and
 * nothing here keeps state outside the settings object.
 */
#include "core/model/ShowRuleSettings.h"

#include "core/model/JSONCoding.h"

namespace trelis {

// If a spelling changes here, text saved under the old one no longer matches a case.
std::string_view toRaw(BatteryShowCondition condition) {
    switch (condition) {
    case BatteryShowCondition::onBattery: return "onBattery";
    case BatteryShowCondition::below20: return "below20";
    case BatteryShowCondition::below30: return "below30";
    case BatteryShowCondition::below40: return "below40";
    case BatteryShowCondition::charging: return "charging";
    case BatteryShowCondition::chargingOrBelow20: return "chargingOrBelow20";
    }
    return {};
}

template <> std::optional<BatteryShowCondition> fromRaw<BatteryShowCondition>(std::string_view raw) {
    // Comparing through toRaw keeps both directions in step, but only a case listed in
    // allBatteryShowConditions can be found.
    for (const auto condition : allBatteryShowConditions) {
        if (toRaw(condition) == raw) {
            return condition;
        }
    }
    return std::nullopt;
}

int threshold(BatteryShowCondition condition) {
    switch (condition) {
    case BatteryShowCondition::below20:
    case BatteryShowCondition::chargingOrBelow20: return 20;
    case BatteryShowCondition::below30: return 30;
    case BatteryShowCondition::below40: return 40;
    case BatteryShowCondition::onBattery:
    case BatteryShowCondition::charging: return 0;
    }
    return 0;
}

bool watchesLevel(BatteryShowCondition condition) {
    // The charging condition counts as well although its threshold is 0, so this answer cannot be
    // derived from threshold.
    return condition != BatteryShowCondition::onBattery;
}

bool isMet(BatteryShowCondition condition, bool onBattery, std::optional<int> level, bool charging) {
    // An unknown level is never low, and neither is the limit itself: with below20, 19 counts and
    // 20 does not.
    const bool low = onBattery && level && *level < threshold(condition);
    switch (condition) {
    case BatteryShowCondition::onBattery: return onBattery;
    case BatteryShowCondition::below20:
    case BatteryShowCondition::below30:
    case BatteryShowCondition::below40: return low;
    case BatteryShowCondition::charging: return charging;
    case BatteryShowCondition::chargingOrBelow20: return charging || low;
    }
    return false;
}

std::optional<BatteryShowCondition> ShowRuleSettings::activeBatteryCondition() const {
    // The stored condition is kept while the rule is off, and toJSON writes it either way, so the
    // choice is still there when the rule is switched on again.
    if (!batteryOn) {
        return std::nullopt;
    }
    return batteryCondition;
}

nlohmann::ordered_json ShowRuleSettings::toJSON() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["batteryOn"] = batteryOn;
    out["batteryCondition"] = std::string(toRaw(batteryCondition));
    out["wifiOn"] = wifiOn;
    out["wifiHotspot"] = wifiHotspot;
    return out;
}

std::optional<ShowRuleSettings> ShowRuleSettings::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    ShowRuleSettings rules;
    // The fallbacks repeat the member defaults, so an empty object reads as a default
    // ShowRuleSettings.
    rules.batteryOn = JSONCoding::readOr(value, "batteryOn", JSONCoding::readBool, false);
    rules.batteryCondition = JSONCoding::readOr(value, "batteryCondition", JSONCoding::rawFromJSON<BatteryShowCondition>,
                                    BatteryShowCondition::onBattery);
    rules.wifiOn = JSONCoding::readOr(value, "wifiOn", JSONCoding::readBool, false);
    rules.wifiHotspot = JSONCoding::readOr(value, "wifiHotspot", JSONCoding::readBool, false);
    return rules;
}

ShowRuleAvailability showRuleAvailability(bool inMenuBar, Section section) {
    // Tested first, so an item outside the menu bar gives notInMenuBar whatever its section.
    if (!inMenuBar) {
        return ShowRuleAvailability::notInMenuBar;
    }
    return section == Section::visible ? ShowRuleAvailability::inVisible : ShowRuleAvailability::applies;
}

} // namespace trelis
