/*
 * Decides whether the battery and Wi-Fi items must show, whatever their section, and hands that
 * set to `apply`. `update` compares new settings with the old ones and starts or stops the
 * battery, Wi-Fi and hotspot watches to match. The watches lead to `evaluate`, which builds the
 * set afresh and reports it when it differs from the last one. Two timed tasks, a grace before
 * Wi-Fi shows and a hold after a hotspot ends, keep short drops from making the item flicker;
 * their handles also serve as state.
 */
#include "Trelis/settings/ShowRules.h"

#include "Trelis/settings/ShowWhen.h"
#include "platform/NetworkConfiguration.h"
#include "platform/NotificationCenter.h"
#include "platform/PowerSources.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <cmath>
#include <utility>

namespace trelis {

namespace {

using namespace std::chrono_literals;

// A wake or a roam drops the link for a moment; only a drop that lasts this long shows Wi-Fi.
constexpr auto wifiGrace = 5s;
// A hotspot that ends keeps Wi-Fi on the bar this much longer.
constexpr auto hotspotHold = 5s;

const std::string batterySlot = "battery";
const std::string wifiSlot = "wifi";
const std::string hotspotSlot = "hotspot";

std::optional<std::int64_t> integerValue(const PowerSourceDescription& description, const std::string& key) {
    auto found = description.find(key);
    if (found == description.end()) return std::nullopt;
    if (const auto* number = found->second.get<std::int64_t>()) return *number;
    return std::nullopt;
}

bool boolEntry(const std::optional<DefaultsValue>& value, const std::string& key) {
    if (!value) return false;
    const auto* dictionary = value->get<DefaultsValue::Dictionary>();
    if (!dictionary) return false;
    auto found = dictionary->find(key);
    if (found == dictionary->end()) return false;
    const auto* flag = found->second.get<bool>();
    return flag && *flag;
}

} // namespace

// `weak_from_this` gives an empty pointer unless a `shared_ptr` owns the object, so the callbacks
// would do nothing for one built otherwise.
std::shared_ptr<ShowRules> ShowRules::make(Services services, Apply apply) {
    return std::shared_ptr<ShowRules>(new ShowRules(std::move(services), std::move(apply)));
}

ShowRules::ShowRules(Services services, Apply apply) : services(std::move(services)), apply(std::move(apply)) {}

ShowRules::~ShowRules() {
    stopBatteryWatch();
    stopHotspotWatch();
    stopWifiWatch();
}

bool ShowRules::developerKey(const char* key) const {
    return services.defaults && services.defaults->boolValue(key).value_or(false);
}

void ShowRules::update(const ShowRuleSettings& settings) {
    RunLoop::assertMainThread();
    // `shown` is empty until the first evaluation, so a first call with default settings still
    // gets through and `apply` hears an answer, even an empty set.
    if (settings == rules && shown) return;
    // `rules` changes before the watches start, because their callbacks read it.
    const auto old = std::exchange(rules, settings);

    if (old.activeBatteryCondition() != settings.activeBatteryCondition()) {
        stopBatteryWatch();
        if (settings.batteryOn) startBatteryWatch(settings.batteryCondition);
    }

    if (old.wifiOn != settings.wifiOn) {
        stopWifiWatch();
        if (!settings.wifiOn) {
            // The hotspot is watched only as part of the Wi-Fi rule, so it ends with it. This has
            // to come before `evaluate`, which adds Wi-Fi whenever `onHotspot` is set.
            if (old.wifiOn && old.wifiHotspot) stopHotspotWatch();
            evaluate();
            return;
        }
        startWifiWatch();
    } else if (!settings.wifiOn) {
        evaluate();
        return;
    }

    // Wi-Fi is on from here. If it was on before, the hotspot watch follows its own switch; if it
    // was just turned on, the watch starts even though the hotspot setting may not have changed.
    if (old.wifiOn) {
        if (old.wifiHotspot != settings.wifiHotspot) {
            stopHotspotWatch();
            if (settings.wifiHotspot) startHotspotWatch();
        }
    } else if (settings.wifiHotspot) {
        stopHotspotWatch();
        startHotspotWatch();
    }
    evaluate();
}

// --- Battery ------------------------------------------------------------------------------------

void ShowRules::startBatteryWatch(BatteryShowCondition condition) {
    auto* named = services.desktop.namedNotifications;
    if (!named) return;
    auto onChange = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->evaluate();
    };
    powerToken = named->registerOnMain(PowerSourceNotification::source, onChange);
    if (!watchesLevel(condition)) return;
    const bool charging = condition == BatteryShowCondition::charging || condition == BatteryShowCondition::chargingOrBelow20;
    percentToken = named->registerOnMain(charging ? PowerSourceNotification::any : PowerSourceNotification::timeRemaining, onChange);
}

void ShowRules::stopBatteryWatch() {
    // -1 marks a token that isn't registered. Forgetting the last line lets the next watch log its
    // state again.
    if (auto* named = services.desktop.namedNotifications) {
        if (powerToken != -1) named->cancel(powerToken);
        if (percentToken != -1) named->cancel(percentToken);
    }
    powerToken = -1;
    percentToken = -1;
    lastLine.erase(batterySlot);
}

