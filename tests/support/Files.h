#pragma once

// Helpers for tests that look at real files and real child processes, which run on real time.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace trelis::test {

// The whole file, or empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// How much longer real work takes in this build than in a plain one: the sanitizers slow every
// process several times over, and a loaded test machine runs many such processes at once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int realTimeScale = 4;
#else
inline constexpr int realTimeScale = 1;
#endif

// Polls a real condition of a real child process until it holds or `limit` (stretched by
// `realTimeScale`) passes.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit * realTimeScale;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return predicate();
}

// Starts `program` with `arguments` as a child process, its standard error appended to `errors`
// when given; its process number, or -1.
pid_t launch(const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
             const std::optional<std::filesystem::path>& errors = std::nullopt);

// Ends a started program that a failed check left running, which would otherwise hold the test
// run's output open; a process already waited for (or a number of zero or less) is left alone.
struct EndsWithTheTest {
    const pid_t& pid;
    ~EndsWithTheTest();
};

// Starts a helper program as a user at a shell would: the session's environment with
// "TRELIS_PARENT_PID" set as given (or removed) and `extra` on top, standard error appended to
// `log`. Its process number, or -1.
pid_t startHelper(const std::filesystem::path& program, const std::optional<std::string>& parent,
                  const std::filesystem::path& log, const std::map<std::string, std::string>& extra = {});

// Starts a child that lives for a minute unless killed: a stand-in parent process.
pid_t startSleeper();

// A stand-in for the application that starts helper programs as the application does: as its own
// children, with "TRELIS_PARENT_PID" naming itself. It lives until it is killed or destroyed
// (then its helpers see their parent go). Its helpers are not this test's children: `gone` tells
// when one has ended.
class StandInParent {
public:
    StandInParent();
    ~StandInParent();
    StandInParent(const StandInParent&) = delete;
    StandInParent& operator=(const StandInParent&) = delete;

    pid_t pid() const { return process; }
    // Starts `program` as a child of the stand-in, its standard error appended to `log`; its
    // process number, or -1.
    pid_t start(const std::filesystem::path& program, const std::filesystem::path& log);
    // Ends the stand-in at once (SIGKILL), as a crashed application ends.
    void kill();

private:
    pid_t process = -1;
    int commands = -1;
    std::filesystem::path started;
    std::size_t startedCount = 0;
    std::vector<pid_t> helpers;
};

// Whether a process has ended: no longer in the process table, or a zombie.
bool gone(pid_t pid);

// What a process is doing now, for a failed check's message: each of its threads with its name,
// state, the kernel function it sleeps in and its system call; "gone" once it has ended.
std::string describeProcess(pid_t pid);

} // namespace trelis::test
