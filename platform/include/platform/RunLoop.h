#pragma once

// A run loop: one thread's queue of posted jobs, timers, readable-descriptor sources, signalled
// sources and "before waiting" observers. `RunLoop::main()` is the application's main loop; every
// `SerialExecutor` (actors, serial queues, event-tap threads) runs one of its own.
//
//   auto tick = RunLoop::main().addRepeatingTimer(250ms, [this] { step(); },
//                                                 {.tolerance = 25ms, .mode = RunLoop::Mode::common});
//   RunLoop::main().post([] { ... });             // next turn, in every mode
//   auto port = RunLoop::main().watchReadable(fd, [this] { drain(); });
//   RunLoop::assertMainThread();                  // reports the caller's file when off main
//
// Modes: timers and sources run in `defaultMode` only (the platform default) or in `common`
// (every mode). While something holds `enterMode(Mode::eventTracking)` (a menu is being tracked),
// default-mode timers, sources and observers pause and catch up when the mode ends; posted jobs
// and `postAt` jobs run in every mode, like the platform's main queue. A timer's tolerance lets a
// loop on real time fire it up to that much late to wake less often; virtual time fires every
// timer at its deadline exactly.
//
// Handles (`Timer`, `Source`, `Observer`, `ModeScope`) are RAII: destroying or reassigning one
// invalidates what it holds. They may outlive the loop; they then do nothing.

#include "platform/Clock.h"
#include "platform/Executor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

namespace trelis {

class RunLoop final : public Executor {
public:
    enum class Mode { defaultMode, eventTracking, common };

    struct TimerOptions {
        Duration tolerance{};
        Mode mode = Mode::defaultMode;
    };

    struct ObserverOptions {
        int order = 0;          // lower runs first
        bool repeats = true;    // false: removed after its first call
        Mode mode = Mode::common;
    };

    class Timer;
    class Source;
    class Observer;
    class ModeScope;

    explicit RunLoop(std::string name);
    ~RunLoop() override;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The main loop (the one `VirtualTime` installed while it lives).
    static RunLoop& main();
    // The loop of the calling thread, if it has one.
    static RunLoop* current();
    static bool isMainThread();
    // Aborts with "<file>:<line>: <function> must run on the main thread" when called off main.
    static void assertMainThread(std::source_location where = std::source_location::current());

    // Runs the loop on the calling thread until `stop()`. The main loop is run by the program's
    // entry (or driven by `VirtualTime` in tests).
    void run();
    // Ends `run()` after the current job. Any thread.
    void stop();

    // Executor: any thread.
    void post(Job job) override;
    TimerID postAt(MonotonicInstant deadline, Job job, Duration tolerance = {}) override;
    void cancelTimer(TimerID id) override;
    bool isCurrent() const override;
    const std::string& name() const override;

    // A timer that fires once after `delay` (invalidated after it fired; `restart` re-arms it).
    [[nodiscard]] Timer addTimer(Duration delay, std::function<void()> fire);
    [[nodiscard]] Timer addTimer(Duration delay, std::function<void()> fire, TimerOptions options);
    // A timer that fires every `interval`; missed firings are skipped, not queued up.
    [[nodiscard]] Timer addRepeatingTimer(Duration interval, std::function<void()> fire);
    [[nodiscard]] Timer addRepeatingTimer(Duration interval, std::function<void()> fire, TimerOptions options);

    // Calls `onReadable` on this loop while `fd` is readable (level-triggered: the callback must
    // read what is there; a descriptor that stays readable — end of file, an exited pidfd — calls
    // again on every pass until the handle is dropped, which the callback itself may do). Runs in
    // every mode. The descriptor stays owned by the caller and must outlive the handle.
    [[nodiscard]] Source watchReadable(int fd, std::function<void()> onReadable);
    [[nodiscard]] Source watchReadable(int fd, std::function<void()> onReadable, Mode mode);

    // A source that runs `perform` on this loop once after each `Source::signal()` (signals
    // before it ran coalesce), in the given mode.
    [[nodiscard]] Source addSource(std::function<void()> perform, Mode mode = Mode::common);

    // Runs `handler` on this loop when the process receives `signo` (SIGINT, SIGTERM, ...),
    // instead of the default action, while the handle lives.
    [[nodiscard]] Source onSignal(int signo, std::function<void()> handler);
    // The same, with the process number of the sender when the signal came from a process
    // (kill, sigqueue) rather than from the kernel or the terminal.
    [[nodiscard]] Source onSignalWithSender(int signo, std::function<void(std::optional<std::int32_t>)> handler);

    // Called each time the loop has run its work and is about to wait.
    [[nodiscard]] Observer observeBeforeWaiting(std::function<void()> callback);
    [[nodiscard]] Observer observeBeforeWaiting(std::function<void()> callback, ObserverOptions options);

    // Switches the loop into `mode` while the scope lives (nested scopes stack).
    [[nodiscard]] ModeScope enterMode(Mode mode);
    Mode currentMode() const;

    // One pass of the loop on the calling thread: runs posted jobs, due timers, signalled sources
    // and readable descriptors, then (when nothing ran) waits at most `maxWait` for something to
    // happen. Returns whether anything ran. For drivers (tests, `VirtualTime`); programs use `run()`.
    bool runOnce(Duration maxWait = {});

    struct State;

private:
    friend class VirtualTime;
    std::shared_ptr<State> state;
};

class RunLoop::Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;   // invalidates the timer held before

    void invalidate();
    bool isValid() const;
    // Re-arms the timer to fire after `interval` from now; a repeating timer keeps that interval.
    void restart(Duration interval);
    std::optional<MonotonicInstant> fireDate() const;

    struct Record;

private:
    friend class RunLoop;
    Timer(std::weak_ptr<State> loop, std::shared_ptr<Record> record);
    std::weak_ptr<State> loop;
    std::shared_ptr<Record> record;
};

class RunLoop::Source {
public:
    Source() = default;
    ~Source();
    Source(Source&& other) noexcept;
    Source& operator=(Source&& other) noexcept;

    // Stops watching now.
    void invalidate();
    bool isValid() const;
    // Marks a source from `addSource` ready to perform. Any thread.
    void signal() const;

private:
    friend class RunLoop;
    Source(std::weak_ptr<State> loop, std::uint64_t id);
    std::weak_ptr<State> loop;
    std::uint64_t id = 0;
};

class RunLoop::Observer {
public:
    Observer() = default;
    ~Observer();
    Observer(Observer&& other) noexcept;
    Observer& operator=(Observer&& other) noexcept;
    void invalidate();

private:
    friend class RunLoop;
    Observer(std::weak_ptr<State> loop, std::uint64_t id);
    std::weak_ptr<State> loop;
    std::uint64_t id = 0;
};

class RunLoop::ModeScope {
public:
    ModeScope() = default;
    ~ModeScope();
    ModeScope(ModeScope&& other) noexcept;
    ModeScope& operator=(ModeScope&& other) noexcept;
    void end();

private:
    friend class RunLoop;
    ModeScope(std::weak_ptr<State> loop, std::uint64_t id);
    std::weak_ptr<State> loop;
    std::uint64_t id = 0;
};

} // namespace trelis
