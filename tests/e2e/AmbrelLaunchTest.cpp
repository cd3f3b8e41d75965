// The real program on its simulated desktop: it starts, conceals the Hidden and Always Hidden
// sections with the chevron on the bar, and stops cleanly on a quit request (SIGTERM).

#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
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
    pid_t launch(const std::vector<std::string>& arguments) {
        const pid_t pid = test::launch(program, arguments);
        if (pid > 0) launched.push_back(pid);
        return pid;
    }
    // A run a failed check left behind ends with the test: it would otherwise hold the test's
    // output open, and the test runner with it.
    void TearDown() override {
        for (pid_t pid : launched)
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
    }
    // A fresh home's run walks the onboarding before it puts the sections away, which takes a
    // while under the sanitizers.
    static constexpr auto launchLimit = std::chrono::seconds(90);
    // The demo keeps its own home inside its folder.
    std::string log() const { return readFile(demo / "home" / "Library" / "Logs" / "Ambrel" / "ambrel.log"); }

    test::TempHome home;
    const fs::path demo = home.path() / "demo";
    std::vector<pid_t> launched;
};

TEST_F(AmbrelLaunchTest, ConcealsTheHiddenSectionsAndStopsCleanlyOnAQuitRequest) {
    const fs::path picture = home.path() / "bar.png";
    pid_t pid = launch({"--demo", demo.string(), "--screenshot", picture.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return log().find("sim: bar after launch") != std::string::npos; }, launchLimit)) << log();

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

// A FIFO or a folder left where the log goes neither holds the program (a FIFO without a reader
// would block its open for ever, and with it the end of the run) nor silences it: it is set
// aside, standard error says so once, and the log goes on in a file of the program's own.
TEST_F(AmbrelLaunchTest, AFIFOOrAFolderInPlaceOfTheLogIsSetAsideAndTheLogGoesOn) {
    struct Case {
        const char* kind;
        std::function<void(const fs::path&)> make;
        fs::file_type type;
        const char* suffix;
    };
    const std::vector<Case> cases{
        {"FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, fs::file_type::fifo, ".fifo"},
        {"directory",
         [](const fs::path& file) {
             fs::create_directories(file);
             std::ofstream(file / "inside.txt") << "kept\n";
         },
         fs::file_type::directory, ".dir"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.kind);
        test::TempHome run;
        const fs::path logs = run.path() / "Library" / "Logs" / "Ambrel";
        const fs::path file = logs / "ambrel.log";
        fs::create_directories(logs);
        ASSERT_NO_FATAL_FAILURE(each.make(file));
        const fs::path errors = run.path() / "stderr.txt";
        // Read only once it is a file: opening a FIFO would hold this test instead.
        const auto text = [&] { return fs::is_regular_file(fs::symlink_status(file)) ? readFile(file) : std::string(); };

        const pid_t pid = test::launch(program, {}, errors);
        ASSERT_GT(pid, 0);
        launched.push_back(pid);
        ASSERT_TRUE(eventually([&] { return text().find("app: launched") != std::string::npos; })) << readFile(errors);
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_TRUE(eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) << "SIGTERM ends it";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_NE(text().find("app: terminating"), std::string::npos);
        EXPECT_EQ(fs::symlink_status(file.string() + each.suffix).type(), each.type);
        const auto said = readFile(errors);
        const std::string line = file.string() + " is a " + each.kind + " — set aside as ambrel.log" + each.suffix;
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
    }
}

// A run killed while it tried its home left an empty probe file in a folder; the next start
// removes those of runs that have ended, and leaves one of a live process alone.
TEST_F(AmbrelLaunchTest, ProbeFilesOfEndedRunsGoAtTheNextStart) {
    const pid_t ended = test::startSleeper();
    ASSERT_GT(ended, 0);
    ::kill(ended, SIGKILL);
    ::waitpid(ended, nullptr, 0);
    const fs::path preferences = home.path() / "Library" / "Preferences";
    const fs::path logs = home.path() / "Library" / "Logs" / "Ambrel";
    std::vector<fs::path> left, live;
    for (const auto& folder : {preferences, logs}) {
        fs::create_directories(folder);
        left.push_back(folder / (".probe-" + std::to_string(ended)));
        live.push_back(folder / (".probe-" + std::to_string(::getpid())));
        std::ofstream(left.back()).close();
        std::ofstream(live.back()).close();
    }
    const pid_t pid = launch({});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return readFile(logs / "ambrel.log").find("app: launched") != std::string::npos; }));
    for (const auto& file : left) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : live) EXPECT_TRUE(fs::exists(file)) << file;
    quit(pid);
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
        }, launchLimit));
        kill(pid, SIGINT);
        int status = 0;
        ASSERT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    }
    auto text = log();
    // The layout is seeded once; the second run reads it back and conceals the same icons.
    EXPECT_EQ(text.find("sim: first run"), text.rfind("sim: first run"));
    auto second = text.substr(text.rfind("sim: bar after launch"));
    EXPECT_NE(second.find("\"com.example.crateship\""), std::string::npos) << second;
}

