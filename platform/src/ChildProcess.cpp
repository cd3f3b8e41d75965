/*
 * Runs a command-line tool with its output, and optionally its errors, on pipes that the parent
 * reads without blocking. launch sets up the pipes and spawns the tool; the read functions then
 * drain a descriptor, and hasEnded or waitForExit collects the exit status. The reaped flag
 * records that the process has been waited for, after which its id must not be used again.
 * Destroying the object ends a tool that is still running.
 */
#include "platform/ChildProcess.h"

#include "platform/SystemService.h"
#include "SpawnSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trelis {

namespace SystemTools {

// An installed locator may map the path to another file; with no locator, or no answer from it,
// the path is used as given.
std::filesystem::path program(std::string_view path) {
    if (auto* locator = SystemService<Locator>::backend())
        if (auto found = locator->program(path)) return *found;
    return std::filesystem::path(path);
}

} // namespace SystemTools

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int ends[2];
        // Close-on-exec keeps these ends out of other children, where a stray write end would
        // delay end of file. The copies dup2 makes as 1 and 2 lose the flag and so survive the
        // exec.
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read = ends[0];
        write = ends[1];
        return true;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    void closeBoth() {
        closeWrite();
        if (read >= 0) ::close(read);
        read = -1;
    }
};

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

std::expected<std::unique_ptr<ChildProcess>, std::string> ChildProcess::launch(const Options& options) {
    const auto program = SystemTools::program(options.executable);
    Pipe out;
    Pipe err;
    if (!out.open()) return std::unexpected(std::string(std::strerror(errno)));
    if (options.errorOutput == ErrorOutput::pipe && !err.open()) {
        // Saved first, because closing the other pipe may change errno.
        const int saved = errno;
        out.closeBoth();
        return std::unexpected(std::string(std::strerror(saved)));
    }

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    switch (options.errorOutput) {
    case ErrorOutput::null: ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0); break;
    case ErrorOutput::pipe: ::posix_spawn_file_actions_adddup2(&actions, err.write, 2); break;
    case ErrorOutput::merged: ::posix_spawn_file_actions_adddup2(&actions, out.write, 2); break;
    }
    // The program name the tool sees is the path it was asked for, as on the real system.
    std::vector<std::string> words;
    words.push_back(options.executable);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must stay unchanged until the spawn is
    // done.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, restoreDefaultSignals(attributes));
    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno.
    const int failure = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    // While the parent kept a write end open, its own reads would never reach end of file.
    out.closeWrite();
    err.closeWrite();
    if (failure != 0) {
        out.closeBoth();
        err.closeBoth();
        return std::unexpected(std::string(std::strerror(failure)));
    }
    if (options.background) ::setpriority(PRIO_PROCESS, static_cast<id_t>(child), 19);

    std::unique_ptr<ChildProcess> made(new ChildProcess());
    made->processID = child;
    made->output = out.read;
    made->error = err.read;
    for (int fd : {made->output, made->error})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    made->exitWatch = ProcessExitWatch(child);
    return made;
}

ChildProcess::~ChildProcess() {
    // With the read ends closed first, a tool blocked on a full pipe is released and can end.
    closeFD(output);
    closeFD(error);
    // hasEnded also reaps, so an ended child leaves no zombie. Otherwise the loop below allows 50
    // waits of 2 ms, about 100 ms, before the kill.
    if (!hasEnded()) {
        terminate();
        // A tool ends at once on SIGTERM; one that does not is killed rather than left a zombie.
        for (int i = 0; i < 50 && !hasEnded(); ++i) ::usleep(2000);
        if (!hasEnded()) {
            exitWatch.isValid() ? (void)exitWatch.sendSignal(SIGKILL) : (void)::kill(processID, SIGKILL);
            ::waitpid(processID, nullptr, 0);
            reaped = true;
        }
    }
}

void ChildProcess::terminate() {
    // A reaped id may already belong to another process, so nothing is signalled.
    if (reaped) return;
    if (exitWatch.isValid()) exitWatch.sendSignal(SIGTERM);
    else ::kill(processID, SIGTERM);
}

bool ChildProcess::hasEnded() {
    if (reaped) return true;
    int raw = 0;
    if (::waitpid(processID, &raw, WNOHANG) == processID) {
        reaped = true;
        // A death by signal is reported as 128 plus its number, as shells do: SIGTERM, 15, gives
        // 143.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return reaped;
}

// A child stuck writing to a full pipe does not exit, so drain or close its output before waiting
// here.
int ChildProcess::waitForExit() {
    if (reaped) return status;
    int raw = 0;
    while (::waitpid(processID, &raw, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status;
}

void ChildProcess::closeOutput() { closeFD(output); }

// No value means nothing has arrived yet, while an empty string means end of file or a read error.
// A read that does not fill the buffer ends the loop early.
std::optional<std::string> ChildProcess::readAvailable(int fd) {
    std::string bytes;
    char buffer[65536];
    while (true) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof buffer) return bytes;
            continue;
        }
        if (n == 0) return bytes;  // end of file (or the end of what was there, then EOF next)
        if (errno == EINTR) continue;
        if (bytes.empty() && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
        return bytes;
    }
}

std::string ChildProcess::readToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    while (true) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return bytes;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The descriptor is non-blocking, so this waits for data instead of spinning; after at
            // most a second the read is simply tried again.
            pollfd watch{fd, POLLIN, 0};
            ::poll(&watch, 1, 1000);
            continue;
        }
        return bytes;
    }
}

} // namespace trelis
