/*
 * Hides and shows menu bar items by holding an assessment-mode assertion that names the
 * applications allowed on the bar. Requests hop to the engine's serial queue, change the wanted
 * state there and mostly end in converge(), which reads the bar, builds a plan and then drops or
 * swaps the assertion. Other work can run on the queue while a coroutine is suspended, so
 * convergeEpoch tells a pass that a newer one has begun. The latest reading is kept in
 * lastSnapshot; one begun too soon after a swap is not at rest and leads to a background walk.
 * Empty readings are retried with growing delays instead of being taken for an empty bar.
 */
#include "TrelisEngine/AgentBarEngine.h"

#include "TrelisEngine/AgentPositions.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// Long enough ago that every "time since" test passes, short enough that subtracting never overflows.
const MonotonicInstant distantPast{Duration(std::numeric_limits<Duration::rep>::min() / 4)};

// How long the bar must have been left alone before a reading counts as at rest. It is also the
// age below which snapshot() reuses the last reading.
constexpr Duration restDelay = 500ms;
constexpr Duration activationWait = 3s;
// Concealed items seen within this time of a swap aren't taken as a lost assertion, since the bar
// may still be settling.
constexpr Duration lostAssertionAge = 3s;
constexpr Duration verifyWindow = 3s;
constexpr Duration verifyPoll = 150ms;
// An at-rest reading older than this is no longer reused by converge(), which then walks the bar
// again.
constexpr Duration restSnapshotLimit = 30s;
constexpr Duration quickRetryDelay = 500ms;
constexpr Duration slowRetryDelay = 2s;
constexpr Duration slowRetryLimit = 60s;
constexpr Duration backOffAfter = 120s;
constexpr Duration adoptionWindow = 2500ms;
constexpr Duration adoptionPoll = 200ms;
constexpr Duration adoptionLinger = 1s;
constexpr int quickRetries = 6;

double secondsOf(Duration duration) { return std::chrono::duration<double>(duration).count(); }
int millisecondsOf(Duration duration) { return ConvergeTiming::milliseconds(secondsOf(duration)); }
Duration since(MonotonicInstant instant) { return MonotonicClock::now() - instant; }

// The platform's usual text for a duration ("2.0 seconds").
std::string durationText(Duration duration) {
    // A whole number keeps one decimal, so 2 s reads "2.0 seconds"; with %g, 2.5 s reads "2.5
    // seconds" without trailing zeros.
    double seconds = secondsOf(duration);
    char text[64];
    if (std::floor(seconds) == seconds) {
        std::snprintf(text, sizeof text, "%.1f seconds", seconds);
    } else {
        std::snprintf(text, sizeof text, "%g seconds", seconds);
    }
    return text;
}

std::string quotedList(const std::set<std::string>& values) {
    std::string text = "[";
    bool first = true;
    for (const auto& value : values) {
        if (!first) text += ", ";
        text += "\"" + value + "\"";
        first = false;
    }
    return text + "]";
}

std::set<int> rawSystemItems(const std::vector<SystemItem>& items) {
    std::set<int> raw;
    for (SystemItem item : items) raw.insert(toRaw(item));
    return raw;
}

bool namesAny(const std::vector<ObservedItem>& items, const std::set<std::string>& bundles) {
    return std::any_of(items.begin(), items.end(), [&](const ObservedItem& item) {
        auto bundle = item.id.bundleID();
        return bundle && bundles.contains(*bundle);
    });
}

} // namespace

// One activation's result, shared by the framework's completion (any thread), the timer and the
// waiting pass. The first result wins.
class AgentBarEngine::ActivationBox {
public:
    // Stores the result and takes the waiter out under the lock, then resumes it after the lock is
    // released, so the woken pass never runs while the mutex is held. A later call, such as the
    // timer after a completion, finds a value and returns.
    void resolve(bool result) {
        std::optional<Continuation<bool>> woken;
        {
            std::lock_guard guard(lock);
            if (value) return;
            value = result;
            woken = std::move(waiter);
            waiter.reset();
        }
        if (woken) woken->resume(result);
    }

    // Waits for the result at most `deadline` on the monotonic clock; false when it runs out.
    static Task<bool> wait(std::shared_ptr<ActivationBox> box, Duration deadline) {
        // The timer holds the box weakly: once the pass has its answer, nothing keeps the box alive.
        spawnDetached(backgroundExecutor(), [weak = std::weak_ptr<ActivationBox>(box), deadline]() -> Task<void> {
            // The timer isn't cancelled when the answer comes early; it wakes up later and finds
            // either no box or one that already has its value.
            co_await sleepFor(deadline);
            if (auto held = weak.lock()) held->resolve(false);
        });
        // The box outlives the wait (the frame holds it); the start callback only borrows it. A named
        // awaiter keeps g++ 12 from destroying a temporary of the co_await expression twice.
        ActivationBox* held = box.get();
        auto awaiter = withContinuation<bool>([held](Continuation<bool> done) {
            std::unique_lock guard(held->lock);
            // The completion may have run before the wait began, and then there is no waiter for
            // resolve() to wake. Testing the value under the same lock that stores the waiter
            // leaves no gap between the two cases.
            if (held->value) {
                bool result = *held->value;
                guard.unlock();
                done.resume(result);
                return;
            }
            held->waiter.emplace(std::move(done));
        });
        bool result = co_await awaiter;
        co_return result;
    }

private:
    std::mutex lock;
    std::optional<bool> value;
    std::optional<Continuation<bool>> waiter;
};

AgentBarEngine::AgentBarEngine(DesktopServices services, LogSink log)
    : services(services), log(std::move(log)), queue(std::make_shared<SerialExecutor>("trelis.engine")),
      shim(*services.dynamicRuntime), lastSwapAt(distantPast), ownShowAt(distantPast), lastAdoptionEnd(distantPast) {
    caps = EngineCapabilities{AssessmentMode::isAvailable(shim)};
    enumerator = std::make_unique<ItemEnumerator>(services, this->log);
}

