/*
 * Tests the guard that leaves one running copy of the application, mostly with real processes.
 * This program starts itself again in a child mode, as a copy that runs the guard or as a sleeper
 * that at most registers. Children report through status files in the temporary home, and tests
 * wait for "running" before they act, because that fixes who started first. The guard is also run
 * inside the test on virtual time, with parts of its environment replaced, so waits of several
 * seconds can be measured exactly.
 */
#include "Trelis/startup/InstanceGuard.h"

#include "TrelisEngine/TrelisLog.h"
#include "platform/InstanceRegistry.h"
#include "platform/MainBundle.h"
#include "platform/ProcessTable.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimMainBundle.h"
#include "support/ChildModes.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program; `spawnSelf` passes it on so that children inherit
// the environment of the test.
extern char** environ;

using namespace trelis;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The bundle's Info.plist, the sleepers and the registry lookups must all use this one identifier,
// or the processes would not count as copies of each other.
constexpr const char* bundleID = "app.vesk9.Trelis";

// ---- The copies: this test program started again in one of its child modes. ----

void writeStatus(const std::string& file, const std::string& text) {
    // Written under a temporary name and then renamed, so a polling test sees either no file or
    // the whole text, not a half-written word.
    std::ofstream out(file + ".tmp", std::ios::trunc);
    out << text;
    // Closing flushes the text; renaming earlier could expose an empty file.
    out.close();
    std::filesystem::rename(file + ".tmp", file);
}

// A copy of the application: runs the guard, reports its outcome in `statusFile`, and keeps
// running until SIGTERM (unless it ignores that).
int runGuardCopy(const std::string& bundle, const std::string& statusFile, bool ignoreTerm) {
    SimMainBundle mainBundle(bundle);
    // Set before the guard starts, so the signal is already ignored when the test reads "running"
    // and sends its request.
    if (ignoreTerm) std::signal(SIGTERM, SIG_IGN);
    RunLoop& loop = RunLoop::main();
    // Declared outside the condition so that the signal source lives until the loop has ended.
    RunLoop::Source onTerm;
    if (!ignoreTerm) onTerm = loop.onSignal(SIGTERM, [&loop] { loop.stop(); });
    auto guard = spawn(loop, [statusFile]() -> Task<void> {
        // The status is written after the check has answered, so "running" means that this copy
        // has dealt with the others and goes on.
        const bool goesOn = co_await InstanceGuard::check();
        writeStatus(statusFile, goesOn ? "running" : "yielded");
        if (!goesOn) {
            // `_Exit` runs no destructors or exit handlers, so the line has to be written before
            // the process ends.
            TrelisLog::logBlocking("test: copy yields");
            std::_Exit(0);
        }
    });
    loop.run();
    TrelisLog::logBlocking("test: copy ends");
    return 0;
}

// A process of this user that registers under `id` (or not) and then waits to be ended.
int runRegisteredSleeper(const std::string& id, const std::string& statusFile, bool registers) {
    // Exit status 3 marks a failed registration. No status file appears then, and the test's wait
    // for "running" fails.
    if (registers && !InstanceRegistry::registerCurrentProcess(id)) return 3;
    RunLoop& loop = RunLoop::main();
    // The handler has to be in place before the status is written, because the test may send
    // SIGTERM as soon as it reads "running". Without it the signal would kill the process instead
    // of letting it exit with 0.
    auto onTerm = loop.onSignal(SIGTERM, [&loop] { loop.stop(); });
    writeStatus(statusFile, "running");
    loop.run();
    return 0;
}

// Starts this same executable with the given arguments. The first entry fills argv[0], so the
// child finds its mode in argv[1].
std::int32_t spawnSelf(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers refer into the strings of `all`, which must not change until the spawn. The
    // null entry ends the list, as the call requires.
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return child;
}



// Collects an ended child and returns its raw wait status, to be read with WIFEXITED or
// WIFSIGNALED. The result is empty when the child is still running at the limit or is not a child
// of this process.
std::optional<int> reap(std::int32_t pid, std::chrono::milliseconds limit = 15s) {
    int status = 0;
    bool reaped = false;
    test::eventually([&] {
        const auto result = ::waitpid(pid, &status, WNOHANG);
        // A return of 0 means still running and continues the poll; -1 ends the poll but leaves
        // this false.
        reaped = result == pid;
        return result != 0;  // reaped, or not (or no longer) a child of ours
    }, limit);
    if (!reaped) return std::nullopt;
    return status;
}

