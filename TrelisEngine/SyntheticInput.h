#pragma once

// What all synthetic input of the program shares: the marker every posted event carries in its
// event-source user data, and when the last shielded click pressed its button.

#include <cstdint>
#include <optional>

namespace trelis::SyntheticInput {

// "TRLS" as a four-character code.
inline constexpr std::int64_t tag = 0x54524C53;

// System uptime in seconds at the last shielded click; none before the first.
std::optional<double> clickPostedAt();
void setClickPostedAt(double uptime);

} // namespace trelis::SyntheticInput
