// The real program with its real helper programs: Ambrel starts both helpers as its children, the
// Hidden helper hosts the Hidden separator of the first-run layout and it is concealed with its
// section, a helper killed from outside is relaunched, and on a quit request Ambrel stops cleanly
// and takes both helpers with it.

#include "core/wire/HelperEvent.h"
#include "core/wire/HelperWire.h"
#include "platform/MessagePortLink.h"
#include "support/ChildModes.h"
#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <regex>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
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

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
    return names;
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The folder a run with `runHome` keeps its ports in: the home's own, or the user's short one
// when the home lies too deep for a socket address (as a clone's test folders may).
fs::path portFolderOf(const fs::path& runHome) {
    const char* before = std::getenv("AMBREL_HOME");
    const std::string kept = before ? before : "";
    ::setenv("AMBREL_HOME", runHome.c_str(), 1);
    const auto path = MessagePortLink::socketPath("app.vesk9.Trelis.link", false);
    if (before) ::setenv("AMBREL_HOME", kept.c_str(), 1);
    else ::unsetenv("AMBREL_HOME");
    return path ? path->parent_path() : fs::path();
}

// Every pid of "helpers: <name> launched pid=N" in the log, in order.
std::vector<pid_t> launches(const std::string& log, const std::string& name) {
    std::vector<pid_t> pids;
    const std::regex line("helpers: " + name + " launched pid=([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        pids.push_back(static_cast<pid_t>(std::stol((*it)[1].str())));
    return pids;
}

// A stand-in for the Hidden helper of another build, whose messages no decoder of this one reads:
// it sends a burst of them on the link port, then announces itself as this build's helper would,
// and stays until its parent has gone.
constexpr std::string_view otherWireHelper = "--helper-of-another-wire";
constexpr int otherWireMessages = 400;
const test::ChildMode otherWireHelperMode{
    [](int argc, char** argv) { return argc == 2 && argv[1] == otherWireHelper; },
    [](int, char**) {
        const std::vector<std::uint8_t> unreadable{'{', 'v', '2', '}'};
        for (int n = 0; n < otherWireMessages; ++n) (void)MessagePortLink::send(unreadable, "app.vesk9.Trelis.link");
        if (auto ready = HelperWire::encode(HelperEvent{HelperEvent::Ready{"app.vesk9.Trelis.items.hidden"}}))
            (void)MessagePortLink::send(*ready, "app.vesk9.Trelis.link");
        const pid_t parent = ::getppid();
        for (int n = 0; n < 1200 && ::kill(parent, 0) == 0; ++n) std::this_thread::sleep_for(50ms);
        return 0;
    }};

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
        std::string path = runProgram.string();
        std::string demoOption = "--demo", demoFolder = demo.string();
        char* argv[] = {path.data(), demoOption.data(), demoFolder.data(), nullptr};
        ASSERT_EQ(::posix_spawn(&ambrel, path.c_str(), &actions, &attributes, argv, environ), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }

    // Starts Ambrel and waits until both helpers, launched once each, have announced themselves;
    // keeps their numbers in `hidden` and `always` (and as strays).
    void startWithHelpers(bool ownGroup = false) {
        start(ownGroup);
        ASSERT_GT(ambrel, 0);
        ASSERT_TRUE(bothHelpersReady()) << log();
        const auto hiddenLaunches = launches(log(), "AmbrelItems-Hidden");
        const auto alwaysLaunches = launches(log(), "AmbrelItems-AlwaysHidden");
        ASSERT_EQ(hiddenLaunches.size(), 1u) << log();
        ASSERT_EQ(alwaysLaunches.size(), 1u) << log();
        hidden = hiddenLaunches[0];
        always = alwaysLaunches[0];
        strays = {hidden, always};
    }

    // Leaves the Hidden helper of a run killed under it (stopped at the time, so it never saw its
    // parent go) holding its port, does `meanwhile`, then starts `next`; the next run must end it
    // and start its own, which hosts the Hidden separator.
    void leaveAHelperOverAndStart(const fs::path& next, const std::function<void()>& meanwhile = {}) {
        ASSERT_NO_FATAL_FAILURE(startWithHelpers());
        const pid_t leftover = hidden;
        ASSERT_EQ(::kill(leftover, SIGSTOP), 0);
        ASSERT_EQ(::kill(ambrel, SIGKILL), 0);
        ASSERT_EQ(::waitpid(ambrel, nullptr, 0), ambrel);
        ambrel = -1;
        ASSERT_TRUE(eventually([&] { return gone(always); }));
        ASSERT_FALSE(gone(leftover));
        if (meanwhile) meanwhile();

        fs::remove(logFile);
        runProgram = next;
        ASSERT_NO_FATAL_FAILURE(startWithHelpers());
        strays.push_back(leftover);
        EXPECT_THAT(log(), HasSubstr("helpers: AmbrelItems-Hidden pid=" + std::to_string(leftover) +
                                     " predates this Trelis — replacing"));
        EXPECT_TRUE(eventually([&] { return gone(leftover); }));
        EXPECT_NE(hidden, leftover);
        EXPECT_TRUE(eventually([&] { return log().find("helpers: AmbrelItems-Hidden hosts " + hiddenSeparator) != std::string::npos; }))
            << log();
        EXPECT_THAT(log(), Not(HasSubstr("giving up")));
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
    fs::path runProgram = program;
    pid_t ambrel = -1;
    pid_t hidden = -1;
    pid_t always = -1;
    std::vector<pid_t> strays;  // helpers to end should the test stop half-way
};

TEST_F(AmbrelHelpersTest, HelpersRunAsChildrenHostTheHiddenSeparatorComeBackAfterADeathAndEndWithAmbrel) {
    // Both helpers are launched by Ambrel and announce themselves.
    ASSERT_NO_FATAL_FAILURE(startWithHelpers());
    EXPECT_EQ(parentOf(hidden), ambrel);
    EXPECT_EQ(parentOf(always), ambrel);
    EXPECT_EQ(fs::canonical("/proc/" + std::to_string(hidden) + "/exe"),
              fs::canonical(helpers / "AmbrelItems-Hidden.app/Contents/MacOS/AmbrelItems-Hidden"));

    // The Hidden separator sits on the bar as the Hidden helper's item, and the launch pass puts it
    // away with the Hidden section (on a fresh home, once the demo has walked the onboarding).
    ASSERT_TRUE(eventually([&] { return log().find("sim: bar after launch — ") != std::string::npos; }, 90s)) << log();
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

// Helpers started by hand, as a user at a shell would, with no usable parent number or one that
// names Ambrel itself: each follows its shell (here, this test), the process that really started
// it, so none is a copy of Ambrel's helper. Each finds the port taken and ends; Ambrel's helper
// serves on and is never relaunched.
TEST_F(AmbrelHelpersTest, AHelperStartedByHandLeavesAmbrelsHelperAlone) {
    ASSERT_NO_FATAL_FAILURE(startWithHelpers());

    const fs::path hiddenProgram = helpers / "AmbrelItems-Hidden.app/Contents/MacOS/AmbrelItems-Hidden";
    const std::string ambrelNumber = std::to_string(ambrel);
    const std::vector<std::optional<std::string>> values{std::nullopt, "abc",        "0",          "1",
                                                         ambrelNumber, ambrelNumber, ambrelNumber, ambrelNumber};
    int n = 0;
    for (const auto& value : values) {
        const auto said = home.path() / ("by-hand-" + std::to_string(n++) + ".log");
        const pid_t byHand = test::startHelper(hiddenProgram, value, said, {{"AMBREL_HOME", (demo / "home").string()}});
        ASSERT_GT(byHand, 0);
        strays.push_back(byHand);
        int status = 0;
        EXPECT_TRUE(eventually([&] { return ::waitpid(byHand, &status, WNOHANG) == byHand; }))
            << value.value_or("<unset>") << ": " << readFile(said);
        EXPECT_THAT(readFile(said), HasSubstr("TrelisItems: port app.vesk9.Trelis.items.hidden taken — exiting"));
        EXPECT_THAT(readFile(said), Not(HasSubstr("terminating a duplicate")));
        EXPECT_FALSE(gone(hidden)) << value.value_or("<unset>");
    }
    EXPECT_EQ(launches(log(), "AmbrelItems-Hidden").size(), 1u) << log();
    EXPECT_THAT(log(), Not(HasSubstr("AmbrelItems-Hidden died")));
}

// A symbolic link left where the helpers' lines go does not stop the helpers: it is set aside, said
// once on standard error, and the helpers start and write to a file of the program's own.
TEST_F(AmbrelHelpersTest, ALinkInPlaceOfTheHelpersLogDoesNotStopTheHelpers) {
    fs::create_directories(helperLines.parent_path());
    const fs::path elsewhere = home.path() / "elsewhere.txt";
    fs::create_symlink(elsewhere, helperLines);
    ASSERT_NO_FATAL_FAILURE(startWithHelpers());
    EXPECT_THAT(log(), Not(HasSubstr("launch failed")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(helperLines)));
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(eventually([&] { return readFile(helperLines).find("ready, parent") != std::string::npos; }));
    const auto said = readFile(errors);
    const std::string line = helperLines.string() + " is a symbolic link — set aside as helpers.log.link";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
}

// A second copy started while one runs wins (the newest copy does) and the first quits in its
// favour; on its way out the first leaves the status bar's socket, now the second's, alone, so the
// second copy's helpers reach the bar and show their items.
TEST_F(AmbrelHelpersTest, AQuittingFirstCopyLeavesTheSecondCopysStatusBar) {
    ASSERT_NO_FATAL_FAILURE(startWithHelpers());

    const pid_t second = test::launch(program, {"--demo", demo.string()}, errors);
    ASSERT_GT(second, 0);
    strays.push_back(second);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(ambrel, &status, WNOHANG) == ambrel; }, 30s)) << log();
    ambrel = -1;
    // The second copy's own Hidden helper joins the bar.
    ASSERT_TRUE(eventually([&] {
        const auto text = log();
        const auto pids = launches(text, "AmbrelItems-Hidden");
        return pids.size() > 1 &&
               text.find("statusbar: pid " + std::to_string(pids.back()) + " joined as app.vesk9.Trelis.items.hidden") !=
                   std::string::npos;
    }, 30s)) << log() << readFile(errors) << test::describeProcess(second);
    for (auto pid : launches(log(), "AmbrelItems-Hidden")) strays.push_back(pid);
    for (auto pid : launches(log(), "AmbrelItems-AlwaysHidden")) strays.push_back(pid);
    ::kill(second, SIGTERM);
    EXPECT_TRUE(eventually([&] { return ::waitpid(second, nullptr, WNOHANG) == second; }));
}

