#pragma once

// The menu-bar agent's preferred positions for trailing items ("TrailingItemPreferredPositions"
// in "com.apple.MenuBarAgent"): read, merged with the bar's order and written back. The first
// (leftmost) item of a list gets the highest position.

#include "core/model/ItemID.h"
#include "platform/PreferenceDomains.h"

#include <map>
#include <string>
#include <vector>

namespace trelis::AgentPositions {

inline constexpr const char* domain = "com.apple.MenuBarAgent";
inline constexpr const char* positionsKey = "TrailingItemPreferredPositions";

using Positions = std::map<std::string, double>;

// Number entries only; anything else reads as an empty dictionary.
Positions read(PreferenceDomains& preferences);
Positions merge(const std::vector<ItemID>& leftToRight, Positions into);
// Merges the list into the stored preference and stores the result (a failed write changes nothing).
Positions write(PreferenceDomains& preferences, const std::vector<ItemID>& leftToRight);

} // namespace trelis::AgentPositions
