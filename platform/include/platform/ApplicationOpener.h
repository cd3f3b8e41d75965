#pragma once

// Opening an application bundle at a path through the workspace, the way the platform's
// open-application call does: with or without activating it, optionally with a reopen Apple event
// ('aevt'/'rapp') whose 'prdt' parameter names a product event. The completion says whether it
// opened; it may run on any thread. Reached through the backend the program's entry installed
// (SystemService.h).

#include <functional>
#include <optional>
#include <string>

namespace trelis::ApplicationOpener {

struct Configuration {
    bool activates = true;
    // The 'prdt' text of a reopen Apple event sent with the open; none: no event.
    std::optional<std::string> reopenProductEvent;
    bool operator==(const Configuration&) const = default;
};

// None on success, else the error's localized description.
using Completion = std::function<void(std::optional<std::string> error)>;

class Backend {
public:
    virtual ~Backend() = default;
    virtual void open(const std::string& path, const Configuration& configuration, Completion completion) = 0;
};

// Without a backend the completion hears that nothing can be opened.
void open(const std::string& path, const Configuration& configuration, Completion completion);

} // namespace trelis::ApplicationOpener