// Several plain starts at almost the same moment while a copy runs: the newest wins, every other
// copy quits, and the survivor still serves the status bar at its address, so its helpers join
// the bar. (A copy that lost used to bind the address on its way in and leave a dead socket there.)
TEST_F(AmbrelHelpersTest, SeveralStartsAtOnceLeaveTheSurvivorServingItsHelpers) {
    ASSERT_NO_FATAL_FAILURE(startWithHelpers());

    const char* kept = std::getenv("AMBREL_HOME");
    const std::string before = kept ? kept : "";
    ::setenv("AMBREL_HOME", (demo / "home").c_str(), 1);
    std::vector<pid_t> copies{ambrel};
    for (int n = 0; n < 6; ++n) copies.push_back(test::launch(program, {}, errors));
    ::setenv("AMBREL_HOME", before.c_str(), 1);
    for (auto pid : copies) {
        ASSERT_GT(pid, 0);
        strays.push_back(pid);
    }
    ambrel = -1;

    std::set<pid_t> running(copies.begin(), copies.end());
    ASSERT_TRUE(eventually([&] {
        for (auto it = running.begin(); it != running.end();)
            it = ::waitpid(*it, nullptr, WNOHANG) == *it ? running.erase(it) : std::next(it);
        return running.size() == 1;
    }, 60s)) << running.size() << " copies still running\n" << log() << [&] {
        std::string states;
        for (auto pid : running) states += test::describeProcess(pid);
        return states;
    }();
    const pid_t survivor = *running.begin();
    ambrel = survivor;

    // The survivor's own Hidden helper reaches the bar at its address.
    ASSERT_TRUE(eventually([&] {
        const auto text = log();
        for (auto pid : launches(text, "AmbrelItems-Hidden"))
            if (parentOf(pid) == survivor &&
                text.find("statusbar: pid " + std::to_string(pid) + " joined as app.vesk9.Trelis.items.hidden") !=
                    std::string::npos)
                return true;
        return false;
    }, 30s)) << log() << readFile(errors) << test::describeProcess(survivor);
    for (auto pid : launches(log(), "AmbrelItems-Hidden")) strays.push_back(pid);
    for (auto pid : launches(log(), "AmbrelItems-AlwaysHidden")) strays.push_back(pid);
}

