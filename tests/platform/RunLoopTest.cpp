/*
 * Exercises RunLoop: queued work, timers, modes, descriptors, signalled sources, idle observers,
 * signals and threads. Most tests create a VirtualTime first, register callbacks on
 * RunLoop::main(), and then advance the clock with runFor, runUntil or runUntilIdle, which is when
 * the callbacks run on the test's own thread. Callbacks record into local variables, and the
 * expected traces give exact virtual times. Timers, sources, observers, signal handlers and modes
 * last only as long as their handles, so the tests keep these in named variables. A few tests run
 * a loop for real, without virtual time.
 */
#include "platform/RunLoop.h"
#include "platform/SerialExecutor.h"
#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace trelis {
namespace {

using Mode = RunLoop::Mode;

// Seconds of virtual time since the test began, for readable traces.
struct Stamps {
    // Keeps a reference, so the VirtualTime must be declared before the Stamps and outlive it.
    explicit Stamps(VirtualTime& time) : time(time) {}
    VirtualTime& time;
    std::vector<double> at;
    void stamp() { at.push_back(Seconds(time.elapsed()).count()); }
};

// A pipe that closes both ends with its scope. Both ends are non-blocking, which drain() relies
// on.
class Pipe {
public:
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        readEnd = fds[0];
        writeEnd = fds[1];
    }
    ~Pipe() {
        ::close(readEnd);
        ::close(writeEnd);
    }
    void write(const std::string& text) { EXPECT_EQ(::write(writeEnd, text.data(), text.size()), ssize_t(text.size())); }
    // Reads until the pipe is empty, when a non-blocking read returns -1 and ends the loop. On a
    // blocking pipe that last read would hang the test while the write end is open.
    std::string drain() {
        std::string out;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
        return out;
    }
    int readEnd = -1;
    int writeEnd = -1;
};

TEST(RunLoopTest, PostRunsNextTurnInOrder) {
    VirtualTime time;
    std::vector<int> order;
    // Posting only queues, even from the loop's own thread. The first job's nested post lands
    // behind the job already waiting, so 3 comes after 2.
    RunLoop::main().post([&] {
        order.push_back(1);
        RunLoop::main().post([&] { order.push_back(3); });
    });
    RunLoop::main().post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    time.runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoopTest, PostAfterWaitsForItsDelay) {
    VirtualTime time;
    Stamps stamps{time};
    // The longer delay is posted first, so the result shows ordering by due time and not by
    // posting.
    RunLoop::main().postAfter(200ms, [&] { stamps.stamp(); });
    RunLoop::main().postAfter(20ms, [&] { stamps.stamp(); });
    time.runFor(1s);
    EXPECT_EQ(stamps.at, (std::vector<double>{0.02, 0.2}));
}

TEST(RunLoopTest, OneShotTimerFiresOnceAndCanBeInvalidatedOrRestarted) {
    VirtualTime time;
    Stamps stamps{time};
    auto kept = RunLoop::main().addTimer(3s, [&] { stamps.stamp(); });
    auto invalidated = RunLoop::main().addTimer(1s, [&] { ADD_FAILURE() << "invalidated timer fired"; });
    EXPECT_TRUE(invalidated.isValid());
    invalidated.invalidate();
    EXPECT_FALSE(invalidated.isValid());
    time.runFor(10s);
    EXPECT_EQ(stamps.at, (std::vector<double>{3}));
    // A fired one-shot timer reads as invalid, yet its handle can still arm it again with the same
    // callback. The restart counts from now, 10 s, so the second stamp is 12.
    EXPECT_FALSE(kept.isValid());
    kept.restart(2s);   // re-armed like a rehide timer
    EXPECT_EQ(kept.fireDate(), time.now() + 2s);
    time.runFor(10s);
    EXPECT_EQ(stamps.at, (std::vector<double>{3, 12}));
}

TEST(RunLoopTest, ReassigningOrDroppingTheHandleInvalidates) {
    VirtualTime time;
    std::vector<std::string> fired;
    RunLoop::Timer field = RunLoop::main().addTimer(1s, [&] { fired.push_back("old"); });
    // Assignment drops the old timer before its second is up, and the scoped one goes at the end
    // of its block. Both would have fired within the 5 s run.
    field = RunLoop::main().addTimer(2s, [&] { fired.push_back("new"); });
    { auto scoped = RunLoop::main().addTimer(1s, [&] { fired.push_back("scoped"); }); }
    time.runFor(5s);
    EXPECT_EQ(fired, (std::vector<std::string>{"new"}));
}

