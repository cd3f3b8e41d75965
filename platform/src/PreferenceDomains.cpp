#include "platform/PreferenceDomains.h"

namespace trelis {

namespace {

class UserDefaultsPreferenceDomains final : public PreferenceDomains {
public:
    std::optional<DefaultsValue> copyValue(const std::string& domain, const std::string& key) override {
        return UserDefaults::domain(domain)->object(key);
    }
    bool setValue(const std::string& domain, const std::string& key, std::optional<DefaultsValue> value) override {
        auto store = UserDefaults::domain(domain);
        return value ? store->set(key, std::move(*value)) : store->remove(key);
    }
    // The stand-in writes through on every change, so there is nothing left to flush.
    bool synchronize(const std::string&) override { return true; }
};

} // namespace

std::unique_ptr<PreferenceDomains> makeUserDefaultsPreferenceDomains() {
    return std::make_unique<UserDefaultsPreferenceDomains>();
}

} // namespace trelis
