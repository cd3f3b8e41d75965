// The apply pass's views of the bar that the bookkeeping reads (what holds the bar, the pass's view
// of the bar, the items in place) and the least pass the grouper asks for: the stray relocation,
// the order keeping and the seeding of a section's stored order from the bar.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/ItemMover.h"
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

double AppState::firstScreenWidth() const {
    if (env.desktop.displays) {
        auto displays = env.desktop.displays->activeDisplays();
        if (!displays.empty()) return displays.front().bounds.maxX();
    }
    return std::numeric_limits<double>::max();
}

ApplyScope AppState::applyScope(const EngineSnapshot& taken, bool full, const std::set<ItemID>& excluded) const {
    (void)full;  // the bookkeeping always looks at the whole bar
    ApplyScope scope;
    auto frames = ApplyPass::leftmostFrames(taken, firstScreenWidth());
    std::vector<std::pair<double, ItemID>> placed;
    for (const auto& [key, frame] : frames) placed.emplace_back(frame.minX(), key);
    std::ranges::sort(placed);
    for (const auto& [x, key] : placed) scope.order.push_back(key);
    scope.assignments = settings->sectionModel.assignments;
    if (auto own = ownStatusItemInSnapshot(taken))
        if (frames.contains(own->id.rosterKey())) scope.chevron = own->id.rosterKey();
    scope.fixed = excluded;
    for (const auto& key : scope.order) {
        auto bundle = key.bundleID();
        if ((bundle && immovableBundles.contains(*bundle)) || !MenuBarPolicy::isManageable(key)) scope.fixed.insert(key);
    }
    return scope;
}

std::set<ItemID> AppState::layoutItems(const ApplyScope& scope) const {
    auto own = ApplyPass::ownItems(scope.order);
    std::set<ItemID> items;
    for (const auto& key : scope.order)
        if (!scope.fixed.contains(key) && !own.contains(key)) items.insert(key);
    return items;
}

LayoutContext AppState::planContext(const EngineSnapshot& taken) const {
    LayoutContext context;
    context.revealed = revealedSections();
    context.assignments = settings->sectionModel.assignments;
    context.storedOrder = settings->sectionModel.order;
    context.edits = settings->orderEdits;
    if (auto own = ownStatusItemInSnapshot(taken)) context.chevron = own->id.rosterKey();
    return context;
}

std::map<ItemID, Rect> AppState::framesInPlace(const EngineSnapshot& taken) const {
    auto frames = ApplyPass::leftmostFrames(taken, firstScreenWidth());
    for (const auto& key : ApplyPass::misplacedItems(frames, planContext(taken))) frames.erase(key);
    return frames;
}

std::vector<StrayLedger::Sighting> AppState::grouperApplyView(const EngineSnapshot& taken) const {
    auto scope = applyScope(taken, true);
    std::map<ItemID, std::int32_t> pids;
    for (const auto& item : taken.items)
        if (item.pid > 0) pids[item.id.rosterKey()] = item.pid;
    std::set<ItemID> concealed;
    for (const auto& id : taken.concealed) concealed.insert(id.rosterKey());
    std::vector<StrayLedger::Sighting> sightings;
    std::set<ItemID> seen;
    auto add = [&](const ItemID& key) {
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

// --- The least apply pass ----------------------------------------------------------------------

namespace {

// Where a drag drops an item so that it lands right of `after` or left of `before`: the agent puts
// a dropped item before the first item whose middle lies right of the drop point.
std::optional<Point> dropPoint(const Move& move, const std::map<ItemID, Rect>& frames) {
    if (move.after)
        if (auto found = frames.find(*move.after); found != frames.end())
            return Point{found->second.midX() + 1, found->second.midY()};
    if (move.before)
        if (auto found = frames.find(*move.before); found != frames.end())
            return Point{found->second.midX() - 1, found->second.midY()};
    return std::nullopt;
}

} // namespace

Task<std::optional<ApplyReport>> AppState::applyPassForItems(std::set<ItemID> items, int mode,
                                                             std::set<Section> sections) {
    RunLoop::assertMainThread();
    if (mode < ApplyPass::relocate || applying.get()) co_return std::nullopt;
    applying.set(true);
    std::weak_ptr<AppState> weak = weak_from_this();
    ApplyReport report;

    auto first = co_await engine->freshSnapshot();
    auto self = weak.lock();
    if (!self) co_return std::nullopt;
    auto scope = applyScope(first, true);

    if (mode >= ApplyPass::seedOrder) {
        SectionModel model = settings->sectionModel;
        for (auto section : sections) OrderSlotting::seedOrderFromBar(model, section, scope.order);
        settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
        auto seeded = env.defaults->stringArray("trelis.seededOrderFromBar").value_or(std::vector<std::string>{});
        for (auto section : sections)
            if (std::ranges::find(seeded, std::string(toRaw(section))) == seeded.end())
                seeded.emplace_back(toRaw(section));
        DefaultsValue::Array stored;
        for (const auto& name : seeded) stored.emplace_back(name);
        env.defaults->set("trelis.seededOrderFromBar", stored);
        saveSettings();
        applying.set(false);
        co_return report;
    }

    auto context = planContext(first);
    auto plan = [&](const ApplyScope& now) {
        std::set<ItemID> others;
        for (const auto& key : now.order)
            if (!items.contains(key)) others.insert(key);
        if (mode >= ApplyPass::keepOrder) {
            std::set<ItemID> pinned = now.fixed;
            pinned.insert(others.begin(), others.end());
            return MovePlan::wantedOrder(now.order, ApplyPass::wantedEdits(context), now.assignments, now.chevron,
                                         pinned, ApplyPass::ownItems(now.order));
        }
        return MovePlan::plan(now.order, now.assignments, now.chevron, now.fixed, others, settings->orderEdits);
    };

    const ItemMover::Context mover{env.desktop, env.log};
    auto moves = plan(scope).moves;
    auto current = first;
    for (const auto& move : moves) {
        auto frames = ApplyPass::leftmostFrames(current, firstScreenWidth());
        auto from = frames.find(move.item);
        auto to = dropPoint(move, frames);
        if (from == frames.end() || !to) {
            report.skipped.push_back(move.item);
            continue;
        }
        const Point start{from->second.midX(), from->second.midY()};
        auto drag = ItemMover::cmdDrag(mover, start, *to, false, false);
        co_await std::move(drag);
        co_await sleepFor(300ms);
        current = co_await engine->freshSnapshot();
        if (!weak.lock()) co_return std::nullopt;
    }

    auto last = co_await engine->freshSnapshot();
    if (!weak.lock()) co_return std::nullopt;
    rememberFrames(last);
    auto after = applyScope(last, true);
    std::set<ItemID> still;
    for (const auto& move : plan(after).moves) still.insert(move.item);
    for (const auto& move : moves) {
        if (std::ranges::find(report.skipped, move.item) != report.skipped.end()) continue;
        (still.contains(move.item) ? report.failed : report.applied).push_back(move.item);
    }
    applying.set(false);
    co_return report;
}

} // namespace trelis
