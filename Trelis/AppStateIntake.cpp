// The hub's snapshot intake: every walk of the bar comes through here once, in one turn of the main
// thread, and brings the bookkeeping of the live bar up to date (remembered frames, own items behind
// the system's «, items shown on their own, last sightings, bundle-less hosts, unhideable and
// destroyed items, pending edits, per-application counts). Also the engine hand-offs that end in it
// and the end-of-pass frame memory.

#include "Trelis/AppState.h"

#include "Trelis/relays/ClockClickRelay.h"

#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/BundlelessMark.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/OrderEditSettle.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Ids that share a roster key fall together, so the result can be smaller than the input.
std::set<ItemID> rosterKeys(const std::set<ItemID>& ids) {
    std::set<ItemID> keys;
    for (const auto& id : ids) keys.insert(id.rosterKey());
    return keys;
}

} // namespace

// Made on first use. The hub owns the grouper, so the grouper gets only a weak pointer back; a
// strong one would keep both alive for good.
SectionGrouper& AppState::grouper() {
    if (!grouperObject) grouperObject = std::make_unique<SectionGrouper>(weak_from_this());
    return *grouperObject;
}

// Made on first use, by the end of the first processed snapshot at the latest, since
// afterItemsMoved asks for it. The backdrop watch starts once, together with the object.
TransitionCoordinator& AppState::transitions() {
    if (!transitionsObject) {
        transitionsObject = std::make_shared<TransitionCoordinator>(weak_from_this(), engine);
        transitionsObject->startBackdropWatch(env.desktop);
    }
    return *transitionsObject;
}

// To be called after a change to the section assignments, since it hands over the roster as the
// settings have it at that moment.
void AppState::rosterToGrouper() { grouper().rosterChanged(Roster{settings->sectionModel.assignments}); }

