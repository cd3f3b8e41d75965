#pragma once

// Private to the runtime: the state behind a RunLoop, the registry of all loops that virtual time
// consults, and the few helpers the loop's rooms share (the loop itself, timers, modes, observers,
// descriptors and sources, signals, and the scheduler, one file each).

#include "platform/RunLoop.h"

#include "SpinWait.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <pthread.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace trelis {

struct RunLoop::Timer::Record {
    std::uint64_t id = 0;
    std::function<void()> fire;   // a Timer's action (kept for every firing)
    Job job;                      // a postAt job (runs once)
    Duration interval{};          // zero: fires once
    Duration tolerance{};
    Mode mode = Mode::common;
    MonotonicInstant deadline{};
    std::uint64_t seq = 0;        // heap key beside the deadline; 0 while not scheduled
    std::uint64_t generation = 0; // bumped by invalidate and restart, so stale firings drop
};

namespace detail {

// The lock of a loop's state: held for a few dozen instructions at a time, by the loop and by
// threads posting to it. A post usually lands right as the loop takes the lock for its next pass;
// spinning through that costs less than the futex wait and wake a plain mutex makes of it.
class AdaptiveMutex {
public:
    AdaptiveMutex() = default;
    ~AdaptiveMutex() { ::pthread_mutex_destroy(&mutex); }
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;
    void lock() { ::pthread_mutex_lock(&mutex); }
    void unlock() { ::pthread_mutex_unlock(&mutex); }
    bool try_lock() { return ::pthread_mutex_trylock(&mutex) == 0; }

private:
    pthread_mutex_t mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};

} // namespace detail

struct RunLoop::State : std::enable_shared_from_this<RunLoop::State> {
    using TimerKey = std::pair<MonotonicInstant, std::uint64_t>;

    struct FdSource {
        int fd = -1;
        Mode mode = Mode::common;
        std::shared_ptr<std::function<void()>> callback;
    };
    struct SignalledSource {
        Mode mode = Mode::common;
        std::shared_ptr<std::function<void()>> perform;
        bool pending = false;
    };
    struct ObserverRecord {
        std::uint64_t id = 0;
        bool repeats = true;
        Mode mode = Mode::common;
        std::shared_ptr<std::function<void()>> callback;
    };

    explicit State(std::string name);
    ~State();

    std::string name;
    int wakeFd = -1;

    mutable detail::AdaptiveMutex lock;
    bool closed = false;
    bool busy = false;
    bool observersDue = true;
    // Posted jobs in order. A vector, swapped out whole by each pass and handed back empty with its
    // room, so that a steady stream of posts allocates nothing.
    std::vector<Job> ready;
    std::map<TimerKey, std::shared_ptr<Timer::Record>> timers;
    std::map<TimerID, std::shared_ptr<Timer::Record>> jobTimers;
    std::map<std::uint64_t, FdSource> fdSources;
    std::map<std::uint64_t, SignalledSource> signalledSources;
    std::map<std::uint64_t, std::function<void()>> onSourceRemoved;
    std::map<std::pair<int, std::uint64_t>, ObserverRecord> observers;
    std::vector<std::pair<std::uint64_t, Mode>> modeStack;
    std::uint64_t nextID = 1;
    std::uint64_t nextSeq = 1;

    bool sleeping = false;        // waiting in poll: posts must write wakeFd
    bool spinning = false;        // about to wait, watching `changes` first: posts must poke
    // Bumped by everything that gives a waiting loop something to do. A loop that spins before
    // it parks watches this rather than its wake descriptor, so a post to it writes no wake.
    std::atomic<std::uint32_t> changes{0};
    detail::SpinBudget spinBudget;   // the loop's own thread only
    // The last pass ran work and then looked at the descriptors, finding nothing to serve: a pass
    // right after it that may not wait need not look again (the loop's own thread only).
    bool justPolled = false;
    bool isMainLoop = false;      // "current" means "on the main thread"

    std::atomic<bool> stopRequested{false};
    std::atomic<std::thread::id> owner{};

    // Locked helpers.
    Mode currentModeLocked() const { return modeStack.empty() ? Mode::defaultMode : modeStack.back().second; }
    bool runsInLocked(Mode mode) const { return mode == Mode::common || mode == currentModeLocked(); }
    void scheduleLocked(const std::shared_ptr<Timer::Record>& record);
    void unscheduleLocked(Timer::Record& record);
    bool hasDueTimerLocked(MonotonicInstant now) const;
    std::optional<MonotonicInstant> earliestDeadlineLocked(bool withTolerance) const;
    bool hasPendingSourceLocked() const;
    bool isIdleLocked(MonotonicInstant now) const;
    bool isIdle(MonotonicInstant now) {
        std::lock_guard guard(lock);
        return isIdleLocked(now);
    }

