#pragma once

#include <filesystem>

namespace trelis {

// The folder that stands for the user's home: $AMBREL_HOME when set and not empty, else
// "~/.ambrel" under the real home (so the program never writes into the real Library).
// Read afresh on every call, so tests can point it at a temporary folder.
std::filesystem::path ambrelHome();

// Creates `folder` and whatever is missing above it, each new folder readable by this user
// only (0700) whatever the umask; folders that exist already are left as they are. True when
// `folder` is a folder afterwards.
bool createPrivateFolders(const std::filesystem::path& folder);

} // namespace trelis
