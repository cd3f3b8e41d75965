#pragma once

// The user's pending layout edits: for each rearranged section the wanted left-to-right order,
// the baseline the edit was made against, the items that changed section, and the items created
// or dropped with the edit. Kept in the settings document until the bar shows what was asked
// for. The application writes the fields itself when the user drops an item; the operations here
// only read, settle and prune the record.

#include "core/model/ItemID.h"
#include "core/model/JSONTypes.h"
#include "core/model/Section.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace trelis {

struct OrderEdits {
    // The wanted order of each section with a pending edit.
    std::map<Section, std::vector<ItemID>> order;
    // The section each moved item had before; an entry marks the item as edited.
    std::map<ItemID, Section> previousSection;
    // Each edited section's order before the edit (the baseline).
    std::map<Section, std::vector<ItemID>> previousOrder;
    // Items that came into being with the edit.
    std::set<ItemID> created;
    // Items the user dragged and dropped; the move planner prefers to move these.
    std::set<ItemID> dropped;
    // The edits are a layout link's, carried by the apply pass it started, not the user's own:
    // a run that ends before that pass does (a quit, a kill) leaves them marked, and the next
    // start drops them instead of holding every later link back behind them. Written only when
    // set, as "byLink"; a build that does not know the key keeps it.
    bool byLink = false;

    bool operator==(const OrderEdits&) const = default;

    // Only `order` and `previousSection` count.
    bool isEmpty() const { return order.empty() && previousSection.empty(); }

    bool isEdited(const ItemID& item) const;

    // Makes the baseline agree with where the item now stands on the bar, so it no longer counts
    // as edited.
    void settle(const ItemID& item, const std::vector<ItemID>& barOrder);

    // Clears the sections whose wanted list holds none of `remaining`, then settles every item of
    // `settled`. Returns the cleared sections.
    std::vector<Section> settleAll(const std::vector<ItemID>& settled, const std::vector<ItemID>& remaining,
                                   const std::vector<ItemID>& barOrder);

    // Drops the section's pending edit; `previousSection` is left alone.
    void clear(Section section);

    // Removes the application's own items that no longer exist (their roster keys are not in
    // `liveOwnKeys`) from every field; the chevron always stays. Returns whether anything changed.
    bool dropRemovedOwnItems(const std::set<ItemID>& liveOwnKeys);

    // All five keys (and "byLink" when set); maps keyed by section or identity as alternating
    // arrays.
    Json toJSON() const;
    // Every key optional (missing or null = empty); a present key that does not decode fails.
    static std::optional<OrderEdits> fromJSON(const Json& value);
};

} // namespace trelis
