#include "platform/MessagePortLink.h"
#include "platform/ProcessTable.h"
#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace trelis {
namespace {

namespace fs = std::filesystem;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

using test::eventually;
using test::readFile;

class AmbrelProgramTest : public ::testing::TestWithParam<int> {
protected:
    test::TempHome home;
};

TEST_P(AmbrelProgramTest, StopsCleanlyOnSignalAndLeavesItsLog) {
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t pid = test::launch(program);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return readFile(log).find("app: launched") != std::string::npos; }));

    kill(pid, GetParam());
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    auto text = readFile(log);
    auto launched = text.find("app: launched");
    auto terminating = text.find("app: terminating");
    ASSERT_NE(terminating, std::string::npos);
    EXPECT_LT(launched, terminating);
    EXPECT_EQ(text.back(), '\n');
}

// `Ambrel --screenshot F | head -1`: the reader takes the first line and goes away. The program's
// next line to standard output meets a closed pipe, which is an error it handles, not the end of
// the run: it goes on, and ends cleanly when asked to.
TEST(AmbrelPipeTest, AReaderThatClosesTheOutputPipeDoesNotEndTheProgram) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    const fs::path picture = home.path() / "bar.png";
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    std::string path = program.string(), option = "--screenshot", where = picture.string();
    char* argv[] = {path.data(), option.data(), where.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    test::EndsWithTheTest endsWithTheTest{pid};

    // As `head -1` does: one line, then the pipe is closed.
    std::string first;
    for (char c = 0; ::read(ends[0], &c, 1) == 1 && c != '\n';) first += c;
    ::close(ends[0]);
    EXPECT_NE(first.find("picture written to"), std::string::npos) << first;

    ASSERT_TRUE(eventually([&] { return readFile(log).find("-after.png") != std::string::npos; }, std::chrono::seconds(90))) << readFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "still running after writing to the closed pipe";
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(readFile(log).find("app: terminating"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, AmbrelProgramTest, ::testing::Values(SIGTERM, SIGINT),
    [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT"); });

// A log folder left by an earlier product name is moved to the current one on the first run, with
// a link at the old place, and the new log says so first.
TEST(AmbrelLogFolderTest, TheFirstRunMovesAnEarlierLogFolderAndSaysSo) {
    test::TempHome home;
    const fs::path logs = home.path() / "Library" / "Logs";
    fs::create_directories(logs / "Orvak");
    { std::ofstream(logs / "Orvak" / "orvak.log") << "an older line\n"; }
    pid_t pid = test::launch(program);
    const test::EndsWithTheTest endsWithTheTest{pid};
    ASSERT_GT(pid, 0);
    const fs::path log = logs / "Ambrel" / "ambrel.log";
    ASSERT_TRUE(eventually([&] { return readFile(log).find("app: launched") != std::string::npos; }));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));

    EXPECT_TRUE(fs::is_symlink(logs / "Orvak"));
    EXPECT_TRUE(fs::exists(logs / "Ambrel" / "orvak.log"));
    const auto text = readFile(log);
    const auto moved = text.find("log: moved " + (logs / "Orvak").string() + " to " + (logs / "Ambrel").string());
    ASSERT_NE(moved, std::string::npos) << text;
    EXPECT_LT(moved, text.find("app: launched"));
}

// Each copy says on its terminal that it runs and where its log is; a second copy makes the first
// quit, and each says so in one line of its own. The log shows each run begin with a line of its
// own.
TEST(AmbrelCopiesTest, ASecondCopyReplacesTheFirstAndEachSaysSoOnItsTerminal) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    const fs::path firstSaid = home.path() / "first.txt", secondSaid = home.path() / "second.txt";
    const pid_t first = test::launch(program, {}, firstSaid);
    const test::EndsWithTheTest endsFirst{first};
    ASSERT_GT(first, 0);
    const std::string running = "Ambrel: running (pid " + std::to_string(first) + "), log in " + log.string() + "\n";
    ASSERT_TRUE(eventually([&] { return readFile(firstSaid) == running; })) << readFile(firstSaid);
    ASSERT_TRUE(eventually([&] { return readFile(log).find("start: own items adopted") != std::string::npos; }));

    const pid_t second = test::launch(program, {}, secondSaid);
    const test::EndsWithTheTest endsSecond{second};
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(first, &status, WNOHANG) == first; })) << readFile(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(firstSaid), running + "Ambrel: quitting — a newer copy started (pid " + std::to_string(second) + ")\n");
    EXPECT_TRUE(eventually([&] {
        return readFile(secondSaid) == "Ambrel: running (pid " + std::to_string(second) + "), log in " + log.string() +
                                           "\nAmbrel: replaced the earlier copy (pid " + std::to_string(first) + ")\n";
    })) << readFile(secondSaid) << readFile(log);

    kill(second, SIGTERM);
    ASSERT_TRUE(eventually([&] { return waitpid(second, &status, WNOHANG) == second; }));
    EXPECT_EQ(readFile(secondSaid).find("quitting"), std::string::npos) << "a quit request from outside is no news";

    // Each run's first line names it, stamped and dated by the wall clock. The first copy still
    // writes to the shared log while the second starts, so only its own run has no line between
    // its first line and its launch.
    const auto text = readFile(log);
    for (const pid_t pid : {first, second}) {
        const std::string between = pid == first ? "" : R"((?:[^\n]*\n)*?)";
        const std::regex marks(R"((^|\n)\d\d:\d\d:\d\d\.\d\d\d app: new run — Ambrel [^ ]+ \([^)]+\), pid )" +
                               std::to_string(pid) + R"(, started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}\n)" + between +
                               R"([^\n]+ app: launched\n)");
        EXPECT_TRUE(std::regex_search(text, marks)) << pid << "\n" << text;
    }
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\d\d:\d\d:\d\d\.\d\d\d app: new run)"))) << text;
}

