// Live mode's state and its small operations, the activity, settings and playback entries, the
// watchers, the stand-down when every pill is turned off, and the bar-less displays.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/DistantPast.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/panel/WindowServerBarHeight.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/Accessibility.h"
#include "platform/Captures.h"
#include "platform/EventSystem.h"
#include "platform/Executor.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;
using livetext::ids;
using livetext::seconds;

// The distant walkedAt makes the first age test, such as the one-second test in refilmSlidIcons,
// count the side as never walked, while pictureAt starts at the moment of construction.
LiveMirror::Side::Side(DisplayID id, Screen screen, ShareableDisplay scDisplay)
    : id(id), screen(std::move(screen)), scDisplay(scDisplay), pictureAt(WallClock::now()), walkedAt(distantPast()) {}

// The cover comes before the patch, and a side with neither gives an empty list. The sets are
// copied into the list, so resetting side.cover or side.patch afterwards does not change what a
// caller already holds.
std::vector<LiveMirror::GhostSet> LiveMirror::Side::ghostSets() const {
    std::vector<GhostSet> sets;
    if (cover) sets.push_back(*cover);
    if (patch) sets.push_back(*patch);
    return sets;
}

// The distance from the right edge is what is kept. A frame at x 1300 on a screen ending at 1440
// stands 140 from the edge; for a side whose screen ends at 3360 the result is 1300 + (3360 -
// 1440) = 3220, again 140 from the edge. The middle of the frame picks its screen, so a frame that
// overhangs a border belongs to the screen holding its centre.
double LiveMirror::Side::alignedMinX(const Rect& frame, const std::vector<Screen>& screens) const {
    const Point middle{frame.midX(), frame.midY()};
    const auto holding = std::ranges::find_if(screens, [&](const Screen& each) { return each.frame.contains(middle); });
    // A frame on no screen is measured on this side's own: it stays where it is.
    const double foundOnMaxX = holding == screens.end() ? screen.frame.maxX() : holding->frame.maxX();
    // Bars are laid out from their right edges, so an x moves by the difference of the screens'.
    return frame.minX() + (screen.frame.maxX() - foundOnMaxX);
}

bool LiveMirror::Side::foundPills() const {
    return std::ranges::any_of(mirrors, [](const PillMirror& m) { return !m.provisional; });
}

// The test for empty is needed because none_of holds on an empty list: without it a side with no
// mirrors would count as complete. A retake marks each mirror not dropped as provisional, so such
// a side is incomplete again until those are confirmed.
bool LiveMirror::Side::complete() const {
    return !mirrors.empty() && std::ranges::none_of(mirrors, [](const PillMirror& m) { return m.provisional; });
}

// Times set to the distant past make the first age or hold-off test pass at once: the first
// bar-less reading is taken rather than answered from the empty set, and no retry is held back.
LiveMirror::LiveMirror(std::weak_ptr<AppState> hub)
    : appState(std::move(hub)), lastSummaryAt(WallClock::now()), lookEagerlyUntil(distantPast()),
      retryNotBefore(distantPast()), barlessReadAt(distantPast()), lastSpaceChange(distantPast()),
      lastHoverNote(distantPast()), surfaceCheckedAt(distantPast()) {}

// The tasks started here, such as the main loop and the bar watch, hold only a weak pointer and so
// do not keep the object alive. They are cancelled so that a sleeping one need not wait out its
// pause.
LiveMirror::~LiveMirror() {
    for (auto* task : {&loop, &orderKeeper, &liftedReturn, &dimRetake, &asideWatch, &barWatch, &handOverWatchdog,
                       &clockLoop})
        task->cancel();
}

// --- Small operations --------------------------------------------------------------------------

void LiveMirror::setHiddenOut(const std::optional<HiddenOut>& previous) {
    // The caller changes hiddenOut first and hands over the old value, as retakePictures does with
    // its exchange. Only the step between set and unset counts: a change of the displays inside a
    // set value refreshes nothing here.
    if (previous.has_value() == hiddenOut.has_value()) return;
    auto self = hub();
    if (!self) return;
    if (auto item = self->statusItem.get()) {
        item->revealedFace = self->isRevealed();
        item->applyImage();
    }
    // What follows a reveal follows Hidden out and back too.
    self->transitionFollowUps();
}

