// The user's layout edits as pending edits: a drop in the editor or the panel, a move asked from
// elsewhere, a separator added; the commit that follows an edit; the drawn order kept in step with
// moves; and the drops between the bar and the panel. Nothing moves on the bar here: an apply pass
// carries the pending edits out.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/LogList.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace trelis {

namespace {

// std::erase takes out all equal entries, so one call is enough even for a list that names the key
// twice, and a list without the key stays as it was.
void removeAll(std::vector<ItemID>& list, const ItemID& key) { std::erase(list, key); }

} // namespace

// A fresh identifier for a separator, in the canonical upper-case form.
std::string AppState::newIdentifier() {
    // Seeded from random_device once, at the first call; later calls draw on from the same state
    // instead of seeding again.
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char bytes[16];
    for (auto& each : bytes) each = static_cast<unsigned char>(byte(generator));
    // The high four bits of byte 6 become 4, the version mark of a random UUID, and the low four
    // stay random: 0xB7 becomes 0x47.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become 10, the variant mark, so its first hex digit is 8, 9, A or
    // B: 0xE5 masks to 0x25 and becomes 0xA5.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

std::vector<ObservedItem> AppState::editorItems(Section section) const {
    // Until a snapshot exists there is nothing to test against, so each item counts as drawn.
    DrawnTest drawn = [](const ItemID&) { return true; };
    if (snapshot.get()) drawn = layoutContextInPlace(*snapshot.get());
    // The builder answers with a whole board, of which the asked section is taken; without a
    // builder the list comes from the settings and the snapshot, and the drawn test is not used.
    if (editorItemsBuilder) return std::move(editorItemsBuilder(drawn, section).of(section));
    return pendingOrBarItems(section);
}

EditorBoard AppState::editorBoard() const {
    DrawnTest drawn = [](const ItemID&) { return true; };
    if (snapshot.get()) drawn = layoutContextInPlace(*snapshot.get());
    // The nullopt stands where editorItems names its section: here no single section is asked for.
    if (editorItemsBuilder) return editorItemsBuilder(drawn, std::nullopt);
    EditorBoard board;
    for (const Section section : allSections) board.of(section) = pendingOrBarItems(section);
    return board;
}

// Listed keys come first, then the section's bar items that no list names, from left to right.
// With a pending list A, B and a bar showing C, A for this section, the result is A, B, C.
std::vector<ObservedItem> AppState::pendingOrBarItems(Section section) const {
    std::vector<ItemID> keys;
    const auto& pending = settings->orderEdits.order;
    const auto& stored = settings->sectionModel.order;
    // A pending list wins over the stored one by being there, not by its content: an empty pending
    // list still keeps the stored order from being used.
    if (auto found = pending.find(section); found != pending.end()) keys = found->second;
    else if (auto kept = stored.find(section); kept != stored.end()) keys = kept->second;
    std::vector<ObservedItem> items;
    std::set<ItemID> listed;
    for (const auto& key : keys) {
        // A key listed twice keeps its first place.
        if (!listed.insert(key).second) continue;
        // These entries carry an id and nothing read from the bar, even when the snapshot has the
        // item; the ones appended below are copies of the observed items.
        ObservedItem item;
        item.id = key;
        items.push_back(item);
    }
    if (const auto& current = snapshot.get()) {
        auto placed = placedItems(current->items);
        sortLeftToRight(placed);
        for (const auto& item : placed) {
            auto key = item.id.rosterKey();
            if (Roster::section(key, settings->sectionModel.assignments) != section) continue;
            // The same set guards both loops, so a bar item already listed is not added again, and
            // several items sharing one roster key give one entry.
            if (!listed.insert(key).second) continue;
            ObservedItem copy = item;
            copy.id = key;
            items.push_back(copy);
        }
    }
    return items;
}

std::vector<ItemID> AppState::pendingEditItemIDs(Section section) const {
    std::vector<ItemID> keys;
    // Built on editorItems, so the keys come in the order the editor shows and include bar items
    // that no stored or pending list names.
    for (const auto& item : editorItems(section)) keys.push_back(item.id.rosterKey());
    return keys;
}

// --- Editor drops ------------------------------------------------------------------------------

void AppState::editorDrop(const ItemID& item, Section to, const std::optional<ItemID>& before, bool commit) {
    RunLoop::assertMainThread();
    // A drop during an apply is refused whole, before any setting is touched, so the edits do not
    // change through this path while a pass runs.
    if (applying.get()) {
        log("editor: drop of " + item.rawValue() + " ignored during apply");
        return;
    }
    const ItemID key = item.rosterKey();
    // Read from the assignments before they change below; the former section cannot be told from
    // the model afterwards.
    const Section from = Roster::section(item, settings->sectionModel.assignments);

    // The edits and the model are changed as copies and written back together at the end, so the
    // calls below that read the settings still see the state before the drop.
    OrderEdits edits = settings->orderEdits;
    // The former order is noted at the first edit of a section and kept by later ones, so it stays
    // the order from before all of them. For a drop within one section the second round finds the
    // entry and does nothing.
    for (auto section : {from, to})
        if (!edits.previousOrder.contains(section)) edits.previousOrder[section] = plannedSectionOrder(section, settings->sectionModel.order);
    if (from != to) {
        // The section remembered is the one before the first move. Hidden to Visible notes Hidden;
        // going on to Always Hidden keeps Hidden; going back to Hidden removes the entry, since
        // the item is no longer away from where it began.
        if (auto found = edits.previousSection.find(key); found != edits.previousSection.end()) {
            if (found->second == to) edits.previousSection.erase(found);
        } else {
            edits.previousSection[key] = from;
        }
    }

    SectionModel model = settings->sectionModel;
    // Visible is stored as the absence of an assignment, so moving there erases the entry.
    if (to == Section::visible) model.assignments.erase(key);
    else model.assignments[key] = to;
    // The key leaves the lists of all sections, the target's too, so it cannot end up in two of
    // them; the target's list is replaced as a whole further down.
    for (auto& [section, list] : model.order) removeAll(list, key);

    std::vector<ItemID> list;
    if (auto found = edits.order.find(to); found != edits.order.end()) list = found->second;
    else list = plannedSectionOrder(to, settings->sectionModel.order);
    // The key must go before the index is sought, or a move to the right within one section would
    // land one place off. Moving A before C in A, B, C: the list becomes B, C, the index is 1, the
    // result B, A, C.
    removeAll(list, key);

    // The end of the list is the answer both when no neighbour is given and when the given one is
    // not in this list.
    std::size_t index = list.size();
    if (before)
        if (auto found = std::ranges::find(list, before->rosterKey()); found != list.end())
            index = static_cast<std::size_t>(found - list.begin());
    // An item that cannot be moved skips the limit, as it may belong to the fixed tail itself.
    if (to == Section::visible && isMovable(item)) {
        // The fixed tail at the right end of Visible (clock, Control Center, system agents, immovable
        // applications, module groups) stays right of every ordinary item; an input menu stops it.
        std::size_t cap = list.size();
        // Walks from the right end to the first entry that is not part of the tail. For X, Y,
        // clock, Control Center the cap goes from 4 to 2, so a drop at the end lands between Y and
        // the clock.
        while (cap > 0) {
            const ItemID& entry = list[cap - 1];
            auto bundle = entry.bundleID();
            if (bundle && *bundle == "com.apple.TextInputMenuAgent") break;
            const bool tail = (bundle && (immovableBundles.contains(*bundle) || MenuBarPolicy::isSystemUIServer(bundle) ||
                                          MenuBarPolicy::isSystemHost(bundle, learnedSystemHosts))) ||
                              MenuBarPolicy::isClockOrControlCenter(entry) || entry.isModule();
            if (!tail) break;
            --cap;
        }
        // The cap can pull a drop to the left but not push it to the right: an index already left
        // of the tail stays.
        index = std::min(index, cap);
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), key);
    model.order[to] = list;

    // The key leaves the other pending lists. A source section without a pending list gets none
    // here; that the item left it is told by previousSection.
    for (auto& [section, pending] : edits.order)
        if (section != to) removeAll(pending, key);
    edits.order[to] = list;
    edits.dropped.insert(key);

    settings.modify([&](SettingsStore& s) {
        s.sectionModel = model;
        s.orderEdits = edits;
    });
    log("editor: move " + item.rawValue() + " → " + std::string(toRaw(to)) +
        " before=" + (before ? before->rawValue() : std::string("end")));
    // Without commit the drop is in the settings, but this method has neither saved it nor told
    // the engine; commitEditorEdit does both.
    if (commit) commitEditorEdit();
}

