/*
 * Logs each open request under the lock that also guards the scripted failures, then answers with
 * a job on the main run loop, which runs the completion without that lock.
 */
#include "sim/SimApplicationOpener.h"

#include "platform/RunLoop.h"

namespace trelis {

void SimApplicationOpener::open(const std::string& path, const ApplicationOpener::Configuration& configuration,
                                ApplicationOpener::Completion completion) {
    std::optional<std::string> error;
    {
        std::lock_guard guard(lock);
        opened.emplace_back(path, configuration);
        if (auto found = failures.find(path); found != failures.end()) error = found->second;
    }
    // A request without a completion is still logged. The error was copied above, so a later
    // `fail` does not change this answer.
    if (!completion) return;
    RunLoop::main().post([completion = std::move(completion), error] { completion(error); });
}

std::vector<SimApplicationOpener::Request> SimApplicationOpener::requests() const {
    std::lock_guard guard(lock);
    return opened;
}

void SimApplicationOpener::fail(const std::string& path, std::optional<std::string> description) {
    std::lock_guard guard(lock);
    if (description) failures[path] = *description;
    else failures.erase(path);
}

} // namespace trelis
