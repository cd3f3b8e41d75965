#pragma once

// A picture of one display's menu bar on the simulated desktop, as a PNG file, so a person can see
// what the bar shows: a box per item in a colour of its owner, the system items as grey boxes and
// the program's chevron as a "<" glyph. Items the assertion conceals are off the bar, so they are
// simply not in the picture.

#include "sim/SimDesktop.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace trelis::SimBarPicture {

// Writes the bar of `displayID` at the display's backing scale. The error names what failed.
std::expected<void, std::string> write(const SimDesktop& desktop, std::uint32_t displayID,
                                       const std::filesystem::path& file);

} // namespace trelis::SimBarPicture