AgentBarEngine::~AgentBarEngine() {
    for (auto [center, token] : sessionObservers) center->removeObserver(token);
    emptyAXRetry.cancel();
    // An executor must not be destroyed by one of its own jobs: hand it to another thread.
    if (queue && queue->isCurrent()) backgroundExecutor().post([doomed = std::move(queue)]() mutable { doomed.reset(); });
}

const std::set<std::string>& AgentBarEngine::identityExemptBundles() {
    static const std::set<std::string> exempt = MenuBarPolicy::alwaysAllowedBundles(TrelisBundle::ownID());
    return exempt;
}

// The job holds the engine weakly while queued, so waiting work doesn't keep it alive, and
// strongly while the body runs, so the reference passed in stays valid across suspensions.
template <typename F> void AgentBarEngine::background(F body) {
    std::weak_ptr<AgentBarEngine> weak = weak_from_this();
    spawnDetached(*queue, [weak, body = std::move(body)]() mutable -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        co_await body(*self);
    });
}

void AgentBarEngine::yield(EngineEvent event) {
    // stop() finishes the stream, so work that ends afterwards must not add events to it.
    if (!stopped) eventStream.yield(std::move(event));
}

// MARK: lifecycle

Task<void> AgentBarEngine::start() {
    co_await on(*queue);
    // A second start would register the session observers twice.
    if (started) co_return;
    started = true;
    observeSession();
    co_await walk();
}

Task<void> AgentBarEngine::stop() {
    co_await on(*queue);
    // Whatever is still under way (a retry, a pass waiting on its activation, a rest walk) sees
    // `stopped` or a moved epoch and leaves the bar alone.
    stopped = true;
    // A pass that is suspended compares its epoch when it resumes; this makes the comparison fail
    // even if it never looks at `stopped`.
    ++convergeEpoch;
    for (auto [center, token] : sessionObservers) center->removeObserver(token);
    sessionObservers.clear();
    emptyAXRetry.cancel();
    dropAssertionNow();
    eventStream.finish();
}

// MARK: walks and reads

Task<AgentBarEngine::Stamped> AgentBarEngine::walk() {
    co_await on(*queue);
    // Taken before the read, because the bar may change while it is being listed; the rest test
    // below measures from here.
    MonotonicInstant began = MonotonicClock::now();
    auto raw = co_await enumerator->snapshotItems();
    // The enumerator may resume elsewhere, and lastSnapshot is only touched on the queue. It is
    // read after this hop, so a snapshot stored during the read is the one compared with.
    co_await on(*queue);
    std::optional<std::set<ItemID>> previousIDs;
    if (lastSnapshot) {
        previousIDs.emplace();
        for (const auto& item : lastSnapshot->snapshot.items) previousIDs->insert(item.id);
    }
    Stamped stamped;
    stamped.snapshot.items.reserve(raw.size());
    std::set<ItemID> ids;
    for (auto& item : raw) {
        ids.insert(item.id);
        stamped.snapshot.items.push_back(ObservedItem{item.id, item.frame, item.appName, item.hostIsBundleless, item.pid});
    }
    // A walk only sees what is on the bar, so the concealed list is carried over from the last
    // snapshot; applyDrop() and applySwap() are where it is replaced.
    if (lastSnapshot) stamped.snapshot.concealed = lastSnapshot->snapshot.concealed;
    stamped.snapshot.shownAlone = shownAloneNow();
    stamped.snapshot.takenAt = WallClock::now();
    stamped.at = MonotonicClock::now();
    // With a swap at 0 ms, a walk begun at 300 ms is not at rest even if it ends at 700 ms, while
    // one begun at 500 ms is. A swap made during the walk gives a negative difference, which also
    // fails.
    stamped.snapshot.itemsAtRest = began - lastSwapAt >= restDelay;
    // The first walk has nothing to compare with and reports no change. Only the set of
    // identifiers counts, so an item that merely moved causes no event.
    if (previousIDs && *previousIDs != ids) yield(EngineEvent::itemsChanged(stamped.snapshot));
    // Reported on the step from unsettled to settled, so a series of at-rest walks gives one
    // event.
    if (lastSnapshot && !lastSnapshot->snapshot.itemsAtRest && stamped.snapshot.itemsAtRest)
        yield(EngineEvent::mirrorAtRest());
    storeSnapshot(stamped);
    co_return stamped;
}

void AgentBarEngine::storeSnapshot(Stamped stamped) {
    bool atRest = stamped.snapshot.itemsAtRest;
    lastSnapshot = std::move(stamped);
    // An unsettled snapshot books one later walk to replace it. The flag keeps several such
    // snapshots from booking a walk each.
    if (atRest || restWalkScheduled || stopped) return;
    restWalkScheduled = true;
    background([](AgentBarEngine& engine) { return engine.restWalk(); });
}

Task<EngineSnapshot> AgentBarEngine::snapshot() {
    co_await on(*queue);
    // Callers that ask in quick succession share one reading; freshSnapshot() is the way round
    // this when the bar must be read now.
    if (lastSnapshot && since(lastSnapshot->at) < restDelay) co_return lastSnapshot->snapshot;
    co_return (co_await walk()).snapshot;
}

Task<EngineSnapshot> AgentBarEngine::freshSnapshot() {
    co_await on(*queue);
    co_return (co_await walk()).snapshot;
}

Task<ItemEnumerator::Copies> AgentBarEngine::barCopies() {
    co_await on(*queue);
    co_return co_await enumerator->lastCopies();
}

// Gives the last reading only if it is non-empty, was taken at rest, has seen no swap since and is
// under 30 s old; converge() can then plan without walking.
std::optional<AgentBarEngine::Stamped> AgentBarEngine::restSnapshotNow() const {
    if (!lastSnapshot || lastSnapshot->snapshot.items.empty() || !lastSnapshot->snapshot.itemsAtRest) return std::nullopt;
    // Catches a swap made after the reading: a snapshot at 10.0 s and a swap at 10.2 s differ by
    // -0.2 s, which is below the delay, so the snapshot is refused.
    if (lastSnapshot->at - lastSwapAt < restDelay) return std::nullopt;
    if (since(lastSnapshot->at) >= restSnapshotLimit) return std::nullopt;
    return lastSnapshot;
}

