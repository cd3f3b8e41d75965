#include "platform/RunAndWait.h"
#include "platform/EventSystem.h"
#include "platform/ExternalWork.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace trelis {
namespace {

std::string at(VirtualTime& time, const std::string& what) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(time.elapsed()).count()) + " " + what;
}

// A main-thread flow, an actor and a tap thread that talk to each other over ten minutes of
// delays.
std::vector<std::string> runScenario() {
    VirtualTime time;
    SerialExecutor engine("trelis.test-engine");
    SerialExecutor tap("trelis.test-tap");
    std::vector<std::string> trace;   // only touched on main
    AsyncStream<int> events;

    auto tapTimer = tap.runLoop().addRepeatingTimer(
        150s, [&] { RunLoop::main().post([&] { trace.push_back(at(time, "tap")); }); }, {.mode = RunLoop::Mode::common});

    auto engineLoop = spawn(engine, [&]() -> Task<void> {
        for (int i = 1; i <= 4; ++i) {
            co_await sleepFor(100s + Duration(std::chrono::milliseconds(i)));
            events.yield(i);
        }
        events.finish();
    });

    auto mainLoop = spawn(RunLoop::main(), [&]() -> Task<void> {
        while (auto event = co_await events.next()) {
            trace.push_back(at(time, "event " + std::to_string(*event)));
            co_await sleepFor(30s);
            trace.push_back(at(time, "handled " + std::to_string(*event)));
        }
        co_await sleepFor(3min);
        trace.push_back(at(time, "done"));
    });

    EXPECT_TRUE(time.runUntil([&] { return mainLoop.isDone(); }, 1h));
    EXPECT_GE(time.elapsed(), 10min);
    return trace;
}

// Each run goes through ten minutes of delays without waiting for them (the real-time limit of
// each run is far below that) and leaves the same trace at the same virtual instants.
TEST(VirtualTimeTest, TenMinutesOfDelaysRunOnVirtualTimeTheSameEveryTime) {
    const auto first = runScenario();
    const auto second = runScenario();
    EXPECT_EQ(first, second);
    const std::vector<std::string> expected{
        "100001 event 1", "130001 handled 1", "150000 tap",        "200003 event 2", "230003 handled 2",
        "300000 tap",     "300006 event 3",   "330006 handled 3", "400010 event 4", "430010 handled 4",
        "450000 tap",     "600000 tap",       "610010 done"};
    EXPECT_EQ(first, expected);
}

TEST(VirtualTimeTest, RunForLeavesTheClockExactlyThereWithDueWorkDone) {
    VirtualTime time;
    std::vector<std::string> trace;
    RunLoop::main().postAfter(10s, [&] { trace.push_back(at(time, "at the edge")); });
    RunLoop::main().postAfter(10s + 1ns, [&] { trace.push_back("beyond"); });
    time.runFor(10s);
    EXPECT_EQ(trace, (std::vector<std::string>{"10000 at the edge"}));
    EXPECT_EQ(time.elapsed(), 10s);
    time.runFor(0s);
    EXPECT_EQ(trace.size(), 1u);
    time.runFor(1ns);
    EXPECT_EQ(trace.size(), 2u);
}

TEST(VirtualTimeTest, RunUntilIdleNeverMovesTime) {
    VirtualTime time;
    bool fired = false;
    RunLoop::main().postAfter(1ms, [&] { fired = true; });
    time.runUntilIdle();
    EXPECT_FALSE(fired);
    EXPECT_EQ(time.elapsed(), 0s);
}

TEST(VirtualTimeTest, TimeWaitsForBusyExecutors) {
    VirtualTime time;
    SerialExecutor worker("trelis.test-worker");
    std::vector<std::string> trace;
    // The worker is busy for a while in real time; a main timer due later must not overtake it.
    worker.post([&] {
        std::this_thread::sleep_for(50ms);
        RunLoop::main().post([&] { trace.push_back(at(time, "worker done")); });
    });
    RunLoop::main().postAfter(1s, [&] { trace.push_back(at(time, "timer")); });
    time.runFor(2s);
    EXPECT_EQ(trace, (std::vector<std::string>{"0 worker done", "1000 timer"}));
}