ShowRules::BatteryReading ShowRules::readBattery() const {
    BatteryReading reading;
    // Power sources that cannot be read at all read as a machine without a battery on mains power.
    std::optional<PowerSourcesInfo> info;
    if (services.desktop.powerSources) info = services.desktop.powerSources->powerSourcesInfo();
    if (info) {
        // Takes the first internal battery with usable figures; a missing or zero maximum skips
        // the source and avoids a division by zero. A charge of 3950 out of 5000 gives 79.
        for (const auto& source : info->sources) {
            auto type = source.find("Type");
            if (type == source.end() || type->second != DefaultsValue(std::string("InternalBattery"))) continue;
            auto current = integerValue(source, "Current Capacity");
            auto maximum = integerValue(source, "Max Capacity");
            if (!current || !maximum || *maximum <= 0) continue;
            reading.percent = static_cast<int>(std::round(static_cast<double>(*current) / static_cast<double>(*maximum) * 100.0));
            auto charging = source.find("Is Charging");
            if (charging != source.end())
                if (const auto* flag = charging->second.get<bool>()) reading.charging = *flag;
            break;
        }
    }
    if (developerKey("trelis.debug.onBattery")) return {true, 10, false};
    if (developerKey("trelis.debug.charging")) return {false, 50, true};
    reading.onBattery = info && info->providingSourceType == "Battery Power";
    return reading;
}

// --- Wi-Fi --------------------------------------------------------------------------------------

void ShowRules::startWifiWatch() {
    auto* network = services.desktop.network;
    wifiInterface.reset();
    // The first Wi-Fi interface in the list is the one watched. Without one `store` stays null and
    // `readWifiState` answers `undetermined`, so the link state never makes Wi-Fi show.
    if (network)
        for (const auto& interface : network->interfaces())
            if (interface.type == ieee80211InterfaceType) {
                wifiInterface = interface.bsdName;
                break;
            }
    if (!wifiInterface) {
        if (services.log) services.log("rule: no Wi-Fi interface, the Wi-Fi rule has nothing to watch");
        return;
    }
    // The store's callback reaches the watcher without keeping it; the handle goes before it does.
    store = network->makeDynamicStore("Trelis.ShowRules", [weak = weak_from_this()](const std::vector<std::string>&) {
        if (auto self = weak.lock()) self->evaluate();
    });
    if (!store) return;
    const std::string prefix = "State:/Network/Interface/" + *wifiInterface;
    store->setNotificationKeys({prefix + "/Link", prefix + "/AirPort"});
    if (auto* center = services.desktop.workspaceCenter) {
        sleepObservers.push_back(center->addObserver(SessionNotification::willSleep, [weak = weak_from_this()] {
            RunLoop::main().post([weak] {
                if (auto self = weak.lock()) self->willSleep();
            });
        }));
        sleepObservers.push_back(center->addObserver(SessionNotification::didWake, [weak = weak_from_this()] {
            RunLoop::main().post([weak] {
                if (auto self = weak.lock()) self->didWake();
            });
        }));
    }
}

void ShowRules::stopWifiWatch() {
    store.reset();
    wifiInterface.reset();
    wifiDown = false;
    wifiGraceTask.reset();
    if (auto* center = services.desktop.workspaceCenter)
        for (auto token : sleepObservers) center->removeObserver(token);
    sleepObservers.clear();
    // With the observers gone no wake would clear this, and a flag left set would stop every later
    // grace and hold.
    asleep = false;
    lastLine.erase(wifiSlot);
}

// Down means the radio is on without an active link. A radio that is off counts as `upOrOff`, as
// does a missing power entry; a missing link entry with the power on counts as down.
ShowRules::WifiState ShowRules::readWifiState() const {
    if (!store || !wifiInterface) return WifiState::undetermined;
    const std::string prefix = "State:/Network/Interface/" + *wifiInterface;
    const bool powered = boolEntry(store->value(prefix + "/AirPort"), "Power Status");
    const bool active = boolEntry(store->value(prefix + "/Link"), "Active");
    return powered && !active ? WifiState::down : WifiState::upOrOff;
}

void ShowRules::willSleep() { asleep = true; }

// Time asleep counts towards neither delay. Clearing `wifiDown` makes `evaluate` treat a link that
// is still down as a fresh drop and start a full five seconds; a pending hold starts over as well.
void ShowRules::didWake() {
    asleep = false;
    if (wifiGraceTask) {
        wifiGraceTask.reset();
        wifiDown = false;
        ruleLine(wifiSlot, "Wi-Fi grace ran across sleep, starts over on wake");
    }
    if (hotspotHoldTask) startHold();
    evaluate();
}

void ShowRules::startGrace() {
    wifiGraceTask = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        if (!co_await sleepFor(wifiGrace)) co_return;
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        // Asleep: the grace stays recorded, so waking starts it over.
        if (self->asleep) co_return;
        // Cleared before the evaluation, because `evaluate` holds Wi-Fi back as long as this
        // handle is set.
        self->wifiGraceTask.reset();
        self->evaluate();
    });
}

