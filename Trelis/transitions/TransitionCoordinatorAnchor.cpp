// The reveal anchor: while some display shows all, the Hidden section stays out on the real bar
// and the collapsing displays are held concealed. One anchor task runs at a time, in the order
// the requests were accepted.

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/transitions/HeldBarRules.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

using namespace std::chrono_literals;

// Turns a request into a queued task. The comparison uses the newest accepted request if one is
// pending, and the settled state otherwise: with the anchor off and an "on" still running, a
// second "on" returns here while an "off" is queued behind it. If the hub is gone, nothing is
// recorded.
void TransitionCoordinator::setAnchor(bool on) {
    RunLoop::assertMainThread();
    if (on == anchor.pendingAnchor.value_or(anchor.anchored)) return;
    auto hub = appState.lock();
    if (!hub) return;
    anchor.pendingAnchor = on;
    // The new task keeps the one before it and waits for it; no request is ever cancelled.
    anchor.anchorTask = spawn(RunLoop::main(), [self = shared_from_this(), hub, on,
                                                previous = std::move(anchor.anchorTask)]() mutable -> Task<void> {
        auto step = self->anchorStep(on, std::move(previous), std::move(hub));
        co_await std::move(step);
    });
}

Task<void> TransitionCoordinator::anchorStep(bool on, TaskHandle<void> previous, std::shared_ptr<AppState> hub) {
    // Waiting for the previous step comes first, so two steps never move the bar at once; the
    // picture pass is waited for after that.
    if (previous.isValid()) co_await previous;
    auto passWait = waitForPicturePass();
    co_await std::move(passWait);
    using CoverMove = AnimationRecipe::Move;
    if (on) {
        // Set before anything is revealed, so nothingOut can tell the Hidden section coming out
        // from an ordinary reveal.
        anchor.anchored = true;
        anchor.anchoredSections = {Section::hidden};
        std::optional<std::vector<WindowInfo>> cache;
        const auto wanted = hub->displaysToHold(cache);
        auto hold = keepHeldBarsConcealed(wanted, CoverMove::pop(), CoverMove::pop());
        co_await std::move(hold);
        // Captures in flight get two seconds, checked every 20 ms. Running out of time or a sleep
        // cut short is not itself a failure; the live displays below decide.
        const auto deadline = MonotonicClock::now() + 2s;
        while (heldPictures.heldCapturesInFlight > 0 && MonotonicClock::now() < deadline)
            if (!co_await sleepFor(20ms)) break;
        const auto live = liveHeldDisplays();
        // Hidden comes out only if every wanted display is held. With 1 and 2 wanted and only 1
        // live, the step fails; with none wanted it succeeds.
        if (std::ranges::includes(live, wanted)) {
            anchor.anchorFailedAt.reset();
            auto reveal = engine->reveal({Section::hidden});
            co_await std::move(reveal);
            auto refresh = engine->snapshot();
            const auto taken = co_await std::move(refresh);
            hub->processSnapshot(taken);
            hub->log("anchor: on — Hidden out, held " + heldbars::displayList(liveHeldDisplays()));
        } else {
            anchor.anchored = false;
            anchor.anchorFailedAt = MonotonicClock::now();
            // An empty set lets go of the displays that did get held.
            auto release = keepHeldBarsConcealed({}, CoverMove::pop(), CoverMove::pop());
            co_await std::move(release);
            std::set<DisplayID> bare;
            std::ranges::set_difference(wanted, live, std::inserter(bare, bare.end()));
            hub->log("anchor: no picture for display(s) " + heldbars::displayList(bare) + " — stays concealed");
        }
    } else {
        anchor.anchored = false;
        auto conceal = engine->conceal();
        co_await std::move(conceal);
        auto refresh = engine->snapshot();
        const auto taken = co_await std::move(refresh);
        hub->processSnapshot(taken);
        hub->log("anchor: off — concealed");
        handOffHeldFade(hub);
        schedulePrecapture(true);
    }
    // If "off" arrived while this "on" ran, pendingAnchor now holds false and is left for the
    // later step to clear.
    if (anchor.pendingAnchor == on) anchor.pendingAnchor.reset();
}

bool TransitionCoordinator::nothingOut() const {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) return false;
    const auto revealed = hub->revealedSections();
    if (revealed.empty()) return true;
    // Only exactly the anchor's own sections count as nothing out; one more or one fewer gives
    // false.
    if (!anchor.anchored || revealed != anchor.anchoredSections) return false;
    if (hub->panelPresenter && hub->revealPresenter == hub->panelPresenter) return true;
    return hub->rehide->state.isConcealed();
}

} // namespace trelis
