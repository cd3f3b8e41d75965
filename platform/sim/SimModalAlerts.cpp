#include "sim/SimModalAlerts.h"

namespace trelis {

int SimModalAlerts::run(const AlertContent& alert) {
    Responder answer;
    {
        std::lock_guard guard(lock);
        history.push_back(alert);
        answer = responder;
    }
    if (answer) return answer(alert);
    return alert.buttons.empty() ? 0 : static_cast<int>(alert.buttons.size()) - 1;
}

void SimModalAlerts::setResponder(Responder newResponder) {
    std::lock_guard guard(lock);
    responder = std::move(newResponder);
}

std::vector<AlertContent> SimModalAlerts::shown() const {
    std::lock_guard guard(lock);
    return history;
}

} // namespace trelis
