// Live mode's start conditions, the immediate start attempt, the loop and idle, the drawn-bars
// check, the re-measure pass with its no-pill hold-off, and the exit sequence.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/DistantPast.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/live/LiveMirrorCadence.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/Captures.h"
#include "platform/EventMonitors.h"
#include "platform/NotificationCenter.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;
using livetext::ids;
using livetext::milliseconds;
using livetext::seconds;

// --- Start conditions --------------------------------------------------------------------------

Task<std::optional<std::string>> LiveMirror::startBlockedWhy() {
    // Returns nothing when live mode may start, otherwise the reason, which the loop logs when it
    // changes. The local state is checked first and the engine is asked after that, so a pass that
    // is blocked anyway costs no engine call.
    auto self = hub();
    if (!self) co_return std::string("no app state");
    if (WallClock::now() < retryNotBefore) co_return holdOffWhy;
    const auto& desktop = self->environment().desktop;
    const bool granted = desktop.captures && desktop.captures->preflightScreenCaptureAccess();
    const bool without = self->environment().defaults->boolValue("trelis.debug.withoutScreenRecording").value_or(false);
    if (!granted || without) co_return std::string("no Screen Recording");
    auto all = screens();
    // Captures self by reference, so after the await below it works on the pointer read anew from
    // the hub. It must not be called between the reset and that new read.
    auto conceals = [&](const Screen& screen) {
        auto identity = screen.screenNumber ? DisplayUUID::displayUUID(desktop, *screen.screenNumber) : std::nullopt;
        return self->settings->displayBehavior(identity) != DisplayBehavior::alwaysShowAll;
    };
    if (std::ranges::none_of(all, conceals)) co_return std::string("no display conceals — every display shows all its icons");
    if (barIsOut()) co_return std::string("the bar is out");
    if (std::holds_alternative<RehideStateMachine::State::Transitioning>(self->rehide->state.value))
        co_return std::string("a transition runs");
    if (self->panelPresenter && self->revealPresenter == self->panelPresenter) co_return std::string("the panel is up");
    // While the coordinator has a lift, a cover or a picture pass under way, the bar on screen is
    // not the plain concealed one, and a picture taken now would show the wrong thing.
    auto& coordinator = self->transitions();
    if (coordinator.busyReason()) co_return std::string("a lift has the bar");
    if (coordinator.liftsInFlight > 0 || coordinator.lift.liftEnding || coordinator.lift.liftCover)
        co_return std::string("a cover is still up");
    if (coordinator.barHold) co_return std::string("a picture pass has the bar");
    if (!chevronFrame()) co_return std::string("no chevron window");
    auto engine = self->engine;
    self.reset();
    const bool holds = co_await engine->holdsAssertion();
    if (!holds) co_return std::string("no assertion held — the pill shows on its own");
    self = hub();
    if (!self) co_return std::string("no app state");

    // A reading up to half a second old will do for a check repeated this often; enter reads again
    // with age 0 before it decides which displays to stand aside.
    auto barless = readBarlessDisplays(0.5);
    if (!barless.empty()) {
        std::vector<std::pair<DisplayID, bool>> pairs;
        for (const auto& screen : screens())
            if (screen.screenNumber) pairs.push_back({*screen.screenNumber, conceals(screen)});
        const bool separate = desktop.displays->screensHaveSeparateSpaces();
        // The start can go ahead past a barless display if displays have separate Spaces and at
        // least one that conceals still has its bar. With display 1 concealing and drawn and
        // display 2 barless it goes on; if display 1 shows all its icons and display 2 is the one
        // that conceals, it is blocked.
        const bool allConcealingBarless = std::ranges::all_of(
            pairs, [&](const auto& pair) { return !pair.second || barless.contains(pair.first); });
        if (!separate || allConcealingBarless) co_return "no bar drawn on display " + ids(barless) + " (a full-screen app)";
        if (auto p = pointer())
            if (auto top = displayAtTop(screenFrames(barless), *p, 50))
                co_return "the pointer is at the top of display " + std::to_string(*top) +
                    ", which has no bar drawn — its bar may be down";
    }
    // A bar that has just come back may be a hover over a full-screen app, so it has to stay a
    // while first. If it returned within 3 s of a Space change, before or after, 2 s are enough,
    // otherwise 10 s. With no time noted, distantPast makes the wait count as over.
    if (barsBack.empty()) co_return std::nullopt;
    const auto since = barsBackSince.value_or(distantPast());
    const bool near = std::abs(seconds(since - lastSpaceChange)) < 3;
    const double wait = near ? 2 : 10;
    if (seconds(WallClock::now() - since) >= wait) {
        barsBack.clear();
        co_return std::nullopt;
    }
    co_return "display " + ids(barsBack) + "'s bar is back" + (near ? " with the Space" : ", no Space change (a hover?)") +
        " — waiting " + livetext::whole(wait) + "s for it to stay";
}

