/*
 * Keeps the idle picture, a stored image of the concealed bar that can cover a reveal, matched to
 * what the bar looks like now. A backdrop watch leads to checkBackdrop, which compares window
 * signatures and then keeps, parks, restores or drops the picture. A newly measured strip leads to
 * a check that the picture still reaches far enough. pictureUsable is the gate at the time of use,
 * and retakeCoverAtReveal starts or briefly awaits a capture when a picture is lacking. The
 * methods share the revealCover, stripPicture and precapture state, and those that change it
 * assert the main thread or are called from ones that do.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/press/DisplayUUID.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/model/Roster.h"
#include "platform/Backdrop.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace trelis {

namespace {

using bararithmetic::whole;

using namespace std::chrono_literals;

constexpr const char* notificationCenterName = "Notification Center";
constexpr const char* clockSuffix = "::com.apple.menuextra.clock";

// Windows a backdrop signature describes: five numbers each, before the two of the backdrop.
std::size_t windowCount(const std::vector<std::int64_t>& signature) {
    // Three windows give 3 * 5 + 2 = 17 numbers, and (17 - 2) / 5 is 3 again. The guard matters
    // because the size is unsigned: subtracting 2 from a shorter signature would wrap to a huge
    // count.
    return signature.size() < 2 ? 0 : (signature.size() - 2) / 5;
}

} // namespace

// --- Small shared steps -------------------------------------------------------------------------

void TransitionCoordinator::logLine(const std::string& line) const {
    if (auto hub = appState.lock()) hub->log(line);
}

Rect TransitionCoordinator::joined(const Rect& a, const Rect& b) {
    const double minX = std::min(a.minX(), b.minX());
    const double minY = std::min(a.minY(), b.minY());
    return Rect::make(minX, minY, std::max(a.maxX(), b.maxX()) - minX, std::max(a.maxY(), b.maxY()) - minY);
}

// Puts the windows first and the backdrop after them. checkBackdrop builds its signatures in the
// same order, and they are compared number by number, so the two must stay alike.
std::vector<std::int64_t> TransitionCoordinator::backdropOver(std::optional<Rect> rect,
                                                              const std::optional<std::vector<WindowInfo>>& windowList) {
    auto signature = ConcealGhostOverlay::windowsOverBar(rect, windowList, false);
    auto backdrop = ConcealGhostOverlay::backdropSignature();
    signature.insert(signature.end(), backdrop.begin(), backdrop.end());
    return signature;
}

// Gives nullopt both without a hub and without the hook. pictureUsable compares the optional
// itself, so a picture stored with no display still matches while none is known.
std::optional<TransitionCoordinator::DisplayID> TransitionCoordinator::lastMouseDownDisplay() const {
    auto hub = appState.lock();
    if (!hub || !hub->clockRelayMouseDownDisplay) return std::nullopt;
    return hub->clockRelayMouseDownDisplay();
}

// Returns the window numbers of the open panel. An empty result means it is closed or that the
// window list could not be read.
std::vector<std::uint32_t> TransitionCoordinator::notificationCenterIsOpen() {
    const auto& services = ConcealGhostOverlay::services;
    if (!services.desktop.windows) return {};
    auto list = services.desktop.windows->onScreenWindows();
    if (!list) return {};
    const auto centrePID = services.notificationCenterPID ? services.notificationCenterPID() : std::nullopt;
    std::vector<std::uint32_t> numbers;
    for (const auto& entry : *list) {
        // The process id decides whenever it is known, and the owner's name is consulted just when
        // it is not.
        const bool centre = centrePID ? entry.ownerPID && *entry.ownerPID == *centrePID
                                      : entry.ownerName && *entry.ownerName == notificationCenterName;
        // A window without a number or with empty bounds shows nothing on screen, so it does not
        // count as an open panel.
        if (!centre || !entry.number || !entry.bounds || entry.bounds->isEmpty()) continue;
        numbers.push_back(*entry.number);
    }
    return numbers;
}

// The parked copy goes too, otherwise checkBackdrop could bring back a picture that has just been
// ruled out. The wanted flag tells the next reveal whether to take a new one.
void TransitionCoordinator::dropIdlePicture(bool wanted) {
    revealCover.revealCoverSnapshot.clear();
    revealCover.revealCoverTakenRect.reset();
    revealCover.revealCoverWanted = wanted;
    precapture.parkedCover.reset();
}

// --- Backdrop watch -----------------------------------------------------------------------------

void TransitionCoordinator::startBackdropWatch(const DesktopServices& desktop) {
    RunLoop::assertMainThread();
    // A second call changes nothing, and the watch keeps the desktop services it was first given.
    if (precapture.backdropWatch) return;
    // The coordinator owns the watch, so a strong capture here would make a cycle that keeps both
    // alive.
    precapture.backdropWatch = std::make_unique<BackdropWatch>(desktop, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->backdropChanged();
    });
    precapture.backdropWatch->start();
}

void TransitionCoordinator::backdropChanged() {
    RunLoop::assertMainThread();
    // The stored pictures are checked at once, while the held bars below wait for the backdrop to
    // settle.
    checkBackdrop();
    if (!anchor.anchored && heldBars.held.empty()) return;
    // Assigning to the field drops the task that was there, which cancels it. A run of changes
    // less than 700 ms apart thus ends in one check, after the last of them.
    heldBars.heldSettle = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        co_await sleepFor(700ms);  // an interrupted sleep counts as ended
        auto self = weak.lock();
        // The cancel test has to follow the sleep, because a cancelled sleep returns early and
        // would otherwise run straight into the check.
        if (!self || isCancelled()) co_return;
        // The task in the field is this one; dropping it would cancel the task that runs.
        self->heldBars.heldSettle.detach();
        self->heldBars.heldSettle = {};
        self->checkHeldBar("backdrop");
    });
}

void TransitionCoordinator::checkBackdrop() {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) return;
    auto& cover = revealCover;
    auto& strip = stripPicture;
    // With no picture stored or parked there is nothing to compare, so the window list is not
    // read.
    if (cover.revealCoverSnapshot.empty() && strip.revealedStripSnapshot.empty() && !precapture.parkedCover) return;

    const auto* windows = hub->environment().desktop.windows;
    // One reading of the windows serves both signatures and the log text, so they describe the
    // same moment.
    const auto windowList = windows ? windows->onScreenWindows() : std::nullopt;
    const auto backdrop = ConcealGhostOverlay::backdropSignature();
    auto coverSignature = ConcealGhostOverlay::windowsOverBar(changingBarRect(), windowList, false);
    coverSignature.insert(coverSignature.end(), backdrop.begin(), backdrop.end());
    // The strip shares the cover's signature unless it was taken over a rectangle of its own.
    auto stripSignature = coverSignature;
    if (strip.revealedStripBackdropRect) {
        stripSignature = ConcealGhostOverlay::windowsOverBar(strip.revealedStripBackdropRect, windowList, false);
        stripSignature.insert(stripSignature.end(), backdrop.begin(), backdrop.end());
    }

    // A parked picture returns when the backdrop is exactly the one it was taken over and the bar
    // is concealed. A window that opens over the bar and closes again moves the signature from S
    // to T and back to S, and the second S restores the picture without a capture.
    if (cover.revealCoverSnapshot.empty() && precapture.parkedCover &&
        precapture.parkedCover->backdrop == coverSignature && hub->revealedSections().empty()) {
        auto parked = std::move(*precapture.parkedCover);
        cover.revealCoverSnapshot = std::move(parked.snapshot);
        cover.revealCoverBackdrop = std::move(parked.backdrop);
        cover.revealCoverActiveDisplay = parked.display;
        cover.revealCoverUnderPanel = parked.underPanel;
        precapture.parkedCover.reset();
        cover.revealCoverWanted = false;
        logLine("backdrop: back as it was (" + std::to_string(windowCount(coverSignature)) +
                " window(s)) — cover restored, no capture");
    }

    // A missing picture counts as unchanged, since there is nothing to invalidate. One restored
    // just above matches by construction.
    const bool coverUnchanged = cover.revealCoverSnapshot.empty() || cover.revealCoverBackdrop == coverSignature;
    // The strip's finish depends on the backdrop just while it has no background of its own. Once
    // revealedStripBackground is filled, later changes no longer touch it here.
    const bool finishCounts = !strip.revealedStripSnapshot.empty() && strip.revealedStripBackground.empty();
    const bool finishUnchanged = !finishCounts || strip.revealedStripBackdrop == stripSignature;
    if (coverUnchanged && finishUnchanged) return;

    const bool revealed = !hub->revealedSections().empty();
    // The cover picture can serve as the strip's background if both were taken over the same
    // backdrop, which saves the strip picture from being dropped.
    const bool asCutOut = !finishUnchanged && !cover.revealCoverSnapshot.empty() &&
                          cover.revealCoverBackdrop == strip.revealedStripBackdrop;
    const auto what = coverUnchanged
                          ? ConcealGhostOverlay::backdropChangeText(strip.revealedStripBackdrop, stripSignature, windowList)
                          : ConcealGhostOverlay::backdropChangeText(cover.revealCoverBackdrop, coverSignature, windowList);
    const std::string coverVerdict = coverUnchanged ? "kept" : revealed ? "dropped" : "dropped, retake on approach";
    const std::string finishVerdict = finishUnchanged ? "kept" : asCutOut ? "kept as a cut-out" : "dropped";
    logLine("backdrop: changed under the bar (" + std::to_string(windowCount(coverSignature)) + " window(s): " + what +
            ") — cover " + coverVerdict + ", finish " + finishVerdict);

    // Must come before the cover picture is moved into the parking place below, because the
    // cut-out copies from it.
    if (!finishUnchanged) {
        if (asCutOut) strip.revealedStripBackground = cover.revealCoverSnapshot;
        else dropStripPicture();
    }
    if (coverUnchanged) return;
    // With sections out, nothing is parked and no retake is asked for. With the bar concealed, the
    // picture is parked together with its signature, display and panel state, all of which a
    // restore needs.
    if (revealed) {
        precapture.parkedCover.reset();
    } else {
        precapture.parkedCover = Precapture::Parked{std::move(cover.revealCoverSnapshot), cover.revealCoverBackdrop,
                                                    cover.revealCoverActiveDisplay, cover.revealCoverUnderPanel};
    }
    // A vector that has been moved from holds unspecified content, and the emptiness tests
    // elsewhere rely on this one being truly empty.
    cover.revealCoverSnapshot.clear();
    cover.revealCoverWanted = !revealed;
}

// --- Precapture scheduling ----------------------------------------------------------------------

void TransitionCoordinator::schedulePrecapture(bool followsConceal) {
    RunLoop::assertMainThread();
    // The earlier run is cancelled and the generation raised, so a run that is still winding down
    // can be told from the current one by its number.
    precapture.precaptureTask.cancel();
    const auto generation = ++precapture.precaptureGeneration;
    // Set before the task starts, so that retakeCoverAtReveal sees a capture under way as soon as
    // this returns.
    precapture.precaptureInFlight = true;
    precapture.precaptureFollowsConceal = followsConceal;
    precapture.precaptureTask =
        spawn(RunLoop::main(), [self = shared_from_this(), generation, followsConceal]() -> Task<void> {
            auto run = self->precaptureRun(generation, followsConceal);
            co_await std::move(run);
        });
}

Task<void> TransitionCoordinator::retakeAfterPanelClick() {
    RunLoop::assertMainThread();
    co_await sleepFor(800ms);  // an interrupted sleep counts as ended
    // A picture taken with the panel closed is left in place. A missing one, or one taken under
    // the open panel, is replaced.
    if (revealCover.revealCoverSnapshot.empty() || revealCover.revealCoverUnderPanel) schedulePrecapture(false);
}

// Items that a show rule has put on the bar although their assigned section is not the visible
// one. Without a hub the set is empty.
std::set<ItemID> TransitionCoordinator::ruleShownHidden() const {
    auto hub = appState.lock();
    if (!hub) return {};
    const auto& assignments = hub->settings->sectionModel.assignments;
    std::set<ItemID> hidden;
    for (const auto& item : boot.ruleShown)
        if (Roster::section(item, assignments) != Section::visible) hidden.insert(item);
    return hidden;
}

// --- Zones of the strip and the changing bar ------------------------------------------------------

std::optional<Rect> TransitionCoordinator::concealedStripZone() const {
    const auto& strip = revealCover.lastConcealedStripRect;
    if (!strip) return std::nullopt;
    // Takes the leftmost of three guesses: 36 points per concealable item, the strip as measured,
    // and the widest strip seen. With a strip of 1300..1400, 5 items and a widest start of 1250,
    // these are 1220, 1300 and 1250, so left is 1220.
    const double left = std::min({strip->maxX() - 36.0 * stripMeasure.concealableCount, strip->minX(),
                                  stripMeasure.widestStripMinX.value_or(strip->minX())});
    // Leaves 120 points spare on the left and 60 on the right: with left 1220 and a strip ending
    // at 1400, the zone is 1100..1460.
    return Rect::make(left - 120, strip->minY(), strip->maxX() - left + 180, strip->height());
}

std::optional<TransitionCoordinator::StripZone> TransitionCoordinator::revealedStripZone() const {
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) return std::nullopt;
    const auto screens = screensNow();
    // With no screen known the edge is unbounded, so no icon is ruled out for lying too far right.
    const double edge = screens.empty() ? std::numeric_limits<double>::max() : screens.front().frame.maxX();
    const auto& items = hub->snapshot.get()->items;
    auto clock = std::ranges::find_if(items, [](const ObservedItem& item) { return item.id.rawValue().ends_with(clockSuffix); });
    // The clock's left edge is the right end of the zone, so without a drawn clock there is no
    // zone at all.
    if (clock == items.end() || !clock->frame) return std::nullopt;
    std::vector<Rect> onBar;
    for (const auto& item : items)
        if (item.frame && MenuBarGeometry::isOnBar(*item.frame, edge)) onBar.push_back(*item.frame);
    if (onBar.empty()) return std::nullopt;
    const double leftmost = std::ranges::min(onBar, {}, &Rect::minX).minX();
    const auto zone = concealedStripZone();
    const double start = zone ? zone->minX() : leftmost;
    StripZone result;
    // Makes room for the items still concealed, at 40 points each, plus 24 spare. A start of 1100
    // with an icon at 1350 and 5 concealed items gives 1100 - 24 - 200 = 876.
    result.minX = std::min(start, leftmost) - 24 - 40.0 * static_cast<double>(hub->snapshot.get()->concealed.size());
    result.maxX = clock->frame->minX();
    // Serves for its vertical position and height; its horizontal extent is not used by
    // changingBarRect.
    result.row = revealCover.lastConcealedStripRect.value_or(onBar.front());
    return result;
}

std::optional<Rect> TransitionCoordinator::changingBarRect() const {
    std::optional<Rect> revealed;
    // Stops 8 points short of the clock: a zone from 876 with the clock at 1500 becomes 876..1492.
    // Joined with a concealed zone of 1100..1460 it stays 876..1492.
    if (auto zone = revealedStripZone())
        revealed = Rect::make(zone->minX, zone->row.minY(), zone->maxX - 8 - zone->minX, zone->row.height());
    auto concealed = concealedStripZone();
    if (revealed && concealed) return joined(*revealed, *concealed);
    return revealed ? revealed : concealed;
}

// --- The concealed strip and the idle picture's reach -------------------------------------------

void TransitionCoordinator::setLastConcealedStripRect(std::optional<Rect> rect) {
    RunLoop::assertMainThread();
    revealCover.lastConcealedStripRect = rect;
    // Clearing the rectangle leaves the widest measure and the primary screen as they were.
    if (!rect) return;
    if (auto hub = appState.lock()) {
        const auto screens = screensNow();
        if (!screens.empty())
            stripMeasure.stripPrimary = StripMeasure::Primary{DisplayUUID::displayID(screens.front()), screens.front().frame};
    }
    // Moves left but not back: strips starting at 1300, 1250 and 1320 in turn leave it at 1250. It
    // is updated before the reach check, whose zone is computed from it.
    stripMeasure.widestStripMinX = std::min(rect->minX(), stripMeasure.widestStripMinX.value_or(rect->minX()));
    checkIdlePictureReach();
}

void TransitionCoordinator::checkIdlePictureReach() {
    const auto taken = revealCover.revealCoverTakenRect;
    const auto changing = changingBarRect();
    if (!taken || !changing) return;
    const auto zone = concealedStripZone();
    std::string what;
    Rect span;
    // The strip's own zone is tested first and with 1 point of tolerance, the whole changing bar
    // with 6. A picture of 880..1490 still serves a bar of 876..1492, being 4 and 2 points short,
    // but not one that starts at 870.
    if (zone && (zone->minX() < taken->minX() - 1 || zone->maxX() > taken->maxX() + 1)) {
        what = "strip";
        span = *zone;
    } else if (changing->minX() < taken->minX() - 6 || changing->maxX() > taken->maxX() + 6) {
        what = "blink";
        span = *changing;
    } else {
        return;
    }
    logLine("cover: idle picture " + whole(taken->minX()) + ".." + whole(taken->maxX()) + " is short of the " + what +
            " " + whole(span.minX()) + ".." + whole(span.maxX()) + ", retaking");
    // Marks a new picture as wanted without starting a capture here.
    dropIdlePicture(true);
}

// --- Whether the idle picture may serve, and its retake at a reveal -------------------------------

std::vector<TransitionCoordinator::BarSnapshot> TransitionCoordinator::pictureUsable(bool cropped) {
    // Returns the stored picture if it may be shown now, otherwise an empty list with the reason
    // left in lastCoverMiss. A refusal leaves the picture stored, since display or panel may go
    // back to what they were.
    RunLoop::assertMainThread();
    auto& cover = revealCover;
    if (cover.revealCoverSnapshot.empty()) {
        cover.lastCoverMiss = "no picture";
        return {};
    }
    // The first snapshot's time stands for the whole set. At 900 seconds exactly the picture is
    // already too old.
    const double age = Seconds(WallClock::now() - cover.revealCoverSnapshot.front().takenAt).count();
    if (age >= 900) {
        cover.lastCoverMiss = "picture " + whole(age) + "s old, over 900s";
        return {};
    }
    const auto active = lastMouseDownDisplay();
    if (active != cover.revealCoverActiveDisplay) {
        cover.lastCoverMiss = "picture from another active display";
        logLine("cover: picture from another active display (" + std::to_string(cover.revealCoverActiveDisplay.value_or(0)) +
                " → " + std::to_string(active.value_or(0)) + "), not used");
        return {};
    }
    // The picture must match the panel's present state both ways: one taken with the panel open is
    // refused while it is closed, and the reverse.
    const bool panelOpen = !notificationCenterIsOpen().empty();
    if (panelOpen != cover.revealCoverUnderPanel) {
        const std::string state = cover.revealCoverUnderPanel ? "open" : "closed";
        cover.lastCoverMiss = "picture taken with the panel " + state;
        logLine("cover: picture taken with the panel " + state + ", not used");
        return {};
    }
    cover.lastCoverMiss.reset();
    if (cropped) {
        const auto zone = concealedStripZone();
        const auto changing = changingBarRect();
        // Cropping is skipped when the strip is the whole changing bar. If the crop leaves
        // nothing, the full picture is returned instead of an empty list, which callers would take
        // for a refusal.
        if (zone && (!changing || *changing != *zone)) {
            auto cut = BarSnapshot::cropped(cover.revealCoverSnapshot, zone->minX(), zone->maxX());
            if (!cut.empty()) return cut;
        }
    }
    return cover.revealCoverSnapshot;
}

Task<void> TransitionCoordinator::retakeCoverAtReveal(RevealAnimation animation) {
    RunLoop::assertMainThread();
    if (!precapture.precaptureInFlight) {
        // Starts a capture just when there is no picture, one is wanted and the reveal is not the
        // smooth one. In the other cases the reveal goes on without delay.
        if (!revealCover.revealCoverSnapshot.empty() || !revealCover.revealCoverWanted ||
            animation == RevealAnimation::smooth)
            co_return;
        logLine("cover: retaking at the reveal");
        // Sets precaptureInFlight, which makes the waiting loop below apply to this new capture as
        // well.
        schedulePrecapture(false);
    } else if (precapture.precaptureFollowsConceal) {
        logLine("cover: the conceal's picture is still settling — the reveal goes on without it");
        co_return;
    } else if (!revealCover.revealCoverSnapshot.empty()) {
        co_return;
    }
    // Polls every 15 ms for up to about 600 ms. Each pause gives the main loop back, which the
    // capture task needs in order to get on.
    const auto start = MonotonicClock::now();
    while (precapture.precaptureInFlight && MonotonicClock::now() - start < 600ms) co_await pauseFor(15ms);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
    // Running out of time does not cancel the capture. The reveal proceeds, and the picture may
    // still arrive later.
    logLine("cover: waited " + std::to_string(waited) + " ms for the retake — " +
            (revealCover.revealCoverSnapshot.empty() ? "not ready" : "ready"));
}

} // namespace trelis
