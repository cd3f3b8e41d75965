/*
 * Moves menu bar icons back to their stored section and order in the background. Triggers such as
 * a roster change, waking or a live-mode sighting call schedulePass, and runPass then judges one
 * snapshot. Strays, icons in the wrong section, are relocated first; when none can be moved,
 * runOrderPass sees to the order within sections. A pass that has moved something schedules
 * another look, so the work proceeds in small steps. Attempt budgets end the retries, and `once`
 * keeps repeated looks from repeating log lines. Callbacks and coroutines check that the hub still
 * exists before they go on.
 */
#include "Trelis/bookkeeping/SectionGrouper.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "core/model/MovePlan.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace trelis {

using namespace std::chrono_literals;

namespace {

constexpr std::int32_t popUpMenuLevel = 101;  // the window server's pop-up menu level
constexpr std::int32_t tooltipLevel = popUpMenuLevel + 2;
constexpr Duration lookAgainSoon = 2s;
constexpr Duration debounce = 2s;
constexpr Duration debounceLimit = 6s;
// Drift must stay the same for the first of these before anything is moved for it, and two order
// passes lie at least the second apart.
constexpr Duration driftHold = 10s;
constexpr Duration driftSpacing = 120s;
constexpr double inPlaceHold = 2;  // seconds a live-mode reading must agree

std::string sortedJoined(const std::set<ItemID>& items) { return joinedList(items); }

} // namespace

SectionGrouper::SectionGrouper(std::weak_ptr<AppState> appState) : appState(std::move(appState)) {}

SectionGrouper::~SectionGrouper() {
    // The observers hold a bare `this`, so they must be gone before the object is.
    for (auto& [center, token] : observers) center->removeObserver(token);
}

bool SectionGrouper::isEnabled(const UserDefaults& defaults) {
    return defaults.boolValue("trelis.keepSectionsGrouped").value_or(true);
}

bool SectionGrouper::enabled() const {
    auto hub = appState.lock();
    return hub && isEnabled(*hub->environment().defaults);
}

void SectionGrouper::log(const std::string& line) const {
    if (auto hub = appState.lock()) hub->log(line);
}

// Logs a line only when it differs from the last one kept in `field`; clearing the field makes the
// same line go out again.
void SectionGrouper::once(std::string& field, const std::string& line) const {
    if (field == line) return;
    field = line;
    log(line);
}

void SectionGrouper::once(std::optional<std::string>& field, const std::string& line) const {
    if (field == line) return;
    field = line;
    log(line);
}

// Call it once: each call adds its observers anew, and with two sets a single menu would be
// counted twice.
void SectionGrouper::start() {
    auto hub = appState.lock();
    if (!hub) return;
    const auto& desktop = hub->environment().desktop;
    // The live hub stands for a live grouper, since `this` is captured bare. It is asked twice
    // because the hub can go between the notification and the posted job.
    auto watch = [this](NotificationCenter* center, const std::string& name, std::string reason) {
        if (!center) return;
        auto token = center->addObserver(name, [weak = appState, this, reason] {
            if (!weak.lock()) return;
            RunLoop::main().post([weak, this, reason] {
                if (weak.lock()) lookAgain(reason);
            });
        });
        observers.emplace_back(center, token);
    };
    watch(desktop.workspaceCenter, SessionNotification::didWake, SessionNotification::didWake);
    watch(desktop.workspaceCenter, SessionNotification::screensDidWake, SessionNotification::screensDidWake);
    watch(desktop.workspaceCenter, SessionNotification::sessionDidBecomeActive, SessionNotification::sessionDidBecomeActive);
    watch(desktop.distributedCenter, SessionNotification::screenIsUnlocked, "screen unlocked");
    // The program's own centre posts on the main thread, while the menu holds the run loop in
    // event tracking: the depth must move at once, not in a job that waits for the menu to close.
    auto track = [this, &desktop](const std::string& name, void (SectionGrouper::*step)()) {
        if (!desktop.defaultCenter) return;
        auto token = desktop.defaultCenter->addObserver(name, [weak = appState, this, step] {
            if (weak.lock()) (this->*step)();
        });
        observers.emplace_back(desktop.defaultCenter, token);
    };
    track(MenuNotification::didBeginTracking, &SectionGrouper::menuBegan);
    track(MenuNotification::didEndTracking, &SectionGrouper::menuEnded);
    if (!isEnabled(*hub->environment().defaults)) once(lastState, "group: off (trelis.keepSectionsGrouped)");
}

