#pragma once

// The simulated desktop's login items: the registration lives in the defaults domain "LoginItems"
// under $AMBREL_HOME (bundle identifier → bundle path), so it survives relaunches and tests can
// read it. Registrations can be made to fail as the system's would. Installed while it lives.

#include "platform/LoginItem.h"
#include "sim/SimInstallation.h"

#include <mutex>
#include <optional>
#include <string>

namespace trelis {

class SimLoginItems final : public LoginItem::Backend {
public:
    SimLoginItems() = default;

    std::expected<void, std::string> registerMainApp() override;
    std::expected<void, std::string> unregisterMainApp() override;
    LoginItem::Status status() override;

    // Makes the next registrations fail with `description` (none: succeed again).
    void failRegistration(std::optional<std::string> description);
    // Registrations that went through.
    int registrationCount() const;

private:
    mutable std::mutex lock;
    std::optional<std::string> failure;
    int registrations = 0;
    SimInstallation<LoginItem::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
