#pragma once

// The simulated desktop's application opener: opens nothing, keeps each request (path and
// configuration, the reopen event among it) so tests and the demo can see it, and answers on the
// main run loop, with the error set for a path when there is one. Installed while it lives.

#include "platform/ApplicationOpener.h"
#include "sim/SimInstallation.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trelis {

class SimApplicationOpener final : public ApplicationOpener::Backend {
public:
    SimApplicationOpener() = default;
    void open(const std::string& path, const ApplicationOpener::Configuration& configuration,
              ApplicationOpener::Completion completion) override;

    using Request = std::pair<std::string, ApplicationOpener::Configuration>;
    std::vector<Request> requests() const;
    // Opening `path` fails with `description` (or succeeds again with none).
    void fail(const std::string& path, std::optional<std::string> description);

private:
    mutable std::mutex lock;
    std::vector<Request> opened;
    std::map<std::string, std::string> failures;
    SimInstallation<ApplicationOpener::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
