#include "platform/ProcessTable.h"
#include "platform/RunAndWait.h"
#include "platform/SerialExecutor.h"
#include "support/ChildModes.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <exception>

#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trelis {
namespace {

using Fields = ProcessTable::StatFields;

TEST(ProcessTableTest, StatLinesAreReadAfterTheCommandsLastParenthesis) {
    // Fields 4 to 21, then the start time (field 22), then more.
    const std::string before = " 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 0";
    const std::string tail = before + " 98765 1000 10";
    const std::vector<std::pair<std::string, std::optional<Fields>>> cases{
        {"42 (sleep) S" + tail, Fields{'S', 98765}},
        {"42 (a) b) (c) Z" + tail, Fields{'Z', 98765}},  // a command may hold parentheses and spaces
        {"42 () R" + tail, Fields{'R', 98765}},
        {"42 (sleep S" + tail, std::nullopt},  // no closing parenthesis
        {"42 (sleep) S 1 1 0", std::nullopt},  // cut short
        {"42 (sleep) SS" + tail, std::nullopt},
        {"42 (sleep) S" + before + " -5 1000", std::nullopt},
        {"42 (sleep) S" + before + " 99999999999999999999999 1000", std::nullopt},
        {"42 (sleep) S" + before + " 98765", Fields{'S', 98765}},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ProcessTable::parseStat(text), expected) << text;
}

TEST(ProcessTableTest, ThisProcessIsReadAsRunning) {
    auto self = ProcessTable::record(ProcessTable::currentProcessID());
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->zombie);
    EXPECT_EQ(self->uid, ::getuid());
    EXPECT_GT(self->startTicks, 0u);
}

// A child that answers each byte on `go` with one on `done` and otherwise sleeps in its read.
TEST(ProcessTableTest, AChildAsleepInAReadLooksTheSameUntilItRunsAgain) {
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        ::close(done[0]);
        char byte;
        while (::read(go[0], &byte, 1) == 1)
            if (::write(done[1], &byte, 1) != 1) ::_exit(1);
        ::_exit(0);
    }
    // Once it has answered it goes back to its read: the look that finds it asleep.
    const auto asleepAfterARound = [&]() -> std::optional<ProcessTable::Activity> {
        char byte = 'x';
        if (::write(go[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) return std::nullopt;
        // Real time: the child is a real process, however slow a loaded machine makes it.
        for (int look = 0; look < 20000; ++look) {
            auto activity = ProcessTable::activity(child);
            if (activity && activity->asleep) return activity;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    };
    const auto first = asleepAfterARound();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->threads, 1u);
    EXPECT_EQ(ProcessTable::activity(child), first) << "nothing woke it";
    const auto second = asleepAfterARound();
    ASSERT_TRUE(second);
    EXPECT_GT(second->switches, first->switches);

    // This thread runs as it looks; a process that is gone is no answer.
    const auto self = ProcessTable::activity(ProcessTable::currentProcessID());
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->asleep);
    ::close(go[1]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(ProcessTable::activity(child), std::nullopt);
    for (int fd : {go[0], done[0], done[1]}) ::close(fd);
}

// A helper process built on the runtime: for each byte on its input it makes a burst of hops to
// an executor of its own, then answers with the byte. Both its threads spin briefly before they
// park, the main thread in the hop's wait and the executor in its loop.
int runHoppingHelper() {
    SerialExecutor worker("trelis.test-hops");
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) == 1) {
        int sum = 0;
        for (int hop = 0; hop < 200; ++hop) sum += runAndWait(worker, [hop] { return hop; });
        if (sum != 199 * 200 / 2 || ::write(STDOUT_FILENO, &byte, 1) != 1) return 1;
    }
    return 0;
}

const test::ChildMode hoppingHelper{
    [](int argc, char** argv) { return argc >= 2 && std::string(argv[1]) == "--hopping-helper"; },
    [](int, char**) { return runHoppingHelper(); }};

// What a hold on a peer relies on: a peer whose threads spin a little before they park reads as
// asleep once they have, and stays so while nothing wakes it.
TEST(ProcessTableTest, AHelperWhoseThreadsSpinBeforeParkingReadsAsleepOnceParked) {
    int go[2], done[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, go[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, done[1], STDOUT_FILENO);
    std::string program = "/proc/self/exe", mode = "--hopping-helper";
    char* argv[] = {program.data(), mode.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(go[0]);
    ::close(done[1]);

    std::optional<ProcessTable::Activity> previous;
    for (int round = 0; round < 3; ++round) {
        char byte = 'x';
        ASSERT_EQ(::write(go[1], &byte, 1), 1);
        ASSERT_EQ(::read(done[0], &byte, 1), 1);
        std::optional<ProcessTable::Activity> parked;
        // Real time: the helper is a real process, however slow a loaded machine makes it.
        ASSERT_TRUE(test::eventually([&] {
            parked = ProcessTable::activity(child);
            return parked && parked->asleep;
        })) << "round " << round;
        EXPECT_EQ(parked->threads, 2u);
        EXPECT_EQ(ProcessTable::activity(child), parked) << "nothing woke it in round " << round;
        if (previous) {
            EXPECT_GT(parked->switches, previous->switches);
        }
        previous = parked;
    }
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(done[0]);
}

// A copy taking over reads the process table of the copy it asked to quit while that copy ends
// and its parent collects it: a read that meets the process gone says so, and never throws (a
// throw once ended the take-over half-way and left the new copy running without its bar).
TEST(ProcessTableTest, AProcessCollectedWhileItIsReadIsSimplyGone) {
    for (int round = 0; round < 200; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        std::atomic<bool> collected{false};
        std::atomic<int> reads{0};
        std::exception_ptr thrown;
        std::thread reader([&] {
            try {
                while (!collected.load()) {
                    (void)ProcessTable::record(child);
                    (void)ProcessTable::activity(child);
                    reads.fetch_add(1);
                }
            } catch (...) {
                thrown = std::current_exception();
            }
        });
        while (reads.load() < 2 && !thrown) std::this_thread::yield();
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        collected.store(true);
        reader.join();
        ASSERT_FALSE(thrown) << "round " << round;
        EXPECT_FALSE(ProcessTable::record(child)) << "round " << round;
    }
}

} // namespace
} // namespace trelis
