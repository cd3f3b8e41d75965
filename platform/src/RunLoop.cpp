/*
 * Runs jobs, timers, descriptor watches, signalled sources and pre-wait observers on the thread
 * that drives a loop, and keeps a registry of all loops. Other threads change a loop's State under
 * its lock and wake it through an eventfd; runOnce collects what is ready under that lock and runs
 * it outside, so callbacks may call back into the loop. Timer, Source, Observer and ModeScope hold
 * the State weakly and end their registration when destroyed, so the caller must keep the handle.
 * The registry lock or signalLock is taken before a State lock, not after it.
 */
#include "platform/RunLoop.h"

#include "RunLoopState.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace trelis {

namespace {

thread_local RunLoop* currentLoop = nullptr;

// An interval of zero marks a one-shot timer in runOnce, so a repeating timer's interval is raised
// to at least this.
constexpr Duration minimumInterval = std::chrono::microseconds(100);

void runGuarded(const std::string& loopName, auto&& fn) {
    // A throwing job is a bug in that job; the loop and everything else queued on it go on.
    try {
        fn();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "runtime: a job on %s threw: %s\n", loopName.c_str(), error.what());
    } catch (...) {
        std::fprintf(stderr, "runtime: a job on %s threw a non-standard exception\n", loopName.c_str());
    }
}

// The remainder's count is used directly as nanoseconds, so Duration has to tick in nanoseconds:
// 1.5 s gives 1 and 500000000. The duration must not be negative; waitAndDispatch clamps it first.
timespec toTimespec(Duration duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

// Needs a non-blocking descriptor. Reading an eventfd sets its counter to zero, so the next read
// fails and ends the loop; a blocking one would hang there.
void drain(int fd) {
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) > 0) {
    }
}

// Signals reach a loop through a pipe per registration: the handler only writes a byte, which is
// all a signal handler may safely do; the loop reads it and runs the handler as a normal job.
constexpr int signalSlotCount = 32;
struct SignalSlot {
    std::atomic<int> signo{0};
    std::atomic<int> writeFd{-1};
};
SignalSlot signalSlots[signalSlotCount];
std::mutex signalLock;

// Each signal is one four-byte record: the sender's process number, 0 when the kernel names none.
// A pipe write of this size is atomic, so records never mix.
extern "C" void forwardSignal(int signo, siginfo_t* info, void*) {
    // The interrupted code may be between a failed call and its look at errno, which the write
    // below could change.
    const int savedErrno = errno;
    const std::int32_t sender = info && (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL) ? info->si_pid : 0;
    for (auto& slot : signalSlots) {
        if (slot.signo.load(std::memory_order_relaxed) != signo) continue;
        const int fd = slot.writeFd.load(std::memory_order_relaxed);
        if (fd < 0) continue;
        // A full pipe makes the non-blocking write fail and drops this record; those already in
        // the pipe still wake the loop.
        [[maybe_unused]] auto written = ::write(fd, &sender, sizeof sender);
    }
    errno = savedErrno;
}

// A job that a closed loop turned away: destroyed on the background executor, never inside the
// poster (which may be a coroutine in the middle of suspending).
void disposeLater(RunLoop* closedLoop, Job job) {
    RunLoop* background = detail::Scheduler::shared().backgroundLoop.load(std::memory_order_acquire);
    if (!background || background == closedLoop) return;   // process exit: dropped here
    background->post([job = std::move(job)]() mutable { Job dropped = std::move(job); });
}

} // namespace

// MARK: - State

RunLoop::State::State(std::string name) : name(std::move(name)) {
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        std::perror("runtime: eventfd");
        std::abort();
    }
}

RunLoop::State::~State() {
    if (wakeFd >= 0) ::close(wakeFd);
}

// seq is both state and tie-break: 0 means not scheduled, and among equal deadlines the one
// scheduled first comes first. A scheduled record must be unscheduled before it is passed here
// again, or its old entry would stay in the map.
void RunLoop::State::scheduleLocked(const std::shared_ptr<Timer::Record>& record) {
    record->seq = nextSeq++;
    timers.emplace(TimerKey{record->deadline, record->seq}, record);
}