void LiveMirror::updateExtrasHold(bool dropped) {
    // The Hidden section's own extras join the bar under the covers while the assertion is down;
    // the extras manager follows `assertionDropped` once it holds extras for live mode.
    const bool changed = assertionDropped != dropped;
    // The flag is written before the extras manager is called, so a manager that reads it back
    // meets the new value. It is also kept when the hub is gone, since refilmSlidIcons tests it on
    // its own.
    assertionDropped = dropped;
    if (!changed) return;
    if (auto self = hub(); self && self->extras) self->extras->setHeldForLive(dropped);
}

bool LiveMirror::hasSide(DisplayID display) const {
    return std::ranges::any_of(sides, [&](const Side& side) { return side.id == display; });
}

void LiveMirror::log(const std::string& line) const {
    if (auto self = hub()) self->log(line);
}

std::vector<Screen> LiveMirror::screens() const {
    auto self = hub();
    if (!self || !self->environment().desktop.displays) return {};
    return self->environment().desktop.displays->screens();
}

// Pill frames are read relative to the first screen's bar, and readSystemPill shifts them by the
// difference of the right edges. With the first screen ending at 1440 and the side's at 3360 the
// shift is 1920. With no screens the edge reads 0.
double LiveMirror::firstScreenMaxX() const {
    auto list = screens();
    return list.empty() ? 0 : list.front().frame.maxX();
}

std::optional<Point> LiveMirror::pointer() const {
    auto self = hub();
    if (!self) return std::nullopt;
    const auto& desktop = self->environment().desktop;
    if (!desktop.events || !desktop.displays) return std::nullopt;
    auto global = desktop.events->currentPointerLocation();
    // A point can be converted only against a display arrangement, so with no active display there
    // is no pointer position rather than a meaningless one.
    if (!global || desktop.displays->activeDisplays().empty()) return std::nullopt;
    return desktop.displays->screenPoint(*global);
}

// No hub, no status item and no frame all give the same empty answer. Callers must be ready for
// it: a retake aborts without a chevron, because its pictures are taken in relation to it.
std::optional<Rect> LiveMirror::chevronFrame() const {
    auto self = hub();
    if (!self) return std::nullopt;
    auto item = self->statusItem.get();
    return item ? item->buttonScreenFrame() : std::nullopt;
}

// --- Activities, settings and playback -----------------------------------------------------------

void LiveMirror::activityChanged(bool running, int count) {
    RunLoop::assertMainThread();
    watchPlayback();
    // The raw report is stored before the setting and the stand-down are applied to it.
    // pillsSettingChanged reads it later, so turning the setting on can start live mode without
    // waiting for another report.
    reported = {running, count};
    if (pillsOff) {
        const int old = pillsOff->count;
        // A falling count keeps the stand-down and shrinks its record: with 3 activities and 2
        // pills, a report of 1 leaves count 1 and pills max(0, 2 - 2) = 0. A rise from 2 to 3
        // means a new activity, whose pill may not be turned off, so the stand-down ends, as it
        // does when nothing runs.
        if (running && old >= count) {
            pillsOff->count = count;
            pillsOff->pills = std::max(0, pillsOff->pills - (old - count));
        } else {
            pillsOff.reset();
            log(std::string("livemirror: ") + (running ? "another activity started" : "no activity runs") +
                " — the stand-down for pills turned off ends");
        }
    }
    auto self = hub();
    const bool setting = self && self->settings->showLiveActivities;
    applyActivities(running && setting && !pillsOff, setting ? count : 0, "activity ended");
}

