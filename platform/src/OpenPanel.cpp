/*
 * Hands the request to the SystemService backend; with no backend the answer is nullopt.
 */
#include "platform/OpenPanel.h"

#include "platform/SystemService.h"

namespace trelis::OpenPanel {

std::optional<std::string> run(const OpenPanelRequest& request) {
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return std::nullopt;
    return backend->run(request);
}

} // namespace trelis::OpenPanel
