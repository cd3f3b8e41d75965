#pragma once

// Property lists as other programs write them (binary "bplist00" or XML) read into defaults
// values, and defaults values written as binary property lists. Documents are outside input: a
// damaged or hostile one is a reason, never a crash.

#include "platform/UserDefaults.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace trelis::PropertyList {

// Arrays and dictionaries nested deeper than this are refused rather than walked.
inline constexpr int maxDepth = 128;

// The value of a binary or XML property list, or why it could not be read.
std::expected<DefaultsValue, std::string> decode(std::string_view bytes);

// A binary property list of `value`, or why it cannot be written.
std::expected<std::string, std::string> encodeBinary(const DefaultsValue& value);

} // namespace trelis::PropertyList
