// Reveals asked while live mode starts or runs, the hand-over to the normal reveal, Hidden out and
// back under live mode, and the walk of one display's bar.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/DistantPast.h"
#include "Trelis/bookkeeping/OverflowToggle.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/RevealRouting.h"
#include "core/model/Roster.h"
#include "platform/Executor.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

using namespace std::chrono_literals;
using livetext::seconds;
using livetext::whole;

namespace {

std::string name(RevealReason reason) { return std::string(toRaw(reason)); }

bool oneOf(RevealReason reason, std::initializer_list<RevealReason> reasons) {
    return std::ranges::find(reasons, reason) != reasons.end();
}

} // namespace

// True means live mode has dealt with the request or parked it; false leaves the reveal to the
// normal path. That is why each call to handOver below is followed by false.
bool LiveMirror::revealAsked(RevealReason reason, const std::set<Section>& sections, Replay how) {
    RunLoop::assertMainThread();
    if (!isActive) return false;
    // A hand-over or exit already under way is not started twice; the request simply goes on to
    // the normal reveal.
    if (handingOver || exiting) return false;
    if (entering) {
        // Once the assertion is down the start can't be abandoned, so the request is parked. There
        // is one slot: a later request replaces an earlier one.
        if (assertionDropped) {
            pendingReveal = PendingReveal{reason, sections, how};
            log("livemirror: reveal(" + name(reason) + ") asked while live mode starts — it runs once live mode has settled");
            return true;
        }
        // With nothing held yet, the start is told to stand down, and the coordinator's flag is
        // cleared before returning so that the reveal about to run doesn't find live mode marked
        // active.
        standDown = true;
        if (auto self = hub()) self->transitions().liveModeActive = false;
        log("livemirror: reveal(" + name(reason) +
            ") asked while live mode prepares — nothing held yet, the start stands down and the reveal runs");
        return false;
    }
    const auto now = WallClock::now();
    if (revealGoesOffBar(reason)) {
        // The same timestamp limits this note and the mirror hover note below to one log line in
        // two seconds between them; the return value doesn't depend on it.
        if (seconds(now - lastHoverNote) > 2) {
            lastHoverNote = now;
            log("livemirror: reveal(" + name(reason) + ") opens the panel — no hand-over, live mode stays");
        }
        return false;
    }
    if (reason == RevealReason::hover)
        if (auto p = pointer())
            for (const auto& side : sides)
                for (const auto& mirror : side.mirrors) {
                    if (mirror.dropped || mirror.containerHidden() || !mirror.global) continue;
                    const auto& g = *mirror.global;
                    // The mirror's frame is grown by 6 on each side: one spanning x 100 to 120
                    // catches a pointer from 94 to 126. Answering true swallows the hover, so the
                    // mirror isn't taken away just before it is clicked.
                    if (p->x >= g.minX() - 6 && p->x <= g.maxX() + 6 && p->y >= g.minY() - 6 && p->y <= g.maxY() + 6) {
                        if (seconds(now - lastHoverNote) > 2) {
                            lastHoverNote = now;
                            log("livemirror: hover on the mirror — no reveal, the pointer is on its way to a click");
                        }
                        return true;
                    }
                }
    // Only a request for exactly Hidden can be met by shortening covers. A wider set, another
    // reason, toggleAll or a lifted cover falls through to the full hand-over at the end.
    if (sections == std::set<Section>{Section::hidden} &&
        oneOf(reason, {RevealReason::hover, RevealReason::statusItem, RevealReason::barDrag}) && how != Replay::toggleAll &&
        !coverLifted) {
        if (auto self = hub()) {
            const auto display = self->displayUnderPointer();
            const auto behavior = self->settings->displayBehavior(DisplayUUID::displayUUID(self->environment().desktop, display));
            if (behavior == DisplayBehavior::alwaysShowAll) {
                // On a display set to show everything, hover and drag are swallowed, while the
                // status item goes on to a full hand-over.
                if (reason != RevealReason::statusItem) return true;
                // setHiddenOut is given the state from before the change and is called after the
                // field has been updated. Each change to hiddenOut in this file keeps that order.
                const auto previous = std::exchange(hiddenOut, std::nullopt);
                setHiddenOut(previous);
                handOver(reason);
                return false;
            }
        }
        // The work suspends, but this method must answer at once, so it runs detached. The shared
        // pointer keeps this object alive until it ends.
        auto bringOut = [this, reason] {
            spawnDetached(RunLoop::main(), [live = shared_from_this(), reason]() -> Task<void> {
                co_await live->revealHiddenOut(reason);
            });
        };
        if (!hiddenOut) {
            bringOut();
            return true;
        }
        // Hidden is out somewhere, but not on the display under the pointer: with it out on
        // display 1 and the pointer on display 2, display 2 is added rather than anything being
        // put back.
        if (auto under = sideUnderPointer();
            under && !sides[*under].showsAll && !hiddenOut->displays.contains(sides[*under].id)) {
            bringOut();
            return true;
        }
        // Here Hidden is already out where the pointer is, so the status item works as a toggle
        // and puts it back. Hover and drag are swallowed with no change.
        if (reason == RevealReason::statusItem)
            spawnDetached(RunLoop::main(), [live = shared_from_this()]() -> Task<void> {
                co_await live->hiddenBack("the « again");
            });
        return true;
    }
    // The hand-over takes the whole bar, so the Hidden out state is ended first; otherwise it
    // would outlive the covers it describes.
    if (hiddenOut) {
        const auto previous = std::exchange(hiddenOut, std::nullopt);
        setHiddenOut(previous);
    }
    handOver(reason);
    return false;
}

