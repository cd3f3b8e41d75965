/*
 * Shows an alert through the SystemService backend and answers with a button index, falling back
 * to the last button when there is no backend or its index is out of range.
 */
#include "platform/ModalAlert.h"

#include "platform/SystemService.h"

namespace trelis::ModalAlert {

int run(const AlertContent& alert) {
    const int last = alert.buttons.empty() ? 0 : static_cast<int>(alert.buttons.size()) - 1;
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return last;
    const int chosen = backend->run(alert);
    // With three buttons `last` is 2, so an answer of -1 or 3 becomes 2.
    return chosen >= 0 && chosen <= last ? chosen : last;
}

AlertAnswer runWithField(const AlertContent& alert) {
    const int last = alert.buttons.empty() ? 0 : static_cast<int>(alert.buttons.size()) - 1;
    auto* backend = SystemService<Backend>::backend();
    if (!backend) return {last, {}};
    auto answer = backend->runWithField(alert);
    if (answer.button < 0 || answer.button > last) answer.button = last;
    return answer;
}

} // namespace trelis::ModalAlert
