#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>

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

INSTANTIATE_TEST_SUITE_P(Signals, AmbrelProgramTest, ::testing::Values(SIGTERM, SIGINT));

} // namespace
} // namespace trelis
