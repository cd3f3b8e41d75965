#pragma once

// Property lists as files hold them: binary output, binary or XML input, and the atomic write
// (temporary file, fsync, rename) that leaves readers the old file or the new one, never a torn
// one. Files are outside input: a damaged or hostile document decodes to none.

#include "platform/UserDefaults.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace trelis::PropertyList {

// The value in the binary format; none when it cannot be encoded.
std::optional<std::vector<std::uint8_t>> encodeBinary(const DefaultsValue& value);
// A document whose top level is a dictionary; none for anything else.
std::optional<DefaultsValue> decode(std::span<const std::uint8_t> bytes);
// Creates the folder when needed; false when anything fails (the old file then stays).
bool writeAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

} // namespace trelis::PropertyList