// Starts live mode without waiting for the loop's next pass. kicking is set before the task is
// spawned, so further calls don't queue a second one. A loop must be running, since it is the loop
// that re-measures and leaves live mode afterwards.
void LiveMirror::kickLoop() {
    auto self = hub();
    if (!self || !self->settings->showLiveActivities || !wanted || !loop.isValid()) return;
    if (isActive || entering || exiting || handingOver || kicking) return;
    kicking = true;
    spawnDetached(RunLoop::main(), [live = shared_from_this()]() -> Task<void> { co_await live->kickTask(); });
}

// The state may have changed between the spawn and this first line, so it is tested again. Each
// way out has to clear kicking, or no later kick would get through. A blocked start is not logged
// here; the loop does that.
Task<void> LiveMirror::kickTask() {
    if (!wanted || isActive || entering) {
        kicking = false;
        co_return;
    }
    if (auto why = co_await startBlockedWhy()) {
        kicking = false;
        co_return;
    }
    lastBlockedWhy.clear();
    co_await enter();
    patchStraysUnlessHandingOver();
    co_await leaveIfDisplaysChanged();
    kicking = false;
}

// --- The loop ------------------------------------------------------------------------------------

Task<void> LiveMirror::loopTask(std::weak_ptr<LiveMirror> weak) {
    // The strong pointer lives for one pass and is dropped before the sleep, so the loop doesn't
    // keep live mode alive; once the object is gone the next lock fails and the task ends. A pass
    // does no work while a start, an exit or a handover is under way.
    while (true) {
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        if (!self->entering && !self->exiting && !self->handingOver) {
            auto app = self->hub();
            const bool setting = app && app->settings->showLiveActivities;
            app.reset();
            if (self->wanted && setting) {
                if (!self->isActive) {
                    auto why = co_await self->startBlockedWhy();
                    if (why) {
                        if (*why != self->lastBlockedWhy) {
                            self->lastBlockedWhy = *why;
                            self->log("livemirror: waiting to enter — " + *why);
                        }
                    } else {
                        self->lastBlockedWhy.clear();
                        self->allOffClock.clear();
                        co_await self->enter();
                        // The enter routine's tail.
                        self->patchStraysUnlessHandingOver();
                        co_await self->leaveIfDisplaysChanged();
                    }
                } else if (auto reason = self->checkBarsDrawn(1.0, std::nullopt)) {
                    co_await self->exit(*reason);
                } else {
                    co_await self->remeasure();
                    if (self->standDownCheck()) {
                        self->standDownPillsOff();
                        co_await self->exit("every pill is turned off");
                    }
                }
            } else if (!self->isActive) {
                self->idle();
                co_return;
            } else {
                co_await self->exit(setting ? "activity ended" : "setting turned off");
            }
        }
        // A mirror with a place or look candidate is waiting for another reading to settle it, so
        // the next pass comes after 60 ms instead of 250 ms. Dropped and provisional mirrors don't
        // speed it up.
        const bool quick = self->isActive && !self->entering && !self->exiting && !self->handingOver &&
                           std::ranges::any_of(allMirrors(self->sides), [](const PillMirror& m) {
                               return !m.dropped && !m.provisional && (m.placeCandidate || m.lookCandidate);
                           });
        self.reset();
        (void)co_await sleepFor(quick ? 60ms : 250ms);
    }
}