TEST(VirtualTimeTest, SynchronousHopToMainFromAnActor) {
    VirtualTime time;
    SerialExecutor engine("trelis.test-engine");
    int readOnMain = 0;
    auto task = spawn(engine, [&]() -> Task<void> {
        readOnMain = runAndWait(RunLoop::main(), [] { return RunLoop::isMainThread() ? 42 : -1; });
        co_return;
    });
    EXPECT_TRUE(time.runUntil([&] { return task.isDone(); }, 1s));
    EXPECT_EQ(readOnMain, 42);
}

// A flow that crosses between the main loop and an actor and sleeps on each side: every jump
// comes just after a hop, while the other side has only just fallen idle (still spinning before
// it parks, or already parked). The timer reaches its loop either way, at its instant.
TEST(VirtualTimeTest, ATimerReachesALoopThatHasJustFallenIdleAtItsInstant) {
    VirtualTime time;
    SerialExecutor engine("trelis.test-engine");
    std::vector<std::string> misses;   // only touched on main
    auto flow = spawn(RunLoop::main(), [&]() -> Task<void> {
        Duration expected{};
        for (int step = 0; step < 300; ++step) {
            co_await on(engine);
            const Duration onEngine = std::chrono::milliseconds(1 + step % 3);
            co_await sleepFor(onEngine);
            const Duration wokeAt = time.elapsed();
            co_await on(RunLoop::main());
            expected += onEngine;
            if (wokeAt != expected) misses.push_back(at(time, "engine step " + std::to_string(step)));
            co_await sleepFor(std::chrono::milliseconds(step % 2));
            expected += std::chrono::milliseconds(step % 2);
            if (time.elapsed() != expected) misses.push_back(at(time, "main step " + std::to_string(step)));
        }
    });
    EXPECT_TRUE(time.runUntil([&] { return flow.isDone(); }, 1h));
    EXPECT_EQ(misses, std::vector<std::string>{});
    EXPECT_EQ(time.elapsed(), 750ms);
}

TEST(VirtualTimeTest, WallClockJumpsApartFromTheMonotonicClock) {
    VirtualTime time;
    const auto wall = WallClock::secondsSince1970();
    EXPECT_DOUBLE_EQ(wall, VirtualClock::defaultWallStart);
    EXPECT_DOUBLE_EQ(WallClock::secondsSince2001(), VirtualClock::defaultWallStart - 978'307'200.0);
    const auto monotonic = MonotonicClock::now();
    time.clock().jumpWall(-3600s);
    EXPECT_DOUBLE_EQ(WallClock::secondsSince1970(), wall - 3600);
    EXPECT_EQ(MonotonicClock::now(), monotonic);
    time.runFor(10s);
    EXPECT_DOUBLE_EQ(WallClock::secondsSince1970(), wall - 3590);
    EXPECT_EQ(MonotonicClock::now(), monotonic + 10s);
}

TEST(VirtualTimeTest, MachineSleepMovesOnlyTheClocksThatCountSleep) {
    VirtualTime time;
    const auto monotonic = MonotonicClock::now();
    const auto uptime = UptimeClock::now();
    const auto continuous = ContinuousClock::now();
    const auto wall = WallClock::now();
    time.clock().sleepMachine(8h);
    EXPECT_EQ(MonotonicClock::now(), monotonic);
    EXPECT_EQ(UptimeClock::now(), uptime);
    EXPECT_EQ(ContinuousClock::now() - continuous, 8h);
    EXPECT_EQ(WallClock::now() - wall, 8h);
}

