#pragma once

// The launch-at-login registration of the main application, as the service-management facility
// offers it. This stand-in keeps the registration in the defaults domain "LoginItems" under
// $AMBREL_HOME (bundle identifier → bundle path), so it survives relaunches and tests can read it.

#include <expected>
#include <optional>
#include <string>

namespace trelis::LoginItem {

enum class Status { notRegistered, enabled };

// The error is the system's localized description.
std::expected<void, std::string> registerMainApp();
std::expected<void, std::string> unregisterMainApp();
Status status();

namespace testing {
// Makes the next registrations fail with `description` (none: succeed again).
void failRegistration(std::optional<std::string> description);
int registrationCount();
void reset();
} // namespace testing

} // namespace trelis::LoginItem
