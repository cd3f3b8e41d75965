// Live mode's entry: the sides and where their covers may start, the pictures of the concealed
// bar, the covers going up, the assertion going down and the settle; the start guards, aborts,
// hold-offs and the pointer watch over displays left without a cover.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/DistantPast.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/Captures.h"
#include "platform/EventSystem.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

using namespace std::chrono_literals;
using livetext::ids;
using livetext::milliseconds;
using livetext::seconds;
using livetext::whole;

// Every await here can let other work on the main run loop change this object, so the hub is let
// go before each wait and read again after it. entering stays true until the pictures, the covers
// and the settle are all done, because takeEntryPictures awaits settle as its last step. Every
// path out past the first guard has to clear it, or neither kickLoop nor the loop could start live
// mode again.
Task<void> LiveMirror::enter() {
    auto self = hub();
    if (!self || isActive || entering || quitting) co_return;
    displaysChangedWhileEntering = false;
    entering = true;
    ++changes;
    const auto start = MonotonicClock::now();
    {
        // The last argument drops from 0.2 to 0.08 when pictures are kept from an earlier run,
        // which shortens the wait for a bar that may need no capture at all.
        auto quiet = self->waitUntil(2.0, 0.03, keptPictures.empty() ? 0.2 : 0.08);
        self.reset();
        co_await std::move(quiet);
    }
    const auto quietAt = MonotonicClock::now();
    const auto quietTime = WallClock::now();
    self = hub();
    auto chevron = chevronFrame();
    if (!self || !chevron || !self->environment().desktop.captures) {
        log("livemirror: enter refused — no chevron or no shareable content");
        entering = false;
        co_return;
    }
    // A side is made only for a display the capture service lists: a still can be taken of no other.
    std::map<DisplayID, ShareableDisplay> listed;
    {
        auto* captures = self->environment().desktop.captures;
        self.reset();
        auto content = co_await captures->shareableContent({.excludesDesktopWindows = false, .onScreenWindowsOnly = true});
        self = hub();
        if (!self || !content) {
            log("livemirror: enter refused — no chevron or no shareable content");
            entering = false;
            co_return;
        }
        for (const auto& display : content->displays) listed.emplace(display.displayID, display);
    }
    const auto all = screens();
    log("livemirror: enter — chevron " + whole(chevron->minX()) + ".." + whole(chevron->maxX()) + ", " +
        std::to_string(all.size()) + " display(s), bar quiet after " + std::to_string(milliseconds(quietAt - start)) + "ms");
    // isActive goes up before there are any sides, so from here a start that fails has to go
    // through abortEnter, which takes back isActive and the coordinator's liveModeActive. The
    // refusals above come before both flags and just clear entering.
    isActive = true;
    standDown = false;
    updateExtrasHold(false);
    mirrorsLeaving = false;
    auto& coordinator = self->transitions();
    coordinator.liveModeActive = true;
    const auto& desktop = self->environment().desktop;
    // With separate Spaces per display, a display without a bar is stood aside and the others can
    // still go live. Without them the set stays empty, so a barless display gets a side like any
    // other, and enterAbortReason then calls the start off for it.
    stoodAside = desktop.displays && desktop.displays->screensHaveSeparateSpaces() ? readBarlessDisplays(0)
                                                                                    : std::set<DisplayID>{};
    asideHit.reset();

    std::vector<Side> made;
    for (const auto& screen : all) {
        auto id = DisplayUUID::displayID(screen);
        if (!id || !listed.contains(*id)) continue;
        if (stoodAside.contains(*id)) {
            log("livemirror: display " + std::to_string(*id) + " left out — no bar drawn there (a full-screen app)");
            continue;
        }
        Side side(*id, screen, listed.at(*id));
        // Icons kept from an earlier run are taken over when they are under 180 s old; an older
        // set is left where it is and the side begins without icons.
        if (auto icons = keptIcons.find(*id);
            icons != keptIcons.end() && seconds(WallClock::now() - icons->second.picture.takenAt) < 180)
            side.icons = icons->second;
        const auto behavior = self->settings->displayBehavior(DisplayUUID::displayUUID(desktop, *id));
        if (behavior == DisplayBehavior::alwaysShowAll) {
            side.showsAll = true;
            log("livemirror: display " + std::to_string(*id) +
                " always shows — covers Always Hidden only (the Hidden icons stay out), live");
        } else {
            log("livemirror: display " + std::to_string(*id) + " conceals, live" +
                (coordinator.anchor.anchored ? " (held under the anchor)" : ""));
        }
        made.push_back(std::move(side));
    }
    sides = std::move(made);
    self.reset();
    // At least one side has to conceal its icons. An empty list counts as none too, so this also
    // ends a start where no display was listed or all were stood aside. A full-screen app is no
    // failure of the start and earns no strike; having no display to film does, so the hold-off
    // grows.
    if (std::ranges::none_of(sides, [](const Side& s) { return !s.showsAll; })) {
        if (!stoodAside.empty())
            co_await abortEnter("no bar drawn on display " + ids(stoodAside) + " (a full-screen app)", false, false);
        else
            co_await abortEnter("no display to film", false, true);
        entering = false;
        co_return;
    }
    // The sides can be cleared while walk or readMenusRight is suspended, as quit does, so the
    // index is tested again after each await, before sides[i] is touched.
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (sides[i].showsAll) co_await walk(i, true, true);
        if (i >= sides.size()) break;
        co_await readMenusRight(sides[i].id);
        if (i >= sides.size()) break;
        const auto& side = sides[i];
        const double end = hiddenRunStart(side, *chevron) - 1;
        log("livemirror: display " + std::to_string(side.id) + " menus end at " +
            (side.menusRight > 0 ? whole(side.menusRight) : std::string("- (none shown)")) + ", cover may start at " +
            whole(coverStartX(side, end)));
    }
    if (auto why = enterAbortReason()) {
        co_await abortEnter(*why + " (before the picture)", false, false);
        entering = false;
        co_return;
    }
    co_await takeEntryPictures(quietTime, quietAt, false, *chevron);
    entering = false;
}

