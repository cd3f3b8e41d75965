#pragma once

// The test driver of virtual time. While it lives, every clock reads its `VirtualClock`, and the
// main loop is a fresh one bound to the thread that created the driver (the test's thread), which
// the driver runs. Create it first in a test, before any executor or object that schedules work.
//
//   VirtualTime time;
//   auto task = spawn(RunLoop::main(), []() -> Task<void> { co_await sleepFor(10min); ... });
//   time.runFor(10min);                  // in milliseconds of real time, the same every run
//   EXPECT_TRUE(time.runUntil([&] { return task.isDone(); }));
//
// The rule: virtual time moves only when everything is idle — the main loop, every other run
// loop (serial executors, event-tap threads, the background executor) with no job queued or
// running and no timer due — and then it jumps straight to the earliest pending deadline. Timers
// of a mode that is not active do not pull time forward. Work that falls due at the same instant
// on different executors runs concurrently, as it would for real; a test that depends on the order
// of two such steps gives them distinct deadlines. Real I/O does not count as work:
//  - descriptors watched on the main loop are polled (without waiting) on every pass; those on
//    other loops are served by their own threads whenever they become readable;
//  - while any `ExternalWork` lives, an idle runtime first waits up to `realWaitLimit` of real
//    time for a watched descriptor on any loop (or any post) before it moves virtual time on;
//    a hold that names its peer process is waited for as long as that process can still run
//    (running or runnable: a loaded machine may keep it waiting for the processor for longer
//    than any limit), stops counting once it has slept through a whole `realWaitLimit` without
//    running (a tool that hangs costs one limit, not one per step until its time-out), and counts
//    again as soon as it runs;
//  - a job blocked in a real call (a blocking read) keeps its executor busy, so time stays put.
// Every run also gives up after `realTimeLimit` of real time (a deadlock in a test fails instead
// of hanging).

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/VirtualClock.h"

#include <functional>
#include <memory>
#include <optional>

namespace trelis {

class VirtualTime {
public:
    struct Options {
        double wallSince1970 = VirtualClock::defaultWallStart;
        Duration realWaitLimit = std::chrono::seconds(2);
        Duration realTimeLimit = std::chrono::seconds(30);
    };

    VirtualTime();
    explicit VirtualTime(Options options);
    // Ends the test's time: cancels every task still alive and lets the cancelled ones unwind,
    // then drops whatever is still queued on any loop (jobs, timers), so nothing of this test
    // fires inside a later one. Restores the real clock and main loop.
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    VirtualClock& clock() { return virtualClock; }
    RunLoop& mainLoop() { return *loop; }
    MonotonicInstant now() const { return MonotonicClock::now(); }
    // Virtual time passed since the driver was created.
    Duration elapsed() const;

    // Runs until everything is idle, without moving time. False when the real-time limit hit.
    bool runUntilIdle();
    // Runs everything that falls due within `duration`, then leaves the clock exactly
    // `duration` later and everything idle. False when the real-time limit hit.
    bool runFor(Duration duration);
    // Runs, moving time as needed, until `predicate` holds or `limit` of virtual time has passed
    // (the clock then stands at the limit). The predicate runs on the main thread, after every
    // pass of the main loop and before time moves. True when it held.
    bool runUntil(const std::function<bool()>& predicate, Duration limit = std::chrono::hours(24));

    // Waits up to `span` of real time, without moving virtual time, for something from outside:
    // a descriptor watched on the main loop turning readable (served here, at the present moment)
    // or a post to the main loop. True when something came (the rest then ends at once). For a
    // driver that keeps virtual time in step with real time between its runs, in place of a sleep.
    bool restFor(Duration span);

    // Spawns `task` on the main loop and runs until it ends; its result, or nothing when it did
    // not end within `limit`.
    template <typename T>
    auto runTask(Task<T> task, Duration limit = std::chrono::hours(24))
        -> std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>;

private:
    enum class Stop { predicate, idle, limit, realTimeLimit };
    Stop drive(const std::function<bool()>* predicate, std::optional<MonotonicInstant> until, bool moveTime);
    // How much longer real work in flight must be waited for before time may move on.
    struct RealWait {
        Duration due{};
        // A named peer can still run (running, runnable, or waiting for the disk): its answer is
        // on its way however long a loaded machine keeps it from the processor.
        bool peerCanRun = false;
    };
    RealWait realWaitDue();

    struct QuietPeers;

    Options options;
    // Kept alive for the whole process: a loop thread may still be reading it as the test ends.
    VirtualClock& virtualClock;
    MonotonicInstant start;
    std::unique_ptr<RunLoop> loop;
    std::unique_ptr<QuietPeers> quietPeers;
};

template <typename T>
auto VirtualTime::runTask(Task<T> task, Duration limit)
    -> std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> {
    using Result = std::conditional_t<std::is_void_v<T>, bool, T>;
    // Shared, so a task that outlives this call (it did not end in time) writes nowhere stale.
    auto result = std::make_shared<std::optional<Result>>();
    auto handle = spawn(*loop, [result, task = std::move(task)]() mutable -> Task<void> {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            *result = true;
        } else {
            result->emplace(co_await std::move(task));
        }
    });
    runUntil([&] { return handle.isDone(); }, limit);
    if (!handle.isDone()) return std::nullopt;
    return std::move(*result);
}

} // namespace trelis