void LiveMirror::idle() {
    log("livemirror: idle — loop, order keeper and observers stopped");
    loop.cancel();
    loop = {};
    orderKeeper.cancel();
    orderKeeper = {};
    ConcealGhostOverlay::onCoverUp = nullptr;
    // Each observer is removed from the notification centre it belongs to, which can be reached
    // just while the hub exists. The tokens below are reset either way.
    if (auto self = hub()) {
        const auto& desktop = self->environment().desktop;
        if (screenObserver && desktop.defaultCenter) desktop.defaultCenter->removeObserver(*screenObserver);
        if (spaceObserver && desktop.workspaceCenter) desktop.workspaceCenter->removeObserver(*spaceObserver);
        if (activateObserver && desktop.workspaceCenter) desktop.workspaceCenter->removeObserver(*activateObserver);
        if (themeObserver && desktop.distributedCenter) desktop.distributedCenter->removeObserver(*themeObserver);
    }
    screenObserver.reset();
    spaceObserver.reset();
    activateObserver.reset();
    themeObserver.reset();
    wallpaperWatch.reset();
    clockLoop.cancel();
    clockLoop = {};
    // With the kept pictures gone, the next start waits the longer 0.2 for a quiet bar and takes
    // new captures.
    kept.clear();
    remembered.clear();
    keptPictures.clear();
    resetRunState();
}

// Runs without suspending, so the covers are gone when it returns. quitting is set first: it stops
// new starts, and a start already suspended meets it at its next abort check.
void LiveMirror::quit() {
    quitting = true;
    wanted = false;
    for (const auto& side : sides)
        for (const auto& set : side.ghostSets()) set.finish();
    sides.clear();
    ConcealGhostOverlay::liveCoversUp = false;
    if (auto self = hub()) self->transitions().liveModeActive = false;
    isActive = false;
    lastChevron.reset();
    idle();
}

// maxAge says how old a reading of the bars may be, and 0 is used where a stale one would matter.
// The verdict itself is in barsDrawnAt, which works on any set it is given.
std::optional<std::string> LiveMirror::checkBarsDrawn(double maxAge, std::optional<double> pointerBand, bool skipPointer) {
    return barsDrawnAt(readBarlessDisplays(maxAge), pointerBand, skipPointer);
}

// Gives a reason when the sides no longer match the bars on screen, in a fixed order: a side
// without a bar, a stood-aside display whose bar is back, a recorded pointer hit, then the pointer
// within the band. With display 2 stood aside and a side on 3, barless {2, 3} reports display 3,
// and an empty set reports that 2 is drawn again.
std::optional<std::string> LiveMirror::barsDrawnAt(const std::set<DisplayID>& barless, std::optional<double> pointerBand,
                                                   bool skipPointer) {
    std::set<DisplayID> covered;
    for (auto id : barless)
        if (hasSide(id)) covered.insert(id);
    if (!covered.empty()) return "no bar drawn on display " + ids(covered) + " (a full-screen app)";
    std::set<DisplayID> back;
    for (auto id : stoodAside)
        if (!barless.contains(id)) back.insert(id);
    if (!back.empty()) return "display " + ids(back) + "'s bar is drawn again, with no cover there";
    if (asideHit)
        return "the pointer reached the top of display " + std::to_string(*asideHit) +
               ", its bar comes down with no cover there";
    if (pointerBand && !skipPointer)
        if (auto p = pointer())
            if (auto top = displayAtTop(screenFrames(stoodAside), *p, *pointerBand))
                return "the pointer is at the top of display " + std::to_string(*top) +
                       ", which has no cover — its bar may be down";
    return std::nullopt;
}

// --- The re-measure pass -------------------------------------------------------------------------

