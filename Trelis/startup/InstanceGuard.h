#pragma once

// Keeps one copy of the application running per user: when launching has finished, the delegate
// asks `InstanceGuard::check()` before anything else; the newest copy wins. The guard registers
// this copy in the per-user registry of running copies, finds the others there (real processes of
// the same user under the same bundle identifier, confirmed by their start times), lets the core's
// verdict decide, and either goes on, asks the older copies to quit (politely, then by force), or
// tells this copy to quit. Either way the terminal hears it in one line, besides the log.
//
// The waits follow the main loop's clock without blocking it: an exit watch per process wakes
// them (a 20 ms poll stands in where the kernel offers none). So the delegate runs the guard
// inside a main-thread task:
//
//   spawn(RunLoop::main(), [this]() -> Task<void> {
//       if (!co_await InstanceGuard::check()) std::_Exit(0);   // after the guard's own log line
//       ...
//   });

#include "core/wire/SingleInstance.h"
#include "platform/InstanceRegistry.h"
#include "platform/Task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelis::InstanceGuard {

// The facilities the guard reads and acts through; `standard()` is the real registry and process
// table, tests replace single members.
struct Environment {
    std::function<std::optional<std::string>()> bundleIdentifier;
    std::function<std::int32_t()> currentProcessID;
    std::function<bool(const std::string& bundleID)> registerCurrentProcess;
    std::function<std::vector<std::int32_t>(const std::string& bundleID)> runningCopies;
    std::function<std::optional<SingleInstance::Copy>(std::int32_t pid)> processCopy;
    std::function<bool(const std::string& bundleID, std::int32_t pid, InstanceRegistry::Termination how)> terminate;
    // One line for the terminal the program was started from, when one copy gives way to another.
    std::function<void(const std::string& line)> tell;

    static Environment standard();
};

// True when this copy may go on starting, false when it must quit (status 0).
Task<bool> check();
Task<bool> check(Environment environment);

// The copy of a live process; none when it does not exist, cannot be read or is a zombie.
std::optional<SingleInstance::Copy> processCopy(std::int32_t pid);

// True when every process ended within `timeout` seconds (an empty list at once).
Task<bool> waitForExit(std::vector<std::int32_t> pids, double timeout);

} // namespace trelis::InstanceGuard
