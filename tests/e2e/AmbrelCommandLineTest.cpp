// The program's command line as a new user meets it: help, version, mistakes, and a home folder
// that cannot be used. Each case runs the real program and reads its exit status and output.

#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trelis {
namespace {

namespace fs = std::filesystem;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end with standard output and error kept in files beside the home.
Outcome run(const fs::path& folder, const std::vector<std::string>& arguments) {
    const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = test::readFile(out);
    outcome.err = test::readFile(err);
    return outcome;
}

struct Case {
    std::string name;
    std::vector<std::string> arguments;
    int status;
    std::string out;  // expected in standard output ("" = nothing)
    std::string err;  // expected in standard error ("" = nothing)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class AmbrelCommandLineTest : public ::testing::TestWithParam<Case> {
protected:
    test::TempHome home;
};

TEST_P(AmbrelCommandLineTest, AnswersAndExits) {
    const auto& expected = GetParam();
    auto outcome = run(home.path(), expected.arguments);
    EXPECT_EQ(outcome.status, expected.status) << outcome.err;
    if (expected.out.empty()) EXPECT_EQ(outcome.out, "");
    else EXPECT_NE(outcome.out.find(expected.out), std::string::npos) << outcome.out;
    if (expected.err.empty()) EXPECT_EQ(outcome.err, "");
    else EXPECT_NE(outcome.err.find(expected.err), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(home.path() / "Library")) << "nothing runs, nothing is written";
}

INSTANTIATE_TEST_SUITE_P(
    Options, AmbrelCommandLineTest,
    ::testing::Values(Case{"Help", {"--help"}, 0, "usage: Ambrel [--demo FOLDER | --gallery FOLDER] [--screenshot PATH]", ""},
                      Case{"Version", {"--version"}, 0, "Ambrel 1.0.0 (", ""},
                      Case{"UnknownOption", {"--frobnicate"}, 2, "", "Ambrel: unknown option '--frobnicate'\nusage: Ambrel"},
                      Case{"ScreenshotWithoutPath", {"--screenshot"}, 2, "", "Ambrel: --screenshot needs a path\nusage:"},
                      Case{"DemoWithoutPath", {"--demo", "--screenshot", "x"}, 2, "", "Ambrel: --demo needs a path"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(AmbrelHomeTest, AHomeThatIsAFileStopsTheProgramWithItsReason) {
    test::TempHome home;
    const fs::path file = home.path() / "not-a-folder";
    { std::ofstream(file) << "x"; }
    setenv("AMBREL_HOME", file.c_str(), 1);
    auto outcome = run(home.path(), {});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("Ambrel: cannot use the home folder " + file.string() + ": "), std::string::npos)
        << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

// Runs the program to its end under a limit of the system's, as `ulimit` in a shell sets it (soft and
// hard alike), with standard output and error kept in files beside the home.
Outcome runLimited(const fs::path& folder, int resource, rlim_t limit) {
    const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit bound{limit, limit};
        const int outFD = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFD = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFD < 0 || errFD < 0 || ::dup2(outFD, 1) < 0 || ::dup2(errFD, 2) < 0) ::_exit(120);
        ::close(outFD);
        ::close(errFD);
        if (::setrlimit(resource, &bound) != 0) ::_exit(121);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(122);
    }
    Outcome outcome;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = test::readFile(out);
    outcome.err = test::readFile(err);
    return outcome;
}

// Under a descriptor or memory limit too low for a start, the program says which limit and why, on
// its terminal and in its log, as the first and only cause, and ends with a failure: no abort, and
// no socket, guard or thread that fails half-way through the start blamed instead.
TEST(AmbrelLimitsTest, ALimitTooLowForAStartIsSaidAndEndsTheProgram) {
    struct Limit {
        int resource;
        rlim_t value;
        std::string cause;
    };
    std::vector<Limit> limits{
        {RLIMIT_NOFILE, 16, "too few file descriptors: the limit is 16 (ulimit -n), a start needs 64"},
        {RLIMIT_NOFILE, 34, "too few file descriptors: the limit is 34 (ulimit -n), a start needs 64"},
    };
    // AddressSanitizer maps its shadow over the whole address space before the program's first line,
    // so under any address-space limit its build cannot even load.
#if !defined(__SANITIZE_ADDRESS__)
    limits.push_back({RLIMIT_AS, rlim_t{256} << 20,
                      "too little memory may be had: the address-space limit is 256 MiB (ulimit -v), a start needs 1024 MiB"});
#endif
    for (const auto& limit : limits) {
        test::TempHome home;
        const auto outcome = runLimited(home.path(), limit.resource, limit.value);
        EXPECT_EQ(outcome.status, 1) << limit.cause << "\n" << outcome.err;
        EXPECT_EQ(outcome.err, "Ambrel: cannot start — " + limit.cause + "\n");
        const auto log = test::readFile(home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log");
        EXPECT_NE(log.find("start: cannot start — " + limit.cause), std::string::npos) << log;
    }
}

} // namespace
} // namespace trelis