void SectionGrouper::rosterChanged(const Roster& roster) {
    if (lastRoster == roster) return;
    lastRoster = roster;
    budget.retain(roster.members);
    schedulePass();
}

// Waits for changes to settle, but not without end. The first change finds 6 s left and waits the
// full 2 s; a change 5 s after the first waits 1 s, and one after 7 s waits none. runPass resets
// `changedSince`, which starts the next count.
void SectionGrouper::schedulePass() {
    if (!enabled()) {
        pending = {};
        once(lastState, "group: off (trelis.keepSectionsGrouped)");
        return;
    }
    auto now = MonotonicClock::now();
    if (!changedSince) changedSince = now;
    Duration delay = debounceLimit - (now - *changedSince);
    delay = std::clamp(delay, Duration::zero(), Duration(debounce));
    schedulePass(delay);
}

// The newest request takes the place of the one in `pending`. A sleep that reports false ends the
// job without a pass.
void SectionGrouper::schedulePass(Duration after) {
    pending = spawn(RunLoop::main(), [weak = appState, this, after]() -> Task<void> {
        if (!co_await sleepFor(after)) co_return;
        if (!weak.lock()) co_return;
        auto pass = runPass();
        co_await std::move(pass);
    });
}

// Submenus and overlapping menus raise the depth; the time belongs to the outermost one.
void SectionGrouper::menuBegan() {
    if (menuDepth == 0) menuBeganAt = MonotonicClock::now();
    ++menuDepth;
}

void SectionGrouper::menuEnded() {
    menuDepth = std::max(0, menuDepth - 1);
    if (menuDepth == 0) menuEndedAt = MonotonicClock::now();
}

// An open menu counts for 300 s at most, so a missed end notification does not hold things up for
// good; after the last menu closes the answer stays true for 1 s more.
bool SectionGrouper::menuTracking() const {
    auto now = MonotonicClock::now();
    if (menuDepth >= 1 && menuBeganAt && Seconds(now - *menuBeganAt).count() < 300) return true;
    return menuEndedAt && Seconds(now - *menuEndedAt).count() < 1;
}

// Acts only when a stray or order pass had noted that it was waiting; the stray pass's note comes
// first.
void SectionGrouper::lookAgain(const std::string& reason) {
    const auto& waiting = lastWaiting ? lastWaiting : lastDriftWaiting;
    if (!waiting) return;
    log("group: " + reason + " — looking again (was waiting: " + *waiting + ")");
    schedulePass();
}

// --- The pass ----------------------------------------------------------------------------------