TEST(RunLoopTest, RepeatingTimerKeepsItsCadenceAndRestartsWithNewInterval) {
    VirtualTime time;
    Stamps stamps{time};
    // The tolerance does not shift firings under virtual time: the stamps fall exactly on 30, 60
    // and 90.
    auto timer = RunLoop::main().addRepeatingTimer(30s, [&] { stamps.stamp(); }, {.tolerance = 7500ms});
    time.runFor(95s);
    EXPECT_EQ(stamps.at, (std::vector<double>{30, 60, 90}));
    // The new interval counts from the restart at 95 s, not from the last firing at 90, giving 97
    // and 99. The next would be 101, past the end of the run at 100.
    timer.restart(2s);   // a poll that speeds up
    time.runFor(5s);
    EXPECT_EQ(stamps.at, (std::vector<double>{30, 60, 90, 97, 99}));
    EXPECT_TRUE(timer.isValid());
}

TEST(RunLoopTest, RepeatingTimerCanInvalidateItselfFromItsCallback) {
    VirtualTime time;
    int ticks = 0;
    // Declared before it is assigned so that the callback can capture the variable by reference
    // and reach its own handle.
    RunLoop::Timer timer;
    timer = RunLoop::main().addRepeatingTimer(100ms, [&] {
        // The timer is invalidated while its callback is still running, at 300 ms; the rest of the
        // 2 s brings no further tick.
        if (++ticks == 3) timer.invalidate();
    });
    time.runFor(2s);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isValid());
}