// Brings `wanted` and the count up to date, then chooses between three outcomes: a loop that
// already exists is left to carry on, a missing one is started with the watchers, and an active
// mode that is no longer wanted is exited. The same call may come repeatedly, since unchanged
// values are neither logged nor applied.
void LiveMirror::applyActivities(bool running, int count, const std::string& why) {
    if (quitting) return;
    if (running != wanted) {
        log(std::string("livemirror: activities ") + (running ? "running" : "none") + " — wanted " +
            (running ? "true" : "false"));
        wanted = running;
    }
    if (count != activityCount) {
        if (isActive)
            log("livemirror: activities " + std::to_string(activityCount) + " → " + std::to_string(count) +
                ", looking for the pills");
        // Only a rise clears the hold-off and the strike counts: a new activity may bring a pill
        // that earlier tries could not find. A fall says nothing of the kind, so they stand, while
        // either change restarts the all-off clock and opens three seconds of eager looking.
        if (count > activityCount) {
            retryNotBefore = distantPast();
            noPillHold = false;
            emptyStrikes = 0;
            noPillStrikesAwake = 0;
            abortStrikes = 0;
        }
        activityCount = count;
        allOffClock.clear();
        lookEagerlyUntil = WallClock::now() + 3s;
    }
    if (loop.isValid()) {
        if (running) return;
    } else if (running) {
        startWatchers();
        return;
    }
    // During an entry, retake, exit or hand-over no exit is spawned, as two transitions would then
    // run at once. The change is not lost: `wanted` is already false, and a retake reads it once
    // the bar is bare.
    if (isActive && !entering && !exiting && !handingOver && !running)
        spawnDetached(RunLoop::main(), [weak = weak_from_this(), why]() -> Task<void> {
            if (auto self = weak.lock()) co_await self->exit(why);
        });
}

void LiveMirror::pillsSettingChanged() {
    RunLoop::assertMainThread();
    auto self = hub();
    const std::set<std::string> hidden =
        self ? std::set<std::string>(self->settings->hiddenLiveActivities.begin(), self->settings->hiddenLiveActivities.end())
             : std::set<std::string>{};
    // appliedHidden remembers the set last put on the mirrors, so a call caused by some other
    // setting skips the layout. applyPillSettings must come before layOutMirrors, because it sets
    // the hidden flags on the mirrors.
    if (hidden != appliedHidden) {
        log("livemirror: pills turned off [" + livetext::joined(hidden) + "]");
        applyPillSettings();
        if (isActive)
            for (auto& side : sides) layOutMirrors(side);
    }
    // The smooth reveal slides a picture of the Hidden icons in with the cover's end; a switch to
    // it while live mode runs films the displays that have none yet.
    if (self && isActive && self->settings->revealAnimation == RevealAnimation::smooth)
        for (auto& side : sides)
            if (!side.icons && !side.showsAll && !side.filming) scheduleIconFilming(side, false);
    const bool setting = self && self->settings->showLiveActivities;
    // Remembers that the restart below comes from a pill turned back on, so that the log does not
    // also claim that the setting itself was turned on.
    bool standDownEnded = false;
    if (pillsOff) {
        const bool stays = setting && PillsOffStandDown::still(*pillsOff, hidden);
        if (!stays) {
            pillsOff.reset();
            if (setting) {
                standDownEnded = true;
                log("livemirror: a pill turned off is back on — the stand-down ends");
            }
        }
    }
    if (self && isActive && !exiting) {
        for (const auto& side : sides) {
            const auto behavior =
                self->settings->displayBehavior(DisplayUUID::displayUUID(self->environment().desktop, side.id));
            // showsAll belongs to the side as it was built, so a changed behaviour is not patched
            // in place: live mode leaves and builds its sides anew. One mismatch is enough, as the
            // exit is for all displays, hence the break. During an entry only the flag is raised,
            // to be acted on after it settles.
            if (side.showsAll == (behavior == DisplayBehavior::alwaysShowAll)) continue;
            if (entering) {
                displaysChangedWhileEntering = true;
            } else {
                log("livemirror: a display's icons setting changed — leaving live mode, it re-enters");
                spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
                    if (auto live = weak.lock()) co_await live->exit("a display's icons setting changed");
                });
            }
            break;
        }
    }
    // With the setting on and activities reported, live mode is wanted unless a stand-down holds.
    // If the stand-down has just ended with 2 activities reported, want is true against a false
    // `wanted`, and applyActivities(true, 2) starts it again. In the other case there is something
    // to do only while `wanted` is still true.
    bool want = false;
    if (setting && reported.running) {
        want = !pillsOff;
        if (want == wanted) return;
    } else {
        if (!wanted) return;
    }
    if (!standDownEnded) log(std::string("livemirror: the setting turned ") + (setting ? "on" : "off"));
    applyActivities(want, setting ? reported.count : 0, "setting turned off");
}