// Runs in three parts. Times, frames and sightings are updated for every walk; the costlier
// bookkeeping only for one that differs from the stored snapshot; and afterItemsMoved again for
// every walk. The time of the last walk at rest only moves forward, so an older walk arriving late
// can't set it back.
void AppState::processSnapshot(const EngineSnapshot& taken) {
    RunLoop::assertMainThread();
    const auto now = WallClock::now();

    // Rest time and the walk itself.
    if (taken.itemsAtRest && (!lastRestWalkAt.get() || taken.takenAt > *lastRestWalkAt.get()))
        lastRestWalkAt.set(taken.takenAt);
    chevronRoomWalk = taken;

    // The clock relay's zone follows the clock.
    if (clockRelay) {
        auto isClock = [](const ItemID& id) { return id.rawValue().ends_with("::com.apple.menuextra.clock"); };
        auto clock = std::ranges::find_if(taken.items, [&](const ObservedItem& item) { return isClock(item.id); });
        // A clock with a frame sets the zone and a concealed clock clears it. If the walk has the
        // clock without a frame, or not at all, the zone stays as it was.
        if (clock != taken.items.end() && clock->frame) clockRelay->setZone(clock->frame);
        else if (std::ranges::any_of(taken.concealed, isClock)) clockRelay->clearZone();
    }

    // The overflow handling looks first.
    checkChevronTrap();
    reviewYieldedExtras();
    readOverflow(taken);

    // Settled frames, the chevron's middle and the frame memory.
    auto settled = framesInPlace(taken);
    // Stays empty when the walk has no own status item or its frame is not settled.
    std::optional<double> chevronMidX;
    if (auto own = ownStatusItemInSnapshot(taken)) {
        auto found = settled.find(own->id.rosterKey());
        if (found != settled.end()) chevronMidX = found->second.midX();
    }
    // Items shown on their own or concealed are taken out before the memory is updated, so a frame
    // they have now does not replace the one remembered for their slot.
    auto remembered = settled;
    for (const auto& id : taken.shownAlone) remembered.erase(id.rosterKey());
    for (const auto& id : taken.concealed) remembered.erase(id.rosterKey());
    frameMemory.modify([&](FrameMemory& memory) { memory.update(remembered, chevronMidX, taken.itemsAtRest); });

    // Own items behind the system's «.
    const auto ownBundles = TrelisBundle::allOwnBundleIDs();
    std::set<ItemID> ownKeys;
    for (const auto& item : taken.items)
        if (auto bundle = item.id.bundleID(); bundle && ownBundles.contains(*bundle)) ownKeys.insert(item.id.rosterKey());
    std::set<ItemID> misplacedOwn;
    // The search for trapped items is needed only if nothing has settled or an own item lacks a
    // settled frame. Otherwise each own item in the walk is known to be in place.
    bool someUnsettled = settled.empty() ||
                         std::ranges::any_of(ownKeys, [&](const ItemID& key) { return !settled.contains(key); });
    if (someUnsettled) {
        for (const auto& key : ApplyPass::trappedKeys(taken, *this))
            if (ownKeys.contains(key)) misplacedOwn.insert(key);
    }
    // An own item this walk did not include keeps its earlier verdict, while one it did include is
    // judged afresh. With A and B behind before, and a walk that sees B in place and C trapped,
    // the result is A and C.
    std::set<ItemID> behind;
    for (const auto& key : ownItemsBehindOverflow)
        if (!ownKeys.contains(key)) behind.insert(key);
    behind.insert(misplacedOwn.begin(), misplacedOwn.end());
    if (behind != ownItemsBehindOverflow) {
        ownItemsBehindOverflow = behind;
        log("apply: own " + quotedList(behind) + " last seen behind the «, their drawing waits");
    }

    // Items shown on their own with settled frames.
    std::set<std::string> alone;
    for (const auto& id : taken.shownAlone) {
        auto key = id.rosterKey();
        if (settled.contains(key)) alone.insert(key.rawValue());
    }
    std::vector<std::string> aloneLine(alone.begin(), alone.end());
    // Compared with the last list so that repeated walks do not repeat the log line; the list
    // comes from a set, so equal contents have equal order.
    if (aloneLine != lastAloneLine.get()) {
        lastAloneLine.set(aloneLine);
        if (!aloneLine.empty()) log("remember: " + quotedList(aloneLine) + " out on their own, slot frames kept");
    }

    // Last seen.
    lastSeenAt.modify([&](auto& seen) {
        for (const auto& item : taken.items) seen[item.id.rosterKey()] = now;
        // A concealed item counts as seen too, though it has no place in the bar.
        for (const auto& id : taken.concealed) seen[id.rosterKey()] = now;
    });
    // A process id below 1 is skipped, which leaves the last usable one standing. If several items
    // share a bundle, the last in the walk decides.
    lastSeenPID.modify([&](auto& pids) {
        for (const auto& item : taken.items)
            if (auto bundle = item.id.bundleID(); bundle && item.pid >= 1) pids[*bundle] = item.pid;
    });

    // The change gate: repeats of the bar stop here.
    const auto& previous = snapshot.get();
    // Equal contents still count as a change when the stored walk was in motion and this one is at
    // rest, so a bar that has settled gets one full pass.
    bool changed = !previous || !previous->contentEquals(taken) || (!previous->itemsAtRest && taken.itemsAtRest);
    if (changed) {
        std::vector<std::string> bundleless;
        for (const auto& item : taken.items)
            if (item.hostIsBundleless) bundleless.push_back(item.id.rawValue());
        if (bundleless != lastBundlelessIDs.get()) {
            lastBundlelessIDs.set(bundleless);
            log("snapshot: bundle-less hosts " + quotedList(bundleless));
        }

        // A bundle leaves the absent list as soon as one of its items turns up in the walk, with
        // or without a frame.
        if (!absentBundles->empty()) {
            std::set<std::string> absent = absentBundles.get();
            for (const auto& item : taken.items)
                if (auto bundle = item.id.bundleID()) absent.erase(*bundle);
            absentBundles.set(absent);
        }

        markBundlelessHosts(taken.items);

        // Only an item with a frame counts as being in the bar; the concealed ones go to the
        // tracker as a separate set.
        std::set<ItemID> inBar;
        for (const auto& item : taken.items)
            if (item.frame) inBar.insert(item.id.rosterKey());
        unhideableTracker.modify([&](UnhideableTracker& tracker) { tracker.update(inBar, rosterKeys(taken.concealed), now); });
        if (unhideableTracker->confirmed != unhideableKeys.get()) {
            unhideableKeys.set(unhideableTracker->confirmed);
            log("snapshot: unhideable " + quotedList(unhideableKeys.get()));
        }

        // Own items, system modules and items without a bundle are left out, so the collateral
        // tracker looks at other applications' items alone.
        std::set<ItemID> othersInBar;
        for (const auto& item : placedItemsWithoutModules(taken.items)) {
            auto key = item.id.rosterKey();
            auto bundle = key.bundleID();
            if (bundle && !ownBundles.contains(*bundle)) othersInBar.insert(key);
        }
        // The running applications are read once for the pass, not once for each icon ever seen.
        std::set<std::string, std::less<>> runningBundles;
        // With no workspace service the set stays empty, and the tracker is then told of each
        // bundle that it is not running.
        if (env.desktop.workspace)
            for (auto& app : env.desktop.workspace->runningApplications())
                if (app.bundleIdentifier) runningBundles.insert(std::move(*app.bundleIdentifier));
        // The collateral check reads the concealed applications whose section is not out.
        const auto hiddenBundles = concealedBundlesOutsideReveal(taken);
        collateralTracker.modify([&](CollateralTracker& tracker) {
            tracker.update(othersInBar, hiddenBundles, [&](const std::string& b) { return runningBundles.contains(b); }, now);
        });
        noteDestroyed(collateralTracker->confirmed);

        // Stored after the trackers have run. The next walk is compared with this one, so repeats
        // of it stop at the gate above.
        snapshot.set(taken);
        grouper().schedulePass();
        migrateStoredOrder(taken);
        checkDeadSystemUISlot(taken);

        // Pending edits are left alone while a pass is being applied. Otherwise the ones the bar
        // now satisfies are cleared, and the settings are saved only if that changed them.
        if (!applying.get()) {
            auto before = settings->orderEdits;
            clearSatisfiedEdits();
            if (!(settings->orderEdits == before)) saveSettings();
        }
        // The clock's click zone follows the clock item here once the clock relay exists.

        auto counts = countItemsByOwner({}, taken.items);
        if (counts != bundleCounts.get()) bundleCounts.set(counts);
    }

    // Outside the gate on purpose: retrying a failed anchor depends on time passed, so even a walk
    // that repeats the last one has to get there.
    afterItemsMoved(taken);
}

