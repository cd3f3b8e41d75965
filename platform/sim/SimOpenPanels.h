#pragma once

// The simulated desktop's open panels: there is no screen to show them on, so each request is kept
// and answered by a responder (tests, the demo); with none, the panel is cancelled. Installed while
// it lives.

#include "platform/OpenPanel.h"
#include "sim/SimInstallation.h"

#include <functional>
#include <mutex>
#include <vector>

namespace trelis {

class SimOpenPanels final : public OpenPanel::Backend {
public:
    using Responder = std::function<std::optional<std::string>(const OpenPanelRequest&)>;

    SimOpenPanels() = default;

    std::optional<std::string> run(const OpenPanelRequest& request) override;
    void setResponder(Responder responder);
    std::vector<OpenPanelRequest> shown() const;

private:
    mutable std::mutex lock;
    Responder responder;
    std::vector<OpenPanelRequest> history;
    SimInstallation<OpenPanel::Backend> installation{this};  // last: uninstalls first
};

} // namespace trelis
