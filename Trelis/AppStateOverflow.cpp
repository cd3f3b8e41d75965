// The system's overflow behind its «: which icons that ought to show sit behind it, whether the
// application's own chevron is trapped there, and the extras that step aside (and come back) to
// make room for the chevron on a display with a camera housing.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/ChevronTrap.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/bar/PlacementGeometry.h"
#include "core/bar/RestoreCheck.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Workspace.h"
#include "platform/Displays.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// Wait after each extra that steps aside, and between two looks of the restore check.
constexpr auto yieldStep = 1200ms;
// Time after the last step aside before an extra may come back.
constexpr auto yieldHold = 30s;
constexpr auto restoreSpacing = 2s;
// 25 turns of yieldStep make 25 × 1.2 s = 30 s, the span named in the log line when the restore
// check gives up.
constexpr int restoreReadTurns = 25;
constexpr double chevronWidth = 27;

// Cuts towards zero, so 12.9 reads as 12; a caller that wants rounding does it first.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

// An empty handle and a finished task both count as not running, so a field need not be cleared
// before its next use.
bool isRunning(const TaskHandle<void>& task) { return task.isValid() && !task.isDone(); }

// Clears a task field from inside the task it holds, without cancelling that task.
void release(TaskHandle<void>& task) {
    // Detaching comes first, since emptying the field on its own is how other places here cancel a
    // task. Once released, the field reads as idle, so the task can start its own successor in it.
    task.detach();
    task = {};
}

} // namespace

OverflowToggle::Context AppState::overflowContext() const {
    // The agent's localisation table is the system's; where it cannot be read the English labels
    // stand alone. Readers off the main thread may ask first.
    std::call_once(overflowLabelsRead, [this] {
        // Runs once per hub, and later callers wait for it to finish. A table that could not be
        // read is not asked for again; the labels made without it stay.
        std::optional<DefaultsValue> table;
        if (env.desktop.workspace) table = env.desktop.workspace->bundleResourceList(std::string(OverflowToggle::agentBundlePath),
                                                                                    std::string(OverflowToggle::labelsTable));
        overflowLabels = OverflowToggle::labelsFrom(table);
    });
    return OverflowToggle::Context{env.desktop, env.defaults, env.log, overflowLabels,
                                   [](bool passes) { ConcealGhostOverlay::setIgnoresMouse(passes); }};
}

// --- Overflow reading -----------------------------------------------------------------------------

std::function<bool(const ItemID&)> AppState::overflowItemFilter(const EngineSnapshot& taken) const {
    // Everything here is compared by roster key, so the IDs shown alone are reduced to theirs
    // before the lookup.
    std::set<ItemID> alone;
    for (const auto& id : taken.shownAlone) alone.insert(id.rosterKey());
    // Built once per read; the hub outlives it, so the assignments are read in place.
    return [this, alone = std::move(alone), revealed = revealedSections()](const ItemID& id) {
        auto key = id.rosterKey();
        // The order decides: items shown alone, unhideable ones and those of bundleless hosts pass
        // before sections are looked at. Then an extra that is not visible is refused whatever its
        // section, and the rest need the visible section or a revealed one.
        if (alone.contains(key) || unhideableKeys->contains(key)) return true;
        if (auto bundle = id.bundleID(); bundle && bundlelessHosts->contains(*bundle)) return true;
        if (extras && extras->extraID(key) && !extras->isVisibleExtra(key)) return false;
        auto section = Roster::section(key, settings->sectionModel.assignments);
        return section == Section::visible || revealed.contains(section);
    };
}

std::string AppState::overflowItemLabel(const ItemID& item, const std::vector<ObservedItem>& items) {
    auto found = std::ranges::find_if(items, [&](const ObservedItem& each) { return each.id == item; });
    // An item that is gone from the list or has no frame is named without its span. With a frame
    // from 1200.4 to 1224.4 the label ends in 1200..1224.
    if (found == items.end() || !found->frame) return item.rawValue();
    return item.rawValue() + " " + whole(found->frame->minX()) + ".." + whole(found->frame->maxX());
}

