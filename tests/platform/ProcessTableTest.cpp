#include "platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

} // namespace
} // namespace trelis
