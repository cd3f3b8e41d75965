#include "platform/RunAndWait.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace trelis {
namespace {

TEST(SerialExecutorTest, RunsJobsOneAtATimeInPostOrderOnItsOwnNamedThread) {
    VirtualTime time;
    SerialExecutor queue("trelis.log");
    std::vector<int> order;   // touched only on the queue
    std::atomic<int> concurrent = 0, maxConcurrent = 0;
    std::thread::id queueThread;
    char threadName[16] = {};
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] {
            maxConcurrent = std::max(maxConcurrent.load(), ++concurrent);
            order.push_back(i);
            queueThread = std::this_thread::get_id();
            ::pthread_getname_np(::pthread_self(), threadName, sizeof threadName);
            --concurrent;
        });
    time.runUntilIdle();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(maxConcurrent.load(), 1);
    EXPECT_NE(queueThread, std::this_thread::get_id());
    EXPECT_STREQ(threadName, "trelis.log");
    EXPECT_EQ(queue.name(), "trelis.log");
}

TEST(SerialExecutorTest, PostsFromManyThreadsAllRun) {
    VirtualTime time;
    SerialExecutor queue("trelis.test-queue");
    std::atomic<int> ran = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) queue.post([&] { ++ran; });
        });
    for (auto& poster : posters) poster.join();
    time.runUntilIdle();
    EXPECT_EQ(ran.load(), 4000);
}

TEST(SerialExecutorTest, CancelledTimerNeverRuns) {
    VirtualTime time;
    SerialExecutor queue("trelis.test-queue");
    std::atomic<int> ran = 0;
    const auto id = queue.postAt(time.now() + 5s, [&] { ++ran; });
    queue.postAfter(6s, [&] { ++ran; });
    queue.cancelTimer(id);
    time.runFor(10s);
    EXPECT_EQ(ran.load(), 1);
}

TEST(SerialExecutorTest, TapThreadHandlesEventsWhileMainBlocksBriefly) {
    // The shape of a shield: main posts a replayed event to the tap thread's loop and waits a
    // bounded real time for it to be handled; neither side may deadlock, and time stays put.
    VirtualTime time;
    SerialExecutor tap("trelis.test-tap");
    std::mutex lock;
    std::condition_variable handled;
    int events = 0;
    auto tapSource = std::make_shared<RunLoop::Source>();
    *tapSource = tap.runLoop().addSource([&] {
        std::lock_guard guard(lock);
        ++events;
        handled.notify_all();
    });
    bool sawEvent = false;
    RunLoop::main().post([&] {
        tapSource->signal();
        std::unique_lock guard(lock);
        // Bounded, as a shield's wait is; generous so a loaded machine does not fail it.
        sawEvent = handled.wait_for(guard, 5s, [&] { return events == 1; });
    });
    time.runUntilIdle();
    EXPECT_TRUE(sawEvent);
    EXPECT_EQ(time.elapsed(), 0s);
    runAndWait(tap, [&] { tapSource->invalidate(); });
}

TEST(SerialExecutorTest, DestructionDropsPendingWorkAndJoins) {
    std::atomic<int> ran = 0;
    {
        SerialExecutor queue("trelis.short");
        queue.postAfter(1h, [&] { ++ran; });
        runAndWait(queue, [&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 1);
}

TEST(SerialExecutorTest, RunAndWaitReturnsValuesAndRethrows) {
    SerialExecutor queue("trelis.test-queue");
    EXPECT_EQ(runAndWait(queue, [] { return 6 * 7; }), 42);
    EXPECT_THROW(runAndWait(queue, []() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    // From the executor itself it runs inline rather than deadlocking.
    EXPECT_EQ(runAndWait(queue, [&] { return runAndWait(queue, [] { return 1; }); }), 1);
}

} // namespace
} // namespace trelis
