#pragma once

// The one PNG reader and writer: pictures of the simulated desktop, captures and the program's
// debug dumps all go through it. A failure names what failed.

#include "platform/Bitmap.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace trelis::PNG {

std::expected<std::vector<std::uint8_t>, std::string> encode(const Bitmap& bitmap);
std::expected<Bitmap, std::string> decode(std::span<const std::uint8_t> bytes);

// Writes the file atomically (a temporary file beside it, then a rename).
std::expected<void, std::string> write(const Bitmap& bitmap, const std::filesystem::path& file);
std::expected<Bitmap, std::string> read(const std::filesystem::path& file);

} // namespace trelis::PNG
