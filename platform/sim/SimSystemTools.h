#pragma once

// The simulated desktop's system tools: "/usr/bin/log", "/usr/bin/pgrep" and "/usr/bin/tmutil"
// run the project's own stand-in programs (platform/sim/tools), which a test scripts through the
// files of `folder(tool)` in its home; every other tool path runs nothing (the launch fails as for
// a missing program), so no program of the real system is ever started from the simulation.
// Installed while it lives.

#include "platform/ChildProcess.h"
#include "sim/SimInstallation.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace trelis {

class SimSystemTools final : public SystemTools::Locator {
public:
    SimSystemTools() = default;

    std::optional<std::filesystem::path> program(std::string_view path) override;

    // The tool at `path` cannot be launched (or can again).
    void setLaunchable(const std::string& path, bool launchable);

    // Where the stand-in for `tool` ("log", "pgrep", "tmutil") reads its script: under the home.
    static std::filesystem::path folder(const std::string& tool);
    // The stand-in program for `tool`.
    static std::filesystem::path standIn(const std::string& tool);

private:
    std::mutex lock;
    std::set<std::string> unlaunchable;
    SimInstallation<SystemTools::Locator> installation{this};  // last: uninstalls first
};

} // namespace trelis
