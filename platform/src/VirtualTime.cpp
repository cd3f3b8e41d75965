#include "platform/VirtualTime.h"

#include "platform/ExternalWork.h"
#include "runloop/RunLoopState.h"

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

VirtualTime::VirtualTime() : VirtualTime(Options{}) {}

VirtualTime::VirtualTime(Options options)
    : options(options), virtualClock(retainedClock(options.wallSince1970)), start(Duration(virtualClock.monotonic())) {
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
        const bool idle = scheduler.allIdle(MonotonicClock::now());
        if (!idle || scheduler.activityEpoch() != epoch) {
            // Work posted to the main loop meanwhile wrote no wake: run it rather than wait.
            if (!loop->state->isIdle(MonotonicClock::now())) continue;
            loop->state->waitAndDispatch(busyRecheck, scheduler.driverWakeFd());
            continue;
        }
        // Other executors may have finished the awaited work after the check above.
        if (predicate && (*predicate)()) return Stop::predicate;
        if (!moveTime) return Stop::idle;

        // Real work in flight gets its chance before a virtual time-out can overtake it.
        if (ExternalWork::pending() > 0 && loop->state->waitAndDispatch(options.realWaitLimit, scheduler.driverWakeFd()))
            continue;

        const auto next = scheduler.earliestDeadline();
        if (until && (!next || *next > *until)) {
            if (MonotonicClock::now() < *until) {
                virtualClock.advanceTo(*until);
                scheduler.wakeAll();
                continue;
            }
            return Stop::limit;
        }
        if (!next) return Stop::idle;
        virtualClock.advanceTo(*next);
        scheduler.wakeAll();
    }
}

} // namespace trelis
