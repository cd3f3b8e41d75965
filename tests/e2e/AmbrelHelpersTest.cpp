// The real program with its real helper programs: Ambrel starts both helpers as its children, the
// Hidden helper hosts the Hidden separator of the first-run layout and it is concealed with its
// section, a helper killed from outside is relaunched, and on a quit request Ambrel stops cleanly
// and takes both helpers with it.

#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace trelis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using test::eventually;
using test::readFile;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";
const fs::path helpers = test::builtBundle() / "Contents" / "Helpers";

// The seeded Hidden separator, as the Hidden helper hosts it.
const std::string hiddenSeparator = "Trelis.Separator.5EED0000-0000-4000-8000-000000000001";

// The parent of a live process from the process table; none once it is gone or a zombie.
std::optional<pid_t> parentOf(pid_t pid) {
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X') return std::nullopt;
    return static_cast<pid_t>(std::stol(stat.substr(close + 4)));
}

bool gone(pid_t pid) { return !parentOf(pid); }

// Every pid of "helpers: <name> launched pid=N" in the log, in order.
std::vector<pid_t> launches(const std::string& log, const std::string& name) {
    std::vector<pid_t> pids;
    const std::regex line("helpers: " + name + " launched pid=([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        pids.push_back(static_cast<pid_t>(std::stol((*it)[1].str())));
    return pids;
}

class AmbrelHelpersTest : public ::testing::Test {
protected:
    ~AmbrelHelpersTest() override {
        for (auto pid : strays)
            if (!gone(pid)) ::kill(pid, SIGKILL);
        if (ambrel > 0 && ::waitpid(ambrel, nullptr, WNOHANG) == 0) {
            ::kill(ambrel, SIGKILL);
            ::waitpid(ambrel, nullptr, 0);
        }
    }

    // Starts Ambrel's demo (whose layout hides a separator in each section) with its standard error
    // (and so its helpers') in `errors`; in a process group of its own when asked, as a shell
    // starts a job.
    void start(bool ownGroup = false) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        std::string path = program.string();
        std::string demoOption = "--demo", demoFolder = demo.string();
        char* argv[] = {path.data(), demoOption.data(), demoFolder.data(), nullptr};
        ASSERT_EQ(::posix_spawn(&ambrel, path.c_str(), &actions, &attributes, argv, environ), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string log() const { return readFile(logFile); }
    // Both helpers launched by Ambrel have announced themselves.
    bool bothHelpersReady() const {
        return eventually([&] {
            auto text = log();
            return text.find("helpers: AmbrelItems-Hidden ready") != std::string::npos &&
                   text.find("helpers: AmbrelItems-AlwaysHidden ready") != std::string::npos;
        }, 20s);
    }

    test::TempHome home;
    const fs::path demo = home.path() / "demo";
    const fs::path logFile = demo / "home" / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    const fs::path errors = home.path() / "stderr.log";
    const fs::path helperLines = demo / "home" / "Library" / "Logs" / "Ambrel" / "helpers.log";
    pid_t ambrel = -1;
    std::vector<pid_t> strays;  // helpers to end should the test stop half-way
};

TEST_F(AmbrelHelpersTest, HelpersRunAsChildrenHostTheHiddenSeparatorComeBackAfterADeathAndEndWithAmbrel) {
    start();
    ASSERT_GT(ambrel, 0);

    // Both helpers are launched by Ambrel and announce themselves.
    ASSERT_TRUE(bothHelpersReady()) << log();
    auto hiddenPIDs = launches(log(), "AmbrelItems-Hidden");
    auto alwaysPIDs = launches(log(), "AmbrelItems-AlwaysHidden");
    ASSERT_EQ(hiddenPIDs.size(), 1u) << log();
    ASSERT_EQ(alwaysPIDs.size(), 1u) << log();
    const pid_t hidden = hiddenPIDs[0];
    const pid_t always = alwaysPIDs[0];
    strays = {hidden, always};
    EXPECT_EQ(parentOf(hidden), ambrel);
    EXPECT_EQ(parentOf(always), ambrel);
    EXPECT_EQ(fs::canonical("/proc/" + std::to_string(hidden) + "/exe"),
              fs::canonical(helpers / "AmbrelItems-Hidden.app/Contents/MacOS/AmbrelItems-Hidden"));

    // The Hidden separator sits on the bar as the Hidden helper's item, and the launch pass puts it
    // away with the Hidden section.
    ASSERT_TRUE(eventually([&] { return log().find("sim: bar after launch — ") != std::string::npos; }, 30s)) << log();
    auto text = log();
    EXPECT_THAT(text, HasSubstr("statusbar: pid " + std::to_string(hidden) + " joined as app.vesk9.Trelis.items.hidden"));
    EXPECT_THAT(text, HasSubstr("helpers: AmbrelItems-Hidden hosts " + hiddenSeparator));
    EXPECT_THAT(text, Not(HasSubstr("helpers: not every item hosted")));
    const auto bar = text.substr(text.find("sim: bar after launch — "));
    const auto concealed = bar.substr(0, bar.find('\n'));
    EXPECT_THAT(concealed, HasSubstr("\"app.vesk9.Trelis.items.hidden\""));

    // A helper killed from outside is relaunched, again as Ambrel's child, and hosts its item again.
    ASSERT_EQ(::kill(hidden, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return launches(log(), "AmbrelItems-Hidden").size() == 2; })) << log();
    text = log();
    EXPECT_THAT(text, HasSubstr("helpers: AmbrelItems-Hidden pid=" + std::to_string(hidden) + " terminated"));
    EXPECT_THAT(text, HasSubstr("helpers: AmbrelItems-Hidden died — relaunching"));
    const pid_t relaunched = launches(text, "AmbrelItems-Hidden")[1];
    strays.push_back(relaunched);
    EXPECT_NE(relaunched, hidden);
    EXPECT_EQ(parentOf(relaunched), ambrel);
    EXPECT_TRUE(gone(hidden));  // collected by Ambrel, no zombie left
    ASSERT_TRUE(eventually([&] {
        auto again = log();
        auto at = again.find("helpers: AmbrelItems-Hidden launched pid=" + std::to_string(relaunched));
        return at != std::string::npos && again.find("helpers: AmbrelItems-Hidden hosts " + hiddenSeparator, at) != std::string::npos;
    })) << log();

    // A quit request: Ambrel answers it and exits cleanly; the helpers see their parent go and end.
    ASSERT_EQ(::kill(ambrel, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(ambrel, &status, WNOHANG) == ambrel; }));
    const pid_t ended = ambrel;
    ambrel = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_THAT(log(), HasSubstr("app: terminating"));
    EXPECT_TRUE(eventually([&] { return gone(relaunched) && gone(always); }));
    const std::string parentGone = "TrelisItems: parent " + std::to_string(ended) + " gone — exiting";
    EXPECT_TRUE(eventually([&] {
        auto said = readFile(helperLines);
        auto first = said.find(parentGone);
        return first != std::string::npos && said.find(parentGone, first + 1) != std::string::npos;
    })) << readFile(helperLines);
    EXPECT_EQ(readFile(errors).find("TrelisItems:"), std::string::npos) << "nothing of the helpers on the terminal";
}

// A SIGTERM to the whole process group (a terminal's job control, a service manager) reaches
// Ambrel and both helpers at once: Ambrel quits and relaunches neither helper on the way out.
TEST_F(AmbrelHelpersTest, ASignalToTheWholeGroupQuitsWithoutRelaunchingTheHelpers) {
    start(true);
    ASSERT_GT(ambrel, 0);
    ASSERT_TRUE(bothHelpersReady()) << log();
    const auto hidden = launches(log(), "AmbrelItems-Hidden");
    const auto always = launches(log(), "AmbrelItems-AlwaysHidden");
    ASSERT_EQ(hidden.size(), 1u);
    ASSERT_EQ(always.size(), 1u);
    strays = {hidden[0], always[0]};

    ASSERT_EQ(::kill(-ambrel, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(ambrel, &status, WNOHANG) == ambrel; })) << log();
    ambrel = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto text = log();
    EXPECT_EQ(launches(text, "AmbrelItems-Hidden").size(), 1u) << text;
    EXPECT_EQ(launches(text, "AmbrelItems-AlwaysHidden").size(), 1u) << text;
    EXPECT_TRUE(eventually([&] { return gone(hidden[0]) && gone(always[0]); }));
}

} // namespace
} // namespace trelis
