#pragma once

// The simulated machine's power and network: a battery (or none), the power source in use, a
// Wi-Fi interface with its radio and link in the dynamic store, the Wi-Fi path (a personal hotspot
// is a satisfied, expensive path), and the named notifications that announce power changes. Every
// delivery goes to the main run loop, as the system delivers to the main queue.

#include "platform/NetworkConfiguration.h"
#include "platform/PowerSources.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class SimSystemConditions final : public PowerSources, public NamedNotifications, public NetworkConfiguration {
public:
    SimSystemConditions();
    ~SimSystemConditions() override;

    // Power. A laptop on mains power with a full battery, not charging, to begin with.
    // The machine runs on its battery (or on mains) at this charge; posts the power notifications.
    void setBattery(int percent, bool onBattery, bool charging = false);
    // A desktop machine: mains power and no battery.
    void removeBattery();
    // Raw descriptions, for malformed ones; none: the information cannot be obtained.
    void setPowerSourcesInfo(std::optional<PowerSourcesInfo> info);
    void postNamed(const std::string& name);
    int namedRegistrationCount() const;

    // Network. One Wi-Fi interface "en0", radio on and joined, to begin with.
    void setWifiInterface(std::optional<std::string> bsdName);
    void setDynamicStoreFails(bool fails);
    // Radio on and joined, radio on and joined to nothing, radio off.
    void joinWifi();
    void dropWifi();
    void turnWifiOff();
    // Any store value; none removes the key. Watching handles hear of it.
    void setStoreValue(const std::string& key, std::optional<DefaultsValue> value);
    // Joining and leaving a personal hotspot (the Wi-Fi path turns expensive and back).
    void setWifiPath(NetworkPath path);
    int liveStoreCount() const;
    int livePathMonitorCount() const;

    std::optional<PowerSourcesInfo> powerSourcesInfo() const override;
    std::int32_t registerOnMain(const std::string& name, std::function<void()> block) override;
    void cancel(std::int32_t token) override;
    std::vector<NetworkInterface> interfaces() const override;
    std::unique_ptr<DynamicStore> makeDynamicStore(const std::string& name,
                                                   std::function<void(const std::vector<std::string>&)> changed) override;
    std::unique_ptr<NetworkPathMonitor> wifiPathMonitor() override;

    struct StoreState;
    struct MonitorState;

private:
    void setWifiKeys(bool power, bool active);
    void notifyStores(const std::string& key);

    mutable std::mutex lock;
    std::optional<PowerSourcesInfo> power;
    std::map<std::int32_t, std::pair<std::string, std::shared_ptr<std::function<void()>>>> named;
    std::int32_t nextToken = 1;
    std::optional<std::string> wifiName = "en0";
    bool storeFails = false;
    std::map<std::string, DefaultsValue> storeValues;
    std::vector<std::weak_ptr<StoreState>> stores;
    NetworkPath wifiPath{true, false};
    std::vector<std::weak_ptr<MonitorState>> monitors;
};

} // namespace trelis
