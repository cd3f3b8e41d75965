#pragma once

// A pending edit is worth keeping only while the bar does not show it yet. These two checks tell
// when that is over: which edited sections the bar now shows as drawn, and which dropped items
// the user merely put back between the neighbours they already had.

#include "core/model/ItemID.h"
#include "core/model/OrderEdits.h"
#include "core/model/Section.h"

#include <map>
#include <set>
#include <vector>

namespace trelis::OrderEditSettle {

// The sections of the pending edit that the bar, at rest, shows as drawn. `observed` is every
// item of the latest snapshot, `concealed` its concealed items, `behindOverflow` the own items
// behind the system's overflow, `shownExtras` the application's extra items that are shown.
std::set<Section> settledSections(const OrderEdits& edits, const std::vector<ItemID>& barOrder,
                                  const std::set<ItemID>& observed, const std::set<ItemID>& concealed,
                                  const std::set<ItemID>& behindOverflow, const std::set<ItemID>& shownExtras,
                                  bool itemsAtRest, const std::map<ItemID, Section>& assignments);

// The candidates that have the same neighbours in `wanted` as in `reference`, both lists of a
// section narrowed to their common items.
std::set<ItemID> settledItems(const std::map<Section, std::vector<ItemID>>& wanted,
                              const std::map<Section, std::vector<ItemID>>& reference,
                              const std::set<ItemID>& candidates);

// The edit's wanted order against its baseline, for its dropped items.
std::set<ItemID> settledItems(const OrderEdits& edits);

} // namespace trelis::OrderEditSettle