// Tracking lasts from 1.5 s to 4.5 s. The default-mode timer misses 2, 3 and 4 and fires once at
// 4.5, while the common-mode timer keeps firing throughout.
TEST(RunLoopTest, DefaultModeTimersPauseWhileAMenuIsTracked) {
    VirtualTime time;
    Stamps defaultStamps{time}, commonStamps{time};
    std::vector<double> posted;
    auto poll = RunLoop::main().addRepeatingTimer(1s, [&] { defaultStamps.stamp(); });
    auto tick = RunLoop::main().addRepeatingTimer(1s, [&] { commonStamps.stamp(); }, {.mode = Mode::common});
    time.runFor(1500ms);
    {
        auto menu = RunLoop::main().enterMode(Mode::eventTracking);
        EXPECT_EQ(RunLoop::main().currentMode(), Mode::eventTracking);
        // Posted at 1.5 s with a 0.5 s delay, so it is due at 2 s, in the midst of the tracking.
        RunLoop::main().postAfter(500ms, [&] { posted.push_back(Seconds(time.elapsed()).count()); });
        time.runFor(3s);   // 1.5 → 4.5
    }
    EXPECT_EQ(RunLoop::main().currentMode(), Mode::defaultMode);
    time.runUntilIdle();
    // The paused timer catches up once (missed firings are skipped), then keeps its cadence.
    EXPECT_EQ(defaultStamps.at, (std::vector<double>{1, 4.5}));
    EXPECT_EQ(commonStamps.at, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(posted, (std::vector<double>{2}));   // queue work runs in every mode
    // Runs to 5.5 s. The next firing is at 5, on the original one-second grid, and not a full
    // second after the late one at 4.5.
    time.runFor(1s);
    EXPECT_EQ(defaultStamps.at, (std::vector<double>{1, 4.5, 5}));
}

TEST(RunLoopTest, PausedTimersDoNotPullVirtualTimeForward) {
    VirtualTime time;
    int fired = 0;
    auto menu = RunLoop::main().enterMode(Mode::eventTracking);
    auto poll = RunLoop::main().addTimer(1s, [&] { ++fired; });
    // The timer is due at 1 s but its mode is not active, so the wait uses up its whole minute and
    // reports failure.
    EXPECT_FALSE(time.runUntil([&] { return fired > 0; }, 1min));
    EXPECT_EQ(fired, 0);
    menu.end();
    EXPECT_TRUE(time.runUntil([&] { return fired > 0; }, 1min));
    // The timer was long overdue when the mode ended, so it fired without the clock moving on from
    // the minute already spent.
    EXPECT_EQ(time.elapsed(), 1min);
}

TEST(RunLoopTest, ReadableDescriptorRunsItsCallbackUntilTheHandleGoes) {
    VirtualTime time;
    Pipe pipe;
    std::vector<std::string> received;
    auto source = RunLoop::main().watchReadable(pipe.readEnd, [&] { received.push_back(pipe.drain()); });
    pipe.write("hello");
    time.runUntilIdle();
    EXPECT_EQ(received, (std::vector<std::string>{"hello"}));
    // Assigning an empty handle ends the watch. The later bytes stay unread in the pipe and no
    // second entry appears.
    source = {};
    pipe.write("ignored");
    time.runUntilIdle();
    EXPECT_EQ(received.size(), 1u);
}

TEST(RunLoopTest, DefaultModeSourcesWaitForTheTrackingToEnd) {
    VirtualTime time;
    Pipe pipe;
    std::vector<std::string> received;
    // Watching in the default mode only delays the callback: the bytes written during tracking
    // wait in the pipe and arrive once it ends.
    auto observerSource =
        RunLoop::main().watchReadable(pipe.readEnd, [&] { received.push_back(pipe.drain()); }, Mode::defaultMode);
    int performed = 0;
    auto signalled = RunLoop::main().addSource([&] { ++performed; }, Mode::defaultMode);
    auto menu = RunLoop::main().enterMode(Mode::eventTracking);
    pipe.write("agent changed");
    // A signal given during tracking is remembered, and two before the source runs count as one,
    // so `performed` ends at 1.
    signalled.signal();
    signalled.signal();   // coalesces
    time.runUntilIdle();
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(performed, 0);
    menu.end();
    time.runUntilIdle();
    EXPECT_EQ(received, (std::vector<std::string>{"agent changed"}));
    EXPECT_EQ(performed, 1);
}

TEST(RunLoopTest, BeforeWaitingObserversRunInOrderWhenTheLoopFallsIdle) {
    VirtualTime time;
    std::vector<std::string> trace;
    // Registered first but with the higher order, so it runs after "once". The observers run when
    // the queue has emptied, hence after "work", and the non-repeating one is missing from the
    // second round.
    auto late = RunLoop::main().observeBeforeWaiting([&] { trace.push_back("late"); }, {.order = 3'000'000});
    auto once = RunLoop::main().observeBeforeWaiting([&] { trace.push_back("once"); }, {.order = 10, .repeats = false});
    RunLoop::main().post([&] { trace.push_back("work"); });
    time.runUntilIdle();
    RunLoop::main().post([&] { trace.push_back("more work"); });
    time.runUntilIdle();
    EXPECT_EQ(trace, (std::vector<std::string>{"work", "once", "late", "more work", "late"}));
}

TEST(RunLoopTest, SignalHandlerRunsOnTheLoopInsteadOfTheDefaultAction) {
    VirtualTime time;
    int received = 0;
    {
        auto handler = RunLoop::main().onSignal(SIGUSR1, [&] { ++received; });
        // Must stop the test if it fails: with no handler installed, raising SIGUSR1 would end the
        // whole test process.
        ASSERT_TRUE(handler.isValid());
        ::raise(SIGUSR1);
        // raise() returns after the signal has been handled on this thread, so a zero here shows
        // that the callback was put off to the loop.
        EXPECT_EQ(received, 0);   // never inside the signal handler
        time.runUntilIdle();
        EXPECT_EQ(received, 1);
    }
    // Handle gone: the default action is back.
    struct sigaction current {};
    ::sigaction(SIGUSR1, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST(RunLoopTest, SignalHandlerLearnsTheSendersProcessNumber) {
    VirtualTime time;
    std::vector<std::optional<std::int32_t>> senders;
    auto handler = RunLoop::main().onSignalWithSender(SIGUSR2, [&](std::optional<std::int32_t> sender) {
        senders.push_back(sender);
    });
    ASSERT_TRUE(handler.isValid());
    const pid_t parent = ::getpid();
    // The child sends the signal and leaves by _exit, so none of the test program's exit work runs
    // twice. Waiting for it ensures the signal has been sent before the loop is run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::kill(parent, SIGUSR2);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    time.runUntilIdle();
    EXPECT_EQ(senders, (std::vector<std::optional<std::int32_t>>{child}));
}

TEST(RunLoopTest, RejectsSignalsThatCannotBeCaught) {
    VirtualTime time;
    // The system lets no process catch SIGKILL, and 0 is not a signal. Both give back an invalid
    // handle instead of throwing.
    EXPECT_FALSE(RunLoop::main().onSignal(SIGKILL, [] {}).isValid());
    EXPECT_FALSE(RunLoop::main().onSignal(0, [] {}).isValid());
}

TEST(RunLoopTest, ThrowingJobDoesNotStopTheLoop) {
    VirtualTime time;
    bool after = false;
    // The exception must end inside the loop; if it escaped, it would leave runUntilIdle and the
    // second job would not run.
    RunLoop::main().post([] { throw std::runtime_error("bad job"); });
    RunLoop::main().post([&] { after = true; });
    time.runUntilIdle();
    EXPECT_TRUE(after);
}

TEST(RunLoopTest, HandlesOutliveTheirLoopHarmlessly) {
    RunLoop::Timer timer;
    RunLoop::Source source;
    {
        // The loop dies at the end of this block while both handles live on. The calls after it
        // must do nothing, and reaching the end of the test without a crash is the check.
        RunLoop loop("trelis.short-lived");
        timer = loop.addTimer(1s, [] {});
        source = loop.addSource([] {});
    }
    EXPECT_FALSE(timer.isValid());
    source.signal();
    timer.restart(1s);
    timer.invalidate();
}

TEST(RunLoopTest, PostsFromManyThreadsAllArriveInPerThreadOrder) {
    VirtualTime time;
    constexpr int threads = 4;
    constexpr int perThread = 500;
    // One list per posting thread. The lists are filled by jobs running on the main loop's thread,
    // so they need no lock.
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) RunLoop::main().post([&, t, i] { seen[size_t(t)].push_back(i); });
        });
    // Joining first means the 2000 jobs are queued before the loop runs. Order is checked within
    // each thread's list; how the threads interleave is left open.
    for (auto& poster : posters) poster.join();
    time.runUntilIdle();
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), size_t(perThread));
        for (int i = 0; i < perThread; ++i) EXPECT_EQ(list[size_t(i)], i);
    }
}