// A SIGTERM to the whole process group (a terminal's job control, a service manager) reaches
// Ambrel and both helpers at once: Ambrel quits and relaunches neither helper on the way out.
TEST_F(AmbrelHelpersTest, ASignalToTheWholeGroupQuitsWithoutRelaunchingTheHelpers) {
    ASSERT_NO_FATAL_FAILURE(startWithHelpers(true));

    ASSERT_EQ(::kill(-ambrel, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(ambrel, &status, WNOHANG) == ambrel; })) << log();
    ambrel = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto text = log();
    EXPECT_EQ(launches(text, "AmbrelItems-Hidden").size(), 1u) << text;
    EXPECT_EQ(launches(text, "AmbrelItems-AlwaysHidden").size(), 1u) << text;
    EXPECT_TRUE(eventually([&] { return gone(hidden) && gone(always); }));
}

// A launched helper whose every message fails the checks (one of another build) is said once per
// interval with the count of the rest, as a stranger is, never one line per message.
TEST_F(AmbrelHelpersTest, AHelperOfAnotherWireIsCountedNotSaidPerMessage) {
    const fs::path copy = test::copyOfTheBuiltBundle(home.path() / "OtherWire");
    const fs::path standIn =
        copy.parent_path().parent_path() / "Helpers" / "AmbrelItems-Hidden.app" / "Contents" / "MacOS" / "AmbrelItems-Hidden";
    fs::remove(standIn);
    std::ofstream(standIn) << "#!/bin/sh\nexec '" << fs::read_symlink("/proc/self/exe").string() << "' "
                           << otherWireHelper << "\n";
    fs::permissions(standIn, fs::perms::owner_all);
    runProgram = copy;
    start();
    ASSERT_GT(ambrel, 0);
    ASSERT_TRUE(eventually([&] { return log().find("helpers: AmbrelItems-Hidden ready") != std::string::npos; }, 30s))
        << log();
    for (auto pid : launches(log(), "AmbrelItems-Hidden")) strays.push_back(pid);
    for (auto pid : launches(log(), "AmbrelItems-AlwaysHidden")) strays.push_back(pid);
    const auto text = log();
    const std::string line = "helpers: dropped a 4-byte message that fails the message checks";
    std::size_t said = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << text.substr(0, 4000);
}

