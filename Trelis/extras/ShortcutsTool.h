#pragma once

// The Shortcuts tool ("/usr/bin/shortcuts") as the extras use it: reading the user's library for the
// Shortcuts menu and running one shortcut. The tool runs as a real child process on the main run
// loop's pipes; nothing is cached.

#include "core/model/ShortcutsListing.h"
#include "platform/Clock.h"
#include "platform/Task.h"

#include <chrono>
#include <string>
#include <vector>

namespace trelis::ShortcutsTool {

// A listing still going after this long is terminated: the whole read then gives an empty library,
// so the menu opens all the same.
inline constexpr Duration readLimit = std::chrono::seconds(30);

// The non-empty lines the tool prints for `arguments`; none when it cannot start, fails or hangs
// (`overTime` tells the last).
struct Lines {
    std::vector<std::string> lines;
    bool overTime = false;
};
Task<Lines> run(std::vector<std::string> arguments);
// The folders ("list --folders", but "none"), each folder's shortcuts, then the unfiled ones.
Task<ShortcutsLibrary> read();
// Starts "run <name or identifier>" and returns at once; the child is reaped when it ends.
void runShortcut(const std::string& nameOrID);

} // namespace trelis::ShortcutsTool
