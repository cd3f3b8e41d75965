#pragma once

// The simulated desktop's URL opener: opens nothing, and keeps each request so tests and the demo
// can see what would have left the program. Installed while it lives.

#include "platform/URLOpener.h"
#include "sim/SimInstallation.h"

#include <mutex>
#include <string>
#include <vector>

namespace trelis {

class SimURLOpener final : public URLOpener::Backend {
public:
    SimURLOpener() = default;

    bool open(const std::string& url) override;
    std::vector<std::string> openedURLs() const;

private:
    mutable std::mutex lock;
    std::vector<std::string> opened;
    SimInstallation<URLOpener::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