Task<std::optional<EngineSnapshot>> AgentBarEngine::restSnapshot() {
    co_await on(*queue);
    auto rest = restSnapshotNow();
    co_return rest ? std::optional<EngineSnapshot>(rest->snapshot) : std::nullopt;
}

Task<bool> AgentBarEngine::holdsAssertion() {
    co_await on(*queue);
    co_return assertion != nullptr;
}

Task<MonotonicInstant> AgentBarEngine::lastSwap() {
    co_await on(*queue);
    co_return lastSwapAt;
}

Task<bool> AgentBarEngine::quiesced(double seconds) {
    co_await on(*queue);
    co_return secondsOf(since(lastSwapAt)) > seconds;
}

Task<bool> AgentBarEngine::convergeDeferred() {
    co_await on(*queue);
    // emptyAXSince is set from the first empty walk until a pass reads items again, so it doubles
    // as the sign that a pass is still owed.
    co_return emptyAXSince.has_value();
}

Task<std::optional<ConvergeTiming>> AgentBarEngine::lastConvergeTiming() {
    co_await on(*queue);
    co_return lastTiming;
}

Task<bool> AgentBarEngine::concealedStillListed() {
    co_await on(*queue);
    auto concealable = activeConcealable.value_or(std::set<std::string>{});
    // With nothing meant to be hidden the answer is known without a walk.
    if (concealable.empty()) co_return false;
    auto walked = co_await walk();
    co_return namesAny(walked.snapshot.items, concealable);
}

Task<bool> AgentBarEngine::concealablesGone() {
    co_await on(*queue);
    auto concealable = activeConcealable.value_or(std::set<std::string>{});
    auto walked = co_await walk();
    // A read that lists nothing proves nothing: the bar may simply not have answered.
    co_return !walked.snapshot.items.empty() && !namesAny(walked.snapshot.items, concealable);
}

// Clears the handle together with the three records of what it was made for, since applySwap()
// compares new plans with them. lastSwapAt moves only when there was an assertion, so an idle call
// doesn't restart the rest delay.
void AgentBarEngine::dropAssertionNow() {
    if (assertion) {
        lastSwapAt = MonotonicClock::now();
        assertion->invalidate(shim);
    }
    assertion.reset();
    activeAllowlist.reset();
    activeConcealable.reset();
    activeSystemAllow.reset();
}

// converge() hops to the main run loop before calling this, as it asks the workspace for its
// applications.
std::set<std::string> AgentBarEngine::runningBundleIDs() const {
    std::set<std::string> bundles;
    for (const auto& app : services.workspace->runningApplications())
        if (app.bundleIdentifier) bundles.insert(*app.bundleIdentifier);
    return bundles;
}

// MARK: converge

Task<void> AgentBarEngine::converge() {
    co_await on(*queue);
    if (stopped) co_return;
    // The newest request wins: an older pass that finds a higher number after a suspension stops,
    // and the newer one works from state that already includes the older request.
    const std::uint64_t epoch = ++convergeEpoch;
    timing = ConvergeTiming{};
    auto finish = [this] { lastTiming = timing; };
    MonotonicInstant passStart = MonotonicClock::now();

    Stamped pass;
    if (auto rest = restSnapshotNow()) {
        pass = *rest;
        timing.walkReused = true;
    } else {
        pass = co_await walk();
    }
    timing.walkMS = millisecondsOf(since(passStart));
    // A reused snapshot involves no suspension, but walk() does, and another request may have
    // started its own pass meanwhile.
    if (convergeEpoch != epoch) {
        finish();
        co_return;
    }
    // An empty list means the bar didn't answer. Planning from it would treat all items as gone,
    // so the pass stops and a retry is arranged.
    if (pass.snapshot.items.empty()) {
        timing.outcome = ConvergeTiming::Outcome::emptyWalk;
        handleEmptyWalk();
        finish();
        co_return;
    }
    if (emptyAXSince) {
        log("converge: AX walk back after " + std::to_string(millisecondsOf(since(*emptyAXSince))) + "ms empty");
        emptyAXSince.reset();
    }
    // A good reading restores the full retry budget, so the next outage starts again with the
    // quick retries.
    emptyAXRetriesRemaining = quickRetries;
    emptyAXSlowDelay.reset();
    emptyAXPaused = false;
    MonotonicInstant planStart = MonotonicClock::now();

    // Read once and then kept; setRunningBundles() supplies later changes. The hop to the main run
    // loop and back is a suspension, hence the second epoch test below.
    if (!runningBundles) {
        co_await on(RunLoop::main());
        auto bundles = runningBundleIDs();
        co_await on(*queue);
        runningBundles = std::move(bundles);
    }
    if (convergeEpoch != epoch) {
        finish();
        co_return;
    }

    std::set<ItemID> observed;
    for (const auto& item : pass.snapshot.items) observed.insert(item.id);
    // Items hidden now don't appear in the walk, so the plan also needs those remembered as
    // concealed and those set aside by an earlier plan; otherwise they would drop out of it.
    std::set<ItemID> remembered = setAsideConcealed;
    if (lastSnapshot) remembered.insert(lastSnapshot->snapshot.concealed.begin(), lastSnapshot->snapshot.concealed.end());
    // Items shown by hand and items shown by a rule are kept in separate sets, so ending one
    // doesn't end the other, but the plan treats them alike.
    std::set<ItemID> shown = revealedItems;
    shown.insert(ruleShownItems.begin(), ruleShownItems.end());
    auto plan = ConvergePlan::make(model, observed, remembered, *runningBundles, revealedSections, shown, steadyExtras,
                                   lifted, identityExemptBundles());
    timing.planMS = millisecondsOf(since(planStart));

    for (const auto& [id, reason] : plan.stale)
        log(std::string("converge: pruned concealed ") +
            (reason == ItemIdentityResolver::StaleReason::quitApp ? "entry for quit app" : "stale alias") + " " +
            id.rawValue());

    // Availability is asked on each pass and not taken from the value stored at construction. If
    // it is gone, an assertion still held is dropped before the event goes out.
    if (!AssessmentMode::isAvailable(shim)) {
        timing.outcome = ConvergeTiming::Outcome::unavailable;
        if (assertion) dropAssertionNow();
        yield(EngineEvent::availabilityChanged(false));
        finish();
        co_return;
    }
    if (plan.dropAssertion) {
        timing.outcome = ConvergeTiming::Outcome::dropped;
        auto branch = applyDrop(std::move(plan), std::move(pass), epoch);
        co_await std::move(branch);
    } else {
        auto branch = applySwap(std::move(plan), std::move(pass), epoch);
        co_await std::move(branch);
    }
    finish();
}