void AppState::readOverflow(const EngineSnapshot& taken) {
    if (picturePassSections) {
        overflowReadPending = true;
        return;
    }
    if (auto reason = barBusyReason()) {
        overflowReadPending = true;
        // The same reason is logged once in a row; the next read that gets through clears the
        // memory, so a later hold is told again.
        if (reason == overflowSkipLogged) return;
        overflowSkipLogged = reason;
        log("overflow: read skipped — " + *reason);
        return;
    }
    overflowSkipLogged.reset();
    overflowReadPending = false;

    const auto& adopted = ownItemsAdoptedAt.get();
    if (!adopted || MonotonicClock::now() < *adopted + 2s) {
        // Within two seconds of the own items being adopted, one delayed read is set up. The test
        // is for a valid handle, not a running task, so a finished one is not repeated. It reads
        // the snapshot current at that time, not the one passed in here.
        if (adopted && !bootOverflowRead.isValid()) {
            bootOverflowRead = spawn(RunLoop::main(), [weak = weak_from_this(), at = *adopted + 2s]() -> Task<void> {
                co_await sleepUntil(at);
                auto self = weak.lock();
                if (self && self->snapshot.get()) self->readOverflow(*self->snapshot.get());
            });
        }
        return;
    }

    const double width = firstScreenWidth();
    auto expected = overflowItemFilter(taken);
    // examined and frames are built in the same order, so an index returned for overlapping frames
    // leads back to its item.
    std::vector<const ObservedItem*> examined;
    for (const auto& item : taken.items)
        if (item.frame && expected(item.id) && MenuBarGeometry::isOnBar(*item.frame, width)) examined.push_back(&item);
    std::vector<Rect> frames;
    for (const auto* item : examined) frames.push_back(*item->frame);
    std::vector<ItemID> behind;
    for (auto index : PlacementGeometry::overlappingIndices(frames)) behind.push_back(examined[index]->id);
    // A chevron known to be trapped counts as an icon behind the «, unless the overlap already
    // found it: two overlapping icons plus the chevron give 3.
    if (chevronTrapped.get())
        if (auto own = ownStatusItemInSnapshot(taken); own && std::ranges::find(behind, own->id) == behind.end())
            behind.push_back(own->id);
    const int n = static_cast<int>(behind.size());

    // A first count after a calm bar is only remembered; the next read has to confirm it. Reads of
    // 0, 3, 3 publish 3 at the last one, while 0, 3, 0 publish nothing. A trapped chevron skips
    // this wait.
    if (n > 0 && overflowTrappedCount.get() == 0 && lastOverflowRead.get() == 0 && !chevronTrapped.get()) {
        lastOverflowRead.set(n);
        return;
    }
    // Replaced even when the count is unchanged, because other icons may make up the same number.
    overflowTrappedItems = behind;
    if (n != overflowTrappedCount.get()) {
        if (n == 0) {
            log("overflow: cleared");
        } else if (overflowTrappedCount.get() == 0) {
            std::string labels;
            for (const auto& id : behind) labels += (labels.empty() ? "" : ", ") + overflowItemLabel(id, taken.items);
            log("overflow: " + std::to_string(n) + " icon(s) behind the native « — " + labels);
        }
        overflowTrappedCount.set(n);
        // The notice lags two seconds behind the first trapped icon and then takes the count of
        // that moment. If the overflow clears earlier, the branch below empties the handle and the
        // notice does not appear. Once it is up, it follows changes at once.
        if (n > 0 && overflowNoticeCount.get() < 1) {
            if (!isRunning(overflowNoticeTask)) {
                overflowNoticeTask = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
                    if (!co_await sleepFor(2s)) co_return;
                    auto self = weak.lock();
                    if (!self || isCancelled()) co_return;
                    release(self->overflowNoticeTask);
                    self->overflowNoticeCount.set(self->overflowTrappedCount.get());
                });
            }
        } else if (n > 0) {
            overflowNoticeCount.set(n);
        } else {
            overflowNoticeTask = {};
            overflowNoticeCount.set(0);
        }
    }
    lastOverflowRead.set(n);
}

// --- The chevron trapped behind the « ----------------------------------------------------------