// Hide cancels a parked reveal, except a settings preview, which stays pending. Hidden brought out
// under live mode is put back as well.
void LiveMirror::dropPendingReveal() {
    if (pendingReveal && pendingReveal->reason != RevealReason::settingsPreview) {
        log("livemirror: the reveal(" + name(pendingReveal->reason) + ") asked while live mode starts is off — Hide");
        pendingReveal.reset();
    }
    if (hiddenOut)
        spawnDetached(RunLoop::main(), [live = shared_from_this()]() -> Task<void> { co_await live->hiddenBack("Hide"); });
}

// Answers true only if at least one side has a cover and the flag was raised; pressDone must then
// lower it. The short sleep gives the click catchers time to follow the flag before the caller
// goes on.
Task<bool> LiveMirror::letPressClickThrough() {
    if (!isActive || std::ranges::none_of(sides, [](const Side& s) { return s.cover.has_value(); })) co_return false;
    pressPassesClicks = true;
    // The covers' click catchers follow `pressPassesClicks` (the covers' click routing).
    log("livemirror: covers let the press's click through");
    (void)co_await sleepFor(40ms);
    co_return true;
}

void LiveMirror::pressDone() {
    // Harmless when no press was let through, so it can be called whatever letPressClickThrough
    // answered.
    if (!pressPassesClicks) return;
    pressPassesClicks = false;
}

// With no reason or no hub the answer is false, which treats the reveal as one that needs the bar.
bool LiveMirror::revealGoesOffBar(std::optional<RevealReason> reason) const {
    auto self = hub();
    if (!self || !reason) return false;
    return RevealRouting::wantsConfiguredPanel(*reason,
                                               self->displayRevealChoice(*reason).target != RevealTarget::menuBar);
}

// The result is a position in `sides`, good only until that vector changes. Callers that go on to
// suspend turn it into a display id first.
std::optional<std::size_t> LiveMirror::sideUnderPointer() const {
    auto p = pointer();
    if (!p) return std::nullopt;
    for (std::size_t i = 0; i < sides.size(); ++i)
        if (sides[i].screen.frame.contains(*p)) return i;
    return std::nullopt;
}

// --- Hand-over -------------------------------------------------------------------------------------

