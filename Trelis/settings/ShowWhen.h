#pragma once

// Show-when rules: the icons that can come back onto the bar by themselves while a condition holds
// (the system's Battery and Wi-Fi items, the program's Focus and Time Machine extras), the
// conditions each offers, and how a rule is read from and written to the hub's settings.

#include "core/model/ExtraItemSpec.h"
#include "core/model/ItemID.h"
#include "core/model/ShowRuleSettings.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class AppState;

enum class ShowWhenSubject { battery, wifi, focus, timeMachine };

inline constexpr std::array<ShowWhenSubject, 4> allShowWhenSubjects{
    ShowWhenSubject::battery, ShowWhenSubject::wifi, ShowWhenSubject::focus, ShowWhenSubject::timeMachine};

struct ShowWhenCondition {
    enum class Kind { battery, wifiDrops, wifiDropsOrHotspot, focusOn, backingUp };
    Kind kind = Kind::wifiDrops;
    BatteryShowCondition batteryCondition = BatteryShowCondition::onBattery;  // read only for `battery`

    static ShowWhenCondition battery(BatteryShowCondition condition) { return {Kind::battery, condition}; }
    static ShowWhenCondition of(Kind kind) { return {kind, BatteryShowCondition::onBattery}; }

    bool operator==(const ShowWhenCondition& other) const {
        return kind == other.kind && (kind != Kind::battery || batteryCondition == other.batteryCondition);
    }
    std::string title() const;
};

// The system's Battery and Wi-Fi items, made once and shared with the watcher.
const ItemID& batteryItemID();
const ItemID& wifiItemID();

std::string title(ShowWhenSubject subject);
std::string symbolName(ShowWhenSubject subject);
std::vector<ShowWhenCondition> conditions(ShowWhenSubject subject);
// The subject an item stands for; none for every other item.
std::optional<ShowWhenSubject> showWhenSubject(const ItemID& item);
// Battery and Wi-Fi always; Focus and Time Machine while an extra of the kind shows whenever the
// rule lets it (not only while active).
bool isAvailable(ShowWhenSubject subject, const std::vector<ExtraItemSpec>& extras);

// One subject's rule, read from and written to the hub's settings; it keeps nothing of its own.
// The hub outlives every rule a view makes.
struct ShowWhenRule {
    ShowWhenSubject subject = ShowWhenSubject::battery;
    AppState* appState = nullptr;

    std::optional<std::size_t> extraIndex() const;
    bool isOn() const;
    ShowWhenCondition condition() const;
    ShowRuleAvailability availability() const;
    // An absent part stays as it is.
    void set(std::optional<bool> on, std::optional<ShowWhenCondition> condition) const;
    void moveToHidden() const;

private:
    std::optional<ItemID> item() const;
};

} // namespace trelis
