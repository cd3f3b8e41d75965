#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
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

} // namespace
} // namespace trelis
