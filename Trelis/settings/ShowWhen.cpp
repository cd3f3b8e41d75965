/*
 * Connects each show-when subject to the place its rule is stored. Battery and Wi-Fi live in
 * `showRules` of the settings, while Focus and Time Machine live in the `showRule` of the first
 * extra of their kind. The free functions map items to subjects and give the titles, glyphs and
 * conditions that the editors draw. A `ShowWhenRule` looks everything up in the hub's settings at
 * each call, so a copy kept in a button's closure still sees current values. A write changes the
 * settings through `modify` first and then has the hub apply them.
 */
#include "Trelis/settings/ShowWhen.h"

#include "Trelis/AppState.h"
#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"


namespace trelis {

namespace {

// Every subject but Focus comes out as Time Machine, Battery and Wi-Fi included, so callers must
// check `isExtraSubject` first.
ExtraKind extraKind(ShowWhenSubject subject) {
    return subject == ShowWhenSubject::focus ? ExtraKind::focus : ExtraKind::timeMachine;
}

bool isExtraSubject(ShowWhenSubject subject) {
    return subject == ShowWhenSubject::focus || subject == ShowWhenSubject::timeMachine;
}

// The first match wins: with extras of one kind at positions 1 and 3, the rule is read from and
// written to position 1.
std::optional<std::size_t> firstExtra(const std::vector<ExtraItemSpec>& extras, ExtraKind kind) {
    for (std::size_t index = 0; index < extras.size(); ++index)
        if (extras[index].kind == kind) return index;
    return std::nullopt;
}

// The item is built from the program's own bundle ID and the extra's autosave name, so the same
// extra must keep that name to be found again.
ItemID ownItem(const ExtraItemSpec& extra) { return ItemID::status(TrelisBundle::ownID(), extra.autosaveName()); }

} // namespace

std::string ShowWhenCondition::title() const {
    switch (kind) {
    case Kind::battery:
        switch (batteryCondition) {
        case BatteryShowCondition::onBattery: return "On battery power";
        case BatteryShowCondition::below20:
        case BatteryShowCondition::below30:
        // The three thresholds share one line, and the number comes from `threshold`, so the label
        // cannot drift from the value that function gives.
        case BatteryShowCondition::below40: return "Below " + std::to_string(threshold(batteryCondition)) + "%";
        case BatteryShowCondition::charging: return "While charging";
        case BatteryShowCondition::chargingOrBelow20: return "While charging or below " + std::to_string(20) + "%";
        }
        // Without this return, a battery condition outside the listed values would fall through
        // and be titled as a Wi-Fi one.
        return {};
    case Kind::wifiDrops: return "When it drops";
    case Kind::wifiDropsOrHotspot: return "When it drops or on a hotspot";
    case Kind::focusOn: return "While a Focus is on";
    case Kind::backingUp: return "While backing up";
    }
    return {};
}

// Built at the first call and kept for the rest of the run, so the returned reference stays valid
// for callers that hold it.
const ItemID& batteryItemID() {
    static const ItemID id = ItemID::status(TrelisBundle::menuBarAgentID, "com.apple.menuextra.battery");
    return id;
}

const ItemID& wifiItemID() {
    static const ItemID id = ItemID::status(TrelisBundle::menuBarAgentID, "com.apple.menuextra.wifi");
    return id;
}

std::string title(ShowWhenSubject subject) {
    switch (subject) {
    case ShowWhenSubject::battery: return "Battery";
    case ShowWhenSubject::wifi: return "Wi-Fi";
    case ShowWhenSubject::focus: return "Focus";
    case ShowWhenSubject::timeMachine: return "Time Machine";
    }
    return {};
}

std::string symbolName(ShowWhenSubject subject) {
    switch (subject) {
    case ShowWhenSubject::battery: return "battery.75percent";
    case ShowWhenSubject::wifi: return "wifi";
    // The glyphs of the extras themselves.
    case ShowWhenSubject::focus: return "moon.fill";
    case ShowWhenSubject::timeMachine: return "clock.arrow.circlepath";
    }
    return {};
}

// The order here is the order of the choices on screen. The card takes the first element when
// there are fewer than two, so a subject must offer at least one condition.
std::vector<ShowWhenCondition> conditions(ShowWhenSubject subject) {
    using Kind = ShowWhenCondition::Kind;
    switch (subject) {
    case ShowWhenSubject::battery: {
        std::vector<ShowWhenCondition> list;
        for (auto condition : allBatteryShowConditions) list.push_back(ShowWhenCondition::battery(condition));
        return list;
    }
    case ShowWhenSubject::wifi: return {ShowWhenCondition::of(Kind::wifiDrops), ShowWhenCondition::of(Kind::wifiDropsOrHotspot)};
    case ShowWhenSubject::focus: return {ShowWhenCondition::of(Kind::focusOn)};
    case ShowWhenSubject::timeMachine: return {ShowWhenCondition::of(Kind::backingUp)};
    }
    return {};
}

std::optional<ShowWhenSubject> showWhenSubject(const ItemID& item) {
    if (auto system = systemItem(item)) {
        if (*system == SystemItem::battery) return ShowWhenSubject::battery;
        if (*system == SystemItem::wifi) return ShowWhenSubject::wifi;
        // A system item other than Battery or Wi-Fi ends the search here; it is not tried as one
        // of the program's own items.
        return std::nullopt;
    }
    if (auto own = item.trelisItem()) {
        if (own->kind == ItemID::TrelisItem::Kind::focus) return ShowWhenSubject::focus;
        if (own->kind == ItemID::TrelisItem::Kind::timeMachine) return ShowWhenSubject::timeMachine;
    }
    return std::nullopt;
}

bool isAvailable(ShowWhenSubject subject, const std::vector<ExtraItemSpec>& extras) {
    // The check comes before `extraKind`, which would otherwise take Battery or Wi-Fi for Time
    // Machine.
    if (!isExtraSubject(subject)) return true;
    const auto kind = extraKind(subject);
    return std::ranges::any_of(extras, [&](const ExtraItemSpec& extra) {
        return extra.kind == kind && !extra.isOnlyWhileActive();
    });
}

// The index is a position in the current list of extras. Adding, removing or reordering extras can
// make it stale, so it is looked up anew for each use and not stored.
std::optional<std::size_t> ShowWhenRule::extraIndex() const {
    if (!isExtraSubject(subject)) return std::nullopt;
    return firstExtra(appState->settings->extraItems, extraKind(subject));
}

std::optional<ItemID> ShowWhenRule::item() const {
    switch (subject) {
    case ShowWhenSubject::battery: return batteryItemID();
    case ShowWhenSubject::wifi: return wifiItemID();
    case ShowWhenSubject::focus:
    case ShowWhenSubject::timeMachine:
        if (auto index = extraIndex()) return ownItem(appState->settings->extraItems[*index]);
        return std::nullopt;
    }
    return std::nullopt;
}

// Tells what is stored, not whether the rule can take effect. The editors combine it with
// `availability` before they show a rule as on.
bool ShowWhenRule::isOn() const {
    const auto& settings = appState->settings.get();
    switch (subject) {
    case ShowWhenSubject::battery: return settings.showRules.batteryOn;
    case ShowWhenSubject::wifi: return settings.showRules.wifiOn;
    case ShowWhenSubject::focus:
    case ShowWhenSubject::timeMachine: {
        auto index = extraIndex();
        // An extra that never had a rule set shows always, so its rule reads off.
        return index && settings.extraItems[*index].showRule == ExtraShowRule::whenActive;
    }
    }
    return false;
}

// Answers for a rule that is off as well, so the chosen condition survives switching the rule off
// and on again.
ShowWhenCondition ShowWhenRule::condition() const {
    using Kind = ShowWhenCondition::Kind;
    const auto& rules = appState->settings->showRules;
    switch (subject) {
    case ShowWhenSubject::battery: return ShowWhenCondition::battery(rules.batteryCondition);
    case ShowWhenSubject::wifi: return ShowWhenCondition::of(rules.wifiHotspot ? Kind::wifiDropsOrHotspot : Kind::wifiDrops);
    case ShowWhenSubject::focus: return ShowWhenCondition::of(Kind::focusOn);
    case ShowWhenSubject::timeMachine: return ShowWhenCondition::of(Kind::backingUp);
    }
    return {};
}

// Availability depends on whether the item is present and which section it is assigned to. The hub
// is asked about presence for Battery and Wi-Fi; an extra with an item counts as present, so its
// section decides.
ShowRuleAvailability ShowWhenRule::availability() const {
    const auto& assignments = appState->settings->sectionModel.assignments;
    if (!isExtraSubject(subject)) {
        const auto& id = subject == ShowWhenSubject::battery ? batteryItemID() : wifiItemID();
        return showRuleAvailability(appState->showWhenItemPresent(id), Roster::section(id, assignments));
    }
    // An extra without an item of its own yet has nothing to be missing from.
    auto own = item();
    return own ? showRuleAvailability(true, Roster::section(*own, assignments)) : ShowRuleAvailability::applies;
}

// Writes the parts that are given. For example, `set(true, nullopt)` on Battery changes
// `batteryOn` and leaves `batteryCondition` alone, while `set(nullopt, below30)` does the reverse.
void ShowWhenRule::set(std::optional<bool> on, std::optional<ShowWhenCondition> condition) const {
    using Kind = ShowWhenCondition::Kind;
    auto& hub = *appState;
    switch (subject) {
    case ShowWhenSubject::battery: {
        // A condition of another kind is ignored, because its `batteryCondition` is just the
        // filler put in by `of` and would overwrite the person's choice.
        const bool carriesCondition = condition && condition->kind == Kind::battery;
        hub.settings.modify([&](SettingsStore& settings) {
            if (on) settings.showRules.batteryOn = *on;
            if (carriesCondition) settings.showRules.batteryCondition = condition->batteryCondition;
        });
        if (!carriesCondition) {
            hub.applySettings();
            return;
        }
        break;
    }
    case ShowWhenSubject::wifi:
        hub.settings.modify([&](SettingsStore& settings) {
            if (on) settings.showRules.wifiOn = *on;
            // The two Wi-Fi conditions are stored as one flag: `wifiDropsOrHotspot` sets it and
            // `wifiDrops` clears it.
            if (condition) settings.showRules.wifiHotspot = condition->kind == Kind::wifiDropsOrHotspot;
        });
        if (!condition) {
            hub.applySettings();
            return;
        }
        break;
    case ShowWhenSubject::focus:
    case ShowWhenSubject::timeMachine: {
        auto index = extraIndex();
        // Focus and Time Machine have one condition each, so there is no condition to store and
        // the switch alone matters. Without a switch value or an extra, nothing is written or
        // applied.
        if (!on || !index) return;
        hub.settings.modify([&](SettingsStore& settings) {
            // Off is stored as `always`, the same value `isOn` reads as off. The index was found
            // just before and must still fit the list when this runs.
            settings.extraItems[*index].showRule = *on ? ExtraShowRule::whenActive : ExtraShowRule::always;
        });
        break;
    }
    }
    hub.rosterToGrouper();
    hub.applySettings();
}

// Asks for the move first and then switches the rule on, keeping the stored condition. An item in
// Visible is on the bar anyway, so the rule has an effect once the item is hidden.
void ShowWhenRule::moveToHidden() const {
    auto id = item();
    // An extra subject without an extra has no item to move, and its rule is left untouched too.
    if (!id) return;
    appState->requestMove(*id, Section::hidden, false, false);
    set(true, std::nullopt);
}

} // namespace trelis
