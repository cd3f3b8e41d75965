// Cover retakes: when what lies behind the bar changes (wallpaper, appearance, Space, a display's
// dimming) or a show rule changes the bar, the covers' pictures go stale. The retake brings the
// concealing assertion back under the standing covers, waits for a bare bar, photographs it again
// and drops the assertion the way an entry does.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/JSONCoding.h"
#include "platform/Captures.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

namespace trelis {

using namespace std::chrono_literals;
using livetext::milliseconds;

Task<void> LiveMirror::retakeCovers(std::string why) {
    (void)co_await sleepFor(300ms);
    if (!isActive || entering || exiting || handingOver) co_return;
    // A fresh reading: a full-screen window that came since the last one leaves no bar to picture.
    if (checkBarsDrawn(0, std::nullopt)) co_return;
    log("livemirror: cover retake — " + why);
    co_await retakePictures();
    patchStraysUnlessHandingOver();
    co_await leaveIfDisplaysChanged();
}

Task<void> LiveMirror::retakeForShowRule() {
    keptPictures.clear();
    // The wait for a running entry is bounded on the monotonic clock, so a step of the wall clock
    // can neither cut it short nor stretch it.
    const auto deadline = MonotonicClock::now() + 5s;
    while (entering && MonotonicClock::now() < deadline) (void)co_await sleepFor(50ms);
    if (!isActive || handingOver || entering || exiting) co_return;
    log("livemirror: cover retake — a show rule changed the bar");
    co_await retakePictures();
    patchStraysUnlessHandingOver();
    co_await leaveIfDisplaysChanged();
}

void LiveMirror::scheduleDimRetake() {
    if (dimRetakeWaiting) return;
    dimRetakeWaiting = true;
    // A change after the pause starts a task of its own, which runs beside the one retaking: a
    // replaced handle would cancel it, so the retaking one is kept apart.
    if (dimRetake.isValid() && !dimRetake.isDone()) retakingDim = std::move(dimRetake);
    dimRetake = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> { co_await dimRetakeTask(weak); });
}

Task<void> LiveMirror::dimRetakeTask(std::weak_ptr<LiveMirror> weak) {
    (void)co_await sleepFor(500ms);
    auto live = weak.lock();
    if (!live) co_return;
    // The pause is over: a focus change from now on is one this retake may not see.
    live->dimRetakeWaiting = false;
    ++live->backdropGeneration;
    co_await live->retakeCovers("the bar's dim changed");
}

Task<void> LiveMirror::retakePictures() {
    if (!isActive || entering || exiting || handingOver) co_return;
    if (hiddenOut) {
        const auto previous = std::exchange(hiddenOut, std::nullopt);
        setHiddenOut(previous);
    }
    entering = true;
    retaking = true;
    ++changes;
    const auto start = MonotonicClock::now();
    const auto startTime = WallClock::now();
    const int generation = backdropGeneration;
    liftedReturn.cancel();
    liftedReturn = {};
    auto done = [this] {
        entering = false;
        retaking = false;
    };
    if (!isActive || exiting || handingOver || standDown) {
        done();
        co_return;
    }
    if (coverLifted) {
        coverLifted = false;
        orderCovers(true, "retake");
    }
    kept.clear();
    const Instant nowInstant = JSONCoding::instantFromReferenceSeconds(WallClock::toSecondsSince2001(WallClock::now()));
    for (auto& side : sides) {
        side.trailing.cancel();
        side.trailing = {};
        if (lastChevron) side.predictedRight = hiddenRunStart(side, *lastChevron) - 1;
        for (auto& mirror : side.mirrors)
            if (!mirror.dropped) {
                mirror.provisional = true;
                mirror.look.reset();
                mirror.snapTexts.reset();
                mirror.lookCandidate = false;
                mirror.placeCandidate = false;
                rephaseClock(mirror, nowInstant);
            }
    }
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (sides[i].showsAll) continue;
        const DisplayID id = sides[i].id;
        if (sides[i].cover) {
            co_await standInPicture(id);
            if (i >= sides.size() || sides[i].id != id) break;
            if (sides[i].showsAll) continue;
        }
        auto& side = sides[i];
        if (side.picture) buildCover(side, "retake", false, side.coverMinX, side.picture->windowFrame.maxX());
    }
    // The stand-in stills were awaited: live mode may have moved on meanwhile.
    if (!isActive || exiting || handingOver) {
        done();
        co_return;
    }
    // The press goes out; the card leaves while the bar is retaken.
    co_await closeOpenCard("retake");
    if (!isActive || exiting || handingOver) {
        done();
        co_return;
    }
    updateExtrasHold(false);
    standDown = false;
    fadePatchesOut();

    auto self = hub();
    if (!self) {
        done();
        co_return;
    }
    auto engine = self->engine;
    self.reset();
    co_await engine->holdLift(false);
    log("livemirror: retake — assertion back at " + std::to_string(milliseconds(MonotonicClock::now() - start)) + "ms");
    auto waitQuiet = [this](double limit) -> Task<void> {
        auto hubNow = hub();
        if (!hubNow) co_return;
        auto quiet = hubNow->waitUntil(limit, 0.03, 0.15);
        hubNow.reset();
        co_await std::move(quiet);
    };
    co_await waitQuiet(2.0);
    // Concealed icons that a fresh read still finds on the bar: their going is waited for a while.
    const auto showingUntil = MonotonicClock::now() + 1500ms;
    while (MonotonicClock::now() < showingUntil && co_await engine->concealedStillListed()) (void)co_await sleepFor(60ms);
    co_await waitQuiet(1.0);
    log("livemirror: retake — bar bare at " + std::to_string(milliseconds(MonotonicClock::now() - start)) + "ms");
    if (!wanted) {
        done();
        co_return;
    }
    if (auto why = enterAbortReason()) {
        co_await abortEnter(*why + " (retake)", false, false);
        done();
        co_return;
    }
    const auto chevron = chevronFrame();
    self = hub();
    auto* captures = self ? self->environment().desktop.captures : nullptr;
    self.reset();
    std::optional<ShareableContent> content;
    if (chevron && captures)
        if (auto fetched = co_await captures->shareableContent({.excludesDesktopWindows = false, .onScreenWindowsOnly = true}))
            content = std::move(*fetched);
    if (!content) {
        co_await abortEnter("retake — no chevron or no shareable content", false, true);
        done();
        co_return;
    }
    // Each side's display as the capture service lists it now (kept where it lists none).
    for (auto& side : sides)
        if (auto listed = std::ranges::find(content->displays, side.id, &ShareableDisplay::displayID);
            listed != content->displays.end())
            side.scDisplay = *listed;
    // Where the front application's menus end may have changed with the Space or the focus.
    for (std::size_t i = 0; i < sides.size(); ++i) co_await readMenusRight(sides[i].id);
    co_await takeEntryPictures(startTime, start, true, *chevron);
    if (backdropGeneration != generation && isActive && !exiting)
        spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
            if (auto live = weak.lock()) co_await live->retakeCovers("the backdrop changed again");
        });
    done();
}

} // namespace trelis