// Takes the assertion away, so nothing is hidden any more. What the plan set aside is remembered
// in setAsideConcealed, from which a later pass can conceal it again.
Task<void> AgentBarEngine::applyDrop(ConvergePlan plan, Stamped pass, std::uint64_t epoch) {
    dropAssertionNow();
    reflowCompanionIfNeeded();
    // A lift publishes the items already known straight away and leaves the walk to the
    // background; the ordinary drop below waits for a fresh reading first.
    if (lifted) {
        setAsideConcealed = plan.setAside;
        Stamped published;
        // Marked as not at rest because the items were read before the drop; storeSnapshot()
        // therefore also books a rest walk.
        published.snapshot = EngineSnapshot{pass.snapshot.items, {}, WallClock::now(), shownAloneNow(), false};
        published.at = MonotonicClock::now();
        storeSnapshot(std::move(published));
        // With no concealable bundles postWalk() only refreshes the snapshot, since there is
        // nothing to verify.
        background([epoch](AgentBarEngine& engine) { return engine.postWalk({}, epoch, "drop"); });
        co_return;
    }
    auto fresh = co_await walk();
    if (convergeEpoch != epoch) co_return;
    setAsideConcealed = plan.setAside;
    Stamped published = fresh;
    // walk() has carried the old concealed list into the fresh reading, so it must be emptied here
    // and stored again.
    published.snapshot.concealed.clear();
    published.snapshot.shownAlone.clear();
    storeSnapshot(std::move(published));
}

// Replaces the assertion with one built from the plan, or leaves it when it already matches. A
// swap goes in the order activate the new one, wait for its answer, invalidate the old one,
// publish, verify in the background.
Task<void> AgentBarEngine::applySwap(ConvergePlan plan, Stamped pass, std::uint64_t epoch) {
    bool lost = false;
    // Lost means the assertion in force no longer hides what it was made to hide: its own
    // applications. The plan's list differs from it whenever the wanted state changed (a conceal
    // after a reveal, an item moved into a hidden section), and those items are rightly still out.
    if (assertion && activeConcealable && since(lastSwapAt) > lostAssertionAge &&
        namesAny(pass.snapshot.items, *activeConcealable)) {
        log("converge: concealable items visible under live bookkeeping — assertion lost, re-swapping");
        yield(EngineEvent::assertionTornDown());
        lost = true;
    }
    auto allowedRaw = rawSystemItems(plan.allowedSystem);
    // All three records must match the plan. A record cleared after a failure makes this test
    // fail, and that is how a later pass comes to try the same plan again.
    if (!lost && assertion && activeConcealable && activeSystemAllow && activeAllowlist &&
        *activeConcealable == plan.concealable && *activeSystemAllow == allowedRaw &&
        *activeAllowlist == plan.allowedBundles) {
        timing.outcome = ConvergeTiming::Outcome::noop;
        log("converge: no-op (concealable=" + std::to_string(plan.concealable.size()) +
            ", allow=" + std::to_string(plan.allowedBundles.size()) + ")");
        // The concealed list can change while the assertion stays the same, so it is still
        // published. The times of the reading are kept, as the bar was not touched.
        if (lastSnapshot && lastSnapshot->snapshot.concealed != plan.concealed) {
            Stamped published;
            published.snapshot = EngineSnapshot{pass.snapshot.items, plan.concealed, pass.snapshot.takenAt,
                                                shownAloneNow(), pass.snapshot.itemsAtRest};
            published.at = pass.at;
            storeSnapshot(std::move(published));
        }
        setAsideConcealed = plan.setAside;
        co_return;
    }

    log("converge: swapping — concealable=" + quotedList(plan.concealable) +
        ", allow=" + std::to_string(plan.allowedBundles.size()) +
        ", revealed=" + std::to_string(revealedSections.size()) +
        ", live=" + std::to_string(pass.snapshot.items.size()) +
        ", carried=" + std::to_string(lastSnapshot ? static_cast<long>(lastSnapshot->snapshot.concealed.size()) : -1L) +
        ", assigns=" + std::to_string(model.assignments.size()));

    // Kept alive and valid until the new assertion has answered, so the change doesn't pass
    // through a moment when neither is held.
    auto previous = assertion;
    // Shared because the completion may arrive after this pass has stopped waiting, when its own
    // frame can no longer be relied on.
    auto box = std::make_shared<ActivationBox>();
    MonotonicInstant activationStart = MonotonicClock::now();
    std::vector<std::string> bundles(plan.allowedBundles.begin(), plan.allowedBundles.end());
    auto activatedAssertion = AssessmentMode::activate(
        shim, plan.allowedSystem, bundles, [box](std::optional<std::string> error) { box->resolve(!error); });
    reflowCompanionIfNeeded();
    // No handle means nothing was replaced: the old assertion and its records stay as they are,
    // and the failure is reported.
    if (!activatedAssertion) {
        timing.outcome = ConvergeTiming::Outcome::activationNil;
        log("converge: activation returned nil handle — keeping previous assertion");
        yield(EngineEvent::convergeFailed("assertion activation failed"));
        co_return;
    }
    // Recorded before the wait, so a request that runs during it compares with the new assertion
    // and drops or replaces that one.
    assertion = activatedAssertion;
    activeAllowlist = plan.allowedBundles;
    activeConcealable = plan.concealable;
    activeSystemAllow = allowedRaw;
    // Set at activation and not after the answer, so walks that run during the wait already count
    // as unsettled.
    lastSwapAt = MonotonicClock::now();

    // Arguments are built outside the co_await: g++ 12 may destroy temporaries of its operand twice.
    auto waiting = ActivationBox::wait(box, activationWait);
    bool activated = co_await std::move(waiting);
    timing.activateMS = millisecondsOf(since(activationStart));
    timing.activated = activated;

    MonotonicInstant invalidateStart = MonotonicClock::now();
    // Must come before the epoch test. If a superseded pass left first, the old assertion would
    // never be invalidated, as the member already points to the new one.
    if (previous) previous->invalidate(shim);
    timing.invalidateMS = millisecondsOf(since(invalidateStart));

    if (convergeEpoch != epoch) co_return;
    if (activated) {
        log("converge: assertion active");
    } else {
        log("converge: assertion activation FAILED (dud completion)");
        // The handle is kept, but without its allowlist record the next pass can't take the no-op
        // path and activates again.
        activeAllowlist.reset();
        yield(EngineEvent::convergeFailed("assertion activation failed"));
    }
    timing.outcome = ConvergeTiming::Outcome::swapped;

    Stamped published;
    // The items are those read before the swap, so some may be listed that are now hidden. The
    // snapshot is marked unsettled, and the walk below replaces it.
    published.snapshot = EngineSnapshot{pass.snapshot.items, plan.concealed, WallClock::now(), shownAloneNow(), false};
    published.at = MonotonicClock::now();
    storeSnapshot(std::move(published));
    setAsideConcealed = plan.setAside;
    background([concealable = plan.concealable, epoch](AgentBarEngine& engine) {
        return engine.postWalk(concealable, epoch, "swap");
    });
}

