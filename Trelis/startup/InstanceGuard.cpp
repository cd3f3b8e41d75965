/*
 * Decides whether this process goes on starting when other copies run under the same bundle
 * identifier. check registers this process, gathers the others through the callables in
 * Environment and acts on the verdict of SingleInstance::decide. On a takeover it signals the
 * older pids and suspends in waitForExit, first after the polite round and then after the forced
 * one. Once the registration step is reached, a false result always comes after unregistering, so
 * the registry does not go on naming a copy that is quitting.
 */
#include "Trelis/startup/InstanceGuard.h"

#include "TrelisEngine/TrelisLog.h"
#include "platform/ExternalWork.h"
#include "platform/MainBundle.h"
#include "platform/ProcessTable.h"
#include "platform/Runtime.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <variant>

namespace trelis::InstanceGuard {

namespace {

// Both waits are in seconds. A takeover that fails therefore takes about 5 + 1 = 6 seconds before
// this copy gives up and quits itself.
constexpr double politeWait = 5.0;
constexpr double forcedWait = 1.0;
// Only where the kernel offers no exit watch does the wait fall back to looking every 20 ms.
constexpr auto pollInterval = std::chrono::milliseconds(20);

// The form used in the log: pids 41 and 42 give "[41, 42]", an empty list gives "[]".
std::string pidList(const std::vector<std::int32_t>& pids) {
    std::string text = "[";
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(pids[i]);
    }
    return text + "]";
}

// Anything processCopy cannot describe counts as ended, zombies included. It asks the process
// table directly, so replacing Environment::processCopy in a test does not change what waitForExit
// sees.
bool hasEnded(std::int32_t pid) { return !processCopy(pid).has_value(); }

// An empty list counts as ended, which is why waitForExit returns true at once for it.
bool allEnded(const std::vector<std::int32_t>& pids) { return std::all_of(pids.begin(), pids.end(), hasEnded); }

// "pid 41" or "pids 41, 42", for a line on the terminal.
std::string pidWords(const std::vector<std::int32_t>& pids) {
    std::string text = pids.size() == 1 ? "pid " : "pids ";
    for (std::size_t i = 0; i < pids.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(pids[i]);
    return text;
}

} // namespace

Environment Environment::standard() {
    Environment environment;
    environment.bundleIdentifier = [] { return MainBundle::bundleIdentifier(); };
    environment.currentProcessID = [] { return ProcessTable::currentProcessID(); };
    environment.registerCurrentProcess = [](const std::string& id) {
        return InstanceRegistry::registerCurrentProcess(id);
    };
    // Only the pids are passed on; check reads each start time itself through processCopy, so an
    // entry whose process is gone drops out there.
    environment.runningCopies = [](const std::string& id) {
        std::vector<std::int32_t> pids;
        for (const auto& copy : InstanceRegistry::runningCopies(id)) pids.push_back(copy.pid);
        return pids;
    };
    environment.processCopy = [](std::int32_t pid) { return InstanceGuard::processCopy(pid); };
    environment.terminate = [](const std::string& id, std::int32_t pid, InstanceRegistry::Termination how) {
        return InstanceRegistry::terminate(id, pid, how);
    };
    environment.tell = [](const std::string& line) {
        std::fprintf(stderr, "Ambrel: %s\n", line.c_str());
        std::fflush(stderr);
    };
    return environment;
}

std::optional<SingleInstance::Copy> processCopy(std::int32_t pid) {
    auto record = ProcessTable::record(pid);
    // A zombie still has a table entry until its parent collects it. Treating it as live would
    // make waitForExit sit out its whole time-out for a process that has already ended.
    if (!record || record->zombie) return std::nullopt;
    return SingleInstance::Copy{pid, record->startedAt};
}

// The list is taken by value because the coroutine reads it again after each suspension, when a
// caller's temporary could be gone.
Task<bool> waitForExit(std::vector<std::int32_t> pids, double timeout) {
    if (allEnded(pids)) co_return true;
    RunLoop::assertMainThread();
    RunLoop& loop = RunLoop::main();

    // Each exit watch, the deadline and (without watches) the poll tick wake the wait; after every
    // wake the list is checked again from its first process.
    AsyncStream<int> wakes;
    // Declared before the sources, so on every way out the sources are destroyed first and the
    // watches whose descriptors they use go after them.
    std::vector<ProcessExitWatch> watches;
    std::vector<std::shared_ptr<RunLoop::Source>> sources;
    bool polling = false;
    for (auto pid : pids) {
        ProcessExitWatch watch(pid);
        if (!watch.isValid()) {
            // A watch can also be invalid because the process has just ended; polling is turned on
            // only if the process is still there.
            polling = polling || !hasEnded(pid);
            continue;
        }
        // The callback has to invalidate the very source that watchReadable is about to return, so
        // it reaches it through a shared pointer, held weakly so that the callback does not keep
        // its own source alive.
        auto source = std::make_shared<RunLoop::Source>();
        *source = loop.watchReadable(watch.fd(), [wakes, weak = std::weak_ptr<RunLoop::Source>(source)] {
            // Level-triggered: an ended process stays readable, so one wake is enough.
            if (auto held = weak.lock()) held->invalidate();
            // The number is never read; any value wakes the loop below, which then looks at the
            // processes themselves.
            wakes.yield(0);
        });
        sources.push_back(std::move(source));
        watches.push_back(std::move(watch));
    }
    // The processes are real: let them end in real time before virtual time runs out on them.
    ExternalWork awaitingExit;
    auto deadline = loop.addTimer(toDuration(Seconds(timeout)), [wakes] { wakes.yield(1); });
    RunLoop::Timer tick;
    if (polling) tick = loop.addRepeatingTimer(pollInterval, [wakes] { wakes.yield(0); });

    const auto end = MonotonicClock::now() + toDuration(Seconds(timeout));
    while (!allEnded(pids)) {
        if (MonotonicClock::now() >= end) co_return false;
        auto wake = co_await wakes.next();
        if (!wake) co_return allEnded(pids);  // cancelled
    }
    co_return true;
}

Task<bool> check() { co_return co_await check(Environment::standard()); }

Task<bool> check(Environment environment) {
    RunLoop::assertMainThread();
    auto bundleID = environment.bundleIdentifier();
    // Without an identifier or a start time of its own this copy cannot be compared with others,
    // so it starts unguarded rather than not at all.
    if (!bundleID) co_return true;
    const auto ownPID = environment.currentProcessID();
    auto me = environment.processCopy(ownPID);
    if (!me) co_return true;

    // Registering first lets a copy that starts a moment later find this one. A copy that cannot
    // register (its folder belongs to another user) goes on, but no later copy can find it.
    if (!environment.registerCurrentProcess(*bundleID)) {
        const auto folder = InstanceRegistry::folder(*bundleID);
        const std::string why = (folder ? folder->string() : std::string("the instance folder")) +
                                " cannot be written — the single-instance guard is off for this copy";
        TrelisLog::log("start: " + why);
        if (environment.tell) environment.tell(why);
    }
    std::vector<SingleInstance::Copy> copies;
    // The registry lists this process too once it has registered, hence the skip of its own pid.
    for (auto pid : environment.runningCopies(*bundleID)) {
        if (pid == ownPID) continue;
        if (auto copy = environment.processCopy(pid)) copies.push_back(*copy);
    }

    const auto verdict = SingleInstance::decide(me->pid, me->startedAt, copies);
    if (std::holds_alternative<SingleInstance::Verdict::Start>(verdict.value)) co_return true;

    if (const auto* yield = std::get_if<SingleInstance::Verdict::Yield>(&verdict.value)) {
        InstanceRegistry::unregisterCurrentProcess(*bundleID);
        // The caller may leave through std::_Exit as soon as it gets false, so the line is written
        // with the blocking log call.
        TrelisLog::logBlocking("start: a newer copy is running (pid " + std::to_string(yield->to) +
                               "), quitting this one");
        if (environment.tell) environment.tell("quitting — a newer copy is running (pid " + std::to_string(yield->to) + ")");
        co_return false;
    }

    // TakeOver is the one verdict left here; std::get would throw if decide ever returned a
    // further alternative.
    const auto pids = std::get<SingleInstance::Verdict::TakeOver>(verdict.value).pids;
    const auto list = pidList(pids);
    TrelisLog::log("start: pid " + list + " is running too, asking it to quit");
    // The result of terminate is not used; whether a copy has gone is judged by waitForExit alone.
    for (auto pid : pids) environment.terminate(*bundleID, pid, InstanceRegistry::Termination::polite);
    // Capturing by reference is fine across the co_awaits below, since pids and list live in the
    // coroutine's frame until check returns.
    const auto replaced = [&] {
        TrelisLog::log("start: the earlier copy is gone");
        if (environment.tell) environment.tell("replaced the earlier copy (" + pidWords(pids) + ")");
    };
    if (co_await waitForExit(pids, politeWait)) {
        replaced();
        co_return true;
    }
    TrelisLog::log("start: pid " + list + " still there, forcing it");
    for (auto pid : pids) environment.terminate(*bundleID, pid, InstanceRegistry::Termination::forced);
    if (co_await waitForExit(pids, forcedWait)) {
        replaced();
        co_return true;
    }
    // The older copy stays in charge, so this one withdraws its registration before it quits.
    InstanceRegistry::unregisterCurrentProcess(*bundleID);
    TrelisLog::logBlocking("start: pid " + list + " won't go, quitting this one");
    if (environment.tell) environment.tell("quitting — the earlier copy (" + pidWords(pids) + ") would not quit");
    co_return false;
}

} // namespace trelis::InstanceGuard