// A copy is any start of the application, wherever its bundle lies: a start from a copy of the
// application at another place replaces the copy running on the same home, as any later start
// does, rather than running beside it.
TEST(AmbrelCopiesTest, AStartFromACopyOfTheApplicationElsewhereReplacesTheRunningCopy) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    const fs::path elsewhere = test::copyOfTheBuiltBundle(home.path() / "Elsewhere");
    pid_t first = test::launch(program);
    const test::EndsWithTheTest endsFirst{first};
    ASSERT_GT(first, 0);
    ASSERT_TRUE(eventually([&] { return readFile(log).find("start: own items adopted") != std::string::npos; }));

    pid_t second = test::launch(elsewhere);
    const test::EndsWithTheTest endsSecond{second};
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(first, &status, WNOHANG) == first; })) << readFile(log);
    const std::string asked = "start: pid [" + std::to_string(first) + "] is running too, asking it to quit";
    first = -1;
    EXPECT_NE(readFile(log).find(asked), std::string::npos) << readFile(log);
    EXPECT_EQ(waitpid(second, &status, WNOHANG), 0) << readFile(log);
    EXPECT_EQ(readFile(log).find("taken — another"), std::string::npos) << readFile(log);

    kill(second, SIGTERM);
    ASSERT_TRUE(eventually([&] { return waitpid(second, &status, WNOHANG) == second; }));
    second = -1;
}

// The copy running on one home is no copy of another home's: a start on a copy of the home made
// while the first runs (its instance entry comes along), or on a home whose entry was forged to
// name the first copy, goes on beside it and never asks it to quit.
TEST(AmbrelCopiesTest, AStartOnAnotherHomeLeavesTheCopyOfTheFirstHomeAloneWhateverItsEntriesSay) {
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied ? "a copied home" : "a forged entry");
        test::TempHome home;
        const fs::path instances = fs::path("Library") / "Application Support" / "Ambrel" / "Instances" / "app.vesk9.Trelis";
        pid_t first = test::launch(program);
        const test::EndsWithTheTest endsFirst{first};
        ASSERT_GT(first, 0);
        ASSERT_TRUE(eventually([&] {
            return readFile(home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log").find("start: own items adopted") !=
                   std::string::npos;
        }));
        ASSERT_TRUE(fs::exists(home.path() / instances / std::to_string(first)));

        const fs::path other = home.path() / "other";
        if (copied) {
            // As a user copies a folder: its folders, files and links, the sockets left out.
            for (auto it = fs::recursive_directory_iterator(home.path()); it != fs::recursive_directory_iterator(); ++it) {
                if (it->path() == other) {
                    it.disable_recursion_pending();
                    continue;
                }
                const fs::path to = other / fs::relative(it->path(), home.path());
                if (it->is_symlink()) fs::copy_symlink(it->path(), to);
                else if (it->is_directory()) fs::create_directories(to);
                else if (it->is_regular_file()) fs::copy_file(it->path(), to);
            }
        } else {
            const auto record = ProcessTable::record(first);
            ASSERT_TRUE(record);
            fs::create_directories(other / instances);
            std::ofstream(other / instances / std::to_string(first))
                << first << ' ' << record->startTicks << ' ' << ::getuid() << " 0\n";
        }
        ASSERT_TRUE(fs::exists(other / instances / std::to_string(first)));

        ::setenv("AMBREL_HOME", other.c_str(), 1);
        pid_t second = test::launch(program);
        ::setenv("AMBREL_HOME", home.path().c_str(), 1);
        const test::EndsWithTheTest endsSecond{second};
        ASSERT_GT(second, 0);
        const fs::path otherLog = other / "Library" / "Logs" / "Ambrel" / "ambrel.log";
        ASSERT_TRUE(eventually([&] { return readFile(otherLog).find("start: own items adopted") != std::string::npos; }))
            << readFile(otherLog);
        EXPECT_EQ(readFile(otherLog).find("asking it to quit"), std::string::npos) << readFile(otherLog);
        int status = 0;
        EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first home's copy runs on";
        EXPECT_EQ(waitpid(second, &status, WNOHANG), 0) << "the other home's copy runs too";

        for (pid_t* pid : {&first, &second}) {
            kill(*pid, SIGTERM);
            ASSERT_TRUE(eventually([&] { return waitpid(*pid, &status, WNOHANG) == *pid; }));
            *pid = -1;
        }
    }
}

