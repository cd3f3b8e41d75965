#pragma once

#include <filesystem>
#include <string_view>

// The application's one plain-text log. Every component hands it one-line messages of the form
// "component: sentence"; lines are stamped with the local time of day and appended off the
// caller's thread, on the serial queue "trelis.log", to
// $AMBREL_HOME/Library/Logs/Ambrel/ambrel.log. Past 5 MiB the file moves to "ambrel.log.old".
// Nothing here reports a failure: there is nowhere to report it.
namespace trelis::TrelisLog {

// Formats the line now and appends it later on the log queue. Safe from any thread.
void log(std::string_view message);

// Formats and writes the line before returning; for paths where the process may end next.
// Must not be called on the log queue itself.
void logBlocking(std::string_view message);

// The log file's location. May move a log folder left under an earlier name and create the
// log folder; opens nothing.
std::filesystem::path fileURL();

namespace testing {
// Test-only: writes what is queued, closes the file and forgets every path, so the next call
// starts afresh under the current $AMBREL_HOME.
void reset();
} // namespace testing

} // namespace trelis::TrelisLog
