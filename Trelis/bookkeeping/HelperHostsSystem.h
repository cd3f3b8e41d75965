#pragma once

// The system as the helper hosts use it (`HelperHosts::System`): where the bundle is, who we are,
// and how a helper is started, reached and ended. `real` is the program's; tests replace parts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelis {

struct HelperHostsSystem {
    std::filesystem::path bundlePath;  // the application bundle ("…/Ambrel.app")
    std::int32_t ownPID = 0;
    double ownStartedAt = 0;  // seconds since 1970
    std::string linkPort;
    // Starts the program of a helper bundle with `environment` set on top of the session's.
    std::function<std::expected<std::int32_t, std::string>(const std::filesystem::path& app,
                                                           const std::map<std::string, std::string>& environment)>
        launch;
    std::function<bool(std::span<const std::uint8_t>, std::string_view)> send;
    std::function<void(const std::string&)> log;
    // Our copies of a helper left running, as (pid, start time); and forced termination.
    std::function<std::vector<std::pair<std::int32_t, double>>(const std::string& bundleID)> runningCopies;
    std::function<void(const std::string& bundleID, std::int32_t pid)> forceTerminate;

    static HelperHostsSystem real(std::filesystem::path bundlePath);
};

} // namespace trelis
