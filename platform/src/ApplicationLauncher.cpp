/*
 * Starts a bundle's program as a new process and lets that process wait until an earlier one has
 * ended. The launching side writes the earlier process's pid and start ticks into a command-line
 * argument; the new process reads them back from its own argv and checks the process table until
 * that process is gone or the limit runs out. Both sides rely on waitArgument and the "pid:ticks"
 * form, so they must change together.
 */
#include "platform/ApplicationLauncher.h"

#include "platform/MainBundle.h"
#include "platform/ProcessTable.h"
#include "SpawnSignals.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <fcntl.h>
#include <spawn.h>
#include <thread>
#include <vector>

extern char** environ;

namespace trelis::ApplicationLauncher {

namespace {

class SpawnAttributes {
public:
    SpawnAttributes() { ok = ::posix_spawnattr_init(&attributes) == 0; }
    ~SpawnAttributes() {
        if (ok) ::posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok = false;
    posix_spawnattr_t attributes{};
};

// A pid can be reused, so a record with other start ticks means the predecessor is gone. A zombie
// counts as ended too, since it stays in the table until its parent reaps it.
bool ended(const Predecessor& process) {
    auto record = ProcessTable::record(process.pid);
    return !record || record->zombie || record->startTicks != process.startTicks;
}

} // namespace

std::expected<std::int32_t, std::string> openApplication(const std::filesystem::path& bundle,
                                                         const Configuration& configuration,
                                                         const std::vector<std::string>& links) {
    auto program = MainBundle::executable(bundle);
    if (!program) return std::unexpected("no executable in " + bundle.string());

    std::vector<std::string> arguments{program->string()};
    // The start ticks must be read while the process still exists. If it has no record any more,
    // the argument is left out and the new process does not wait.
    if (configuration.waitFor) {
        auto record = ProcessTable::record(*configuration.waitFor);
        if (record) {
            arguments.push_back(std::string(waitArgument) + std::to_string(*configuration.waitFor) + ":" +
                                std::to_string(record->startTicks));
        }
    }
    arguments.insert(arguments.end(), links.begin(), links.end());
    // The pointers lead into the strings of arguments, so that vector must be complete before this
    // loop and stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> entries;
    for (char** at = environ; at && *at; ++at) {
        const std::string_view entry(*at);
        // Inherited variables that the configuration also sets are left out, so each of those
        // names appears once, with the new value.
        if (!configuration.environment.contains(std::string(entry.substr(0, entry.find('='))))) entries.emplace_back(entry);
    }
    for (const auto& [name, value] : configuration.environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    SpawnAttributes spawn;
    if (!spawn.ok) return std::unexpected(std::string("cannot prepare the launch"));
    // A session of its own: the new copy must not go down with the old one's process group.
    short flags = restoreDefaultSignals(spawn.attributes);
    // Added to the flags from restoreDefaultSignals, because setflags replaces the whole set and
    // would otherwise lose them.
    if (configuration.ownSession) flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(&spawn.attributes, flags);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (configuration.output) {
        ::posix_spawn_file_actions_addopen(&actions, 1, configuration.output->c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t child = 0;
    const int error = ::posix_spawn(&child, program->c_str(), &actions, &spawn.attributes, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly, so errno is not consulted.
    if (error != 0) return std::unexpected(std::string(std::strerror(error)));
    return static_cast<std::int32_t>(child);
}

std::expected<std::int32_t, std::string> openNewInstance(const std::filesystem::path& bundle,
                                                         std::optional<std::int32_t> waitFor) {
    return openApplication(bundle, Configuration{.environment = {}, .waitFor = waitFor, .ownSession = true, .output = std::nullopt});
}

// The first argument with the prefix decides, even when it is malformed. After the prefix,
// "4242:98765" gives pid 4242 and start ticks 98765; "4242x:98765" gives nothing, because both
// numbers must be read to their last character.
std::optional<Predecessor> predecessorArgument(int argc, const char* const* argv) {
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        std::string_view argument(argv[i]);
        if (!argument.starts_with(waitArgument)) continue;
        argument.remove_prefix(waitArgument.size());
        const auto colon = argument.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        Predecessor found;
        const auto pidText = argument.substr(0, colon);
        const auto ticksText = argument.substr(colon + 1);
        auto [pidEnd, pidError] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), found.pid);
        auto [ticksEnd, ticksError] =
            std::from_chars(ticksText.data(), ticksText.data() + ticksText.size(), found.startTicks);
        if (pidError != std::errc() || pidEnd != pidText.data() + pidText.size() || ticksError != std::errc() ||
            ticksEnd != ticksText.data() + ticksText.size() || found.pid <= 0) {
            return std::nullopt;
        }
        return found;
    }
    return std::nullopt;
}

bool waitForPredecessor(int argc, const char* const* argv, std::chrono::milliseconds limit) {
    auto predecessor = predecessorArgument(argc, argv);
    if (!predecessor) return true;
    // This runs before any run loop exists, so it blocks for real: in steps of at most 200 ms,
    // the time waited counted from the steps rather than read from a clock.
    ProcessExitWatch watch(predecessor->pid);
    constexpr std::chrono::milliseconds step{200};
    // The process is checked before the limit, so one that has already ended gives true even with
    // a limit of zero. A limit of 500 ms allows waits of 200, 200 and 100 ms; left is then -100,
    // and a process still running gives false.
    for (auto left = limit; !ended(*predecessor); left -= step) {
        if (left.count() <= 0) return false;
        const auto wait = std::min(left, step);
        if (watch.isValid()) {
            pollfd entry{watch.fd(), POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(wait.count()));
        } else {
            std::this_thread::sleep_for(wait);
        }
    }
    return true;
}

} // namespace trelis::ApplicationLauncher
