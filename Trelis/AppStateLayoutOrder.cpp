// The stored order and the bar agreeing with each other: edits the bar already shows are cleared,
// icons that landed somewhere are slotted into their section's stored order, a section's stored
// order is seeded from the bar once, a stored order that differs from the bar becomes pending edits
// once, and the pending edits of icons a group pass moved are re-filed by the bar's order.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/extras/ExtrasManager.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/OrderEditSettle.h"
#include "core/model/OrderSlotting.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace trelis {

namespace {

// Loops follow this order whatever the caller passes, so the log lines come in a fixed sequence.
constexpr std::array<Section, 3> sectionsInOrder{Section::visible, Section::hidden, Section::alwaysHidden};


} // namespace

// --- Frames as the layout code reads them --------------------------------------------------------

std::map<ItemID, Rect> AppState::layoutLiveFrames(const EngineSnapshot& taken) const {
    return ApplyPass::liveFrames(taken, *this);
}

std::map<ItemID, Rect> AppState::layoutFullFrames(const EngineSnapshot& taken) const {
    return ApplyPass::fullFrames(taken, *this);
}

// The three wrappers hand the work to ApplyPass, so the order code here and an apply pass read
// positions by the same rules.
std::vector<ItemID> AppState::layoutBarOrder(const std::map<ItemID, Rect>& frames) { return ApplyPass::barOrder(frames); }

// --- Clearing satisfied edits ------------------------------------------------------------------

void AppState::clearSatisfiedEdits() {
    const auto& current = snapshot.get();
    // No snapshot, or one without items, proves nothing about the bar, so the edits stay pending.
    if (!current || current->items.empty()) return;
    const auto& pending = settings->orderEdits;
    if (pending.order.empty() && pending.previousSection.empty()) return;
    const EngineSnapshot& taken = *current;

    const auto wouldMove = layoutBarOrder(layoutFullFrames(taken));
    // Stays empty without an extras manager; otherwise it holds the roster keys of those own
    // extras the manager reports as active.
    std::set<ItemID> activeExtras;
    if (extras)
        for (const auto& id : extras->ownItemIDs(settings->extraItems))
            if (extras->isActive(id)) activeExtras.insert(id.rosterKey());
    std::set<ItemID> listed;
    for (const auto& item : taken.items) listed.insert(item.id);
    const auto& assignments = settings->sectionModel.assignments;

    OrderEdits edits = pending;
    auto satisfied = OrderEditSettle::settledSections(edits, wouldMove, listed, taken.concealed, ownItemsBehindOverflow,
                                                      activeExtras, taken.itemsAtRest, assignments);
    if (satisfied.empty()) return;

    // The keys of the satisfied lists are gathered before the edits are cleared, as the report
    // below still has to be freed of them.
    std::set<ItemID> cleared;
    for (auto section : satisfied)
        if (auto found = edits.order.find(section); found != edits.order.end())
            cleared.insert(found->second.begin(), found->second.end());
    for (auto section : satisfied) edits.clear(section);
    // Changed in the settings but not saved here: commitEditorEdit and groupEditSatisfied both
    // save right after this call.
    settings.modify([&](SettingsStore& s) { s.orderEdits = edits; });
    rosterToGrouper();

    std::vector<std::string> names;
    for (auto section : satisfied) names.emplace_back(toRaw(section));
    std::ranges::sort(names);
    log("editor: drawing matches the bar again — edit cleared (" + joinedList(names) + ")");

    if (!applyReport.get()) return;
    ApplyReport report = *applyReport.get();
    // An item whose edit has been met should no longer be reported as failed or skipped. Entries
    // of other items stay, and the report stays set even when both lists end up empty.
    std::erase_if(report.failed, [&](const ItemID& id) { return cleared.contains(id.rosterKey()); });
    std::erase_if(report.skipped, [&](const ApplyReport::Skipped& entry) { return cleared.contains(entry.item.rosterKey()); });
    applyReport.set(report);
}

// --- The settled order and landed slots ----------------------------------------------------------