void AppState::commitEditorEdit() {
    RunLoop::assertMainThread();
    SectionModel model = settings->sectionModel;
    // Runs before the save, so an edit the bar already meets, such as an icon dragged away and
    // back, is not written out as pending.
    clearSatisfiedEdits();
    // The last report describes an apply from before this edit and no longer fits the pending
    // state.
    applyReport.set(std::nullopt);
    saveSettings();
    if (separators) separators->sync(settings->separators);
    // The task holds its own engine handle and its own copy of the model, so a later edit does not
    // change what this one sends. The hint is written after setModel has finished, so it follows
    // the new model.
    spawnDetached(RunLoop::main(), [engine = engine, model = std::move(model)]() mutable -> Task<void> {
        co_await engine->setModel(std::move(model));
        co_await engine->writeOrderHint();
    });
}

// --- Separators --------------------------------------------------------------------------------

void AppState::addSeparator() {
    RunLoop::assertMainThread();
    SeparatorSpec spec;
    spec.id = newIdentifier();
    spec.style = SeparatorStyle::dot;
    spec.opacity = 0.55;
    spec.width = 14.0;
    // dropSeparatorEverywhere builds the key in the same way. The two must agree, or removing a
    // separator would leave its entries in the model and the edits.
    const ItemID key = ItemID::status(TrelisBundle::ownID(), spec.autosaveName()).rosterKey();
    const Section section = settings->sectionModel.newItemsDestination;

    OrderEdits edits = settings->orderEdits;
    std::vector<ItemID> list;
    if (auto found = edits.order.find(section); found != edits.order.end()) list = found->second;
    else list = plannedSectionOrder(section, settings->sectionModel.order);
    // The list as it was without the new separator; it becomes the section's former order if no
    // earlier edit has noted one.
    const std::vector<ItemID> old = list;
    removeAll(list, key);
    // Lists run from left to right, so the front is the left end of the section, clear of the
    // fixed tail in Visible.
    list.insert(list.begin(), key);

    SectionModel model = settings->sectionModel;
    if (section != Section::visible) model.assignments[key] = section;
    model.order[section] = list;
    if (!edits.previousOrder.contains(section)) edits.previousOrder[section] = old;
    edits.order[section] = list;
    // Marked as created and given no previousSection, because a new separator has no section it
    // came from.
    edits.created.insert(key);
    edits.dropped.insert(key);

    settings.modify([&](SettingsStore& s) {
        s.separators.push_back(spec);
        s.sectionModel = model;
        s.orderEdits = edits;
    });
    // Set after the settings hold the new spec, so the id can be looked up by then.
    newlyAddedSeparatorID.set(spec.id);
    applyReport.set(std::nullopt);
    applySettings();
    log("editor: separator added → " + std::string(toRaw(section)) + ", pending Apply");
}

