/*
 * Keeps a map of values for each domain, and a count of synchronizations beside it, under one
 * lock. An unknown domain and an unknown key read alike as no value.
 */
#include "sim/SimPreferences.h"
#include "platform/UserDefaults.h"

namespace trelis {

std::optional<DefaultsValue> SimPreferences::copyValue(const std::string& domain, const std::string& key) {
    std::lock_guard guard(lock);
    auto found = domains.find(domain);
    if (found == domains.end()) return std::nullopt;
    auto value = found->second.find(key);
    if (value == found->second.end()) return std::nullopt;
    return value->second;
}

bool SimPreferences::setValue(const std::string& domain, const std::string& key, std::optional<DefaultsValue> value) {
    std::lock_guard guard(lock);
    // Tested before the map is touched, so a failed write does not even create the domain.
    if (writesFail) return false;
    if (value) {
        domains[domain][key] = std::move(*value);
    } else {
        // No value means removal; removing a key that is not there still succeeds.
        domains[domain].erase(key);
    }
    return true;
}

bool SimPreferences::synchronize(const std::string& domain) {
    std::lock_guard guard(lock);
    // Failed attempts are counted too.
    ++syncs[domain];
    return !writesFail;
}

int SimPreferences::synchronizeCount(const std::string& domain) const {
    std::lock_guard guard(lock);
    auto found = syncs.find(domain);
    return found == syncs.end() ? 0 : found->second;
}

} // namespace trelis
