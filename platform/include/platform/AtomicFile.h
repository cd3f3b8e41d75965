#pragma once

// Whole files written so that readers see the old content or the new, never a torn file: the
// bytes go to a temporary file beside the target, are synced, and replace the target by a rename.
//
// The temporary file is named ".<target name>.<pid>-XXXXXX" after the writing process, so that a
// later start can tell the leftovers of a writer that was killed (its process is gone) from a
// write under way in a live one.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace trelis {

// Creates the folder when needed. On failure the old file stays and the error number says why.
std::expected<void, int> writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// "<file name>.<tag>-<seconds since 1970>" beside `file` (with a count after it when that is
// taken), for a copy kept aside that must not replace an earlier one.
std::filesystem::path unusedNameBeside(const std::filesystem::path& file, std::string_view tag);

// The process that wrote a temporary file of `target` named as above; none when `name` is not one.
std::optional<pid_t> temporaryFileWriter(const std::filesystem::path& target, std::string_view name);

} // namespace trelis
