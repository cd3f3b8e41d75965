// The bars held concealed on other displays: the check that decides whether their covers need
// renewing, the refresh that renews them, the wait for Mission Control, and every way a hold ends.

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/transitions/HeldBarRules.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/MenuBarPolicy.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trelis {

using namespace std::chrono_literals;

namespace {

using CoverMove = AnimationRecipe::Move;

// Mission Control shows its own windows over every display while it is open.
bool missionControlOpen(const std::optional<std::vector<WindowInfo>>& windowList) {
    // A window list that could not be read counts as closed, so it cannot keep the covers waiting.
    if (!windowList) return false;
    return std::ranges::any_of(*windowList, [](const WindowInfo& window) {
        return window.ownerName && *window.ownerName == "WindowManager" && window.name &&
               (*window.name == "Spaces Bar" || *window.name == "ExposeShieldWindow");
    });
}

std::optional<std::vector<WindowInfo>> freshWindowList(const AppState& hub) {
    const auto* windows = hub.environment().desktop.windows;
    if (!windows) return std::nullopt;
    return windows->onScreenWindows();
}

// The frames of the items the apply pass still has to move, as the snapshot shows them.
std::map<ItemID, Rect> plannedMoves(const AppState& hub, const EngineSnapshot& snapshot) {
    // A move may name an item by its full id or by its roster key, so both are tried, and the
    // first item with a frame that matches is taken. Moves whose item has no frame on show are
    // left out.
    std::map<ItemID, Rect> frames;
    for (const auto& move : hub.pendingPlan(snapshot).moves)
        for (const auto& item : snapshot.items)
            if (item.frame && (item.id == move.item || item.id.rosterKey() == move.item)) {
                frames.emplace(item.id, *item.frame);
                break;
            }
    return frames;
}

// Stands every held cover down at once and forgets it; the covers' id lists for the log.
std::string standDownAll(std::map<TransitionCoordinator::DisplayID, TransitionCoordinator::GhostSet>& held) {
    // Each set is finished before the map is cleared, as its handle is gone afterwards; the caller
    // clears the record of the shown run and holes.
    std::vector<std::string> ids;
    for (const auto& [display, set] : held) {
        set.finish();
        ids.push_back(set.idList());
    }
    held.clear();
    return heldbars::joined(ids);
}

bool overlaps(const TransitionCoordinator::Run& a, const TransitionCoordinator::Run& b) {
    // The ends belong to the runs, so runs that merely touch overlap: 100 to 120 and 120 to 140
    // do.
    return !(a.upperBound < b.lowerBound || a.lowerBound > b.upperBound);
}

} // namespace

// --- Shared tests -----------------------------------------------------------------------------

std::set<TransitionCoordinator::DisplayID> TransitionCoordinator::liveHeldDisplays() const {
    std::set<DisplayID> live;
    for (const auto& [display, set] : ItemFilters::liveHeldCovers(heldBars.held)) live.insert(display);
    return live;
}

// Tells whether the kept pictures still cover the strip and still have the same backdrop. The left
// edge may fall short by up to 16 points and the right by one: pictures of 1000 to 1400 serve a
// strip of 990 to 1401, but not one that starts at 980. No stored run means no usable pictures.
bool TransitionCoordinator::heldPicturesStill(const std::optional<std::vector<WindowInfo>>& windowList,
                                              const Run& span) const {
    const auto& run = heldPictures.heldPicturesRun;
    if (!run) return false;
    if (!(run->lowerBound <= span.lowerBound + 16 && span.upperBound - 1 <= run->upperBound)) return false;
    return heldbars::backdropKey(*run, windowList) == heldPictures.heldPicturesBackdrop;
}

// Works out which stretches of the run to leave open: the frames of unlisted agent items that the
// apply pass still has to move. An empty result also stands for a missing snapshot and for the
// time while sectionless items are being placed.
std::vector<TransitionCoordinator::Run> TransitionCoordinator::heldPlan(const Run& run) const {
    if (heldBars.placingSectionless) return {};
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) return {};
    const auto& snapshot = *hub->snapshot.get();
    std::vector<Run> holes;
    // While items are still moving their frames are not to be relied on, so the holes already
    // shown are kept where they touch the run.
    if (!snapshot.itemsAtRest) {
        std::ranges::copy_if(heldBars.heldShownHoles, std::back_inserter(holes),
                             [&](const Run& hole) { return overlaps(hole, run); });
        return holes;
    }
    auto hole = [&](const Rect& frame) -> std::optional<Run> {
        // Rounding to whole points keeps tiny shifts from counting as a change: left edges of
        // 100.2 and 100.4 both give 100.
        const Run span{std::round(frame.minX()), std::round(frame.maxX())};
        if (span.lowerBound > span.upperBound || !overlaps(span, run)) return std::nullopt;
        return span;
    };
    // Planning the apply pass is the costly part: only a bar with such an item in the run needs it.
    std::map<ItemID, Rect> onBar;
    for (const auto& item : snapshot.items)
        if (item.frame) onBar.emplace(item.id, *item.frame);
    const auto inRun = [&](const auto& entry) { return hole(entry.second).has_value(); };
    if (std::ranges::none_of(ItemFilters::unlistedAgentItems(onBar, hub->learnedSystemHosts), inRun)) return holes;
    const auto planned = ItemFilters::unlistedAgentItems(plannedMoves(*hub, snapshot), hub->learnedSystemHosts);
    for (const auto& [item, frame] : planned)
        if (auto span = hole(frame)) holes.push_back(*span);
    // The map yields frames in order of item id, but checkHeldBar compares the whole list with the
    // shown one, so the holes need a fixed order from left to right.
    std::ranges::stable_sort(holes, {}, &Run::lowerBound);
    return holes;
}