// The map key is rebuilt from the record's deadline, so this has to run before the deadline
// changes, as it does in restart. On an unscheduled record it does nothing.
void RunLoop::State::unscheduleLocked(Timer::Record& record) {
    if (record.seq == 0) return;
    timers.erase(TimerKey{record.deadline, record.seq});
    record.seq = 0;
}

bool RunLoop::State::hasDueTimerLocked(MonotonicInstant now) const {
    for (auto it = timers.begin(); it != timers.end() && it->first.first <= now; ++it)
        if (runsInLocked(it->second->mode)) return true;
    return false;
}

// With tolerance, this finds the latest moment that still suits each timer, so that one wake can
// serve several. A timer due at 10 with tolerance 5 allows 15, and one due at 12 without tolerance
// allows 12: the answer is 12, when both are due. Without tolerance it is the first deadline that
// may run in the present mode, here 10.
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

bool RunLoop::State::hasPendingSourceLocked() const {
    return std::any_of(signalledSources.begin(), signalledSources.end(),
                       [&](const auto& entry) { return entry.second.pending && runsInLocked(entry.second.mode); });
}

// busy covers work already taken from the queues but still running; without it a loop in the
// middle of a job would look idle.
bool RunLoop::State::isIdleLocked(MonotonicInstant now) const {
    return !busy && ready.empty() && !hasDueTimerLocked(now) && !hasPendingSourceLocked();
}

// The eventfd stays readable until it is drained, so a wake that comes before the loop reaches
// ppoll still ends that wait.
void RunLoop::State::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
}

// The callback and cleanup are moved out and outlive the lock, because destroying captures or
// running the cleanup may take this lock or signalLock. The final wake makes a loop waiting in
// ppoll rebuild its list without the removed descriptor. An unknown id removes nothing.
void RunLoop::State::removeSource(std::uint64_t id) {
    std::function<void()> cleanup;
    std::shared_ptr<std::function<void()>> callback;
    {
        std::lock_guard guard(lock);
        if (auto it = fdSources.find(id); it != fdSources.end()) {
            callback = std::move(it->second.callback);
            fdSources.erase(it);
        }
        if (auto it = signalledSources.find(id); it != signalledSources.end()) {
            callback = std::move(it->second.perform);
            signalledSources.erase(it);
        }
        if (auto it = onSourceRemoved.find(id); it != onSourceRemoved.end()) {
            cleanup = std::move(it->second);
            onSourceRemoved.erase(it);
        }
    }
    if (cleanup) cleanup();
    wake();
}

// Returns how many jobs were dropped: 3 ready jobs, 2 from postAt and 1 addTimer timer give 5, as
// the last carries no job. The higher generation also stops firings that runOnce has collected but
// not yet run. The swapped-out containers are destroyed after the lock is released.
std::size_t RunLoop::State::purge() {
    std::deque<Job> dropped;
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

bool RunLoop::State::waitAndDispatch(Duration timeout, int extraFd) {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard guard(lock);
        fds.reserve(fdSources.size() + 2);
        for (const auto& [id, source] : fdSources) {
            if (!runsInLocked(source.mode)) continue;
            fds.push_back({source.fd, POLLIN, 0});
            ids.push_back(id);
        }
    }
    // Sources fill indexes 0 to watched - 1, in step with ids; the wake descriptor sits at watched
    // and extraFd, if given, at watched + 1. With two sources those are 2 and 3.
    const std::size_t watched = fds.size();
    // A pass that may not wait and has no descriptor to look at needs no system call.
    if (timeout <= Duration::zero() && watched == 0 && extraFd < 0) return false;
    fds.push_back({wakeFd, POLLIN, 0});
    if (extraFd >= 0) fds.push_back({extraFd, POLLIN, 0});

    timespec limit{};
    const timespec* limitPointer = nullptr;
    if (timeout != Duration::max()) {
        limit = toTimespec(std::max(timeout, Duration::zero()));
        limitPointer = &limit;
    }
    const int count = ::ppoll(fds.data(), fds.size(), limitPointer, nullptr);
    if (count <= 0) return false;

    bool happened = false;
    if (fds[watched].revents & POLLIN) {
        drain(wakeFd);
        happened = true;
    }
    if (extraFd >= 0 && (fds[watched + 1].revents & POLLIN)) happened = true;

    std::vector<std::shared_ptr<std::function<void()>>> callbacks;
    {
        std::lock_guard guard(lock);
        for (std::size_t index = 0; index < watched; ++index) {
            // ppoll also reports POLLHUP and POLLERR unasked, and these run the callback too; it
            // learns of a closed peer from its own read.
            const short events = fds[index].revents;
            // A descriptor closed under its watch would report itself for ever: leave it be.
            if (events == 0 || (events & POLLNVAL)) continue;
            // The lock was free during the wait, so the source may be gone. Copying the shared
            // pointer keeps the callback alive even if it removes its own source while running.
            auto it = fdSources.find(ids[index]);
            if (it != fdSources.end()) callbacks.push_back(it->second.callback);
        }
        if (!callbacks.empty()) {
            busy = true;
            observersDue = true;
        }
    }
    for (auto& callback : callbacks) runGuarded(name, [&] { (*callback)(); });
    if (!callbacks.empty()) {
        std::lock_guard guard(lock);
        busy = false;
        happened = true;
    }
    return happened;
}

