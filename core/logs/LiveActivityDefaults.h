#pragma once

// Live Activity pills whose mirroring is off until the user turns it on, and which of them still
// need that default applied once.

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelis::LiveActivityDefaults {

// The pill keys mirrored only on request; built once, on first use.
const std::set<std::string>& offByDefault();

// The pairs (pill key first) whose key is off by default and was not turned off before, each key
// once, in order.
std::vector<std::pair<std::string, std::string>>
turnOffOnce(const std::vector<std::pair<std::string, std::string>>& pills, const std::set<std::string>& alreadyOff);

} // namespace trelis::LiveActivityDefaults