std::vector<ItemID> AppState::settledOrder(const EngineSnapshot& taken) const {
    // While icons are moving their frames tell no order, so the answer is an empty list, which
    // callers take as nothing to read.
    if (!taken.itemsAtRest) return {};
    // Stacked items, those shown alone and concealed ones are left out, so that no order is read
    // from where they happen to stand.
    std::set<ItemID> excluded = stackedKeys(taken);
    for (const auto& id : taken.shownAlone) excluded.insert(id.rosterKey());
    for (const auto& id : taken.concealed) excluded.insert(id.rosterKey());
    const auto revealed = revealedSections();
    const auto& assignments = settings->sectionModel.assignments;
    std::map<ItemID, Rect> kept;
    for (const auto& [key, frame] : layoutLiveFrames(taken)) {
        if (excluded.contains(key)) continue;
        // This program's own items, the chevron excepted, count in Visible or in a section now
        // revealed. One whose section is closed is skipped, as its position does not speak for
        // that section.
        auto own = key.trelisItem();
        if (own && own->kind != ItemID::TrelisItem::Kind::chevron) {
            auto section = Roster::section(key, assignments);
            if (section != Section::visible && !revealed.contains(section)) continue;
        }
        kept.emplace(key, frame);
    }
    return layoutBarOrder(kept);
}

std::vector<ItemID> AppState::slotLandedItems(const EngineSnapshot& taken, const std::set<ItemID>& leftAlone) {
    auto settled = settledOrder(taken);
    std::set<ItemID> untouched = leftAlone;
    // Items that are not foreign and manageable are marked as not to be slotted, but they stay in
    // the settled order that is handed over with them.
    for (const auto& key : settled)
        if (!MenuBarPolicy::isForeignManageable(key, learnedSystemHosts)) untouched.insert(key);
    std::optional<ItemID> own;
    if (auto item = ownStatusItemInSnapshot(taken)) own = item->id.rosterKey();
    SectionModel model = settings->sectionModel;
    auto slotted = OrderSlotting::slotLandedItems(model, settled, own, untouched);
    // Nothing slotted means no write, no save and no log line, so repeated calls on a settled bar
    // cost no saves.
    if (slotted.empty()) return slotted;
    settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
    saveSettings();
    log("order: slotted [" + joinedList(slotted) + "] where they landed");
    return slotted;
}

// --- Seeding the stored order from the bar ----------------------------------------------------

void AppState::seedOrderFromBar(const std::set<Section>& sections, const EngineSnapshot& taken) {
    // Counts calls, not sections. The second call and later ones settle what the first could not
    // read.
    seedPasses.set(seedPasses.get() + 1);
    const auto settled = settledOrder(taken);
    const auto& assignments = settings->sectionModel.assignments;
    SectionModel model = settings->sectionModel;
    std::set<Section> seeded;
    bool changed = false;
    for (auto section : sectionsInOrder) {
        if (!sections.contains(section)) continue;
        // Concealed icons are counted for each section, so one in Hidden does not keep Visible
        // from being read.
        int concealedHere = 0;
        for (const auto& id : taken.concealed)
            if (Roster::section(id, assignments) == section) ++concealedHere;
        if (taken.itemsAtRest && concealedHere == 0) {
            seeded.insert(section);
            // The user's pending order goes before the bar's: the section is recorded as seeded so
            // it is not asked again, but its stored order is left alone.
            if (settings->orderEdits.order.contains(section)) {
                log("order: " + std::string(toRaw(section)) + " has a drawing — not seeded");
            } else {
                // The call stands on a line of its own, so it runs for each section even after an
                // earlier one has set changed.
                const bool moved = OrderSlotting::seedOrderFromBar(model, section, settled);
                changed = changed || moved;
                log("order: seeded " + std::string(toRaw(section)) + " from the bar" + (moved ? "" : " (already in order)"));
            }
            continue;
        }
        const std::string reason =
            !taken.itemsAtRest ? "bar not at rest" : std::to_string(concealedHere) + " icon(s) concealed";
        // An unreadable section gets one more chance. With two icons concealed the first call
        // leaves it out of the seeded names; if the second finds the same, it is recorded as done
        // and its stored order stays.
        if (seedPasses.get() > 1) {
            log("order: " + std::string(toRaw(section)) + " not read (" + reason + ") after " +
                std::to_string(seedPasses.get()) + " looks — kept as stored");
            seeded.insert(section);
        } else {
            log("order: " + std::string(toRaw(section)) + " not read (" + reason + ") — seeded at the next look");
        }
    }

    // Earlier names are merged with the new ones. The set removes doubles and sorts them, and
    // names that match no section are dropped.
    std::set<std::string> names;
    for (const auto& name : env.defaults->stringArray("trelis.seededOrderFromBar").value_or(std::vector<std::string>{}))
        if (fromRaw<Section>(name)) names.insert(name);
    for (auto section : seeded) names.insert(std::string(toRaw(section)));
    DefaultsValue::Array stored;
    for (const auto& name : names) stored.emplace_back(name);
    env.defaults->set("trelis.seededOrderFromBar", stored);

    // The record of seeded sections is already written by now, so it is kept even when the order
    // on the bar matched the stored one.
    if (!changed) return;
    settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
    saveSettings();
}

