#pragma once

// Whole files written so that readers see the old content or the new, never a torn file: the
// bytes go to a temporary file beside the target, are synced, and replace the target by a rename.

#include <filesystem>
#include <string_view>

namespace trelis {

// Creates the folder when needed; false when anything fails (the old file then stays).
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

} // namespace trelis