Task<void> SectionGrouper::runPass() {
    // This code runs inside the job that `pending` holds, so the job is detached before the handle
    // is emptied; a later schedulePass then does not reach the pass in progress.
    pending.detach();
    pending = {};
    changedSince.reset();
    // A pass already under way schedules a look of its own when it ends, so this one can simply
    // stop.
    if (passRunning || !enabled()) co_return;
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) co_return;
    const EngineSnapshot taken = *hub->snapshot.get();

    if (!hub->ownStatusItemInSnapshot(taken)) {
        once(lastState, "group: no chevron on the bar — nothing to group against");
        co_return;
    }
    if (auto reason = hub->transitions().busyReason()) {
        once(lastLiftWaiting, "order: waiting — " + *reason);
        schedulePass(lookAgainSoon);
        co_return;
    }
    lastLiftWaiting.reset();
    if (hub->barBusyReason() ||
        std::holds_alternative<RehideStateMachine::State::Transitioning>(hub->rehide->state.value)) {
        schedulePass(lookAgainSoon);
        co_return;
    }

    const Roster roster{hub->settings->sectionModel.assignments};
    lastRoster = roster;

    auto scope = hub->applyScope(taken, true);
    auto own = ApplyPass::ownItems(scope.order);
    std::set<ItemID> leftOut = scope.pinned;
    leftOut.insert(own.begin(), own.end());
    auto strays = MovePlan::misplacedItems(scope.order, scope.assignments, scope.chevron, {}, leftOut);
    const std::set<ItemID> straySet(strays.begin(), strays.end());

    // The ledger is given the items the last pass set out to move, so it can tell them from those
    // moved by hand. The set serves for one snapshot and is then cleared.
    auto byHand = ledger.update(hub->grouperApplyView(taken), straySet, ownMoves,
                                Instant(Seconds(WallClock::secondsSince2001())));
    ownMoves.clear();

    hub->slotLandedItems(taken, straySet);

    // Done even when strays will take up the pass, because both calls also update what is
    // remembered: process IDs, and the items seen out of order. Strays are then taken out, so an
    // icon is not handled twice.
    auto drift = driftItems(*hub, taken);
    auto candidates = withCarried(*hub, taken, drift);
    std::erase_if(candidates, [&](const ItemID& id) { return straySet.contains(id); });

    for (const auto& id : byHand)
        if (straySet.contains(id)) log("group: " + id.rawValue() + " moved by hand — left where it is");

    auto actionable = ledger.actionable(strays);
    auto verdict = budget.verdict(actionable, roster.members);
    if (!verdict.newlyExhausted.empty())
        log("group: giving up on [" + joinedList(verdict.newlyExhausted) + "] after " + std::to_string(budget.limit) +
            " attempts — left to Apply");

    if (strays.empty()) {
        once(lastState, "group: no strays");
        auto order = runOrderPass(hub, candidates);
        co_await std::move(order);
        co_return;
    }
    // Strays exist, but each is held back or out of attempts; the log gives the reason for each,
    // and the order pass gets its turn.
    if (verdict.ready.empty()) {
        std::set<ItemID> exhausted(verdict.exhausted.begin(), verdict.exhausted.end());
        std::string entries;
        for (const auto& id : strays)
            entries += (entries.empty() ? "" : "; ") + id.rawValue() + " " + ledger.reason(id, exhausted);
        once(lastState, "group: " + std::to_string(strays.size()) + " stray(s) [" + joinedList(strays) +
                            "] — none to move: " + entries);
        auto order = runOrderPass(hub, candidates);
        co_await std::move(order);
        co_return;
    }

    once(lastState, "group: " + std::to_string(verdict.ready.size()) + " stray(s) [" + joinedList(verdict.ready) + "]");
    // Waiting costs no attempt. When the reason asks for no further look, the noted line is what
    // lets lookAgain start a pass after waking or unlocking.
    if (auto busy = hub->busyReasons()) {
        once(lastWaiting, "group: waiting — " + busy->reason);
        if (busy->lookAgain) schedulePass(lookAgainSoon);
        co_return;
    }
    lastWaiting.reset();
    const int attempt = budget.attemptsUsed(verdict.ready.front(), roster.members) + 1;
    log("group: relocating [" + joinedList(verdict.ready) + "] (attempt " + std::to_string(attempt) + "/" +
        std::to_string(budget.limit) + ")");
    lastState.clear();
    driftSeen.reset();
    passRunning = true;
    ownMoves = std::set<ItemID>(verdict.ready.begin(), verdict.ready.end());
    auto request = hub->applyPassForItems(ownMoves, ApplyPass::relocate);
    // Our strong reference is dropped so that this coroutine does not keep the hub alive. After
    // the await the hub is checked first, since `this` may have gone with it.
    hub.reset();
    auto report = co_await std::move(request);
    if (!appState.lock()) co_return;
    passRunning = false;
    // An abandoned pass, or none, costs no attempt, and its items are no longer claimed as our
    // moves.
    if (report && !report->abandoned) {
        budget.spend(verdict.ready, roster.members);
        log("group: pass applied=" + std::to_string(report->applied.size()) +
            " failed=" + std::to_string(report->failed.size()) + " skipped=" + std::to_string(report->skipped.size()));
    } else {
        ownMoves.clear();
    }
    schedulePass(lookAgainSoon);
}

