/*
 * Takes a picture of the bar while no section is revealed and stores it in `revealCover` with the
 * facts that describe it. The run waits for a quiet bar, then for an ending lift, and only then
 * tests whether a picture can be taken at all. `pressEpoch` and `pressHolds` are checked on both
 * sides of the capture, so a picture taken across an item press is dropped.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/ExtrasManager.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <chrono>

namespace trelis {

using namespace std::chrono_literals;

// The idle picture for the next reveal's cover, taken once the bar has settled. Only the run of
// the newest generation clears `precaptureInFlight`: a cancelled run may still be inside its
// capture when its successor starts.
Task<void> TransitionCoordinator::precaptureRun(std::uint64_t generation, bool followsConceal) {
    co_await on(RunLoop::main());
    // The destructor runs at each `co_return` below, so no exit path has to reset the flag itself.
    struct EndOfRun {
        TransitionCoordinator& coordinator;
        std::uint64_t generation;
        ~EndOfRun() {
            if (generation == coordinator.precapture.precaptureGeneration) coordinator.precapture.precaptureInFlight = false;
        }
    } endOfRun{*this, generation};

    if (appState.expired() || isCancelled()) co_return;
    if (auto hub = appState.lock()) {
        auto quiet = hub->waitUntil(3.0, followsConceal ? 0.2 : 0.03, 0.5);
        co_await std::move(quiet);
    }
    // The bar may still move a little after a conceal; a cancelled sleep is seen below.
    if (followsConceal) co_await sleepFor(300ms);
    // The limit bounds the wait: after six seconds the run goes on even if `liftEnding` is still
    // set.
    const auto liftDeadline = MonotonicClock::now() + 6s;
    while (lift.liftEnding && !isCancelled() && MonotonicClock::now() < liftDeadline) co_await sleepFor(50ms);

    auto hub = appState.lock();
    if (isCancelled() || !hub || !hub->revealedSections().empty()) co_return;
    if (pressHolds >= 1) {
        logLine("cover: item press holds the bar, precapture skipped");
        co_return;
    }
    if (!notificationCenterIsOpen().empty()) {
        logLine("cover: panel open, precapture skipped");
        co_return;
    }

    // These are read before the capture suspends, so they describe the bar the picture was asked
    // for, not a later one.
    const auto display = lastMouseDownDisplay();
    const auto rect = changingBarRect();
    const auto backdrop = backdropOver(rect, std::nullopt);
    const bool underPanel = !notificationCenterIsOpen().empty();
    const std::string ownBar = hub->extras ? hub->extras->visibleGlyphSignature() : std::string();
    const int epoch = pressEpoch;
    // Gives up the strong reference, so the wait for the capture does not keep the app state
    // alive.
    hub.reset();

    auto capture = ConcealGhostOverlay::captureBar({.zone = rect});
    auto pictures = co_await std::move(capture);

    if (isCancelled()) co_return;
    // Nothing was captured while live covers stood, so a picture stays wanted and the stored one
    // is left as it was.
    if (pictures.empty() && ConcealGhostOverlay::liveCoversUp) {
        revealCover.revealCoverWanted = true;
        co_return;
    }
    // With the epoch at 7 before the capture and 8 after it, the picture is dropped even if
    // `pressHolds` is back at 0.
    if (pressEpoch == epoch && pressHolds < 1) {
        auto& cover = revealCover;
        cover.revealCoverSnapshot = std::move(pictures);
        cover.revealCoverActiveDisplay = display;
        cover.revealCoverBackdrop = backdrop;
        cover.revealCoverTakenRect = rect;
        cover.revealCoverOwnBar = ownBar;
        cover.revealCoverUnderPanel = underPanel;
        cover.revealCoverWanted = false;
        precapture.parkedCover.reset();
        co_return;
    }
    logLine("cover: idle picture dropped, an item press had the bar while it was taken");
    revealCover.revealCoverSnapshot.clear();
    revealCover.revealCoverTakenRect.reset();
    revealCover.revealCoverWanted = true;
}

} // namespace trelis
