#pragma once

// The launch-at-login registration of the main application, as the service-management facility
// offers it, through the backend the program's entry installed (SystemService.h).

#include <expected>
#include <string>

namespace trelis::LoginItem {

enum class Status { notRegistered, enabled };

class Backend {
public:
    virtual ~Backend() = default;
    // The error is the system's localized description.
    virtual std::expected<void, std::string> registerMainApp() = 0;
    virtual std::expected<void, std::string> unregisterMainApp() = 0;
    virtual Status status() = 0;
};

// Without a backend nothing registers: both fail, and the status is `notRegistered`.
std::expected<void, std::string> registerMainApp();
std::expected<void, std::string> unregisterMainApp();
Status status();

} // namespace trelis::LoginItem
