#include "core/model/MovePlan.h"

#include "core/model/Roster.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace trelis::MovePlan {

namespace {

using Assignments = std::map<ItemID, Section>;

// A misplaced item with the anchor it must stand before (`isBefore`) or after, and its position
// in the user's drawing of its section; items by their first position on the bar.
struct Slot {
    std::size_t item = 0;
    std::size_t anchor = 0;
    bool isBefore = false;
    std::size_t index = 0;
};

// Distinct items by their canonical bytes, viewed in the caller's bar, which outlives the table.
// Room for the whole bar is made at once, so the table never grows while it is filled.
using Numbers = std::unordered_map<std::string_view, std::size_t>;

std::optional<std::size_t> firstIndex(const std::vector<ItemID>& list, const ItemID& item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - list.begin());
}

// Sections of many items. Hashing the roster's keys once pays when the roster is not much longer
// than the list of items; against a long roster a few items walk the map.
class SectionFinder {
public:
    SectionFinder(const Assignments& assignments, std::size_t items) : roster(assignments) {
        if (!roster.empty() && roster.size() <= 4 * items) {
            hashed.emplace(roster);
        }
    }
    Section operator()(const ItemID& id) const { return hashed ? hashed->of(id) : Roster::section(id, roster); }

private:
    const Assignments& roster;
    std::optional<Roster::Sections> hashed;
};

bool isHiddenSide(Section section) { return section == Section::hidden || section == Section::alwaysHidden; }

constexpr std::size_t none = static_cast<std::size_t>(-1);