void AppState::checkChevronTrap() {
    if (ownItemsSettled() && !picturePassSections && !barBusyReason()) {
        auto visible = chevronWindowVisible();
        // Only a window known to be invisible raises the suspicion; an unknown state is treated as
        // not trapped. Invisibility alone is no verdict, so the frame of the « is read before
        // anything is set.
        if (settings->showStatusItem && statusItem.get() && visible && !*visible) {
            if (isRunning(chevronTrapCheck)) return;
            chevronTrapCheck = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
                auto self = weak.lock();
                if (!self) co_return;
                // The strong reference is dropped so that the waits do not keep the hub alive. The
                // raw pointer may therefore be used after a co_await only once weak has been found
                // unexpired.
                auto* hub = self.get();
                self.reset();
                auto reading = hub->readOverflowToggleFrame();
                auto toggle = co_await std::move(reading);
                if (weak.expired()) co_return;
                // A newly found trap must still hold one second later. A reading that denies it,
                // or repeats a known one, is taken at once.
                if (!hub->chevronTrapped.get() && hub->chevronTrappedNow(toggle)) {
                    co_await sleepFor(1s);
                    if (weak.expired()) co_return;
                    auto again = hub->readOverflowToggleFrame();
                    toggle = co_await std::move(again);
                }
                if (isCancelled() || weak.expired()) co_return;
                // The field must be free before the check is called again below; otherwise the new
                // call would find this very task running and return.
                release(hub->chevronTrapCheck);
                // The bar became busy during the reading, so its result is thrown away and the
                // check starts over, which then goes to the retry.
                if (hub->picturePassSections || hub->barBusyReason()) {
                    hub->checkChevronTrap();
                    co_return;
                }
                hub->setChevronTrapped(hub->chevronTrappedNow(toggle), toggle);
            });
            return;
        }
        // Emptying the handle cancels a check still under way, so its late result cannot overturn
        // the answer set here.
        chevronTrapCheck = {};
        setChevronTrapped(false, std::nullopt);
        return;
    }
    if (isRunning(chevronTrapRetry)) return;
    chevronTrapRetry = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        co_await sleepFor(1s);
        auto self = weak.lock();
        if (!self) co_return;
        release(self->chevronTrapRetry);
        self->checkChevronTrap();
    });
}

Task<std::optional<Rect>> AppState::readOverflowToggleFrame() {
    std::optional<Rect> bounds;
    if (auto window = chevronWindowFrame(); window && env.desktop.displays) {
        const auto& displays = *env.desktop.displays;
        for (const auto& display : displays.activeDisplays()) {
            // The chevron's display is the one whose screen rectangle holds the centre of its
            // window; its global bounds are kept, since the frames of the « are global.
            if (displays.screenRect(display.bounds).contains({window->midX(), window->midY()})) {
                bounds = display.bounds;
                break;
            }
        }
    }
    // The agent is read off the main thread; nothing of the hub is touched there.
    auto context = overflowContext();
    auto reading = spawn(backgroundExecutor(), [context]() -> Task<std::vector<OverflowToggle::Toggle>> {
        co_return OverflowToggle::allToggles(context);
    });
    auto toggles = co_await reading;
    if (toggles.empty()) co_return std::nullopt;
    // With no display settled the first « found is used. With one settled, a « on another display
    // does not count and the result is empty.
    if (!bounds) co_return toggles.front().frame;
    for (const auto& toggle : toggles)
        if (MenuBarGeometry::isOnBar(toggle.frame, *bounds)) co_return toggle.frame;
    co_return std::nullopt;
}

bool AppState::chevronTrappedNow(std::optional<Rect> toggle) const {
    // The chevron's window frame is bottom-left based; the toggle's frame is global.
    std::optional<Rect> chevron;
    if (auto window = chevronWindowFrame(); window && env.desktop.displays && !env.desktop.displays->activeDisplays().empty())
        chevron = env.desktop.displays->globalRect(*window);
    return ChevronTrap::chevronOverlaps(settings->showStatusItem && statusItem.get(), chevronWindowVisible(), chevron,
                                        toggle);
}

