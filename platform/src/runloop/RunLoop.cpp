// The loop itself: its state, the main loop and the current one, running and stopping, posted
// jobs, and one pass (jobs, due timers and signalled sources; then the observers; then the wait).

#include "platform/RunLoop.h"

#include "RunLoopState.h"
#include "SpinWait.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <sys/eventfd.h>
#include <unistd.h>

namespace trelis {

using detail::runGuarded;

namespace {

thread_local RunLoop* currentLoop = nullptr;

} // namespace

namespace detail {

CurrentLoopScope::CurrentLoopScope(RunLoop* loop) : previous(currentLoop) { currentLoop = loop; }
CurrentLoopScope::~CurrentLoopScope() { currentLoop = previous; }

void disposeLater(RunLoop* closedLoop, Job job) {
    RunLoop* background = Scheduler::shared().backgroundLoop.load(std::memory_order_acquire);
    if (!background || background == closedLoop) return;   // process exit: dropped here
    background->post([job = std::move(job)]() mutable { Job dropped = std::move(job); });
}

} // namespace detail

// MARK: - State

RunLoop::State::State(std::string name) : name(std::move(name)) {
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        // Nothing runs without it: the process ends saying why (no descriptor left, as a rule),
        // with a failure status, rather than aborting.
        std::fprintf(stderr, "runtime: a run loop cannot be made — eventfd: %s; ending\n", std::strerror(errno));
        std::_Exit(1);
    }
}

RunLoop::State::~State() {
    if (wakeFd >= 0) ::close(wakeFd);
}

void RunLoop::State::wake() {
    poke();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
}

std::size_t RunLoop::State::purge() {
    std::vector<Job> dropped;
    std::map<TimerKey, std::shared_ptr<Timer::Record>> droppedTimers;
    std::map<TimerID, std::shared_ptr<Timer::Record>> droppedJobs;
    {
        std::lock_guard guard(lock);
        dropped.swap(ready);
        for (auto& [key, record] : timers) {
            record->seq = 0;
            ++record->generation;
        }
        droppedTimers.swap(timers);
        droppedJobs.swap(jobTimers);
    }
    std::size_t count = dropped.size();
    for (const auto& [key, record] : droppedTimers)
        if (record->job) ++count;
    return count;
}

// MARK: - RunLoop

RunLoop::RunLoop(std::string name) : state(std::make_shared<State>(std::move(name))) {
    detail::Scheduler::shared().add(state.get());
}

RunLoop::~RunLoop() {
    auto& scheduler = detail::Scheduler::shared();
    RunLoop* self = this;
    scheduler.backgroundLoop.compare_exchange_strong(self, nullptr);
    scheduler.remove(state.get());
    std::vector<Job> ready;
    std::map<State::TimerKey, std::shared_ptr<Timer::Record>> timers;
    std::map<TimerID, std::shared_ptr<Timer::Record>> jobTimers;
    std::map<std::uint64_t, State::FdSource> fdSources;
    std::map<std::uint64_t, State::SignalledSource> signalledSources;
    std::map<std::uint64_t, std::function<void()>> cleanups;
    std::map<std::pair<int, std::uint64_t>, State::ObserverRecord> observers;
    {
        std::lock_guard guard(state->lock);
        state->closed = true;
        ready.swap(state->ready);
        for (auto& [key, record] : state->timers) record->seq = 0;
        timers.swap(state->timers);
        jobTimers.swap(state->jobTimers);
        fdSources.swap(state->fdSources);
        signalledSources.swap(state->signalledSources);
        cleanups.swap(state->onSourceRemoved);
        observers.swap(state->observers);
    }
    // Destroyed here, outside the lock: their captures may post elsewhere as they go.
    for (auto& [id, cleanup] : cleanups) cleanup();
}

RunLoop& RunLoop::main() {
    auto& scheduler = detail::Scheduler::shared();
    if (auto* loop = scheduler.virtualMain.load(std::memory_order_acquire)) return *loop;
    static RunLoop& production = []() -> RunLoop& {
        static RunLoop loop("main");
        loop.state->isMainLoop = true;
        return loop;
    }();
    return production;
}