// --- Hotspot ------------------------------------------------------------------------------------

void ShowRules::startHotspotWatch() {
    auto* network = services.desktop.network;
    if (!network) return;
    hotspotMonitor = network->wifiPathMonitor();
    if (!hotspotMonitor) return;
    hotspotMonitor->start([weak = weak_from_this()](const NetworkPath& path) {
        auto self = weak.lock();
        if (!self) return;
        // A usable path marked expensive is taken as a hotspot. The debug key forces the answer,
        // but takes effect only when a path report comes in.
        self->hotspotChanged(self->developerKey("trelis.debug.onHotspot") || (path.satisfied && path.expensive));
    });
}

void ShowRules::stopHotspotWatch() {
    if (hotspotMonitor) hotspotMonitor->cancel();
    hotspotMonitor.reset();
    onHotspot = false;
    hotspotHoldTask.reset();
    lastLine.erase(hotspotSlot);
}

// Going on counts at once, going off only after the hold, during which `onHotspot` stays true. Off
// at 0 and on again at 3 seconds drops the hold and changes nothing.
void ShowRules::hotspotChanged(bool onHotspotNow) {
    if (!rules.watchesHotspot()) return;
    if (onHotspotNow) {
        hotspotHoldTask.reset();
        if (onHotspot) return;
        onHotspot = true;
        ruleLine(hotspotSlot, "Wi-Fi on a hotspot, Wi-Fi shows");
        evaluate();
        return;
    }
    // A running hold is left alone, so repeated reports of being off don't push its end back.
    if (onHotspot && !hotspotHoldTask) startHold();
}

void ShowRules::startHold() {
    hotspotHoldTask = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        if (!co_await sleepFor(hotspotHold)) co_return;
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self || self->asleep) co_return;
        // While a Wi-Fi grace runs the item must not blink off and on: the hold waits it out.
        if (self->wifiGraceTask) {
            // With the hotspot gone at 0 seconds and the link lost at 2, the grace ends at 7. The
            // hold finds it running at 5 and goes on to 10, by when the lost link keeps Wi-Fi
            // shown by itself.
            self->startHold();
            co_return;
        }
        self->hotspotHoldTask.reset();
        self->onHotspot = false;
        self->ruleLine(hotspotSlot, "Wi-Fi off the hotspot, Wi-Fi follows its section");
        self->evaluate();
    });
}

// --- Evaluation ---------------------------------------------------------------------------------

void ShowRules::evaluate() {
    std::set<ItemID> items;
    if (rules.batteryOn) {
        const auto reading = readBattery();
        const auto condition = rules.batteryCondition;
        const bool holds = isMet(condition, reading.onBattery, reading.percent, reading.charging);
        const std::string name(toRaw(condition));
        const std::string percent = reading.percent ? ", " + std::to_string(*reading.percent) + "%" : "";
        const std::string message = holds ? name + " holds" + percent + ", Battery shows"
                                          : name + " doesn't hold" + percent + ", Battery follows its section";
        // The key leaves the percentage out, so a fall from 15% to 14% with the same outcome logs
        // no second line.
        ruleLine(batterySlot, message, name + " " + (holds ? "true" : "false"));
        if (holds) items.insert(batteryItemID());
    }
    if (rules.wifiOn) {
        switch (readWifiState()) {
        case WifiState::undetermined: break;
        case WifiState::down:
            // `wifiDown` lets the first reading of a drop start the grace; later readings of the
            // same drop don't restart it.
            if (!wifiDown) {
                wifiDown = true;
                ruleLine(wifiSlot, "Wi-Fi joined to no network, shows in 5.0 seconds unless it rejoins");
                wifiGraceTask.reset();
                startGrace();
            }
            if (!wifiGraceTask) {
                ruleLine(wifiSlot, "Wi-Fi still joined to no network, Wi-Fi shows");
                items.insert(wifiItemID());
            }
            break;
        case WifiState::upOrOff:
            // A link that returns within the grace ends it here, before that drop could make Wi-Fi
            // show.
            wifiDown = false;
            wifiGraceTask.reset();
            ruleLine(wifiSlot, "Wi-Fi joined or off, Wi-Fi follows its section");
            break;
        }
    }
    if (onHotspot) items.insert(wifiItemID());
    if (shown && *shown == items) return;
    // Stored before the call, so an evaluation set off by `apply` compares with the new set.
    shown = items;
    if (apply) apply(items);
}

// `key` stands in for the message in the comparison when the wording changes more often than the
// outcome. The last line is remembered even without a log.
void ShowRules::ruleLine(const std::string& slot, const std::string& message, std::optional<std::string> key) {
    const std::string effective = key.value_or(message);
    auto found = lastLine.find(slot);
    if (found != lastLine.end() && found->second == effective) return;
    lastLine[slot] = effective;
    if (services.log) services.log("rule: " + message);
}

} // namespace trelis