// A killed child keeps its process record until it is reaped, so a zombie must be ruled out
// explicitly.
bool isRunning(std::int32_t pid) {
    auto record = ProcessTable::record(pid);
    return record && !record->zombie;
}

class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrelisLog::open(home.path());
        bundle = test::TestBundle::make(home.path() / "Applications" / "Ambrel.app", {{"CFBundleIdentifier", bundleID}})
                     .folder;
        mainBundle.emplace(bundle);
    }

    void TearDown() override {
        for (auto pid : children) {
            if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
            reap(pid);
        }
        mainBundle.reset();
        TrelisLog::open(home.path());
    }

    // Returns as soon as the process is started. Its guard has not run by then, so callers wait
    // until the status file called `name` says "running".
    std::int32_t startCopy(const std::string& name, bool ignoreTerm = false) {
        const auto status = (home.path() / name).string();
        std::vector<std::string> arguments{"--guard-copy", bundle.string(), status};
        if (ignoreTerm) arguments.push_back("ignore-term");
        auto pid = spawnSelf(arguments);
        children.push_back(pid);
        return pid;
    }

    // Unlike a copy, a sleeper does not run the guard, so it neither ends other processes nor
    // yields to them.
    std::int32_t startSleeper(const std::string& name, bool registers) {
        auto pid = spawnSelf({"--sleeper", bundleID, (home.path() / name).string(), registers ? "register" : "plain"});
        children.push_back(pid);
        return pid;
    }

    std::string status(const std::string& name) { return test::readFile(home.path() / name); }

    std::string log() {
        TrelisLog::open(home.path());  // writes what is queued first
        return test::readFile(home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log");
    }

    // For the two tests in which the guard's waits run out: it shortens the real time spent per
    // wait, while the virtual seconds are still counted in full.
    static VirtualTime::Options quickRealWaits() {
        VirtualTime::Options options;
        options.realWaitLimit = 100ms;
        return options;
    }

    test::TempHome home;
    std::filesystem::path bundle;
    // Optional because it needs the bundle path, which exists only once SetUp has made the folder.
    std::optional<SimMainBundle> mainBundle;
    std::vector<std::int32_t> children;
};

TEST_F(InstanceGuardTest, TheNewerOfTwoRealCopiesEndsTheOlderOne) {
    const auto older = startCopy("older");
    // The first copy must have finished its own check before the second one starts, or the order
    // of the two would be open.
    ASSERT_TRUE(test::eventually([&] { return status("older") == "running"; }));
    const auto newer = startCopy("newer");
    ASSERT_TRUE(test::eventually([&] { return status("newer") == "running"; }));

    auto olderEnd = reap(older);
    ASSERT_TRUE(olderEnd.has_value());
    // A normal exit with status 0 shows that the older copy stopped through its SIGTERM handler; a
    // forced quit would appear as death by signal.
    EXPECT_TRUE(WIFEXITED(*olderEnd));
    EXPECT_EQ(WEXITSTATUS(*olderEnd), 0);
    EXPECT_TRUE(isRunning(newer));

    const std::string asked = "start: pid [" + std::to_string(older) + "] is running too, asking it to quit";
    // The line comes from the newer copy's process. Reopening the log here writes out only this
    // process's queue, so the test has to poll for it.
    ASSERT_TRUE(test::eventually([&] { return log().find("start: the earlier copy is gone") != std::string::npos; }));
    const auto text = log();
    EXPECT_THAT(text, HasSubstr(asked));
    EXPECT_LT(text.find(asked), text.find("start: the earlier copy is gone"));
    EXPECT_THAT(text, Not(HasSubstr("forcing")));

    const auto copies = InstanceRegistry::runningCopies(bundleID);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().pid, newer);
}

TEST_F(InstanceGuardTest, AnOlderCopyYieldsToARunningNewerOneAndLeavesItAlone) {
    // A child starts after its parent, so this copy is the newer one and the test process itself
    // plays the older one.
    const auto newer = startCopy("newer");
    ASSERT_TRUE(test::eventually([&] { return status("newer") == "running"; }));

    // Only the user-facing message is intercepted; the registry, the start times and the signals
    // stay real.
    auto environment = InstanceGuard::Environment::standard();
    std::vector<std::string> told;
    environment.tell = [&told](const std::string& line) { told.push_back(line); };
    VirtualTime time;
    auto goesOn = time.runTask(InstanceGuard::check(environment));
    ASSERT_TRUE(goesOn.has_value());
    EXPECT_FALSE(*goesOn);

    EXPECT_THAT(log(), HasSubstr("start: a newer copy is running (pid " + std::to_string(newer) +
                                 "), quitting this one"));
    EXPECT_EQ(told, std::vector<std::string>{"quitting — a newer copy is running (pid " + std::to_string(newer) + ")"});
    EXPECT_TRUE(isRunning(newer));
    // The yielding copy took itself out of the registry.
    const auto copies = InstanceRegistry::runningCopies(bundleID);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().pid, newer);
}

