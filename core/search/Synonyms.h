#pragma once

// Extra search keywords for the system's own menu-bar items, from a fixed table: a name such as
// "Wi-Fi" or an identifier such as "com.apple.menuextra.wifi" finds "wlan", "wireless", "network".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::Synonyms {

// `identifier` takes part only when it begins with "com.apple." (in any case).
std::vector<std::string> expand(std::string_view name, std::optional<std::string_view> identifier);

} // namespace trelis::Synonyms
