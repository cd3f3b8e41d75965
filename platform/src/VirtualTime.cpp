#include "platform/VirtualTime.h"

#include "platform/ExternalWork.h"
#include "platform/ProcessTable.h"
#include "runloop/RunLoopState.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace trelis {

namespace {
// How long the driver sleeps at most while other executors work, before it looks again.
constexpr Duration busyRecheck = std::chrono::milliseconds(100);

VirtualClock& retainedClock(double wallSince1970) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<VirtualClock>> clocks;
    std::lock_guard guard(lock);
    clocks.push_back(std::make_unique<VirtualClock>(wallSince1970));
    return *clocks.back();
}
} // namespace

// The named peers seen asleep, each with how it stood when it was first seen so and since when
// (real time): it has not run since as long as it still stands the same.
struct VirtualTime::QuietPeers {
    struct Quiet {
        ProcessTable::Activity activity;
        std::chrono::steady_clock::time_point since;
    };
    std::map<std::int32_t, Quiet> peers;
};

VirtualTime::VirtualTime() : VirtualTime(Options{}) {}

VirtualTime::VirtualTime(Options options)
    : options(options), virtualClock(retainedClock(options.wallSince1970)), start(Duration(virtualClock.monotonic())),
      quietPeers(std::make_unique<QuietPeers>()) {
    installTimeSource(&virtualClock);
    loop = std::make_unique<RunLoop>("main");
    loop->state->isMainLoop = true;
    loop->state->owner.store(std::this_thread::get_id());
    auto& scheduler = detail::Scheduler::shared();
    scheduler.virtualMainThread.store(std::this_thread::get_id());
    scheduler.virtualMain.store(loop.get());
}

VirtualTime::~VirtualTime() {
    // The test is over: cancel what is still running and let it unwind, so frames are freed
    // and nothing of this test wakes up inside a later one.
    auto& scheduler = detail::Scheduler::shared();
    // Dropping a pending resumption destroys its task's frames, whose destructors may cancel
    // and post more: a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        detail::cancelAllTasks();
        const bool settled = runUntilIdle();
        if (scheduler.purgeAll() == 0 || !settled) break;
    }
    scheduler.driverListening.store(false);
    scheduler.virtualMain.store(nullptr);
    scheduler.virtualMainThread.store(std::thread::id{});
    loop.reset();
    installTimeSource(nullptr);
}

Duration VirtualTime::elapsed() const { return MonotonicClock::now() - start; }

bool VirtualTime::runUntilIdle() { return drive(nullptr, std::nullopt, false) != Stop::realTimeLimit; }

bool VirtualTime::runFor(Duration duration) {
    const auto until = MonotonicClock::now() + std::max(duration, Duration::zero());
    return drive(nullptr, until, true) != Stop::realTimeLimit;
}

bool VirtualTime::runUntil(const std::function<bool()>& predicate, Duration limit) {
    if (predicate()) return true;
    const auto until = MonotonicClock::now() + std::max(limit, Duration::zero());
    return drive(&predicate, until, true) == Stop::predicate;
}

bool VirtualTime::restFor(Duration span) {
    RunLoop::State& s = *loop->state;
    {
        std::lock_guard guard(s.lock);
        if (!s.isIdleLocked(MonotonicClock::now())) return true;
        s.sleeping = true;   // a post from another thread writes the wake
    }
    detail::CurrentLoopScope scope(loop.get());
    const bool happened = s.waitAndDispatch(span, -1);
    {
        std::lock_guard guard(s.lock);
        s.sleeping = false;
    }
    // A rest that ran out found every descriptor quiet as it ended: the next run's first pass, which
    // may not wait, need not look at them again.
    s.justPolled = !happened;
    return happened;
}

