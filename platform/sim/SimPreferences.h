#pragma once

// Preferences of other domains kept in memory, as the simulated agent and system UI server see
// them. Writes can be made to fail, to show that a failed write changes nothing.

#include "platform/PreferenceDomains.h"

#include <map>
#include <mutex>
#include <string>

namespace trelis {

class SimPreferences final : public PreferenceDomains {
public:
    std::optional<DefaultsValue> copyValue(const std::string& domain, const std::string& key) override;
    bool setValue(const std::string& domain, const std::string& key, std::optional<DefaultsValue> value) override;
    bool synchronize(const std::string& domain) override;

    bool writesFail = false;
    int synchronizeCount(const std::string& domain) const;

private:
    mutable std::mutex lock;
    std::map<std::string, std::map<std::string, DefaultsValue>> domains;
    std::map<std::string, int> syncs;
};

} // namespace trelis