// The signals whose default action would end the process (a terminal closed under a copy started
// from it sends SIGHUP) end the run as a quit does: its last line, its sockets gone, its helpers
// ended with it. A signal it does nothing with is said once, however often it comes.
TEST_F(AmbrelHelpersTest, SignalsThatWouldEndTheProcessQuitCleanlyAndIgnoredOnesAreSaidOnce) {
    for (const int signo : {SIGHUP, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(sigabbrev_np(signo));
        fs::remove(logFile);
        ASSERT_NO_FATAL_FAILURE(startWithHelpers());
        const fs::path runFolder = portFolderOf(demo / "home");
        ASSERT_FALSE(runFolder.empty());
        ASSERT_TRUE(eventually([&] { return fs::exists(runFolder / "app.vesk9.Trelis.handover.sock"); }, 60s));
        if (signo == SIGHUP) {
            for (const int heeded : {SIGQUIT, SIGUSR1}) {
                const std::string line = std::string("app: SIG") + sigabbrev_np(heeded) + " ignored — ";
                ASSERT_EQ(::kill(ambrel, heeded), 0);
                ASSERT_TRUE(eventually([&] { return log().find(line) != std::string::npos; })) << log();
                ASSERT_EQ(::kill(ambrel, heeded), 0);
            }
        }
        ASSERT_EQ(::kill(ambrel, signo), 0);
        int status = 0;
        ASSERT_TRUE(eventually([&] { return ::waitpid(ambrel, &status, WNOHANG) == ambrel; })) << log();
        ambrel = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const auto text = log();
        EXPECT_THAT(text, HasSubstr("app: terminating"));
        EXPECT_TRUE(eventually([&] { return gone(hidden) && gone(always); }));
        EXPECT_TRUE(eventually([&] { return !fs::exists(runFolder); })) << ::testing::PrintToString(namesIn(runFolder));
        for (const char* heeded : {"app: SIGQUIT ignored", "app: SIGUSR1 ignored"}) {
            const auto first = text.find(heeded);
            EXPECT_EQ(first != std::string::npos, signo == SIGHUP) << heeded;
            if (first != std::string::npos) {
                EXPECT_EQ(text.find(heeded, first + 1), std::string::npos) << heeded;
            }
        }
    }
}

// Every line the helpers write carries its time and the name and number of the helper that wrote
// it, in the form of the program's own log lines.
TEST_F(AmbrelHelpersTest, EveryHelperLineCarriesItsTimeAndTheHelpersNameAndNumber) {
    ASSERT_NO_FATAL_FAILURE(startWithHelpers());
    ASSERT_TRUE(eventually([&] {
        const auto said = readFile(helperLines);
        return said.find("AmbrelItems-Hidden[" + std::to_string(hidden) + "] TrelisItems: hosting ") != std::string::npos &&
               said.find("AmbrelItems-AlwaysHidden[" + std::to_string(always) + "] TrelisItems: hosting ") != std::string::npos;
    })) << readFile(helperLines);
    const std::regex form(R"(^\d\d:\d\d:\d\d\.\d\d\d (AmbrelItems-Hidden|AmbrelItems-AlwaysHidden)\[([0-9]+)\] TrelisItems: .+$)");
    std::istringstream lines(readFile(helperLines));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, form)) << line;
        EXPECT_EQ(std::stol(match[2].str()), match[1].str() == "AmbrelItems-Hidden" ? hidden : always) << line;
    }
    EXPECT_GE(count, 2);
}