// Picks the cover's left edge, wide enough to hold what may appear left of end. With end 1400 and
// three concealed items the first guess is 1400 - 3 * 44 - 360 = 908. If the widest strip seen
// began at 1200 on the first screen and shift is 0, the start moves out to 1200 - 360 = 840. The
// floor is applied afterwards and wins, so the result can lie close to end or even past it;
// takeEntryPictures tests for that.
double LiveMirror::coverStartX(const Side& side, double end) const {
    auto self = hub();
    double allowance = 0;
    if (self)
        if (const auto& taken = self->snapshot.get()) allowance = 44.0 * static_cast<double>(taken->concealed.size());
    // Strip positions are in the first screen's coordinates. The bar's icons line up with the
    // right edge, so the difference between the two right edges carries a position from one
    // display to the other.
    const double shift = side.screen.frame.maxX() - firstScreenMaxX();
    double start = end - allowance - 360;
    if (self) {
        auto& coordinator = self->transitions();
        if (const auto& strip = coordinator.revealCover.lastConcealedStripRect) {
            const double m = strip->minX();
            const double w = coordinator.stripMeasure.widestStripMinX.value_or(m);
            start = std::min(start, shift + std::min(w, m) - 360);
        }
        if (coordinator.anchor.anchored)
            if (auto span = coordinator.stripRect()) start = std::min(start, shift + span->lowerBound - 360);
    }
    // The cover must not reach over the app's menus, so it starts 4 points past their end. With no
    // menus read, 30% of the display's width stands in: on a display 1728 wide starting at 0 that
    // is about 518.
    const double floor = side.menusRight > 0 ? side.menusRight + 4 : side.screen.frame.minX() + 0.3 * side.screen.frame.width();
    start = std::max(start, floor);
    // On a display with a notch the cover also stays 2 points inside the area to the notch's
    // right, whatever the widths above asked for.
    if (side.screen.auxiliaryTopRightArea) start = std::max(start, side.screen.auxiliaryTopRightArea->minX() + 2);
    return start;
}

