#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>

namespace trelis {

namespace {

long long wholeMsSince(MonotonicInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
}

} // namespace

// Covers come down without an animation: by now the bar behind looks like the picture. Every sleep
// here pauses for real even in a cancelled task, so a take-down always ends and ends on time.

Task<void> TransitionCoordinator::quietBar() {
    auto hub = appState.lock();
    if (!hub) co_return;
    auto quiet = hub->waitUntil(2.0, 0.03, 0.15);
    co_await std::move(quiet);
}

void TransitionCoordinator::liftEnded() { liftsInFlight = std::max(liftsInFlight - 1, 0); }

Task<void> TransitionCoordinator::takeCoverDown(std::shared_ptr<BlinkCover> cover, std::string who,
                                                std::function<void()> onLifted) {
    RunLoop::assertMainThread();
    if (appState.expired()) {
        if (cover) cover->dismiss();
        if (onLifted) onLifted();
        co_return;
    }
    const auto start = MonotonicClock::now();
    co_await quietBar();
    const auto deadline = MonotonicClock::now() + std::chrono::milliseconds(1500);
    while (MonotonicClock::now() < deadline) {
        auto asking = engine->concealedStillListed();
        if (!co_await std::move(asking)) break;
        co_await pauseFor(std::chrono::milliseconds(60));
    }
    const auto gone = wholeMsSince(start);
    co_await yieldNow();
    if (cover) cover->dismiss();
    if (auto hub = appState.lock())
        hub->log(who + ": cover " + (cover ? cover->idList() : std::string()) + " down — concealed gone at " +
                 std::to_string(gone) + "ms, lifted at " + std::to_string(wholeMsSince(start)) + "ms");
    if (onLifted) onLifted();
}

Task<void> TransitionCoordinator::liftConcealCover(GhostSet cover, MonotonicInstant deadline,
                                                   std::shared_ptr<PerfTrace> trace) {
    auto lifting = liftCoverAt(std::move(cover), std::nullopt, AnimationRecipe::Move::pop(), deadline, std::move(trace));
    co_await std::move(lifting);
}

// The lift of an effect's cover, counted in `liftsInFlight` by the effect that started it: once the
// bar is quiet and not before the deadline, at once, or with a fading exit over its duration.
Task<void> TransitionCoordinator::liftCoverAt(GhostSet cover, std::optional<GhostSet> finished,
                                              AnimationRecipe::Move exit, MonotonicInstant deadline,
                                              std::shared_ptr<PerfTrace> trace) {
    RunLoop::assertMainThread();
    co_await quietBar();
    if (const auto left = deadline - MonotonicClock::now(); left > Duration::zero()) co_await pauseFor(left);
    if (finished) {
        finished->finish();
        cover.finish();
    } else if (exit.kind == AnimationRecipe::Move::Kind::fade) {
        cover.fadeOut(exit.duration);
        co_await pauseFor(Seconds(exit.duration));
    } else {
        cover.finish();
    }
    liftEnded();
    if (trace) trace->finish("lift");
}

Task<void> TransitionCoordinator::holdLiftForFade(double seconds) {
    RunLoop::assertMainThread();
    co_await pauseFor(Seconds(seconds));
    liftEnded();
}

} // namespace trelis
