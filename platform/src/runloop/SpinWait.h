#pragma once

// Private to the runtime: the short, bounded spin a waiting thread makes before it parks in the
// kernel. Parking costs a wait system call here and a wake system call on the side that ends it,
// a few microseconds each on this kind of machine: more than a whole hop to a thread that is
// running anyway. Watching a word for a few microseconds first lets the common quick answer
// through with no system call on either side (the poster sees a spinner, not a sleeper, and
// writes no wake); a wait that takes longer parks as before, so an idle thread still costs no CPU.

#include <algorithm>
#include <chrono>

namespace trelis::detail {

// How long a waiter watches before it parks. Long enough to cover a hop to a running thread and
// back (well under a microsecond each way when both run) with room for a scheduler hiccup; short
// enough that a thread going idle a thousand times a second spends a fraction of a percent of a
// core on it.
inline constexpr std::chrono::nanoseconds spinLimit = std::chrono::microseconds(10);

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// How a spin ended: what it watched for held within the spin, held only once the spin was past
// its end (the thread lost its core while spinning: more runnable threads than cores), or did not.
enum class Spin { paidOff, late, ranOut };

// Polls `done` until it holds or `limit` of real time has passed (never the runtime's clocks:
// under virtual time those stand still while everything waits).
template <typename Done>
Spin spinUntil(Done&& done, std::chrono::nanoseconds limit) {
    if (limit <= std::chrono::nanoseconds::zero()) return done() ? Spin::paidOff : Spin::ranOut;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A clock read costs several polls: look at the clock only every few of them.
        for (int poll = 0; poll < 8; ++poll) {
            if (done()) return std::chrono::steady_clock::now() <= end ? Spin::paidOff : Spin::late;
            cpuRelax();
        }
        if (std::chrono::steady_clock::now() >= end) return done() ? Spin::late : Spin::ranOut;
    }
}

// How one waiting thread's recent spins went, so that it stops spinning where spinning does not
// pay: with more runnable threads than cores the other side is often not running, and a spin then
// only burns the core it is waiting for. A spin pays off only when what it waited for came within
// it; one that found it only after losing its core counts as a miss. After a run of misses the
// waiter parks at once, trying a spin again now and then. Touched only by its own thread.
class SpinBudget {
public:
    bool shouldSpin() {
        if (misses < missLimit) return true;
        if (++skipped < probeEvery) return false;
        skipped = 0;
        return true;
    }
    void note(Spin how) { misses = how == Spin::paidOff ? 0 : std::min(misses + 1, missLimit); }

private:
    static constexpr int missLimit = 4;
    static constexpr int probeEvery = 32;
    int misses = 0;
    int skipped = 0;
};

} // namespace trelis::detail