// MARK: - Scheduler

namespace detail {

CurrentLoopScope::CurrentLoopScope(RunLoop* loop) : previous(currentLoop) { currentLoop = loop; }
CurrentLoopScope::~CurrentLoopScope() { currentLoop = previous; }

// The RunLoop constructor calls this, so the scheduler is complete before a static loop is and is
// destroyed after it. ~RunLoop relies on that.
Scheduler& Scheduler::shared() {
    static Scheduler scheduler;
    return scheduler;
}

Scheduler::Scheduler() {
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        std::perror("runtime: eventfd");
        std::abort();
    }
}

Scheduler::~Scheduler() { ::close(wakeFd); }

void Scheduler::add(RunLoop::State* state) {
    std::lock_guard guard(lock);
    loops.push_back(state);
}

void Scheduler::remove(RunLoop::State* state) {
    std::lock_guard guard(lock);
    std::erase(loops, state);
}

// The count goes up before the wake is written, so a driver woken by it finds the count changed.
void Scheduler::noteActivity() {
    epoch.fetch_add(1, std::memory_order_acq_rel);
    if (driverActive.load(std::memory_order_acquire)) noteIdle();
}

void Scheduler::noteIdle() {
    if (!driverActive.load(std::memory_order_acquire)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
}

void Scheduler::drainDriverWake() const { drain(wakeFd); }

// Each State is locked only while it is checked, so a loop may get work after its turn. The answer
// is no snapshot of all loops; the epoch raised by noteActivity shows whether something came in
// meanwhile.
bool Scheduler::allIdle(MonotonicInstant now) {
    std::lock_guard guard(lock);
    for (auto* state : loops) {
        std::lock_guard stateGuard(state->lock);
        if (!state->isIdleLocked(now)) return false;
    }
    return true;
}

std::optional<MonotonicInstant> Scheduler::earliestDeadline() {
    std::lock_guard guard(lock);
    std::optional<MonotonicInstant> earliest;
    for (auto* state : loops) {
        std::lock_guard stateGuard(state->lock);
        if (auto deadline = state->earliestDeadlineLocked(false); deadline && (!earliest || *deadline < *earliest))
            earliest = deadline;
    }
    return earliest;
}

std::size_t Scheduler::purgeAll() {
    std::vector<std::shared_ptr<RunLoop::State>> all;
    {
        std::lock_guard guard(lock);
        // shared_from_this keeps each State alive once the registry lock is released, even if its
        // RunLoop is destroyed before the purge.
        for (auto* state : loops) all.push_back(state->shared_from_this());
    }
    // Outside the registry lock: dropped jobs may post as they are destroyed.
    std::size_t dropped = 0;
    for (auto& state : all) dropped += state->purge();
    return dropped;
}

void Scheduler::wakeAll() {
    std::lock_guard guard(lock);
    for (auto* state : loops) state->wake();
}

} // namespace detail

