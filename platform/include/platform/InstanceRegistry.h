#pragma once

// The running copies of this program, per user and home and keyed by bundle identifier (never by
// process name): each copy registers itself with its process number and kernel start time, and a
// copy counts as running only while a live, non-zombie process of the same user with exactly that
// number and start time exists, runs the program of that identifier (the same executable file or
// path as the caller's own, or the one it names, such as a helper's; or the program that a bundle
// with that identifier names, wherever the bundle lies) and runs on this very home (it
// holds the home folder open from its registration on, so a home copied with its entries, or an
// entry naming a copy on another home, never counts). So a stale entry (a crashed copy, a reused
// process number) or a forged one (naming another program of the user, or a copy elsewhere) is
// never taken for a copy, and signals go only to processes confirmed that way.
//
// Entries live under $AMBREL_HOME/Library/Application Support/Ambrel/Instances/<bundle id>/, a
// folder only the user can read; stale entries are removed as they are found.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace trelis::InstanceRegistry {

struct RunningCopy {
    std::int32_t pid = 0;
    double startedAt = 0;  // seconds since 1970, as `ProcessTable` reads it
    // The process this copy follows and ends with (a helper's application), 0 when it named none.
    std::int32_t follows = 0;
    bool operator==(const RunningCopy&) const = default;
};

// One entry as a copy writes it: "<pid> <start ticks> <uid>[ <follows>]\n".
struct Entry {
    std::int32_t pid = 0;
    std::uint64_t startTicks = 0;
    std::uint32_t uid = 0;
    std::int32_t follows = 0;
    bool operator==(const Entry&) const = default;
};

// The entry an entry file holds; none for anything that is not exactly one well-formed entry
// (the folder is the user's, but a file there is still read as outside input).
std::optional<Entry> parseEntry(std::string_view text);

enum class Termination {
    polite,  // SIGTERM: the copy quits through its own stop step
    forced,  // SIGKILL
};

// Adds this process under `bundleID`, following the process `follows` (0: none). False when the
// identifier cannot name a folder or the entry could not be written.
bool registerCurrentProcess(std::string_view bundleID, std::int32_t follows = 0);

// Removes this process's entry (a copy that quits in favour of another).
void unregisterCurrentProcess(std::string_view bundleID);

// Every confirmed copy, this process included when registered, oldest first. `program` is the
// executable the copies run; none: this process's own.
std::vector<RunningCopy> runningCopies(std::string_view bundleID,
                                       const std::optional<std::filesystem::path>& program = std::nullopt);

// Signals the copy `pid` when, at the moment of sending, it is a confirmed copy of `bundleID`
// running `program` (none: this process's own). False otherwise (nothing is sent) or when sending
// failed.
bool terminate(std::string_view bundleID, std::int32_t pid, Termination how,
               const std::optional<std::filesystem::path>& program = std::nullopt);

// The folder of one identifier's entries; none for an identifier that is not a plain name.
std::optional<std::filesystem::path> folder(std::string_view bundleID);

} // namespace trelis::InstanceRegistry