// Works in two rounds: first every side gets a picture, kept or new, then every side gets its
// cover. The split matters because a capture may shift the bar, so cover ends are worked out from
// a chevron read after the last capture. A retake passes true, which rules out kept pictures and
// the mirrors drawn from memory. Each failure goes through abortEnter and returns, so the
// assertion is lifted only when every side has a cover.
Task<void> LiveMirror::takeEntryPictures(Date quietTime, MonotonicInstant quietAt, bool retake, Rect chevron) {
    (void)quietTime;
    if (!hub()) co_return;
    // Called for its effect as much as for the log: a changed backdrop raises backdropGeneration,
    // and the comparison below then turns down every kept picture of an older generation.
    if (backdropChanged()) log("livemirror: the wallpaper or appearance changed since the last pictures — none kept");
    std::set<DisplayID> fresh;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // Its icons may have moved while the covers stood: where Hidden starts is read anew.
        if (retake && sides[i].showsAll) {
            const DisplayID walked = sides[i].id;
            co_await walk(i, true, true);
            if (i >= sides.size() || sides[i].id != walked) co_return;
        }
        const double end = hiddenRunStart(sides[i], chevron) - 1;
        const double start = coverStartX(sides[i], end);
        const DisplayID id = sides[i].id;
        // A cover narrower than 12 points is of no use, and coverStartX may even put start past
        // end. The abort counts a strike, since nothing says the room will be there a moment
        // later.
        if (end - start < 12) {
            co_await abortEnter("no room for a cover on display " + std::to_string(id) + " (" + whole(start) + ".." +
                                    whole(end) + ")",
                                false, true);
            co_return;
        }
        const double shift = sides[i].screen.frame.maxX() - firstScreenMaxX();
        // A kept picture has to be of the current backdrop and under 180 s old. It is copied out
        // of the map before the engine is awaited, because keptPictures may be cleared during the
        // wait and the iterator would then dangle.
        if (auto keptOne = keptPictures.find(id); !retake && keptOne != keptPictures.end() &&
                                                  keptOne->second.generation == backdropGeneration &&
                                                  seconds(WallClock::now() - keptOne->second.at) < 180) {
            // An icon let out on its own since would be missing from the kept picture's bar.
            const auto kept = keptOne->second;
            auto self = hub();
            if (!self) co_return;
            auto engine = self->engine;
            self.reset();
            const auto alone = co_await engine->itemsShownAlone();
            if (i >= sides.size() || sides[i].id != id) co_return;
            // The picture is kept in the first screen's coordinates, hence the shift. The crop is
            // tried 6 points in from each end: with shift 1920, a cover from 2900 to 3300 asks for
            // 986..1374. An empty result means the old picture doesn't reach that far, and a new
            // one is taken.
            if (alone.empty() && !BarSnapshot::cropped({kept.picture}, start - shift + 6, end - shift - 6).empty()) {
                sides[i].picture = kept.picture;
                sides[i].pictureAt = kept.at;
                sides[i].pictureGeneration = kept.generation;
                log("livemirror: display " + std::to_string(id) + " picture kept from " +
                    whole(seconds(WallClock::now() - kept.at)) + "s ago — no capture");
                // The id stays out of fresh, so this side skips prepareEntryPicture later. If no
                // side is in fresh, the 350 ms wait and the second walks fall away too.
                continue;
            }
        }
        bool again = false;
        // The swap time read before the capture is compared with the one read after it. If they
        // differ, the bar changed in between and the picture may show icons that should be hidden,
        // so it is taken again, three times at most. Under the anchor the first picture is
        // accepted without that comparison.
        for (int attempt = 0;; ++attempt) {
            auto since = co_await waitForConcealedBar(again);
            // Evaluated at the moment of the abort. When a reveal is waiting or another reason
            // already ends the start, the missing picture is just a consequence, and no strike is
            // counted for it.
            auto strike = [this] { return !pendingReveal && !enterAbortReason(); };
            if (!since) {
                co_await abortEnter("the bar isn't concealed for its picture on display " + std::to_string(id), false,
                                    strike());
                co_return;
            }
            co_await measureAlone(id, start, end);
            co_await readSystemPill(id, start, end);
            if (i >= sides.size() || sides[i].id != id) co_return;
            auto self = hub();
            if (!self) co_return;
            auto engine = self->engine;
            const bool anchored = self->transitions().anchor.anchored;
            self.reset();
            // Under the anchor a display that shows all its icons is pictured up to its «.
            double width = end - start;
            if (sides[i].showsAll && anchored) width = std::max(end, chevronOn(sides[i], chevron) - 1) - start;
            // A retake photographs the bar under its own covers: they and their mirrors stay out.
            auto capturing = ConcealGhostOverlay::captureBar({.zone = Rect::make(start - shift, 0, width, 40),
                                                              .leaveOutOwnWindows = true,
                                                              .displays = std::set<DisplayID>{id},
                                                              .bare = anchored,
                                                              .forLiveMode = true});
            auto pictures = co_await std::move(capturing);
            if (i >= sides.size() || sides[i].id != id) co_return;
            // An empty capture is not retried as such: when the swap time is unchanged the loop
            // ends, and the check after it calls the start off with a strike.
            sides[i].picture = pictures.empty() ? std::nullopt : std::optional<BarSnapshot>(pictures.front());
            const auto swapped = co_await engine->lastSwap();
            if (anchored || swapped == *since) break;
            log("livemirror: display " + std::to_string(id) + " the bar changed while its picture was taken — again");
            if (attempt + 1 >= 3) {
                co_await abortEnter("the bar isn't concealed for its picture on display " + std::to_string(id), false,
                                    strike());
                co_return;
            }
            // Makes the next waitForConcealedBar skip its quick answer, so it waits until a fresh
            // read shows the concealable items gone.
            again = true;
        }
        if (i >= sides.size()) co_return;
        if (!sides[i].picture) {
            co_await abortEnter("no picture of display " + std::to_string(id), false, true);
            co_return;
        }
        sides[i].pictureAt = WallClock::now();
        sides[i].pictureGeneration = backdropGeneration;
        fresh.insert(id);
        log("livemirror: display " + std::to_string(id) + " picture " + whole(sides[i].picture->windowFrame.minX()) + ".." +
            whole(sides[i].picture->windowFrame.maxX()) + " (wanted " + whole(start) + ".." + whole(end) + ")");
    }
    // Every side holds its own picture by now, so the store for the next start can be emptied.
    keptPictures.clear();
    log("livemirror: pictures at " + std::to_string(milliseconds(MonotonicClock::now() - quietAt)) + "ms" +
        (fresh.empty() ? " (kept)" : ""));
    // A new capture can make the system show its indicator in the menu bar, which pushes the icons
    // along. The pause lets that happen before the chevron is read again; without it the covers
    // would be cut to a position about to change.
    if (!fresh.empty()) {
        (void)co_await sleepFor(350ms);
        if (auto why = enterAbortReason()) {
            co_await abortEnter(*why + " (after the picture)", false, false);
            co_return;
        }
    }
    const Rect newChevron = chevronFrame().value_or(chevron);
    lastChevron = newChevron;
    log("livemirror: chevron " + whole(chevron.minX()) + " → " + whole(newChevron.minX()) + " after the picture" +
        (fresh.empty() ? "" : " (capture indicator)"));

    // Covers up. A display that shows all its icons is walked again after a new picture: the
    // capture indicator may have moved its icons.
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (!fresh.empty() && sides[i].showsAll) co_await walk(i, true, true);
        if (i >= sides.size()) co_return;
        auto& side = sides[i];
        const double end = hiddenRunStart(side, newChevron) - 1;
        if (fresh.contains(side.id)) prepareEntryPicture(side, end);
        // The cover is cut from the picture, so this fails when the picture doesn't span the range
        // that the moved chevron now asks for. A bar that has gone meanwhile explains the failure
        // by itself and costs no strike.
        if (!buildCover(side, "enter", false, coverStartX(side, end), end)) {
            if (barlessDisplays.contains(side.id))
                co_await abortEnter("no bar drawn on display " + std::to_string(side.id) + " (cover)", false, false);
            else
                co_await abortEnter("cover won't crop on display " + std::to_string(side.id), false, true);
            co_return;
        }
    }
    // The bar's frames before the assertion goes: the settle watch walks again when the drop moves
    // the icons of a display that shows them all.
    std::map<ItemID, std::vector<Rect>> copiesBefore;
    if (std::ranges::any_of(sides, [](const Side& side) { return side.showsAll; }))
        if (auto self = hub()) {
            auto engine = self->engine;
            self.reset();
            copiesBefore = co_await engine->barCopies();
        }
    // The last point where the start can be called off with the assertion still in place; covers
    // already built are finished by abortEnter.
    if (auto why = enterAbortReason()) {
        co_await abortEnter(*why + " (covers up)", false, false);
        co_return;
    }
    // From the last check to the engine's lift nothing is awaited: the covers, the log, the mirrors,
    // the extras hold and the coordinator's release happen in one turn before the assertion goes.
    ConcealGhostOverlay::liveCoversUp = true;
    std::string covers;
    for (const auto& side : sides)
        covers += (covers.empty() ? "d" : ", d") + std::to_string(side.id) + " " + whole(side.coverMinX) + ".." +
                  whole(side.coverMaxX);
    log("livemirror: covers up at " + std::to_string(milliseconds(MonotonicClock::now() - quietAt)) + "ms — " + covers);
    for (const auto& side : sides)
        if (side.showsAll)
            log("livemirror: display " + std::to_string(side.id) + " always shows — cover " + whole(side.coverMinX) + ".." +
                whole(side.coverMaxX) + " ends at the Hidden icons (" +
                (side.runEdge ? "from " + whole(*side.runEdge) : std::string("no Hidden or visible icon found, the « ends it")) +
                ")");
    if (!retake)
        for (auto& side : sides) drawMirrorsFromMemory(side);
    updateExtrasHold(true);
    startAsideWatchIfNeeded();
    auto self = hub();
    if (!self) co_return;
    // The coordinator lets go first, then the engine drops the assertion. Once it is down the real
    // icons come out, so every cover has to be standing before this line.
    self->transitions().liftForLiveMode();
    auto engine = self->engine;
    self.reset();
    co_await engine->holdLift(true);
    co_await settle(quietAt, milliseconds(MonotonicClock::now() - quietAt), newChevron, std::move(copiesBefore));
}

