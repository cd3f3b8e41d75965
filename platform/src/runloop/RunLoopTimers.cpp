// Timers: one-shot and repeating timers with tolerance and mode, `postAt` jobs, and the timer heap
// of a loop's state (deadline, then insertion order).

#include "platform/RunLoop.h"

#include "RunLoopState.h"

#include <algorithm>

namespace trelis {

using detail::disposeLater;

namespace {

// Floor for repeating intervals, applied by addRepeatingTimer and restart. It also keeps the
// stored interval above zero, which is how restart tells a repeating record from a one-shot.
constexpr Duration minimumInterval = std::chrono::microseconds(100);

} // namespace

// The caller holds the loop's lock, and the record must not be queued already: its old key would
// be lost with the overwritten seq. The growing seq makes timers with equal deadlines sort in the
// order they were queued.
void RunLoop::State::scheduleLocked(const std::shared_ptr<Timer::Record>& record) {
    record->seq = nextSeq++;
    timers.emplace(TimerKey{record->deadline, record->seq}, record);
}

// Rebuilds the map key from the record, so it has to run before the deadline is changed. A seq of
// 0 marks a record that is not queued, which makes a second call harmless.
void RunLoop::State::unscheduleLocked(Timer::Record& record) {
    if (record.seq == 0) return;
    timers.erase(TimerKey{record.deadline, record.seq});
    record.seq = 0;
}

// Keys are sorted by deadline, so the scan stops at the first one after `now`; a deadline equal to
// `now` is due. Due timers whose mode is not running are passed over.
bool RunLoop::State::hasDueTimerLocked(MonotonicInstant now) const {
    for (auto it = timers.begin(); it != timers.end() && it->first.first <= now; ++it)
        if (runsInLocked(it->second->mode)) return true;
    return false;
}

// Without tolerance this is the first runnable deadline; with it, the latest moment by which some
// runnable timer must be served. Deadline 10 with tolerance 5 gives 15, then deadline 12 with none
// lowers that to 12 and ends the scan. Empty when no timer can run in the current mode.
std::optional<MonotonicInstant> RunLoop::State::earliestDeadlineLocked(bool withTolerance) const {
    std::optional<MonotonicInstant> earliest;
    for (const auto& [key, record] : timers) {
        if (!runsInLocked(record->mode)) continue;
        if (!withTolerance) return key.first;
        const auto latest = key.first + record->tolerance;
        if (!earliest || latest < *earliest) earliest = latest;
        if (*earliest <= key.first) break;   // later keys cannot come earlier
    }
    return earliest;
}

// There is no Timer handle here: `jobTimers` keeps the record reachable by ID for cancelTimer. A
// closed loop returns 0 and queues nothing.
TimerID RunLoop::postAt(MonotonicInstant deadline, Job job, Duration tolerance) {
    auto record = std::make_shared<Timer::Record>();
    record->job = std::move(job);
    record->deadline = deadline;
    record->tolerance = std::max(tolerance, Duration::zero());
    record->mode = Mode::common;
    TimerID id = 0;
    auto nudge = State::Nudge::none;
    {
        std::unique_lock guard(state->lock);
        if (state->closed) {
            // Unlocked first so that disposeLater is not called with the state's lock held.
            guard.unlock();
            disposeLater(this, std::move(record->job));
            return 0;
        }
        id = record->id = state->nextID++;
        state->jobTimers.emplace(id, record);
        state->scheduleLocked(record);
        // The nudge is chosen under the lock, while the queue is known, but carried out after the
        // lock is released.
        nudge = state->nudgeLocked();
    }
    state->nudge(nudge);
    detail::Scheduler::shared().noteActivity();
    return id;
}

void RunLoop::cancelTimer(TimerID id) {
    // Declared outside the locked scope, so if this is the last reference the job is destroyed
    // after unlocking.
    std::shared_ptr<Timer::Record> record;
    {
        std::lock_guard guard(state->lock);
        auto it = state->jobTimers.find(id);
        if (it == state->jobTimers.end()) return;
        record = std::move(it->second);
        state->jobTimers.erase(it);
        state->unscheduleLocked(*record);
        // Cancel, invalidate and restart each bump this, so a generation noted earlier no longer
        // matches.
        ++record->generation;
    }
    detail::Scheduler::shared().noteActivity();
}

RunLoop::Timer RunLoop::addTimer(Duration delay, std::function<void()> fire) {
    return addTimer(delay, std::move(fire), TimerOptions{});
}

RunLoop::Timer RunLoop::addRepeatingTimer(Duration interval, std::function<void()> fire) {
    return addRepeatingTimer(interval, std::move(fire), TimerOptions{});
}

// A negative delay counts as zero. On a closed loop the returned handle has no record, and its
// methods then do nothing or report no timer.
RunLoop::Timer RunLoop::addTimer(Duration delay, std::function<void()> fire, TimerOptions options) {
    auto record = std::make_shared<Timer::Record>();
    record->fire = std::move(fire);
    record->deadline = MonotonicClock::now() + std::max(delay, Duration::zero());
    record->tolerance = std::max(options.tolerance, Duration::zero());
    record->mode = options.mode;
    auto nudge = State::Nudge::none;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        record->id = state->nextID++;
        state->scheduleLocked(record);
        nudge = state->nudgeLocked();
    }
    state->nudge(nudge);
    detail::Scheduler::shared().noteActivity();
    return Timer(state, std::move(record));
}