// --- Order keeping -----------------------------------------------------------------------------

std::vector<ItemID> SectionGrouper::driftItems(AppState& hub, const EngineSnapshot& taken) {
    auto scope = hub.applyScope(taken, true);
    auto context = hub.planContext(taken);
    std::set<ItemID> pinned = scope.pinned;
    auto layout = hub.layoutItems(scope);
    for (const auto& key : scope.order)
        if (!layout.contains(key)) pinned.insert(key);
    auto plan = MovePlan::wantedOrder(scope.order, ApplyPass::wantedEdits(context), scope.assignments, scope.chevron,
                                      pinned, ApplyPass::ownItems(scope.order));

    std::map<ItemID, std::int32_t> pidsNow;
    std::set<ItemID> onScreen;
    for (const auto& item : taken.items) {
        if (item.pid > 0) pidsNow[item.id.rosterKey()] = item.pid;
        if (item.frame) onScreen.insert(item.id.rosterKey());
    }
    const auto ownBundles = TrelisBundle::allOwnBundleIDs();
    std::vector<std::string> entries;
    std::vector<ItemID> items;
    for (const auto& move : plan.moves) {
        const ItemID& id = move.item;
        items.push_back(id);
        auto bundle = id.bundleID();
        std::string kind = bundle && ownBundles.contains(*bundle) ? "own" : systemItem(id) ? "system" : "app";
        std::string entry = id.rawValue() + " (" + kind;
        auto before = driftPIDs.find(id);
        auto now = pidsNow.find(id);
        // Needs a process ID from before and one from now: 512 then and 840 now logs "relaunched",
        // while an item met for the first time does not.
        if (before != driftPIDs.end() && now != pidsNow.end() && before->second != now->second) entry += ", relaunched";
        if (hub.settings->orderEdits.isEdited(id)) entry += ", drawn";
        if (!onScreen.contains(id)) entry += ", remembered";
        entries.push_back(entry + ")");
    }
    // Merged, not replaced: an item missing from this snapshot keeps its last process ID, so a
    // relaunch is noticed when it comes back.
    for (const auto& [id, pid] : pidsNow) driftPIDs[id] = pid;
    std::string line = "order: no drift";
    if (!entries.empty()) {
        line = "order: drift " + std::to_string(entries.size()) + " move(s) — ";
        for (std::size_t i = 0; i < entries.size(); ++i) line += (i ? "; " : "") + entries[i];
    }
    once(lastDrift, line);
    return items;
}

// With both hidden sections out the present drift is the full picture, so it replaces what was
// remembered. Otherwise items remembered from the last full reveal or from live mode are added
// behind it: drift A with A and B remembered gives A, B.
std::vector<ItemID> SectionGrouper::withCarried(AppState& hub, const EngineSnapshot& taken,
                                                const std::vector<ItemID>& drift) {
    auto revealed = hub.revealedSections();
    if (revealed.contains(Section::hidden) && revealed.contains(Section::alwaysHidden)) {
        seenAtFullReveal = std::set<ItemID>(drift.begin(), drift.end());
        seenInLiveMode.clear();
        liveModeInPlace.clear();
        lastCarried.clear();
        hub.orderBehindChevron(taken);
        return drift;
    }
    std::set<ItemID> carried = seenAtFullReveal;
    for (const auto& [display, items] : seenInLiveMode) carried.insert(items.begin(), items.end());
    for (const auto& id : drift) carried.erase(id);
    std::string line;
    if (!carried.empty())
        line = "order: carrying [" + sortedJoined(carried) + "] — out of order at the last full reveal or in live mode";
    if (line.empty()) lastCarried.clear();
    else once(lastCarried, line);
    std::vector<ItemID> result = drift;
    result.insert(result.end(), carried.begin(), carried.end());
    return result;
}