// --- The check --------------------------------------------------------------------------------

void TransitionCoordinator::checkHeldBar(const std::string& reason) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub || barHold || lift.liftCover || liveModeActive) return;
    // The cache lets a window list that displaysToHold has read serve here too, instead of reading
    // a second one.
    std::optional<std::vector<WindowInfo>> cache;
    const auto wanted = hub->displaysToHold(cache);
    if (wanted.empty() && heldBars.held.empty()) return;
    const auto windowList = cache ? cache : freshWindowList(*hub);
    const auto live = liveHeldDisplays();

    // The word names the reason for the log. Forcing marks a change that would open part of the
    // bar now covered, and so must not happen during a fade.
    std::string word;
    bool forcing = false;
    const auto span = stripRect();
    if (!span || !heldPicturesStill(windowList, *span)) {
        word = "retake";
    } else {
        const auto newRun = heldPictures.heldPicturesRun ? heldbars::coveredRun(*span, *heldPictures.heldPicturesRun)
                                                         : std::nullopt;
        const auto& shown = heldBars.heldShownRun;
        if (newRun == shown) {
            // The same run (or none, as before): only the holes or the displays can have changed.
            const auto& holes = heldBars.heldShownHoles;
            // With a run, its planned holes are compared with those shown; without one, holes
            // still on record are themselves a change.
            if (newRun ? heldPlan(*newRun) != holes : !holes.empty()) {
                word = "holes";
                forcing = true;
            } else if (live == wanted) {
                return;
            } else {
                word = "re-hold";
            }
        } else {
            // With 1000 to 1400 shown, a new run of 980 to 1400 only grows and need not wait; 1020
            // to 1400 would uncover 20 points and is forced. Losing the run, or having none shown
            // before, is forced as well.
            word = "trim";
            // A run that only grows can be covered at once; one that gives up part of the shown
            // run would uncover the bar there.
            forcing = !newRun || !shown ||
                      !(shown->lowerBound >= newRun->lowerBound && shown->upperBound <= newRun->upperBound);
        }
    }

    // Taking a cover down or trimming it while a conceal's cover still fades would show the bar.
    const bool coverGoes = std::ranges::any_of(live, [&](DisplayID display) { return !wanted.contains(display); });
    const auto now = MonotonicClock::now();
    // Nothing is scheduled on this path: handOffHeldFade, which sets the end of the fade, also
    // starts waitStep, and that renews the covers once the fade is over.
    if ((forcing || coverGoes) && heldBars.heldFadeEnds && *heldBars.heldFadeEnds > now) {
        hub->log("held: " + word + " waits for the conceal's fade (" +
                 std::to_string(heldbars::wholeMilliseconds(*heldBars.heldFadeEnds - now)) + "ms) — " + reason);
        return;
    }
    // The windows are read afresh, since Mission Control may have opened after the list used above
    // was taken.
    if (missionControlOpen(freshWindowList(*hub))) {
        waitForMissionControl(word, reason);
        return;
    }
    hub->log("held: " + word + " — " + reason);
    // Only one refresh runs at a time. Requests that arrive meanwhile just set the flag, so
    // however many come, they share one further round.
    if (heldBars.refreshInFlight.isValid()) {
        heldBars.refreshAgain = true;
        return;
    }
    // The task holds the coordinator weakly until it starts running, then strongly until the
    // refresh ends, because heldRefresh works on its members across suspensions.
    heldBars.refreshInFlight = spawn(RunLoop::main(), [weak = weak_from_this(), hub]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto refresh = self->heldRefresh(hub);
        co_await std::move(refresh);
    });
}

