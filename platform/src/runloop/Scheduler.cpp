// The scheduler behind virtual time: every live loop, whether all of them are idle, the earliest
// deadline among them, and the wake of the virtual-time driver.

#include "platform/RunLoop.h"

#include "RunLoopState.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sys/eventfd.h>
#include <unistd.h>

namespace trelis {

bool RunLoop::State::isIdleLocked(MonotonicInstant now) const {
    return !busy && ready.empty() && !hasDueTimerLocked(now) && !hasPendingSourceLocked();
}

namespace detail {

Scheduler& Scheduler::shared() {
    static Scheduler scheduler;
    return scheduler;
}

Scheduler::Scheduler() {
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        // Nothing runs without it: the process ends saying why (no descriptor left, as a rule),
        // with a failure status, rather than aborting.
        std::fprintf(stderr, "runtime: the scheduler cannot be made — eventfd: %s; ending\n", std::strerror(errno));
        std::_Exit(1);
    }
}

Scheduler::~Scheduler() { ::close(wakeFd); }

void Scheduler::add(RunLoop::State* state) {
    std::lock_guard guard(lock);
    loops.push_back(state);
}

void Scheduler::remove(RunLoop::State* state) {
    std::lock_guard guard(lock);
    std::erase(loops, state);
}

void Scheduler::holdOnPeer(std::int32_t pid) {
    std::lock_guard guard(peersLock);
    peers.push_back(pid);
    externalWork.fetch_add(1);
}

void Scheduler::releasePeer(std::int32_t pid) {
    std::lock_guard guard(peersLock);
    if (auto at = std::find(peers.begin(), peers.end(), pid); at != peers.end()) peers.erase(at);
    externalWork.fetch_sub(1);
}

Scheduler::Holds Scheduler::holds() {
    std::lock_guard guard(peersLock);
    return Holds{externalWork.load() - static_cast<int>(peers.size()), peers};
}

// Both sides order their flag and the epoch sequentially consistently: either the driver's check
// sees the new epoch (and the work behind it), or this side sees the driver listening and wakes it.
void Scheduler::noteActivity() {
    epoch.fetch_add(1, std::memory_order_seq_cst);
    noteIdle();
}

void Scheduler::noteIdle() {
    if (!driverListening.load(std::memory_order_seq_cst)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
}

Scheduler::Look Scheduler::look(MonotonicInstant now, const RunLoop::State* driver) {
    Look seen;
    const auto earlier = [](std::optional<MonotonicInstant>& earliest, MonotonicInstant deadline) {
        if (!earliest || deadline < *earliest) earliest = deadline;
    };
    std::lock_guard guard(lock);
    for (auto* state : loops) {
        std::lock_guard stateGuard(state->lock);
        if (!state->isIdleLocked(now)) {
            Look busy;
            busy.idle = false;
            return busy;
        }
        if (auto deadline = state->earliestDeadlineLocked(false)) {
            earlier(seen.earliest, *deadline);
            if (state != driver) earlier(seen.elsewhere, *deadline);
        }
    }
    return seen;
}

std::optional<MonotonicInstant> Scheduler::earliestDeadline() {
    std::lock_guard guard(lock);
    std::optional<MonotonicInstant> earliest;
    for (auto* state : loops) {
        std::lock_guard stateGuard(state->lock);
        if (auto deadline = state->earliestDeadlineLocked(false); deadline && (!earliest || *deadline < *earliest))
            earliest = deadline;
    }
    return earliest;
}

std::size_t Scheduler::purgeAll() {
    std::vector<std::shared_ptr<RunLoop::State>> all;
    {
        std::lock_guard guard(lock);
        for (auto* state : loops) all.push_back(state->shared_from_this());
    }
    // Outside the registry lock: dropped jobs may post as they are destroyed.
    std::size_t dropped = 0;
    for (auto& state : all) dropped += state->purge();
    return dropped;
}

// A loop that is not asleep checks its timers against the moved clock before it next waits (under
// the same lock as its `sleeping` flag), and a sleeper with no timer due has nothing to do at the
// new time: only sleepers with a timer due need the system call. A spinner would find the timer
// once its spin runs out; the poke spares it that wait.
void Scheduler::wakeAll() {
    std::lock_guard guard(lock);
    const auto now = MonotonicClock::now();
    for (auto* state : loops) {
        std::lock_guard stateGuard(state->lock);
        if (!state->hasDueTimerLocked(now)) continue;
        if (state->sleeping) state->wake();
        else if (state->spinning) state->poke();
    }
}

} // namespace detail

} // namespace trelis