Task<void> AgentBarEngine::forget(ItemID id) {
    co_await on(*queue);
    // Compared by roster key, so other identifiers of the same item that share the key are
    // forgotten too.
    ItemID key = id.rosterKey();
    log("converge: let go of " + key.rawValue() + " — pressed with the « expanded and not on the bar");
    // Both places that converge() remembers hidden items from must be cleared; if one kept the
    // item, the next plan would bring it back.
    std::erase_if(setAsideConcealed, [&](const ItemID& remembered) { return remembered.rosterKey() == key; });
    if (!lastSnapshot) co_return;
    auto& concealed = lastSnapshot->snapshot.concealed;
    if (std::none_of(concealed.begin(), concealed.end(), [&](const ItemID& c) { return c.rosterKey() == key; })) co_return;
    // Works on a copy because storeSnapshot() replaces lastSnapshot, and goes through it so that
    // an unsettled copy still gets its rest walk.
    Stamped copy = *lastSnapshot;
    std::erase_if(copy.snapshot.concealed, [&](const ItemID& c) { return c.rosterKey() == key; });
    storeSnapshot(std::move(copy));
}

// MARK: background walks

Task<void> AgentBarEngine::postWalk(std::set<std::string> concealable, std::uint64_t epoch, std::string reason) {
    co_await on(*queue);
    // Tested before the walk to save a reading nobody needs, and again after it because a newer
    // pass may have begun meanwhile.
    if (convergeEpoch != epoch || stopped) co_return;
    MonotonicInstant began = MonotonicClock::now();
    auto walked = co_await walk();
    log("converge: post-" + reason + " walk " + std::to_string(millisecondsOf(since(began))) + "ms (background)");
    if (convergeEpoch != epoch || stopped || walked.snapshot.items.empty()) co_return;
    // Items still listed right after a swap may only be slow to leave, so this starts
    // verifyConcealed() instead of reporting a failure.
    if (namesAny(walked.snapshot.items, concealable)) {
        auto verifying = verifyConcealed(concealable);
        co_await std::move(verifying);
    }
}

Task<void> AgentBarEngine::verifyConcealed(std::set<std::string> concealable) {
    co_await on(*queue);
    // 3 s with 150 ms pauses allows at most 20 readings, and fewer in practice because each walk
    // takes time as well.
    MonotonicInstant deadline = MonotonicClock::now() + verifyWindow;
    while (MonotonicClock::now() < deadline) {
        co_await sleepFor(verifyPoll);  // a cancelled sleep counts as finished
        // Compares the concealable set and not the epoch, so a newer pass that kept the same set
        // doesn't end the check, while a changed one does.
        if (stopped || !activeConcealable || *activeConcealable != concealable) co_return;
        auto walked = co_await walk();
        if (!namesAny(walked.snapshot.items, concealable)) co_return;
    }
    if (stopped || !activeConcealable || *activeConcealable != concealable) co_return;
    log("converge: STILL VISIBLE after verify window");
    // Makes the next converge() swap again even if its plan is the same, because the no-op test
    // needs this record.
    activeAllowlist.reset();
    yield(EngineEvent::convergeFailed("concealed items still visible after verify window"));
}

Task<void> AgentBarEngine::ownItemShown() {
    co_await on(*queue);
    ownShowAt = MonotonicClock::now();
    // Records that an event is owed even if a settled snapshot exists, since that snapshot may
    // predate the item's appearance. An already booked rest walk picks the flag up.
    ownShowOwed = true;
    if (restWalkScheduled || stopped) co_return;
    restWalkScheduled = true;
    background([](AgentBarEngine& engine) { return engine.restWalk(); });
}