Task<void> TransitionCoordinator::heldRefresh(std::shared_ptr<AppState> hub) {
    do {
        // The flag is cleared before the work, not after it: a request made while the round is
        // suspended would otherwise be wiped out and its change missed.
        heldBars.refreshAgain = false;
        std::optional<std::vector<WindowInfo>> cache;
        // The displays are asked for anew in each round, so a repeat works with the present state
        // and not with that of the first request.
        auto run = keepHeldBarsConcealed(hub->displaysToHold(cache), CoverMove::pop(), CoverMove::pop());
        co_await std::move(run);
    } while (heldBars.refreshAgain);
    // Nothing suspends between the last test of the flag and this line, so on the main thread no
    // request can slip in between and be left without a refresh.
    heldbars::forget(heldBars.refreshInFlight);
}

// --- Mission Control --------------------------------------------------------------------------

void TransitionCoordinator::waitForMissionControl(const std::string& word, const std::string& reason) {
    auto hub = appState.lock();
    // One wait is enough, because it ends in a full check that works out by itself what has to
    // change; further calls return without logging.
    if (!hub || heldBars.missionControlWait.isValid()) return;
    hub->log("held: " + word + " waits for Mission Control — " + reason);
    const WindowList* windows = hub->environment().desktop.windows;
    heldBars.missionControlWait = spawn(RunLoop::main(), [weak = weak_from_this(), windows]() -> Task<void> {
        // No time limit: Mission Control stays as long as the user keeps it. A cancelled wait (the
        // coordinator went) ends here rather than polling without ever sleeping.
        while (windows && missionControlOpen(windows->onScreenWindows())) {
            if (!co_await sleepFor(100ms)) co_return;
        }
        auto self = weak.lock();
        if (!self) co_return;
        // The finished wait is forgotten before the check runs, so that the check can start a new
        // one if Mission Control is open again.
        heldbars::forget(self->heldBars.missionControlWait);
        self->checkHeldBar("Mission Control closed");
    });
}

// --- Ends of a hold ---------------------------------------------------------------------------

void TransitionCoordinator::dropHeld(const std::string& reason) {
    RunLoop::assertMainThread();
    // The wish, the epoch, the shown run and the pictures are reset even when no cover is up; only
    // standing down and logging need held covers.
    heldBars.heldWant.clear();
    ++heldBars.heldDropEpoch;
    heldBars.clearShown();
    heldPictures.drop();
    if (heldBars.held.empty()) return;
    const auto ids = standDownAll(heldBars.held);
    if (auto hub = appState.lock()) hub->log("held: dropped " + ids + " — " + reason);
}

bool TransitionCoordinator::liftHeldForPress(DisplayID display, double x) {
    RunLoop::assertMainThread();
    const auto& run = heldBars.heldShownRun;
    // A press matters only while the anchor keeps sections out and a covered run is on record.
    if (!anchor.anchored || !run) return false;
    auto hub = appState.lock();
    if (!hub || !hub->environment().desktop.displays) return false;
    const auto screens = hub->environment().desktop.displays->screens();
    auto screen = std::ranges::find(screens, std::optional<std::uint32_t>(display), &Screen::screenNumber);
    if (screens.empty() || screen == screens.end()) return false;
    // The run is given in the primary screen's coordinates, and bars are matched by their right
    // edges. With the primary ending at 1512 and this display at 3432, a press at 3300 becomes
    // 3300 - 1920 = 1380, which is tested against the run.
    const double inRun = x - (screen->frame.maxX() - screens.front().frame.maxX());
    if (!run->contains(inRun)) return false;
    // Extracting the entry removes this display's cover alone and keeps its set in hand for finish
    // and the log; the other displays stay covered.
    auto entry = heldBars.held.extract(display);
    if (entry.empty()) return false;
    heldBars.pressUnheld = display;
    entry.mapped().finish();
    hub->log("held: lifted " + entry.mapped().idList() + " on display " + std::to_string(display) + " for a press");
    return true;
}