// A pipe watched on the main loop: each time it is found readable it is emptied and "<ms> read"
// joins the trace.
struct TracedPipe {
    int fds[2] = {-1, -1};
    RunLoop::Source source;
    TracedPipe(VirtualTime& time, std::vector<std::string>& trace) {
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
        source = RunLoop::main().watchReadable(fds[0], [this, &time, &trace] {
            char buffer[16];
            while (::read(fds[0], buffer, sizeof buffer) > 0) {
            }
            trace.push_back(at(time, "read"));
        });
    }
    ~TracedPipe() {
        source.invalidate();
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void write() const { [[maybe_unused]] auto n = ::write(fds[1], "x", 1); }
};

// A pipe written by the main loop's own work: the loop looks at its descriptors once after each
// batch of work, and a pass right after that may skip looking again; what the work wrote must still
// be read at the moment it was written, before time moves on, also while a stream of posted jobs
// keeps the loop busy at one moment.
TEST(VirtualTimeTest, ADescriptorMadeReadableByWorkIsServedAtThatMomentBeforeTimeMoves) {
    VirtualTime time;
    std::vector<std::string> trace;
    TracedPipe pipe(time, trace);
    const auto write = [&] { pipe.write(); };
    std::vector<RunLoop::Timer> timers;
    for (const auto delay : {100ms, 200ms, 300ms}) timers.push_back(RunLoop::main().addTimer(delay, write));
    // At 400 ms a chain of posted jobs, each posting the next until the read is seen (at most 100).
    int chained = 0;
    std::function<void()> next = [&] {
        if (trace.size() == 4 || ++chained == 100) return;
        RunLoop::main().post(next);
    };
    timers.push_back(RunLoop::main().addTimer(400ms, [&] {
        write();
        RunLoop::main().post(next);
    }));
    time.runFor(1s);
    EXPECT_EQ(trace, (std::vector<std::string>{"100 read", "200 read", "300 read", "400 read"}));
    EXPECT_LT(chained, 100);
}

// A driver that keeps virtual time in step with real time rests between its runs: a rest ends as
// soon as a watched descriptor turns readable or another thread posts to the main loop, serves it at
// the present moment, and never moves time; a rest that runs out leaves the next run to serve
// what comes later.
TEST(VirtualTimeTest, ARestEndsAtOnceForADescriptorOrAPostAndNeverMovesTime) {
    VirtualTime time;
    std::vector<std::string> trace;
    TracedPipe pipe(time, trace);
    auto later = RunLoop::main().addTimer(500ms, [&] { trace.push_back(at(time, "timer")); });
    time.runFor(100ms);

    // Nothing comes: the rest lasts its span.
    const auto quiet = std::chrono::steady_clock::now();
    EXPECT_FALSE(time.restFor(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - quiet, 30ms);
    // Written by another thread while the program rests (a minute at most): served at once.
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        pipe.write();
    });
    EXPECT_TRUE(time.restFor(60s));
    writer.join();
    EXPECT_EQ(trace, (std::vector<std::string>{"100 read"}));
    // Posted by another thread: the rest ends, and the next run takes the job.
    bool posted = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        RunLoop::main().post([&] { posted = true; });
    });
    EXPECT_TRUE(time.restFor(60s));
    poster.join();
    // While the job waits there is no rest; the next run takes it.
    EXPECT_TRUE(time.restFor(60s));
    EXPECT_TRUE(time.runUntilIdle());
    EXPECT_TRUE(posted);
    EXPECT_EQ(time.elapsed(), 100ms);
    // Written after a rest ran out, which had found every descriptor quiet: the next run serves it
    // at its first step (here the timer's moment, which the timer keeps).
    EXPECT_FALSE(time.restFor(1ms));
    pipe.write();
    time.runFor(900ms);
    EXPECT_EQ(trace, (std::vector<std::string>{"100 read", "500 timer", "500 read"}));
}

TEST(VirtualTimeTest, RealIOIsNotOvertakenByAVirtualTimeoutWhileExternalWorkIsHeld) {
    VirtualTime time(VirtualTime::Options{.realWaitLimit = 10s});   // generous for a loaded machine
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::vector<std::string> trace;
    std::optional<ExternalWork> awaitingReply(std::in_place);
    auto source = RunLoop::main().watchReadable(fds[0], [&] {
        char buffer[16];
        while (::read(fds[0], buffer, sizeof buffer) > 0) {
        }
        trace.push_back(at(time, "reply"));
        awaitingReply.reset();
    });
    auto timeout = RunLoop::main().addTimer(3s, [&] { trace.push_back(at(time, "timed out")); });
    // Another real process stands in here as a plain thread answering after real time passes.
    std::thread peer([&] {
        std::this_thread::sleep_for(30ms);
        [[maybe_unused]] auto n = ::write(fds[1], "ready", 5);
    });
    time.runFor(5s);
    peer.join();
    EXPECT_EQ(trace, (std::vector<std::string>{"0 reply", "3000 timed out"}));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(VirtualTimeTest, ProcessExitIsWatchedThroughAPidfd) {
    VirtualTime time(VirtualTime::Options{.realWaitLimit = 10s});
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte;
        [[maybe_unused]] auto n = ::read(go[0], &byte, 1);
        ::_exit(7);
    }
    ::close(go[0]);
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd < 0) {
        ::close(go[1]);
        ::waitpid(child, nullptr, 0);
        GTEST_SKIP() << "no pidfd on this kernel";
    }
    std::vector<std::string> trace;
    std::optional<ExternalWork> childRunning(std::in_place);
    RunLoop::Source exitWatch;
    exitWatch = RunLoop::main().watchReadable(pidfd, [&] {
        int status = 0;
        ::waitpid(child, &status, 0);
        trace.push_back(at(time, "exited " + std::to_string(WEXITSTATUS(status))));
        exitWatch = {};   // an exited pidfd stays readable: the watch ends itself
        childRunning.reset();
    });
    auto giveUp = RunLoop::main().addTimer(10s, [&] { trace.push_back(at(time, "gave up")); });
    [[maybe_unused]] auto n = ::write(go[1], "x", 1);
    ::close(go[1]);
    time.runFor(20s);
    EXPECT_EQ(trace, (std::vector<std::string>{"0 exited 7", "10000 gave up"}));
    ::close(pidfd);
}

