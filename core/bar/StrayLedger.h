#pragma once

// Strays are items standing on the wrong side of their section's divider on the live bar. The
// section grouper moves them back but must not fight the user: an item dragged across by hand is
// left where it is, an item that vanished gets a short grace period. The ledger remembers what was
// seen of each stray at the last pass and judges its standing; the grouper keeps the value.

#include "core/model/ItemID.h"
#include "core/model/JSONTypes.h"
#include "core/model/Section.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

struct StrayLedger {
    // Before or after the divider in the bar order.
    enum class Side { left, right };

    enum class Standing {
        actionable,  // the grouper may move the item
        settled,     // leave it
        byHand,      // the user placed it; leave it
    };

    struct Sighting {
        ItemID id;
        std::optional<Side> side;  // none when the divider or the item is missing from the bar order
        Section section = Section::visible;
        std::optional<std::int32_t> pid;  // the owning application's process
        bool concealed = false;
        bool operator==(const Sighting&) const = default;
    };

    struct Record {
        std::optional<Side> side;
        Section section = Section::visible;
        std::optional<std::int32_t> pid;
        Standing standing = Standing::settled;
        std::optional<Instant> unplacedSince;  // actionable with no readable side since then
        bool concealed = false;
        bool onlyConcealed = false;  // every sighting so far, on one side, was concealed
        bool operator==(const Record&) const = default;
    };

    std::map<ItemID, Record> records;
    bool operator==(const StrayLedger&) const = default;

    // The side of `item` relative to `divider` in the bar order (`StrayLedger.Side.of`).
    static std::optional<Side> sideOf(const ItemID& item, const std::vector<ItemID>& order,
                                      const std::optional<ItemID>& divider);

    // Rebuilds the records from this pass's sightings; returns the items newly judged `byHand`.
    std::vector<ItemID> update(const std::vector<Sighting>& sightings, const std::set<ItemID>& misplaced,
                               const std::set<ItemID>& ownMoves, Instant now);

    std::optional<Standing> standing(const ItemID& item) const;
    // The items, in order, whose standing is `actionable`.
    std::vector<ItemID> actionable(const std::vector<ItemID>& items) const;
    // Why the grouper leaves a stray alone, for its log.
    std::string reason(const ItemID& item, const std::set<ItemID>& exhausted) const;
};

} // namespace trelis