void TransitionCoordinator::liftForLiveMode() {
    RunLoop::assertMainThread();
    if (heldBars.held.empty()) return;
    const auto ids = standDownAll(heldBars.held);
    // Unlike dropHeld, this leaves heldWant, the drop epoch and the pictures as they are, so a
    // later hold can still use them.
    heldBars.clearShown();
    if (auto hub = appState.lock())
        hub->log("held: " + ids + " down for live mode — its covers stand in, the pictures are kept");
}

Task<void> TransitionCoordinator::liveModeStep(std::vector<GhostSet> exitCovers) {
    RunLoop::assertMainThread();
    lift.liftEnding = true;
    // The number taken here goes back to endLift on both ways out, so that an ending can be told
    // from a later one.
    const auto generation = ++lift.liftEndGeneration;
    auto hub = appState.lock();
    if (!hub) {
        // Without the app state there is nothing to settle or hold again, so the exit covers come
        // down at once and the lift still gets its end.
        for (const auto& cover : exitCovers) cover.finish();
        endLift(generation);
        co_return;
    }
    const auto start = MonotonicClock::now();
    auto settle = settleAfterLift(hub, start);
    const long long gone = co_await std::move(settle);
    std::optional<std::vector<WindowInfo>> cache;
    // The held bars are renewed while the exit covers are still up; finishing those first would
    // show the bar before the new covers stand.
    auto rehold = keepHeldBarsConcealed(hub->displaysToHold(cache), CoverMove::pop(), CoverMove::pop());
    co_await std::move(rehold);
    std::vector<std::string> ids;
    for (const auto& cover : exitCovers) {
        cover.finish();
        if (auto text = cover.idList(); !text.empty()) ids.push_back(text);
    }
    hub->log("livemirror: exit cover " + heldbars::joined(ids) + " down — concealed gone at " + std::to_string(gone) +
             "ms, lifted at " + std::to_string(heldbars::wholeMilliseconds(MonotonicClock::now() - start)) + "ms");
    endLift(generation);
}

Task<long long> TransitionCoordinator::settleAfterLift(std::shared_ptr<AppState> hub, MonotonicInstant start) {
    auto quiet = hub->waitUntil(2, 0.03, 0.15);
    co_await std::move(quiet);
    // The 1500 ms start after the quiet wait, not at the lift, and bound only the asking below.
    // The loop ends sooner once the engine no longer lists concealed items.
    const auto deadline = MonotonicClock::now() + 1500ms;
    // A reference of its own keeps the engine alive across the suspensions of the loop.
    auto owner = engine;
    while (MonotonicClock::now() < deadline) {
        auto listed = owner->concealedStillListed();
        if (!co_await std::move(listed)) break;
        // A cancelled sleep counts as ended, so a cancelled task stops asking rather than asking
        // without ever letting time pass.
        if (!co_await sleepFor(60ms)) break;
    }
    // Measured before the further 420 ms sleep, so it tells when the loop ended, counted from the
    // start handed in. If the deadline ended it, the figure is simply the time waited.
    const long long gone = heldbars::wholeMilliseconds(MonotonicClock::now() - start);
    (void)co_await sleepFor(420ms);
    auto quietAgain = hub->waitUntil(1, 0.03, 0.15);
    co_await std::move(quietAgain);
    co_return gone;
}

void TransitionCoordinator::handOffHeldFade(std::shared_ptr<AppState> hub) {
    RunLoop::assertMainThread();
    if (heldBars.held.empty() || !hub) return;
    const auto fadeEnd = MonotonicClock::now() + toDuration(Seconds(0.42));
    // The end is stored before the task is spawned, so checkHeldBar already holds back changes
    // that would uncover the bar.
    heldBars.heldFadeEnds = fadeEnd;
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), hub, fadeEnd]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto step = self->waitStep(hub, fadeEnd);
        co_await std::move(step);
    });
}

Task<void> TransitionCoordinator::waitStep(std::shared_ptr<AppState> hub, MonotonicInstant fadeEnd) {
    auto quiet = hub->waitUntil(2, 0.03, 0.15);
    co_await std::move(quiet);
    // Only what is left of the fade is slept. If the quiet wait took 150 of the 420 ms, about 270
    // remain; if it took longer than the fade, the covers are renewed straight away.
    if (const auto now = MonotonicClock::now(); fadeEnd > now) (void)co_await sleepFor(fadeEnd - now);
    std::optional<std::vector<WindowInfo>> cache;
    auto rehold = keepHeldBarsConcealed(hub->displaysToHold(cache), CoverMove::pop(), CoverMove::pop());
    co_await std::move(rehold);
}

} // namespace trelis