// Starts the program as another user would run it (tests run as the superuser, whom no file's
// mode stops): the child drops to `uid` before it runs the program, its standard error appended to
// `errors`.
pid_t launchAs(uid_t uid, const fs::path& errors) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, 2) < 0) _exit(127);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void handOverTo(const fs::path& root, uid_t uid) {
    ::chown(root.c_str(), uid, uid);
    for (const auto& entry : fs::recursive_directory_iterator(root)) ::lchown(entry.path().c_str(), uid, uid);
}

// Parts of the home that belong to another user, as a run under sudo leaves them: the log, the
// ports' folder, the folder of the running copies. The program says on its terminal, and in its
// log where it can write one, what it cannot do, and runs on as far as it safely can.
TEST(AmbrelForeignPartsTest, APartOfTheHomeOfAnotherUserIsSaidAndTheRunGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start the program as another user";
    constexpr uid_t user = 65534;
    const struct {
        const char* name;
        fs::path part;
        bool folder;
        std::string said;
        bool logged;
    } cases[] = {
        {"log", fs::path("Library") / "Logs" / "Ambrel" / "ambrel.log", false,
         "ambrel.log cannot be written (Permission denied) — nothing is logged there", false},
        {"ports", ".run", true, ".run belongs to uid 0, not to this user (uid 65534) — no helpers and no links", true},
        {"copies", fs::path("Library") / "Application Support" / "Ambrel" / "Instances" / "app.vesk9.Trelis", true,
         "app.vesk9.Trelis cannot be written — the single-instance guard is off for this copy", true},
    };
    for (const auto& [name, part, folder, said, logged] : cases) {
        SCOPED_TRACE(name);
        // A short home keeps the ports in its own .run: a deep one would move them to the user's
        // runtime folder, and this user's home is /nonexistent.
        test::TempHome home{fs::temp_directory_path()};
        const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
        fs::create_directories(log.parent_path());
        fs::create_directories(home.path() / "Library" / "Preferences");
        fs::create_directories((home.path() / part).parent_path());
        handOverTo(home.path(), user);
        // The superuser's part, which the user can read at most.
        if (folder) fs::create_directory(home.path() / part);
        else std::ofstream(home.path() / part) << "";
        ::chmod((home.path() / part).c_str(), folder ? 0700 : 0644);

        const fs::path errors = home.path() / "said.txt";
        pid_t pid = launchAs(user, errors);
        const test::EndsWithTheTest endsWithTheTest{pid};
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(eventually([&] { return readFile(errors).find(said) != std::string::npos; })) << readFile(errors);
        if (logged) {
            // It runs on: the bar is read and its own items are in place.
            EXPECT_TRUE(eventually([&] { return readFile(log).find("start: own items adopted") != std::string::npos; }))
                << readFile(log);
            EXPECT_NE(readFile(log).find(said), std::string::npos) << readFile(log);
        } else {
            // It runs on without a log: its port for later starts is served.
            EXPECT_TRUE(eventually([&] { return fs::exists(home.path() / ".run" / "app.vesk9.Trelis.handover.sock"); }))
                << readFile(errors);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << readFile(errors);
        kill(pid, SIGTERM);
        ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
        pid = -1;
        const auto text = readFile(errors);
        EXPECT_EQ(text.find(said), text.rfind(said)) << "said once: " << text;
    }
}

// A home too deep for a socket path under it keeps the ports in a short private folder of the
// user's, which goes when the program ends.
TEST(AmbrelPortsTest, ADeepHomesPortsGoWithTheProgram) {
    test::TempHome home;
    const fs::path deep = home.path() / std::string(80, 'd');
    // The program's home, and this test's too, so that it finds the same folder.
    setenv("AMBREL_HOME", deep.c_str(), 1);
    const pid_t pid = test::launch(program);
    const test::EndsWithTheTest endsWithTheTest{pid};
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] {
        const auto served = MessagePortLink::socketPath("app.vesk9.Trelis.link", false);
        return served && fs::exists(*served);
    })) << readFile(deep / "Library" / "Logs" / "Ambrel" / "ambrel.log");
    const auto served = *MessagePortLink::socketPath("app.vesk9.Trelis.link", false);
    EXPECT_FALSE(served.string().starts_with(deep.string()));
    EXPECT_LT(served.native().size(), 108u);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    EXPECT_FALSE(fs::exists(served.parent_path())) << served.parent_path();
    EXPECT_FALSE(fs::exists(deep / MessagePortLink::runFolderName));
}

} // namespace
} // namespace trelis