// Waits until the bar has been left alone for the rest delay, then walks it unless a usable
// snapshot exists already.
Task<void> AgentBarEngine::restWalk() {
    co_await on(*queue);
    // Measured from the later of the two events and worked out again after each sleep. With a swap
    // at 0 ms and the own item shown at 200 ms, the walk starts at 700 ms; a swap during the sleep
    // pushes it back further.
    auto remaining = [this] { return restDelay - since(std::max(lastSwapAt, ownShowAt)); };
    for (auto left = remaining(); left > Duration::zero(); left = remaining()) co_await sleepFor(left);
    // Cleared before the walk, so that a result which is again unsettled can book the next rest
    // walk through storeSnapshot().
    restWalkScheduled = false;
    bool owed = std::exchange(ownShowOwed, false);
    if (stopped) co_return;
    if (restSnapshotNow() && !owed) co_return;
    bool previousAtRest = !lastSnapshot || lastSnapshot->snapshot.itemsAtRest;
    MonotonicInstant began = MonotonicClock::now();
    auto walked = co_await walk();
    log("converge: rest walk " + std::to_string(millisecondsOf(since(began))) + "ms (background)");
    // walk() reports the step from unsettled to settled by itself. This covers the other case, in
    // which the earlier snapshot was settled or absent, so the owed event is sent once and not
    // twice.
    if (owed && walked.snapshot.itemsAtRest && previousAtRest) yield(EngineEvent::mirrorAtRest());
}

// MARK: empty walks and the session

bool AgentBarEngine::screenLocked() const {
    if (!services.session) return false;
    auto dictionary = services.session->currentSessionDictionary();
    if (!dictionary) return false;
    // Being off the console counts as locked. A missing session service or dictionary counts as
    // unlocked, so retries carry on.
    return dictionary->screenIsLocked == true || dictionary->onConsole == false;
}

void AgentBarEngine::handleEmptyWalk() {
    if (!emptyAXSince) emptyAXSince = MonotonicClock::now();
    // One retry at a time: a pass from another request that also reads nothing leaves the waiting
    // retry and its delay as they are.
    if (emptyAXRetry.isValid() || stopped) return;
    // Needs both the notified state and a fresh look at the session. No retry is booked here;
    // resumeAfterSession() starts the passes again, and a request that converges still tries on
    // its own.
    if (sessionAway && screenLocked()) {
        if (!emptyAXPaused) {
            emptyAXPaused = true;
            log("converge: AX walk empty, screen locked — retries stop until unlock or wake");
        }
        return;
    }
    Duration delay = quickRetryDelay;
    // The quick retries come 500 ms apart, six in all, which covers about 3 s plus the time of the
    // walks.
    if (emptyAXRetriesRemaining > 0) {
        log("converge: AX walk empty — deferring (retries left " + std::to_string(emptyAXRetriesRemaining) + ")");
        --emptyAXRetriesRemaining;
    } else {
        delay = slowRetryDelay;
        // The slow delay is 2 s until the bar has been silent for 120 s, then doubles on each
        // empty walk: 4, 8, 16, 32, and 60 in place of 64, where it stays.
        if (emptyAXSlowDelay && since(*emptyAXSince) >= backOffAfter) delay = std::min(*emptyAXSlowDelay * 2, slowRetryLimit);
        if (!emptyAXSlowDelay) {
            log("converge: AX walk still empty — retrying every " + durationText(delay) + " until the bar reads, backing off to " +
                durationText(slowRetryLimit) + " after " + std::to_string(static_cast<int>(secondsOf(backOffAfter))) + "s");
        } else if (*emptyAXSlowDelay != delay) {
            log("converge: AX walk still empty — backing off to " + durationText(delay));
        }
        emptyAXSlowDelay = delay;
    }
    std::weak_ptr<AgentBarEngine> weak = weak_from_this();
    // Holds the engine weakly during the sleep, so a pending retry doesn't keep it alive. The pass
    // it starts comes back here if the bar is still silent, which forms the retry loop.
    emptyAXRetry = spawn(*queue, [weak, delay]() -> Task<void> {
        co_await sleepFor(delay);
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        // Clear the field without cancelling the task that is running right here.
        self->emptyAXRetry.detach();
        self->emptyAXRetry = TaskHandle<void>{};
        co_await self->converge();
    });
}

void AgentBarEngine::observeSession() {
    // Reads the present state first, because a lock that happened before the observers were added
    // sends no notification now.
    sessionAway = screenLocked();
    std::weak_ptr<AgentBarEngine> weak = weak_from_this();
    auto observe = [&](NotificationCenter* center, const std::string& name,
                       std::function<Task<void>(AgentBarEngine&)> reaction) {
        if (!center) return;
        auto token = center->addObserver(name, [weak, reaction] {
            auto self = weak.lock();
            if (!self) return;
            // The notification callback does no work itself; the reaction runs as a separate task
            // and touches engine state on the queue. The engine is looked up again there, as it
            // may be gone by then.
            spawnDetached(self->executor(), [weak, reaction]() -> Task<void> {
                auto engine = weak.lock();
                if (!engine) co_return;
                co_await reaction(*engine);
            });
        });
        sessionObservers.emplace_back(center, token);
    };
    auto away = [](bool value) {
        return [value](AgentBarEngine& engine) -> Task<void> {
            co_await on(engine.executor());
            engine.sessionAway = value;
        };
    };
    auto back = [](std::string reason) {
        return [reason](AgentBarEngine& engine) -> Task<void> {
            co_await on(engine.executor());
            engine.sessionAway = false;
            auto resuming = engine.resumeAfterSession(reason);
            co_await std::move(resuming);
        };
    };
    // Waking doesn't clear sessionAway, unlike an unlock, because the screen can still be locked
    // after a wake.
    auto resume = [](std::string reason) {
        return [reason](AgentBarEngine& engine) { return engine.resumeAfterSession(reason); };
    };
    observe(services.distributedCenter, SessionNotification::screenIsLocked, away(true));
    observe(services.distributedCenter, SessionNotification::screenIsUnlocked, back("screen unlocked"));
    observe(services.workspaceCenter, SessionNotification::sessionDidResignActive, away(true));
    observe(services.workspaceCenter, SessionNotification::sessionDidBecomeActive, back("session back"));
    observe(services.workspaceCenter, SessionNotification::didWake, resume("wake"));
    observe(services.workspaceCenter, SessionNotification::screensDidWake, resume("displays woke"));
}

