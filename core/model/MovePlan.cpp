#include "core/model/MovePlan.h"

#include "core/model/Roster.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace trelis::MovePlan {

namespace {

using IDSet = std::unordered_set<ItemID>;
using Assignments = std::map<ItemID, Section>;

// The gap on one side of an anchor.
struct Gap {
    ItemID anchor;
    bool isBefore = false;
    bool operator==(const Gap&) const = default;
};

struct GapHash {
    std::size_t operator()(const Gap& gap) const noexcept {
        return std::hash<ItemID>{}(gap.anchor) * 2 + (gap.isBefore ? 1 : 0);
    }
};

// A misplaced item with the anchor it must stand before (`isBefore`) or after, and its position
// in the user's drawing of its section.
struct Slot {
    ItemID item;
    ItemID anchor;
    bool isBefore = false;
    std::size_t index = 0;
};

template <class Set>
bool has(const Set& set, const ItemID& id) {
    return set.contains(id);
}

std::optional<std::size_t> firstIndex(const std::vector<ItemID>& list, const ItemID& item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - list.begin());
}

bool isHiddenSide(Section section) { return section == Section::hidden || section == Section::alwaysHidden; }

// Positions in `candidates` of the heaviest subsequence whose keys strictly increase; among equal
// totals the earliest predecessor and the earliest end win.
std::vector<std::size_t> heaviestIncreasing(const std::vector<std::size_t>& keys, const std::vector<std::int64_t>& weights) {
    const std::size_t count = keys.size();
    if (count == 0) {
        return {};
    }
    std::vector<std::int64_t> best(weights);
    std::vector<std::optional<std::size_t>> predecessor(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (keys[j] < keys[i] && best[j] + weights[i] > best[i]) {
                best[i] = best[j] + weights[i];
                predecessor[i] = j;
            }
        }
    }
    std::size_t end = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (best[i] > best[end]) {
            end = i;
        }
    }
    std::vector<std::size_t> chosen;
    for (std::optional<std::size_t> at = end; at; at = predecessor[*at]) {
        chosen.push_back(*at);
    }
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

} // namespace