Task<void> SectionGrouper::runOrderPass(std::shared_ptr<AppState> hub, std::vector<ItemID> candidates) {
    const Roster roster{hub->settings->sectionModel.assignments};
    const auto stored = hub->settings->sectionModel.order;

    if (!driftTarget) {
        driftBudget = StrayBudget(attemptLimit);
    } else if (*driftTarget != stored) {
        // Attempts start afresh when an old item has left its section's list or changed its place
        // among the others; mere additions do not count. Old A, B, C against new A, X, B, C
        // filters to A, B, C and keeps the budget; B, A, C resets it.
        for (const auto& [section, oldList] : *driftTarget) {
            std::vector<ItemID> kept;
            if (auto found = stored.find(section); found != stored.end())
                for (const auto& id : found->second)
                    if (std::ranges::find(oldList, id) != oldList.end()) kept.push_back(id);
            if (kept != oldList) {
                driftBudget = StrayBudget(attemptLimit);
                break;
            }
        }
    }
    driftTarget = stored;

    const bool separatorsStale = hub->separators && hub->separators->hostedSectionsStale();
    const auto ownBundles = TrelisBundle::allOwnBundleIDs();
    std::vector<ItemID> kept;
    for (const auto& id : candidates) {
        // Kept are items with a place in the stored order of their section. Our own icons are left
        // out, except separators while their hosted sections are not stale.
        auto section = Roster::section(id, roster.members);
        auto list = stored.find(section);
        if (list == stored.end() || std::ranges::find(list->second, id) == list->second.end()) continue;
        auto bundle = id.bundleID();
        if (!bundle || !ownBundles.contains(*bundle) || (id.isSeparator() && !separatorsStale)) kept.push_back(id);
    }

    auto verdict = driftBudget.verdict(kept, roster.members);
    if (!verdict.newlyExhausted.empty()) {
        log("order: giving up on [" + joinedList(verdict.newlyExhausted) + "] after " +
            std::to_string(driftBudget.limit) + " attempts — left to Apply");
        forgetCarried(std::set<ItemID>(verdict.newlyExhausted.begin(), verdict.newlyExhausted.end()));
    }
    if (verdict.ready.empty()) {
        driftSeen.reset();
        lastDriftWaiting.reset();
        co_return;
    }

    const auto now = MonotonicClock::now();
    const std::set<ItemID> ready(verdict.ready.begin(), verdict.ready.end());
    // The same set has to stand for 10 s; a different one starts the clock again. A look 4 s in
    // schedules the next for the 6 s that remain.
    if (!driftSeen || driftSeen->ids != ready) {
        driftSeen = DriftSeen{ready, now};
        schedulePass(driftHold);
        co_return;
    }
    if (now - driftSeen->since < driftHold) {
        schedulePass(driftHold - (now - driftSeen->since));
        co_return;
    }
    // With the last pass 45 s ago, the next look comes in 75 s. `driftSeen` is kept, so the hold
    // is not served again if the set stays the same.
    if (lastDriftPass && now - *lastDriftPass < driftSpacing) {
        schedulePass(driftSpacing - (now - *lastDriftPass));
        co_return;
    }
    if (auto busy = hub->busyReasons()) {
        once(lastDriftWaiting, "order: waiting — " + busy->reason);
        if (busy->lookAgain) schedulePass(lookAgainSoon);
        co_return;
    }
    lastDriftWaiting.reset();

    // One ready item in an unseeded section turns the whole pass into seeding: the order is taken
    // from the bar, with an empty item set, and no attempt is spent.
    auto unseeded = hub->unseededSections();
    bool seeding = std::ranges::any_of(verdict.ready, [&](const ItemID& id) {
        return unseeded.contains(Roster::section(id, roster.members));
    });
    if (seeding) {
        std::vector<std::string> names;
        for (auto section : unseeded) names.emplace_back(toRaw(section));
        std::ranges::sort(names);
        log("order: seeding [" + joinedList(names) + "] from the bar — drift [" + joinedList(verdict.ready) +
            "] not moved");
        passRunning = true;
        auto request = hub->applyPassForItems({}, ApplyPass::seedOrder, unseeded);
        hub.reset();
        auto report = co_await std::move(request);
        if (!appState.lock()) co_return;
        passRunning = false;
        if (report) lastDriftPass = MonotonicClock::now();
        driftSeen.reset();
        schedulePass(lookAgainSoon);
        co_return;
    }

    const int attempt = driftBudget.attemptsUsed(verdict.ready.front(), roster.members) + 1;
    log("order: keeping [" + joinedList(verdict.ready) + "] (attempt " + std::to_string(attempt) + "/" +
        std::to_string(driftBudget.limit) + ")");
    passRunning = true;
    ownMoves = ready;
    auto request = hub->applyPassForItems(ready, ApplyPass::keepOrder);
    hub.reset();
    auto report = co_await std::move(request);
    if (!appState.lock()) co_return;
    passRunning = false;
    // An abandoned pass spends no attempt and keeps `driftSeen`, yet still starts the 120 s
    // spacing; with no report at all that spacing is not renewed, and the look in 2 s may try
    // again.
    if (!report || report->abandoned) {
        ownMoves.clear();
        if (report) lastDriftPass = MonotonicClock::now();
    } else {
        lastDriftPass = MonotonicClock::now();
        driftSeen.reset();
        driftBudget.spend(verdict.ready, roster.members);
        // Only items the pass applied are forgotten; failed and skipped ones stay carried.
        forgetCarried(std::set<ItemID>(report->applied.begin(), report->applied.end()));
        log("order: pass applied=" + std::to_string(report->applied.size()) +
            " failed=" + std::to_string(report->failed.size()) + " skipped=" + std::to_string(report->skipped.size()));
    }
    schedulePass(lookAgainSoon);
}