Task<void> AgentBarEngine::resumeAfterSession(std::string reason) {
    co_await on(*queue);
    // Without an outage there is nothing to resume, so an ordinary unlock or wake costs no pass.
    if (!emptyAXSince || stopped) co_return;
    emptyAXRetry.cancel();
    emptyAXRetry = TaskHandle<void>{};
    emptyAXPaused = false;
    emptyAXRetriesRemaining = quickRetries;
    emptyAXSlowDelay.reset();
    MonotonicInstant old = *emptyAXSince;
    // The outage is counted from now on, so the slow retries need another 120 s before they begin
    // to double.
    emptyAXSince = MonotonicClock::now();
    log("converge: " + reason + " after " + std::to_string(millisecondsOf(since(old))) + "ms of empty walks — retrying");
    co_await converge();
}

// MARK: requests

std::set<ItemID> AgentBarEngine::shownAloneNow() const {
    std::set<ItemID> shown;
    auto consider = [&](const ItemID& id) {
        // Visible items and items of a revealed section are out anyway; only one whose section is
        // still hidden counts as shown alone.
        Section section = Roster::section(id, model.assignments);
        if (section != Section::visible && !revealedSections.contains(section)) shown.insert(id);
    };
    for (const auto& id : revealedItems) consider(id);
    for (const auto& id : ruleShownItems) consider(id);
    return shown;
}

void AgentBarEngine::reflowCompanionIfNeeded() {
    if (!reflowCompanion || stopped) return;
    // Muting suppresses only calls that would repeat the last sections. If the revealed sections
    // did change while muted, the companion is still told.
    if (companionMuted && companionSections && *companionSections == revealedSections) return;
    companionSections = revealedSections;
    // Companion and sections are copied into the task, since it runs on the main run loop while
    // the queue may change both members.
    spawnDetached(RunLoop::main(), [companion = reflowCompanion, sections = revealedSections]() -> Task<void> {
        companion(sections);
        co_return;
    });
}

Task<void> AgentBarEngine::setModel(SectionModel newModel) {
    co_await on(*queue);
    model = std::move(newModel);
    co_await converge();
}

Task<void> AgentBarEngine::setSteadyExtras(bool steady) {
    co_await on(*queue);
    if (steady == steadyExtras) co_return;
    steadyExtras = steady;
    co_await converge();
}

Task<void> AgentBarEngine::reveal(std::set<Section> sections) {
    co_await on(*queue);
    // Adds to what is already revealed; narrowReveal() and conceal() are the ways to take sections
    // back.
    revealedSections.insert(sections.begin(), sections.end());
    co_await converge();
}

Task<void> AgentBarEngine::reveal(std::set<Section> sections, bool liftingAssertion) {
    co_await on(*queue);
    if (liftingAssertion && !lifted) {
        lifted = true;
        log("lift: the assertion goes with the reveal — Live Activities back");
    }
    revealedSections.insert(sections.begin(), sections.end());
    co_await converge();
}

Task<void> AgentBarEngine::holdLift(bool hold) {
    co_await on(*queue);
    if (hold) {
        // While the hold is on, narrowReveal() and conceal() leave the lift in place; only the end
        // of the hold brings the assertion back.
        keepsLift = true;
        if (!lifted) {
            lifted = true;
            log("lift: the assertion goes for live mode — Live Activities back");
        }
    } else {
        keepsLift = false;
        if (lifted) {
            lifted = false;
            log("lift: over (live mode over), the assertion comes back");
        }
    }
    co_await converge();
}

Task<void> AgentBarEngine::releaseLiftHold() {
    co_await on(*queue);
    // Changes the state without a pass, so the assertion returns only when the next request
    // converges, which lets the reveal that takes over decide first.
    keepsLift = false;
    if (lifted) {
        lifted = false;
        log("lift: over (live mode handed to a reveal), the assertion comes back");
    }
}

Task<void> AgentBarEngine::narrowReveal(std::set<Section> to) {
    co_await on(*queue);
    if (lifted && !keepsLift) {
        lifted = false;
        log("lift: over (narrow), the assertion comes back");
    }
    // Keeps the overlap of the two sets, so a section named in the argument but not revealed
    // before stays hidden.
    std::erase_if(revealedSections, [&](Section section) { return !to.contains(section); });
    co_await converge();
}

Task<void> AgentBarEngine::revealItems(std::set<ItemID> items) {
    co_await on(*queue);
    revealedItems.insert(items.begin(), items.end());
    // Single items don't alter the revealed sections, so the companion is muted for the pass and
    // not called with the same sections again.
    companionMuted = true;
    co_await converge();
    companionMuted = false;
}

Task<void> AgentBarEngine::concealItems(std::set<ItemID> items) {
    co_await on(*queue);
    for (const auto& id : items) revealedItems.erase(id);
    companionMuted = true;
    co_await converge();
    companionMuted = false;
}

Task<void> AgentBarEngine::setRuleShown(std::set<ItemID> items) {
    co_await on(*queue);
    // Rules may be evaluated often with the same outcome, and an equal set needs no pass.
    if (items == ruleShownItems) co_return;
    ruleShownItems = std::move(items);
    companionMuted = true;
    co_await converge();
    companionMuted = false;
}

Task<void> AgentBarEngine::conceal() { return conceal(std::set<ItemID>{}); }

