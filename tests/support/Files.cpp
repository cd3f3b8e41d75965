/*
 * Starts real child processes for tests and reads their state back from /proc. Programs are
 * started by fork and exec, by posix_spawn with an edited environment, or through a shell that
 * becomes their parent. That shell takes one line per program over a pipe and reports process
 * numbers through a temporary file, which the waiting side polls. Whether a process has ended is
 * judged from its stat text, so it also works for processes that are not this program's children.
 */
#include "support/Files.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trelis::test {

// Reads to the end of the stream and not by file size, because files under /proc report a size of
// zero. A file that fails to open leaves the text empty.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// With WNOHANG, waitpid gives 0 only for a child that still runs. A child that has just ended is
// reaped by that call, and one already waited for gives -1, so neither is signalled.
EndsWithTheTest::~EndsWithTheTest() {
    if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

pid_t launch(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::optional<std::filesystem::path>& errors) {
    // Built before the fork, so the child has nothing to allocate between fork and exec. The
    // pointers borrow from `program` and `arguments`.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (errors) {
            // Descriptor 2 made by dup2 stays open across exec, while O_CLOEXEC closes this extra
            // one.
            const int fd = ::open(errors->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, 2) < 0) _exit(127);
        }
        execv(program.c_str(), argv.data());
        // Reached only when exec fails. The caller has a valid process number by then, so the
        // failure shows as exit status 127, not as -1.
        _exit(127);
    }
    return pid;
}

pid_t startHelper(const std::filesystem::path& program, const std::optional<std::string>& parent,
                  const std::filesystem::path& log, const std::map<std::string, std::string>& extra) {
    std::vector<std::string> entries;
    for (char** at = environ; *at; ++at) {
        const std::string_view entry(*at);
        const auto name = std::string(entry.substr(0, entry.find('=')));
        // Names about to be set are dropped first, so that the helper does not find two entries
        // for one variable.
        if (name != "TRELIS_PARENT_PID" && !extra.contains(name)) entries.emplace_back(entry);
    }
    if (parent) entries.push_back("TRELIS_PARENT_PID=" + *parent);
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    // Taken only once `entries` is complete: a later push_back could move the strings and leave
    // these pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number, not -1, when it fails.
    const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

pid_t startSleeper() {
    pid_t pid = 0;
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    return ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

bool gone(pid_t pid) {
    const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold spaces or parentheses, so the last one ends it. In
    // "12 (a b) S 1" it stands at index 7 and the state at index 9.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

std::string describeProcess(pid_t pid) {
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    if (gone(pid)) return "pid " + std::to_string(pid) + ": gone\n";
    const auto trimmed = [](std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
        return text;
    };
    std::string text = "pid " + std::to_string(pid) + ":\n";
    std::error_code error;
    // The error code keeps a process that ends in the meantime from throwing here. A thread whose
    // stat can no longer be read is shown with the state '?'.
    for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
        const auto stat = readFile(task.path() / "stat");
        const auto close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        text += "  " + task.path().filename().string() + " " + trimmed(readFile(task.path() / "comm")) + " state " +
                state + " in " + trimmed(readFile(task.path() / "wchan")) + ", syscall " +
                trimmed(readFile(task.path() / "syscall")) + "\n";
    }
    return text;
}

namespace {

// Reads "program<TAB>log" lines and starts each program as its own child, with the variable
// naming itself, writing each child's number to the file named by $0.
constexpr const char* standInScript =
    "me=$$; tab=$(printf '\\t'); "
    "while IFS=\"$tab\" read -r program log; do "
    "TRELIS_PARENT_PID=$me \"$program\" 2>>\"$log\" </dev/null & echo $! >>\"$0\"; "
    "done";

std::filesystem::path uniqueStartedFile() {
    static int made = 0;
    return std::filesystem::temp_directory_path() /
           ("stand-in-" + std::to_string(::getpid()) + "-" + std::to_string(++made) + ".pids");
}

} // namespace

StandInParent::StandInParent() : started(uniqueStartedFile()) {
    int pipeEnds[2];
    // Close-on-exec keeps the write end out of the shell, so closing `commands` here can end its
    // input. The copy made on descriptor 0 stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    std::vector<std::string> entries;
    for (char** at = environ; *at; ++at) {
        const std::string_view entry(*at);
        if (!entry.starts_with("TRELIS_PARENT_PID=")) entries.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    std::string shell = "/bin/sh", dashC = "-c", script = standInScript, file = started.string();
    char* argv[] = {shell.data(), dashC.data(), script.data(), file.data(), nullptr};
    if (::posix_spawn(&process, shell.c_str(), &actions, nullptr, argv, envp.data()) != 0) process = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    commands = pipeEnds[1];
}

StandInParent::~StandInParent() {
    kill();
    for (pid_t helper : helpers)
        if (!gone(helper)) ::kill(helper, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove(started, ignored);
}

pid_t StandInParent::start(const std::filesystem::path& program, const std::filesystem::path& log) {
    if (process <= 0 || commands < 0) return -1;
    // The script splits this line at the tab, so a tab in `program` or a newline in either path
    // would break it in the wrong place.
    const std::string line = program.string() + "\t" + log.string() + "\n";
    if (::write(commands, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -1;
    pid_t helper = -1;
    eventually([&] {
        std::istringstream pids(readFile(started));
        std::vector<pid_t> all;
        for (long number = 0; pids >> number;) all.push_back(static_cast<pid_t>(number));
        // Numbers are appended in the order of the starts: after two of them `startedCount` is 2,
        // and the wait is for a third number, at index 2.
        if (all.size() <= startedCount) return false;
        helper = all[startedCount];
        return true;
    });
    if (helper > 0) {
        ++startedCount;
        helpers.push_back(helper);
    }
    return helper;
}

// May be called again, as the destructor does: both members are reset to -1, which also makes a
// later start() return -1. Waiting for the shell reaps it, so that it does not linger as a zombie.
void StandInParent::kill() {
    if (commands >= 0) ::close(commands);
    commands = -1;
    if (process <= 0) return;
    ::kill(process, SIGKILL);
    ::waitpid(process, nullptr, 0);
    process = -1;
}

} // namespace trelis::test
