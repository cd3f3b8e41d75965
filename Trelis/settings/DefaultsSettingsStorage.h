#pragma once

// The settings document's storage backed by a user-defaults domain (the standard one, normally).

#include "core/model/SettingsStorage.h"

#include <memory>

namespace trelis {

class UserDefaults;

class DefaultsSettingsStorage final : public SettingsStorage {
public:
    explicit DefaultsSettingsStorage(std::shared_ptr<UserDefaults> defaults) : defaults(std::move(defaults)) {}

    std::optional<std::string> data(std::string_view key) const override;
    bool contains(std::string_view key) const override;
    bool setData(std::string_view key, std::string_view bytes) override;

private:
    std::shared_ptr<UserDefaults> defaults;
};

} // namespace trelis