// --- The one-time migration of the stored order -------------------------------------------------

void AppState::migrateStoredOrder(const EngineSnapshot& taken) {
    if (!engineStarted.get()) return;
    if (env.defaults->boolValue("trelis.migratedOrderEditsSeed030").value_or(false)) return;
    const auto& model = settings->sectionModel;
    if (model.order.empty()) {
        // With no stored order there is nothing to compare, so the migration counts as done.
        env.defaults->set("trelis.migratedOrderEditsSeed030", true);
        return;
    }
    const auto frames = layoutFullFrames(taken);
    // Every listed and concealed item needs a frame, since a partial bar would look like a
    // different order. Returning without setting the flag lets a later call try again.
    for (const auto& item : taken.items)
        if (!frames.contains(item.id.rosterKey())) return;
    for (const auto& id : taken.concealed)
        if (!frames.contains(id.rosterKey())) return;

    const auto bar = layoutBarOrder(frames);
    OrderEdits edits = settings->orderEdits;
    std::vector<Section> differing;
    for (auto section : sectionsInOrder) {
        auto stored = model.order.find(section);
        // A section that already has a pending order keeps it; the user's edit is newer than what
        // is being migrated.
        if (stored == model.order.end() || edits.order.contains(section)) continue;
        std::vector<ItemID> storedView;
        // The comparison is limited to items that have a frame and still belong to this section.
        // An item of an app that is not running would otherwise count as a difference.
        for (const auto& id : stored->second)
            if (frames.contains(id) && Roster::section(id, model.assignments) == section) storedView.push_back(id);
        const std::set<ItemID> members(storedView.begin(), storedView.end());
        std::vector<ItemID> barView;
        for (const auto& id : bar)
            if (members.contains(id)) barView.push_back(id);
        // Fewer than two items cannot be out of order.
        if (storedView.size() < 2 || barView == storedView) continue;
        edits.order[section] = storedView;
        // The former order is the bar's, followed by the stored items that were not compared.
        // Stored A, B, C with a bar showing C, A gives a pending order of A, C and a former order
        // of C, A, B.
        std::vector<ItemID> previous = barView;
        for (const auto& id : stored->second)
            if (!members.contains(id)) previous.push_back(id);
        edits.previousOrder[section] = previous;
        differing.push_back(section);
    }
    // Set once the comparison has run, whatever it found, so edits the user later clears are not
    // seeded again.
    env.defaults->set("trelis.migratedOrderEditsSeed030", true);
    if (differing.empty()) {
        log("migrate: stored order matches the bar — nothing to seed");
        return;
    }
    settings.modify([&](SettingsStore& s) { s.orderEdits = edits; });
    saveSettings();
    std::vector<std::string> names;
    for (auto section : differing) names.emplace_back(toRaw(section));
    std::ranges::sort(names);
    log("migrate: stored order for " + quotedList(names) + " differs from the bar — seeded as pending edits");
}

// --- Edits after a group or order pass ------------------------------------------------------------

void AppState::groupEditSatisfied(const std::vector<ItemID>& applied) {
    if (applied.empty()) return;
    OrderEdits edits = settings->orderEdits;
    // Stays empty without a snapshot; the applied items are then settled against an empty order.
    std::vector<ItemID> bar;
    if (snapshot.get()) bar = layoutBarOrder(layoutFullFrames(*snapshot.get()));
    for (const auto& item : applied) edits.settle(item.rosterKey(), bar);
    // The settings are written only if settling changed something.
    if (!(edits == settings->orderEdits)) settings.modify([&](SettingsStore& s) { s.orderEdits = edits; });
    // Runs after the single items are settled, so sections that now match the bar as a whole are
    // cleared too. The save then covers both steps, and the count in the log is what remains after
    // them.
    clearSatisfiedEdits();
    saveSettings();
    log("group: edit satisfied for [" + joinedList(applied) + "] — Apply has " + std::to_string(pendingCount()) + " left");
}

} // namespace trelis
