#pragma once

// The main bundle of a process that the simulated desktop runs as a bundle's program (tests run
// the application's code inside the test program): `MainBundle` finds the bundle given here
// instead of the folder around the executable. Installed while it lives.

#include "platform/MainBundle.h"
#include "sim/SimInstallation.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace trelis {

class SimMainBundle final : public MainBundle::Locator {
public:
    // `bundle`: the bundle's folder; none: the process runs outside any bundle.
    explicit SimMainBundle(std::optional<std::filesystem::path> bundle);

    std::optional<std::filesystem::path> mainBundlePath() override;
    // The bundle moved (or the process now runs outside any).
    void setPath(std::optional<std::filesystem::path> bundle);

private:
    std::mutex lock;
    std::optional<std::filesystem::path> bundle;
    SimInstallation<MainBundle::Locator> installation{this};  // last: uninstalls first
};

} // namespace trelis