// Adds to the counts passed in, so an empty map gives the counts of these items alone. Items
// without a bundle are not counted.
std::map<std::string, int> AppState::countItemsByOwner(std::map<std::string, int> counts,
                                                       const std::vector<ObservedItem>& items) {
    for (const auto& item : items)
        if (auto bundle = item.id.bundleID()) ++counts[*bundle];
    return counts;
}

// Gathers evidence per bundle first, then lets BundlelessMark decide on each from the present
// mark, this sighting, the running streak and the host's age. Marks are stored in the defaults
// only when one has flipped.
void AppState::markBundlelessHosts(const std::vector<ObservedItem>& items) {
    const auto own = TrelisBundle::allOwnBundleIDs();
    const double nowSince1970 = WallClock::secondsSince1970();
    std::map<std::string, bool> seen;
    std::map<std::string, double> ages;
    for (const auto& item : items) {
        // An item without a frame is no evidence either way, so it neither marks nor clears its
        // bundle.
        if (!item.frame) continue;
        auto bundle = item.id.bundleID();
        if (!bundle || own.contains(*bundle)) continue;
        // The entry is made even if it stays false, because a mark can be taken away only for
        // bundles listed here. One bundle-less item is enough to make it true for the whole
        // bundle.
        bool& flag = seen[*bundle];
        flag = flag || item.hostIsBundleless;
        // The age matters only for a bundle not yet marked, so the process lookup is spared for
        // the rest.
        if (!item.hostIsBundleless || bundlelessHosts->contains(*bundle) || item.pid < 1) continue;
        auto started = env.desktop.workspace ? env.desktop.workspace->processStartTime(item.pid) : std::nullopt;
        if (!started) continue;
        double age = nowSince1970 - *started;
        auto& kept = ages[*bundle];
        // The oldest host counts: ages 40 and 900 give 900. A new entry starts at zero, so a
        // negative age, after the clock was set back, is kept as zero.
        kept = std::max(kept, age);
    }

    auto hosts = bundlelessHosts.get();
    auto streaks = bundlelessStreak.get();
    bool flipped = false;
    for (const auto& [bundle, isSeen] : seen) {
        bool marked = hosts.contains(bundle);
        int streak = streaks.contains(bundle) ? streaks[bundle] : 0;
        std::optional<double> age;
        if (auto found = ages.find(bundle); found != ages.end()) age = found->second;
        auto decision = BundlelessMark::decide(marked, isSeen, streak, age);
        // A streak of zero is removed rather than stored; a missing entry is read as zero above.
        if (decision.streak == 0) streaks.erase(bundle);
        else streaks[bundle] = decision.streak;
        if (!decision.switchMark) continue;
        flipped = true;
        if (isSeen) {
            hosts.insert(bundle);
            // The earlier streak plus this sighting falls short of the usual number, so it was the
            // age that decided. Were three needed, a first sighting would give 1 and be logged
            // here.
            if (streak + 1 < BundlelessMark::sightingsNeeded && age)
                log("editor: " + bundle + " marked on one sighting, its bundle-less host has run " +
                    std::to_string(static_cast<long long>(std::trunc(*age))) + "s");
        } else {
            hosts.erase(bundle);
        }
    }
    // Published even if no mark flipped, since the next walk has to continue from these streaks.
    bundlelessStreak.set(streaks);
    if (!flipped) return;
    bundlelessHosts.set(hosts);
    DefaultsValue::Array stored;
    for (const auto& bundle : hosts) stored.emplace_back(bundle);
    env.defaults->set("trelis.bundlelessHosts", stored);
    log("editor: bundle-less hosts " + quotedList(hosts));
}

