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

// Sends every later line to the log of `home` (<home>/Library/Logs/Ambrel/ambrel.log), taken up
// as at first use: an earlier log folder there is moved, a file past the limit rolled. Lines
// already queued are written first, to the file they were queued for, and that file is closed.
// Until it is called, the log goes to the home of the environment ($AMBREL_HOME). The program
// calls it once it knows the home it runs in; call it while no other thread logs.
void open(const std::filesystem::path& home);

} // namespace trelis::TrelisLog