// A child process that waits on `go` (sleeping, as a hanging tool does), then works for `work`
// of real time and writes "answer" to `out`.
pid_t answeringChild(int go, int out, std::chrono::milliseconds work) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    char byte;
    if (::read(go, &byte, 1) != 1) ::_exit(1);
    timespec started{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    do ::clock_gettime(CLOCK_MONOTONIC, &now);
    while ((now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000 < work.count());
    [[maybe_unused]] auto n = ::write(out, "answer", 6);
    ::pause();
    ::_exit(0);
}

// A peer that sleeps through a whole real-wait limit is waited for once, not at every one of the
// thirty steps before the time-out (that would outlast the real-time limit); once it runs again it
// is waited for, and its answer comes in before time moves on.
TEST(VirtualTimeTest, AHoldOnASleepingPeerIsWaitedForOnceAndAgainWhenThePeerRuns) {
    VirtualTime time(VirtualTime::Options{.realWaitLimit = 2s, .realTimeLimit = 30s});
    int go[2], out[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t child = answeringChild(go[0], out[1], 100ms);
    ASSERT_GT(child, 0);
    std::optional<ExternalWork> answering(std::in_place, child);
    std::vector<std::string> trace;
    auto reply = RunLoop::main().watchReadable(out[0], [&] {
        char buffer[16];
        while (::read(out[0], buffer, sizeof buffer) > 0) {
        }
        trace.push_back(at(time, "answer"));
        answering.reset();
    });
    int ticks = 0;
    auto tick = RunLoop::main().addRepeatingTimer(1s, [&] { ++ticks; });
    auto wake = RunLoop::main().addTimer(5s, [&] { [[maybe_unused]] auto n = ::write(go[1], "x", 1); });
    auto timeout = RunLoop::main().addTimer(30s, [&] { trace.push_back(at(time, "timed out")); });
    EXPECT_TRUE(time.runFor(30s));
    EXPECT_EQ(trace, (std::vector<std::string>{"5000 answer", "30000 timed out"}));
    EXPECT_EQ(ticks, 30);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (int fd : {go[0], go[1], out[0], out[1]}) ::close(fd);
}

// A peer that works without a pause for longer than the real-wait limit (or waits that long for
// the processor on a loaded machine) can still run: it is waited for until it answers, and time
// does not move on under it.
TEST(VirtualTimeTest, AHoldOnAPeerThatStillRunsIsWaitedForPastTheRealWaitLimit) {
    VirtualTime time(VirtualTime::Options{.realWaitLimit = 200ms, .realTimeLimit = 30s});
    int go[2], out[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t child = answeringChild(go[0], out[1], 2000ms);
    ASSERT_GT(child, 0);
    std::optional<ExternalWork> answering(std::in_place, child);
    std::vector<std::string> trace;
    auto reply = RunLoop::main().watchReadable(out[0], [&] {
        char buffer[16];
        while (::read(out[0], buffer, sizeof buffer) > 0) {
        }
        trace.push_back(at(time, "answer"));
        answering.reset();
    });
    auto tick = RunLoop::main().addRepeatingTimer(100ms, [] {});
    auto timeout = RunLoop::main().addTimer(500ms, [&] { trace.push_back(at(time, "timed out")); });
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    EXPECT_TRUE(time.runFor(1s));
    EXPECT_EQ(trace, (std::vector<std::string>{"0 answer", "500 timed out"}));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (int fd : {go[0], go[1], out[0], out[1]}) ::close(fd);
}

// A peer that sleeps in short spells while it works is not taken for a hanging one: it runs
// between them, so it is waited for at every step, however many real-wait limits it takes.
TEST(VirtualTimeTest, AHoldOnAPeerThatKeepsWakingIsWaitedForAtEveryStep) {
    VirtualTime time(VirtualTime::Options{.realWaitLimit = 300ms, .realTimeLimit = 60s});
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int spell = 0; spell < 60; ++spell) {
            timespec pause{0, 20'000'000};
            ::nanosleep(&pause, nullptr);
        }
        [[maybe_unused]] auto n = ::write(out[1], "answer", 6);
        ::pause();
        ::_exit(0);
    }
    std::optional<ExternalWork> answering(std::in_place, child);
    std::vector<std::string> trace;
    auto reply = RunLoop::main().watchReadable(out[0], [&] {
        char buffer[16];
        while (::read(out[0], buffer, sizeof buffer) > 0) {
        }
        trace.push_back("answer");
        answering.reset();
    });
    auto tick = RunLoop::main().addRepeatingTimer(100ms, [] {});
    auto timeout = RunLoop::main().addTimer(20s, [&] { trace.push_back("timed out"); });
    EXPECT_TRUE(time.runFor(20s));
    EXPECT_EQ(trace, (std::vector<std::string>{"answer", "timed out"}));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(out[0]);
    ::close(out[1]);
}

TEST(VirtualTimeTest, GivesUpAfterTheRealTimeLimitInsteadOfHanging) {
    VirtualTime time(VirtualTime::Options{.realTimeLimit = 100ms});
    SerialExecutor worker("trelis.test-stuck");
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    worker.post([&] {
        std::unique_lock guard(lock);
        released.wait(guard, [&] { return release; });
    });
    EXPECT_FALSE(time.runUntilIdle());
    {
        std::lock_guard guard(lock);
        release = true;
    }
    released.notify_all();
    // Once released the worker goes idle, but on a loaded machine it may not be scheduled within one
    // limit of 100 ms: a few more tries, each bounded as the first.
    bool idle = false;
    for (int attempt = 0; attempt < 100 && !idle; ++attempt) idle = time.runUntilIdle();
    EXPECT_TRUE(idle);
}

TEST(VirtualTimeTest, RunTaskGivesNothingWhenTheTaskOutlastsTheLimit) {
    VirtualTime time;
    auto result = time.runTask([]() -> Task<int> {
        co_await sleepFor(1h);
        co_return 1;
    }(), 1min);
    EXPECT_FALSE(result);
    EXPECT_EQ(time.elapsed(), 1min);
}

TEST(VirtualTimeTest, SleepsOnThreadsWithoutExecutorResumeOnTheBackgroundExecutor) {
    VirtualTime time;
    std::atomic<bool> resumedOnBackground = false;
    auto task = spawn(backgroundExecutor(), [&]() -> Task<void> {
        co_await sleepFor(5s);
        resumedOnBackground = backgroundExecutor().isCurrent();
    });
    EXPECT_TRUE(time.runUntil([&] { return task.isDone(); }, 1min));
    EXPECT_TRUE(resumedOnBackground);
    EXPECT_EQ(time.elapsed(), 5s);
}

TEST(VirtualTimeTest, EndingTheTestCancelsLeftoverTasksAndDropsQueuedWork) {
    auto ticks = std::make_shared<std::atomic<int>>(0);
    {
        VirtualTime time;
        // Fire-and-forget work that would run for ever and a far timer on a loop that outlives
        // the test: neither may leak nor wake up later.
        spawnDetached(RunLoop::main(), [ticks]() -> Task<void> {
            while (co_await sleepFor(1s)) ++*ticks;
        });
        backgroundExecutor().postAfter(1h, [ticks] { *ticks = -1000; });
        time.runFor(3s);
        EXPECT_EQ(ticks->load(), 3);
    }
    // Back on the real clock, where that virtual deadline may well be due already.
    runAndWait(backgroundExecutor(), [] {});
    runAndWait(backgroundExecutor(), [] {});
    EXPECT_EQ(ticks->load(), 3);
}

} // namespace
} // namespace trelis