void LiveMirror::applyPillSettings() {
    pillsOffByDefault();
    auto self = hub();
    appliedHidden = self ? std::set<std::string>(self->settings->hiddenLiveActivities.begin(),
                                                 self->settings->hiddenLiveActivities.end())
                         : std::set<std::string>{};
    bool systemMirrored = false;
    std::vector<std::string> names;
    for (auto& side : sides)
        for (auto& mirror : side.mirrors) {
            // The system's own pill is not subject to the list of hidden activities, so its flag
            // is cleared and its name is not passed on. It counts as mirrored through two misses
            // in a row of readings and stops counting at the third.
            if (mirror.system) {
                mirror.hidden = false;
                if (mirror.misses < 3) systemMirrored = true;
                continue;
            }
            mirror.hidden = appliedHidden.contains(mirror.name);
            // The same activity can have a mirror on several displays; its name is kept once, in
            // the order first met.
            if (std::ranges::find(names, mirror.name) == names.end()) names.push_back(mirror.name);
        }
    // The pills' names tell the Live Activities extra what a nameless activity is called.
    if (self) self->learnLiveActivityNames(names);
    noteSystemPillMirrored(systemMirrored);
}

// Called on each activity report, but the token lets the registration happen once. If the hub or
// the notification centre is not there yet, no token is set and the next report tries again.
void LiveMirror::watchPlayback() {
    if (playbackToken) return;
    auto self = hub();
    if (!self || !self->environment().desktop.darwinCenter) return;
    // The registration lasts for the life of the process.
    playbackToken = self->environment().desktop.darwinCenter->addObserver(
        SpaceNotification::nowPlayingChanged, [weak = weak_from_this()] {
            // The notification only posts to the main run loop, so playbackChanged does not depend
            // on the thread that delivers it. The object is looked up when the posted work runs,
            // and nothing happens if it has gone by then.
            RunLoop::main().post([weak] {
                if (auto live = weak.lock()) live->playbackChanged();
            });
        });
}

void LiveMirror::playbackChanged() {
    auto self = hub();
    if (!self || !self->settings->showLiveActivities || !reported.running) return;
    if (!pillsOff) {
        // A hold-off that has already run out needs no help, so only one still in force is ended.
        // playbackTry marks the attempt that follows as caused by playback.
        if (noPillHold && WallClock::now() < retryNotBefore) {
            retryNotBefore = distantPast();
            noPillHold = false;
            playbackTry = true;
            log("livemirror: playback changed — the hold-off for no pill ends");
        }
        return;
    }
    if (pillsOff->pillsBelowCount()) {
        pillsOff.reset();
        log("livemirror: playback changed — the stand-down for pills turned off ends");
        // standDownPillsOff set `wanted` to false, so clearing the record alone would not bring
        // live mode back. The last reported count is passed on, as no new activity report need
        // follow a playback change.
        applyActivities(true, reported.count, "activity ended");
    }
}

// --- Watchers --------------------------------------------------------------------------------------

