#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <chrono>

namespace trelis {

namespace {

constexpr auto pollStep = std::chrono::milliseconds(15);

long long wholeMsSince(MonotonicInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
}

} // namespace

// Both waits pause for real between their checks even in a cancelled task: a cancelled sleep
// returns at once, and a loop of them would keep the main thread from the very job it waits for.

Task<void> TransitionCoordinator::waitForPicturePass() {
    RunLoop::assertMainThread();
    if (!barHold) co_return;
    passHasWaiter = true;
    const auto start = MonotonicClock::now();
    const auto limit = *barHold == BarHold::quietApply ? std::chrono::milliseconds(25000)
                                                       : std::chrono::milliseconds(4500);
    while (barHold && MonotonicClock::now() - start < limit) co_await pauseFor(pollStep);
    std::string line = "transition: waited " + std::to_string(wholeMsSince(start)) + "ms for the picture pass";
    if (barHold) line += " — still running, going on";
    if (auto hub = appState.lock()) hub->log(line);
}

Task<void> TransitionCoordinator::waitForLastLift() {
    RunLoop::assertMainThread();
    if (liftsInFlight < 1) co_return;
    const auto start = MonotonicClock::now();
    while (liftsInFlight > 0 && MonotonicClock::now() - start < std::chrono::milliseconds(800))
        co_await pauseFor(pollStep);
    std::string line = "transition: waited " + std::to_string(wholeMsSince(start)) + "ms for the last lift";
    if (liftsInFlight > 0) line += " — still up, going on";
    if (auto hub = appState.lock()) hub->log(line);
}

} // namespace trelis
