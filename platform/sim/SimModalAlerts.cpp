/*
 * Both kinds of alert go the same way: the alert is recorded and the responder copied under the
 * lock, then the copy is called with the lock released. A responder can therefore show another
 * alert or replace itself without deadlock.
 */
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
    // Buttons count from zero: three buttons give 2, and an alert without buttons gives 0, not -1.
    return alert.buttons.empty() ? 0 : static_cast<int>(alert.buttons.size()) - 1;
}

void SimModalAlerts::setResponder(Responder newResponder) {
    std::lock_guard guard(lock);
    responder = std::move(newResponder);
}

AlertAnswer SimModalAlerts::runWithField(const AlertContent& alert) {
    FieldResponder answer;
    {
        std::lock_guard guard(lock);
        answer = fieldResponder;
    }
    // `run` records the alert itself, so recording it before this point would list it twice.
    if (!answer) return {run(alert), {}};
    {
        std::lock_guard guard(lock);
        history.push_back(alert);
    }
    return answer(alert);
}

void SimModalAlerts::setFieldResponder(FieldResponder newResponder) {
    std::lock_guard guard(lock);
    fieldResponder = std::move(newResponder);
}

std::vector<AlertContent> SimModalAlerts::shown() const {
    std::lock_guard guard(lock);
    return history;
}

} // namespace trelis