TEST_F(InstanceGuardTest, AloneItStartsWithoutALogLine) {
    VirtualTime time;
    auto goesOn = time.runTask(InstanceGuard::check());
    ASSERT_TRUE(goesOn.has_value());
    EXPECT_TRUE(*goesOn);
    EXPECT_THAT(log(), Not(HasSubstr("start:")));
    // No virtual time has passed, so a lone start is not delayed by any wait.
    EXPECT_EQ(time.elapsed(), Duration::zero());
}

TEST_F(InstanceGuardTest, WithoutABundleIdentifierItAlwaysStarts) {
    // Takes the identifier away from this process only. The other copy gets the bundle path as an
    // argument and still registers, so a copy is there that the guard must leave alone.
    mainBundle->setPath(std::nullopt);
    const auto other = startCopy("other");  // registers under the bundle of the fixture
    ASSERT_TRUE(test::eventually([&] { return status("other") == "running"; }));
    VirtualTime time;
    // The outer optional says whether the task finished at all, so this comparison demands both an
    // end and the answer true.
    EXPECT_EQ(time.runTask(InstanceGuard::check()), std::optional<bool>(true));
    EXPECT_TRUE(isRunning(other));
}

TEST_F(InstanceGuardTest, AZombieCopyIsNoCopyAndIsNotWaitedFor) {
    const auto zombie = startCopy("zombie");
    ASSERT_TRUE(test::eventually([&] { return status("zombie") == "running"; }));
    ::kill(zombie, SIGKILL);
    // The test does not call waitpid here, so the killed child stays in the process table as a
    // zombie, which is the state under test.
    ASSERT_TRUE(test::eventually([&] {
        auto record = ProcessTable::record(zombie);
        return record && record->zombie;
    }));
    EXPECT_EQ(InstanceGuard::processCopy(zombie), std::nullopt);

    VirtualTime time;
    EXPECT_EQ(time.runTask(InstanceGuard::check()), std::optional<bool>(true));
    // The limit is five seconds, but a zombie counts as gone, so the answer comes without waiting.
    EXPECT_EQ(time.runTask(InstanceGuard::waitForExit({zombie}, 5.0)), std::optional<bool>(true));
    EXPECT_EQ(time.elapsed(), Duration::zero());
    EXPECT_THAT(log(), Not(HasSubstr("start:")));
}

TEST_F(InstanceGuardTest, ACopyThatIgnoresThePoliteRequestIsForcedAfterFiveSeconds) {
    const auto stubborn = startCopy("stubborn", /*ignoreTerm=*/true);
    ASSERT_TRUE(test::eventually([&] { return status("stubborn") == "running"; }));

    auto environment = InstanceGuard::Environment::standard();
    // The copy is a child of this test, so it is newer; make it read as the older one.
    environment.processCopy = [stubborn](std::int32_t pid) -> std::optional<SingleInstance::Copy> {
        // Start times are in seconds since 1970, so 1.0 lies before that of any real process and
        // makes this copy the older one.
        if (pid == stubborn) return SingleInstance::Copy{pid, 1.0};
        return InstanceGuard::processCopy(pid);
    };
    // The forced quit is sent for real; the request returns once the copy has ended, so the
    // one-second wait that follows finds it gone however slowly the kernel delivered the signal.
    environment.terminate = [](const std::string& id, std::int32_t pid, InstanceRegistry::Termination how) {
        // The polite request is sent for real as well, but the copy ignores SIGTERM and thus
        // forces the second stage.
        const bool sent = InstanceRegistry::terminate(id, pid, how);
        if (sent && how == InstanceRegistry::Termination::forced)
            test::eventually([pid] { return !InstanceGuard::processCopy(pid); });
        return sent;
    };
    std::vector<std::string> told;
    environment.tell = [&told](const std::string& line) { told.push_back(line); };
    VirtualTime time(quickRealWaits());
    auto goesOn = time.runTask(InstanceGuard::check(environment));
    ASSERT_TRUE(goesOn.has_value());
    EXPECT_TRUE(*goesOn);
    // The polite wait ran out in full; the forced one ended at once.
    EXPECT_EQ(time.elapsed(), 5s);
    EXPECT_EQ(told, std::vector<std::string>{"replaced the earlier copy (pid " + std::to_string(stubborn) + ")"});

    const auto text = log();
    const auto list = "[" + std::to_string(stubborn) + "]";
    EXPECT_THAT(text, HasSubstr("start: pid " + list + " is running too, asking it to quit"));
    EXPECT_THAT(text, HasSubstr("start: pid " + list + " still there, forcing it"));
    EXPECT_THAT(text, HasSubstr("start: the earlier copy is gone"));
    // Until this call the copy was an unreaped zombie, which the guard already took for gone. Its
    // status names SIGKILL, so it was the forced request that ended it.
    auto end = reap(stubborn);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(WIFSIGNALED(*end));
    EXPECT_EQ(WTERMSIG(*end), SIGKILL);
}