// MARK: - RunLoop

RunLoop::RunLoop(std::string name) : state(std::make_shared<State>(std::move(name))) {
    detail::Scheduler::shared().add(state.get());
}

// closed is set and the queues are emptied in one locked step, so a later post is turned away and
// nothing can enter a loop that won't run again. The cleanups are taken as well: a Source
// invalidated later finds nothing, and each cleanup runs once.
RunLoop::~RunLoop() {
    auto& scheduler = detail::Scheduler::shared();
    RunLoop* self = this;
    scheduler.backgroundLoop.compare_exchange_strong(self, nullptr);
    scheduler.remove(state.get());
    std::deque<Job> ready;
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
        // A Timer that outlives the loop then reports itself invalid.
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
    // isMainLoop is set inside the initialiser, so no caller can get the loop before the flag is
    // in place.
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
    // On Linux the first thread's id equals the process id.
    return ::gettid() == ::getpid();
}

void RunLoop::assertMainThread(std::source_location where) {
    if (isMainThread()) return;
    std::fprintf(stderr, "%s:%u: %s must run on the main thread\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name());
    std::fflush(stderr);
    std::abort();
}

// stopRequested is cleared on the way out, not on the way in, so a stop that comes before run
// isn't lost: run then returns without a pass, and the run after that works normally.
void RunLoop::run() {
    state->owner.store(std::this_thread::get_id());
    while (!state->stopRequested.load(std::memory_order_acquire)) runOnce(Duration::max());
    state->stopRequested.store(false);
}

// The flag has to be set before the wake. The other way round, the loop could wake, see no request
// and go back to sleep.
void RunLoop::stop() {
    state->stopRequested.store(true, std::memory_order_release);
    state->wake();
}

// runOnce checks the queue and sets sleeping in one locked section; this method queues and reads
// sleeping in another. Either the loop sees the job before it waits, or the flag is seen here and
// the loop is woken, so no job is left lying.
void RunLoop::post(Job job) {
    bool wakeLoop = false;
    {
        std::unique_lock guard(state->lock);
        if (state->closed) {
            guard.unlock();
            disposeLater(this, std::move(job));
            return;
        }
        state->ready.push_back(std::move(job));
        wakeLoop = state->sleeping;
    }
    if (wakeLoop) state->wake();
    detail::Scheduler::shared().noteActivity();
}

// The record is held twice: timers orders it by deadline, and jobTimers finds it by id for
// cancelTimer. A closed loop returns 0 and passes the job to disposeLater.
TimerID RunLoop::postAt(MonotonicInstant deadline, Job job, Duration tolerance) {
    auto record = std::make_shared<Timer::Record>();
    record->job = std::move(job);
    record->deadline = deadline;
    record->tolerance = std::max(tolerance, Duration::zero());
    record->mode = Mode::common;
    TimerID id = 0;
    {
        std::unique_lock guard(state->lock);
        if (state->closed) {
            guard.unlock();
            disposeLater(this, std::move(record->job));
            return 0;
        }
        id = record->id = state->nextID++;
        state->jobTimers.emplace(id, record);
        state->scheduleLocked(record);
    }
    // A wait in progress was limited by the deadlines known when it began, so it has to end and be
    // worked out again.
    state->wake();
    detail::Scheduler::shared().noteActivity();
    return id;
}

// An id whose job was already collected or cancelled isn't found, and the call does nothing. The
// loop isn't woken: at worst it wakes at the old deadline and finds nothing due. record outlives
// the lock, so the job's captures are destroyed outside it.
void RunLoop::cancelTimer(TimerID id) {
    std::shared_ptr<Timer::Record> record;
    {
        std::lock_guard guard(state->lock);
        auto it = state->jobTimers.find(id);
        if (it == state->jobTimers.end()) return;
        record = std::move(it->second);
        state->jobTimers.erase(it);
        state->unscheduleLocked(*record);
        ++record->generation;
    }
    detail::Scheduler::shared().noteActivity();
}

// The main loop belongs to the main thread even before its first pass, when owner is still unset.
bool RunLoop::isCurrent() const {
    if (state->isMainLoop) return isMainThread();
    return state->owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

const std::string& RunLoop::name() const { return state->name; }

RunLoop::Timer RunLoop::addTimer(Duration delay, std::function<void()> fire) {
    return addTimer(delay, std::move(fire), TimerOptions{});
}

RunLoop::Timer RunLoop::addRepeatingTimer(Duration interval, std::function<void()> fire) {
    return addRepeatingTimer(interval, std::move(fire), TimerOptions{});
}

RunLoop::Observer RunLoop::observeBeforeWaiting(std::function<void()> callback) {
    return observeBeforeWaiting(std::move(callback), ObserverOptions{});
}

// fire stays in the record after a one-shot firing, so restart can arm the timer again; a postAt
// job is moved out and runs once. Negative delays and tolerances count as zero. A closed loop
// gives an empty Timer.
RunLoop::Timer RunLoop::addTimer(Duration delay, std::function<void()> fire, TimerOptions options) {
    auto record = std::make_shared<Timer::Record>();
    record->fire = std::move(fire);
    record->deadline = MonotonicClock::now() + std::max(delay, Duration::zero());
    record->tolerance = std::max(options.tolerance, Duration::zero());
    record->mode = options.mode;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        record->id = state->nextID++;
        state->scheduleLocked(record);
    }
    state->wake();
    detail::Scheduler::shared().noteActivity();
    return Timer(state, std::move(record));
}

RunLoop::Timer RunLoop::addRepeatingTimer(Duration interval, std::function<void()> fire, TimerOptions options) {
    interval = std::max(interval, minimumInterval);
    auto timer = addTimer(interval, std::move(fire), options);
    if (timer.record) {
        std::lock_guard guard(state->lock);
        timer.record->interval = interval;
    }
    return timer;
}

RunLoop::Source RunLoop::watchReadable(int fd, std::function<void()> onReadable) {
    return watchReadable(fd, std::move(onReadable), Mode::common);
}

// The source doesn't own fd: removing it leaves the descriptor open for the caller to close. The
// wake makes a loop already in ppoll take up the new descriptor.
RunLoop::Source RunLoop::watchReadable(int fd, std::function<void()> onReadable, Mode mode) {
    if (fd < 0 || !onReadable) return {};
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        id = state->nextID++;
        state->fdSources.emplace(id, State::FdSource{fd, mode, std::make_shared<std::function<void()>>(std::move(onReadable))});
    }
    state->wake();
    return Source(state, id);
}