// Does nothing while the confirmed set stays the same. An item that leaves the set is dropped from
// the stored keys without a line of its own.
void AppState::noteDestroyed(const std::set<ItemID>& confirmed) {
    if (confirmed == destroyedKeys.get()) return;
    std::vector<ItemID> newly;
    // Must come before the stored set is replaced, or the difference would be empty. With A stored
    // and A and B confirmed, only B is new and gets the extras bar check.
    std::ranges::set_difference(confirmed, destroyedKeys.get(), std::back_inserter(newly));
    destroyedKeys.set(confirmed);
    log("snapshot: destroyed by the bar " + quotedList(confirmed));
    for (const auto& id : newly) log("snapshot: " + id.rawValue() + " destroyed — " + extrasBarCheck(id));
}

// Compares only the end of the raw id, so whatever stands before it makes no difference.
bool AppState::isClockItem(const ItemID& item) { return item.rawValue().ends_with("::com.apple.menuextra.clock"); }

// --- Picture-pass holds -----------------------------------------------------------------------

void AppState::readOverflowAfterHold() {
    // Goes on only if a reading was put off, no picture pass holds sections, the bar is not busy
    // and a snapshot exists. It reads the stored snapshot again and takes no new walk.
    if (!overflowReadPending || picturePassSections || barBusyReason() || !snapshot.get()) return;
    log("overflow: reading the bar the hold left");
    readOverflow(*snapshot.get());
}

