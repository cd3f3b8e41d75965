// Costs of the runtime's hot paths: posting to a loop and running it, and resuming coroutines.
// Budget: CPU time under 2 µs per posted job or resumption: the floor under every other figure.
// A cross-thread round trip that parks (a job longer than the caller's spin) cannot cost the
// caller less than a futex wake and wait on each side: its budget is the caller's CPU time of
// `BM_FutexPingPong` in the same run, times 1.25.

#include "platform/RunAndWait.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <benchmark/benchmark.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using namespace trelis;

// Posts a batch of jobs to the main loop and runs them.
void BM_PostAndRun(benchmark::State& state) {
    VirtualTime time;
    const auto batch = state.range(0);
    std::int64_t ran = 0;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < batch; ++i) RunLoop::main().post([&ran] { ++ran; });
        time.runUntilIdle();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndRun)->Arg(1)->Arg(64)->Arg(1024);

// A round trip to another thread's executor and back (post, run there, wake the caller).
void BM_CrossThreadRoundTrip(benchmark::State& state) {
    SerialExecutor engine("trelis.bench");
    int value = 0;
    for (auto _ : state) value += runAndWait(engine, [] { return 1; });
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
}
// The budget counts the caller's CPU time; the process's (the executor's side too) is shown beside it.
BENCHMARK(BM_CrossThreadRoundTrip);
BENCHMARK(BM_CrossThreadRoundTrip)->MeasureProcessCPUTime();

// The same round trip to a job that works a while (the argument, in microseconds, of real time)
// before it answers: longer than the caller's spin, so the caller parks after all. What the
// caller's CPU time shows beyond the bare round trip is the spin it made for nothing.
void BM_CrossThreadRoundTripToALongerJob(benchmark::State& state) {
    SerialExecutor engine("trelis.bench");
    const auto work = std::chrono::microseconds(state.range(0));
    int value = 0;
    for (auto _ : state) {
        value += runAndWait(engine, [work] {
            const auto end = std::chrono::steady_clock::now() + work;
            while (std::chrono::steady_clock::now() < end) {
            }
            return 1;
        });
    }
    benchmark::DoNotOptimize(value);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossThreadRoundTripToALongerJob)->Arg(50);

// The bare round trip beside threads of this process that never stop running (the argument: how
// many; with `taskset` on two cores, two make more runnable threads than cores). The other side
// is then often not running: a spin that waits for it only burns the core it waits for, and the
// waiters must learn to park at once. Read the caller's CPU time, not the process's.
void BM_CrossThreadRoundTripBesideBusyThreads(benchmark::State& state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        busy.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    {
        SerialExecutor engine("trelis.bench");
        int value = 0;
        for (auto _ : state) value += runAndWait(engine, [] { return 1; });
        benchmark::DoNotOptimize(value);
    }
    stop.store(true, std::memory_order_relaxed);
    for (auto& thread : busy) thread.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossThreadRoundTripBesideBusyThreads)->Arg(2);

long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, nullptr, nullptr, 0);
}

// The floor under the round trip: two threads handing a turn back and forth with nothing but a
// futex wake and a futex wait on each side, no queue, no job, no executor. Whatever the round
// trip costs the caller beyond this is the runtime's own.
void BM_FutexPingPong(benchmark::State& state) {
    // Odd: the partner's turn; even: the caller's. `stop` ends the partner.
    std::atomic<std::uint32_t> turn{0};
    std::atomic<bool> stop{false};
    auto waitWhile = [&](std::uint32_t value) {
        while (turn.load(std::memory_order_acquire) == value) futex(turn, FUTEX_WAIT_PRIVATE, value);
    };
    std::thread partner([&] {
        for (std::uint32_t seen = 0;; seen += 2) {
            waitWhile(seen);
            if (stop.load(std::memory_order_acquire)) return;
            turn.store(seen + 2, std::memory_order_release);
            futex(turn, FUTEX_WAKE_PRIVATE, 1);
        }
    });
    std::uint32_t mine = 0;
    for (auto _ : state) {
        turn.store(mine + 1, std::memory_order_release);
        futex(turn, FUTEX_WAKE_PRIVATE, 1);
        waitWhile(mine + 1);
        mine += 2;
    }
    stop.store(true, std::memory_order_release);
    turn.store(mine + 1, std::memory_order_release);
    futex(turn, FUTEX_WAKE_PRIVATE, 1);
    partner.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FutexPingPong);
BENCHMARK(BM_FutexPingPong)->MeasureProcessCPUTime();

Task<int> leaf(int n) { co_return n; }

// Awaiting a child task on the same executor: start and finish by symmetric transfer.
void BM_AwaitChildTask(benchmark::State& state) {
    VirtualTime time;
    const auto count = state.range(0);
    for (auto _ : state) {
        auto handle = spawn(RunLoop::main(), [count]() -> Task<int> {
            int sum = 0;
            for (std::int64_t i = 0; i < count; ++i) sum += co_await leaf(int(i));
            co_return sum;
        });
        time.runUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AwaitChildTask)->Arg(1000);

// Suspending and resuming through the loop (each resumption is one posted job).
void BM_YieldResume(benchmark::State& state) {
    VirtualTime time;
    const auto count = state.range(0);
    for (auto _ : state) {
        auto handle = spawn(RunLoop::main(), [count]() -> Task<void> {
            for (std::int64_t i = 0; i < count; ++i) co_await yieldNow();
        });
        time.runUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_YieldResume)->Arg(1000);

// A chain of sleeps on virtual time: timer, jump and resumption per sleep.
void BM_VirtualSleepChain(benchmark::State& state) {
    VirtualTime time;
    const auto count = state.range(0);
    for (auto _ : state) {
        auto handle = spawn(RunLoop::main(), [count]() -> Task<void> {
            for (std::int64_t i = 0; i < count; ++i) co_await sleepFor(60ms);
        });
        time.runUntil([&] { return handle.isDone(); });
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_VirtualSleepChain)->Arg(1000);

} // namespace
