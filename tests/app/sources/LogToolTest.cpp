// The tool children the log-fed sources share, run for real against the simulated desktop's
// stand-ins: the history runner, its time-out, the reaping of an earlier run's stream children.

#include "app/support/SourcesFixture.h"

#include "Trelis/sources/LogTool.h"
#include "platform/ChildProcess.h"
#include "platform/RunLoop.h"

#include <csignal>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Runs the shared log-tool tasks to their end on virtual time while real child processes answer
// from files the tests write. The run helper returns a task's output lines; its ten-minute limit
// is longer than the runner's own two-minute time-out, so a hanging read ends by the runner's hand
// and not by the test's. The reaping tests go the other way: they hand the process finder's answer
// to LogTool and watch which children end.
class LogToolTest : public SourcesFixture {
protected:
    std::vector<std::string> run(std::vector<std::string> arguments) {
        auto result = time.runTask(LogTool::run(std::move(arguments), sink()), 10min);
        // A task that never finished would also come back as an empty list below, and tests that
        // expect no output would pass; this check tells the two apart.
        EXPECT_TRUE(result);
        return result.value_or(std::vector<std::string>{});
    }
};

TEST_F(LogToolTest, RunsTheLogToolOrTheProgramAFirstPathNames) {
    write("log", "other/show-1h", "one\ntwo\n");
    // Output is split at line breaks, so a final break leaves an empty last piece. The pgrep
    // answer below has no break and gives one piece.
    EXPECT_EQ(run(LogTool::showArguments("1h", "subsystem == \"x\"")), (std::vector<std::string>{"one", "two", ""}));
    // The quotes inside the predicate reach the tool unchanged, as part of a single argument.
    EXPECT_EQ(calls("log"), (std::vector<std::string>{"show --last 1h --style ndjson --predicate subsystem == \"x\""}));

    write("pgrep", "out-other", "77");
    // A path in first place is taken as the program and is not passed on as an argument.
    EXPECT_EQ(run({"/usr/bin/pgrep", "-f", "marker"}), (std::vector<std::string>{"77"}));
    EXPECT_EQ(calls("pgrep"), (std::vector<std::string>{"-f marker"}));
}

TEST_F(LogToolTest, HistoryLosesOnlyItsBadLines) {
    // The bytes ff fe are not valid UTF-8. Only their line is lost, and the last line counts
    // without a closing break.
    write("log", "other/show-7d", "first\n\xff\xfe\nthird\nlast");
    EXPECT_EQ(run(LogTool::showArguments("7d", "x")), (std::vector<std::string>{"first", "third", "last"}));
}

TEST_F(LogToolTest, ALaunchThatFailsIsLoggedAndGivesNothing) {
    tools.setLaunchable("/usr/bin/log", false);
    EXPECT_TRUE(run(LogTool::showArguments("1h", "x")).empty());
    EXPECT_TRUE(logged("log: show failed — No such file or directory"));
    tools.setLaunchable("/usr/bin/pgrep", false);
    // The log tool still cannot start, so an empty argument list fails too. The message names the
    // first argument; with none there, two blanks stand side by side.
    EXPECT_TRUE(run({}).empty());
    EXPECT_TRUE(logged("log:  failed — No such file or directory"));
}

// The runner gave no time-out of its own: a read that hangs would hold its source's recovery,
// and every stream line behind it, for good.
TEST_F(LogToolTest, AReadThatHangsIsTerminatedAfterTwoMinutesAndGivesNothing) {
    write("log", "other/show.hang", "");
    // An answer is on file as well, so an empty result shows that nothing of it came through.
    write("log", "other/show", "never\n");
    const auto started = time.now();
    EXPECT_TRUE(run(LogTool::showArguments("8h", "x")).empty());
    EXPECT_GE(time.now() - started, Duration(120s));
    EXPECT_LT(time.now() - started, Duration(121s));
    EXPECT_EQ(countLogged("log: show still running after 120 s"), 1);
    EXPECT_TRUE(logged("log: show still running after 120 s — terminated, its output dropped"));
}

// Children of an earlier run: the finder's numbers are only signalled when the process table
// shows our own log-tool process behind them.
TEST_F(LogToolTest, ReapingSignalsOnlyOurOwnLogToolChildren) {
    auto launchStream = [] {
        auto child = ChildProcess::launch({.executable = "/usr/bin/log",
                                           .arguments = {"stream", "--style", "ndjson", "--predicate", "left over"},
                                           .errorOutput = ChildProcess::ErrorOutput::null,
                                           .background = false});
        EXPECT_TRUE(child);
        return std::move(*child);
    };
    auto first = launchStream();
    auto second = launchStream();
    // The hang keeps this process alive, so it is still there to be signalled by mistake.
    write("tmutil", "status.hang", "");
    auto other = ChildProcess::launch({.executable = "/usr/bin/tmutil", .arguments = {"status"}});
    ASSERT_TRUE(other);
    // The finder's answer mixes a number with a leading blank, a plain one, a word that is no
    // number, and the number of a living process that is not the log tool. Only the first two may
    // be reaped.
    write("pgrep", "out-focus",
          " " + std::to_string(first->pid()) + "\n" + std::to_string(second->pid()) + "\nabc\n" +
              std::to_string((*other)->pid()) + "\n");

    auto firstEnd = RunLoop::main().watchReadable(first->exitFD(), [] {});
    auto secondEnd = RunLoop::main().watchReadable(second->exitFD(), [] {});
    time.runTask(LogTool::reapOrphans("Did receive state update", "focus", sink()), 10min);
    EXPECT_TRUE(logged("focus: reaped 2 orphaned log stream(s)"));
    // The search asks for this user's processes (-U) whose parent is process 1 (-P 1), where
    // children end up once their parent has died, and matches the marker against the whole command
    // line (-f).
    EXPECT_EQ(calls("pgrep"),
              (std::vector<std::string>{"-U " + std::to_string(ownUserID()) + " -P 1 -f Did receive state update"}));
    EXPECT_TRUE(settle([&] { return first->hasEnded() && second->hasEnded(); }, 1min));
    EXPECT_FALSE((*other)->hasEnded());
}

TEST_F(LogToolTest, NothingFoundReapsNothingAndSaysNothing) {
    // First the finder answers with empty text, then, further down, it has no answer on file; both
    // must stay silent.
    write("pgrep", "out-clocktimer", "");
    time.runTask(LogTool::reapOrphans("process == \"mobiletimerd\"", "clocktimer", sink()), 10min);
    EXPECT_EQ(countLogged("clocktimer: reaped"), 0);
    remove("pgrep", "out-clocktimer");
    time.runTask(LogTool::reapOrphans("process == \"mobiletimerd\"", "clocktimer", sink()), 10min);
    EXPECT_EQ(countLogged("clocktimer: reaped"), 0);
}

TEST(LogToolDelayText, HasAtLeastOneDigitAfterThePoint) {
    // The sources' retry lines, such as "retry in 4.0s", show the same form, so a change here
    // changes what other tests wait for.
    EXPECT_EQ(LogTool::delayText(4), "4.0");
    EXPECT_EQ(LogTool::delayText(60), "60.0");
    EXPECT_EQ(LogTool::delayText(0.5), "0.5");
}

} // namespace
} // namespace trelis::test
