#pragma once

// The network state the program watches: the system's network interfaces, a dynamic store of
// interface state keyed by path ("State:/Network/Interface/<name>/Link"), and a path monitor for
// Wi-Fi. Store handles and monitors deliver on the main run loop and stop when dropped.

#include "platform/UserDefaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

struct NetworkInterface {
    std::string type;     // "IEEE80211" for Wi-Fi, "Ethernet", ...
    std::string bsdName;  // "en0"
    bool operator==(const NetworkInterface&) const = default;
};

inline const std::string ieee80211InterfaceType = "IEEE80211";

// A dynamic-store handle. Its change callback runs on the main run loop for every change of a
// watched key, as long as the handle lives.
class DynamicStore {
public:
    virtual ~DynamicStore() = default;
    virtual bool setNotificationKeys(std::vector<std::string> keys) = 0;
    // The key's value; none when the key is absent.
    virtual std::optional<DefaultsValue> value(const std::string& key) const = 0;
};

struct NetworkPath {
    bool satisfied = false;
    bool expensive = false;
    bool operator==(const NetworkPath&) const = default;
};

// A path monitor for one interface type: after `start` it reports the current path at once and
// every change after, on the main run loop, until cancelled or dropped.
class NetworkPathMonitor {
public:
    virtual ~NetworkPathMonitor() = default;
    virtual void start(std::function<void(const NetworkPath&)> update) = 0;
    virtual void cancel() = 0;
};

class NetworkConfiguration {
public:
    virtual ~NetworkConfiguration() = default;
    virtual std::vector<NetworkInterface> interfaces() const = 0;
    // None when the system cannot make the handle.
    virtual std::unique_ptr<DynamicStore> makeDynamicStore(const std::string& name,
                                                           std::function<void(const std::vector<std::string>& changedKeys)> changed) = 0;
    virtual std::unique_ptr<NetworkPathMonitor> wifiPathMonitor() = 0;
};

} // namespace trelis