// The overflow is read first. The extras are refreshed only if no transition is running and their
// manager exists, with the sections revealed at this moment.
void AppState::afterPictureHold() {
    readOverflowAfterHold();
    if (std::holds_alternative<RehideStateMachine::State::Transitioning>(rehide->state.value)) return;
    if (!extras) return;
    extras->refresh(settings->sectionModel.assignments, revealedSections(), audioVideoPillShowing());
}

// --- Items moved, frames after a pass, state words ----------------------------------------------

void AppState::afterItemsMoved(const EngineSnapshot& taken) {
    scheduleDividerRefresh(taken);
    auto& coordinator = transitions();
    // A bar that is already anchored is checked after every walk; the tests below concern only
    // whether to anchor it anew.
    if (coordinator.anchor.anchored) coordinator.checkHeldBar("items moved");
    if (!launchBaselineApplied) return;
    if (!std::holds_alternative<RehideStateMachine::State::Concealed>(rehide->state.value)) return;
    if (!anchorScreenAvailable()) return;
    // A pending request outweighs the present state. One that is on its way to anchoring stops
    // here, and one on its way to letting go counts as not anchored.
    bool anchoring = coordinator.anchor.pendingAnchor ? *coordinator.anchor.pendingAnchor : coordinator.anchor.anchored;
    if (anchoring) return;
    // A failed attempt rests for thirty seconds: after a failure at 100, a walk at 130 still
    // returns and one at 131 tries again. The monotonic clock keeps changes of the wall clock out
    // of this.
    if (coordinator.anchor.anchorFailedAt && Seconds(MonotonicClock::now() - *coordinator.anchor.anchorFailedAt).count() <= 30) return;
    updateAnchor("items moved");
}

// Meant for the walk that follows a pass. The usual intake runs first, then remembered frames this
// walk did not confirm are forgotten, because the pass may have moved those items.
void AppState::rememberFrames(const EngineSnapshot& walk) {
    processSnapshot(walk);
    auto inPlace = framesInPlace(walk);
    std::set<ItemID> unread;
    for (const auto& id : walk.shownAlone) unread.insert(id.rosterKey());
    for (const auto& id : walk.concealed) unread.insert(id.rosterKey());
    // Only frames in place count as read; items shown on their own or concealed do not, just as in
    // the intake.
    std::set<ItemID> keep;
    for (const auto& [key, frame] : inPlace)
        if (!unread.contains(key)) keep.insert(key);
    std::set<ItemID> dropped;
    frameMemory.modify([&](FrameMemory& memory) { dropped = memory.forget(keep); });
    if (dropped.empty()) return;
    auto concealedKeys = rosterKeys(walk.concealed);
    std::vector<ItemID> concealed, shown;
    // The split into concealed and shown serves the log line alone.
    for (const auto& id : dropped) (concealedKeys.contains(id) ? concealed : shown).push_back(id);
    log("remember: " + std::to_string(dropped.size()) +
        " frame(s) the walk after the pass did not read wait for a walk at rest, concealed " + quotedList(concealed) +
        ", shown " + quotedList(shown));
}

// Applies the same filter as the intake, but only returns the result and leaves the frame memory
// alone.
std::pair<std::map<ItemID, Rect>, std::optional<double>> AppState::readableFrames(const EngineSnapshot& walk) const {
    auto frames = framesInPlace(walk);
    // Taken before the erasures below, so the middle is known even if the own item is itself shown
    // on its own.
    std::optional<double> chevronMidX;
    if (auto own = ownStatusItemInSnapshot(walk))
        if (auto found = frames.find(own->id.rosterKey()); found != frames.end()) chevronMidX = found->second.midX();
    for (const auto& id : walk.shownAlone) frames.erase(id.rosterKey());
    for (const auto& id : walk.concealed) frames.erase(id.rosterKey());
    return {std::move(frames), chevronMidX};
}