// Polls every 60 ms until the bar has come to rest, at most 4 s. It ends early once all sides are
// complete and the chevron has been still for 0.3 s, or once all have found pills, the chevron is
// still and 1.5 s have gone. If the chevron last moves at 0.5 s, complete sides end it at about
// 0.8 s, sides with just found pills at about 1.5 s. It also stops when live mode is no longer
// wanted.
Task<void> LiveMirror::settle(MonotonicInstant quietAt, long long assertionDown, Rect chevron,
                              std::map<ItemID, std::vector<Rect>> copiesBefore) {
    log("livemirror: assertion down at " + std::to_string(assertionDown) + "ms");
    // The settle's limits run on the monotonic clock, so a step of the wall clock cannot stretch them.
    const auto settleStart = MonotonicClock::now();
    const auto deadline = settleStart + 4s;
    auto lastChange = settleStart;
    Rect tracked = chevron;
    std::optional<long long> firstPill;
    if (std::ranges::any_of(sides, [](const Side& side) { return side.showsAll; }))
        enterBarWatch = spawn(RunLoop::main(), [weak = weak_from_this(), first = std::move(copiesBefore)] {
            return watchBarWhileEntering(weak, first);
        });
    while (MonotonicClock::now() < deadline && wanted) {
        // Compared with the last position that counted, not with the previous poll, so a slow
        // drift in small steps adds up until it passes half a point and restarts the 0.3 s of
        // stillness.
        if (auto frame = chevronFrame(); frame && std::abs(frame->minX() - tracked.minX()) > 0.5) {
            lastChange = MonotonicClock::now();
            tracked = *frame;
        }
        for (std::size_t i = 0; i < sides.size(); ++i) {
            if (sides[i].complete()) continue;
            co_await discoverPills(i);
            if (i < sides.size() && !firstPill && sides[i].foundPills())
                firstPill = milliseconds(MonotonicClock::now() - quietAt);
        }
        const double still = seconds(MonotonicClock::now() - lastChange);
        if (std::ranges::all_of(sides, [](const Side& s) { return s.complete(); }) && still > 0.3) break;
        if (std::ranges::all_of(sides, [](const Side& s) { return s.foundPills(); }) && still > 0.3 &&
            seconds(MonotonicClock::now() - settleStart) > 1.5)
            break;
        (void)co_await sleepFor(60ms);
    }
    enterBarWatch.cancel();
    enterBarWatch = {};
    log("livemirror: settled at " + std::to_string(milliseconds(MonotonicClock::now() - quietAt)) + "ms — chevron " +
        whole(chevron.minX()) + " → " + whole(tracked.minX()) + ", pill " +
        (firstPill ? std::to_string(*firstPill) + "ms" : std::string("never seen")));
    // A mirror still provisional after the settle has no real pill behind it. It leaves the list
    // at once, so later passes don't track it, while its layer stays 600 ms longer to finish the
    // fade.
    for (auto& side : sides) {
        for (auto& mirror : side.mirrors)
            if (mirror.provisional) {
                log("livemirror: display " + std::to_string(side.id) + " pill \"" + mirror.key +
                    "\" did not come back — its mirror leaves");
                fadeMirror(mirror, false);
                // The layer goes once its fade is over; the block keeps the layer, not the mirror.
                RunLoop::main().postAt(MonotonicClock::now() + 600ms, [layer = mirror.container] {
                    if (layer) layer->removeFromSuperlayer();
                });
            }
        std::erase_if(side.mirrors, [](const PillMirror& m) { return m.provisional; });
        side.predictedRight.reset();
    }
    // Reads the bars afresh, with the pointer left out of the verdict. The assertion is down by
    // now, and abortEnter, called with false here, still hands it back when assertionDropped says
    // so.
    if (auto why = checkBarsDrawn(0, 50, true)) {
        co_await abortEnter(*why + " (settled)", false, false);
        co_return;
    }
    if (auto frame = chevronFrame()) lastChevron = *frame;
    // The covers went up for the chevron's old place. Each is rebuilt with its left edge unchanged
    // and its right edge at the settled position; sides that show all icons are walked first,
    // because their end depends on where the Hidden run begins now.
    if (lastChevron)
        for (std::size_t i = 0; i < sides.size(); ++i) {
            if (sides[i].showsAll) co_await walk(i, true, true);
            if (i >= sides.size()) break;
            auto& side = sides[i];
            buildCover(side, "settled", false, side.coverMinX, hiddenRunStart(side, *lastChevron) - 1);
            if (side.showsAll) noteAlwaysRun(side);
        }
    for (std::size_t i = 0; i < sides.size(); ++i) co_await remeasurePills(i, "enter", true);
    log("livemirror: live at " + std::to_string(milliseconds(MonotonicClock::now() - quietAt)) + "ms (assertion down " +
        std::to_string(assertionDown) + "ms)" + (stoodAside.empty() ? "" : ", display " + ids(stoodAside) + " left out"));
    startAsideWatchIfNeeded();
    // Strikes are forgotten once a start has made it this far, so the next failure holds off 5 s
    // again. noPillSince starts now as well: if no pill is ever tracked, noPillStep leaves a
    // little over 10 s from here.
    abortStrikes = 0;
    lastSummaryAt = WallClock::now();
    noPillSince = WallClock::now();
    // entering is cleared before the reveal runs, so the reveal meets a start that is already
    // over. enter clears it once more when this returns, which changes nothing.
    if (pendingReveal) {
        entering = false;
        co_await runPendingReveal("live mode has settled");
    }
}

