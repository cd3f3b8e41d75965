/*
 * Passes the settings bytes between strings and a defaults domain, copying them unchanged in both
 * directions.
 */
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "platform/UserDefaults.h"

namespace trelis {

std::optional<std::string> DefaultsSettingsStorage::data(std::string_view key) const {
    auto bytes = defaults->data(key);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Asks for a value of any type, so a key can be present without holding bytes.
bool DefaultsSettingsStorage::contains(std::string_view key) const { return defaults->object(key).has_value(); }

bool DefaultsSettingsStorage::setData(std::string_view key, std::string_view bytes) {
    return defaults->set(key, DefaultsValue::Data(bytes.begin(), bytes.end()));
}

} // namespace trelis
