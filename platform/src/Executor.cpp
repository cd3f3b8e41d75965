#include "platform/Executor.h"

#include "platform/RunAndWait.h"
#include "platform/RunLoop.h"
#include "platform/SerialExecutor.h"
#include "runloop/RunLoopState.h"
#include "runloop/SpinWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace trelis {

Executor* Executor::current() { return RunLoop::current(); }

Executor& backgroundExecutor() {
    static SerialExecutor& background = []() -> SerialExecutor& {
        static SerialExecutor executor("trelis.background");
        detail::Scheduler::shared().backgroundLoop.store(&executor.runLoop());
        return executor;
    }();
    return background;
}

} // namespace trelis

namespace trelis::detail {

namespace {

long hopFutex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, nullptr, nullptr, 0);
}

} // namespace

// The futex directly rather than a condition variable or an atomic wait: one system call on each
// side when the caller sleeps, none when the job is done before the caller looks or while it
// spins (a spinning caller leaves the state pending, so the release writes no wake). A job done
// before the caller looks says nothing of whether spinning pays (on a loaded core the executor
// often ran it by taking the caller's core from it), so only a real spin teaches the budget.
void HopSignal::wait() {
    if (state.load(std::memory_order_acquire) != 0) return;
    thread_local SpinBudget spins;
    if (spins.shouldSpin()) {
        const Spin spun = spinUntil([this] { return state.load(std::memory_order_acquire) != 0; }, spinLimit);
        spins.note(spun);
        if (spun != Spin::ranOut) return;
    }
    std::uint32_t seen = 0;
    if (state.compare_exchange_strong(seen, 2, std::memory_order_acquire, std::memory_order_acquire) || seen == 2) {
        do {
            hopFutex(state, FUTEX_WAIT_PRIVATE, 2);
        } while (state.load(std::memory_order_acquire) == 2);
    }
}

// The wake names the word only by its address: should the caller have returned and its stack
// been reused meanwhile, the kernel at most wakes a sleeper there for nothing, which every futex
// sleeper checks for.
void HopSignal::release() {
    if (state.exchange(1, std::memory_order_release) == 2) hopFutex(state, FUTEX_WAKE_PRIVATE, 1);
}

} // namespace trelis::detail