// The request is taken out of pendingReveal before anything else, so it runs once at most, and it
// is dropped if the hub is gone. why is passed by value because a coroutine can outlive a caller's
// temporary string.
Task<void> LiveMirror::runPendingReveal(std::string why) {
    auto pending = std::exchange(pendingReveal, std::nullopt);
    auto self = hub();
    if (!pending || !self) co_return;
    log("livemirror: running the reveal(" + std::string(toRaw(pending->reason)) + ") asked while live mode started (" +
        why + ")");
    switch (pending->how) {
    case Replay::toggle: self->toggle(pending->sections, pending->reason); break;
    case Replay::reveal: self->reveal(pending->sections, pending->reason); break;
    case Replay::toggleAll: self->toggleAll(pending->reason); break;
    }
}

// --- Guards, aborts and hold-offs ------------------------------------------------------------------

std::optional<std::string> LiveMirror::enterAbortReason() {
    // Asked after the long waits of a start: before the pictures, after them and with the covers
    // up. The first match gives the wording, so a reveal is named before the bar it brought out.
    // The bars are read with age 0, as an older reading could miss a full-screen app that has just
    // come up. The 50 point pointer band is skipped while retaking.
    auto self = hub();
    if (!self || quitting) return "no app state";
    if (standDown) return "a reveal came first";
    if (barIsOut()) return "the bar came out";
    if (std::holds_alternative<RehideStateMachine::State::Transitioning>(self->rehide->state.value))
        return "a transition started";
    if (self->panelPresenter && self->revealPresenter == self->panelPresenter) return "the panel came up";
    self.reset();
    return checkBarsDrawn(0, 50, retaking);
}

