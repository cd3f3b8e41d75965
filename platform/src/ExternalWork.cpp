/*
 * Tells the shared scheduler about work under way outside it. Each held object stands for one
 * unit, kept in a plain counter or on a peer process; moving hands the unit on, and release
 * returns it once.
 */
#include "platform/ExternalWork.h"

#include "runloop/RunLoopState.h"

#include <utility>

namespace trelis {

ExternalWork::ExternalWork() : held(true) { detail::Scheduler::shared().externalWork.fetch_add(1); }

// Zero or a negative id means no peer, and the unit goes to the counter.
ExternalWork::ExternalWork(std::int32_t peerProcess) : held(true), peer(peerProcess > 0 ? peerProcess : 0) {
    if (peer > 0)
        detail::Scheduler::shared().holdOnPeer(peer);
    else
        detail::Scheduler::shared().externalWork.fetch_add(1);
}

ExternalWork::~ExternalWork() { release(); }

ExternalWork::ExternalWork(ExternalWork&& other) noexcept
    : held(std::exchange(other.held, false)), peer(std::exchange(other.peer, 0)) {}

ExternalWork& ExternalWork::operator=(ExternalWork&& other) noexcept {
    if (this != &other) {
        // The unit already held goes back first, or overwriting it would leave it counted.
        release();
        held = std::exchange(other.held, false);
        peer = std::exchange(other.peer, 0);
    }
    return *this;
}

void ExternalWork::release() {
    if (!held) return;
    held = false;
    auto& scheduler = detail::Scheduler::shared();
    if (peer > 0)
        scheduler.releasePeer(std::exchange(peer, 0));
    else
        scheduler.externalWork.fetch_sub(1);
    scheduler.noteActivity();
}

int ExternalWork::pending() { return detail::Scheduler::shared().externalWork.load(); }

} // namespace trelis