// No wake is needed, because a new source isn't pending until signal is called.
RunLoop::Source RunLoop::addSource(std::function<void()> perform, Mode mode) {
    if (!perform) return {};
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        id = state->nextID++;
        state->signalledSources.emplace(
            id, State::SignalledSource{mode, std::make_shared<std::function<void()>>(std::move(perform)), false});
    }
    return Source(state, id);
}

RunLoop::Source RunLoop::onSignal(int signo, std::function<void()> handler) {
    if (!handler) return {};
    return onSignalWithSender(signo, [handler = std::move(handler)](std::optional<std::int32_t>) { handler(); });
}

// Takes a free slot and watches the read end of a new pipe as an ordinary source. signalLock is
// held throughout, so two registrations can't choose the same slot. An empty Source means that the
// signal can't be caught, the slots are used up or a system resource or the loop wasn't available.
RunLoop::Source RunLoop::onSignalWithSender(int signo, std::function<void(std::optional<std::int32_t>)> handler) {
    if (!handler || signo <= 0 || signo >= NSIG || signo == SIGKILL || signo == SIGSTOP) return {};
    std::lock_guard registration(signalLock);
    SignalSlot* slot = nullptr;
    for (auto& candidate : signalSlots)
        if (candidate.signo.load() == 0) {
            slot = &candidate;
            break;
        }
    if (!slot) return {};
    int pipeFds[2];
    // Non-blocking at both ends: the signal handler must not stall on a full pipe, and the read
    // loop below ends when the pipe is empty.
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return {};
    const int readFd = pipeFds[0];
    const int writeFd = pipeFds[1];

    bool installed = false;
    for (auto& other : signalSlots)
        if (other.signo.load() == signo) installed = true;
    struct sigaction previous {};
    if (!installed) {
        struct sigaction action {};
        action.sa_sigaction = forwardSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_SIGINFO;
        if (::sigaction(signo, &action, &previous) != 0) {
            ::close(readFd);
            ::close(writeFd);
            return {};
        }
    }
    // The descriptor goes in before the number: forwardSignal looks for the number, so a match
    // finds the pipe in place.
    slot->writeFd.store(writeFd);
    slot->signo.store(signo);

    auto source = watchReadable(readFd, [readFd, handler = std::move(handler)] {
        std::int32_t records[16];
        // The outer optional says whether anything was read, the inner one whether the sender is
        // known. Records 41, 0, 57 read together give one call with 57; 41, 0 give one call
        // without a sender.
        std::optional<std::optional<std::int32_t>> latest;
        ssize_t got;
        while ((got = ::read(readFd, records, sizeof records)) > 0) {
            const auto count = static_cast<std::size_t>(got) / sizeof records[0];
            if (count == 0) continue;
            const std::int32_t sender = records[count - 1];
            latest = sender > 0 ? std::optional<std::int32_t>(sender) : std::nullopt;
        }
        // Signals that arrived together are one request, from the last sender.
        if (latest) handler(*latest);
    });
    if (!source.isValid()) {
        slot->signo.store(0);
        slot->writeFd.store(-1);
        ::close(readFd);
        ::close(writeFd);
        return {};
    }
    // The cleanup takes signalLock, so removeSource runs it only after releasing the State lock.
    // Under that lock it would take the two in the opposite order to this method and could
    // deadlock.
    std::lock_guard guard(state->lock);
    state->onSourceRemoved.emplace(source.id, [slot, signo, readFd, writeFd] {
        std::lock_guard registration(signalLock);
        // The slot is emptied before the pipe is closed, so a later signal doesn't write to a
        // number that may have been reused.
        slot->signo.store(0);
        slot->writeFd.store(-1);
        ::close(writeFd);
        ::close(readFd);
        bool stillWatched = false;
        for (auto& other : signalSlots)
            if (other.signo.load() == signo) stillWatched = true;
        // Once no slot watches the signal, its default action returns, which for SIGTERM ends the
        // process.
        if (!stillWatched) ::signal(signo, SIG_DFL);
    });
    return source;
}

