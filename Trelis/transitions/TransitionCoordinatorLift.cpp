// The coordinator's side of a Live Activities lift: the lift state, the picture of the concealed
// bar kept before the lift, and the cover that hides the bar while it goes back after the lift.

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/transitions/HeldBarRules.h"
#include "core/bar/MenuBarGeometry.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <limits>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// A lift request that no reveal took within this time is stale.
constexpr auto requestLife = 3s;

} // namespace

// True while lifted, or while a request is younger than requestLife: one 2.9 s old counts, one 3 s
// old does not. An expired request stays stored but no longer counts.
bool TransitionCoordinator::liftInFlight() const {
    RunLoop::assertMainThread();
    return lift.lifted || (lift.liftRequestedAt && MonotonicClock::now() - *lift.liftRequestedAt < requestLife);
}

// The exchange clears the request whatever its age, so it can be taken only once. A stale or
// absent one returns false and leaves lift.lifted unchanged.
bool TransitionCoordinator::takeLiftRequest() {
    RunLoop::assertMainThread();
    const auto requested = std::exchange(lift.liftRequestedAt, std::nullopt);
    if (!requested || !(MonotonicClock::now() - *requested < requestLife)) return false;
    lift.lifted = true;
    return true;
}

// Chooses the picture for the later re-hide: the idle one if it fits, otherwise a capture if the
// bar is concealed, otherwise none. It has to run before the lift, while the bar still looks as
// the cover must show it.
Task<void> TransitionCoordinator::prepareLiftPicture() {
    RunLoop::assertMainThread();
    const auto start = MonotonicClock::now();
    // Cleared first, so an early return leaves no picture from a former lift behind.
    lift.liftPicture.clear();
    auto hub = appState.lock();
    if (!hub) co_return;
    const bool noneRevealed = hub->revealedSections().empty();
    checkBackdrop();
    auto idle = pictureUsable(false);
    // The idle picture holds the extras as they were drawn then.
    const bool sameOwnItems =
        revealCover.revealCoverOwnBar == (hub->extras ? hub->extras->visibleGlyphSignature() : std::string());
    std::string suffix;
    if (!idle.empty()) {
        // Differing own items rule out the idle picture only when nothing is revealed. With
        // sections out, the signature is read from the revealed bar, and a capture would show that
        // bar too, so the idle picture is kept.
        if (sameOwnItems || !noneRevealed) {
            lift.liftPicture = std::move(idle);
            hub->log(sameOwnItems ? "liveactivity: re-hide picture — the idle one, no capture"
                                  : "liveactivity: re-hide picture — the idle one (own items read revealed), no capture");
            co_return;
        }
        suffix = " (the idle one shows other own items)";
    } else if (!noneRevealed) {
        hub->log("liveactivity: re-hide picture — none (the bar is out, no idle picture), the re-hide goes uncovered");
        co_return;
    }
    const auto bar = changingBarRect();
    if (!bar) {
        hub->log("liveactivity: re-hide picture — none (no bar geometry), the re-hide goes uncovered");
        co_return;
    }
    // The zone grows 200 pt to the left while its right edge stays: a bar of 900..1200 is captured
    // as 700..1200.
    const Rect wide = Rect::make(bar->minX() - 200, bar->minY(), bar->width() + 200, bar->height());
    ConcealGhostOverlay::CaptureRequest request;
    request.zone = wide;
    auto capture = ConcealGhostOverlay::captureBar(request);
    lift.liftPicture = co_await std::move(capture);
    hub->log("liveactivity: re-hide picture — captured " + bararithmetic::whole(wide.minX()) + ".." +
             bararithmetic::whole(wide.maxX()) + suffix + " in " +
             std::to_string(heldbars::wholeMilliseconds(MonotonicClock::now() - start)) + "ms");
}

