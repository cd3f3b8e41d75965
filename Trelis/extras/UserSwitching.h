#pragma once

// Fast user switching for the user-switching extra: the other accounts of the machine, read from
// the local directory, and three calls into the system's private login framework (switch to a
// user, show the login window, lock the screen). The framework is opened by path on the first
// action that needs it and stays open; its functions are looked up at every call, and a missing
// library or function makes the action do nothing. Main thread only.

#include "TrelisEngine/EngineLog.h"
#include "platform/DesktopServices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

class UserSwitching {
public:
    struct Account {
        std::string name;      // the short name, passed to the switch
        std::string fullName;  // the short name when the directory has none
        std::uint32_t uid = 0;
        bool operator==(const Account&) const = default;
    };

    UserSwitching(DesktopServices desktop, LogSink log);

    // The accounts to offer, sorted by full name; the current user, system accounts and ids
    // below 500 left out. Empty when the directory cannot be read.
    std::vector<Account> accounts() const;
    // Switches to the user, falling back to the login window when that fails.
    void switchTo(const std::string& name);
    bool showLoginWindow();
    bool lockScreen();

private:
    bool openFramework();
    // The function's result, or none when the framework or the function is missing.
    std::optional<std::int64_t> call(const char* function, std::optional<std::string> argument = std::nullopt);

    DesktopServices desktop;
    LogSink log;
    std::optional<bool> opened;
};

} // namespace trelis