void LiveMirror::startWatchers() {
    auto self = hub();
    if (!self) return;
    const auto& desktop = self->environment().desktop;
    // Wraps a handler so that the observer owns only a weak pointer and the body runs on the main
    // run loop. Handlers that must await spawn a task of their own, because the body itself is an
    // ordinary call.
    auto onMain = [weak = weak_from_this()](auto body) {
        return [weak, body] {
            RunLoop::main().post([weak, body] {
                if (auto live = weak.lock()) body(*live);
            });
        };
    };
    if (!screenObserver && desktop.defaultCenter)
        screenObserver = desktop.defaultCenter->addObserver(ScreenNotification::parametersChanged, onMain([](LiveMirror& live) {
            spawnDetached(RunLoop::main(), [weak = live.weak_from_this()]() -> Task<void> {
                if (auto l = weak.lock()) co_await l->displaysChangedTask();
            });
        }));
    if (!spaceObserver && desktop.workspaceCenter)
        spaceObserver = desktop.workspaceCenter->addObserver(SpaceNotification::activeSpaceDidChange,
                                                             onMain([](LiveMirror& live) { live.spaceChanged(); }));
    if (!themeObserver && desktop.distributedCenter)
        themeObserver = desktop.distributedCenter->addObserver(SpaceNotification::themeChanged, onMain([](LiveMirror& live) {
            spawnDetached(RunLoop::main(), [weak = live.weak_from_this()]() -> Task<void> {
                if (auto l = weak.lock()) {
                    // The generation is raised before the retake is asked for. A retake already
                    // under way saved the old number at its start, finds the difference at its end
                    // and spawns another, while the call below returns early because that one is
                    // still entering.
                    ++l->backdropGeneration;
                    co_await l->retakeCovers("the appearance changed");
                }
            });
        }));
    if (!wallpaperWatch) watchWallpaper();
    if (!activateObserver && desktop.workspaceCenter)
        activateObserver = desktop.workspaceCenter->addObserver(
            SpaceNotification::didActivateApplication, onMain([](LiveMirror& live) {
                spawnDetached(RunLoop::main(), [weak = live.weak_from_this()]() -> Task<void> {
                    if (auto l = weak.lock()) co_await l->menusCheck();
                });
            }));
    loop = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> { co_await loopTask(weak); });
    startOrderKeeper();
}

// The age of the bar-less reading and the full-screen hint both belong to the Space just left, so
// they are dropped before the watch starts. The watch can then take down a cover over a missing
// bar while retakeCovers is still in its 300 ms pause.
void LiveMirror::spaceChanged() {
    lastSpaceChange = WallClock::now();
    ++backdropGeneration;
    barlessReadAt = distantPast();
    fullScreenHint.reset();
    startBarWatch();
    spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        if (auto live = weak.lock()) co_await live->retakeCovers("the Space changed");
    });
}

Task<void> LiveMirror::displaysChangedTask() {
    // Whatever live mode is doing, pictures of the old arrangement fit no display any more.
    ++backdropGeneration;
    keptPictures.clear();
    // `entering` is also true during a retake, so a display change in the middle of one takes this
    // path too.
    if (entering) {
        log("livemirror: displays changed while live mode starts — it leaves once the start has settled");
        displaysChangedWhileEntering = true;
        co_return;
    }
    if (!isActive || exiting) co_return;
    log("livemirror: displays changed — leaving live mode, it re-enters");
    co_await exit("displays changed");
}

// --- Stand-down --------------------------------------------------------------------------------------

bool LiveMirror::standDownCheck() {
    std::vector<std::pair<bool, bool>> counted;
    // Only mirrors that count are weighed. The system flag travels beside the hidden flag because
    // applyPillSettings keeps a system pill from being marked hidden.
    for (const auto& mirror : allMirrors(sides))
        if (mirror.counted()) counted.emplace_back(mirror.hidden, mirror.system);
    const bool holds = isActive && !entering && !exiting && !handingOver && !hiddenOut && !pendingReveal &&
                       PillsOffStandDown::allOff(counted);
    // The clock is ticked on each check, with false as well as true, so that a transition, a
    // reveal or a Hidden-out in between is made known to it and the ten seconds are of one
    // unbroken state.
    return allOffClock.tick(holds, Instant(Seconds(WallClock::secondsSince2001())), 10);
}

