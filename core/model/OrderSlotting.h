#pragma once

// Brings a section model's stored order in line with what the bar shows, without disturbing
// entries the bar does not show: items that turned up on the bar are filed next to their bar
// neighbours, and a section's stored order can be re-sequenced to the bar's order.
//
// These are section-model operations; they live in their own room because the model's header
// belongs to another part of the core.

#include "core/model/ItemID.h"
#include "core/model/Section.h"
#include "core/model/SectionModel.h"

#include <optional>
#include <set>
#include <vector>

namespace trelis::OrderSlotting {

// Files every bar item missing from its section's stored order next to its nearest bar neighbour
// of the same section (never looking across `anchor`), removing it from the other sections'
// orders. `anchor` and `leftAlone` are never slotted. Returns the slotted items in bar order.
std::vector<ItemID> slotLandedItems(SectionModel& model, const std::vector<ItemID>& bar,
                                    const std::optional<ItemID>& anchor, const std::set<ItemID>& leftAlone);

// Re-sequences the stored order of `section` so that its entries the bar shows (and that still
// belong to it) follow the bar's order, in the positions they already hold. Returns whether the
// stored order changed.
bool seedOrderFromBar(SectionModel& model, Section section, const std::vector<ItemID>& bar);

} // namespace trelis::OrderSlotting