// A helper left over from a run killed under it still holds its port; the next run finds it by
// the helper's own entry, ends it and starts its own, which hosts the Hidden separator.
TEST_F(AmbrelHelpersTest, AHelperLeftOverFromAKilledRunIsReplacedByTheNextRun) {
    leaveAHelperOverAndStart(program);
}

// The same when the next run starts from a copy of the application at another place (installed
// again elsewhere): the leftover runs the helper of the other bundle, a program of the same
// identifier.
TEST_F(AmbrelHelpersTest, AHelperLeftOverByACopyOfTheApplicationElsewhereIsReplacedByTheNextRun) {
    leaveAHelperOverAndStart(test::copyOfTheBuiltBundle(home.path() / "Elsewhere"));
}

// The same when the run that left it ran from a copy of the application that was deleted from disk
// while it ran: its helper's program is gone, but it lay where this run's helper lies.
TEST_F(AmbrelHelpersTest, AHelperLeftOverByACopyDeletedWhileItRanIsReplacedByTheNextRun) {
    const fs::path copies = home.path() / "Deleted";
    runProgram = test::copyOfTheBuiltBundle(copies);
    leaveAHelperOverAndStart(program, [&] { fs::remove_all(copies); });
}

// A helper that dies at every launch because another process holds its port (one this run cannot
// confirm as a leftover of its own) is given up on, and the line names that process.
TEST_F(AmbrelHelpersTest, AHelperGivenUpOnNamesTheProcessThatHoldsItsPort) {
    fs::create_directories(demo / "home");
    const char* before = std::getenv("AMBREL_HOME");
    const std::string kept = before ? before : "";
    ::setenv("AMBREL_HOME", (demo / "home").c_str(), 1);
    auto socket = MessagePortLink::socketPath("app.vesk9.Trelis.items.hidden", true);
    if (before) ::setenv("AMBREL_HOME", kept.c_str(), 1);
    else ::unsetenv("AMBREL_HOME");
    ASSERT_TRUE(socket);
    const fs::path lock = fs::path(*socket).replace_extension(".lock");
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    start();
    ASSERT_GT(ambrel, 0);
    const std::string line = "helpers: AmbrelItems-Hidden died 4 times — giving up this session; its port "
                             "app.vesk9.Trelis.items.hidden is held by pid " + std::to_string(::getpid()) + " (";
    const bool said = eventually([&] { return log().find(line) != std::string::npos; }, 60s);
    for (auto pid : launches(log(), "AmbrelItems-Hidden")) strays.push_back(pid);
    for (auto pid : launches(log(), "AmbrelItems-AlwaysHidden")) strays.push_back(pid);
    ::close(held);
    EXPECT_TRUE(said) << log();
}

