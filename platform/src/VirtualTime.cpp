#include "platform/VirtualTime.h"

#include "platform/ExternalWork.h"
#include "runloop/RunLoopState.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace trelis {

namespace {
// How long the driver sleeps at most while other executors work, before it looks again.
constexpr Duration busyRecheck = std::chrono::milliseconds(100);

// A silent spell: real work is in flight and nothing real has happened since the spell began (no
// descriptor served, no post from a thread of its own, no hold taken, no child started). Only its
// first idle step waits the whole real-wait limit; once that passed in silence with no child process
// busy, later steps of the spell move on at once, so a tool that hangs for real costs one limit, not
// one per timer that falls due before its time-out. One driver lives at a time and only its thread
// reads this.
struct SilentSpell {
    std::uint64_t since = 0;
    bool spent = false;
};
SilentSpell silentSpell;

// The child processes that are running (or waiting for the disk) through a short look: one that is
// still starting or working towards its answer is not silent yet, however long it takes. One that
// sleeps (in a read, a poll, a pause) waits for something else, as a hanging tool does. A child
// polling in a loop wakes now and then, so only those busy at every look count.
bool aChildIsBusy() {
    std::set<long> busy;
    for (int look = 0; look < 5; ++look) {
        if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::set<long> now;
        std::error_code failed;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", failed)) {
            std::ifstream children(task.path() / "children");
            for (long pid = 0; children >> pid;) {
                std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
                std::string line;
                std::getline(stat, line);
                // The state follows the name, which is in parentheses and may hold any character.
                const auto close = line.rfind(')');
                if (close == std::string::npos || close + 2 >= line.size()) continue;
                const char state = line[close + 2];
                if ((state == 'R' || state == 'D') && (look == 0 || busy.contains(pid))) now.insert(pid);
            }
        }
        busy = std::move(now);
        if (busy.empty()) return false;
    }
    return true;
}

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
    silentSpell = {scheduler.realEvents.load(), false};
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
        if (ExternalWork::pending() > 0) {
            const auto events = scheduler.realEvents.load();
            if (events != silentSpell.since) silentSpell = {events, false};
            const Duration wait = silentSpell.spent ? Duration::zero() : options.realWaitLimit;
            if (loop->state->waitAndDispatch(wait, scheduler.driverWakeFd())) {
                // A post from a real thread ends the spell too; a wake left from before does not.
                if (scheduler.activityEpoch() != epoch) silentSpell.spent = false;
                continue;
            }
            silentSpell.spent = silentSpell.spent || !aChildIsBusy();
        }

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