void AppState::removeSeparator(const std::string& id) {
    RunLoop::assertMainThread();
    // Model, edits and spec are cleared before the save and before applySettings, so both work
    // from settings without the separator. An unknown id changes no entry of its own but still
    // runs both.
    dropSeparatorEverywhere(id);
    saveSettings();
    applySettings();
}

// A removed separator also leaves the section model and the pending edits: a key nothing hosts any
// more would keep its edit pending for good.
void AppState::dropSeparatorEverywhere(const std::string& id) {
    // The keys are worked out from the specs, so they must be collected before the specs are
    // erased.
    std::set<ItemID> keys;
    for (const auto& spec : settings->separators)
        if (spec.id == id) keys.insert(ItemID::status(TrelisBundle::ownID(), spec.autosaveName()).rosterKey());
    settings.modify([&](SettingsStore& s) {
        std::erase_if(s.separators, [&](const SeparatorSpec& spec) { return spec.id == id; });
        for (const auto& key : keys) {
            s.sectionModel.assignments.erase(key);
            for (auto& [section, list] : s.sectionModel.order) removeAll(list, key);
            for (auto& [section, list] : s.orderEdits.order) removeAll(list, key);
            for (auto& [section, list] : s.orderEdits.previousOrder) removeAll(list, key);
            s.orderEdits.previousSection.erase(key);
            s.orderEdits.created.erase(key);
            s.orderEdits.dropped.erase(key);
        }
        // A pending list left empty goes entirely, because hasPendingWork counts an entry in order
        // as work even when it names nothing.
        std::erase_if(s.orderEdits.order, [](const auto& entry) { return entry.second.empty(); });
    });
}

// --- The drawn order -----------------------------------------------------------------------------

