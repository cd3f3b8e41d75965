#pragma once

// Carries out the show-when rules of the system's Battery and Wi-Fi items: watches the power
// sources, the Wi-Fi link and the personal hotspot, decides which of the two items must be on the
// bar now, and hands the whole set to its owner whenever the set changes. Main thread only; the
// hub owns the one watcher, and its handlers, observers and tasks hold it weakly.

#include "TrelisEngine/EngineLog.h"
#include "core/model/ItemID.h"
#include "core/model/ShowRuleSettings.h"
#include "platform/DesktopServices.h"
#include "platform/Task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class DynamicStore;
class NetworkPathMonitor;
class UserDefaults;

class ShowRules final : public std::enable_shared_from_this<ShowRules> {
public:
    struct Services {
        DesktopServices desktop;
        std::shared_ptr<UserDefaults> defaults;  // the developer keys
        LogSink log;
    };
    using Apply = std::function<void(const std::set<ItemID>&)>;

    static std::shared_ptr<ShowRules> make(Services services, Apply apply);
    ~ShowRules();
    ShowRules(const ShowRules&) = delete;
    ShowRules& operator=(const ShowRules&) = delete;

    void update(const ShowRuleSettings& settings);

    // What one evaluation reads of the power sources.
    struct BatteryReading {
        bool onBattery = false;
        std::optional<int> percent;
        bool charging = false;
        bool operator==(const BatteryReading&) const = default;
    };
    BatteryReading readBattery() const;

    enum class WifiState { undetermined, down, upOrOff };
    WifiState readWifiState() const;

private:
    ShowRules(Services services, Apply apply);

    void startBatteryWatch(BatteryShowCondition condition);
    void stopBatteryWatch();
    void startWifiWatch();
    void stopWifiWatch();
    void startHotspotWatch();
    void stopHotspotWatch();
    void hotspotChanged(bool onHotspotNow);
    void startHold();
    void willSleep();
    void didWake();
    void startGrace();
    void evaluate();
    void ruleLine(const std::string& slot, const std::string& message, std::optional<std::string> key = std::nullopt);
    bool developerKey(const char* key) const;

    Services services;
    Apply apply;
    ShowRuleSettings rules;
    std::int32_t powerToken = -1;
    std::int32_t percentToken = -1;
    std::unique_ptr<DynamicStore> store;
    std::optional<std::string> wifiInterface;
    bool wifiDown = false;
    std::optional<TaskHandle<void>> wifiGraceTask;
    std::unique_ptr<NetworkPathMonitor> hotspotMonitor;
    bool onHotspot = false;
    std::optional<TaskHandle<void>> hotspotHoldTask;
    std::vector<int> sleepObservers;
    bool asleep = false;
    std::optional<std::set<ItemID>> shown;
    std::map<std::string, std::string> lastLine;
};

} // namespace trelis