void LiveMirror::standDownPillsOff() {
    PillsOffStandDown standDown;
    standDown.count = activityCount;
    // Names go into a set while pills counts mirrors, so two counted mirrors of one name add one
    // name and two pills. activityChanged later lowers the pill number, and pillsSettingChanged
    // compares the record with the new hidden list.
    for (const auto& mirror : allMirrors(sides))
        if (mirror.counted()) {
            standDown.seen.insert(mirror.name);
            ++standDown.pills;
        }
    pillsOff = standDown;
    allOffClock.clear();
    log("livemirror: every pill is turned off for 10s [" + livetext::joined(standDown.seen) +
        "] — it stands down until another activity starts or one of those is turned back on");
    wanted = false;
}

// --- Bar-less displays -----------------------------------------------------------------------------

bool LiveMirror::isFullScreenWindow(const WindowInfo& window, const Rect& b, std::int32_t ownPID) {
    if (!window.layer || *window.layer != 0) return false;
    if (window.ownerPID && *window.ownerPID == ownPID) return false;
    if (window.alpha && *window.alpha <= 0.01) return false;
    if (!window.bounds) return false;
    const auto& w = *window.bounds;
    return w.minX() <= b.minX() + 1 && w.minY() <= b.minY() + 1 && w.maxX() >= b.maxX() - 1 && w.maxY() >= b.maxY() - 1;
}

// Returns the displays with no bar drawn and, as side effects, records bars that came back and
// takes down covers on newly bar-less displays. A maxAge of 0 asks for a fresh reading; a larger
// one may be answered from the last.
std::set<LiveMirror::DisplayID> LiveMirror::readBarlessDisplays(double maxAge) {
    const auto now = WallClock::now();
    if (seconds(now - barlessReadAt) < maxAge) return barlessDisplays;
    // Stamped before the window list is read, so a reading that fails also counts towards maxAge
    // and is not repeated at once by each caller.
    barlessReadAt = now;
    auto self = hub();
    if (!self) return barlessDisplays;
    const auto& desktop = self->environment().desktop;
    if (!desktop.displays || !desktop.windows) return barlessDisplays;
    auto listed = desktop.windows->onScreenWindows();
    // An unreadable list tells nothing: every bar height would fall back and every display read
    // bar-less, taking every cover down and baring Hidden. The last reading stands.
    if (!listed) return barlessDisplays;
    const auto& list = *listed;
    const std::int32_t ownPID = desktop.workspace ? desktop.workspace->currentProcessID() : 0;
    auto all = desktop.displays->screens();
    // Without separate Spaces per display only the first screen is judged, so the others are not
    // reported as bar-less.
    if (!desktop.displays->screensHaveSeparateSpaces() && !all.empty()) all.resize(1);
    std::set<DisplayID> result;
    for (const auto& screen : all) {
        if (!screen.screenNumber) continue;
        const DisplayID id = *screen.screenNumber;
        auto bounds = desktop.displays->bounds(id);
        if (!bounds) continue;
        // The probe lies 12 points below the top edge at the middle of the display, inside where a
        // bar would be. An agent window counts only if it covers that point, is at most 60 high
        // and spans the display's width to within a point, which leaves out small or tall windows
        // of the same owner.
        const Point p{bounds->midX(), bounds->minY() + 12};
        const bool agentBar = std::ranges::any_of(list, [&](const WindowInfo& w) {
            return w.ownerName == std::optional<std::string>("MenuBarAgent") && w.layer == WindowLevel::status &&
                   w.bounds && w.bounds->height() <= 60 && w.bounds->contains(p) &&
                   w.bounds->width() >= bounds->width() - 1;
        });
        const bool fullScreen = !agentBar && std::ranges::any_of(list, [&](const WindowInfo& w) {
            return isFullScreenWindow(w, *bounds, ownPID);
        });
        const bool noHeight = !agentBar && !fullScreen &&
                              windowServerBarHeight(desktop, screen, true, list, [](std::string_view) {}).fellBack;
        if (agentBar || fullScreen || noHeight) result.insert(id);
    }
    if (fullScreenHint && seconds(now - fullScreenHint->at) < 4) result.insert(fullScreenHint->display);
    // While Mission Control is up the windows say little about the bars, so the last reading
    // stands. The check is needed only when some display looks bar-less: a reading with every bar
    // drawn is accepted as it is.
    if (!result.empty()) {
        const bool missionControl = missionControlUp || std::ranges::any_of(list, [](const WindowInfo& w) {
            return w.ownerName == std::optional<std::string>("WindowManager") &&
                   (w.name == std::optional<std::string>("Spaces Bar") ||
                    w.name == std::optional<std::string>("ExposeShieldWindow"));
        });
        if (missionControl) return barlessDisplays;
    }
    if (result != barlessDisplays)
        log(result.empty() ? std::string("livemirror: every bar is drawn again")
                           : "livemirror: no bar drawn on display " + ids(result) +
                                 " — a full-screen app has it, or it hides itself");
    // From a last reading of {1, 2} and a new one of {2}, display 1 is back and joins barsBack
    // with a fresh time. A display that loses its bar again is removed from barsBack.
    std::set<DisplayID> back;
    for (auto id : barlessDisplays)
        if (!result.contains(id)) back.insert(id);
    if (!back.empty()) {
        barsBack.insert(back.begin(), back.end());
        barsBackSince = now;
    }
    for (auto id : result) barsBack.erase(id);
    const bool added = std::ranges::any_of(result, [&](DisplayID id) { return !barlessDisplays.contains(id); });
    // The new set must be stored before dropBarlessCovers runs, because that method goes by the
    // stored set and not by an argument.
    barlessDisplays = result;
    if (added) dropBarlessCovers("seen");
    return result;
}