// The key sorts observers by their order value and, among equals, by registration.
RunLoop::Observer RunLoop::observeBeforeWaiting(std::function<void()> callback, ObserverOptions options) {
    if (!callback) return {};
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        id = state->nextID++;
        state->observers.emplace(std::pair{options.order, id},
                                 State::ObserverRecord{id, options.repeats, options.mode,
                                                       std::make_shared<std::function<void()>>(std::move(callback))});
    }
    return Observer(state, id);
}

RunLoop::ModeScope RunLoop::enterMode(Mode mode) {
    // "Common" names a set of modes, not one the loop can be in.
    if (mode == Mode::common) mode = Mode::defaultMode;
    std::uint64_t id = 0;
    {
        std::lock_guard guard(state->lock);
        if (state->closed) return {};
        id = state->nextID++;
        state->modeStack.emplace_back(id, mode);
    }
    // The mode decides which timers and descriptors may run, so a waiting loop has to work out its
    // list and time-out again.
    state->wake();
    detail::Scheduler::shared().noteActivity();
    return ModeScope(state, id);
}

RunLoop::Mode RunLoop::currentMode() const {
    std::lock_guard guard(state->lock);
    return state->currentModeLocked();
}

// If anything is ready, a pass runs it, polls the descriptors without waiting and returns true.
// Only a pass that finds nothing ready goes on to the observers and then waits, at most maxWait.
// The result says whether something ran or woke the loop; a closed loop gives false.
bool RunLoop::runOnce(Duration maxWait) {
    State& s = *state;
    if (s.owner.load(std::memory_order_relaxed) == std::thread::id{}) s.owner.store(std::this_thread::get_id());
    detail::CurrentLoopScope scope(this);

    // 1. Everything posted so far, the timers that are due and the signalled sources.
    std::deque<Job> jobs;
    std::vector<std::pair<std::shared_ptr<Timer::Record>, std::uint64_t>> fired;
    std::vector<std::shared_ptr<std::function<void()>>> performs;
    {
        std::lock_guard guard(s.lock);
        if (s.closed) return false;
        // Swapping takes only what was posted so far. A job that posts itself again lands in the
        // next pass and can't hold up timers and sources.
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
        while (!jobs.empty()) {
            Job job = std::move(jobs.front());
            jobs.pop_front();
            runGuarded(s.name, job);
        }
        for (auto& [record, generation] : fired) {
            Job once;
            {
                std::lock_guard guard(s.lock);
                // The record is checked just before it runs, because an earlier job in this pass
                // may have raised its generation. The lock is released again before the callback
                // starts.
                if (record->generation != generation) continue;   // invalidated or restarted meanwhile
                if (record->job) once = std::move(record->job);
            }
            // fired still holds the record, so a callback may destroy its own Timer while it runs.
            if (once) runGuarded(s.name, once);
            else if (record->fire) runGuarded(s.name, record->fire);
        }
        for (auto& perform : performs) runGuarded(s.name, *perform);
        {
            std::lock_guard guard(s.lock);
            s.busy = false;
        }
        // Descriptors get a turn after each batch; otherwise a loop that keeps finding jobs would
        // not look at them.
        s.waitAndDispatch(Duration::zero(), -1);
        return true;
    }

    // 2. About to wait: the observers, once per stretch of work.
    std::vector<std::shared_ptr<std::function<void()>>> observers;
    {
        std::lock_guard guard(s.lock);
        // A wake that brought no work leaves observersDue false, so the observers aren't called
        // again for it.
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

    // 3. Wait for a post, a descriptor or (on real time) the next timer.
    Duration timeout = maxWait;
    const bool isVirtual = timeSource().isVirtual();
    {
        std::lock_guard guard(s.lock);
        const auto now = MonotonicClock::now();
        // Observers or other threads may have added work since the first step. This check and the
        // setting of sleeping share one locked section; with a gap between them, post could see a
        // loop not yet asleep and skip the wake.
        if (!s.ready.empty() || s.hasDueTimerLocked(now) || s.hasPendingSourceLocked() ||
            s.stopRequested.load(std::memory_order_acquire))
            return !observers.empty();
        // A virtual deadline says nothing about how long to wait in real time, so it sets no
        // time-out. Instead, noteIdle wakes the driver, if one is active.
        if (!isVirtual) {
            if (auto next = s.earliestDeadlineLocked(true)) timeout = std::min(timeout, std::max(*next - now, Duration::zero()));
        }
        s.sleeping = true;
    }
    if (isVirtual && timeout > Duration::zero()) detail::Scheduler::shared().noteIdle();
    const bool happened = s.waitAndDispatch(timeout, -1);
    {
        std::lock_guard guard(s.lock);
        s.sleeping = false;
    }
    return happened || !observers.empty();
}

// MARK: - Timer

RunLoop::Timer::Timer(std::weak_ptr<State> loop, std::shared_ptr<Record> record)
    : loop(std::move(loop)), record(std::move(record)) {}

RunLoop::Timer::~Timer() { invalidate(); }

RunLoop::Timer::Timer(Timer&& other) noexcept : loop(std::move(other.loop)), record(std::move(other.record)) {}

RunLoop::Timer& RunLoop::Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // Cancels the timer held so far, which would otherwise stay scheduled without a handle.
        invalidate();
        loop = std::move(other.loop);
        record = std::move(other.record);
    }
    return *this;
}

