/*
 * Decides whether an item still counts as edited, shrinks the pending edit as the bar catches up,
 * and turns the record to and from JSON. An item counts as edited when it changed section, was
 * dropped, or has other neighbours in the wanted order than in the baseline. `settleAll` first
 * clears the sections with nothing left to wait for, then `settle` moves each arrived item to its
 * bar place within the baseline, so that the two orders come to agree. The wanted order itself
 * changes only when a section is cleared or removed own items are pruned.
 */
#include "core/model/OrderEdits.h"

#include "core/model/JSONCoding.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace trelis {

namespace {

using SectionLists = std::map<Section, std::vector<ItemID>>;

bool contains(const std::vector<ItemID>& list, const ItemID& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::optional<std::size_t> firstIndex(const std::vector<ItemID>& list, const ItemID& item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::distance(list.begin(), found));
}

void eraseAll(std::vector<ItemID>& list, const ItemID& item) { std::erase(list, item); }

// Sections are tried in the map's order, so an item listed in two of them is reported for the
// first.
std::optional<Section> sectionListing(const SectionLists& lists, const ItemID& item) {
    for (const auto& [section, list] : lists) {
        if (contains(list, item)) {
            return section;
        }
    }
    return std::nullopt;
}

// Where the bar says the item belongs in the baseline `baseline` (which no longer holds it):
// right of its left bar neighbour, else left of its right bar neighbour.
std::optional<std::size_t> indexFromBar(const std::vector<ItemID>& baseline, const ItemID& item,
                                        const std::vector<ItemID>& barOrder) {
    // Narrowed to the item and the baseline's entries, so an unrelated bar item in between cannot
    // hide a usable neighbour. Baseline [a, c] and bar [a, x, b, c] give [a, b, c] for b; its left
    // neighbour a stands at 0 in the baseline, so the answer is 1.
    std::vector<ItemID> seen;
    for (const auto& id : barOrder) {
        if (id == item || contains(baseline, id)) {
            seen.push_back(id);
        }
    }
    const auto at = firstIndex(seen, item);
    if (!at) {
        return std::nullopt;
    }
    if (*at > 0) {
        if (const auto p = firstIndex(baseline, seen[*at - 1])) {
            return *p + 1;
        }
    }
    if (*at + 1 < seen.size()) {
        if (const auto q = firstIndex(baseline, seen[*at + 1])) {
            return *q;
        }
    }
    // The bar shows none of the baseline's entries beside the item, so the caller has to choose
    // the place.
    return std::nullopt;
}

bool isRemovedOwnItem(const ItemID& item, const std::set<std::string>& ownBundles, const std::set<ItemID>& liveOwnKeys) {
    const auto host = item.bundleID();
    // An item without a bundle, or from a bundle that is not the application's own, is kept
    // whatever `liveOwnKeys` holds.
    if (!host || !ownBundles.contains(*host) || item.isChevron()) {
        return false;
    }
    return !liveOwnKeys.contains(item.rosterKey());
}

Json listsJSON(const SectionLists& lists) {
    return JSONCoding::alternatingArray(
        lists, [](Section section) { return Json(toRaw(section)); },
        [](const std::vector<ItemID>& list) {
            return JSONCoding::arrayOf(list, [](const ItemID& id) { return Json(id); });
        });
}

std::optional<SectionLists> listsFromJSON(const Json& value) {
    return JSONCoding::mapFromAlternatingArray<SectionLists>(
        value, sectionFromJSON, [](const Json& list) { return JSONCoding::listFrom(list, ItemID::fromJSON); });
}

Json idSetJSON(const std::set<ItemID>& ids) {
    return JSONCoding::arrayOf(ids, [](const ItemID& id) { return Json(id); });
}

std::optional<std::set<ItemID>> idSetFromJSON(const Json& value) {
    return JSONCoding::setFrom<std::set<ItemID>>(value, ItemID::fromJSON);
}

} // namespace

bool OrderEdits::isEdited(const ItemID& item) const {
    if (previousSection.contains(item) || dropped.contains(item)) {
        return true;
    }
    // The first section whose wanted list holds the item decides. Neighbours are compared, not
    // positions: from [a, b, c, d] to [d, a, b, c], b moves from index 1 to 2 but stays between a
    // and c and is not edited, while a gains a left neighbour and is.
    for (const auto& [section, wanted] : order) {
        const auto i = firstIndex(wanted, item);
        if (!i) {
            continue;
        }
        const auto baseline = previousOrder.find(section);
        if (baseline == previousOrder.end()) {
            return true;
        }
        const auto& before = baseline->second;
        const auto k = firstIndex(before, item);
        if (!k) {
            return true;
        }
        const auto neighbour = [](const std::vector<ItemID>& list, std::size_t at, int step) -> const ItemID* {
            if (step < 0) {
                return at == 0 ? nullptr : &list[at - 1];
            }
            return at + 1 < list.size() ? &list[at + 1] : nullptr;
        };
        // Two missing neighbours agree; the end of a list against a real item counts as a change.
        const auto differ = [](const ItemID* a, const ItemID* b) {
            if (a == nullptr || b == nullptr) {
                return (a == nullptr) != (b == nullptr);
            }
            return !(*a == *b);
        };
        return differ(neighbour(wanted, *i, -1), neighbour(before, *k, -1)) ||
               differ(neighbour(wanted, *i, +1), neighbour(before, *k, +1));
    }
    return false;
}

