// The real program on its simulated desktop: it starts, conceals the Hidden and Always Hidden
// sections with the chevron on the bar, and stops cleanly on a quit request (SIGTERM).

#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trelis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

using test::eventually;
using test::readFile;

class AmbrelLaunchTest : public ::testing::Test {
protected:
    pid_t launch(const std::vector<std::string>& arguments) { return test::launch(program, arguments); }
    // The demo keeps its own home inside its folder.
    std::string log() const { return readFile(demo / "home" / "Library" / "Logs" / "Ambrel" / "ambrel.log"); }

    test::TempHome home;
    const fs::path demo = home.path() / "demo";
};

TEST_F(AmbrelLaunchTest, ConcealsTheHiddenSectionsAndStopsCleanlyOnAQuitRequest) {
    const fs::path picture = home.path() / "bar.png";
    pid_t pid = launch({"--demo", demo.string(), "--screenshot", picture.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return log().find("sim: bar after launch") != std::string::npos; })) << log();

    auto text = log();
    EXPECT_NE(text.find("converge: assertion active"), std::string::npos) << text;
    auto report = text.substr(text.find("sim: bar after launch"));
    report = report.substr(0, report.find('\n'));
    for (const char* bundle : {"com.example.meetvia", "com.example.crateship", "com.example.pagewright", "com.example.tunnelo"})
        EXPECT_NE(report.find(std::string("\"") + bundle + "\""), std::string::npos) << report;
    EXPECT_EQ(report.find("com.example.chatterly"), std::string::npos) << report;
    EXPECT_NE(report.find("chevron on the bar at x="), std::string::npos) << report;
    ASSERT_TRUE(eventually([&] { return fs::exists(home.path() / "bar-after.png"); }));
    EXPECT_TRUE(fs::exists(home.path() / "bar-before.png"));

    // How soon the stop step (or its fallback) answers is the application tests' business, on
    // virtual time; here the real program must end by itself, cleanly, in the logged order.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    text = log();
    // The signal names its sender: this test process.
    auto askedLine = text.find("stop: asked to quit by ");
    EXPECT_NE(text.find("(pid " + std::to_string(getpid()) + ")", askedLine), std::string::npos) << text;
    auto quitting = text.find("stop: quitting");
    auto terminating = text.find("app: terminating");
    ASSERT_NE(askedLine, std::string::npos) << text;
    ASSERT_NE(quitting, std::string::npos) << text;
    ASSERT_NE(terminating, std::string::npos) << text;
    EXPECT_LT(askedLine, quitting);
    EXPECT_LT(quitting, terminating);
    EXPECT_EQ(text.find("stop: quitting", quitting + 1), std::string::npos);
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Quits the program with a quit request and waits for its end.
void quit(pid_t pid) {
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }));
}

// Started with umask 000, the program still makes the home's folders for the settings and the
// log readable by the user alone.
TEST_F(AmbrelLaunchTest, TheHomesFoldersArePrivateUnderUmaskZero) {
    const mode_t before = ::umask(0);
    const pid_t pid = launch({"--demo", demo.string()});
    ::umask(before);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return log().find("app: launched") != std::string::npos; })) << log();
    const fs::path library = demo / "home" / "Library";
    for (const fs::path& folder : {demo / "home", library, library / "Preferences", library / "Logs", library / "Logs" / "Ambrel"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    quit(pid);
}

// A symbolic link left where the log goes is not written through and not silently given up on:
// it is set aside, standard error says so once, and the log goes on in a file of the program's.
TEST_F(AmbrelLaunchTest, ALinkInPlaceOfTheLogIsSetAsideAndTheLogGoesOn) {
    const fs::path logs = demo / "home" / "Library" / "Logs" / "Ambrel";
    fs::create_directories(logs);
    const fs::path elsewhere = home.path() / "elsewhere.txt";
    { std::ofstream(elsewhere) << "untouched\n"; }
    fs::create_symlink(elsewhere, logs / "ambrel.log");
    const fs::path errors = home.path() / "stderr.txt";

    const pid_t pid = test::launch(program, {"--demo", demo.string()}, errors);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return log().find("app: launched") != std::string::npos; })) << readFile(errors);
    quit(pid);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(logs / "ambrel.log")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(logs / "ambrel.log.link")));
    EXPECT_EQ(readFile(elsewhere), "untouched\n");
    const auto said = readFile(errors);
    const std::string line = (logs / "ambrel.log").string() + " is a symbolic link — set aside as ambrel.log.link";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
}

TEST_F(AmbrelLaunchTest, ASecondRunKeepsTheStoredLayout) {
    for (int run = 0; run < 2; ++run) {
        pid_t pid = launch({"--demo", demo.string()});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(eventually([&] {
            auto text = log();
            std::size_t count = 0;
            for (auto at = text.find("sim: bar after launch"); at != std::string::npos;
                 at = text.find("sim: bar after launch", at + 1))
                ++count;
            return count == static_cast<std::size_t>(run + 1);
        }));
        kill(pid, SIGINT);
        int status = 0;
        ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5s));
    }
    auto text = log();
    // The layout is seeded once; the second run reads it back and conceals the same icons.
    EXPECT_EQ(text.find("sim: first run"), text.rfind("sim: first run"));
    auto second = text.substr(text.rfind("sim: bar after launch"));
    EXPECT_NE(second.find("\"com.example.crateship\""), std::string::npos) << second;
}

} // namespace
} // namespace trelis