// Undoes a start from whatever point it reached. A strike sets a hold-off that startBlockedWhy
// reads; without one the loop may try again on its next pass. The caller clears entering after
// this returns, so no second start slips in while the engine takes the assertion back.
Task<void> LiveMirror::abortEnter(std::string why, bool restoreAssertion, bool strike) {
    log("livemirror: enter aborted — " + why);
    ++changes;
    if (strike) {
        // The count before this failure sets the wait: 0 gives 5 s, then 10, 20, 40 and 80 s, and
        // from 5 on the shift gives 160, cut to 120.
        const int s = abortStrikes;
        abortStrikes = s + 1;
        // 5 s doubling to a cap of 120 s; the exponent is capped first so it never overflows.
        const int holdOff = std::min(5 << std::min(s, 5), 120);
        retryNotBefore = WallClock::now() + std::chrono::seconds(holdOff);
        noPillHold = false;
        holdOffWhy = "the last start was called off (" + why + ") — holding off " + std::to_string(holdOff) +
                     "s (a new activity ends the hold-off)";
    }
    // The overlays are finished explicitly before the sides that refer to them are cleared.
    for (const auto& side : sides)
        for (const auto& set : side.ghostSets()) set.finish();
    sides.clear();
    if (restoreAssertion || assertionDropped) {
        if (auto self = hub()) {
            auto engine = self->engine;
            self.reset();
            co_await engine->holdLift(false);
        }
    }
    ConcealGhostOverlay::liveCoversUp = false;
    if (auto self = hub()) self->transitions().liveModeActive = false;
    isActive = false;
    lastChevron.reset();
    resetRunState();
    // Detached, so the abort returns to the start that awaits it without waiting for the reveal.
    // The weak pointer lets live mode go away in the meantime.
    if (pendingReveal)
        spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
            if (auto live = weak.lock()) co_await live->runPendingReveal("the start was called off");
        });
}