Plan wantedOrder(const std::vector<ItemID>& barOrder, const OrderEdits& edits, const Assignments& assignments,
                 const std::optional<ItemID>& divider, const std::set<ItemID>& pinned, const std::set<ItemID>& ownItems) {
    Plan result;

    // Each distinct bar item gets a number and its facts once; the rest works on numbers, so a
    // long bar costs one hash and one section lookup per item.
    std::unordered_map<ItemID, std::size_t> number;
    std::vector<const ItemID*> items;
    std::vector<std::size_t> bar;
    bar.reserve(barOrder.size());
    for (const auto& id : barOrder) {
        const auto [found, added] = number.try_emplace(id, items.size());
        if (added) {
            items.push_back(&id);
        }
        bar.push_back(found->second);
    }
    const std::size_t distinct = items.size();
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t dividerNumber = none;
    if (divider) {
        if (const auto found = number.find(*divider); found != number.end()) {
            dividerNumber = found->second;
        }
    }
    std::vector<Section> section(distinct);
    std::vector<char> isPinned(distinct);
    std::vector<char> isFixed(distinct);
    std::vector<char> isDropped(distinct);
    for (std::size_t n = 0; n < distinct; ++n) {
        const ItemID& id = *items[n];
        section[n] = Roster::section(id, assignments);
        isPinned[n] = pinned.contains(id);
        isFixed[n] = isPinned[n] || ownItems.contains(id) || n == dividerNumber;
        isDropped[n] = edits.dropped.contains(id);
    }
    const auto lookUp = [&](const ItemID& id) {
        const auto found = number.find(id);
        return found == number.end() ? none : found->second;
    };

    for (const auto& [listSection, list] : edits.order) {
        for (const auto& item : list) {
            if (pinned.contains(item)) {
                result.skipped.emplace_back(item, Skip::pinned);
            } else if (ownItems.contains(item) || (divider && item == *divider)) {
                result.skipped.emplace_back(item, Skip::ownItem);
            } else if (lookUp(item) == none) {
                result.skipped.emplace_back(item, Skip::notOnScreen);
            }
        }
    }

    std::vector<std::size_t> working;
    working.reserve(bar.size());
    bool pastDivider = false;
    for (const std::size_t n : bar) {
        // A pinned item the system keeps right of the divider cannot be brought to its section.
        if (!(pastDivider && isPinned[n] && isHiddenSide(section[n]))) {
            working.push_back(n);
        }
        pastDivider = pastDivider || n == dividerNumber;
    }

    std::vector<char> taken(distinct);
    std::map<Section, std::vector<std::size_t>> lists;
    for (const Section listSection : allSections) {
        std::vector<std::size_t>& list = lists[listSection];
        const auto take = [&](std::size_t n) {
            if (n != none && n != dividerNumber && section[n] == listSection && !taken[n]) {
                taken[n] = 1;
                list.push_back(n);
            }
        };
        if (const auto drawn = edits.order.find(listSection); drawn != edits.order.end()) {
            for (const auto& id : drawn->second) {
                take(lookUp(id));
            }
        }
        for (const std::size_t n : working) {
            take(n);
        }
    }

    std::vector<std::size_t> wanted = lists[Section::alwaysHidden];
    wanted.insert(wanted.end(), lists[Section::hidden].begin(), lists[Section::hidden].end());
    if (dividerNumber != none) {
        wanted.push_back(dividerNumber);
    }
    // Items the system pins at the right end stay there whatever the drawing says.
    std::vector<char> trailingPinned(distinct);
    for (auto n = working.rbegin(); n != working.rend() && isPinned[*n]; ++n) {
        trailingPinned[*n] = 1;
    }
    for (const char trailing : {0, 1}) {
        for (const std::size_t n : lists[Section::visible]) {
            if (trailingPinned[n] == trailing) {
                wanted.push_back(n);
            }
        }
    }

    const std::size_t count = wanted.size();
    std::vector<std::size_t> wantedIndex(distinct, none);
    for (std::size_t index = 0; index < count; ++index) {
        if (wantedIndex[wanted[index]] == none) {
            wantedIndex[wanted[index]] = index;
        }
    }
    const auto fixedWeight = static_cast<std::int64_t>((count + 2) * (count + 1));
    std::vector<std::size_t> current;
    std::vector<std::size_t> keys;
    std::vector<std::int64_t> weights;
    for (const std::size_t n : working) {
        if (wantedIndex[n] == none) {
            continue;
        }
        current.push_back(n);
        keys.push_back(wantedIndex[n]);
        if (isFixed[n]) {
            weights.push_back(fixedWeight);
        } else if (isDropped[n]) {
            weights.push_back(static_cast<std::int64_t>(count + 1));
        } else {
            weights.push_back(static_cast<std::int64_t>(count + 2));
        }
    }
    std::vector<char> kept(distinct);
    for (const std::size_t index : heaviestIncreasing(keys, weights)) {
        kept[current[index]] = 1;
    }

    // The nearest kept item right of each position of the wanted order.
    std::vector<std::size_t> keptToRight(count + 1, none);
    for (std::size_t index = count; index-- > 0;) {
        keptToRight[index] = kept[wanted[index]] ? wanted[index] : keptToRight[index + 1];
    }
    std::size_t settledToLeft = none;
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t n = wanted[index];
        if (kept[n]) {
            settledToLeft = n;
            continue;
        }
        if (isFixed[n]) {
            continue;
        }
        Move move{*items[n], std::nullopt, std::nullopt};
        if (settledToLeft != none) {
            move.after = *items[settledToLeft];
        }
        if (const std::size_t right = keptToRight[index + 1]; right != none) {
            move.before = *items[right];
        }
        result.moves.push_back(std::move(move));
        settledToLeft = n;
    }
    return result;
}

std::vector<ItemID> misplacedItems(const std::vector<ItemID>& barOrder, const Assignments& assignments,
                                   const std::optional<ItemID>& divider, const std::set<ItemID>& fixed,
                                   const std::set<ItemID>& leftAlone) {
    if (!divider) {
        return {};
    }
    const auto dividerIndex = firstIndex(barOrder, *divider);
    if (!dividerIndex) {
        return {};
    }
    std::vector<ItemID> misplaced;
    for (std::size_t index = 0; index < barOrder.size(); ++index) {
        const auto& id = barOrder[index];
        if (index == *dividerIndex || id == *divider || has(fixed, id) || has(leftAlone, id)) {
            continue;
        }
        const Section section = Roster::section(id, assignments);
        if ((section == Section::visible && index < *dividerIndex) || (isHiddenSide(section) && index > *dividerIndex)) {
            misplaced.push_back(id);
        }
    }
    return misplaced;
}

