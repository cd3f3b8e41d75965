/*
 * Watches the bar after items were put away until it can be trusted to be at rest, lifts the
 * covers that hid the change, and sorts items by section, bundle and frame. The wait has two
 * stages, first until a caller's predicate no longer finds the old items and then until two
 * successive snapshots agree, and both are bounded. The item filters return new collections and
 * leave their input as it is. They look up sections by the item but skip lists by roster key, so
 * skip sets must hold roster keys.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/LogList.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace trelis {

namespace {

using namespace std::chrono_literals;

long long msSince(MonotonicInstant start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count();
}

// Frames are compared by position, without looking at IDs. The same frames in another order, or
// one item more, count as a change, while two items without a frame count as equal.
bool sameFrames(const EngineSnapshot& a, const EngineSnapshot& b) {
    return std::ranges::equal(a.items, b.items,
                              [](const ObservedItem& x, const ObservedItem& y) { return x.frame == y.frame; });
}

// Negative when the spans lie apart: 0…10 and 15…20 give 10 − 15 = −5. Heights are not looked at.
double overlapWidth(const Rect& a, const Rect& b) { return std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()); }

} // namespace

// Returns the last snapshot read, settled or not; only the log line tells the two apart. The first
// stage is skipped without a `stillThere` predicate, and nothing is logged without a `label`.
Task<EngineSnapshot> TransitionCoordinator::settleAfterPutAway(
    std::set<ItemID> expected, BarPredicate stillThere, std::optional<std::string> label,
    std::shared_ptr<AppState> hub, std::shared_ptr<std::set<Section>> sections, std::map<ItemID, Section> sectionMap,
    std::set<ItemID> skipKeys, MonotonicInstant start, std::set<ItemID> watched) {
    RunLoop::assertMainThread();
    auto owner = engine;
    {
        auto quiet = hub->waitUntil(2.0, 0.03, 0.2);
        co_await std::move(quiet);
    }

    if (stillThere) {
        const auto deadline = MonotonicClock::now() + toDuration(1s);
        auto shown = co_await owner->freshSnapshot();
        // Each pass tests a fresh snapshot. The loop ends as soon as the predicate is false, or
        // after one second with the items still shown.
        while (MonotonicClock::now() < deadline && stillThere(shown)) {
            // Cancellation does not cut the step short: the deadline must come.
            co_await pauseFor(60ms);
            shown = co_await owner->freshSnapshot();
        }
        if (label) {
            std::string line = "pass: " + *label + " put away, gone at " + std::to_string(msSince(start)) + "ms";
            // Tested again on the last snapshot, because the loop may have ended either on the
            // deadline or on success.
            if (stillThere(shown)) {
                std::vector<std::string> entries;
                for (const auto& item : shown.items) {
                    const ItemID key = item.id.rosterKey();
                    // Names only the items that could hold the bar up: drawn, in the sections put
                    // away, and neither watched nor skipped.
                    if (!item.frame || watched.contains(key) || skipKeys.contains(key)) continue;
                    if (!sections->contains(ItemFilters::sectionOf(item.id, sectionMap))) continue;
                    entries.push_back(item.id.rawValue() + " " + spanText(*item.frame, "…"));
                }
                line += " (gave up, still there: " + quotedList(entries) + ")";
            }
            hub->log(line);
        }
    }

    // The baseline for the first comparison. Without it, the first read in the loop would have
    // nothing to be compared with.
    auto previous = co_await owner->snapshot();
    int reads = 0;
    EngineSnapshot current;
    bool settled = false;
    while (true) {
        co_await sleepFor(50ms);
        current = co_await owner->snapshot();
        const bool watchedDrawn = std::ranges::any_of(
            current.items, [&](const ObservedItem& item) { return item.frame && watched.contains(item.id.rosterKey()); });
        std::set<ItemID> keys;
        for (const auto& item : current.items) keys.insert(item.id.rosterKey());
        // `includes` needs both ranges sorted, which `std::set` provides. `expected` must hold
        // roster keys, and an empty one is always satisfied.
        const bool allExpected = std::ranges::includes(keys, expected);
        // All three must hold at once. With `watched` empty the first one cannot, so the loop then
        // runs through all its reads.
        settled = watchedDrawn && allExpected && sameFrames(current, previous);
        // The count is raised only after this test, so the loop makes at most twelve reads, with a
        // 50 ms sleep before each. Settling on the first read logs "1 walk(s)".
        if (settled || reads >= 11) break;
        previous = current;
        ++reads;
    }
    if (label) {
        std::vector<std::string> spans;
        for (const auto& item : current.items)
            if (watched.contains(item.id.rosterKey())) spans.push_back(item.frame ? spanText(*item.frame, "…") : "none");
        hub->log("pass: " + *label + " read at " + std::to_string(msSince(start)) + "ms after " +
                 std::to_string(reads + 1) + " walk(s) " + quotedList(spans) + (settled ? "" : ", still moving"));
    }
    co_return current;
}

bool TransitionCoordinator::barStillShows(const EngineSnapshot& snapshot, const std::set<Section>& sections,
                                          const std::map<ItemID, Section>& sectionMap,
                                          const std::set<ItemID>& skipKeys, const std::set<ItemID>& watched) {
    return std::ranges::any_of(snapshot.items, [&](const ObservedItem& item) {
        // An item without a frame is not drawn, so it cannot be what still shows.
        if (!item.frame) return false;
        const ItemID key = item.id.rosterKey();
        return sections.contains(ItemFilters::sectionOf(item.id, sectionMap)) && !skipKeys.contains(key) &&
               !watched.contains(key);
    });
}

void TransitionCoordinator::liftPassCover(MonotonicInstant start) {
    RunLoop::assertMainThread();
    // The hold is released whether or not the app state still exists; only the log line depends on
    // it.
    releaseBarHold();
    if (auto hub = appState.lock()) hub->log("pass: cover lifted at " + std::to_string(msSince(start)) + "ms");
}

void TransitionCoordinator::liftQuietCover(MonotonicInstant start, std::function<void()> completion) {
    RunLoop::assertMainThread();
    releaseBarHold();
    if (auto hub = appState.lock()) hub->log("apply: quiet cover lifted at " + std::to_string(msSince(start)) + "ms");
    // Holds the coordinator weakly, so a waiting task does not keep it alive. If the coordinator
    // is gone by then, the task ends without calling `completion`; if only the app state is gone,
    // `completion` still runs, without a new snapshot.
    spawn(RunLoop::main(), [weak = weak_from_this(), completion = std::move(completion)]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto hub = self->appState.lock();
        if (!hub) {
            if (completion) completion();
            co_return;
        }
        auto walked = co_await self->engine->freshSnapshot();
        // Taken in before `completion` runs, so the callback finds the app state already updated
        // from the uncovered bar.
        hub->processSnapshot(walked);
        if (completion) completion();
    }).detach();
}

// --- The item filters ----------------------------------------------------------------------------

Section TransitionCoordinator::ItemFilters::sectionOf(const ItemID& item,
                                                      const std::map<ItemID, Section>& sectionMap) {
    return Roster::section(item, sectionMap);
}

std::set<ItemID> TransitionCoordinator::ItemFilters::passCandidates(
    const std::set<ItemID>& items, const std::set<Section>& sections, const std::map<ItemID, Section>& sectionMap,
    const std::set<ItemID>& skip, const std::set<std::string>& bundles, bool leaveOutOwn) {
    RunLoop::assertMainThread();
    const auto own = TrelisBundle::allOwnBundleIDs();
    std::set<ItemID> kept;
    for (const auto& item : items) {
        // Items outside the sections or on the skip list go first, before any bundle is looked at.
        if (!sections.contains(sectionOf(item, sectionMap)) || skip.contains(item.rosterKey())) continue;
        const auto bundle = item.bundleID();
        // An item without a bundle ID passes this test and the next one. An empty `bundles` set
        // drops each item that has a bundle ID.
        if (bundle && !bundles.contains(*bundle)) continue;
        if (leaveOutOwn && bundle && own.contains(*bundle)) continue;
        kept.insert(item);
    }
    return kept;
}

std::vector<ObservedItem> TransitionCoordinator::ItemFilters::revealedItems(
    const std::vector<ObservedItem>& items, const std::set<Section>& sections,
    const std::map<ItemID, Section>& sectionMap, const std::set<ItemID>& skip) {
    RunLoop::assertMainThread();
    std::vector<ObservedItem> kept;
    for (const auto& item : items)
        if (item.frame && sections.contains(sectionOf(item.id, sectionMap)) && !skip.contains(item.id.rosterKey()))
            kept.push_back(item);
    return kept;
}

std::set<ItemID> TransitionCoordinator::ItemFilters::inSections(const std::set<ItemID>& items,
                                                                const std::set<Section>& sections,
                                                                const std::map<ItemID, Section>& sectionMap) {
    RunLoop::assertMainThread();
    std::set<ItemID> kept;
    for (const auto& item : items)
        if (sections.contains(sectionOf(item, sectionMap))) kept.insert(item);
    return kept;
}

std::set<ItemID> TransitionCoordinator::ItemFilters::ownItems(const std::set<ItemID>& items) {
    RunLoop::assertMainThread();
    const auto own = TrelisBundle::allOwnBundleIDs();
    std::set<ItemID> kept;
    // An item without a bundle ID cannot be matched to the app's own bundles, so it is left out.
    for (const auto& item : items)
        if (const auto bundle = item.bundleID(); bundle && own.contains(*bundle)) kept.insert(item);
    return kept;
}

std::map<ItemID, Rect> TransitionCoordinator::ItemFilters::overlapping(const std::map<ItemID, Rect>& frames,
                                                                       const std::vector<Rect>& others) {
    RunLoop::assertMainThread();
    std::map<ItemID, Rect> kept;
    // More than 2 pt of shared width is needed: 100…130 against 127…150 shares 3 and is kept,
    // against 128…150 it shares 2 and is not.
    for (const auto& [id, frame] : frames)
        if (std::ranges::any_of(others, [&](const Rect& other) { return overlapWidth(frame, other) > 2; }))
            kept.emplace(id, frame);
    return kept;
}

std::map<ItemID, Rect> TransitionCoordinator::ItemFilters::unlistedAgentItems(
    const std::map<ItemID, Rect>& frames, const MenuBarPolicy::LearnedHosts& learned) {
    RunLoop::assertMainThread();
    std::map<ItemID, Rect> kept;
    for (const auto& [id, frame] : frames)
        if (MenuBarPolicy::isUnlistedAgentItem(id, learned)) kept.emplace(id, frame);
    return kept;
}

std::map<TransitionCoordinator::DisplayID, TransitionCoordinator::GhostSet>
TransitionCoordinator::ItemFilters::liveHeldCovers(const std::map<DisplayID, GhostSet>& held) {
    RunLoop::assertMainThread();
    std::map<DisplayID, GhostSet> kept;
    // One live overlay is enough to keep the display's whole set, so the result can still contain
    // null or finished overlays.
    for (const auto& [display, set] : held)
        if (std::ranges::any_of(set.overlays, [](const auto& overlay) { return overlay && !overlay->finished; }))
            kept.emplace(display, set);
    return kept;
}

} // namespace trelis