void AppState::rememberFirstSightings(const EngineSnapshot& walk) {
    // A newcomer the engine conceals at once (an own item adopted while the bar is put away) is
    // off the bar again before this side reads it; without this look it has no place at all, and
    // an edit that placed it would wait for good.
    auto [frames, chevronMidX] = readableFrames(walk);
    // Known items are dropped here, so a walk looked at early adds places for newcomers and does
    // not overwrite a frame already remembered.
    std::erase_if(frames, [&](const auto& entry) { return frameMemory->frames.contains(entry.first); });
    if (frames.empty()) return;
    frameMemory.modify([&](FrameMemory& memory) { memory.update(frames, chevronMidX, walk.itemsAtRest); });
}

// Tells three cases apart: no entry in the map, an entry without a frame, and a frame. Coordinates
// lose their fraction towards zero, so 1203.7 reads 1203 and -4.5 reads -4.
std::string AppState::itemStateWords(const ItemID& item, const std::map<ItemID, std::optional<Rect>>& frames) {
    auto found = frames.find(item);
    if (found == frames.end()) return item.rawValue() + " absent-from-AX";
    if (!found->second) return item.rawValue() + " no-frame";
    return item.rawValue() + " parked x=" + std::to_string(static_cast<long long>(std::trunc(found->second->minX()))) +
           " y=" + std::to_string(static_cast<long long>(std::trunc(found->second->minY())));
}

// --- Own extras and own-item edits -------------------------------------------------------------

void AppState::addExtra(const ExtraItemSpec& spec, std::optional<Section> section) {
    settings.modify([&](SettingsStore& s) { s.extraItems.push_back(spec); });
    // The grouper hears of the roster twice, here after the item joins the list and again once it
    // has its section.
    rosterToGrouper();
    // The item is placed under the key made from the own bundle and its autosave name, so that
    // name has to be the one its status item uses.
    const ItemID key = ItemID::status(TrelisBundle::ownID(), spec.autosaveName()).rosterKey();
    settings.modify([&](SettingsStore& s) { s.sectionModel.place(key, section); });
    rosterToGrouper();
    // An item counts as added by the user only once the engine has started.
    if (engineStarted.get()) ownItemsAddedByUser.modify([&](auto& added) { added.insert(key); });
    // Logs the section read back from the model, which gives an answer even if the caller named
    // none.
    log("extras: add " + spec.autosaveName() + " → " +
        std::string(toRaw(Roster::section(key, settings->sectionModel.assignments))));
    saveSettings();
    hideAppleExtra(spec.kind);
}

// Edits that did not come from a link are left alone. Otherwise the whole set is replaced by an
// empty one, and the grouper is told before the settings are saved.
void AppState::dropEditsALinkLeft() {
    if (!settings->orderEdits.byLink) return;
    settings.modify([](SettingsStore& s) { s.orderEdits = OrderEdits{}; });
    rosterToGrouper();
    saveSettings();
    log("apply: pending edits of a layout link whose pass never ended dropped");
}

// Works on a copy of the edits and returns early if nothing was dropped, so the settings are
// neither changed nor saved without need. The present own items are compared by roster key.
void AppState::dropEditsOfRemovedOwnItems() {
    std::set<ItemID> current;
    for (const auto& id : ownItemIDs()) current.insert(id.rosterKey());
    auto edits = settings->orderEdits;
    if (!edits.dropRemovedOwnItems(current)) return;
    settings.modify([&](SettingsStore& s) { s.orderEdits = edits; });
    rosterToGrouper();
    saveSettings();
    log("apply: pending edits for removed own items dropped");
}

} // namespace trelis