    // Ends a spin (`poke`), or also a sleep in poll (`wake`).
    void poke() { changes.fetch_add(1, std::memory_order_release); }
    void wake();
    // What queueing work asks of the loop, read under the lock and done after it (a spinner that
    // sees the poke goes straight for the lock: it must find it free).
    enum class Nudge { none, poke, wake };
    Nudge nudgeLocked() const { return sleeping ? Nudge::wake : spinning ? Nudge::poke : Nudge::none; }
    void nudge(Nudge how) {
        if (how == Nudge::wake) wake();
        else if (how == Nudge::poke) poke();
    }
    void removeSource(std::uint64_t id);
    // Drops every queued job and timer (the loop keeps running, sources stay); how many.
    std::size_t purge();
    // Polls the watched descriptors that run in the current mode (and `wakeFd`, and `extraFd` when
    // not negative) for at most `timeout` (Duration::max(): without limit) and runs the callbacks
    // of the readable ones. Returns whether a callback ran or a wake arrived (either wake
    // descriptor is drained).
    bool waitAndDispatch(Duration timeout, int extraFd);
};

namespace detail {

template <typename Fn> void runGuarded(const std::string& loopName, Fn&& fn) {
    // A throwing job is a bug in that job; the loop and everything else queued on it go on.
    try {
        fn();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "runtime: a job on %s threw: %s\n", loopName.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "runtime: a job on %s threw a non-standard exception\n", loopName.c_str());
    }
}

// Empties an eventfd: one read takes its whole count.
inline void drain(int fd) {
    std::uint64_t value = 0;
    [[maybe_unused]] auto taken = ::read(fd, &value, sizeof value);
}

// A job that a closed loop turned away: destroyed on the background executor, never inside the
// poster (which may be a coroutine in the middle of suspending).
void disposeLater(RunLoop* closedLoop, Job job);

// Makes `loop` the calling thread's current loop while it lives.
class CurrentLoopScope {
public:
    explicit CurrentLoopScope(RunLoop* loop);
    ~CurrentLoopScope();
    CurrentLoopScope(const CurrentLoopScope&) = delete;
    CurrentLoopScope& operator=(const CurrentLoopScope&) = delete;

private:
    RunLoop* previous;
};

// Every live run loop, for virtual time's idleness test and for waking loops after a jump.
class Scheduler {
public:
    static Scheduler& shared();

    void add(RunLoop::State* state);
    void remove(RunLoop::State* state);

    // Something was queued somewhere: idleness must be checked again.
    void noteActivity();
    // A loop is about to wait (only matters to a virtual-time driver).
    void noteIdle();
    std::uint64_t activityEpoch() const { return epoch.load(std::memory_order_seq_cst); }
    int driverWakeFd() const { return wakeFd; }

    // Whether every loop is idle and, when so, the earliest deadline among them and among those
    // other than `driver` (the loop of the thread that moves virtual time): all in one pass over
    // the loops, each looked at under its lock once.
    struct Look {
        bool idle = true;
        std::optional<MonotonicInstant> earliest;
        std::optional<MonotonicInstant> elsewhere;
    };
    Look look(MonotonicInstant now, const RunLoop::State* driver);
    std::optional<MonotonicInstant> earliestDeadline();
    void wakeAll();
    // Purges every loop; how many jobs and timers were dropped.
    std::size_t purgeAll();

    std::atomic<RunLoop*> virtualMain{nullptr};
    std::atomic<std::thread::id> virtualMainThread{};
    // The virtual-time driver is checking whether everything is idle, or waiting: activity from
    // now on must wake it. While it runs the main loop itself it checks again before it waits,
    // so no wake is written then (a system call per posted job otherwise).
    std::atomic<bool> driverListening{false};
    // The background executor's loop, which disposes of jobs that closed loops turn away (their
    // destruction may end a coroutine frame, which must not happen inside its own suspension).
    std::atomic<RunLoop*> backgroundLoop{nullptr};
    std::atomic<int> externalWork{0};
    // Holds on real work that name their peer process; each counts in `externalWork` too.
    void holdOnPeer(std::int32_t pid);
    void releasePeer(std::int32_t pid);
    struct Holds {
        int unnamed = 0;
        std::vector<std::int32_t> peers;
    };
    // The holds alive now, read together so that none is counted twice or missed.
    Holds holds();

private:
    std::mutex peersLock;
    std::vector<std::int32_t> peers;
    Scheduler();
    ~Scheduler();
    std::mutex lock;
    std::vector<RunLoop::State*> loops;
    std::atomic<std::uint64_t> epoch{0};
    int wakeFd = -1;
};

} // namespace detail
} // namespace trelis
