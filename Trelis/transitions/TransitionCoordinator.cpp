/*
 * Starts reveals and conceals as detached tasks on the main run loop and keeps the hold that long
 * jobs take on the bar. Each task captures a strong reference, so the coordinator must be owned by
 * a `shared_ptr` and lives until the effect ends. A hold is both named in `barHold` and counted in
 * `pressHolds`, so takes and releases must pair.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/RunLoop.h"

#include <utility>

namespace trelis {

TransitionCoordinator::TransitionCoordinator(std::weak_ptr<AppState> appState, std::shared_ptr<AgentBarEngine> engine)
    : appState(std::move(appState)), engine(std::move(engine)) {
    auto hub = this->appState.lock();
    if (!hub) return;
    // The watch lives inside the coordinator, so its callback never outlives it.
    precapture.backdropWatch = std::make_unique<BackdropWatch>(hub->environment().desktop, [self = this] {
        self->backdropChanged();
    });
    precapture.backdropWatch->start();
}

TransitionCoordinator::~TransitionCoordinator() = default;

void TransitionCoordinator::startRevealTask(std::set<Section> sections, std::shared_ptr<PerfTrace> trace) {
    RunLoop::assertMainThread();
    // Set before the task is spawned, so the job holding the bar can see the waiter at once.
    if (barHold) passHasWaiter = true;
    spawnDetached(RunLoop::main(), [self = shared_from_this(), sections = std::move(sections),
                                    trace = std::move(trace)]() -> Task<void> {
        auto effect = self->reveal(sections, trace);
        co_await std::move(effect);
    });
}

void TransitionCoordinator::dismissOnBar(std::shared_ptr<PerfTrace> trace, std::set<ItemID> items) {
    RunLoop::assertMainThread();
    lift.liftRequestedAt.reset();
    // Cleared now, not in the task, so `busyReason()` stops reporting the lift immediately; the
    // old value travels on to `conceal`.
    const bool wasLifted = std::exchange(lift.lifted, false);
    spawnDetached(RunLoop::main(), [self = shared_from_this(), items = std::move(items), wasLifted,
                                    trace = std::move(trace)]() -> Task<void> {
        auto effect = self->conceal(items, wasLifted, trace);
        co_await std::move(effect);
    });
}

// The first match wins. `barHold` is not consulted, so a running picture pass gives no reason
// here.
std::optional<std::string> TransitionCoordinator::busyReason() const {
    RunLoop::assertMainThread();
    if (liveModeActive) return "the live mirror has the bar";
    if (lift.liftEnding) return "the bar is settling from a Live Activities lift";
    if (lift.lifted) {
        auto hub = appState.lock();
        // A lift with no revealed section, or with the hub gone, does not count as busy.
        if (hub && !hub->revealedSections().empty()) return "a Live Activities lift has the bar";
    }
    return std::nullopt;
}

void TransitionCoordinator::takeBarHold(BarHold hold) {
    RunLoop::assertMainThread();
    barHold = hold;
    passHasWaiter = false;
    ++pressHolds;
    ++pressEpoch;
}

void TransitionCoordinator::releaseBarHold() {
    RunLoop::assertMainThread();
    // Runs even when `barHold` is empty, so an unpaired release would still end a hold.
    endPressHold();
    // Emptied before the hub is called, so `afterPictureHold()` already finds `barHold` free.
    const auto was = std::exchange(barHold, std::nullopt);
    if (was)
        if (auto hub = appState.lock()) hub->afterPictureHold();
    checkHeldBar("the bar is free");
}

} // namespace trelis