TEST_F(InstanceGuardTest, ACopyThatSurvivesTheForcedQuitMakesThisOneGiveUp) {
    // The parent of this test started earlier and never goes; the terminate requests are recorded,
    // never sent.
    const auto parent = static_cast<std::int32_t>(::getppid());
    std::vector<std::pair<std::int32_t, InstanceRegistry::Termination>> requests;
    auto environment = InstanceGuard::Environment::standard();
    // Names the parent as the one registered copy. Its start time is still read from the real
    // process, which makes it the older one.
    environment.runningCopies = [parent](const std::string&) { return std::vector<std::int32_t>{parent}; };
    // Returning true claims that the signal went out, so the guard waits for an exit that does not
    // come.
    environment.terminate = [&](const std::string&, std::int32_t pid, InstanceRegistry::Termination how) {
        requests.emplace_back(pid, how);
        return true;
    };
    std::vector<std::string> told;
    environment.tell = [&told](const std::string& line) { told.push_back(line); };
    VirtualTime time(quickRealWaits());
    auto goesOn = time.runTask(InstanceGuard::check(environment));
    ASSERT_TRUE(goesOn.has_value());
    EXPECT_FALSE(*goesOn);
    EXPECT_EQ(told, std::vector<std::string>{"quitting — the earlier copy (pid " + std::to_string(parent) + ") would not quit"});
    // Both waits ran out in full: five seconds, then one.
    EXPECT_EQ(time.elapsed(), 6s);
    using T = InstanceRegistry::Termination;
    // Exactly one request of each kind, in this order: the guard must not force first or repeat
    // itself after giving up.
    EXPECT_EQ(requests, (std::vector<std::pair<std::int32_t, T>>{{parent, T::polite}, {parent, T::forced}}));
    EXPECT_THAT(log(), HasSubstr("start: pid [" + std::to_string(parent) + "] won't go, quitting this one"));
}

TEST_F(InstanceGuardTest, WaitingForNothingAnswersAtOnce) {
    VirtualTime time;
    // With an empty list the condition is already met, so the five-second limit plays no part.
    EXPECT_EQ(time.runTask(InstanceGuard::waitForExit({}, 5.0)), std::optional<bool>(true));
    EXPECT_EQ(time.elapsed(), Duration::zero());
}

TEST_F(InstanceGuardTest, ProcessCopyReadsTheStartTimeOfALiveProcess) {
    auto self = InstanceGuard::processCopy(ProcessTable::currentProcessID());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->pid, ProcessTable::currentProcessID());
    // Started within the last day, in seconds since 1970.
    const double now = static_cast<double>(std::time(nullptr));
    // `time` drops the fraction of a second, so a process started at 100.4 may be compared with
    // 100; the extra second allows for that.
    EXPECT_LE(self->startedAt, now + 1);
    EXPECT_GT(self->startedAt, now - 86400);
    // Neither number names a single process, so the answer is empty instead of a copy with a
    // made-up start time.
    EXPECT_EQ(InstanceGuard::processCopy(-1), std::nullopt);
    EXPECT_EQ(InstanceGuard::processCopy(0), std::nullopt);
}

// ---- The registry behind the guard ----