// Takes one live-mode reading of one display: `items` are the icons seen out of place there. An
// item is carried at once but released only after readings at least 2 s apart find it absent.
void SectionGrouper::noteLiveModeSightings(const std::vector<ItemID>& items, std::uint32_t display) {
    if (!enabled()) return;
    std::set<ItemID> sighted;
    for (const auto& id : items) sighted.insert(id.rosterKey());
    std::set<ItemID> carriedBefore;
    for (const auto& [each, set] : seenInLiveMode) carriedBefore.insert(set.begin(), set.end());
    std::set<ItemID> seen = seenInLiveMode.contains(display) ? seenInLiveMode[display] : std::set<ItemID>{};
    auto inPlace = liveModeInPlace.contains(display) ? liveModeInPlace[display]
                                                      : std::map<ItemID, WallClock::time_point>{};
    const auto now = WallClock::now();

    std::set<ItemID> away;
    std::ranges::set_difference(seen, sighted, std::inserter(away, away.end()));
    std::set<ItemID> dropped;
    // Absent first at 0 s, an item is stamped; at 1.5 s it keeps that stamp and is still carried;
    // at 2.3 s it is dropped. A sighting in between loses the stamp, because stamps are rebuilt
    // from the absent items alone.
    for (const auto& id : away)
        if (auto found = inPlace.find(id); found != inPlace.end() && Seconds(now - found->second).count() >= inPlaceHold)
            dropped.insert(id);
    std::map<ItemID, WallClock::time_point> newInPlace;
    for (const auto& id : away) {
        if (dropped.contains(id)) continue;
        auto found = inPlace.find(id);
        newInPlace[id] = found != inPlace.end() ? found->second : now;
    }
    std::set<ItemID> newSeen;
    for (const auto& id : seen)
        if (!dropped.contains(id)) newSeen.insert(id);
    newSeen.insert(sighted.begin(), sighted.end());

    std::set<ItemID> firstReadings;
    for (const auto& [id, at] : newInPlace)
        if (!inPlace.contains(id)) firstReadings.insert(id);
    if (!firstReadings.empty())
        log("order: live mode reads [" + sortedJoined(firstReadings) +
            "] in place once — still carried, a reading 2 s on that agrees takes it back");

    if (newSeen.empty()) seenInLiveMode.erase(display);
    else seenInLiveMode[display] = newSeen;
    if (newInPlace.empty()) liveModeInPlace.erase(display);
    else liveModeInPlace[display] = newInPlace;

    // Dropped here but still seen on another display means still carried, so it is not reported as
    // released.
    std::set<ItemID> released;
    for (const auto& id : dropped)
        if (std::ranges::none_of(seenInLiveMode, [&](const auto& entry) { return entry.second.contains(id); }))
            released.insert(id);
    if (!released.empty())
        log("order: live mode reads [" + sortedJoined(released) +
            "] back in place, every reading for 2 s — no longer carried");

    std::set<ItemID> newlyCarried;
    std::ranges::set_difference(sighted, carriedBefore, std::inserter(newlyCarried, newlyCarried.end()));
    if (!newlyCarried.empty()) {
        log("order: live mode saw [" + sortedJoined(newlyCarried) + "] among the Hidden icons — carried");
        schedulePass();
    }
}

