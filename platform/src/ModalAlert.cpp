#include "platform/ModalAlert.h"

#include <mutex>

namespace trelis::ModalAlert {

namespace {
std::mutex lock;
std::function<int(const AlertContent&)> responder;
std::vector<AlertContent> history;
} // namespace

int run(const AlertContent& alert) {
    std::function<int(const AlertContent&)> answer;
    {
        std::lock_guard guard(lock);
        history.push_back(alert);
        answer = responder;
    }
    const int last = alert.buttons.empty() ? 0 : static_cast<int>(alert.buttons.size()) - 1;
    if (!answer) return last;
    const int chosen = answer(alert);
    return chosen >= 0 && chosen <= last ? chosen : last;
}

namespace testing {

void setResponder(std::function<int(const AlertContent&)> newResponder) {
    std::lock_guard guard(lock);
    responder = std::move(newResponder);
}

std::vector<AlertContent> shown() {
    std::lock_guard guard(lock);
    return history;
}

void reset() {
    std::lock_guard guard(lock);
    responder = nullptr;
    history.clear();
}

} // namespace testing

} // namespace trelis::ModalAlert
