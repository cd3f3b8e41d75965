// A click of the own camera and microphone extra, relayed to the system's indicator, which the
// concealing assertion keeps off the bar: a cover over the bar, the assertion dropped for a blink,
// the indicator pressed, the assertion taken back and the cover lowered; then the bar is walked
// until it settles before the bookkeeping and the extras have it again.

#include "Trelis/AppState.h"

#include "Trelis/relays/AudioVideoPress.h"
#include "Trelis/transitions/BlinkCover.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "Trelis/extras/ExtrasManager.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/bar/PlacementGeometry.h"
#include "platform/Displays.h"
#include "platform/Sleep.h"

#include <limits>

namespace trelis {

using namespace std::chrono_literals;

// Raises a cover, drops the assertion, presses the indicator and restores both, then leaves the
// bar walk to a detached task. It shares the in-flight flag with the clock relay, so the two never
// blink at once. A press during a blink returns true although nothing is pressed.
Task<bool> AppState::relayAudioVideoPress(std::vector<std::string> patterns, Point at) {
    RunLoop::assertMainThread();
    auto keep = shared_from_this();
    if (clockBlinkInFlight.get()) {
        log("audiovideo: blink in flight — press ignored");
        co_return true;
    }
    clockBlinkInFlight.set(true);
    audioVideoRelayActive.set(true);
    // Each relay takes the next number, which lets the wait of an older relay see that it has been
    // overtaken.
    const int generation = audioVideoRelayGeneration.get() + 1;
    audioVideoRelayGeneration.set(generation);

    auto& coordinator = transitions();
    auto raising = coordinator.raiseBlinkCover("audiovideo", 4.1);
    auto cover = co_await std::move(raising);
    const bool dropped = co_await engine->beginClockBlink("audiovideo");
    bool pressed = false;
    if (audioVideoPress) pressed = co_await audioVideoPress->pressAudioVideoPill(std::move(patterns), at);
    // When the assertion was not dropped there is none to take back, so the cover is simply
    // dismissed. Otherwise the press gets 120 ms to take effect first.
    if (dropped) {
        co_await pauseFor(120ms);
        co_await engine->endClockBlink();
        if (cover)
            spawnDetached(RunLoop::main(), [coordinator = coordinator.shared_from_this(), cover]() -> Task<void> {
                co_await coordinator->takeCoverDown(cover, "audiovideo", nullptr);
            });
    } else if (cover) {
        cover->dismiss();
    }
    finishAudioVideoRelay(generation);
    co_return pressed;
}

// The blink flag is freed at once, so a new press can start while the bar is still being walked;
// audioVideoRelayActive stays set until that walk is done.
void AppState::finishAudioVideoRelay(int generation) {
    clockBlinkInFlight.set(false);
    spawnDetached(RunLoop::main(), [self = shared_from_this(), generation]() -> Task<void> {
        co_await self->waitForAudioVideoBar(generation);
    });
}

// Walks the bar about every 150 ms for up to 1.5 s. A wait that was overtaken returns without
// clearing the active flag, which now belongs to the newer relay.
Task<void> AppState::waitForAudioVideoBar(int generation) {
    const auto deadline = MonotonicClock::now() + 1500ms;
    double screenMaxX = std::numeric_limits<double>::max();
    if (env.desktop.displays)
        if (auto screens = env.desktop.displays->screens(); !screens.empty()) screenMaxX = screens.front().frame.maxX();
    auto walk = co_await engine->freshSnapshot();
    int walks = 1;
    while (!audioVideoBarSettled(walk, screenMaxX) && MonotonicClock::now() < deadline) {
        co_await pauseFor(150ms);
        if (audioVideoRelayGeneration.get() != generation) co_return;
        walk = co_await engine->freshSnapshot();
        ++walks;
    }
    // A newer relay's wait does the work.
    if (audioVideoRelayGeneration.get() != generation) co_return;
    log(std::string("audiovideo: bar ") +
        (audioVideoBarSettled(walk, screenMaxX) ? "settled" : "still unsettled at the deadline") + " after " +
        std::to_string(walks) + " walk(s)");
    // The last walk is processed even if the bar never settled, so the bookkeeping cannot stay
    // held forever. The flag is lowered before the overflow is read again.
    processSnapshot(walk);
    audioVideoRelayActive.set(false);
    readOverflowAfterHold();
    // During a section transition the extras are not refreshed from here.
    const bool moving = std::holds_alternative<RehideStateMachine::State::Transitioning>(rehide->state.value);
    if (!moving && extras) extras->refresh(settings->sectionModel.assignments, revealedSections(), audioVideoPillShowing());
}

// Unsettled while the system's own indicator still has a frame, or while any two icons on the bar
// overlap. Frames 4 points wide or less are ignored for the overlap test.
bool AppState::audioVideoBarSettled(const EngineSnapshot& snapshot, double screenMaxX) {
    std::vector<Rect> frames;
    for (const auto& item : snapshot.items) {
        if (!item.frame) continue;
        if (item.id.rawValue().ends_with("com.apple.menuextra.audiovideo")) return false;
        if (item.frame->width() > 4 && MenuBarGeometry::isOnBar(*item.frame, screenMaxX)) frames.push_back(*item.frame);
    }
    return PlacementGeometry::overlappingIndices(frames).empty();
}

} // namespace trelis