void AppState::setChevronTrapped(bool trapped, std::optional<Rect> toggle) {
    chevronTrapToggle = trapped ? toggle : std::nullopt;
    if (trapped == chevronTrapped.get()) {
        // A repeated finding gives the yielding another go, for instance after an earlier run
        // found no extra left. A run in progress is left as it is.
        if (trapped) startChevronYield(std::nullopt);
        return;
    }
    chevronTrapped.set(trapped);
    if (trapped) log("overflow: chevron behind the « (at x=" + whole(toggle ? toggle->minX() : 0) + ")");
    else log("overflow: chevron back on the bar");
    // The flag is set before this read, because readOverflow adds the chevron to the trapped icons
    // by it.
    if (snapshot.get()) readOverflow(*snapshot.get());
    if (!trapped) {
        reviewYieldedExtras();
        return;
    }
    std::optional<double> shortfall;
    // A trap within five seconds of an extra's return, on a bar at rest, is put down to that
    // return: its room is noted as too short and the next extra is chosen with it in mind. On a
    // busy bar the cause is open, so nothing is noted.
    if (chevronRestore && MonotonicClock::now() - chevronRestore->at < 5s && !chevronHoldReason()) {
        noteShortRoom(chevronRestore->room);
        shortfall = chevronRestore->room;
    }
    chevronRestore.reset();
    // The trap has already answered what the restore check was to find out; left running, it could
    // make a second extra step aside.
    chevronRestoreCheck = {};
    startChevronYield(shortfall);
}

// --- Room for the chevron ---------------------------------------------------------------------------

std::optional<std::string> AppState::chevronHoldReason() const {
    // An empty result means the bar is at rest. The first matching reason wins, and it appears in
    // the log of the restore check.
    if (picturePassSections) return "pass";
    if (barBusyReason()) return "« hold";
    if (applying.get()) return "placing";
    if (!revealedSections().empty()) return "revealed";
    return std::nullopt;
}

void AppState::startChevronYield(std::optional<double> shortfall) {
    if (isRunning(chevronYield)) return;
    auto window = chevronWindowFrame();
    if (!window || !screenOfFrame(*window)) return;
    chevronYield = spawn(RunLoop::main(), [weak = weak_from_this(), shortfall]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto* hub = self.get();
        self.reset();
        if (!hub->chevronTrapped.get() || !hub->extras) {
            release(hub->chevronYield);
            co_return;
        }
        std::optional<std::string> out;
        if (shortfall) out = hub->extras->yieldAnotherForChevron(*shortfall);
        // The choice by shortfall may come back empty; the ordinary choice is the fallback.
        if (!out) out = hub->extras->yieldForChevron();
        // One extra steps aside per round, then the bar gets 1.2 s to settle before the « is read
        // again. The loop ends when the chevron is free or no extra is left to yield. Each round
        // renews chevronYieldedAt, so the thirty second hold counts from the last one.
        while (out) {
            hub->chevronYieldedAt = MonotonicClock::now();
            hub->chevronYielded.set(hub->extras->yieldedItemIDs());
            co_await sleepFor(yieldStep);
            if (weak.expired()) co_return;
            auto reading = hub->readOverflowToggleFrame();
            auto toggle = co_await std::move(reading);
            if (weak.expired()) co_return;
            if (!hub->chevronTrappedNow(toggle) || !hub->chevronTrapped.get() || !hub->extras) break;
            out = hub->extras->yieldForChevron();
        }
        release(hub->chevronYield);
    });
}

void AppState::noteShortRoom(double room) {
    const auto& walk = chevronRoomWalk ? chevronRoomWalk : snapshot.get();
    // The set of expected items is kept with the room, so that reviewYieldedExtras can tell when
    // the shortage was measured on a different bar.
    shortRoom = ShortRoom{room, walk ? expectedBar(*walk) : std::set<ItemID>{}};
}

std::set<ItemID> AppState::expectedBar(const EngineSnapshot& walk) const {
    auto expected = overflowItemFilter(walk);
    const auto own = TrelisBundle::allOwnBundleIDs();
    std::set<ItemID> keys;
    for (const auto& item : walk.items) {
        auto bundle = item.id.bundleID();
        // The application's own items are left out, so an own item coming or going does not pass
        // for a changed bar and void the noted shortage.
        if (bundle && own.contains(*bundle)) continue;
        if (expected(item.id)) keys.insert(item.id.rosterKey());
    }
    return keys;
}

void AppState::restoreAllYieldedExtras() {
    if (extras) extras->restoreAllYielded();
    chevronYielded.set({});
    shortRoom.reset();
    chevronRestore.reset();
    chevronRestoreCheck = {};
}

