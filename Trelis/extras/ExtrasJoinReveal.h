#pragma once

// The hub's hand-back of its own extras that were out on the bar on their own: the extras manager,
// not the engine, shows them, so a release or a conceal gives them back to their section's rule.

#include "core/model/ItemID.h"

#include <set>

namespace trelis {

class AppState;

// Own extras that were shown on their own go back to their section's rule, and the extras follow.
void extrasJoinReveal(AppState& hub, const std::set<ItemID>& items);
// Those of the items that are own extras; none without an extras manager.
std::set<ItemID> ownExtrasAmong(const AppState& hub, const std::set<ItemID>& items);

} // namespace trelis
