/*
 * Decides which pending order edits no longer need a move. `settledSections` compares each edited
 * section with the bar as it stands, after dropping listed items that do not exist, and falls back
 * on the order before the edit for items the bar does not show. `settledItems` works on lists
 * alone and asks, item by item, whether the neighbours are the same in the wanted and the
 * reference order. Both compare only items common to the two sides, so extra items on one side do
 * not block a match.
 */
#include "core/model/OrderEditSettle.h"

#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <unordered_set>

namespace trelis::OrderEditSettle {

namespace {

using IDSet = std::unordered_set<ItemID>;

// A concealed own item exists only while it stands on the bar or behind the overflow; every
// other concealed item exists.
bool passesOwnItemCheck(const ItemID& id, const std::set<std::string>& ownBundles, const IDSet& onBar,
                        const std::set<ItemID>& behindOverflow) {
    const auto host = id.bundleID();
    if (!host || !ownBundles.contains(*host)) {
        return true;
    }
    // Both sets are searched by roster key, not by the identifier as given.
    const ItemID key = id.rosterKey();
    return onBar.contains(key) || behindOverflow.contains(key);
}

// Points into `list`, or is null at either end, so it holds only while the list is unchanged.
const ItemID* neighbour(const std::vector<ItemID>& list, std::size_t at, bool leftward) {
    if (leftward) {
        return at == 0 ? nullptr : &list[at - 1];
    }
    return at + 1 < list.size() ? &list[at + 1] : nullptr;
}

// Two missing neighbours match, so an item that is first in both lists has the same left side.
bool sameNeighbour(const ItemID* a, const ItemID* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return *a == *b;
}

} // namespace

std::set<Section> settledSections(const OrderEdits& edits, const std::vector<ItemID>& barOrder,
                                  const std::set<ItemID>& observed, const std::set<ItemID>& concealed,
                                  const std::set<ItemID>& behindOverflow, const std::set<ItemID>& shownExtras,
                                  bool itemsAtRest, const std::map<ItemID, Section>& assignments) {
    // While items are still moving the bar order proves nothing, so no section is reported.
    if (!itemsAtRest) {
        return {};
    }
    const IDSet onBar(barOrder.begin(), barOrder.end());
    const auto ownBundles = TrelisBundle::allOwnBundleIDs();
    IDSet existing;
    for (const auto& id : observed) {
        existing.insert(id.rosterKey());
    }
    existing.insert(shownExtras.begin(), shownExtras.end());
    for (const auto& id : concealed) {
        if (passesOwnItemCheck(id, ownBundles, onBar, behindOverflow)) {
            existing.insert(id.rosterKey());
        }
    }
    // Sections that items are leaving. Their order cannot be judged settled while such a move is
    // pending.
    std::set<Section> leftSections;
    for (const auto& [item, section] : edits.previousSection) {
        leftSections.insert(section);
    }

    std::set<Section> settled;
    for (const auto& [section, list] : edits.order) {
        if (leftSections.contains(section)) {
            continue;
        }
        // Listed items that neither exist nor were created by the edit are left out, so a vanished
        // item cannot hold the section open. If nothing remains, both lists compared at the end
        // are empty and the section settles.
        std::vector<ItemID> listed;
        for (const auto& id : list) {
            if (existing.contains(id.rosterKey()) || edits.created.contains(id.rosterKey())) {
                listed.push_back(id);
            }
        }
        const IDSet listedSet(listed.begin(), listed.end());
        // The other end of a pending section change: an item still recorded as coming from
        // elsewhere keeps its new section unsettled.
        const bool movedIn = std::any_of(listed.begin(), listed.end(),
                                         [&](const ItemID& id) { return edits.previousSection.contains(id); });
        if (movedIn) {
            continue;
        }
        std::vector<ItemID> shown;
        for (const auto& id : barOrder) {
            if (Roster::section(id, assignments) == section) {
                shown.push_back(id);
            }
        }
        const IDSet shownSet(shown.begin(), shown.end());
        IDSet notShown;
        for (const auto& id : listed) {
            if (!shownSet.contains(id)) {
                notShown.insert(id);
            }
        }
        // The bar cannot confirm the place of an item it does not show. The section can then
        // settle only if the edit left the listed items in their earlier order. With A, B, C
        // listed and B not shown, an earlier order of A, B, C passes, but B, A, C does not.
        if (!notShown.empty()) {
            const bool createdMissing =
                std::any_of(notShown.begin(), notShown.end(), [&](const ItemID& id) { return edits.created.contains(id); });
            if (createdMissing) {
                continue;
            }
            const auto baseline = edits.previousOrder.find(section);
            if (baseline == edits.previousOrder.end()) {
                continue;
            }
            std::vector<ItemID> baselineListed;
            std::copy_if(baseline->second.begin(), baseline->second.end(), std::back_inserter(baselineListed),
                         [&](const ItemID& id) { return listedSet.contains(id); });
            if (baselineListed != listed) {
                continue;
            }
        }
        // Reduces both sides to items that are listed and shown, keeping each side's order. A bar
        // of A, X, C against a list of A, B, C compares A, C with A, C. An item standing twice on
        // the bar but listed once makes them differ.
        std::vector<ItemID> shownListed;
        std::copy_if(shown.begin(), shown.end(), std::back_inserter(shownListed),
                     [&](const ItemID& id) { return listedSet.contains(id); });
        std::vector<ItemID> listedShown;
        std::copy_if(listed.begin(), listed.end(), std::back_inserter(listedShown),
                     [&](const ItemID& id) { return !notShown.contains(id); });
        if (shownListed == listedShown) {
            settled.insert(section);
        }
    }
    return settled;
}

std::set<ItemID> settledItems(const std::map<Section, std::vector<ItemID>>& wanted,
                              const std::map<Section, std::vector<ItemID>>& reference,
                              const std::set<ItemID>& candidates) {
    std::set<ItemID> settled;
    for (const auto& [section, wantedList] : wanted) {
        const auto found = reference.find(section);
        // Without a reference order for the section there is nothing to compare with, so none of
        // its items settle here.
        if (found == reference.end()) {
            continue;
        }
        const auto& referenceList = found->second;
        const IDSet inWanted(wantedList.begin(), wantedList.end());
        const IDSet inReference(referenceList.begin(), referenceList.end());
        // The common items in wanted order (`a`) and in reference order (`b`). Neighbours are
        // judged within these, so wanted X, A, B and reference A, Y, B both become A, B, and A and
        // B each keep their neighbours.
        std::vector<ItemID> a;
        std::vector<ItemID> b;
        std::copy_if(wantedList.begin(), wantedList.end(), std::back_inserter(a),
                     [&](const ItemID& id) { return inReference.contains(id); });
        std::copy_if(referenceList.begin(), referenceList.end(), std::back_inserter(b),
                     [&](const ItemID& id) { return inWanted.contains(id); });
        for (std::size_t j = 0; j < a.size(); ++j) {
            if (!candidates.contains(a[j])) {
                continue;
            }
            // The search always succeeds, since each item of `a` is in both lists and therefore in
            // `b`.
            const auto k = static_cast<std::size_t>(std::find(b.begin(), b.end(), a[j]) - b.begin());
            if (sameNeighbour(neighbour(a, j, true), neighbour(b, k, true)) &&
                sameNeighbour(neighbour(a, j, false), neighbour(b, k, false))) {
                settled.insert(a[j]);
            }
        }
    }
    return settled;
}

// Finds dropped items that ended up between the same neighbours as before the edit, so the drag
// changed nothing for them.
std::set<ItemID> settledItems(const OrderEdits& edits) {
    return settledItems(edits.order, edits.previousOrder, edits.dropped);
}

} // namespace trelis::OrderEditSettle
