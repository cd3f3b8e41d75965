// Costs of the runtime's hot paths: posting to a loop and running it, and resuming coroutines.
// Budget: CPU time under 2 µs per posted job, cross-thread round trip or resumption: the floor
// under every other figure.

#include "platform/RunAndWait.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <benchmark/benchmark.h>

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
