#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trelis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path program = fs::path(AMBREL_BUNDLE_DIR) / "Contents" / "MacOS" / "Ambrel";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls a real condition of a real child process; the program under test runs on real time.
template <typename Predicate> bool eventually(Predicate predicate, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

pid_t launch() {
    pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

class AmbrelProgramTest : public ::testing::TestWithParam<int> {
protected:
    test::TempHome home;
};

TEST_P(AmbrelProgramTest, StopsCleanlyOnSignalAndLeavesItsLog) {
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t pid = launch();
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

INSTANTIATE_TEST_SUITE_P(Signals, AmbrelProgramTest, ::testing::Values(SIGTERM, SIGINT));

} // namespace
} // namespace trelis