void LiveMirror::dropBarlessCovers(const std::string& why) {
    for (auto& side : sides) {
        if (!barlessDisplays.contains(side.id) || !side.cover) continue;
        side.cover->finish();
        side.cover.reset();
        // The gap's film went with the cover it was attached to.
        side.gapAttached = nullptr;
        // With the cover gone the strays beside it need no patch either.
        if (side.patch) {
            side.patch->finish();
            side.patch.reset();
        }
        log("livemirror: display " + std::to_string(side.id) + " cover down at once — no bar drawn there (" + why + ")");
    }
}

// Polls for up to three seconds after a Space change, as the bar may vanish only once the switch
// has played out. A new change cancels the old watch and drops its hint, so one watch runs at a
// time.
void LiveMirror::startBarWatch() {
    barWatch.cancel();
    fullScreenHint.reset();
    barWatch = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        // True when the watch is done: a cover went, or no cover is left to take down.
        auto barlessStep = [](LiveMirror& self) {
            auto barless = self.readBarlessDisplays(0);
            // Displays that were stood aside are left out of this copy only, so they neither
            // trigger a drop nor end the watch.
            for (auto id : self.stoodAside) barless.erase(id);
            // The reading took down the covers of displays it found newly bar-less; one that was
            // already known bar-less and still has a cover goes now.
            if (std::ranges::any_of(self.sides, [&](const Side& s) { return barless.contains(s.id) && s.cover; })) {
                self.dropBarlessCovers("the Space changed");
                return true;
            }
            return !barless.empty() && std::ranges::none_of(self.sides, [&](const Side& s) { return s.cover.has_value(); });
        };
        // Measured on the monotonic clock, so that a step of the wall clock cannot stretch it.
        const auto deadline = MonotonicClock::now() + 3s;
        while (!isCancelled() && MonotonicClock::now() < deadline) {
            Accessibility* accessibility = nullptr;
            Displays* displays = nullptr;
            std::optional<std::int32_t> front;
            {
                // The strong pointer lives only in this block, so the watch does not keep live
                // mode alive across the background query and the pause. It is taken anew after the
                // query, and the state is tested again, since live mode may have ended meanwhile.
                auto self = weak.lock();
                if (!self || (!self->isActive && !self->entering)) co_return;
                if (barlessStep(*self)) co_return;
                // A window the window list does not show as filling its display may still be full
                // screen: its application says so.
                if (auto hub = self->hub()) {
                    const auto& desktop = hub->environment().desktop;
                    accessibility = desktop.accessibility;
                    displays = desktop.displays;
                    if (desktop.workspace)
                        if (auto app = desktop.workspace->frontmostApplication();
                            app && app->processIdentifier != desktop.workspace->currentProcessID())
                            front = app->processIdentifier;
                }
            }
            if (front && accessibility && displays) {
                auto& back = *Executor::current();
                // The accessibility calls wait for another application to answer, so they leave
                // the main executor. The task returns to it before touching any state of live
                // mode.
                co_await on(backgroundExecutor());
                const auto display = frontmostFullScreenDisplay(*accessibility, *displays, *front);
                co_await on(back);
                auto self = weak.lock();
                if (!self || (!self->isActive && !self->entering)) co_return;
                if (display) {
                    if (!self->fullScreenHint)
                        self->log("livemirror: the frontmost window is full screen on display " + std::to_string(*display) +
                                  " (AX)");
                    // The time is renewed on each positive answer, which keeps the hint inside the
                    // four seconds readBarlessDisplays accepts; only the first is logged. The step
                    // that follows uses the hint in the same round.
                    self->fullScreenHint = FullScreenHint{*display, WallClock::now()};
                }
                if (barlessStep(*self)) co_return;
            }
            (void)co_await sleepFor(100ms);
        }
    });
}