void AppState::moveInDrawnOrder(const ItemID& item, Section to) {
    const ItemID key = item.rosterKey();
    // The item leaves all drawn lists first; if the target is Visible or has no stored order, that
    // is the whole effect.
    for (auto& [section, list] : lastDrawnOrder) removeAll(list, key);
    if (to == Section::visible) return;
    const auto& stored = settings->sectionModel.order;
    // The whole stored list of the target is taken over, not just this key, so the model must
    // already contain the move when this is called.
    if (auto found = stored.find(to); found != stored.end()) lastDrawnOrder[to] = found->second;
}

void AppState::copyModelOrderToDrawnOrder(const std::vector<Section>& sections) {
    const auto& stored = settings->sectionModel.order;
    for (auto section : sections) {
        if (section == Section::visible) continue;
        auto found = stored.find(section);
        if (found == stored.end()) continue;
        // Items of the copied list are taken out of the other sections' drawn lists, so that none
        // is drawn in two places. Sections are handled in the order given, so a later one wins a
        // shared item.
        const std::set<ItemID> members(found->second.begin(), found->second.end());
        for (auto& [other, list] : lastDrawnOrder)
            if (other != section) std::erase_if(list, [&](const ItemID& id) { return members.contains(id); });
        lastDrawnOrder[section] = found->second;
    }
}

// --- Pending work and trapped Hidden items ------------------------------------------------------

std::set<ItemID> AppState::trappedHiddenItems(const EngineSnapshot& taken) const {
    if (hiddenBehindOverflow->empty()) return {};
    std::set<ItemID> present;
    for (const auto& item : taken.items) present.insert(item.id.rosterKey());
    // Concealed items count as present too: an icon need not be listed on the bar to be trapped.
    present.insert(taken.concealed.begin(), taken.concealed.end());
    std::set<ItemID> trapped;
    // An id remembered as behind the overflow counts only while its item is still there and still
    // assigned to Hidden; an item that has quit or moved to another section drops out of the
    // result.
    for (const auto& id : hiddenBehindOverflow.get())
        if (present.contains(id) && Roster::section(id, settings->sectionModel.assignments) == Section::hidden)
            trapped.insert(id);
    return trapped;
}

bool AppState::hasPendingWork() {
    const auto& edits = settings->orderEdits;
    if (!edits.order.empty() || !edits.previousSection.empty()) return true;
    // Trapped items alone are not work to apply: with a count of 3 and 3 trapped the test below
    // fails, with 4 and 3 trapped it holds. Raising the count to at least 0 keeps a negative one
    // from turning into a huge unsigned number.
    const std::size_t trapped = snapshot.get() ? trappedHiddenItems(*snapshot.get()).size() : 0;
    // The count logs its line when it changed; asking is what keeps the line current.
    if (trapped < static_cast<std::size_t>(std::max(0, pendingCount()))) return true;
    return separators && separators->hostedSectionsStale();
}

// --- Drops between the bar and the panel -------------------------------------------------------

bool AppState::panelItemFixed(const ItemID& item) const { return !isMovable(item); }

// Turns a drop at the start of a panel row into a place on the bar. A drop elsewhere passes
// through unchanged; one after a row break goes in front of the separators that stand directly
// before the place.
std::optional<ItemID> AppState::barBefore(const std::optional<ItemID>& before, bool afterBreak, Section section,
                                          const ItemID& dragged) const {
    if (!afterBreak) return before;
    // The order the panel draws, where the row break shows.
    std::vector<ItemID> order;
    if (const auto found = lastDrawnOrder.find(section); found != lastDrawnOrder.end()) order = found->second;
    // The dragged item is left out, as it would otherwise cut a run of separators in two where it
    // still stands.
    removeAll(order, dragged.rosterKey());
    const auto isSeparator = [](const ItemID& id) { return id.isSeparator(); };
    if (before) {
        const auto found = std::ranges::find(order, before->rosterKey());
        if (found == order.end()) return before;
        std::optional<ItemID> result = before;
        // Walks left over neighbouring separators. In A, S1, S2, B with B as the neighbour, the
        // result is S1; with no separator left of B it stays B.
        for (auto at = found; at != order.begin() && isSeparator(*(at - 1)); --at) result = *(at - 1);
        return result;
    }
    // No neighbour means the end of the section. If the drawn order does not end in a separator,
    // there is nothing to step over and the answer stays the end.
    if (order.empty() || !isSeparator(order.back())) return std::nullopt;
    // Finds the first separator of the run at the end: A, B, S1, S2 starts at index 3 and stops at
    // 2, giving S1.
    std::size_t first = order.size() - 1;
    while (first > 0 && isSeparator(order[first - 1])) --first;
    return order[first];
}

} // namespace trelis