Task<void> AgentBarEngine::conceal(std::set<ItemID> releasing) {
    co_await on(*queue);
    if (lifted && !keepsLift) {
        lifted = false;
        log("lift: over (conceal), the assertion comes back");
    }
    for (const auto& id : releasing) revealedItems.erase(id);
    // Must be worked out before the sections are cleared. With no section revealed and some item
    // still shown alone, the sections don't change and the companion stays quiet; otherwise it
    // hears of the conceal.
    companionMuted = revealedSections.empty() && !revealedItems.empty();
    revealedSections.clear();
    co_await converge();
    companionMuted = false;
}

Task<std::set<ItemID>> AgentBarEngine::itemsRevealedOnTheirOwn() {
    co_await on(*queue);
    co_return revealedItems;
}

Task<std::set<ItemID>> AgentBarEngine::itemsShownAlone() {
    co_await on(*queue);
    co_return shownAloneNow();
}

Task<void> AgentBarEngine::setRunningBundles(std::set<std::string> bundles) {
    co_await on(*queue);
    // Only stores the list; it takes effect in the next pass, which then skips its own lookup.
    runningBundles = std::move(bundles);
}

Task<void> AgentBarEngine::setReflowCompanion(ReflowCompanion companion) {
    co_await on(*queue);
    reflowCompanion = std::move(companion);
}

Task<bool> AgentBarEngine::openAdoptionWindow(std::string bundleID, std::optional<ItemID> expecting) {
    co_await on(*queue);
    // With no assertion held nothing keeps a new item off the bar, so the window counts as
    // successful at once.
    if (!assertion) co_return true;
    log("adoptWindow: dropping assertion for " + (expecting ? expecting->rawValue() : bundleID));
    ++openAdoptionWindows;
    dropAssertionNow();
    auto deadline = ContinuousClock::now() + adoptionWindow;
    bool adopted = false;
    while (ContinuousClock::now() < deadline) {
        auto walked = co_await walk();
        // An expected identifier must match exactly; without one, the first item of the
        // application is enough.
        adopted = std::any_of(walked.snapshot.items.begin(), walked.snapshot.items.end(), [&](const ObservedItem& item) {
            if (expecting) return item.id == *expecting;
            return item.id.bundleID() == bundleID;
        });
        if (adopted) break;
        co_await sleepFor(adoptionPoll);  // a sleep that ends early does not end the window
    }
    log("adoptWindow: " + bundleID + " " + (adopted ? "adopted" : "not seen") + " — re-asserting");
    // Runs whether or not the item was seen, so the bar is put back in order. The window is
    // counted as open until this pass is over.
    co_await converge();
    --openAdoptionWindows;
    // Starts the one-second linger in which adoptionLettingOut() still answers yes, as items let
    // out may take a moment to go.
    lastAdoptionEnd = MonotonicClock::now();
    co_return adopted;
}

Task<bool> AgentBarEngine::adoptionLettingOut() {
    co_await on(*queue);
    co_return openAdoptionWindows > 0 || since(lastAdoptionEnd) < adoptionLinger;
}

Task<bool> AgentBarEngine::beginClockBlink(std::string label) {
    co_await on(*queue);
    if (!assertion) co_return false;
    // Makes a pass that is waiting on its activation stop without publishing what the drop below
    // has made untrue. False above means nothing was dropped; after true, endClockBlink() brings
    // the assertion back.
    ++convergeEpoch;
    dropAssertionNow();
    log(label + ": blink — assertion dropped for the click");
    co_return true;
}

Task<void> AgentBarEngine::endClockBlink() {
    co_await on(*queue);
    co_await converge();
}

// Builds the whole order from the items on the bar and the concealed ones, section by section with
// always-hidden first and visible last. It reads no engine state, only its two arguments.
std::vector<ItemID> AgentBarEngine::barOrder(const EngineSnapshot& snapshot, const SectionModel& model) {
    std::vector<ObservedItem> items = snapshot.items;
    std::set<ItemID> seen;
    for (const auto& item : items) seen.insert(item.id);
    // A concealed item that is also listed is not added twice. The added ones have no frame, so
    // position can't place them.
    for (const auto& id : snapshot.concealed)
        if (!seen.contains(id)) items.push_back(ObservedItem{id, std::nullopt, std::nullopt, false, 0});
    std::vector<ItemID> result;
    for (Section section : {Section::alwaysHidden, Section::hidden, Section::visible}) {
        std::vector<ObservedItem> members;
        for (const auto& item : items)
            if (Roster::section(item.id, model.assignments) == section && !item.id.isModule())
                members.push_back(item);
        const std::vector<ItemID>* listed = nullptr;
        if (auto found = model.order.find(section); found != model.order.end()) listed = &found->second;
        // An item missing from the saved order gets LONG_MAX and so sorts after the listed ones of
        // its section.
        auto indexOf = [&](const ObservedItem& item) -> long {
            if (!listed) return LONG_MAX;
            auto key = item.id.rosterKey();
            auto at = std::find(listed->begin(), listed->end(), key);
            return at == listed->end() ? LONG_MAX : at - listed->begin();
        };
        // Saved order comes first, then position on the bar, then items without a frame. With a
        // saved order of B, A and an unlisted C at x 40 and D at x 10, the result is B, A, D, C.
        // Items that still tie keep their incoming order, as the sort is stable.
        std::stable_sort(members.begin(), members.end(), [&](const ObservedItem& a, const ObservedItem& b) {
            long ia = indexOf(a), ib = indexOf(b);
            if (ia != ib) return ia < ib;
            if (a.frame && b.frame) return a.frame->minX() < b.frame->minX();
            return a.frame.has_value() && !b.frame.has_value();
        });
        for (const auto& item : members) result.push_back(item.id);
    }
    return result;
}

Task<void> AgentBarEngine::writeOrderHint() {
    co_await on(*queue);
    // Walks anew instead of using the cached snapshot, so the written order reflects where the
    // items stand now; the concealed ones come from the list that walk() carries over.
    auto walked = co_await walk();
    if (services.preferences) AgentPositions::write(*services.preferences, barOrder(walked.snapshot, model));
}

} // namespace trelis