// Looks at the pointer every 50 ms, because a full-screen display drops its bar as soon as the
// pointer touches the top, and there is no cover there to hide the icons. It does nothing if a
// watch is running or no display was stood aside, so takeEntryPictures and settle can both call
// it.
void LiveMirror::startAsideWatchIfNeeded() {
    if (asideWatch.isValid() || stoodAside.empty()) return;
    asideWatch = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        while (true) {
            if (isCancelled()) co_return;
            (void)co_await sleepFor(50ms);
            auto live = weak.lock();
            if (!live || !live->isActive || live->stoodAside.empty()) co_return;
            if (live->exiting || live->handingOver) continue;
            if (auto p = live->pointer())
                for (const auto& screen : live->screens()) {
                    if (!screen.screenNumber || !live->stoodAside.contains(*screen.screenNumber)) continue;
                    const auto& f = screen.frame;
                    // y grows upwards here, so the top edge is maxY. With maxY at 1117, a pointer
                    // at 1115 is 2 points away and counts as a hit; one at 1113 does not.
                    if (p->x >= f.minX() && p->x < f.maxX() && p->y <= f.maxY() && f.maxY() - p->y <= 3) {
                        // The 10 s hold-off is set on the first hit and not pushed on by later
                        // ones. asideHit stays set during a start, where barsDrawnAt reports it
                        // and the next abort check ends the start.
                        if (!live->asideHit) {
                            live->retryNotBefore = WallClock::now() + 10s;
                            live->holdOffWhy = "the pointer was at the top of display " +
                                               std::to_string(*screen.screenNumber) + ", which has no cover — holding off 10s";
                        }
                        live->asideHit = *screen.screenNumber;
                        break;
                    }
                }
            if (live->asideHit && !live->entering) {
                const auto hit = *live->asideHit;
                // The handle is dropped before exit runs inside this very task, so a cancel
                // through the member cannot reach the task that is awaiting the exit.
                live->asideWatch = {};
                co_await live->exit("the pointer is at the top of display " + std::to_string(hit) +
                                    ", its bar comes down with no cover there");
                co_return;
            }
        }
    });
}