void SectionGrouper::forgetCarried(const std::set<ItemID>& items) {
    for (const auto& id : items) seenAtFullReveal.erase(id);
    for (auto it = seenInLiveMode.begin(); it != seenInLiveMode.end();) {
        for (const auto& id : items) it->second.erase(id);
        it = it->second.empty() ? seenInLiveMode.erase(it) : std::next(it);
    }
    for (auto it = liveModeInPlace.begin(); it != liveModeInPlace.end();) {
        for (const auto& id : items) it->second.erase(id);
        it = it->second.empty() ? liveModeInPlace.erase(it) : std::next(it);
    }
}

// --- Window probes -----------------------------------------------------------------------------

namespace {

// Gives the first fitting window's owner. A missing list and no match look alike; an unknown alpha
// counts as visible, unknown bounds rule a window out, and without `placed` any position will do.
std::optional<std::string> firstOwner(const WindowList& windows, std::int32_t level, std::int32_t ownPID,
                                      const std::function<bool(const Rect&)>& placed) {
    auto list = windows.onScreenWindows();
    if (!list) return std::nullopt;
    for (const auto& window : *list) {
        if (window.layer != level) continue;
        if (window.ownerPID && *window.ownerPID == ownPID) continue;
        if (window.alpha && *window.alpha <= 0.01) continue;
        if (!window.bounds || !(window.bounds->width() > 20) || !(window.bounds->height() > 12)) continue;
        if (placed && !placed(*window.bounds)) continue;
        if (window.ownerName) return *window.ownerName;
        return window.ownerPID ? "pid " + std::to_string(*window.ownerPID) : std::string("pid ?");
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> openMenuOwner(const WindowList& windows, std::int32_t ownPID) {
    return firstOwner(windows, popUpMenuLevel, ownPID, nullptr);
}

std::optional<std::string> barTooltipOwner(const WindowList& windows, const Displays& displays, std::int32_t ownPID) {
    auto all = displays.activeDisplays();
    if (all.empty()) return std::nullopt;
    // Window-list coordinates: the displays' global bounds, their bar below each top edge.
    std::vector<Rect> bands;
    // A band starts 1 point above the display's top and reaches 12 below its bar: with a bar of 24
    // at 0 it runs from -1 to 36. Only the window's top left corner has to lie in it.
    for (const auto& display : all)
        bands.push_back(Rect::make(display.bounds.minX(), display.bounds.minY() - 1, display.bounds.width(),
                                   display.barHeight + 13));
    return firstOwner(windows, tooltipLevel, ownPID, [&](const Rect& bounds) {
        return std::ranges::any_of(bands, [&](const Rect& band) {
            return bounds.minX() >= band.minX() && bounds.minX() <= band.maxX() && bounds.minY() >= band.minY() &&
                   bounds.minY() <= band.maxY();
        });
    });
}

} // namespace trelis