// Turns the kept picture into a cover cropped to the bar on each screen. nullopt means the re-hide
// goes on uncovered, for want of a picture or of a usable crop.
std::optional<TransitionCoordinator::GhostSet> TransitionCoordinator::reHideCoverForLift() {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    // Taking the picture out means it serves one re-hide only, even if no cover comes of it.
    const auto kept = std::exchange(lift.liftPicture, {});
    if (kept.empty()) {
        if (hub) hub->log("liveactivity: re-hide uncovered — no picture kept");
        return std::nullopt;
    }
    const auto* displays = hub ? hub->environment().desktop.displays : nullptr;
    const auto screens = displays ? displays->screens() : std::vector<Screen>{};
    constexpr double farthest = std::numeric_limits<double>::max();
    const double firstRight = screens.empty() ? farthest : screens.front().frame.maxX();
    const auto zone = revealedStripZone();
    // The cover stops 8 pt short of the revealed zone's right end; without a zone only the
    // picture's own edge limits it.
    const double limit = zone ? zone->maxX - 8 : farthest;

    std::vector<BarSnapshot> pieces;
    for (const auto& picture : kept) {
        const Rect& frame = picture.windowFrame;
        auto screen = std::ranges::find_if(
            screens, [&](const Screen& each) { return bararithmetic::intersects(each.frame, frame); });
        if (screen == screens.end()) continue;
        const double shift = screen->frame.maxX() - firstRight;
        // The span is trimmed by 7 pt at each end and moved into first-screen coordinates, because
        // cutToSpan adds the shift back. A frame of 2620..3120 with shift 1920 gives 707..1193;
        // with a limit of 1150 the crop ends up as 2627..3070 on its screen.
        const double from = frame.minX() - shift + 7;
        const double to = std::min(frame.maxX() - shift - 7, limit);
        if (!(from < to)) continue;
        if (auto cut = cutToSpan({picture}, from, to); !cut.empty()) pieces.push_back(cut.front());
    }
    auto cover = pieces.empty() ? std::nullopt : ConcealGhostOverlay::coverUnder(pieces, false, false, 6);
    if (!cover) {
        if (hub) hub->log("liveactivity: re-hide uncovered — the picture won't crop to the bar");
        return std::nullopt;
    }
    // Kept beside the returned value so holdReHideCover can tell by idList whether its cover is
    // still the newest one.
    lift.liftCover = cover;

    std::vector<std::string> spans;
    for (const auto& piece : pieces) spans.push_back(spanText(piece.windowFrame, ".."));
    std::string shortfall;
    const auto firstPiece = std::ranges::find_if(pieces, [&](const BarSnapshot& piece) {
        return !screens.empty() && bararithmetic::intersects(piece.windowFrame, screens.front().frame);
    });
    if (firstPiece != pieces.end() && hub && hub->snapshot.get()) {
        // Finds the leftmost item on the first screen's bar, for the log only. If that item starts
        // at 700 and the cover at 720, the line reports 20pt short.
        std::optional<double> barLeft;
        for (const auto& item : hub->snapshot.get()->items)
            if (item.frame && MenuBarGeometry::isOnBar(*item.frame, firstRight))
                barLeft = std::min(barLeft.value_or(item.frame->minX()), item.frame->minX());
        if (barLeft)
            if (const auto shortBy = bararithmetic::truncated(firstPiece->windowFrame.minX() - *barLeft); shortBy > 0)
                shortfall = ", " + std::to_string(shortBy) + "pt short of the lifted bar's left end";
    }
    if (hub) hub->log("liveactivity: re-hide cover " + cover->idList() + " on " + heldbars::joined(spans) + shortfall);
    return cover;
}

// Waits for the bar to settle after the lift, then hands over from the temporary cover to the held
// ones. Every path ends in endLift, with or without a cover, so the lift does not stay marked as
// ending.
Task<void> TransitionCoordinator::holdReHideCover(std::uint64_t generation, std::optional<GhostSet> cover) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) {
        if (cover) cover->finish();
        lift.liftCover.reset();
        endLift(generation);
        co_return;
    }
    const auto start = MonotonicClock::now();
    auto settle = settleAfterLift(hub, start);
    const long long gone = co_await std::move(settle);
    const auto since = [&] { return std::to_string(heldbars::wholeMilliseconds(MonotonicClock::now() - start)); };
    if (!cover) {
        hub->log("liveactivity: re-hide settled at " + since() + "ms, uncovered");
        endLift(generation);
        co_return;
    }
    // A newer re-hide's cover is left to its own hold-down.
    if (lift.liftCover && lift.liftCover->idList() == cover->idList()) lift.liftCover.reset();
    std::optional<std::vector<WindowInfo>> cache;
    // The held covers are laid before this cover finishes, so the displays to hold are not left
    // bare in between. Pop in both directions keeps the change from being animated.
    auto rehold = keepHeldBarsConcealed(hub->displaysToHold(cache), AnimationRecipe::Move::pop(),
                                        AnimationRecipe::Move::pop());
    co_await std::move(rehold);
    cover->finish();
    hub->log("liveactivity: re-hide cover " + cover->idList() + " down — concealed gone at " + std::to_string(gone) +
             "ms, lifted at " + since() + "ms");
    endLift(generation);
}

// A call with an older generation does nothing, so a late hold-down cannot end a newer lift.
// Otherwise liftEnding is cleared first, so afterPictureHold already finds the lift over.
void TransitionCoordinator::endLift(std::uint64_t generation) {
    RunLoop::assertMainThread();
    if (generation != lift.liftEndGeneration) return;
    lift.liftEnding = false;
    if (auto hub = appState.lock()) hub->afterPictureHold();
}

} // namespace trelis