TEST_F(InstanceGuardTest, SignalsGoOnlyToConfirmedCopies) {
    // Both sleepers run the same program with the same identifier in their arguments; they differ
    // in the registration alone, so nothing else can explain the different outcome.
    const auto stranger = startSleeper("stranger", /*registers=*/false);
    const auto copy = startSleeper("copy", /*registers=*/true);
    ASSERT_TRUE(test::eventually([&] { return status("stranger") == "running" && status("copy") == "running"; }));

    // Not registered: never signalled, whatever its number.
    EXPECT_FALSE(InstanceRegistry::terminate(bundleID, stranger, InstanceRegistry::Termination::polite));
    // A forged entry for it (another start time) is no copy, and is cleared away.
    const auto folder = *InstanceRegistry::folder(bundleID);
    {
        std::ofstream forged(folder / std::to_string(stranger));
        // An entry is a file named after the pid and holds the pid, the start time in ticks and
        // the user id. Here the ticks are 1, which does not match the real process.
        forged << stranger << " 1 " << ::getuid() << "\n";
    }
    EXPECT_FALSE(InstanceRegistry::terminate(bundleID, stranger, InstanceRegistry::Termination::forced));
    const auto copies = InstanceRegistry::runningCopies(bundleID);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front().pid, copy);
    // Checked after the listing above, since stale entries are cleared while the registry is being
    // used, not at a fixed time.
    EXPECT_FALSE(std::filesystem::exists(folder / std::to_string(stranger)));
    // A forged entry with its true start time still names another program: no copy either.
    const pid_t unrelated = test::startSleeper();
    ASSERT_GT(unrelated, 0);
    const auto record = ProcessTable::record(unrelated);
    ASSERT_TRUE(record);
    {
        std::ofstream forged(folder / std::to_string(unrelated));
        // Pid, ticks and user are all correct this time, so the difference in program is what has
        // to reject the entry.
        forged << unrelated << " " << record->startTicks << " " << ::getuid() << "\n";
    }
    EXPECT_TRUE(std::ranges::none_of(InstanceRegistry::runningCopies(bundleID),
                                     [&](const auto& listed) { return listed.pid == unrelated; }));
    EXPECT_FALSE(InstanceRegistry::terminate(bundleID, unrelated, InstanceRegistry::Termination::polite));
    EXPECT_TRUE(isRunning(unrelated));
    ::kill(unrelated, SIGKILL);
    ::waitpid(unrelated, nullptr, 0);
    // Registered under another identifier: not a copy of this one.
    EXPECT_FALSE(InstanceRegistry::terminate("app.vesk9.Other", copy, InstanceRegistry::Termination::polite));
    EXPECT_TRUE(isRunning(stranger));

    // The same request as the refused ones, now with the right identifier and a genuine entry. The
    // sleeper's handler stops its loop, hence the normal exit below.
    EXPECT_TRUE(InstanceRegistry::terminate(bundleID, copy, InstanceRegistry::Termination::polite));
    auto end = reap(copy);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(WIFEXITED(*end));
    EXPECT_TRUE(isRunning(stranger));
}

TEST_F(InstanceGuardTest, IdentifiersThatCouldLeaveTheFolderAreRefused) {
    // The identifier becomes a folder name. An empty one would name the parent folder, `../`
    // climbs out of it, a slash nests, a leading dot hides the folder, and a space is refused as
    // well.
    for (const char* id : {"", "../app.vesk9.Trelis", "a/b", ".hidden", "app vesk9"}) {
        EXPECT_EQ(InstanceRegistry::folder(id), std::nullopt) << id;
        EXPECT_FALSE(InstanceRegistry::registerCurrentProcess(id)) << id;
        EXPECT_TRUE(InstanceRegistry::runningCopies(id).empty()) << id;
    }
}

// The first function recognises the arguments that `startCopy` builds, the second runs the copy.
// Program name, mode, bundle and status file make four; the fifth, "ignore-term", is optional, so
// it is read only after checking the count.
const test::ChildMode guardCopy{
    [](int argc, char** argv) { return argc >= 4 && std::string(argv[1]) == "--guard-copy"; },
    [](int argc, char** argv) {
        return runGuardCopy(argv[2], argv[3], argc > 4 && std::string(argv[4]) == "ignore-term");
    }};
// Matches `startSleeper`: the mode is followed by the identifier, the status file and "register"
// or "plain". All five entries are required, because argv[4] is read without a further check.
const test::ChildMode registeredSleeper{
    [](int argc, char** argv) { return argc >= 5 && std::string(argv[1]) == "--sleeper"; },
    [](int, char** argv) { return runRegisteredSleeper(argv[2], argv[3], std::string(argv[4]) == "register"); }};

} // namespace

