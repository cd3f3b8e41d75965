/*
 * Raises a cover picture over the stretch of bar where sections are revealed, and keeps the idle
 * picture it can be made from. raiseBlinkCover first tries to crop that idle picture, which needs
 * no screen capture, and otherwise captures the bar and checks whether the clock moved as a
 * result. The remaining methods decide when the idle picture is retaken: dropping it marks it
 * wanted, press holds put the retake off, and the end of the last hold or a pointer approach
 * schedules it. The state is shared through revealCover, precapture and the press counters, so
 * those methods must agree on what an empty snapshot means.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/ExtrasManager.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trelis {

namespace {

long long msSince(MonotonicInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
}

// Cuts toward zero instead of rounding, so 12.9 is logged as 12.
std::string whole(double points) { return std::to_string(static_cast<long long>(std::trunc(points))); }

std::shared_ptr<BlinkCover> coverFrom(ConcealGhostOverlay::GhostSet set, double minX, double end, double safety,
                                      std::vector<ConcealGhostOverlay::BarSnapshot> pictures,
                                      std::weak_ptr<TransitionCoordinator> coordinator) {
    auto cover = std::make_shared<BlinkCover>();
    cover->current = std::move(set);
    cover->span = {minX, end};
    cover->safety = safety;
    cover->pictures = std::move(pictures);
    // A weak reference, so a cover that is still up does not keep the coordinator alive.
    cover->coordinator = std::move(coordinator);
    return cover;
}

} // namespace

// Returns null when there is no hub, no zone, no stretch to cover or no usable picture; callers
// must be ready to go on without a cover. The timeout is passed on as the cover's safety time.
Task<std::shared_ptr<BlinkCover>> TransitionCoordinator::raiseBlinkCover(std::string tag, double timeout) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) co_return nullptr;
    const auto zone = revealedStripZone();
    if (!zone) co_return nullptr;
    // The hub owns the coordinator; the cover's work keeps it until the cover is up.
    auto self = shared_from_this();
    const auto start = MonotonicClock::now();
    std::weak_ptr<AppState> weakHub = hub;
    // Logging goes through a weak reference because the hub is released before the capture; lines
    // are dropped once it is gone.
    auto say = [weakHub](const std::string& line) {
        if (auto owner = weakHub.lock()) owner->log(line);
    };

    const auto& defaults = hub->environment().defaults;
    if (tag == "clock" && defaults && defaults->boolValue("trelis.debug.blinkNoCover").value_or(false)) {
        say("clock: debug — no cover");
        co_return nullptr;
    }

    // The clock's left edge, less the 2 pt gap before it and the 6 pt the crop reaches beyond.
    const double rightBound = zone->maxX - 8;
    const double minX = zone->minX;
    // A zone narrower than that leaves no stretch to cover: a capture of it would show nothing
    // right and a crop would reach past its own start.
    if (minX >= rightBound) {
        say(tag + ": cover none — no span, ready in " + std::to_string(msSince(start)) + "ms");
        co_return nullptr;
    }

    checkBackdrop();

    std::vector<BarSnapshot> idle;
    // The idle picture shows the bar with nothing revealed, so it is considered only in that
    // state.
    if (hub->revealedSections().empty()) {
        idle = pictureUsable(false);
        const std::string ownBar = hub->extras ? hub->extras->visibleGlyphSignature() : std::string();
        // The app's own glyphs may have changed since the picture was taken. A stale one is
        // dropped and marked for retake, and this call falls through to a capture.
        if (!idle.empty() && revealCover.revealCoverOwnBar != ownBar) {
            say(tag + ": idle picture shows other own items, capturing");
            dropIdlePictureForRetake();
            idle.clear();
        }
    }

    if (!idle.empty()) {
        double end = rightBound;
        // The picture may stop slightly short of the clock. With rightBound at 1392, a picture
        // reaching 1396 gives 1390, 2 pt short, so the cover ends at 1390. One reaching 1390 gives
        // 1384, 8 pt short, so the end stays at 1392 and the crop decides whether the picture will
        // do.
        const double pictureEnd = idle.front().windowFrame.maxX() - 6;
        if (pictureEnd < rightBound && rightBound - pictureEnd <= 4) end = pictureEnd;
        // An idle picture that ends before the zone begins has nothing to crop; the capture below
        // still has its whole stretch.
        auto cropped = end > minX ? BarSnapshot::cropped(idle, minX, end) : std::vector<BarSnapshot>{};
        if (cropped.empty()) {
            say(tag + ": idle picture " + whole(idle.front().windowFrame.minX()) + ".." +
                whole(idle.front().windowFrame.maxX()) + " unusable for " + whole(minX) + ".." + whole(end) +
                ", capturing");
        } else if (auto set = ConcealGhostOverlay::coverUnder(cropped, false, false, timeout)) {
            say(tag + ": cover up from the idle picture, no capture — ready in " + std::to_string(msSince(start)) + "ms");
            co_return coverFrom(std::move(*set), minX, end, timeout, std::move(cropped), weak_from_this());
        }
    }

    // The strong reference is let go so that the hub is not kept alive across the capture and the
    // walks; use weakHub from here on.
    hub.reset();
    // Read before the capture below, so that it reflects earlier captures only. If the indicator
    // is already lit, the clock is not expected to move and the walks are skipped.
    const bool indicatorLit = ConcealGhostOverlay::capturedRecently();
    const Rect row = zone->row;
    auto capturing = ConcealGhostOverlay::captureBar(
        {.zone = Rect::make(minX, row.minY(), rightBound - minX, row.height())});
    auto pictures = co_await std::move(capturing);
    if (pictures.empty()) {
        say(tag + ": cover none — no picture, ready in " + std::to_string(msSince(start)) + "ms");
        co_return nullptr;
    }

    // The capture lights the system's capture indicator, which pushes the clock left a moment
    // later: find where the clock stands now and keep the cover clear of it.
    double anchor = zone->maxX;
    int walks = 0;
    if (!indicatorLit) {
        // At most two looks, each followed by a 40 ms wait if the clock has not moved. The loop
        // ends early once the clock has moved or cannot be found; in the latter case the old
        // anchor stands.
        while (walks < 2) {
            auto walking = engine->freshSnapshot();
            const auto walk = co_await std::move(walking);
            ++walks;
            const auto clock =
                std::ranges::find_if(walk.items, [](const ObservedItem& item) { return AppState::isClockItem(item.id); });
            if (clock == walk.items.end() || !clock->frame) break;
            if (clock->frame->minX() != zone->maxX) {
                anchor = clock->frame->minX();
                break;
            }
            (void)co_await sleepFor(std::chrono::milliseconds(40));
        }
    }

    const double end = anchor - 8;
    const std::string tail = " " + whole(minX) + ".." + whole(end) + " anchor " + whole(zone->maxX) + "→" + whole(anchor) +
                             " after " + std::to_string(walks) + " walk(s)" + (indicatorLit ? ", indicator lit" : "");
    // The first picture runs up to the old edge, so a moved clock needs a new one. If the clock
    // went from 1400 to 1380, the stretch now ends at 1372 instead of 1392.
    if (anchor != zone->maxX) {
        if (end <= minX) {
            say(tag + ": cover none — no span, ready in " + std::to_string(msSince(start)) + "ms");
            co_return nullptr;
        }
        auto again = ConcealGhostOverlay::captureBar({.zone = Rect::make(minX, row.minY(), end - minX, row.height())});
        pictures = co_await std::move(again);
    }
    auto set = ConcealGhostOverlay::coverUnder(pictures, false, false, timeout);
    say(tag + ": cover " + (set ? "up" : "none") + tail + ", ready in " + std::to_string(msSince(start)) + "ms");
    if (!set) co_return nullptr;
    co_return coverFrom(std::move(*set), minX, end, timeout, std::move(pictures), weak_from_this());
}

// Leaves the snapshot empty and wanted, the two things retakeCoverOnApproach looks for. The parked
// cover goes too, so that it is not used in place of a fresh picture.
void TransitionCoordinator::dropIdlePictureForRetake() {
    revealCover.revealCoverSnapshot.clear();
    revealCover.revealCoverWanted = true;
    precapture.parkedCover.reset();
}

// The epoch goes up on both take and end, so a value saved earlier no longer matches after either,
// even when the hold count is back where it was.
void TransitionCoordinator::takePressHold() {
    ++pressHolds;
    ++pressEpoch;
}

void TransitionCoordinator::endPressHold() {
    RunLoop::assertMainThread();
    // Clamped so that an unmatched end cannot push the count below zero and swallow a later hold.
    pressHolds = std::max(pressHolds - 1, 0);
    ++pressEpoch;
    // Only the last hold to end goes on to the retake: going from 2 to 1 returns here, going from
    // 1 to 0 continues.
    if (pressHolds > 0) return;
    if (revealCover.revealCoverSnapshot.empty()) schedulePrecapture(true);
}

void TransitionCoordinator::retakeCoverOnApproach() {
    RunLoop::assertMainThread();
    // Skips when no retake is wanted, one is already running, a picture exists or a press holds
    // the bar, so repeated approaches do not pile up captures.
    if (!revealCover.revealCoverWanted || precapture.precaptureInFlight || !revealCover.revealCoverSnapshot.empty() ||
        pressHolds > 0)
        return;
    auto hub = appState.lock();
    // With a section out, the picture would not show the idle bar.
    if (!hub || !hub->revealedSections().empty()) return;
    hub->log("cover: retaking on approach");
    schedulePrecapture(false);
}

} // namespace trelis