Task<void> LiveMirror::remeasure() {
    // One pass over a running live mode. Nearly every step awaits, so indexes and the state are
    // tested again after each one. The order counts: the covers follow the chevron first, so the
    // pill work after it runs against covers that fit.
    auto self = hub();
    if (!self) co_return;
    self.reset();
    const int t = ++tickCount;
    // Holds this object until the pass has ended, as it could otherwise be destroyed while a step
    // is suspended.
    const auto pass = shared_from_this();

    // The chevron.
    if (auto frame = chevronFrame(); frame && lastChevron &&
                                     (std::abs(frame->minX() - lastChevron->minX()) > 0.5 ||
                                      std::abs(frame->minY() - lastChevron->minY()) > 0.5)) {
        log("livemirror: re-measure — chevron " + livetext::whole(lastChevron->minX()) + " → " +
            livetext::whole(frame->minX()));
        lastChevron = *frame;
        bool failed = false;
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const bool out = sides[i].showsAll || (hiddenOut && hiddenOut->displays.contains(sides[i].id));
            if (out) co_await walk(i, true, true);
            if (i >= sides.size()) break;
            auto& side = sides[i];
            // Where Hidden shows, the cover ends at its run (past a shown gap), else at the chevron.
            const double end = hiddenRunStart(side, *frame);
            const bool built = buildCover(side, "chevron moved", false, side.coverMinX, end - 1);
            if (side.showsAll) noteAlwaysRun(side);
            else if (!built) failed = true;
        }
        if (failed)
            spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
                if (auto live = weak.lock()) co_await live->retakeCovers("the « moved past the picture");
            });
    }
    if (!wallpaperWatch) watchWallpaper();
    // The time test comes first, so backdropChanged runs at most every 2 s. It stamps the time
    // itself, and its result starts the retake.
    if (seconds(WallClock::now() - surfaceCheckedAt) >= 2 && backdropChanged())
        spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
            if (auto live = weak.lock()) co_await live->retakeCovers("the wallpaper or appearance changed");
        });

    for (std::size_t i = 0; i < sides.size(); ++i) {
        const auto now = WallClock::now();
        const auto& display = sides[i];
        // The pass number and the side's state decide which steps are due, so costly ones are left
        // out of most quiet passes. display refers into sides and is read here, before the first
        // await; the steps are kept by value.
        const auto steps = LiveMirrorCadence::forPass(
            t, {.straysMended = display.patch || display.gapAttached,
                .showsAll = display.showsAll,
                .realMirror = display.foundPills(),
                .needsDiscovery = display.needsDiscovery,
                .lookingEagerly = now < lookEagerlyUntil,
                .busy = std::ranges::any_of(display.mirrors, [&](const PillMirror& m) { return m.isUnsettled(now); }),
                .aloneFresh = display.aloneFresh,
                .gapShown = display.gap.has_value()});
        if (steps.walk) {
            co_await walk(i, true, false);
            // After a walk the whole pass ends if live mode is being left, since patching would
            // then work on covers that are on their way out.
            if (!isActive || entering || exiting || handingOver) co_return;
            if (i < sides.size()) patchStrays(sides[i], false);
        }
        if (i >= sides.size()) break;
        if (steps.discover) co_await discoverPills(i);
        if (i >= sides.size()) break;
        if (sides[i].foundPills() && steps.remeasure)
            co_await remeasurePills(i, steps.found ? "found" : "poll", steps.full);
        if (i >= sides.size()) break;
        const DisplayID id = sides[i].id;
        if (steps.drawAlone) co_await drawAloneIcons(id);
        if (steps.refilmSlid)
            if (auto* s = side(id); s && s->gap) co_await refilmSlidIcons(id);
        // If sides was rebuilt during the awaits, the same index may mean another display.
        // Comparing the id ends the round instead of carrying on with the wrong side.
        if (i >= sides.size() || sides[i].id != id) break;
    }

    // Keep the cover windows alive.
    const auto hourAhead = MonotonicClock::now() + 3600s;
    // Each pass moves the overlays' end to an hour ahead and never brings a later end forward. If
    // the passes stop, the end is no longer moved.
    for (const auto& side : sides)
        for (const auto& set : side.ghostSets())
            for (const auto& overlay : set.overlays)
                if (overlay->safetyEnd < hourAhead) overlay->safetyEnd = hourAhead;

    // Hidden out goes back once the pointer has left the bar.
    if (hiddenOut) {
        auto app = hub();
        const auto* buttons = app ? app->environment().desktop.pointer : nullptr;
        const bool buttonDown = buttons && buttons->pressedMouseButtons() != 0;
        const auto previous = hiddenOut;
        // The pointer near the top or a pressed button restarts the clock, so an open menu or a
        // drag isn't cut off. The first pass without either just notes the time, and a later one
        // puts Hidden back after rehideDelay, or 0.2 s if that is shorter or the app is gone.
        if (pointerNearTopOfScreen() || buttonDown) {
            hiddenOut->outSince.reset();
            setHiddenOut(previous);
        } else if (!hiddenOut->outSince) {
            hiddenOut->outSince = WallClock::now();
            setHiddenOut(previous);
        } else if (seconds(WallClock::now() - *hiddenOut->outSince) >=
                   std::max(app ? app->settings->rehideDelay : 0.0, 0.2)) {
            app.reset();
            // Hidden back tells what follows its own change.
            co_await hiddenBack("the pointer left the bar");
        }
    }

    // True means exit has already run and cleared the sides, so there is nothing left to
    // summarise.
    if (co_await noPillStep()) co_return;

    if (seconds(WallClock::now() - lastSummaryAt) > 10) {
        const auto elapsed = livetext::whole(seconds(WallClock::now() - lastSummaryAt));
        lastSummaryAt = WallClock::now();
        for (const auto& side : sides) {
            std::string pills;
            for (const auto& mirror : side.mirrors) {
                std::string texts;
                for (const auto& text : mirror.texts) texts += (texts.empty() ? "\"" : ", \"") + text + "\"";
                pills += std::string(pills.empty() ? "\"" : ", \"") + mirror.key + " [" + texts + "]\"";
            }
            log("livemirror: display " + std::to_string(side.id) + " " + elapsed + "s — snapshots " +
                std::to_string(side.snapshots) + " so far, pills [" + pills + "]");
        }
    }
    (void)pass;
}

