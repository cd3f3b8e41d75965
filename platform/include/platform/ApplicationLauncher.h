#pragma once

// Starting a new copy of an application bundle, the way the platform's "open a new instance"
// does, as a real process: the bundle's executable with an argument list, never a shell line, so
// no path can be read as a command. The running copy is usually about to quit, so the new copy is
// told to wait for it: it gets `--wait-for-pid=<pid>:<start ticks>` and, before anything else,
// blocks in `waitForPredecessor` until that exact process has ended (a reused process number does
// not hold it up). The new copy runs in a session of its own, so it outlives the old one.
//
//   int main(int argc, char** argv) {
//       ApplicationLauncher::waitForPredecessor(argc, argv);   // first thing
//       ...
//   }

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::ApplicationLauncher {

inline constexpr std::string_view waitArgument = "--wait-for-pid=";

struct Predecessor {
    std::int32_t pid = 0;
    std::uint64_t startTicks = 0;
    bool operator==(const Predecessor&) const = default;
};

// How a bundle's program starts, as the platform's open-application configuration says it.
struct Configuration {
    // Entries set on top of this process's environment (replacing any of the same name).
    std::map<std::string, std::string> environment;
    // The new process waits for this one (this process, normally) to end first.
    std::optional<std::int32_t> waitFor;
    // A session of its own outlives this process's; a helper stays in ours.
    bool ownSession = true;
    // The new process's standard output and error are appended to this file (made when missing);
    // unset, they are this process's.
    std::optional<std::filesystem::path> output;
};

// Starts the executable of `bundle` ("CFBundleExecutable" of its information file) as a new
// process, with `links` to open as its arguments (as a link handler starts it). The new process
// number, or the reason it could not start.
std::expected<std::int32_t, std::string> openApplication(const std::filesystem::path& bundle,
                                                         const Configuration& configuration,
                                                         const std::vector<std::string>& links = {});

// A new copy of `bundle` in a session of its own with the environment of this one; with `waitFor`,
// it waits for that process to end first.
std::expected<std::int32_t, std::string> openNewInstance(const std::filesystem::path& bundle,
                                                         std::optional<std::int32_t> waitFor);

// The process named by a wait argument among `argv`, if any.
std::optional<Predecessor> predecessorArgument(int argc, const char* const* argv);

// When `argv` names a predecessor, blocks until it has ended or `limit` has passed (the single-
// instance guard deals with a copy that is still there). True when there was nothing to wait for
// or it ended.
bool waitForPredecessor(int argc, const char* const* argv, std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace trelis::ApplicationLauncher
