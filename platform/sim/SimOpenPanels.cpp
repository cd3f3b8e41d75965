/*
 * Records each request and copies the responder under the lock, then calls the copy with the lock
 * released, so a responder can open another panel or replace itself without deadlock.
 */
#include "sim/SimOpenPanels.h"

namespace trelis {

std::optional<std::string> SimOpenPanels::run(const OpenPanelRequest& request) {
    Responder answer;
    {
        std::lock_guard guard(lock);
        history.push_back(request);
        answer = responder;
    }
    if (!answer) return std::nullopt;
    return answer(request);
}

void SimOpenPanels::setResponder(Responder newResponder) {
    std::lock_guard guard(lock);
    responder = std::move(newResponder);
}

std::vector<OpenPanelRequest> SimOpenPanels::shown() const {
    std::lock_guard guard(lock);
    return history;
}

} // namespace trelis