// True when live mode was left for want of a pill.
Task<bool> LiveMirror::noPillStep() {
    // One tracked mirror that isn't provisional clears all the counts, so the hold-off starts
    // again from its shortest. Otherwise live mode stays up to 10 s without a pill before it
    // leaves, and the wait before the next try grows each time.
    if (std::ranges::any_of(allMirrors(sides), [](const PillMirror& m) { return m.tracked() && !m.provisional; })) {
        noPillSince.reset();
        emptyStrikes = 0;
        noPillStrikesAwake = 0;
        playbackTry = false;
        co_return false;
    }
    if (!noPillSince) {
        noPillSince = WallClock::now();
        co_return false;
    }
    if (seconds(WallClock::now() - *noPillSince) <= 10) co_return false;
    ++emptyStrikes;
    auto app = hub();
    const bool locked = app && app->environment().desktop.session && isScreenLocked(*app->environment().desktop.session);
    // Time spent behind a locked screen or on a try made for playback says little about the
    // activities, so those don't count towards the two strikes that drop them below.
    if (!locked && !playbackTry) ++noPillStrikesAwake;
    playbackTry = false;
    // 60 s doubling to a cap of 600 s; the exponent is capped first so it never overflows.
    const int holdOff = std::min(60 << std::min(emptyStrikes - 1, 4), 600);
    retryNotBefore = WallClock::now() + std::chrono::seconds(holdOff);
    noPillHold = true;
    holdOffWhy = "no pill was found last time — holding off (a new activity or playback ends the hold-off)";
    log("livemirror: no pill to mirror for 10s — leaving live mode, not trying again for " + std::to_string(holdOff) + "s");
    // With the camera or microphone live, the system's pill should have come: it did not survive.
    if (app && app->extras && app->extras->cameraOrMicLive())
        app->noteSystemPillSurvivesAssertion(false, "the assertion was down with the camera or mic live and no pill came");
    app.reset();
    co_await exit("no pill to mirror");
    // Comes after the exit, so live mode is already down when the app drops its activities. The
    // hub is read again because the exit awaited.
    if (noPillStrikesAwake >= 2)
        if (auto again = hub()) again->dropLiveActivitiesFromBefore();
    co_return true;
}