// "HH:MM:SS" as seconds since midnight.
int secondOfDay(const std::string& time) {
    return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
}

// The demo's clock starts afresh on every run, so each run in the same folder begins its log with
// a line that marks it, stamped and dated by the wall clock, before anything of its virtual time.
TEST_F(AmbrelLaunchTest, EachRunOfTheDemoBeginsItsLogWithALineOfItsOwn) {
    std::vector<pid_t> runs;
    for (int run = 0; run < 2; ++run) {
        const pid_t pid = launch({"--demo", demo.string()});
        ASSERT_GT(pid, 0);
        runs.push_back(pid);
        ASSERT_TRUE(eventually([&] { return log().find("pid " + std::to_string(pid) + ", started ") != std::string::npos; }))
            << log();
        quit(pid);
    }
    const auto text = log();
    const std::regex mark(R"((\d\d:\d\d:\d\d)\.\d\d\d app: new run — Ambrel [^ ]+ \([^)]+\), pid ([0-9]+), started )"
                          R"(\d{4}-\d\d-\d\d (\d\d:\d\d:\d\d) [+-]\d{4}\n[^\n]+ app: launched\n)");
    std::vector<pid_t> marked;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), mark); it != std::sregex_iterator(); ++it) {
        marked.push_back(static_cast<pid_t>(std::stol((*it)[2].str())));
        const auto stamp = secondOfDay((*it)[1].str()), started = secondOfDay((*it)[3].str());
        EXPECT_LE((stamp - started + 86400) % 86400, 1) << "stamped by the wall clock: " << it->str();
    }
    EXPECT_EQ(marked, runs) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\d\d:\d\d:\d\d\.\d\d\d app: new run)"))) << text;
}

// A quit request sent the moment a run has begun, while it is still starting, is answered like
// any other: the run ends by itself, cleanly, and says so in its log.
TEST_F(AmbrelLaunchTest, AQuitRequestSentAsTheRunBeginsEndsItCleanly) {
    for (int run = 0; run < 3; ++run) {
        const pid_t pid = launch({"--demo", demo.string()});
        ASSERT_GT(pid, 0);
        const std::string mark = "pid " + std::to_string(pid) + ", started ";
        // Watched closely, so the request lands while the run is still starting.
        const auto deadline = std::chrono::steady_clock::now() + 15s * test::realTimeScale;
        while (log().find(mark) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(200us);
        ASSERT_NE(log().find(mark), std::string::npos) << log();
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_TRUE(eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const auto text = log();
        const auto thisRun = text.substr(text.find(mark));
        EXPECT_NE(thisRun.find("app: terminating"), std::string::npos) << thisRun;
    }
}

// A damaged settings file found by the demo is set aside and reported as the start reports it,
// and the run is not taken for a first one: it plays with the defaults.
TEST_F(AmbrelLaunchTest, ADamagedSettingsFileIsReportedByTheDemoAndTheRunIsNoFirstRun) {
    const fs::path preferences = demo / "home" / "Library" / "Preferences";
    fs::create_directories(preferences);
    const fs::path settings = preferences / "app.vesk9.Trelis.plist";
    { std::ofstream(settings) << "not a property list"; }
    const pid_t pid = launch({"--demo", demo.string()});
    ASSERT_GT(pid, 0);
    const std::string damaged = "defaults: " + settings.string() + " could not be read (";
    ASSERT_TRUE(eventually([&] { return log().find("sim: bar after launch") != std::string::npos; }, launchLimit)) << log();
    quit(pid);
    const auto text = log();
    const auto reported = text.find(damaged);
    ASSERT_NE(reported, std::string::npos) << text;
    const auto line = text.substr(reported, text.find('\n', reported) - reported);
    EXPECT_NE(line.find("— read as empty; the old file is kept as " + settings.string() + ".damaged-"), std::string::npos)
        << line;
    EXPECT_EQ(text.find("sim: first run"), std::string::npos) << text;
    EXPECT_NE(text.find("sim: the stored settings are damaged — the demo plays with the defaults"), std::string::npos)
        << text;
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(preferences))
        keptAside = keptAside || (entry.path().filename().string().starts_with("app.vesk9.Trelis.plist.damaged-") &&
                                  readFile(entry.path()) == "not a property list");
    EXPECT_TRUE(keptAside);
}

} // namespace
} // namespace trelis