void LiveMirror::handOver(std::optional<RevealReason> reason) {
    const std::string text = reason ? "reveal(" + name(*reason) + ")" : std::string("a reveal");
    // First of three steps: handOver prepares, revealTakesBar releases the hold, revealLanded ends
    // live mode. `handingOver` marks all of that span and makes new requests and Hidden changes
    // back off; `released` marks its second half.
    handingOver = true;
    ++changes;
    released = false;
    liftedReturn.cancel();
    // Lifted covers are put back up before the pictures go, so the change of assertion happens
    // beneath them.
    if (coverLifted) {
        coverLifted = false;
        orderCovers(true, "hand-over");
    }
    log("livemirror: " + text + " — the bar goes to the normal reveal, pill and mirror away, cover up");
    handOverPictures();
    mirrorsLeaving = true;
    for (auto& side : sides) {
        side.trailing.cancel();
        side.trailing = {};
        for (auto& mirror : side.mirrors) fadeMirror(mirror, false);
    }
    // An open pill card is closed; a click that brought the reveal closes it on its own.
    const bool clickCloses = reason && (*reason == RevealReason::click || *reason == RevealReason::doubleClick ||
                                        *reason == RevealReason::statusItem);
    spawnDetached(RunLoop::main(), [live = shared_from_this(), text, clickCloses] {
        return closeCardAfterHandOver(live, text, clickCloses);
    });
    handOverWatchdog.cancel();
    // The watchdog holds only a weak pointer while it sleeps, so a pending hand-over doesn't keep
    // this object alive. It locks again after each sleep.
    handOverWatchdog = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        self.reset();
        double elapsed = 0;
        while (true) {
            if (!co_await sleepFor(250ms)) co_return;
            elapsed += 0.25;
            auto live = weak.lock();
            // Once `released` is set a reveal has taken the bar, and there is nothing left to
            // undo.
            if (!live || !live->handingOver || live->released) co_return;
            auto app = live->hub();
            const bool concealed = app && app->rehide->state.isConcealed();
            // Time is counted in sleeps of 0.25: a bar still concealed after 12 of them (3 s)
            // means no reveal came. If it isn't concealed, a reveal may be in progress, so it gets
            // until 32 (8 s).
            if ((elapsed >= 3 && concealed) || elapsed >= 8) {
                live->log("livemirror: no reveal came for the hand-over in " + whole(elapsed) + "s — live mode carries on");
                live->handingOver = false;
                live->mirrorsLeaving = false;
                for (auto& side : live->sides) live->layOutMirrors(side);
                co_return;
            }
        }
    });
}

// Second step. A repeated call returns early because `released` is already set, and a reveal that
// never went through revealAsked gets its hand-over here.
Task<void> LiveMirror::revealTakesBar() {
    if (!isActive || entering || exiting || released || !hub()) co_return;
    if (!handingOver) {
        log("livemirror: a reveal is taking the bar with no hand-over under way — handing over now");
        handOver(std::nullopt);
    }
    fadePatchesOut();
    // Set after handOver, which resets it, and before the first suspension, so that a second call
    // or the watchdog can't act while the engine is working.
    released = true;
    handOverWatchdog.cancel();
    ConcealGhostOverlay::liveCoversUp = false;
    auto self = hub();
    if (!self) co_return;
    auto engine = self->engine;
    const bool anchored = self->transitions().anchor.anchored;
    self.reset();
    if (anchored) {
        // The anchored reveal makes no swap of its own for live mode's assertion to ride on.
        co_await engine->holdLift(false);
        log("livemirror: hold released — anchored, the assertion goes back in a swap of its own");
    } else {
        co_await engine->releaseLiftHold();
        log("livemirror: hold released — the reveal's assertion is the swap");
    }
}