// Positions in `keys` of the heaviest subsequence whose keys strictly increase (every weight is
// positive); among equal totals the earliest predecessor and the earliest end win. A Fenwick tree
// over the keys keeps, for each prefix of them, the heaviest chain ending at a key in it, so a
// bar of n items costs n log n.
std::vector<std::size_t> heaviestIncreasing(const std::vector<std::size_t>& keys, const std::vector<std::int64_t>& weights) {
    const std::size_t count = keys.size();
    if (count == 0) {
        return {};
    }
    struct ChainEnd {
        std::int64_t total = 0;
        std::size_t at = none;
    };
    // The heavier chain wins, then the one ending earlier in the bar.
    const auto heavier = [](const ChainEnd& a, const ChainEnd& b) {
        return a.at != none && (b.at == none || a.total > b.total || (a.total == b.total && a.at < b.at));
    };
    const std::size_t range = *std::max_element(keys.begin(), keys.end()) + 1;
    std::vector<ChainEnd> tree(range + 1);
    std::vector<std::int64_t> best(count);
    std::vector<std::size_t> predecessor(count, none);
    for (std::size_t i = 0; i < count; ++i) {
        ChainEnd found;  // the heaviest chain ending at a key below this one
        for (std::size_t node = keys[i]; node > 0; node -= node & (~node + 1)) {
            if (heavier(tree[node], found)) {
                found = tree[node];
            }
        }
        best[i] = weights[i] + (found.at != none ? found.total : 0);
        predecessor[i] = found.at;
        const ChainEnd ending{best[i], i};
        for (std::size_t node = keys[i] + 1; node <= range; node += node & (~node + 1)) {
            if (heavier(ending, tree[node])) {
                tree[node] = ending;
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
    for (std::size_t at = end; at != none; at = predecessor[at]) {
        chosen.push_back(at);
    }
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

// A bar whose distinct items are numbered, with each one's facts found once. Numbers index every
// vector; `bar` lists the numbers in bar order, repeats included.
struct Numbered {
    std::vector<const ItemID*> items;
    std::vector<std::size_t> bar;
    std::vector<Section> section;
    std::vector<char> isPinned, isFixed, isDropped;
    std::size_t dividerNumber = none;
};

// One drag over numbered items; `none` leaves a side unconstrained.
struct NumberedMove {
    std::size_t item = none;
    std::size_t after = none;
    std::size_t before = none;
};

// The user's drawing of each section as numbers, `none` for an item not on the bar.
using NumberedDrawing = std::map<Section, std::vector<std::size_t>>;

Move moveOf(const NumberedMove& move, const std::vector<const ItemID*>& items) {
    Move out{*items[move.item], std::nullopt, std::nullopt};
    if (move.after != none) {
        out.after = *items[move.after];
    }
    if (move.before != none) {
        out.before = *items[move.before];
    }
    return out;
}

// The wanted order and its fewest moves over numbered items.
std::vector<NumberedMove> orderNumbered(const Numbered& numbered, const NumberedDrawing& drawing) {
    const auto& bar = numbered.bar;
    const auto& section = numbered.section;
    const auto& isPinned = numbered.isPinned;
    const auto& isFixed = numbered.isFixed;
    const auto& isDropped = numbered.isDropped;
    const std::size_t dividerNumber = numbered.dividerNumber;
    const std::size_t distinct = numbered.items.size();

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
        if (const auto drawn = drawing.find(listSection); drawn != drawing.end()) {
            for (const std::size_t n : drawn->second) {
                take(n);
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

    std::vector<NumberedMove> moves;
    moves.reserve(count);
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
        moves.push_back({n, settledToLeft, keptToRight[index + 1]});
        settledToLeft = n;
    }
    return moves;
}


} // namespace

Plan wantedOrder(const std::vector<ItemID>& barOrder, const OrderEdits& edits, const Assignments& assignments,
                 const std::optional<ItemID>& divider, const std::set<ItemID>& pinned, const std::set<ItemID>& ownItems) {
    Plan result;

    // Each distinct bar item gets a number and its facts once; the rest works on numbers, so a
    // long bar costs one hash and one section lookup per item.
    // The plan's room is taken first, below the working tables it outlives.
    result.moves.reserve(barOrder.size());
    Numbers number;
    number.reserve(barOrder.size());
    Numbered numbered;
    numbered.bar.reserve(barOrder.size());
    for (const auto& id : barOrder) {
        const auto [found, added] = number.try_emplace(id.canonicalValue(), numbered.items.size());
        if (added) {
            numbered.items.push_back(&id);
        }
        numbered.bar.push_back(found->second);
    }
    const std::size_t distinct = numbered.items.size();
    if (divider) {
        if (const auto found = number.find(divider->canonicalValue()); found != number.end()) {
            numbered.dividerNumber = found->second;
        }
    }
    const SectionFinder findSection(assignments, distinct);
    numbered.section.resize(distinct);
    numbered.isPinned.resize(distinct);
    numbered.isFixed.resize(distinct);
    numbered.isDropped.resize(distinct);
    for (std::size_t n = 0; n < distinct; ++n) {
        const ItemID& id = *numbered.items[n];
        numbered.section[n] = findSection(id);
        numbered.isPinned[n] = pinned.contains(id);
        numbered.isFixed[n] = numbered.isPinned[n] || ownItems.contains(id) || n == numbered.dividerNumber;
        numbered.isDropped[n] = edits.dropped.contains(id);
    }
    // Each drawn item is looked up once, for its skip and its place in the drawing.
    NumberedDrawing drawing;
    for (const auto& [listSection, list] : edits.order) {
        std::vector<std::size_t>& drawn = drawing[listSection];
        drawn.reserve(list.size());
        for (const auto& item : list) {
            const auto found = number.find(item.canonicalValue());
            drawn.push_back(found == number.end() ? none : found->second);
            if (pinned.contains(item)) {
                result.skipped.emplace_back(item, Skip::pinned);
            } else if (ownItems.contains(item) || (divider && item == *divider)) {
                result.skipped.emplace_back(item, Skip::ownItem);
            } else if (drawn.back() == none) {
                result.skipped.emplace_back(item, Skip::notOnScreen);
            }
        }
    }

    for (const auto& move : orderNumbered(numbered, drawing)) {
        result.moves.push_back(moveOf(move, numbered.items));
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
        if (index == *dividerIndex || id == *divider || fixed.contains(id) || leftAlone.contains(id)) {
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
    if (!divider) {
        return {};
    }
    // Each distinct bar item is known by its first position on the bar and gets its facts once,
    // so a long bar costs one hash per item and per anchor looked at.
    const std::size_t length = barOrder.size();
    Numbers firstPosition;
    firstPosition.reserve(length);
    std::vector<std::size_t> numberAt(length);
    for (std::size_t index = 0; index < length; ++index) {
        numberAt[index] = firstPosition.try_emplace(barOrder[index].canonicalValue(), index).first->second;
    }
    const auto numberOf = [&](const ItemID& id) {
        const auto found = firstPosition.find(id.canonicalValue());
        return found == firstPosition.end() ? none : found->second;
    };
    const std::size_t dividerAt = numberOf(*divider);
    if (dividerAt == none) {
        return {};
    }
    const SectionFinder findSection(assignments, length);
    std::vector<Section> sectionOf(length);
    std::vector<char> isFixed(length);
    std::vector<char> isLeftAlone(length);
    for (std::size_t index = 0; index < length; ++index) {
        if (numberAt[index] == index) {
            const ItemID& id = barOrder[index];
            sectionOf[index] = findSection(id);
            isFixed[index] = fixed.contains(id);
            isLeftAlone[index] = leftAlone.contains(id);
        }
    }
    // An item is misplaced when any of its places is on the wrong side of the divider (as
    // `misplacedItems` finds). Items left alone are still in the wrong place, so they make poor
    // anchors: `wrongSide` counts them too.
    std::vector<char> misplaced(length);
    std::vector<char> wrongSide(length);
    bool anyMisplaced = false;
    for (std::size_t index = 0; index < length; ++index) {
        const std::size_t n = numberAt[index];
        if (n == dividerAt || isFixed[n]) {
            continue;
        }
        const Section section = sectionOf[n];
        if ((section == Section::visible && index < dividerAt) || (isHiddenSide(section) && index > dividerAt)) {
            wrongSide[n] = 1;
            if (!isLeftAlone[n]) {
                misplaced[n] = 1;
                anyMisplaced = true;
            }
        }
    }
    if (!anyMisplaced) {
        return {};
    }
    std::vector<char> neverAnchor(length);
    for (std::size_t n = 0; n < length; ++n) {
        neverAnchor[n] = isFixed[n] || n == dividerAt;
    }

    // The user's drawing of each section as bar numbers (`none` off the bar), and each item's first
    // position in it: one hash per drawn item, however far an anchor is looked for.
    struct Drawing {
        std::vector<std::size_t> numbers;
        std::vector<std::size_t> firstAt;  // by bar number
    };
    std::map<Section, Drawing> drawings;
    for (const auto& [section, list] : edits.order) {
        Drawing& drawing = drawings[section];
        drawing.numbers.reserve(list.size());
        drawing.firstAt.assign(length, none);
        for (std::size_t at = 0; at < list.size(); ++at) {
            const std::size_t a = numberOf(list[at]);
            drawing.numbers.push_back(a);
            if (a != none && drawing.firstAt[a] == none) {
                drawing.firstAt[a] = at;
            }
        }
    }

    std::vector<Slot> slots;
    std::vector<char> slotted(length);
    std::vector<char> unanchored(length);
    for (std::size_t index = 0; index < length; ++index) {
        const std::size_t n = numberAt[index];
        if (n != index || !misplaced[n]) {
            continue;  // a later occurrence, or an item in its place
        }
        const Section section = sectionOf[n];
        const auto drawn = drawings.find(section);
        if (drawn == drawings.end() || drawn->second.firstAt[n] == none) {
            continue;
        }
        const auto& numbers = drawn->second.numbers;
        const std::size_t k = drawn->second.firstAt[n];
        const auto usable = [&](std::size_t a) {
            return a != none && a != n && !neverAnchor[a] && !wrongSide[a] && sectionOf[a] == section;
        };
        std::optional<Slot> slot;
        for (std::size_t at = k + 1; at < numbers.size() && !slot; ++at) {
            if (usable(numbers[at])) {
                slot = Slot{n, numbers[at], true, k};
            }
        }
        for (std::size_t at = k; at-- > 0 && !slot;) {
            if (usable(numbers[at])) {
                slot = Slot{n, numbers[at], false, k};
            }
        }
        if (slot) {
            slots.push_back(*slot);
            slotted[n] = 1;
        } else {
            unanchored[n] = 1;
        }
    }

    Plan result;
    result.moves.reserve(length);

    // Everything else is pinned, so the empty edit's wanted order follows the bar and each
    // remaining misplaced item lands at its section's end next to the divider. The bar's own
    // numbers serve: an item's number is its first position, and every place of a slotted item
    // leaves the bar together.
    Numbered rest;
    rest.items.resize(length);
    rest.bar.reserve(length);
    rest.isPinned.resize(length);
    rest.isFixed.resize(length);
    rest.isDropped.assign(length, 0);
    rest.dividerNumber = dividerAt;
    for (std::size_t index = 0; index < length; ++index) {
        const std::size_t n = numberAt[index];
        if (n == index) {
            rest.items[n] = &barOrder[index];
            rest.isPinned[n] = isFixed[n] || !misplaced[n];
            rest.isFixed[n] = rest.isPinned[n] || n == dividerAt;
        }
        if (!slotted[n]) {
            rest.bar.push_back(n);
        }
    }
    rest.section = sectionOf;
    for (const auto& move : orderNumbered(rest, {})) {
        if (misplaced[move.item]) {
            result.placements.insert_or_assign(barOrder[move.item], unanchored[move.item] ? Placement::drawnUnavailable
                                                                                          : Placement::chevronEdge);
            result.moves.push_back(moveOf(move, rest.items));
        }
    }

    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.index < b.index; });
    // For each bar position, the number of the nearest item on either side that is not misplaced.
    std::vector<std::size_t> settledLeft(length, none);
    std::vector<std::size_t> settledRight(length, none);
    for (std::size_t index = 1; index < length; ++index) {
        const std::size_t n = numberAt[index - 1];
        settledLeft[index] = misplaced[n] ? settledLeft[index - 1] : n;
    }
    for (std::size_t index = length; index-- > 1;) {
        const std::size_t n = numberAt[index];
        settledRight[index - 1] = misplaced[n] ? settledRight[index] : n;
    }
    // The item last placed on each side of each anchor (by number, before-side odd), so the next
    // one in the same gap goes right of it.
    std::vector<std::size_t> lastInGap(2 * length, none);
    for (const auto& slot : slots) {
        std::size_t& previous = lastInGap[2 * slot.anchor + (slot.isBefore ? 1 : 0)];
        NumberedMove move{slot.item, none, none};
        if (slot.isBefore) {
            move.after = previous != none ? previous : settledLeft[slot.anchor];
            move.before = slot.anchor;
        } else {
            move.after = previous != none ? previous : slot.anchor;
            move.before = settledRight[slot.anchor];
        }
        previous = slot.item;
        result.placements.insert_or_assign(barOrder[slot.item], Placement::drawn);
        result.moves.push_back(moveOf(move, rest.items));
    }
    return result;
}

} // namespace trelis::MovePlan
