/*
 * Updates a section model's stored orders from the bar's left-to-right list of items.
 * `slotLandedItems` inserts items their assigned section does not list yet and writes each into
 * the model before looking at the next, so an item just filed can be the neighbour of the
 * following one. `seedOrderFromBar` adds and removes nothing and only rearranges what a section
 * already lists. Both take an item's section from the model's assignments, not from where it
 * stands on the bar.
 */
#include "core/model/OrderSlotting.h"

#include "core/model/Roster.h"

#include <algorithm>
#include <unordered_map>

namespace trelis::OrderSlotting {

namespace {

bool contains(const std::vector<ItemID>& list, const ItemID& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

std::vector<ItemID> slotLandedItems(SectionModel& model, const std::vector<ItemID>& bar,
                                    const std::optional<ItemID>& anchor, const std::set<ItemID>& leftAlone) {
    // Stays empty when the anchor is not on the bar; the whole bar is then searched for
    // neighbours.
    std::optional<std::size_t> anchorIndex;
    if (anchor) {
        if (const auto found = std::find(bar.begin(), bar.end(), *anchor); found != bar.end()) {
            anchorIndex = static_cast<std::size_t>(found - bar.begin());
        }
    }
    std::vector<ItemID> slotted;
    // With [a, c] stored and [a, x, y, c] on the bar, all in one section, x goes in after a and
    // then y after x, giving [a, x, y, c].
    for (std::size_t i = 0; i < bar.size(); ++i) {
        const ItemID& item = bar[i];
        if (leftAlone.contains(item) || (anchor && item == *anchor)) {
            continue;
        }
        const Section section = Roster::section(item, model.assignments);
        std::vector<ItemID> stored;
        if (const auto found = model.order.find(section); found != model.order.end()) {
            stored = found->second;
        }
        if (contains(stored, item)) {
            continue;
        }
        // The anchor splits the bar: neighbours on its far side say nothing about this item.
        std::size_t windowStart = 0;
        std::size_t windowEnd = bar.size();
        if (anchorIndex) {
            if (i < *anchorIndex) {
                windowEnd = *anchorIndex;
            } else {
                windowStart = *anchorIndex + 1;
            }
        }
        // Gives an index into `stored`, not into the bar. An item in `leftAlone` is not filed
        // itself but can still serve as a neighbour here.
        const auto storedNeighbour = [&](std::size_t j) -> std::optional<std::ptrdiff_t> {
            if (Roster::section(bar[j], model.assignments) != section) {
                return std::nullopt;
            }
            const auto found = std::find(stored.begin(), stored.end(), bar[j]);
            if (found == stored.end()) {
                return std::nullopt;
            }
            return found - stored.begin();
        };
        std::optional<std::ptrdiff_t> insertAt;
        // The whole left side of the window is searched first, so a left neighbour wins even over
        // a nearer right one. The condition compares before it decrements, so the first look is at
        // i - 1 and the last at `windowStart`.
        for (std::size_t j = i; j-- > windowStart && !insertAt;) {
            if (const auto at = storedNeighbour(j)) {
                insertAt = *at + 1;
            }
        }
        for (std::size_t j = i + 1; j < windowEnd && !insertAt; ++j) {
            if (const auto at = storedNeighbour(j)) {
                insertAt = *at;
            }
        }
        stored.insert(insertAt ? stored.begin() + *insertAt : stored.end(), item);
        for (auto& [other, list] : model.order) {
            if (other != section) {
                std::erase(list, item);
            }
        }
        model.order[section] = std::move(stored);
        slotted.push_back(item);
    }
    return slotted;
}

bool seedOrderFromBar(SectionModel& model, Section section, const std::vector<ItemID>& bar) {
    const auto found = model.order.find(section);
    if (found == model.order.end()) {
        return false;
    }
    std::unordered_map<ItemID, std::size_t> barIndex;
    for (std::size_t index = 0; index < bar.size(); ++index) {
        barIndex.emplace(bar[index], index);
    }
    const std::vector<ItemID>& stored = found->second;
    std::vector<std::size_t> positions;
    std::vector<ItemID> shown;
    // Only the slots of shown entries are refilled. Stored [a, h, b, c] with bar [c, a, b] gives
    // positions 0, 2, 3 and the sorted items c, a, b, so the result is [c, h, a, b] and h keeps
    // its place.
    for (std::size_t k = 0; k < stored.size(); ++k) {
        if (barIndex.contains(stored[k]) && Roster::section(stored[k], model.assignments) == section) {
            positions.push_back(k);
            shown.push_back(stored[k]);
        }
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [&](const ItemID& a, const ItemID& b) { return barIndex.at(a) < barIndex.at(b); });
    std::vector<ItemID> reseeded = stored;
    for (std::size_t index = 0; index < positions.size(); ++index) {
        reseeded[positions[index]] = shown[index];
    }
    if (reseeded == stored) {
        return false;
    }
    found->second = std::move(reseeded);
    return true;
}

} // namespace trelis::OrderSlotting