Task<void> LiveMirror::revealLanded() {
    // A landing counts only after revealTakesBar has released the hold; any other leaves live mode
    // as it is.
    if (!handingOver || !released) co_return;
    auto self = hub();
    if (!self) co_return;
    // The covers are copied out before `sides` is cleared, because the detached task below takes
    // them down well after live mode has ended.
    std::vector<GhostSet> handedOver;
    std::vector<GhostSet> showingAll;
    for (const auto& side : sides)
        if (side.cover) (side.showsAll ? showingAll : handedOver).push_back(*side.cover);
    sides.clear();
    isActive = false;
    handingOver = false;
    released = false;
    lastChevron.reset();
    resetRunState();
    self->transitions().liveModeActive = false;
    log("livemirror: reveal landed — live mode is off until the re-hide");
    // The old covers stand until the revealed icons have settled under them; on a display that
    // shows all its icons, until the Always Hidden ones have faded unless they came out too.
    spawnDetached(RunLoop::main(), [app = std::move(self), handedOver, showingAll]() -> Task<void> {
        const auto start = MonotonicClock::now();
        const auto since = [&] { return std::to_string(livetext::milliseconds(MonotonicClock::now() - start)); };
        co_await app->waitUntil(2.0, 0.03, 0.15);
        for (const auto& cover : handedOver) cover.finish();
        app->log("livemirror: hand-over cover down at " + since() + "ms");
        if (showingAll.empty()) co_return;
        if (!app->revealedSections().contains(Section::alwaysHidden)) {
            // Waits up to 1.5 s for the engine to stop listing concealed items, then a further 420
            // ms for the fade. `gone` is noted between the two so the log can tell them apart.
            const auto deadline = MonotonicClock::now() + 1500ms;
            while (MonotonicClock::now() < deadline && co_await app->engine->concealedStillListed()) (void)co_await sleepFor(60ms);
            const std::string gone = since();
            (void)co_await sleepFor(420ms);
            app->log("livemirror: show-all display cover held for the Always Hidden icons' fade — gone at " + gone + "ms");
        }
        for (const auto& cover : showingAll) cover.finish();
        app->log("livemirror: show-all display cover down at " + since() + "ms");
    });
}

// --- Hidden out and back -----------------------------------------------------------------------------

Task<void> LiveMirror::revealHiddenOut(RevealReason reason) {
    // Checked again because this runs as a detached task, and live mode may have changed since the
    // request was accepted.
    if (!isActive || entering || exiting || handingOver) co_return;
    std::vector<DisplayID> targets;
    // The display under the pointer is enough if it has Hidden icons to bring out. Over a show-all
    // display, or none, every other display that doesn't show all is taken.
    if (auto under = sideUnderPointer(); under && !sides[*under].showsAll) {
        targets.push_back(sides[*under].id);
    } else {
        for (const auto& side : sides)
            if (!side.showsAll) targets.push_back(side.id);
    }
    // Targets are entered in `displays` before the first suspension, so a repeated hover during
    // the walk finds them here and ends without a second walk.
    std::erase_if(targets, [&](DisplayID id) { return hiddenOut && hiddenOut->displays.contains(id); });
    if (targets.empty()) co_return;
    if (!hiddenOut) {
        const auto previous = hiddenOut;
        hiddenOut = HiddenOut{reason, std::nullopt, {}};
        setHiddenOut(previous);
    }
    {
        const auto previous = hiddenOut;
        hiddenOut->displays.insert(targets.begin(), targets.end());
        setHiddenOut(previous);
    }
    const auto start = MonotonicClock::now();
    bool first = true;
    for (auto id : targets) {
        // The side is looked up by id before and after the walk, since `sides` may have changed
        // while it was suspended.
        auto index = std::ranges::find(sides, id, &Side::id);
        if (index == sides.end()) continue;
        // Only the first walk asks for a fresh snapshot; the later ones reuse it. Measuring is on
        // because the cover's new end depends on `runEdge`.
        co_await walk(static_cast<std::size_t>(index - sides.begin()), first, true);
        first = false;
        // If Hidden went back during the walk, shortening the cover now would expose the icons
        // again.
        if (!hiddenOut || !isActive || exiting || handingOver) co_return;
        auto found = std::ranges::find(sides, id, &Side::id);
        if (found == sides.end()) continue;
        auto& side = *found;
        // With a cover from 800 to 1200, an edge at 1000 gives a new end of 999, or 1029 if a
        // gap's run reaches 1030. An edge at 830 isn't past 840, so that cover stays whole.
        if (side.runEdge && *side.runEdge > side.coverMinX + 40 && *side.runEdge < side.coverMaxX) {
            // A gap shown beside a stray holds the run's first icons: the cover ends past it.
            const auto gap = currentGap(side);
            const double end = gap ? gap->plan.run.upper : *side.runEdge;
            buildCover(side, "hidden out", false, side.coverMinX, std::min(side.coverMaxX, end) - 1);
        } else {
            log("livemirror: display " + std::to_string(id) + " Hidden edge " + (side.runEdge ? whole(*side.runEdge) : "-") +
                " outside the cover " + whole(side.coverMinX) + ".." + whole(side.coverMaxX) + " — left covered");
        }
    }
    std::set<DisplayID> sorted(targets.begin(), targets.end());
    log("livemirror: reveal(" + name(reason) + ") — Hidden out under live mode on display(s) [" + livetext::ids(sorted) +
        "] in " + std::to_string(livetext::milliseconds(MonotonicClock::now() - start)) + "ms, the assertion stays down");
}