VirtualTime::Stop VirtualTime::drive(const std::function<bool()>* predicate, std::optional<MonotonicInstant> until,
                                     bool moveTime) {
    auto& scheduler = detail::Scheduler::shared();
    detail::CurrentLoopScope scope(loop.get());
    // Between drives the caller runs on the main thread and the next drive checks again: no wake.
    struct StopListening {
        detail::Scheduler& scheduler;
        ~StopListening() { scheduler.driverListening.store(false, std::memory_order_seq_cst); }
    } stopListening{scheduler};
    const auto realStart = std::chrono::steady_clock::now();
    for (;;) {
        if (std::chrono::steady_clock::now() - realStart > options.realTimeLimit) return Stop::realTimeLimit;
        scheduler.driverListening.store(false, std::memory_order_seq_cst);
        const bool ran = loop->runOnce(Duration::zero());
        if (predicate && (*predicate)()) return Stop::predicate;
        if (ran) continue;

        // The main loop is idle; is everything else? Listen first so any change after the check
        // wakes the wait below. (A wake left from earlier costs one more round of this check, no
        // more: the wait drains it.)
        scheduler.driverListening.store(true, std::memory_order_seq_cst);
        const auto epoch = scheduler.activityEpoch();
        const auto seen = scheduler.look(MonotonicClock::now(), loop->state.get());
        if (!seen.idle || scheduler.activityEpoch() != epoch) {
            // Work posted to the main loop meanwhile wrote no wake: run it rather than wait.
            if (!loop->state->isIdle(MonotonicClock::now())) continue;
            loop->state->waitAndDispatch(busyRecheck, scheduler.driverWakeFd());
            continue;
        }
        // Other executors may have finished the awaited work after the check above.
        if (predicate && (*predicate)()) return Stop::predicate;
        if (!moveTime) return Stop::idle;

        // Real work in flight gets its chance before a virtual time-out can overtake it.
        if (ExternalWork::pending() > 0) {
            const auto wait = realWaitDue();
            if (wait.due > Duration::zero()) {
                if (loop->state->waitAndDispatch(wait.due, scheduler.driverWakeFd())) continue;
                // A peer's quiet spell ended within this wait, or a peer still runs: look at it
                // again before moving on (the real-time limit still bounds the whole run).
                if (wait.due < options.realWaitLimit || wait.peerCanRun) continue;
            }
        }

        // The deadlines looked at with the idleness hold while nothing was queued since; else
        // they are looked at again.
        const bool unchanged = scheduler.activityEpoch() == epoch;
        const auto next = unchanged ? seen.earliest : scheduler.earliestDeadline();
        // This loop finds its own due timers on its next pass; another loop needs waking only when
        // one of its timers falls due by the move (or when the deadlines seen may be out of date).
        const auto moveTo = [&](MonotonicInstant to) {
            virtualClock.advanceTo(to);
            if (!unchanged || (seen.elsewhere && *seen.elsewhere <= to)) scheduler.wakeAll();
        };
        if (until && (!next || *next > *until)) {
            if (MonotonicClock::now() < *until) {
                moveTo(*until);
                continue;
            }
            return Stop::limit;
        }
        if (!next) return Stop::idle;
        moveTo(*next);
    }
}

VirtualTime::RealWait VirtualTime::realWaitDue() {
    const auto holds = detail::Scheduler::shared().holds();
    const auto now = std::chrono::steady_clock::now();
    Duration due = holds.unnamed > 0 ? options.realWaitLimit : Duration::zero();
    bool peerCanRun = false;
    std::map<std::int32_t, QuietPeers::Quiet> stillQuiet;
    for (const auto pid : holds.peers) {
        const auto activity = ProcessTable::activity(pid);
        if (!activity || !activity->asleep) {
            // Running, runnable, starting, waiting for the disk or ended (its exit is about to be
            // seen).
            due = options.realWaitLimit;
            peerCanRun = peerCanRun || (activity && activity->canRun);
            continue;
        }
        const auto known = quietPeers->peers.find(pid);
        if (known == quietPeers->peers.end() || known->second.activity != *activity) {
            stillQuiet[pid] = {*activity, now};
            due = options.realWaitLimit;
            continue;
        }
        stillQuiet[pid] = known->second;
        const auto quietFor = std::chrono::duration_cast<Duration>(now - known->second.since);
        due = std::max(due, options.realWaitLimit - quietFor);
    }
    quietPeers->peers = std::move(stillQuiet);
    return {std::clamp(due, Duration::zero(), options.realWaitLimit), peerCanRun};
}

} // namespace trelis