void OrderEdits::settle(const ItemID& item, const std::vector<ItemID>& barOrder) {
    const bool hadPreviousSection = previousSection.erase(item) > 0;
    const auto home = sectionListing(order, item);
    if (!home) {
        // No wanted list holds the item, for instance because its section was just cleared. If it
        // had changed section, a baseline may still list it where it used to be, so it is taken
        // out of all of them.
        if (hadPreviousSection) {
            for (auto& [section, list] : previousOrder) {
                eraseAll(list, item);
            }
        }
        return;
    }
    // The item may stand only in the baseline of the section that now wants it; the place it left
    // must not keep it.
    for (auto& [section, list] : previousOrder) {
        if (section != *home) {
            eraseAll(list, item);
        }
    }
    const auto baseline = previousOrder.find(*home);
    if (baseline == previousOrder.end()) {
        // Without a baseline the item stays edited; nothing to agree with.
        return;
    }
    auto& list = baseline->second;
    // Read before the erase, which loses it. It stays a valid position because the entries to its
    // left survive: b has index 1 in [a, b, c], and inserting it at 1 into [a, c] restores the
    // list.
    const auto oldIndex = firstIndex(list, item);
    eraseAll(list, item);
    std::size_t index = 0;
    if (const auto fromBar = indexFromBar(list, item, barOrder)) {
        index = *fromBar;
    } else if (oldIndex) {
        index = *oldIndex;
    } else {
        // New visible items join at the left end, new hidden ones next to the chevron.
        index = *home == Section::visible ? 0 : list.size();
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), item);
}

std::vector<Section> OrderEdits::settleAll(const std::vector<ItemID>& settled, const std::vector<ItemID>& remaining,
                                           const std::vector<ItemID>& barOrder) {
    // Collected first because `clear` erases from `order`, which would invalidate the iterator of
    // the loop below. With `remaining` empty, every section that has a wanted order is cleared.
    std::vector<Section> cleared;
    for (const auto& [section, list] : order) {
        const bool holdsRemaining =
            std::any_of(remaining.begin(), remaining.end(), [&](const ItemID& id) { return contains(list, id); });
        if (!holdsRemaining) {
            cleared.push_back(section);
        }
    }
    for (const Section section : cleared) {
        clear(section);
    }
    // Runs after the clearing, so an item whose section is gone finds no wanted list in `settle`,
    // which then has only its old baseline entries to remove.
    for (const auto& item : settled) {
        settle(item, barOrder);
    }
    return cleared;
}

void OrderEdits::clear(Section section) {
    // The wanted list tells which `created` and `dropped` marks go with the section, so it has to
    // be read before it is erased below.
    if (const auto wanted = order.find(section); wanted != order.end()) {
        for (const auto& item : wanted->second) {
            created.erase(item);
            dropped.erase(item);
        }
    }
    order.erase(section);
    previousOrder.erase(section);
}

bool OrderEdits::dropRemovedOwnItems(const std::set<ItemID>& liveOwnKeys) {
    const auto ownBundles = TrelisBundle::allOwnBundleIDs();
    const auto removed = [&](const ItemID& item) { return isRemovedOwnItem(item, ownBundles, liveOwnKeys); };
    // Kept for the comparison at the end, which covers all fields at once instead of tracking each
    // erase.
    const OrderEdits before = *this;
    std::erase_if(created, removed);
    std::erase_if(dropped, removed);
    std::erase_if(previousSection, [&](const auto& entry) { return removed(entry.first); });
    // A list that runs empty keeps its section's entry, so pruning alone never turns a filled
    // `order` into an empty map.
    for (auto& [section, list] : order) {
        std::erase_if(list, removed);
    }
    for (auto& [section, list] : previousOrder) {
        std::erase_if(list, removed);
    }
    return !(*this == before);
}

Json OrderEdits::toJSON() const {
    Json out = Json::object();
    out["order"] = listsJSON(order);
    out["previousSection"] = JSONCoding::alternatingArray(
        previousSection, [](const ItemID& id) { return Json(id); },
        [](Section section) { return Json(toRaw(section)); });
    out["previousOrder"] = listsJSON(previousOrder);
    out["created"] = idSetJSON(created);
    out["dropped"] = idSetJSON(dropped);
    if (byLink) out["byLink"] = true;
    return out;
}

std::optional<OrderEdits> OrderEdits::fromJSON(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    // Each result has two layers: the outer is empty when a present key failed to decode, the
    // inner when the key is missing or null. One failed field rejects the whole record, so a
    // partly read edit is never returned.
    const auto order = JSONCoding::readOptional(value, "order", listsFromJSON);
    const auto previousSection = JSONCoding::readOptional(value, "previousSection", [](const Json& field) {
        return JSONCoding::mapFromAlternatingArray<std::map<ItemID, Section>>(field, ItemID::fromJSON, sectionFromJSON);
    });
    const auto previousOrder = JSONCoding::readOptional(value, "previousOrder", listsFromJSON);
    const auto created = JSONCoding::readOptional(value, "created", idSetFromJSON);
    const auto dropped = JSONCoding::readOptional(value, "dropped", idSetFromJSON);
    const auto byLink = JSONCoding::readOptional(value, "byLink", JSONCoding::readBool);
    if (!order || !previousSection || !previousOrder || !created || !dropped || !byLink) {
        return std::nullopt;
    }
    // Filled by position, so the values must follow the order of the struct's members. `order` and
    // `previousOrder` share a type, as do `created` and `dropped`, so a swap would still compile.
    return OrderEdits{
        order->value_or(SectionLists{}),
        previousSection->value_or(std::map<ItemID, Section>{}),
        previousOrder->value_or(SectionLists{}),
        created->value_or(std::set<ItemID>{}),
        dropped->value_or(std::set<ItemID>{}),
        byLink->value_or(false),
    };
}

} // namespace trelis
