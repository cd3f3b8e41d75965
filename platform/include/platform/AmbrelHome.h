#pragma once

#include <filesystem>

namespace trelis {

// The folder that stands for the user's home: $AMBREL_HOME when set and not empty, else
// "~/.ambrel" under the real home (so the program never writes into the real Library).
// Read afresh on every call, so tests can point it at a temporary folder.
std::filesystem::path ambrelHome();

} // namespace trelis