Task<void> LiveMirror::hiddenBack(std::string why) {
    if (!hiddenOut) co_return;
    const auto copy = *hiddenOut;
    // The state is cleared even when the covers can't be rebuilt below; the copy keeps the list of
    // displays to cover again.
    hiddenOut.reset();
    setHiddenOut(copy);
    if (!isActive || entering || exiting || handingOver || !lastChevron) co_return;
    // Each cover grows back to one point left of the chevron: a chevron at 1100 on that side gives
    // an end of 1099.
    for (auto& side : sides)
        if (!side.showsAll && copy.displays.contains(side.id))
            buildCover(side, "hidden back", false, side.coverMinX, chevronOn(side, *lastChevron) - 1);
    log("livemirror: Hidden back under the covers (" + why + ")");
}

Task<std::vector<Rect>> LiveMirror::overflowToggleFrames(Rect bounds) {
    auto self = hub();
    if (!self || !self->environment().desktop.accessibility) co_return std::vector<Rect>{};
    auto context = self->overflowContext();
    self.reset();
    // The toggles are read off the main thread, with a context prepared beforehand and no hold on
    // the hub. A toggle counts for the display that contains its centre.
    auto reading = spawn(backgroundExecutor(), [context, bounds]() -> Task<std::vector<Rect>> {
        std::vector<Rect> frames;
        for (const auto& toggle : OverflowToggle::allToggles(context))
            if (toggle.frame.width() > 0 && bounds.contains({toggle.frame.midX(), toggle.frame.midY()}))
                frames.push_back(toggle.frame);
        co_return frames;
    });
    co_return co_await reading;
}

