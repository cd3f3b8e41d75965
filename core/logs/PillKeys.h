#pragma once

// Keys that tell the pills on the bar apart even when two pills of one kind are shown: the
// second and later pills of a key carry " #2", " #3", … after it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::PillKeys {

// The keys made unique, in the same order.
std::vector<std::string> all(const std::vector<std::string>& keys);

// Where key stands among the unique keys of the list, else among the plain keys.
std::optional<std::size_t> index(std::string_view key, const std::vector<std::string>& keys);

} // namespace trelis::PillKeys