TEST(RunLoopTest, MainThreadIsTheDriversThread) {
    VirtualTime time;
    EXPECT_TRUE(RunLoop::isMainThread());
    EXPECT_TRUE(RunLoop::main().isCurrent());
    bool offMain = true;
    // Joined at once, so the result is written before it is read below.
    std::thread([&] { offMain = !RunLoop::isMainThread(); }).join();
    EXPECT_TRUE(offMain);
    RunLoop::assertMainThread();
}

TEST(RunLoopDeathTest, AssertMainReportsTheCallersFile) {
    // This style starts the test program afresh for the dying statement instead of continuing in a
    // bare fork, which suits a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern wants this file's name and a line number, so the message must carry the caller's
    // position and not that of the assertion's own code.
    EXPECT_DEATH(
        {
            VirtualTime time;
            std::thread([] { RunLoop::assertMainThread(); }).join();
        },
        "RunLoopTest\\.cpp:[0-9]+: .* must run on the main thread");
}

TEST(RunLoopTest, SigtermStopsTheRealMainLoopCleanly) {
    // The program's own shape: no virtual time, the process's main loop, a termination request.
    auto& loop = RunLoop::main();
    ASSERT_TRUE(loop.isCurrent());
    std::vector<std::string> trace;
    // Installed before the signal is raised, since SIGTERM would otherwise end the process. The
    // handle must stay alive until run() returns.
    auto term = loop.onSignal(SIGTERM, [&] {
        trace.push_back("terminate requested");
        loop.stop();
    });
    // Queued before run(), so the signal arrives while the loop is running. run() then blocks
    // until the handler calls stop().
    loop.post([] { ::raise(SIGTERM); });
    loop.run();
    trace.push_back("run returned");
    EXPECT_EQ(trace, (std::vector<std::string>{"terminate requested", "run returned"}));
}

TEST(RunLoopTest, NestedModesUnwindInAnyOrder) {
    VirtualTime time;
    auto& loop = RunLoop::main();
    auto outer = loop.enterMode(Mode::eventTracking);
    auto inner = loop.enterMode(Mode::common);   // not a mode of its own: acts as the default
    EXPECT_EQ(loop.currentMode(), Mode::defaultMode);
    // The outer scope ends while the inner one is still active, so the mode must not change: the
    // inner one decides it.
    outer.end();
    EXPECT_EQ(loop.currentMode(), Mode::defaultMode);
    // The new scope is entered before the assignment ends the old one, so the two overlap briefly.
    // Ending the old must leave the new in force.
    inner = loop.enterMode(Mode::eventTracking);   // reassigning ends the previous scope
    EXPECT_EQ(loop.currentMode(), Mode::eventTracking);
    inner.end();
    EXPECT_EQ(loop.currentMode(), Mode::defaultMode);
}

TEST(RunLoopTest, RealTimeLoopRunsTimersAndStops) {
    // No virtual time here: the production path with real waiting, kept short.
    RunLoop loop("trelis.real");
    std::thread runner;
    std::atomic<int> ticks = 0;
    // Added from this thread before the runner starts; the callback then runs on the runner's
    // thread, which is why the count is atomic. Stopping from inside the third tick must prevent a
    // fourth, and without it the join would never return.
    auto timer = loop.addRepeatingTimer(5ms, [&] {
        if (++ticks == 3) loop.stop();
    });
    runner = std::thread([&] { loop.run(); });
    runner.join();
    EXPECT_EQ(ticks.load(), 3);
}

} // namespace
} // namespace trelis
