/*
 * Exercises coroutine tasks against a virtual clock, so that sleeps of minutes or hours take no
 * real waiting and elapsed time can be compared exactly. Tests either hand a started coroutine to
 * the clock with runTask, or spawn a callable on an executor and then turn the loop with
 * runUntilIdle, runFor or runUntil. Nothing spawned on main moves between those calls, which is
 * why checks can sit before and after them. Jobs on a SerialExecutor run on a real second thread,
 * and results come back through locals captured by reference, so those locals must outlive the
 * tasks.
 */
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace trelis {
namespace {

// The result of the sleep is ignored, so a cancelled wait would still return value, only sooner.
Task<int> answerAfter(Duration delay, int value) {
    co_await sleepFor(delay);
    co_return value;
}

// The executor is held by reference across a suspension, so it must outlive the task. The body
// ends on that executor's thread; getting the awaiting caller back to its own is the library's
// part, and HopToExecutorAndBackToMain checks it.
Task<std::thread::id> threadOf(Executor& executor) {
    co_await on(executor);
    co_return std::this_thread::get_id();
}

// Throwing after a suspension means the exception leaves a resumed frame, not the call that
// created the task, so it can reach the awaiter only if the task stores it.
Task<void> throwsAfterSleep() {
    co_await sleepFor(1s);
    throw std::runtime_error("boom");
}

TEST(TaskTest, AwaitedTasksRunInOrderAndReturnValues) {
    VirtualTime time;
    std::vector<std::string> trace;
    // The lambda is called at once and its closure is a temporary. It lives until the whole
    // runTask expression ends, which keeps the captures valid while the coroutine runs.
    auto result = time.runTask([&]() -> Task<int> {
        trace.push_back("start");
        int a = co_await answerAfter(2s, 40);
        trace.push_back("after a");
        int b = co_await answerAfter(1s, 2);
        co_return a + b;
    }());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(trace, (std::vector<std::string>{"start", "after a"}));
    // The sleeps add up, 2s and then 1s, because the second task is created only after the first
    // has returned. Run side by side they would end at 2s.
    EXPECT_EQ(time.elapsed(), 3s);
}

TEST(TaskTest, SpawnStartsOnTheNextTurnNotInline) {
    VirtualTime time;
    bool started = false;
    auto handle = spawn(RunLoop::main(), [&]() -> Task<void> {
        started = true;
        co_return;
    });
    // Checked before the loop gets a turn: a spawn that ran its body inline would already have set
    // the flag.
    EXPECT_FALSE(started);
    time.runUntilIdle();
    EXPECT_TRUE(started);
    EXPECT_TRUE(handle.isDone());
}

TEST(TaskTest, HopToExecutorAndBackToMain) {
    VirtualTime time;
    SerialExecutor engine("trelis.test-engine");
    std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id insideEngine, afterAwait;
    bool mainAfterAwait = false;
    auto done = time.runTask([&]() -> Task<void> {
        insideEngine = co_await threadOf(engine);
        // The awaited task ended on the engine; its caller is back on main.
        afterAwait = std::this_thread::get_id();
        mainAfterAwait = RunLoop::isMainThread();
    }());
    ASSERT_TRUE(done);
    EXPECT_NE(insideEngine, mainThread);
    EXPECT_EQ(afterAwait, mainThread);
    EXPECT_TRUE(mainAfterAwait);
}

TEST(TaskTest, ExplicitHopsStayOnTheTargetUntilTheNextHop) {
    VirtualTime time;
    SerialExecutor engine("trelis.test-engine");
    std::vector<bool> onMain;
    auto done = time.runTask([&]() -> Task<void> {
        onMain.push_back(RunLoop::isMainThread());
        co_await on(engine);
        // False is the good answer here: it needs both that this is not the main thread and that
        // the engine is current. Being off main on some wrong thread would give true.
        onMain.push_back(RunLoop::isMainThread() || !engine.isCurrent());
        co_await sleepFor(5s);   // resumes where it slept
        onMain.push_back(RunLoop::isMainThread() || !engine.isCurrent());
        co_await on(RunLoop::main());
        onMain.push_back(RunLoop::isMainThread());
    }());
    ASSERT_TRUE(done);
    EXPECT_EQ(onMain, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(time.elapsed(), 5s);
}

TEST(TaskTest, AwaitingASpawnedTaskFromAnotherExecutor) {
    VirtualTime time;
    SerialExecutor worker("trelis.test-worker");
    // The callable only returns the task made by answerAfter, so the 30s sleep belongs to the
    // worker while the awaiting side stays on main.
    auto producer = spawn(worker, [] { return answerAfter(30s, 7); });
    std::vector<int> seen;
    auto consumer = spawn(RunLoop::main(), [&]() -> Task<void> {
        seen.push_back(co_await producer);
        EXPECT_TRUE(RunLoop::isMainThread());
        seen.push_back(co_await producer);   // a finished task answers again at once
    });
    EXPECT_TRUE(time.runUntil([&] { return consumer.isDone(); }));
    EXPECT_EQ(seen, (std::vector<int>{7, 7}));
    EXPECT_EQ(time.elapsed(), 30s);
}

TEST(TaskTest, ExceptionsReachTheAwaiter) {
    VirtualTime time;
    std::string caught;
    auto done = time.runTask([&]() -> Task<void> {
        try {
            co_await throwsAfterSleep();
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
    }());
    ASSERT_TRUE(done);
    EXPECT_EQ(caught, "boom");
}

TEST(TaskTest, CancelEndsAPendingSleepAtOnceAndReportsIt) {
    VirtualTime time;
    // Three outcomes can be told apart: empty means the sleep has not returned, false that it was
    // cut short, true that it ran its full time.
    std::optional<bool> slept;
    bool sawCancelled = false;
    auto handle = spawn(RunLoop::main(), [&]() -> Task<void> {
        slept = co_await sleepFor(10min);
        sawCancelled = isCancelled();
    });
    time.runFor(1s);
    EXPECT_FALSE(slept);
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(slept);
    EXPECT_FALSE(*slept);
    EXPECT_TRUE(sawCancelled);
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(time.elapsed(), 1s);   // the dropped timer pulls time no further
}

TEST(TaskTest, CancelledSleepCanCountAsFinishedOrEndTheTask) {
    VirtualTime time;
    std::vector<std::string> trace;
    auto handle = spawn(RunLoop::main(), [&]() -> Task<void> {
        co_await sleepFor(1min);       // this call site treats a cancelled sleep as finished
        trace.push_back("went on");
        // Cancellation sticks to the task. The cancel at 10s cuts the first sleep short, and this
        // second one then returns false without waiting a minute of its own.
        if (!co_await sleepFor(1min)) {   // this one ends the task
            trace.push_back("stopped");
            co_return;
        }
        trace.push_back("unreachable");
    });
    time.runFor(10s);
    handle.cancel();
    time.runUntilIdle();
    EXPECT_EQ(trace, (std::vector<std::string>{"went on", "stopped"}));
}

TEST(TaskTest, ReplacingTheHandleCancelsTheSupersededTask) {
    VirtualTime time;
    std::vector<std::string> finished;
    auto start = [&](std::string name) {
        // The name is captured by copy because the parameter is gone once start returns, long
        // before the coroutine reads it. The vector is captured by reference and outlives the
        // tasks.
        return spawn(RunLoop::main(), [&finished, name]() -> Task<void> {
            if (!co_await sleepFor(2s)) co_return;
            finished.push_back(name);
        });
    };
    TaskHandle<void> field = start("first");
    time.runFor(1s);
    field = start("second");   // supersedes the first
    // The first task was due at 2s and the second, started at 1s, at 3s. Running on to 6s passes
    // both deadlines, so a first task that was still alive would have added its name.
    time.runFor(5s);
    EXPECT_EQ(finished, (std::vector<std::string>{"second"}));
}

TEST(TaskTest, DroppingTheHandleCancelsButDetachLetsItRun) {
    VirtualTime time;
    int completed = 0;
    auto body = [&]() -> Task<void> {
        if (co_await sleepFor(1s)) ++completed;
    };
    {
        // The handle dies at the end of this block, before the loop has turned.
        auto dropped = spawn(RunLoop::main(), body);
    }
    spawnDetached(RunLoop::main(), body);
    time.runFor(2s);
    EXPECT_EQ(completed, 1);
}

TEST(TaskTest, CancellationReachesAwaitedChildTasks) {
    VirtualTime time;
    std::optional<bool> childSlept;
    auto child = [&]() -> Task<void> { childSlept = co_await sleepFor(1h); };
    // Only the outer task is cancelled. The child has no handle of its own, so its false result
    // shows that the request passed down through the await.
    auto handle = spawn(RunLoop::main(), [&]() -> Task<void> { co_await child(); });
    time.runFor(1s);
    handle.cancel();
    time.runUntilIdle();
    ASSERT_TRUE(childSlept);
    EXPECT_FALSE(*childSlept);
}

TEST(TaskTest, SleepingWhenAlreadyCancelledReturnsAtOnce) {
    VirtualTime time;
    std::vector<bool> results;
    auto handle = spawn(RunLoop::main(), [&]() -> Task<void> {
        co_await yieldNow();
        results.push_back(co_await sleepFor(1s));
        results.push_back(co_await sleepFor(1s));
    });
    // A task cancelled before its first turn still runs its body; it is the sleeps inside that
    // give up at once.
    handle.cancel();   // before it ever ran
    time.runUntilIdle();
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    EXPECT_EQ(time.elapsed(), 0s);
}

TEST(TaskTest, ContinuationResumesExactlyOnce) {
    VirtualTime time;
    std::vector<bool> resumeResults;
    std::optional<Continuation<int>> kept;
    auto result = spawn(RunLoop::main(), [&]() -> Task<int> {
        // Copying the continuation out keeps it alive after the callback returns. Without the copy
        // it would count as lost, as in LostContinuationResumesWithDefault.
        co_return co_await withContinuation<int>([&](Continuation<int> continuation) { kept = continuation; });
    });
    time.runUntilIdle();
    ASSERT_TRUE(kept);
    // Two racing callbacks (a frame and a time-out) from two threads: one wins.
    std::thread a([&] { resumeResults.push_back(kept->resume(5)); });
    // Joining before the second thread starts means the vector needs no lock and 5 is sure to come
    // first.
    a.join();
    std::thread b([&] { resumeResults.push_back(kept->resume(9)); });
    b.join();
    // Letting go of the last kept copy after a resume must not put a default in place of the
    // value: the reader still has to get 5, not 0.
    kept.reset();
    int value = 0;
    auto reader = spawn(RunLoop::main(), [&]() -> Task<void> { value = co_await result; });
    time.runUntilIdle();
    EXPECT_EQ(resumeResults, (std::vector<bool>{true, false}));
    EXPECT_EQ(value, 5);
}

TEST(TaskTest, LostContinuationResumesWithDefault) {
    VirtualTime time;
    auto result = time.runTask([]() -> Task<std::optional<int>> {
        co_return co_await withContinuation<std::optional<int>>([](Continuation<std::optional<int>>) {
            // The callback API drops its completion without calling it.
        });
    }());
    // Two optionals are nested here: the outer one says that the task finished, the inner one is
    // the default value it was resumed with.
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
}

TEST(TaskTest, TaskWhoseExecutorGoesAwayIsDestroyedNotLeaked) {
    VirtualTime time;
    // Counts instead of setting a flag, so a frame destroyed twice would show as 2. Brace
    // initialisation builds the guard in place, and no temporary adds to the count.
    struct Guard {
        std::shared_ptr<int> destroyed;
        ~Guard() { ++*destroyed; }
    };
    auto destroyed = std::make_shared<int>(0);
    // Declared outside the block so that the handle outlives the worker. The frame's end can then
    // be put down to the executor and not to a dropped handle.
    TaskHandle<void> asleep;
    {
        SerialExecutor worker("trelis.test-worker");
        asleep = spawn(worker, [destroyed]() -> Task<void> {
            Guard guard{destroyed};
            co_await sleepFor(1h);
            ADD_FAILURE() << "resumed after its executor was gone";
        });
        time.runUntilIdle();   // started, now asleep on the worker
        EXPECT_EQ(*destroyed, 0);
    }
    EXPECT_EQ(*destroyed, 1);   // the frame and its locals went with the executor
    // A task destroyed halfway does not count as done, so code that waits on isDone alone would
    // not see it end.
    EXPECT_FALSE(asleep.isDone());
}

TEST(TaskTest, YieldLetsQueuedJobsRunFirst) {
    VirtualTime time;
    std::vector<std::string> trace;
    auto handle = spawn(RunLoop::main(), [&]() -> Task<void> {
        // The job is queued before the yield, so it stands ahead of the task's own continuation in
        // the loop.
        RunLoop::main().post([&] { trace.push_back("posted"); });
        co_await yieldNow();
        trace.push_back("after yield");
    });
    time.runUntilIdle();
    EXPECT_EQ(trace, (std::vector<std::string>{"posted", "after yield"}));
}

} // namespace
} // namespace trelis