std::optional<LiveMirror::DisplayID> LiveMirror::frontmostFullScreenDisplay(Accessibility& accessibility,
                                                                             Displays& displays, std::int32_t pid) {
    const AXElement app = accessibility.applicationElement(pid);
    accessibility.setMessagingTimeout(app, 0.2);
    auto focused = accessibility.copyAttribute(app, "AXFocusedWindow");
    const auto* window = focused ? std::get_if<AXElement>(&*focused) : nullptr;
    if (!window) return std::nullopt;
    auto full = accessibility.copyAttribute(*window, "AXFullScreen");
    const auto* isFull = full ? std::get_if<bool>(&*full) : nullptr;
    if (!isFull || !*isFull) return std::nullopt;
    auto position = accessibility.copyAttribute(*window, "AXPosition");
    auto size = accessibility.copyAttribute(*window, "AXSize");
    const auto* origin = position ? std::get_if<Point>(&*position) : nullptr;
    const auto* extent = size ? std::get_if<Size>(&*size) : nullptr;
    // The centre decides the display: a window at 1440,0 of 1920 by 1080 has its centre at
    // 2400,540, on the display that holds that point. A position or size that cannot be read
    // counts as zero, and a centre on no display falls back to the main one.
    const Point centre{(origin ? origin->x : 0) + (extent ? extent->width : 0) / 2,
                       (origin ? origin->y : 0) + (extent ? extent->height : 0) / 2};
    for (const auto& display : displays.activeDisplays())
        if (display.bounds.contains(centre)) return display.displayID;
    return displays.mainDisplayID();
}

// With no hub the answer is true. A bar with no revealed section is not out, and neither is one
// where the Hidden section alone is revealed and the anchor already holds exactly that. A pending
// anchor of false, or an anchor for other sections than those revealed, leaves the answer true.
bool LiveMirror::barIsOut() const {
    auto self = hub();
    if (!self) return true;
    const auto& state = self->rehide->state.value;
    if (std::holds_alternative<RehideStateMachine::State::Revealed>(state)) return true;
    const auto out = self->revealedSections();
    if (out.empty()) return false;
    const auto& anchor = self->transitions().anchor;
    if (anchor.anchored && anchor.pendingAnchor.value_or(true) && anchor.anchoredSections == out)
        return anchor.anchoredSections != std::set<Section>{Section::hidden};
    return true;
}

} // namespace trelis
