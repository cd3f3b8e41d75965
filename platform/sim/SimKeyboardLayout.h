#pragma once

// The simulated desktop's keyboard layout: the US layout unless a test selects another table of
// key codes to characters. Installed while it lives.

#include "platform/KeyboardLayout.h"
#include "sim/SimInstallation.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace trelis {

class SimKeyboardLayout final : public KeyboardLayout::Backend {
public:
    SimKeyboardLayout() = default;

    std::optional<std::string> character(std::uint32_t keyCode) const override;
    // Another layout; none: the US one again.
    void select(std::optional<std::map<std::uint32_t, std::string>> layout);

private:
    mutable std::mutex lock;
    std::optional<std::map<std::uint32_t, std::string>> selected;
    SimInstallation<KeyboardLayout::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
