#pragma once

// The program ignores SIGPIPE (a write to a closed pipe is an error it handles), and an ignored
// signal stays ignored across exec: a child gets the default back, as if started from a shell.
// A blocked signal stays blocked across exec too (the program holds quit requests while it
// starts, and threads begun then keep that mask): a child starts with none blocked.

#include <csignal>
#include <spawn.h>

namespace trelis {

// Puts the default signal actions the child needs in `attributes`; the flag to add to its flags.
inline short restoreDefaultSignals(posix_spawnattr_t& attributes) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    return POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
}

} // namespace trelis
