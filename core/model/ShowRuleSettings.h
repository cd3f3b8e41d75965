#pragma once

// Show-when rules: bring the system's Battery item out of hiding while a battery condition holds,
// and the Wi-Fi item while Wi-Fi has dropped (optionally also while on a personal hotspot). When
// the condition stops holding, the item follows its section again.

#include "core/model/JSONTypes.h"
#include "core/model/Section.h"

#include <array>
#include <optional>
#include <string_view>

namespace trelis {

enum class BatteryShowCondition { onBattery, below20, below30, below40, charging, chargingOrBelow20 };

inline constexpr std::array<BatteryShowCondition, 6> allBatteryShowConditions{
    BatteryShowCondition::onBattery, BatteryShowCondition::below20,  BatteryShowCondition::below30,
    BatteryShowCondition::below40,   BatteryShowCondition::charging, BatteryShowCondition::chargingOrBelow20,
};

std::string_view toRaw(BatteryShowCondition condition);
template <> std::optional<BatteryShowCondition> fromRaw<BatteryShowCondition>(std::string_view raw);

// The level percentage below which the condition holds on battery power; 0 where it has none.
int threshold(BatteryShowCondition condition);
// Whether the condition depends on more than which power source is in use.
bool watchesLevel(BatteryShowCondition condition);
// `level` is the charge in percent, none when unknown; a low level counts only on battery power.
bool isMet(BatteryShowCondition condition, bool onBattery, std::optional<int> level, bool charging);

struct ShowRuleSettings {
    bool batteryOn = false;
    BatteryShowCondition batteryCondition = BatteryShowCondition::onBattery;
    bool wifiOn = false;
    bool wifiHotspot = false;

    bool operator==(const ShowRuleSettings&) const = default;

    std::optional<BatteryShowCondition> activeBatteryCondition() const;
    bool watchesHotspot() const { return wifiOn && wifiHotspot; }

    nlohmann::ordered_json toJSON() const;
    // Fails only when the value is not an object; each bad key falls back on its own.
    static std::optional<ShowRuleSettings> fromJSON(const Json& value);
};

// Whether a rule can bring its item out at all, for the show-when pane to explain.
enum class ShowRuleAvailability { applies, notInMenuBar, inVisible };

ShowRuleAvailability showRuleAvailability(bool inMenuBar, Section section);

} // namespace trelis