// The first firing comes one full interval from now, since addTimer queues it as a delay.
RunLoop::Timer RunLoop::addRepeatingTimer(Duration interval, std::function<void()> fire, TimerOptions options) {
    interval = std::max(interval, minimumInterval);
    auto timer = addTimer(interval, std::move(fire), options);
    if (timer.record) {
        std::lock_guard guard(state->lock);
        timer.record->interval = interval;
    }
    return timer;
}

// MARK: - Timer

RunLoop::Timer::Timer(std::weak_ptr<State> loop, std::shared_ptr<Record> record)
    : loop(std::move(loop)), record(std::move(record)) {}

// The handle owns the timer: discarding the returned Timer cancels it.
RunLoop::Timer::~Timer() { invalidate(); }

RunLoop::Timer::Timer(Timer&& other) noexcept : loop(std::move(other.loop)), record(std::move(other.record)) {}

// The timer held so far is cancelled before the other is taken over. Without the self check,
// moving a handle onto itself would cancel its own timer.
RunLoop::Timer& RunLoop::Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        invalidate();
        loop = std::move(other.loop);
        record = std::move(other.record);
    }
    return *this;
}

// Keeps the record, so restart can queue the same callback again. If the loop's state is gone
// there is nothing to unschedule.
void RunLoop::Timer::invalidate() {
    if (!record) return;
    if (auto state = loop.lock()) {
        std::lock_guard guard(state->lock);
        state->unscheduleLocked(*record);
        ++record->generation;
    }
}

bool RunLoop::Timer::isValid() const {
    if (!record) return false;
    auto state = loop.lock();
    if (!state) return false;
    std::lock_guard guard(state->lock);
    return record->seq != 0;
}

// Works on queued and unqueued records alike. With an interval of zero, a one-shot is due at once
// while a repeating timer waits 100 microseconds and keeps that as its new interval.
void RunLoop::Timer::restart(Duration interval) {
    if (!record) return;
    auto state = loop.lock();
    if (!state) return;
    auto nudge = State::Nudge::none;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return;
        state->unscheduleLocked(*record);
        ++record->generation;
        if (record->interval > Duration::zero()) {
            interval = std::max(interval, minimumInterval);
            record->interval = interval;
        }
        record->deadline = MonotonicClock::now() + std::max(interval, Duration::zero());
        state->scheduleLocked(record);
        nudge = state->nudgeLocked();
    }
    state->nudge(nudge);
    detail::Scheduler::shared().noteActivity();
}

// Gives the nominal deadline, without tolerance, and nothing when the timer is not queued.
std::optional<MonotonicInstant> RunLoop::Timer::fireDate() const {
    if (!record) return std::nullopt;
    auto state = loop.lock();
    if (!state) return std::nullopt;
    std::lock_guard guard(state->lock);
    if (record->seq == 0) return std::nullopt;
    return record->deadline;
}

} // namespace trelis