// `index` is trusted only up to the first suspension; after that the side is found by id. The hub
// is let go across each wait and fetched again, and the walk ends quietly if it is gone.
Task<void> LiveMirror::walk(std::size_t index, bool refresh, bool measure) {
    auto self = hub();
    if (!self || index >= sides.size()) co_return;
    const DisplayID id = sides[index].id;
    auto engine = self->engine;
    self.reset();
    if (refresh) (void)co_await engine->freshSnapshot();
    auto copies = co_await engine->barCopies();
    self = hub();
    if (!self) co_return;
    const auto assignments = self->settings->sectionModel.assignments;
    auto bounds = self->environment().desktop.displays ? self->environment().desktop.displays->bounds(id) : std::nullopt;
    self.reset();
    const auto shownAlone = co_await engine->itemsShownAlone();
    // Icons stacked behind the system's own overflow toggle keep frames where the toggle stands;
    // they are not drawn on the bar.
    std::vector<Rect> toggles;
    if (bounds) toggles = co_await overflowToggleFrames(*bounds);
    // Nothing suspends from here on, so the reference stays good and the results are stored
    // together.
    auto found = std::ranges::find(sides, id, &Side::id);
    if (found == sides.end() || !bounds) co_return;
    auto& side = *found;
    // A side without a cover, or one showing all, takes items at any position. With a cover
    // starting at 800, an icon centred at 790 is left out.
    const double cut = (side.showsAll || !side.cover) ? -std::numeric_limits<double>::max() : side.coverMinX;
    // Every item right of the cover's start on this display, with the Hidden and Visible edges and
    // the Always Hidden icons really drawn (the strays' candidates).
    std::optional<double> hiddenEdge, visibleEdge;
    std::optional<ClosedSpan> alwaysRun;
    std::vector<Walked> walked;
    std::vector<Rect> drawn;
    std::vector<ItemID> drawnIDs;
    bool read = false;
    for (const auto& [item, frames] : copies) {
        auto at = std::ranges::find_if(frames, [&](const Rect& f) {
            return bounds->contains({f.midX(), f.midY()}) && f.midX() >= cut;
        });
        if (at == frames.end()) continue;
        Rect frame = *at;
        bool folded = false;
        // An overlap above 4 counts as folded: an icon from 1000 to 1024 and a toggle from 1018 to
        // 1030 share 6, so the icon is recorded at 1018 with width 12, keeping its own height.
        for (const auto& toggle : toggles)
            if (std::min(frame.maxX(), toggle.maxX()) - std::max(frame.minX(), toggle.minX()) > 4) {
                frame = Rect::make(toggle.minX(), frame.minY(), toggle.width(), frame.height());
                folded = true;
                break;
            }
        walked.push_back({item, frame});
        read = true;
        switch (Roster::section(item, assignments)) {
        case Section::visible: visibleEdge = std::min(visibleEdge.value_or(frame.minX()), frame.minX()); break;
        case Section::hidden: hiddenEdge = std::min(hiddenEdge.value_or(frame.minX()), frame.minX()); break;
        case Section::alwaysHidden:
            // The span grows to take in each Always Hidden icon, folded ones included at the
            // toggle's place. Only `drawn` leaves out the folded ones and those shown alone.
            alwaysRun = alwaysRun ? ClosedSpan{std::min(alwaysRun->lower, frame.minX()), std::max(alwaysRun->upper, frame.maxX())}
                                  : ClosedSpan{frame.minX(), frame.maxX()};
            if (!folded && !shownAlone.contains(item) && !shownAlone.contains(item.rosterKey())) {
                drawn.push_back(frame);
                drawnIDs.push_back(item);
            }
            break;
        }
    }
    // With no Hidden icon, the run starts at the first Visible one. A show-all side that read
    // nothing keeps its earlier measurements; on another side an empty reading clears them.
    if (measure && (read || !side.showsAll)) {
        side.runEdge = hiddenEdge ? hiddenEdge : visibleEdge;
        side.alwaysRun = alwaysRun;
    }
    // No copies at all, or nothing read on a show-all side, keeps the previous walk. On a covered
    // side, finding nothing right of the cover's start is a valid result and is stored.
    if (!read && (copies.empty() || side.showsAll)) co_return;
    if (isCancelled()) co_return;
    side.alwaysDrawn = std::move(drawn);
    side.alwaysDrawnIDs = std::move(drawnIDs);
    side.drawnHiddenEdge = hiddenEdge;
    side.walked = std::move(walked);
    ++side.walks;
    side.walkedAt = WallClock::now();
    const auto chevron = chevronFrame();
    side.walkChevron = chevron ? std::optional(chevron->minX()) : std::nullopt;
    noteWalk(side, measure);
}

} // namespace trelis