void AppState::reviewYieldedExtras() {
    if (!extras) return;
    if (auto yielded = extras->yieldedItemIDs(); yielded != chevronYielded.get()) chevronYielded.set(yielded);
    if (!settings->showStatusItem) {
        restoreAllYieldedExtras();
        return;
    }
    // A return whose check ended without a verdict is still open. It is read again before any
    // other extra may come back.
    if (chevronRestore && chevronRestore->unread && !isRunning(chevronRestoreCheck)) {
        startRestoreCheck(chevronRestore->room);
        return;
    }
    if (chevronYielded->empty()) {
        // With nothing yielded the noted shortage has no use, except during a running yield, which
        // may be about to need it.
        if (!isRunning(chevronYield)) shortRoom.reset();
        return;
    }
    auto window = chevronWindowFrame();
    if (!window) return;
    auto housing = screenOfFrame(*window);
    if (!housing) {
        // The chevron's own display has no housing. Only if no active display has one do all
        // extras come back; otherwise they stay aside until the chevron's display calls for a
        // decision.
        bool anyHousing = false;
        if (env.desktop.displays)
            for (const auto& display : env.desktop.displays->activeDisplays())
                anyHousing = anyHousing || display.auxiliaryTopRightArea.has_value();
        if (!anyHousing) restoreAllYieldedExtras();
        return;
    }
    auto visible = chevronWindowVisible();
    if (isRunning(chevronYield) || isRunning(chevronRestoreCheck) || chevronTrapped.get() || !ownItemsSettled() ||
        chevronHoldReason() || !visible || !*visible)
        return;
    const auto& walk = chevronRoomWalk ? chevronRoomWalk : snapshot.get();
    if (!walk || !walk->itemsAtRest) return;

    std::optional<std::map<ItemID, std::vector<Rect>>> copies;
    auto all = env.desktop.displays ? env.desktop.displays->activeDisplays() : std::vector<Display>{};
    // The walk's own frames serve only the first display. For another one the copies of the items
    // are fetched, and they must belong to this very walk; the fetch calls this review again when
    // it is done.
    bool onFirst = !all.empty() && all.front().displayID == housing->first.displayID;
    if (!onFirst) {
        if (!chevronRoomCopies || chevronRoomCopies->walk != walk->takenAt) {
            fetchChevronRoomCopies(walk->takenAt);
            return;
        }
        copies = chevronRoomCopies->copies;
    }
    double room = chevronRoom(housing->first, *walk, copies, env.desktop.displays->globalRect(*window), housing->second);

    if (shortRoom && expectedBar(*walk) != shortRoom->bar) {
        log("extras: the bar changed, " + whole(std::round(shortRoom->room)) + "pt is read again");
        shortRoom.reset();
    }
    auto now = MonotonicClock::now();
    // The later of two limits counts: 30 s after the last step aside and 2 s after the last
    // return. Stepped aside at 10 s and returned at 39 s, the limits are 40 s and 41 s, so 41 s
    // holds.
    auto due = std::max(chevronYieldedAt ? *chevronYieldedAt + yieldHold : now,
                        chevronRestore ? chevronRestore->at + restoreSpacing : now);
    if (now < due) {
        // One timer is enough even if the limit has moved since, because the review it calls works
        // the limit out afresh.
        if (!isRunning(chevronRestoreLater)) {
            chevronRestoreLater = spawn(RunLoop::main(), [weak = weak_from_this(), due]() -> Task<void> {
                co_await sleepUntil(due);
                auto self = weak.lock();
                if (!self) co_return;
                release(self->chevronRestoreLater);
                self->reviewYieldedExtras();
            });
        }
        return;
    }
    std::optional<double> shortBefore = shortRoom ? std::optional<double>(shortRoom->room) : std::nullopt;
    if (extras->restoreYielded(room, shortBefore)) {
        // Marked unread until the check has judged this return. Until then no further extra comes
        // back, so a shortage can be pinned to one step.
        chevronRestore = ChevronRestore{room, now, true};
        chevronYielded.set(extras->yieldedItemIDs());
        startRestoreCheck(room);
    }
}