// --- The tail of an entry -------------------------------------------------------------------------

void LiveMirror::patchStraysUnlessHandingOver() {
    // Called after enter has returned, which may be after an abort or with an exit already begun,
    // so the state is tested again instead of being assumed.
    if (!isActive || entering || exiting || handingOver || sides.empty()) return;
    for (auto& side : sides) patchStrays(side, false);
}

// A display change during a start is noted in a flag and dealt with here, once entering is false.
// The flag is used up even if the start failed, since there is nothing left to leave then. Raising
// the generation and clearing the kept pictures makes the next start photograph the new
// arrangement.
Task<void> LiveMirror::leaveIfDisplaysChanged() {
    if (!displaysChangedWhileEntering || entering) co_return;
    displaysChangedWhileEntering = false;
    if (!isActive || exiting) co_return;
    log("livemirror: displays changed during the start — leaving live mode, it re-enters");
    ++backdropGeneration;
    keptPictures.clear();
    co_await exit("displays changed");
}

// Has side effects: it stamps surfaceCheckedAt, which spaces out the checks in remeasure, and
// raises backdropGeneration on a change. The first call has nothing to compare with and reports no
// change.
bool LiveMirror::backdropChanged() {
    surfaceCheckedAt = WallClock::now();
    auto signature = ConcealGhostOverlay::backdropSignature();
    const bool changed = lastSurface && *lastSurface != signature;
    if (changed) ++backdropGeneration;
    lastSurface = std::move(signature);
    return changed;
}

// Returns the time of the engine's last swap, which the caller compares after its capture, or
// nothing when the bar can't be had: no hub, 10 s gone, a stand-down or a reveal waiting. An
// anchored bar is accepted at once. So is a held assertion on a first try, unless the engine is
// still letting icons out.
Task<std::optional<MonotonicInstant>> LiveMirror::waitForConcealedBar(bool again) {
    auto self = hub();
    if (!self) co_return std::nullopt;
    {
        auto quiet = self->waitUntil(2.0, 0.03, 0.2);
        co_await std::move(quiet);
    }
    auto engine = self->engine;
    auto swap = co_await engine->lastSwap();
    if (self->transitions().anchor.anchored) co_return swap;
    self.reset();
    const bool holds = co_await engine->holdsAssertion();
    const bool adopting = co_await engine->adoptionLettingOut();
    if (holds && !adopting && !again) co_return swap;
    log(std::string("livemirror: ") +
        (holds ? "icons let out a moment ago may still be leaving" : "the assertion is down") + " — the picture waits");
    // On the monotonic clock, so that a step of the wall clock cannot stretch the wait.
    const auto deadline = MonotonicClock::now() + 10s;
    while (true) {
        if (MonotonicClock::now() >= deadline || standDown || pendingReveal) co_return std::nullopt;
        (void)co_await sleepFor(60ms);
        // The swap time is read before the other two questions. A swap that happens while they are
        // awaited is therefore not in the result, and the caller's comparison after the capture
        // notices it.
        swap = co_await engine->lastSwap();
        if (!co_await engine->holdsAssertion()) continue;
        // A swap at most 200 ms old may still have icons on their way out: one of 150 ms sends the
        // loop round again, one of 210 ms goes on to the item read.
        if (MonotonicClock::now() - swap <= 200ms) continue;
        // The bar is ready only once a fresh read lists items and none the assertion conceals.
        if (!co_await engine->concealablesGone()) continue;
        co_return swap;
    }
}

} // namespace trelis
