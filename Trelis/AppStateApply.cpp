// The apply pass's views of the bar that the bookkeeping reads (what holds the bar, the pass's view
// of the bar, the items in place) and the least pass the grouper asks for: the stray relocation,
// the order keeping and the seeding of a section's stored order from the bar.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/ItemMover.h"
#include "core/bar/BarAdoption.h"
#include "core/bar/PlacementGeometry.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/MovePlan.h"
#include "core/model/OrderEditSettle.h"
#include "core/model/OrderSlotting.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <limits>

namespace trelis {

using namespace std::chrono_literals;

// Gives the right edge of the first active display, not its extent: bounds starting at x = 100 and
// 1400 wide yield 1500. With no display source or an empty list it returns the largest double, so
// no item can lie beyond it.
double AppState::firstScreenWidth() const {
    if (env.desktop.displays) {
        auto displays = env.desktop.displays->activeDisplays();
        if (!displays.empty()) return displays.front().bounds.maxX();
    }
    return std::numeric_limits<double>::max();
}

// Settles which items a pass deals with and which of them stay put. `full` picks the frames the
// bar order is read from. Unlisted agent items drop out of the order unless `keeping` names them,
// and since pinning walks that order, a dropped item is never pinned either.
ApplyScope AppState::applyScope(const EngineSnapshot& taken, bool full, const std::set<ItemID>& keeping) const {
    ApplyScope scope;
    auto frames = full ? ApplyPass::fullFrames(taken, *this) : ApplyPass::liveFrames(taken, *this);
    for (auto& key : ApplyPass::barOrder(frames))
        if (!MenuBarPolicy::isUnlistedAgentItem(key, learnedSystemHosts) || keeping.contains(key)) scope.order.push_back(std::move(key));
    scope.assignments = settings->sectionModel.assignments;
    std::optional<double> chevronX;
    // The chevron's key is recorded even when it has no frame. In that case `chevronX` stays
    // empty, which the pinning below treats as an unknown position.
    if (auto own = ownStatusItemInSnapshot(taken)) {
        scope.chevron = own->id.rosterKey();
        if (auto found = frames.find(*scope.chevron); found != frames.end()) chevronX = found->second.midX();
    }
    for (const auto& key : scope.order) {
        auto bundle = key.bundleID();
        if (!isMovable(key)) {
            scope.pinned.insert(key);
            continue;
        }
        const bool agentHosted = MenuBarPolicy::isSystemHost(bundle, learnedSystemHosts) || key.isModule();
        // Agent-hosted items and modules assigned to the visible section are candidates for
        // pinning; the text input agent is exempt and stays free to move.
        if (bundle != "com.apple.TextInputMenuAgent" && agentHosted &&
            Roster::section(key, scope.assignments) == Section::visible) {
            auto frame = frames.find(key);
            // Pinned when already right of the chevron, or when either position is unknown. With
            // the chevron's middle at 900, an item at 950 is pinned, while one at 850 or exactly
            // 900 stays free for the layout to place.
            if (!chevronX || frame == frames.end() || frame->second.midX() > *chevronX) scope.pinned.insert(key);
        }
    }
    return scope;
}

// A key counts as listed only under the section it is assigned to now. One assigned to hidden but
// stored under visible is therefore reported as unlisted, as is any key whose section has no
// stored list.
std::set<ItemID> AppState::unlistedKeys(const std::vector<ItemID>& order, const std::map<ItemID, Section>& assignments,
                                        const std::optional<ItemID>& chevron) const {
    const auto& stored = settings->sectionModel.order;
    std::set<ItemID> unlisted;
    for (const auto& key : order) {
        if (chevron && key == *chevron) continue;
        auto list = stored.find(Roster::section(key, assignments));
        if (list == stored.end() || std::ranges::find(list->second, key) == list->second.end()) unlisted.insert(key);
    }
    return unlisted;
}

// A list present in `order` wins even when it is empty; pending edits are used only when the
// section has no entry. Without a snapshot there is no bar to align with, so the base order is
// returned as it is.
std::vector<ItemID> AppState::plannedSectionOrder(Section section,
                                                  const std::map<Section, std::vector<ItemID>>& order) const {
    auto stored = order.find(section);
    auto base = stored != order.end() ? stored->second : pendingEditItemIDs(section);
    if (!snapshot.get()) return base;
    return BarAdoption::alignOrder(std::move(base), ApplyPass::barOrder(ApplyPass::fullPlan(*this)));
}

bool AppState::isMovable(const ItemID& item) const {
    auto bundle = item.bundleID();
    // An item without a bundle is movable at once, before the clock and Control Center check is
    // reached.
    if (!bundle) return true;
    if (immovableBundles.contains(*bundle) || MenuBarPolicy::isSystemUIServer(*bundle)) return false;
    return !MenuBarPolicy::isClockOrControlCenter(item);
}

// Pinned items and the app's own are left out, so what remains is what a layout may move. The
// result is a set and carries no bar order; take that from `scope.order`.
std::set<ItemID> AppState::layoutItems(const ApplyScope& scope) const {
    auto own = ApplyPass::ownItems(scope.order);
    std::set<ItemID> items;
    for (const auto& key : scope.order)
        if (!scope.pinned.contains(key) && !own.contains(key)) items.insert(key);
    return items;
}

// Gathers the settings and reveal state a plan is made from. The chevron stays unset when the
// snapshot holds no status item of the app's own.
LayoutContext AppState::planContext(const EngineSnapshot& taken) const {
    LayoutContext context;
    context.revealed = revealedSections();
    context.assignments = settings->sectionModel.assignments;
    context.storedOrder = settings->sectionModel.order;
    context.edits = settings->orderEdits;
    if (auto own = ownStatusItemInSnapshot(taken)) context.chevron = own->id.rosterKey();
    return context;
}

// Reads the same live frames that `applyScope` uses when `full` is false.
std::map<ItemID, Rect> AppState::framesInPlace(const EngineSnapshot& taken) const {
    return ApplyPass::liveFrames(taken, *this);
}

// Builds one sighting per key, first in bar order and then for concealed keys the order lacks, so
// items missing from the bar are still reported.
std::vector<StrayLedger::Sighting> AppState::grouperApplyView(const EngineSnapshot& taken) const {
    auto scope = applyScope(taken, true);
    std::map<ItemID, std::int32_t> pids;
    // Keys without a positive pid get no entry here, and their sighting keeps its default pid. If
    // two items share a roster key, the later one's pid wins.
    for (const auto& item : taken.items)
        if (item.pid > 0) pids[item.id.rosterKey()] = item.pid;
    std::set<ItemID> concealed;
    for (const auto& id : taken.concealed) concealed.insert(id.rosterKey());
    std::vector<StrayLedger::Sighting> sightings;
    std::set<ItemID> seen;
    auto add = [&](const ItemID& key) {
        // A key both on the bar and concealed is added once, at its bar position, and is still
        // flagged as concealed.
        if (!seen.insert(key).second) return;
        StrayLedger::Sighting sighting;
        sighting.id = key;
        sighting.side = StrayLedger::sideOf(key, scope.order, scope.chevron);
        sighting.section = Roster::section(key, scope.assignments);
        if (auto found = pids.find(key); found != pids.end()) sighting.pid = found->second;
        sighting.concealed = concealed.contains(key);
        sightings.push_back(sighting);
    };
    for (const auto& key : scope.order) add(key);
    for (const auto& key : concealed) add(key);
    return sightings;
}

} // namespace trelis
