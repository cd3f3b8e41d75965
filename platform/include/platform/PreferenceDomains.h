#pragma once

// Preferences of other programs' domains ("com.apple.MenuBarAgent", "com.apple.systemuiserver"),
// read and written for the current user and any host. Other processes read and write the same
// domains, so a read is a snapshot and a write may overwrite a concurrent change.

#include "platform/UserDefaults.h"

#include <memory>
#include <optional>
#include <string>

namespace trelis {

class PreferenceDomains {
public:
    virtual ~PreferenceDomains() = default;
    virtual std::optional<DefaultsValue> copyValue(const std::string& domain, const std::string& key) = 0;
    // None removes the key. False when the domain could not be written.
    virtual bool setValue(const std::string& domain, const std::string& key, std::optional<DefaultsValue> value) = 0;
    virtual bool synchronize(const std::string& domain) = 0;
};

// Domains kept by the user-defaults stand-in under $AMBREL_HOME.
std::unique_ptr<PreferenceDomains> makeUserDefaultsPreferenceDomains();

} // namespace trelis
