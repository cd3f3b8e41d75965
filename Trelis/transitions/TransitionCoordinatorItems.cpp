/*
 * Brings menu bar items out, puts them back, and runs the apply pass, each as a main-thread
 * coroutine that tries to do its work under a temporary cover. Each waits for earlier work, raises
 * the cover, asks the engine to change the bar, takes a fresh snapshot for the hub and leaves the
 * cover's removal to a detached task. The hub is reached through the weak appState and locked
 * again after waits, because it may go away while a coroutine is suspended. liftsInFlight counts
 * the covers of single-item reveals and conceals that are still to come down.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/ExtrasJoinReveal.h"
#include "Trelis/extras/ExtrasManager.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>

namespace trelis {

namespace {

constexpr double showCoverSafety = 2.5;
// The quiet pass gets ten times the allowance because its cover stays up through a 1200 ms wait
// and the whole of applyPassTail.
constexpr double quietCoverSafety = 25;

// set_difference needs both inputs in the same sorted order, which std::set gives. For example {a,
// b, c} without {b, d} is {a, c}; an ID found only in taken has no effect.
std::set<ItemID> without(const std::set<ItemID>& items, const std::set<ItemID>& taken) {
    std::set<ItemID> rest;
    std::ranges::set_difference(items, taken, std::inserter(rest, rest.end()));
    return rest;
}

long long msSince(MonotonicInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
}

} // namespace

// Items are checked against hub->itemsInBar twice: before the engine is asked, to drop those
// released during the waits, and after it, to put back those released while they were coming out.
// The cover is optional, and the reveal goes on without one.
Task<void> TransitionCoordinator::revealItems(std::set<ItemID> items, bool settles, std::shared_ptr<PerfTrace> trace) {
    RunLoop::assertMainThread();
    if (!appState.lock()) co_return;
    // The coroutine frame does not own the coordinator, so this reference keeps it alive across
    // the suspensions below.
    auto self = shared_from_this();
    auto waitingForPass = waitForPicturePass();
    co_await std::move(waitingForPass);
    auto waitingForLifts = waitForLastLift();
    co_await std::move(waitingForLifts);

    auto hub = appState.lock();
    if (!hub) co_return;
    std::set<ItemID> wanted;
    for (const auto& item : items)
        if (hub->itemsInBar.contains(item)) wanted.insert(item);
    // With nothing left to show, no cover is raised, and a settling caller hears onNothingRevealed
    // instead of onRevealSettled.
    if (wanted.empty()) {
        hub->log(std::string("effect reveal items — released before it started, nothing to bring out") +
                 (settles ? ", settles concealed" : ""));
        if (settles && onNothingRevealed) onNothingRevealed();
        trace->finish("skipped");
        co_return;
    }
    // The strong reference is dropped before suspending, so this coroutine does not keep the hub
    // alive while it waits. A null lock afterwards means the hub has gone.
    hub.reset();

    auto raising = raiseBlinkCover("show", showCoverSafety);
    auto cover = co_await std::move(raising);
    trace->mark("cover", cover ? "up" : "none");
    hub = appState.lock();
    if (!hub) {
        if (cover) cover->dismiss();
        co_return;
    }
    hub->log("effect reveal items " + itemsText({wanted.begin(), wanted.end()}) + " → engine (cover=" +
             (cover ? "true" : "false") + ")");
    // The app's own extras are shown through markShownAlone; only the other items go to the
    // engine.
    const auto own = ownExtrasAmong(*hub, wanted);
    const auto others = without(wanted, own);
    hub.reset();

    if (!others.empty()) {
        auto revealing = engine->revealItems(others);
        co_await std::move(revealing);
    }
    if (!own.empty()) {
        if (auto owner = appState.lock(); owner && owner->extras) owner->extras->markShownAlone(own);
        (void)co_await sleepFor(std::chrono::milliseconds(50));
    }

    hub = appState.lock();
    if (hub) {
        // If wanted is {a, b} and itemsInBar now holds only a, b is put back: through
        // extrasJoinReveal if it is an own extra, otherwise through the engine.
        std::set<ItemID> released;
        for (const auto& item : wanted)
            if (!hub->itemsInBar.contains(item)) released.insert(item);
        if (!released.empty()) {
            const auto releasedOwn = ownExtrasAmong(*hub, released);
            extrasJoinReveal(*hub, releasedOwn);
            const auto releasedOthers = without(released, releasedOwn);
            hub.reset();
            if (!releasedOthers.empty()) {
                auto concealing = engine->concealItems(releasedOthers);
                co_await std::move(concealing);
            }
            if (auto owner = appState.lock())
                owner->log("effect reveal items — " + itemsText({released.begin(), released.end()}) +
                           " released meanwhile, put back");
        }
    }
    hub.reset();

    auto marking = markEngine(trace);
    co_await std::move(marking);
    auto refreshed = co_await engine->snapshot();
    hub = appState.lock();
    if (!hub) {
        if (cover) cover->dismiss();
        co_return;
    }
    hub->processSnapshot(refreshed);

    if (cover) {
        // Counted before the task is spawned, so the count already includes this cover when the
        // coroutine returns.
        ++liftsInFlight;
        const bool allOwn = others.empty();
        // The deadline is fixed before the quiet wait, so the two overlap. If waitUntil takes 0.3
        // s of the 0.45 s, about 0.15 s of sleep remains; if it takes longer than 0.45 s, the
        // cover lifts at once.
        const auto liftAt = MonotonicClock::now() + toDuration(Seconds(allOwn ? 0.25 : 0.45));
        // The task holds its own copies of self and hub, so the hub.reset() below does not take
        // the hub from it.
        spawnDetached(RunLoop::main(), [self, hub, cover, trace, liftAt, allOwn]() -> Task<void> {
            if (!allOwn) {
                auto quiet = hub->waitUntil(2.0, 0.03, 0.15);
                co_await std::move(quiet);
            }
            if (MonotonicClock::now() < liftAt) (void)co_await sleepUntil(liftAt);
            cover->dismiss();
            self->liftsInFlight = std::max(self->liftsInFlight - 1, 0);
            trace->finish("lift");
        });
    }
    hub->log("effect reveal items settled");
    hub.reset();
    // Runs once the snapshot has been processed, which can be while the cover is still up.
    if (settles && onRevealSettled) onRevealSettled();
    trace->mark("settled");
    if (!cover) trace->finish("uncovered");
}

// Unlike a reveal, this does not stop when the hub goes away during the waits: own then stays
// empty and every item goes to the engine.
Task<void> TransitionCoordinator::concealItems(std::set<ItemID> items, bool settles, std::shared_ptr<PerfTrace> trace) {
    RunLoop::assertMainThread();
    if (!appState.lock()) co_return;
    auto self = shared_from_this();
    auto waitingForLifts = waitForLastLift();
    co_await std::move(waitingForLifts);

    auto raising = raiseBlinkCover("show", showCoverSafety);
    auto cover = co_await std::move(raising);
    trace->mark("cover", cover ? "up" : "none");
    std::set<ItemID> own;
    if (auto hub = appState.lock()) {
        hub->log("effect conceal items " + itemsText({items.begin(), items.end()}) + " → engine (cover=" +
                 (cover ? "true" : "false") + ")");
        own = ownExtrasAmong(*hub, items);
        extrasJoinReveal(*hub, own);
    }
    const auto others = without(items, own);
    if (!others.empty()) {
        auto concealing = engine->concealItems(others);
        co_await std::move(concealing);
    }

    auto marking = markEngine(trace);
    co_await std::move(marking);
    auto refreshed = co_await engine->snapshot();
    if (auto hub = appState.lock()) {
        hub->processSnapshot(refreshed);
        hub->log("effect conceal items settled");
    }
    if (settles && onConcealSettled) onConcealSettled();
    trace->mark("settled");

    // endPressHold has to run on both paths: here when there is no cover, and in onLifted when
    // there is one.
    if (!cover) {
        endPressHold();
        trace->finish("uncovered");
        co_return;
    }
    // Raised before the sleep, so the count includes this cover while the extras are still
    // redrawing.
    ++liftsInFlight;
    // The extras redraw themselves a moment after they go back; the cover waits for it.
    if (!own.empty()) (void)co_await sleepFor(std::chrono::milliseconds(300));
    std::weak_ptr<TransitionCoordinator> weak = self;
    auto onLifted = [weak, trace] {
        if (auto coordinator = weak.lock()) {
            coordinator->liftsInFlight = std::max(coordinator->liftsInFlight - 1, 0);
            coordinator->endPressHold();
        }
        trace->finish("lift");
    };
    spawnDetached(RunLoop::main(), [self, cover, onLifted]() -> Task<void> {
        auto takingDown = self->takeCoverDown(cover, "show", onLifted);
        co_await std::move(takingDown);
    });
}

// Returns nullopt when the pass is skipped or the hub goes away before applyPassTail. Those early
// returns do not run completion; only the lift at the end does.
Task<std::optional<ApplyReport>> TransitionCoordinator::runQuietApply(std::set<Section> sections, bool overflowed,
                                                                      bool fromAutomation,
                                                                      std::function<void()> completion) {
    RunLoop::assertMainThread();
    if (!appState.lock()) co_return std::nullopt;
    auto self = shared_from_this();
    auto waiting = waitForPicturePass();
    co_await std::move(waiting);

    auto hub = appState.lock();
    if (!hub) co_return std::nullopt;
    // The pass reveals and conceals sections itself, so it gives way to an existing hold or to
    // sections already out.
    if (barHold || !hub->revealedSections().empty()) {
        hub->log(anchor.anchored ? "apply: quiet pass skipped, the bar is anchored"
                                 : "apply: quiet pass skipped, the bar is busy");
        co_return std::nullopt;
    }
    hub.reset();
    // Taken before the first suspension, so later calls find the bar held. Each early return from
    // here on must release it; on the full path the lift does.
    takeBarHold(BarHold::quietApply);
    const auto start = MonotonicClock::now();
    (void)co_await sleepFor(std::chrono::milliseconds(150));

    auto raising = raiseBlinkCover("apply", quietCoverSafety);
    auto cover = co_await std::move(raising);
    hub = appState.lock();
    if (!cover) {
        if (hub) hub->log("apply: quiet pass skipped, no cover");
        releaseBarHold();
        co_return std::nullopt;
    }
    if (!hub) {
        // Nothing was revealed yet: the cover and the hold go with the hub.
        cover->dismiss();
        releaseBarHold();
        co_return std::nullopt;
    }
    hub->log("apply: quiet (panel drop), cover held at " + std::to_string(msSince(start)) + "ms");
    // Set before the reveal and reset after the snapshot, so it spans the time the sections are
    // out for the pass.
    hub->picturePassSections = sections;
    hub->scheduleDividerRefresh(std::nullopt);
    hub.reset();

    auto revealing = engine->reveal(sections);
    co_await std::move(revealing);
    (void)co_await sleepFor(std::chrono::milliseconds(1200));

    std::optional<ApplyReport> report;
    if (auto passHub = appState.lock()) {
        // The pass is the hub's own work: the hub stays for it.
        auto pass = passHub->applyPassTail(overflowed, fromAutomation);
        report = co_await std::move(pass);
    }
    // Taken before the conceal, so noteDrawnOrder gets the order while the sections are still out.
    auto drawn = co_await engine->snapshot();
    if (auto owner = appState.lock()) {
        owner->noteDrawnOrder(drawn, sections);
        owner->picturePassSections.reset();
        owner->scheduleDividerRefresh(std::nullopt);
    }
    auto concealing = engine->conceal();
    co_await std::move(concealing);

    if (auto owner = appState.lock())
        owner->log("apply: quiet pass concealed at " + std::to_string(msSince(start)) + "ms");
    cover->fade(3.5);

    // The cover's lift gives the bar back, reads it afresh and runs the completion.
    std::weak_ptr<TransitionCoordinator> weak = self;
    // The takedown is not awaited, so the report does not wait for the cover to be gone.
    spawnDetached(RunLoop::main(), [self, cover, weak, start, completion]() -> Task<void> {
        auto takingDown = self->takeCoverDown(cover, "apply", [weak, start, completion] {
            if (auto coordinator = weak.lock()) coordinator->liftQuietCover(start, completion);
        });
        co_await std::move(takingDown);
    });
    co_return report;
}

} // namespace trelis