Plan plan(const std::vector<ItemID>& barOrder, const Assignments& assignments, const std::optional<ItemID>& divider,
          const std::set<ItemID>& fixed, const std::set<ItemID>& leftAlone, const OrderEdits& edits) {
    const auto misplacedList = misplacedItems(barOrder, assignments, divider, fixed, leftAlone);
    if (misplacedList.empty()) {
        return {};
    }
    const IDSet misplaced(misplacedList.begin(), misplacedList.end());
    const auto unmovableList = misplacedItems(barOrder, assignments, divider, fixed, {});
    // Items left alone are still in the wrong place, so they make poor anchors.
    const IDSet wrongSide(unmovableList.begin(), unmovableList.end());
    const IDSet onBar(barOrder.begin(), barOrder.end());
    const auto isDivider = [&](const ItemID& id) { return divider && id == *divider; };

    std::vector<Slot> slots;
    IDSet slotted;
    IDSet unanchored;
    IDSet visited;
    for (const auto& id : barOrder) {
        if (!has(misplaced, id) || !visited.insert(id).second) {
            continue;
        }
        const Section section = Roster::section(id, assignments);
        const auto drawn = edits.order.find(section);
        if (drawn == edits.order.end()) {
            continue;
        }
        const auto& list = drawn->second;
        const auto k = firstIndex(list, id);
        if (!k) {
            continue;
        }
        const auto usable = [&](const ItemID& anchor) {
            return !(anchor == id) && !isDivider(anchor) && has(onBar, anchor) && !has(wrongSide, anchor) &&
                   !has(fixed, anchor) && Roster::section(anchor, assignments) == section;
        };
        std::optional<Slot> slot;
        for (std::size_t at = *k + 1; at < list.size() && !slot; ++at) {
            if (usable(list[at])) {
                slot = Slot{id, list[at], true, *k};
            }
        }
        for (std::size_t at = *k; at-- > 0 && !slot;) {
            if (usable(list[at])) {
                slot = Slot{id, list[at], false, *k};
            }
        }
        if (slot) {
            slots.push_back(std::move(*slot));
            slotted.insert(id);
        } else {
            unanchored.insert(id);
        }
    }

    Plan result;

    // Everything else is pinned, so the empty edit's wanted order follows the bar and each
    // remaining misplaced item lands at its section's end next to the divider.
    std::vector<ItemID> rest;
    std::set<ItemID> stay(fixed);
    for (const auto& id : barOrder) {
        if (!has(slotted, id)) {
            rest.push_back(id);
        }
        if (!has(misplaced, id)) {
            stay.insert(id);
        }
    }
    const Plan edge = wantedOrder(rest, OrderEdits{}, assignments, divider, stay, {});
    for (const auto& move : edge.moves) {
        if (has(misplaced, move.item)) {
            result.placements.insert_or_assign(
                move.item, has(unanchored, move.item) ? Placement::drawnUnavailable : Placement::chevronEdge);
            result.moves.push_back(move);
        }
    }

    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.index < b.index; });
    const auto neighbourNotMisplaced = [&](const ItemID& anchor, bool leftward) -> std::optional<ItemID> {
        const auto at = firstIndex(barOrder, anchor);
        if (!at) {
            return std::nullopt;
        }
        if (leftward) {
            for (std::size_t index = *at; index-- > 0;) {
                if (!has(misplaced, barOrder[index])) {
                    return barOrder[index];
                }
            }
        } else {
            for (std::size_t index = *at + 1; index < barOrder.size(); ++index) {
                if (!has(misplaced, barOrder[index])) {
                    return barOrder[index];
                }
            }
        }
        return std::nullopt;
    };
    std::unordered_map<Gap, ItemID, GapHash> lastInGap;
    for (const auto& slot : slots) {
        const Gap gap{slot.anchor, slot.isBefore};
        const auto previous = lastInGap.find(gap);
        Move move{slot.item, std::nullopt, std::nullopt};
        if (slot.isBefore) {
            move.after = previous != lastInGap.end() ? std::optional<ItemID>(previous->second)
                                                     : neighbourNotMisplaced(slot.anchor, true);
            move.before = slot.anchor;
        } else {
            move.after = previous != lastInGap.end() ? previous->second : slot.anchor;
            move.before = neighbourNotMisplaced(slot.anchor, false);
        }
        lastInGap.insert_or_assign(gap, slot.item);
        result.placements.insert_or_assign(slot.item, Placement::drawn);
        result.moves.push_back(std::move(move));
    }
    return result;
}

} // namespace trelis::MovePlan
