#pragma once

// The machine's power sources as the system describes them, and the system's named notifications
// that announce their changes. Every read can fail: a description may lack a key or carry a value
// of another kind, and the information as a whole may be unobtainable.

#include "platform/UserDefaults.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

// One power source's description: "Type" ("InternalBattery", ...), "Current Capacity",
// "Max Capacity", "Is Charging" and whatever else the system adds.
using PowerSourceDescription = DefaultsValue::Dictionary;

struct PowerSourcesInfo {
    // The type of the source that powers the machine now: "Battery Power", "AC Power", ...
    std::optional<std::string> providingSourceType;
    std::vector<PowerSourceDescription> sources;
    bool operator==(const PowerSourcesInfo&) const = default;
};

class PowerSources {
public:
    virtual ~PowerSources() = default;
    // None when the system gives no power-source information at all.
    virtual std::optional<PowerSourcesInfo> powerSourcesInfo() const = 0;
};

namespace PowerSourceNotification {
inline const std::string source = "com.apple.system.powersources.source";
inline const std::string any = "com.apple.system.powersources";
inline const std::string timeRemaining = "com.apple.system.powersources.timeremaining";
} // namespace PowerSourceNotification

// The system's named notifications with integer tokens; -1 is never a valid token.
class NamedNotifications {
public:
    virtual ~NamedNotifications() = default;
    // `block` runs on the main run loop after every post of `name`. Returns the token, or -1 when
    // the registration failed.
    virtual std::int32_t registerOnMain(const std::string& name, std::function<void()> block) = 0;
    virtual void cancel(std::int32_t token) = 0;
};

} // namespace trelis
