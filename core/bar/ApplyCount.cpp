/*
 * Works out the Apply number from one pass's plan by set arithmetic on item identifiers. count()
 * narrows the dropped, unsettled items to those skipped as off screen, then splits them into
 * concealed and trapped. Inside count() the names isConcealed and isWaiting mean its parameters,
 * which hide the free functions below. No state is kept between calls.
 */
#include "core/bar/ApplyCount.h"

#include "core/model/OrderEditSettle.h"
#include "core/model/Roster.h"

#include <algorithm>

namespace trelis::ApplyCount {

namespace {

std::set<ItemID> intersect(const std::set<ItemID>& a, const std::set<ItemID>& b) {
    std::set<ItemID> result;
    for (const ItemID& id : a)
        if (b.contains(id)) result.insert(id);
    return result;
}

std::set<ItemID> minus(std::set<ItemID> a, const std::set<ItemID>& b) {
    std::erase_if(a, [&](const ItemID& id) { return b.contains(id); });
    return a;
}

} // namespace

Count count(const std::vector<Move>& moves, const std::vector<std::pair<ItemID, MovePlan::Skip>>& skipped,
            const std::map<ItemID, MovePlan::Placement>& /*placements*/, const OrderEdits& edits,
            const std::set<ItemID>& misplaced, const ItemTest& overflowTest, const ItemTest& isConcealed,
            const ItemTest& isWaiting, const std::set<ItemID>& behindOverflow) {
    std::set<ItemID> wanted;
    for (const auto& [section, list] : edits.order) wanted.insert(list.begin(), list.end());

    // Items dropped back where they already stood need no work.
    const std::set<ItemID> unsettled = minus(edits.dropped, OrderEditSettle::settledItems(edits));
    std::set<ItemID> offBar;
    for (const auto& [id, reason] : skipped)
        if (reason == MovePlan::Skip::notOnScreen) offBar.insert(id);
    // Only unsettled drops that the plan skipped as notOnScreen go on; a skip for another reason
    // adds nothing here.
    const std::set<ItemID> candidates = intersect(unsettled, offBar);

    Count result;
    for (const ItemID& id : candidates)
        if (isConcealed(id)) result.concealed.insert(id);

    std::set<ItemID> moved;
    for (const Move& move : moves) moved.insert(move.item);
    result.trapped = minus(intersect(misplaced, candidates), result.concealed);
    // An item behind the overflow that has a planned move is already counted as a drag, and a
    // concealed one is counted as concealed, so both are taken out first.
    for (const ItemID& id : minus(minus(behindOverflow, moved), result.concealed)) result.trapped.insert(id);

    // Two moves, one trapped and one concealed item give 4.
    result.total = static_cast<int>(moves.size() + result.trapped.size() + result.concealed.size());
    if (result.total == 0) {
        // Work remains that no part counts: show at least 1 so the button does not read "done".
        const auto wantedMisplaced = intersect(wanted, misplaced);
        const auto wantedUnsettled = intersect(wanted, unsettled);
        const bool remains =
            std::any_of(wantedMisplaced.begin(), wantedMisplaced.end(), overflowTest) ||
            std::any_of(wantedUnsettled.begin(), wantedUnsettled.end(),
                        [&](const ItemID& id) { return isConcealed(id) || isWaiting(id); });
        if (remains) result.total = 1;
    }
    return result;
}

bool isConcealed(const ItemID& item, const ItemTest& overflowTest, const std::set<ItemID>& concealedKeys,
                 const ItemTest& extraIsActive, const std::map<ItemID, Section>& assignments,
                 const std::set<Section>& revealed) {
    const ItemID key = item.rosterKey();
    // The overflow test comes first, so an item that passes it is not concealed even when its key
    // is in concealedKeys.
    if (overflowTest(key)) return false;
    if (concealedKeys.contains(key)) return true;
    const auto own = key.trelisItem();
    // An active extra of the program's own counts as concealed while its section is neither
    // Visible nor revealed; the chevron is exempt.
    if (own && own->kind != ItemID::TrelisItem::Kind::chevron && extraIsActive(key)) {
        const Section section = Roster::section(key, assignments);
        return section != Section::visible && !revealed.contains(section);
    }
    return false;
}

bool isWaiting(const ItemID& item, const ItemTest& overflowTest, const std::set<ItemID>& onBarKeys,
               const std::set<ItemID>& concealedKeys, bool itemsAtRest, const std::set<ItemID>& ownKeys) {
    const ItemID key = item.rosterKey();
    // Outside the overflow, being on the bar means waiting; past this line, with the overflow test
    // true, being on the bar means the opposite.
    if (!overflowTest(key)) return onBarKeys.contains(key);
    if (ownKeys.contains(key)) return true;
    if (onBarKeys.contains(key)) return false;
    return concealedKeys.contains(key) || !itemsAtRest;
}

} // namespace trelis::ApplyCount
