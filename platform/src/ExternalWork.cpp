#include "platform/ExternalWork.h"

#include "runloop/RunLoopState.h"

#include <utility>

namespace trelis {

ExternalWork::ExternalWork() : held(true) { detail::Scheduler::shared().externalWork.fetch_add(1); }

ExternalWork::~ExternalWork() { release(); }

ExternalWork::ExternalWork(ExternalWork&& other) noexcept : held(std::exchange(other.held, false)) {}

ExternalWork& ExternalWork::operator=(ExternalWork&& other) noexcept {
    if (this != &other) {
        release();
        held = std::exchange(other.held, false);
    }
    return *this;
}

void ExternalWork::release() {
    if (!held) return;
    held = false;
    auto& scheduler = detail::Scheduler::shared();
    scheduler.externalWork.fetch_sub(1);
    scheduler.noteActivity();
}

int ExternalWork::pending() { return detail::Scheduler::shared().externalWork.load(); }

} // namespace trelis
