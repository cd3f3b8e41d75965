// The apply pass's report upkeep after each planning, and the release of what the pass held for
// the time of its drags.

#include "Trelis/apply/ApplyPass.h"

#include "Trelis/AppState.h"

#include <algorithm>

namespace trelis::ApplyPass {

namespace {

constexpr int normalWindowLevel = 0;

} // namespace

// Moves the notOnScreen skips whose roster key is neither on the bar, nor concealed, nor in
// created from skipped to report.absent. An ownItem pass returns before the clear, so the absent
// list it was given stays as it was. An empty walk proves nothing gone: absent ends up empty and
// the skips stay.
void dropAbsentEdits(ApplyReport& report, const EngineSnapshot& snapshot, Scope::Kind kind,
                     const std::set<ItemID>& created, AppState& state) {
    if (kind == Scope::Kind::ownItem) return;
    report.absent.clear();
    if (snapshot.items.empty()) return;
    std::set<ItemID> present;
    for (const auto& item : snapshot.items) present.insert(item.id.rosterKey());
    for (const auto& id : snapshot.concealed) present.insert(id.rosterKey());
    std::vector<ItemID> absent;
    for (const auto& skip : report.skipped) {
        if (skip.why != MovePlan::Skip::notOnScreen) continue;
        const ItemID key = skip.item.rosterKey();
        if (present.contains(key) || created.contains(key)) continue;
        absent.push_back(skip.item);
    }
    for (const auto& item : absent) state.log("apply: " + item.rawValue() + " is not on the bar — edit dropped");
    std::erase_if(report.skipped, [&](const ApplyReport::Skipped& skip) {
        return std::ranges::find(absent, skip.item) != absent.end();
    });
    report.absent = std::move(absent);
}

// Drops only notOnScreen skips of items in box; a pinned or own-item skip of the same item is
// kept.
void pruneSkips(ApplyReport& report, const std::set<ItemID>& box) {
    std::erase_if(report.skipped, [&](const ApplyReport::Skipped& skip) {
        return skip.why == MovePlan::Skip::notOnScreen && box.contains(skip.item.rosterKey());
    });
}

// Gives back one drag's hold on the settings window. Holds are counted, and the level changes back
// only with the last: at 2 the count falls to 1 and the level stays, at 1 it falls to 0 and the
// level returns to normal.
void releaseSettingsHold(AppState& state, bool held) {
    if (!held) return;
    auto& hold = state.settingsWindowHold;
    auto* server = state.environment().desktop.windowServer;
    if (hold.window && state.settingsWindowVisible.get()) {
        if (server) server->orderFront(*hold.window);
        hold.isKey = true;
        if (auto* application = state.environment().application) application->activate();
    }
    const int before = hold.dragHolds;
    hold.dragHolds = std::max(0, hold.dragHolds - 1);
    if (before <= 1 && hold.window && server) server->setLevel(*hold.window, normalWindowLevel);
}

} // namespace trelis::ApplyPass
