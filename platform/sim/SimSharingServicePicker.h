#pragma once

// The simulated desktop's share sheet: shares nothing, and keeps each sheet it was asked to show
// so tests and the demo can see what a person was offered. Installed while it lives.

#include "platform/SharingServicePicker.h"
#include "sim/SimInstallation.h"

#include <mutex>
#include <vector>

namespace trelis {

class SimSharingServicePicker final : public SharingServicePicker::Backend {
public:
    SimSharingServicePicker() = default;

    bool show(const SharingServicePicker::Request& request) override;
    std::vector<SharingServicePicker::Request> shownSheets() const;

private:
    mutable std::mutex lock;
    std::vector<SharingServicePicker::Request> shown;
    SimInstallation<SharingServicePicker::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