// Raising the generation also stops a firing that runOnce has collected but not yet run. The
// record stays with the handle, so restart can bring the timer back.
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

// For a repeating timer the argument also becomes the new interval, at least 100 microseconds; for
// a one-shot timer it is only the delay. A timer that has fired or been invalidated is armed
// again, and a firing already collected but not yet run is dropped.
void RunLoop::Timer::restart(Duration interval) {
    if (!record) return;
    auto state = loop.lock();
    if (!state) return;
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
    }
    state->wake();
    detail::Scheduler::shared().noteActivity();
}

std::optional<MonotonicInstant> RunLoop::Timer::fireDate() const {
    if (!record) return std::nullopt;
    auto state = loop.lock();
    if (!state) return std::nullopt;
    std::lock_guard guard(state->lock);
    if (record->seq == 0) return std::nullopt;
    return record->deadline;
}

// MARK: - Source

RunLoop::Source::Source(std::weak_ptr<State> loop, std::uint64_t id) : loop(std::move(loop)), id(id) {}

RunLoop::Source::~Source() { invalidate(); }

// Zeroing the other handle's id keeps its destructor from removing the source that now belongs
// here.
RunLoop::Source::Source(Source&& other) noexcept : loop(std::move(other.loop)), id(std::exchange(other.id, 0)) {}