// --- Exit ------------------------------------------------------------------------------------------

Task<void> LiveMirror::exit(std::string why) {
    // Takes live mode down with the covers standing until the assertion is back, so the icons
    // coming and going aren't seen. exiting is raised before the first await and cleared as the
    // last step; in between, kickLoop, the loop and a second exit all turn back.
    auto self = hub();
    if (!self || !isActive || exiting) co_return;
    exiting = true;
    ++changes;
    // The engine takes the assertion back even if the hub goes meanwhile.
    auto engine = self->engine;
    self.reset();
    const auto previous = std::exchange(hiddenOut, std::nullopt);
    setHiddenOut(previous);
    const auto start = MonotonicClock::now();
    log("livemirror: exit — " + why);
    mirrorsLeaving = true;
    noteSystemPillMirrored(false);
    for (auto& side : sides)
        for (auto& mirror : side.mirrors) fadeMirror(mirror, false);
    dropBarlessCovers("exit");
    liftedReturn.cancel();
    kept.clear();
    remembered.clear();
    keptPictures.clear();
    // A pill card left open would stay over the bar once the covers go: its pill is pressed.
    co_await closeOpenCard("exit");
    // A cover that was lifted aside has to be back in front before the assertion returns, or the
    // icons would be seen leaving.
    if (coverLifted) {
        coverLifted = false;
        orderCovers(true, "exit");
    }
    for (auto& side : sides) {
        side.trailing.cancel();
        side.trailing = {};
        log("livemirror: display " + std::to_string(side.id) + " " + std::to_string(side.snapshots) +
            " snapshot(s) this run");
    }
    // Each cover is readied for the bar as it will look once concealed again: predictedRight gives
    // the expected end, and a concealing side's cover is widened to the full right edge of its
    // picture. Sides without a drawn bar are passed over.
    for (auto& side : sides) {
        if (barlessDisplays.contains(side.id)) continue;
        // A display that shows all its icons ends at its run (past a shown gap), any other at the «.
        if (lastChevron)
            side.predictedRight =
                (side.showsAll && side.runEdge ? hiddenRunStart(side, *lastChevron) : chevronOn(side, *lastChevron)) - 1;
        if (!side.showsAll && side.picture)
            buildCover(side, "exit", true, side.coverMinX, side.picture->windowFrame.maxX());
    }
    fadePatchesOut();
    // The covers stay up across this await. The engine pointer was copied at the top, so this runs
    // even if the hub is gone by now.
    co_await engine->holdLift(false);
    log("livemirror: assertion back at " + std::to_string(milliseconds(MonotonicClock::now() - start)) + "ms");
    self = hub();
    if (self) self->transitions().liveModeActive = false;
    ConcealGhostOverlay::liveCoversUp = false;
    resetRunState();
    // Set again after the reset of the run state, so it holds while the covers step down.
    mirrorsLeaving = true;
    // The covers are collected before sides is cleared. The coordinator takes them down in its own
    // step; without a hub they are finished here, so no cover is left standing over the bar.
    std::vector<GhostSet> covers;
    for (const auto& side : sides)
        if (side.cover) covers.push_back(*side.cover);
    if (self) {
        auto stepping = self->transitions().liveModeStep(std::move(covers));
        self.reset();
        co_await std::move(stepping);
    } else {
        for (const auto& cover : covers) cover.finish();
    }
    // The sides, isActive and the chevron go after the covers have stepped down, and exiting is
    // cleared last, so a new start can't begin on a half-finished exit.
    sides.clear();
    isActive = false;
    lastChevron.reset();
    log("livemirror: exit done in " + std::to_string(milliseconds(MonotonicClock::now() - start)) + "ms");
    exiting = false;
}

} // namespace trelis
