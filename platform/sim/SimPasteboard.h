#pragma once

// The simulated desktop's general pasteboard: one plain text, which the program and tests (as
// another application would) put on it and read. Installed while it lives.

#include "platform/Pasteboard.h"
#include "sim/SimInstallation.h"

#include <mutex>
#include <optional>
#include <string>

namespace trelis {

class SimPasteboard final : public Pasteboard::Backend {
public:
    SimPasteboard() = default;

    std::optional<std::string> string() const override;
    void setString(const std::string& text) override;
    // Another application empties the pasteboard or puts something other than text on it.
    void clear();

private:
    mutable std::mutex lock;
    std::optional<std::string> text;
    SimInstallation<Pasteboard::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