RunLoop* RunLoop::current() {
    if (currentLoop) return currentLoop;
    if (isMainThread()) return &main();
    return nullptr;
}

bool RunLoop::isMainThread() {
    auto& scheduler = detail::Scheduler::shared();
    if (scheduler.virtualMain.load(std::memory_order_acquire))
        return std::this_thread::get_id() == scheduler.virtualMainThread.load(std::memory_order_acquire);
    return ::gettid() == ::getpid();
}

void RunLoop::assertMainThread(std::source_location where) {
    if (isMainThread()) return;
    std::fprintf(stderr, "%s:%u: %s must run on the main thread\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name());
    std::fflush(stderr);
    std::abort();
}

void RunLoop::run() {
    state->owner.store(std::this_thread::get_id());
    while (!state->stopRequested.load(std::memory_order_acquire)) runOnce(Duration::max());
    state->stopRequested.store(false);
}

void RunLoop::stop() {
    state->stopRequested.store(true, std::memory_order_release);
    state->wake();
}

void RunLoop::post(Job job) {
    auto nudge = State::Nudge::none;
    {
        std::unique_lock guard(state->lock);
        if (state->closed) {
            guard.unlock();
            detail::disposeLater(this, std::move(job));
            return;
        }
        state->ready.push_back(std::move(job));
        nudge = state->nudgeLocked();
    }
    state->nudge(nudge);
    detail::Scheduler::shared().noteActivity();
}

bool RunLoop::isCurrent() const {
    if (state->isMainLoop) return isMainThread();
    return state->owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

const std::string& RunLoop::name() const { return state->name; }

bool RunLoop::runOnce(Duration maxWait) {
    State& s = *state;
    if (s.owner.load(std::memory_order_relaxed) == std::thread::id{}) s.owner.store(std::this_thread::get_id());
    detail::CurrentLoopScope scope(this);
    const bool polledJustNow = std::exchange(s.justPolled, false);

    // 1. Everything posted so far, the timers that are due and the signalled sources.
    std::vector<Job> jobs;
    std::vector<std::pair<std::shared_ptr<Timer::Record>, std::uint64_t>> fired;
    std::vector<std::shared_ptr<std::function<void()>>> performs;
    {
        std::lock_guard guard(s.lock);
        if (s.closed) return false;
        jobs.swap(s.ready);
        const auto now = MonotonicClock::now();
        for (auto it = s.timers.begin(); it != s.timers.end() && it->first.first <= now;) {
            auto record = it->second;
            if (!s.runsInLocked(record->mode)) {
                ++it;
                continue;
            }
            it = s.timers.erase(it);
            record->seq = 0;
            if (record->interval > Duration::zero()) {
                // Missed firings are skipped: the next one is the first still ahead.
                const auto missed = (now - record->deadline) / record->interval;
                record->deadline += record->interval * (missed + 1);
                s.scheduleLocked(record);
            } else if (record->job) {
                s.jobTimers.erase(record->id);
            }
            fired.emplace_back(record, record->generation);
        }
        for (auto& [id, source] : s.signalledSources) {
            if (!source.pending || !s.runsInLocked(source.mode)) continue;
            source.pending = false;
            performs.push_back(source.perform);
        }
        if (!jobs.empty() || !fired.empty() || !performs.empty()) {
            s.busy = true;
            s.observersDue = true;
        }
    }
    if (!jobs.empty() || !fired.empty() || !performs.empty()) {
        for (Job& queued : jobs) {
            Job job = std::move(queued);
            runGuarded(s.name, job);
        }
        for (auto& [record, generation] : fired) {
            Job once;
            {
                std::lock_guard guard(s.lock);
                if (record->generation != generation) continue;   // invalidated or restarted meanwhile
                if (record->job) once = std::move(record->job);
            }
            if (once) runGuarded(s.name, once);
            else if (record->fire) runGuarded(s.name, record->fire);
        }
        for (auto& perform : performs) runGuarded(s.name, *perform);
        jobs.clear();
        bool watching = false;
        {
            std::lock_guard guard(s.lock);
            s.busy = false;
            if (s.ready.empty() && s.ready.capacity() < jobs.capacity()) s.ready.swap(jobs);
            watching = !s.fdSources.empty();
        }
        // Served here too, so that a loop kept busy by a stream of work still serves its
        // descriptors between batches.
        if (watching) s.justPolled = !s.waitAndDispatch(Duration::zero(), -1);
        return true;
    }

    // 2. About to wait: the observers, once per stretch of work.
    std::vector<std::shared_ptr<std::function<void()>>> observers;
    {
        std::lock_guard guard(s.lock);
        if (s.observersDue) {
            s.observersDue = false;
            for (auto it = s.observers.begin(); it != s.observers.end();) {
                if (!s.runsInLocked(it->second.mode)) {
                    ++it;
                    continue;
                }
                observers.push_back(it->second.callback);
                it = it->second.repeats ? std::next(it) : s.observers.erase(it);
            }
            if (!observers.empty()) s.busy = true;
        }
    }
    if (!observers.empty()) {
        for (auto& observer : observers) runGuarded(s.name, *observer);
        std::lock_guard guard(s.lock);
        s.busy = false;
        s.observersDue = false;
    }

    // 3. Wait for a post, a descriptor or (on real time) the next timer: first a short spin that
    // watches for posts, then parked in poll. Descriptors are looked at only once it parks, at
    // most a spin later than they turned readable.
    const bool isVirtual = timeSource().isVirtual();
    // What the loop has to do now, else how long it may wait (on real time, until the next timer).
    const auto nothingToDoFor = [&]() -> std::optional<Duration> {
        const auto now = MonotonicClock::now();
        if (!s.ready.empty() || s.hasDueTimerLocked(now) || s.hasPendingSourceLocked() ||
            s.stopRequested.load(std::memory_order_acquire))
            return std::nullopt;
        Duration timeout = maxWait;
        if (!isVirtual) {
            if (auto next = s.earliestDeadlineLocked(true)) timeout = std::min(timeout, std::max(*next - now, Duration::zero()));
        }
        return timeout;
    };
    std::optional<Duration> timeout;
    std::uint32_t seen = 0;
    bool spin = false;
    {
        std::lock_guard guard(s.lock);
        timeout = nothingToDoFor();
        if (!timeout) return !observers.empty();
        spin = *timeout > Duration::zero() && s.spinBudget.shouldSpin();
        if (spin) {
            s.spinning = true;
            seen = s.changes.load(std::memory_order_relaxed);
        } else {
            s.sleeping = true;
        }
    }
    // Idle from here on, spinning or not: a virtual-time driver waiting for that need not wait
    // out the spin.
    if (isVirtual && *timeout > Duration::zero()) detail::Scheduler::shared().noteIdle();
    if (spin) {
        const auto spun = detail::spinUntil([&] { return s.changes.load(std::memory_order_acquire) != seen; },
                                            std::min<Duration>(*timeout, detail::spinLimit));
        s.spinBudget.note(spun);
        const bool changed = spun != detail::Spin::ranOut;
        std::lock_guard guard(s.lock);
        s.spinning = false;
        if (changed) return true;
        // Whatever came after the spin's last look is seen here, under the lock that posts take.
        timeout = nothingToDoFor();
        if (!timeout) return true;
        s.sleeping = true;
    }
    // A pass that may not wait, right after a pass that looked at the descriptors, looks again
    // only to find the same: what turned readable in the moment between is served by the next
    // look, as it would be had it come a moment later. (Virtual time, which drives the main loop
    // this way between its steps, still looks before it moves time: the pass before looked.)
    if (*timeout <= Duration::zero() && polledJustNow) {
        std::lock_guard guard(s.lock);
        s.sleeping = false;
        return !observers.empty();
    }
    const bool happened = s.waitAndDispatch(*timeout, -1);
    {
        std::lock_guard guard(s.lock);
        s.sleeping = false;
    }
    return happened || !observers.empty();
}

} // namespace trelis