double AppState::chevronRoom(const Display& screen, const EngineSnapshot& walk,
                             const std::optional<std::map<ItemID, std::vector<Rect>>>& copies,
                             const Rect& chevronFrame, double areaMinX) const {
    auto expected = overflowItemFilter(walk);
    std::set<ItemID> concealed;
    // An expected item may still be concealed and takes no room then, so it is left out of the
    // measurement.
    for (const auto& id : walk.concealed) concealed.insert(id.rosterKey());
    std::vector<Rect> frames;
    for (const auto& item : walk.items) {
        if (!expected(item.id) || concealed.contains(item.id.rosterKey())) continue;
        if (!copies) {
            if (item.frame && MenuBarGeometry::isOnBar(*item.frame, chevronFrame.maxX())) frames.push_back(*item.frame);
            continue;
        }
        auto found = copies->find(item.id);
        if (found == copies->end()) continue;
        if (auto first = MenuBarGeometry::firstOnBar(found->second, screen.bounds)) frames.push_back(*first);
    }
    // The room is what lies between the area's left edge and the leftmost item, less one chevron
    // width. With the edge at 800 and the leftmost item at 900 it is 900 − 800 − 27 = 73; a
    // negative result means not even the chevron's width is free.
    return ShortRoom::leftmostMinX(frames, chevronFrame.minX(), areaMinX) - areaMinX - chevronWidth;
}

void AppState::fetchChevronRoomCopies(WallClock::time_point walkTakenAt) {
    if (isRunning(chevronRoomCopiesFetch)) return;
    chevronRoomCopiesFetch = spawn(RunLoop::main(), [weak = weak_from_this(), walkTakenAt]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto* hub = self.get();
        self.reset();
        auto copies = co_await hub->engine->barCopies();
        if (weak.expired()) co_return;
        // Released before the review, which may want to fetch again at once if a newer walk has
        // arrived and these copies no longer match it.
        release(hub->chevronRoomCopiesFetch);
        hub->chevronRoomCopies = ChevronRoomCopies{walkTakenAt, copies};
        hub->reviewYieldedExtras();
    });
}

void AppState::startRestoreCheck(double room) {
    chevronRestoreCheck = spawn(RunLoop::main(), [weak = weak_from_this(), room]() -> Task<void> {
        bool waitLogged = false;
        RestoreCheck check;
        for (int turn = 0; turn < restoreReadTurns; ++turn) {
            if (!co_await sleepFor(yieldStep)) co_return;
            auto self = weak.lock();
            if (!self || isCancelled()) co_return;
            // A busy bar would blur the reading, so this turn is skipped, but it still counts
            // towards the 25. The wait is logged once.
            if (auto reason = self->chevronHoldReason()) {
                if (!waitLogged) self->log("extras: the return's read waits, the bar is busy (" + *reason + ")");
                waitLogged = true;
                continue;
            }
            auto* hub = self.get();
            self.reset();
            auto reading = hub->readOverflowToggleFrame();
            auto toggle = co_await std::move(reading);
            if (weak.expired() || isCancelled()) co_return;
            // Only the presence of a « on the chevron's display is judged, not whether it overlaps
            // the chevron. An empty verdict asks for another turn.
            const auto verdict = check.read(toggle.has_value());
            if (verdict == RestoreCheck::Verdict::fits) {
                release(hub->chevronRestoreCheck);
                // The record itself stays, because its time still sets the two second spacing and
                // the five second window in setChevronTrapped.
                if (hub->chevronRestore) hub->chevronRestore->unread = false;
                if (waitLogged) hub->log("extras: the return read at rest, no «");
                hub->reviewYieldedExtras();
                co_return;
            }
            if (!verdict) continue;  // one more read before the room counts as short
            release(hub->chevronRestoreCheck);
            // The return did not fit: its record goes, the room is noted as short, and one extra
            // steps aside again, which renews the thirty second hold.
            hub->chevronRestore.reset();
            hub->noteShortRoom(room);
            if (hub->extras && hub->extras->yieldAnotherForChevron(room)) {
                hub->chevronYieldedAt = MonotonicClock::now();
                hub->chevronYielded.set(hub->extras->yieldedItemIDs());
            }
            co_return;
        }
        auto self = weak.lock();
        if (!self) co_return;
        // Here unread stays set, so the next review starts a new check instead of taking the
        // return as settled.
        release(self->chevronRestoreCheck);
        self->log("extras: the return's read gave up, the bar was busy for 30s");
    });
}

} // namespace trelis
