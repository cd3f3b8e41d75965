#pragma once

// Property lists as other programs write them (binary "bplist00" or XML) read into defaults
// values, and defaults values written as binary property lists.
//
// Reading takes any bytes: depth, element count and payload size are bounded before or while the
// tree is built, so no document can exhaust the stack or the memory, and every failure is a
// reason, never an abort. Texts are kept whole (embedded NUL included) and dates as the 64-bit
// real the format stores. Writing refuses what a property list cannot hold exactly (text that
// is not UTF-8) instead of storing less than it was given.

#include "platform/UserDefaults.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace trelis::PropertyList {

// Arrays and dictionaries nested deeper than this are refused rather than walked.
inline constexpr int maxDepth = 128;
// At most this many values in one document, however they are shared.
inline constexpr std::size_t maxValues = std::size_t{1} << 20;
// Documents, and the texts and data they expand to, larger than this are refused.
inline constexpr std::size_t maxBytes = std::size_t{64} << 20;

// Past what the document holds itself, its values may take at most this much more in memory.
inline constexpr std::size_t expansionSlack = std::size_t{16} << 20;

// What the values read from a document of `size` bytes may take in memory: binary documents
// share objects between references, which must not let a few hundred bytes stand for megabytes,
// nor a megabyte for hundreds of them (every copy of the tree, and every save of it, costs as much).
constexpr std::size_t expansionBound(std::size_t size) {
    const std::size_t scaled = size > maxBytes / 64 ? maxBytes : size * 64;
    const std::size_t bounded = scaled < size + expansionSlack ? scaled : size + expansionSlack;
    return bounded > (std::size_t{4} << 20) ? bounded : (std::size_t{4} << 20);
}

// The value of a binary or XML property list, or why it could not be read.
std::expected<DefaultsValue, std::string> decode(std::string_view bytes);

// A binary property list of `value`, or why it cannot be written.
std::expected<std::string, std::string> encodeBinary(const DefaultsValue& value);

} // namespace trelis::PropertyList
