#pragma once

// The few user-defaults operations the settings document needs. The core cannot reach the
// platform, so the application backs this with its user defaults and tests with a map.

#include <optional>
#include <string>
#include <string_view>

namespace trelis {

class SettingsStorage {
public:
    virtual ~SettingsStorage() = default;

    // The data value stored under `key`; none when nothing is stored there or the value stored
    // there is of another kind.
    virtual std::optional<std::string> data(std::string_view key) const = 0;
    // Whether any value, of any kind, is stored under `key`.
    virtual bool contains(std::string_view key) const = 0;
    // Stores `bytes` as a data value under `key`, replacing what was there. False when the value
    // could not be stored.
    virtual bool setData(std::string_view key, std::string_view bytes) = 0;
};

} // namespace trelis