// The ports of a run (the link port, each helper's, the status bar's socket) live in the home the
// run uses (or, for a home too deep for a socket address, in the user's short folder for that
// home), and nothing of them stays behind once the program and its helpers have ended: neither
// there nor in the user's real home. A crashed run's leftovers do not stop the next run, which
// takes them over and leaves nothing either.
TEST_F(AmbrelHelpersTest, ThePortsLiveInTheRunsHomeAndNothingOfThemStaysAfterItNorAfterACrash) {
    ASSERT_NO_FATAL_FAILURE(startWithHelpers());
    const fs::path runFolder = portFolderOf(demo / "home");
    ASSERT_FALSE(runFolder.empty());
    const std::set<std::string> served{"app.vesk9.Trelis.link.lock",
                                       "app.vesk9.Trelis.link.sock",
                                       "app.vesk9.Trelis.items.hidden.lock",
                                       "app.vesk9.Trelis.items.hidden.sock",
                                       "app.vesk9.Trelis.items.alwaysHidden.lock",
                                       "app.vesk9.Trelis.items.alwaysHidden.sock",
                                       "app.vesk9.Trelis.statusbar.sock",
                                       "app.vesk9.Trelis.handover.lock",
                                       "app.vesk9.Trelis.handover.sock"};
    // The port for links handed over by later starts opens once the launch is done, which may be
    // after the helpers are hosted: on a fresh home, after the demo has walked the onboarding.
    EXPECT_TRUE(eventually([&] { return namesIn(runFolder) == served; }, 60s));
    EXPECT_EQ(namesIn(runFolder), served);
    EXPECT_EQ(modeOf(runFolder), 0700u);

    // A crash of all three leaves the lot.
    for (pid_t pid : {ambrel, hidden, always}) ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(ambrel, nullptr, 0), ambrel);
    ambrel = -1;
    ASSERT_TRUE(eventually([&] { return gone(hidden) && gone(always); }));
    EXPECT_EQ(namesIn(runFolder), served);

    // The next run starts its helpers on the same names and ends without a trace. (Its log starts
    // afresh, so that only its own helpers are read from it.)
    fs::remove(logFile);
    ASSERT_NO_FATAL_FAILURE(startWithHelpers());
    ASSERT_EQ(::kill(ambrel, SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return ::waitpid(ambrel, nullptr, WNOHANG) == ambrel; })) << log();
    ambrel = -1;
    ASSERT_TRUE(eventually([&] { return gone(hidden) && gone(always); }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(runFolder); })) << fs::exists(runFolder);
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        const auto type = fs::symlink_status(entry.path()).type();
        EXPECT_NE(type, fs::file_type::socket) << entry.path();
        EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
    }
}

} // namespace
} // namespace trelis
