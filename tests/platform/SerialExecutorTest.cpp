#include "platform/RunAndWait.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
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

// How one thread of this process stands with the scheduler: its state letter, how often it was
// switched out, and the CPU time it used.
struct ThreadLook {
    char state = 0;
    std::uint64_t switches = 0;
    std::chrono::nanoseconds cpu{};
};

ThreadLook look(pid_t tid, clockid_t cpuClock) {
    ThreadLook result;
    const std::string folder = "/proc/self/task/" + std::to_string(tid);
    const std::string stat = test::readFile(folder + "/stat");
    if (const auto close = stat.rfind(')'); close != std::string::npos && close + 2 < stat.size())
        result.state = stat[close + 2];
    const std::string status = test::readFile(folder + "/status");
    for (const std::string key : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"})
        if (const auto at = status.find(key); at != std::string::npos)
            result.switches += std::strtoull(status.c_str() + at + key.size(), nullptr, 10);
    timespec cpu{};
    ::clock_gettime(cpuClock, &cpu);
    result.cpu = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec);
    return result;
}

// Real time on purpose: what is measured is the executor's real thread. The waits below poll what
// the kernel reports of it; none sleeps for a set time.
void busyFor(std::chrono::nanoseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// An executor with nothing to do watches its queue only briefly, then parks in the kernel: after
// every job the thread comes to rest, and at rest it does not run at all.
TEST(SerialExecutorTest, AnIdleExecutorParksAfterABriefSpinAndThenUsesNoCPU) {
    SerialExecutor queue("trelis.test-idle");
    const auto [tid, cpuClock] = runAndWait(queue, [] {
        clockid_t clock{};
        ::pthread_getcpuclockid(::pthread_self(), &clock);
        return std::pair{::gettid(), clock};
    });
    const auto parked = [&] { return look(tid, cpuClock).state == 'S'; };
    constexpr int rounds = 20;
    const auto before = look(tid, cpuClock).cpu;
    for (int round = 0; round < rounds; ++round) {
        runAndWait(queue, [] {});
        ASSERT_TRUE(test::eventually(parked)) << "still spinning after round " << round;
    }
    // Each round is a job, a spin and two trips through the kernel: tens of microseconds, up to a
    // millisecond on a loaded machine under the sanitizers. (A spin that did not end would not
    // have parked at all.)
    EXPECT_LT(look(tid, cpuClock).cpu - before, rounds * std::chrono::milliseconds(5));

    // At rest for a stretch hundreds of spins long: not switched in once, no CPU time at all.
    const ThreadLook rest = look(tid, cpuClock);
    const auto watchedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    int looks = 0;
    while (std::chrono::steady_clock::now() < watchedUntil) {
        const ThreadLook now = look(tid, cpuClock);
        ++looks;
        ASSERT_EQ(now.state, 'S');
        ASSERT_EQ(now.switches, rest.switches);
        ASSERT_EQ(now.cpu, rest.cpu);
    }
    EXPECT_GT(looks, 1);
}

// Posts and hops that land before, during and after the other side's spin: a gap before each hop
// and a job length that straddle the spin's bound, from one poster and from several at once. A
// lost wake-up leaves a hop waiting for ever; the watch below turns that into a failure.
TEST(SerialExecutorTest, NoWakeIsLostWhileTheOtherSideSpinsOrParks) {
    struct Case {
        int posters;
        int hopsEach;
    };
    for (const Case c : {Case{1, 6000}, Case{3, 2000}}) {
        SerialExecutor queue("trelis.test-hops");
        std::atomic<int> ran = 0;
        std::atomic<int> finished = 0;
        std::mutex lock;
        std::condition_variable allDone;
        std::vector<std::thread> posters;
        for (int poster = 0; poster < c.posters; ++poster)
            posters.emplace_back([&, poster] {
                // Spread evenly over the first 16 µs (past the spin's end), and now and then long
                // enough for the other side to have parked.
                const auto spread = [](int n) {
                    return n % 10 == 9 ? std::chrono::nanoseconds(40'000) : std::chrono::nanoseconds(n * 7919 % 16'000);
                };
                for (int hop = 0; hop < c.hopsEach; ++hop) {
                    busyFor(spread(hop + poster));
                    const auto job = spread(hop * 3 + poster + 1);
                    if (hop % 2 == 0) {
                        // The loop's side: a plain post, waited for here without the hop's signal.
                        std::atomic<bool> done = false;
                        queue.post([&, job] {
                            busyFor(job);
                            ++ran;
                            done.store(true, std::memory_order_release);
                        });
                        while (!done.load(std::memory_order_acquire)) std::this_thread::yield();
                    } else {
                        // The caller's side: the hop's own wait.
                        runAndWait(queue, [&, job] {
                            busyFor(job);
                            ++ran;
                        });
                    }
                }
                std::lock_guard guard(lock);
                ++finished;
                allDone.notify_all();
            });
        {
            std::unique_lock guard(lock);
            if (!allDone.wait_for(guard, std::chrono::seconds(60), [&] { return finished == c.posters; })) {
                std::fprintf(stderr, "a hop from %d poster(s) never returned: a wake was lost\n", c.posters);
                std::abort();
            }
        }
        for (auto& poster : posters) poster.join();
        EXPECT_EQ(ran.load(), c.posters * c.hopsEach) << c.posters << " poster(s)";
    }
}

} // namespace
} // namespace trelis
