#pragma once

// The simulated desktop's sounds: nothing is heard; each sound played is kept ("beep" for the
// beep) so tests and the demo can read them. A test can take a named sound away. Installed while
// it lives.

#include "platform/SystemSounds.h"
#include "sim/SimInstallation.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class SimSystemSounds final : public SystemSounds::Backend {
public:
    SimSystemSounds() = default;

    bool play(const std::string& name) override;
    void beep() override;

    void setMissing(const std::string& name, bool missing);
    std::vector<std::string> played() const;

private:
    mutable std::mutex lock;
    std::set<std::string> missing;
    std::vector<std::string> history;
    SimInstallation<SystemSounds::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