RunLoop::Source& RunLoop::Source::operator=(Source&& other) noexcept {
    if (this != &other) {
        invalidate();
        loop = std::move(other.loop);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void RunLoop::Source::invalidate() {
    if (id == 0) return;
    if (auto state = loop.lock()) state->removeSource(id);
    id = 0;
}

bool RunLoop::Source::isValid() const {
    if (id == 0) return false;
    auto state = loop.lock();
    if (!state) return false;
    std::lock_guard guard(state->lock);
    return state->fdSources.contains(id) || state->signalledSources.contains(id);
}

// pending is a flag, not a count: three signals before the next pass give one call of perform. A
// source made by watchReadable isn't in signalledSources, so signalling it does nothing.
void RunLoop::Source::signal() const {
    if (id == 0) return;
    auto state = loop.lock();
    if (!state) return;
    {
        std::lock_guard guard(state->lock);
        auto it = state->signalledSources.find(id);
        if (it == state->signalledSources.end()) return;
        it->second.pending = true;
    }
    state->wake();
    detail::Scheduler::shared().noteActivity();
}

// MARK: - Observer

RunLoop::Observer::Observer(std::weak_ptr<State> loop, std::uint64_t id) : loop(std::move(loop)), id(id) {}

RunLoop::Observer::~Observer() { invalidate(); }

RunLoop::Observer::Observer(Observer&& other) noexcept : loop(std::move(other.loop)), id(std::exchange(other.id, 0)) {}

RunLoop::Observer& RunLoop::Observer::operator=(Observer&& other) noexcept {
    if (this != &other) {
        invalidate();
        loop = std::move(other.loop);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

// The map is sorted by order value first and the handle knows only the id, so the entry has to be
// searched for. The callback is destroyed after the lock is released, since its captures may call
// into the loop.
void RunLoop::Observer::invalidate() {
    if (id == 0) return;
    std::shared_ptr<std::function<void()>> callback;
    if (auto state = loop.lock()) {
        std::lock_guard guard(state->lock);
        for (auto it = state->observers.begin(); it != state->observers.end(); ++it) {
            if (it->second.id != id) continue;
            callback = std::move(it->second.callback);
            state->observers.erase(it);
            break;
        }
    }
    id = 0;
}

// MARK: - ModeScope

RunLoop::ModeScope::ModeScope(std::weak_ptr<State> loop, std::uint64_t id) : loop(std::move(loop)), id(id) {}

RunLoop::ModeScope::~ModeScope() { end(); }

RunLoop::ModeScope::ModeScope(ModeScope&& other) noexcept : loop(std::move(other.loop)), id(std::exchange(other.id, 0)) {}

RunLoop::ModeScope& RunLoop::ModeScope::operator=(ModeScope&& other) noexcept {
    if (this != &other) {
        end();
        loop = std::move(other.loop);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

// Entries are removed by id, not from the top of the stack, so scopes may end in any order.
void RunLoop::ModeScope::end() {
    if (id == 0) return;
    if (auto state = loop.lock()) {
        {
            std::lock_guard guard(state->lock);
            std::erase_if(state->modeStack, [&](const auto& entry) { return entry.first == id; });
        }
        state->wake();
        detail::Scheduler::shared().noteActivity();
    }
    id = 0;
}

} // namespace trelis
