/*
 * Checks how the language choice is stored and how a relaunch puts it into effect, using real
 * processes for the latter. The bundle is made with this test program as its executable, so a
 * relaunch starts the same program again, and the two child modes at the end turn that process
 * into the relaunched copy or a sleeper, depending on its arguments. The copy reports through a
 * marker file whose path it inherits in the environment, and the tests poll that file. Process
 * numbers are collected in the fixture, which kills and reaps what is left.
 */
#include "Trelis/startup/AppLanguage.h"

#include "TrelisEngine/TrelisLog.h"
#include "platform/ApplicationLauncher.h"
#include "platform/ApplicationRequests.h"
#include "platform/MainBundle.h"
#include "platform/ModalAlert.h"
#include "platform/ProcessTable.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimMainBundle.h"
#include "sim/SimModalAlerts.h"
#include "support/ChildModes.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it to the spawn call gives the child the
// marker variable.
extern char** environ;

using namespace trelis;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr const char* markerVariable = "AMBREL_TEST_RELAUNCH_MARKER";

// Appending keeps the earlier lines, so "started" is still there once "resumed" arrives. Without
// the variable nothing is written.
void appendMarker(const std::string& text) {
    if (const char* file = std::getenv(markerVariable)) {
        std::ofstream out(file, std::ios::app);
        out << text << "\n";
    }
}

// The new copy that a relaunch starts: notes its arguments, waits as the program does, notes that.
int runRelaunchedCopy(int argc, char** argv) {
    // Skips the program name: a copy told to wait for process 12 with start time 34 writes
    // "started --wait-for-pid=12:34".
    std::string line = "started";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    appendMarker(line);
    const bool ended = ApplicationLauncher::waitForPredecessor(argc, argv, 20s);
    // Whether the predecessor was still there when the wait let this copy go on.
    bool predecessorAlive = false;
    if (auto predecessor = ApplicationLauncher::predecessorArgument(argc, argv)) {
        const auto record = ProcessTable::record(predecessor->pid);
        // A zombie has ended and merely awaits reaping, and another start time means that the
        // number now belongs to a different process; neither counts as the predecessor being
        // alive.
        predecessorAlive = record && !record->zombie && record->startTicks == predecessor->startTicks;
    }
    appendMarker(std::string(ended ? "resumed" : "gave up") + (predecessorAlive ? " early" : ""));
    return 0;
}



// Polls without blocking, so a child that refuses to end cannot hang the test. A result of 0 means
// still running and keeps polling; -1, as for a child already reaped, stops it and gives no
// status.
std::optional<int> reap(std::int32_t pid) {
    int status = 0;
    bool reaped = false;
    test::eventually([&] {
        const auto result = ::waitpid(pid, &status, WNOHANG);
        reaped = result == pid;
        return result != 0;
    });
    if (!reaped) return std::nullopt;
    return status;
}

class AppLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrelisLog::open(home.path());
        // Counts the requests instead of acting on them, so a successful relaunch does not end the
        // test process.
        ApplicationRequests::setTerminateHandler([this] { ++terminateRequests; });
        marker = home.path() / "relaunch-marker";
        ::setenv(markerVariable, marker.c_str(), 1);
        useBundle(home.path() / "Applications" / "Ambrel.app", true);
    }
    void TearDown() override {
        for (auto pid : children) {
            // Signal 0 delivers nothing and just asks whether the process exists. Children that a
            // test has already reaped are normally gone by now, and reaping them again yields no
            // status.
            if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
            reap(pid);
        }
        ::unsetenv(markerVariable);
        ApplicationRequests::setTerminateHandler(nullptr);
        // Opening the log again writes out the queued lines while the temporary home still exists;
        // `home` is destroyed after this method.
        TrelisLog::open(home.path());
    }

    // Clears the folder first, so that a second call for the same path without an executable does
    // not find the one SetUp put there. The symlink is resolved to give the bundle the real path
    // of this test program.
    void useBundle(const std::filesystem::path& folder, bool withExecutable) {
        std::filesystem::remove_all(folder);
        bundle = test::TestBundle::make(folder, {{"CFBundleIdentifier", "app.vesk9.Trelis"}},
                                        withExecutable ? std::filesystem::read_symlink("/proc/self/exe")
                                                       : std::filesystem::path())
                     .folder;
        mainBundle.setPath(bundle);
    }

    std::string log() {
        TrelisLog::open(home.path());  // writes what is queued first
        return test::readFile(home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log");
    }

    std::int32_t startSleeper() {
        // The argument array needs writable character pointers, hence local strings rather than
        // literals; they live until the spawn call has returned.
        std::string self = "/proc/self/exe";
        std::string mode = "--language-sleeper";
        char* argv[] = {self.data(), mode.data(), nullptr};
        pid_t child = 0;
        ::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ);
        children.push_back(child);
        return child;
    }

    test::TempHome home;
    VirtualTime time;
    std::filesystem::path bundle;
    SimMainBundle mainBundle{std::nullopt};
    SimModalAlerts alerts;
    int terminateRequests = 0;
    std::filesystem::path marker;
    std::vector<std::int32_t> children;
};

TEST_F(AppLanguageTest, CasesAndRawValues) {
    const std::vector<std::string> raws{"", "en", "de", "fr", "es", "it", "pt-BR", "ja", "zh-Hans", "ko", "ru"};
    ASSERT_EQ(AppLanguage::allCases().size(), raws.size());
    for (std::size_t i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(toRaw(AppLanguage::allCases()[i]), raws[i]);
        EXPECT_EQ(fromRaw<AppLanguage>(raws[i]), std::optional<AppLanguage>(AppLanguage::allCases()[i]));
    }
    EXPECT_EQ(AppLanguage::allCases().front(), AppLanguage::system);
    // Raw values match exactly: another separator, other capitals, an added region or a leading
    // space gives no language rather than the nearest one.
    for (const char* other : {"pt_BR", "PT-BR", "EN", "zh-hans", "en-US", " en"}) {
        EXPECT_EQ(fromRaw<AppLanguage>(other), std::nullopt) << other;
    }
}

TEST_F(AppLanguageTest, TheCurrentChoiceComesFromTheApplicationsOwnDomainOnly) {
    auto own = UserDefaults::standard();
    // A system-wide list is never a choice of the application.
    UserDefaults::domain("NSGlobalDomain")->set("AppleLanguages", DefaultsValue::Array{std::string("de")});
    EXPECT_EQ(AppLanguage::current(), AppLanguage::system);

    struct Case {
        DefaultsValue stored;
        AppLanguage expected;
    };
    // The first entry of the list decides, so "ja" before "en" gives Japanese. An unknown code, an
    // empty list, an entry that is not text, or a bare string in place of a list falls back to the
    // system language.
    const std::vector<Case> cases{
        {DefaultsValue::Array{std::string("pt-BR")}, AppLanguage::ptBR},
        {DefaultsValue::Array{std::string("ja"), std::string("en")}, AppLanguage::ja},
        {DefaultsValue::Array{std::string("pt_BR")}, AppLanguage::system},
        {DefaultsValue::Array{std::string("PT-BR")}, AppLanguage::system},
        {DefaultsValue::Array{}, AppLanguage::system},
        {DefaultsValue::Array{DefaultsValue(3)}, AppLanguage::system},
        {std::string("de"), AppLanguage::system},
    };
    for (const auto& [stored, expected] : cases) {
        own->set("AppleLanguages", stored);
        EXPECT_EQ(AppLanguage::current(), expected);
    }
    // Without a bundle path the application has no domain of its own to read, so the "de" stored
    // on the next line must not be picked up.
    mainBundle.setPath(std::nullopt);
    own->set("AppleLanguages", DefaultsValue::Array{std::string("de")});
    EXPECT_EQ(AppLanguage::current(), AppLanguage::system);
}

TEST_F(AppLanguageTest, ApplyWritesOneLanguageOrRemovesTheKey) {
    auto own = UserDefaults::standard();
    AppLanguage::apply(AppLanguage::ja);
    EXPECT_EQ(own->stringArray("AppleLanguages"), std::vector<std::string>{"ja"});
    AppLanguage::apply(AppLanguage::system);
    EXPECT_EQ(own->object("AppleLanguages"), std::nullopt);
    // Takes each language through a write and a read; the system choice passes because its key is
    // removed, which reads back as system.
    for (auto language : AppLanguage::allCases()) {
        AppLanguage::apply(language);
        EXPECT_EQ(AppLanguage::current(), language) << toRaw(language);
    }
}

TEST_F(AppLanguageTest, LaterKeepsTheChoiceAndAsksForNothingMore) {
    AppLanguage::apply(AppLanguage::fr);
    // The answer is the index of the button, in the order checked below: 0 is "Relaunch Now" and 1
    // is "Later".
    alerts.setResponder([](const AlertContent&) { return 1; });
    AppLanguage::confirmRelaunch();

    const auto shown = alerts.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().messageText, "Relaunch Ambrel to change its language?");
    EXPECT_EQ(shown.front().informativeText,
              "The new language applies the next time Ambrel opens. Your menu bar layout is kept.");
    EXPECT_EQ(shown.front().buttons, (std::vector<std::string>{"Relaunch Now", "Later"}));
    EXPECT_EQ(UserDefaults::standard()->object(reopenSettingsAfterRelaunchKey), std::nullopt);
    EXPECT_EQ(terminateRequests, 0);
    EXPECT_EQ(AppLanguage::current(), AppLanguage::fr);
}

TEST_F(AppLanguageTest, RelaunchNowStartsANewCopyThatWaitsForThisOneThenQuits) {
    // Characters a shell would act on must reach the new copy as a plain path.
    useBundle(home.path() / "Applications" / "Ambrel $(touch INJECTED); `id`.app", true);
    alerts.setResponder([](const AlertContent&) { return 0; });
    AppLanguage::confirmRelaunch();

    EXPECT_EQ(UserDefaults::standard()->string(reopenSettingsAfterRelaunchKey), "General");
    EXPECT_EQ(terminateRequests, 1);
    ASSERT_TRUE(test::eventually([&] { return test::readFile(marker).find("started") != std::string::npos; }));
    // The copy has to be told both the number and the start time of this process, so the expected
    // argument is built from its own process record.
    const auto self = ProcessTable::record(ProcessTable::currentProcessID());
    ASSERT_TRUE(self.has_value());
    EXPECT_THAT(test::readFile(marker), HasSubstr("started --wait-for-pid=" + std::to_string(self->pid) + ":" +
                                            std::to_string(self->startTicks)));
    // Had a shell run the command in the folder name, `touch` would have left its file in the
    // working directory; the home folder is checked as well.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "INJECTED"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "INJECTED"));
    // The copy waits for this test process, which does not end: the fixture stops it.
    const auto text = log();
    const auto at = text.find("relaunch: started pid ");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 22 characters long, so the substring begins at the process number, and
    // the conversion stops at the first character that is no digit.
    children.push_back(std::stoi(text.substr(at + 22)));
}

TEST_F(AppLanguageTest, ARelaunchThatCannotStartKeepsThisCopyRunning) {
    useBundle(home.path() / "Applications" / "Ambrel.app", false);
    alerts.setResponder([](const AlertContent&) { return 0; });
    AppLanguage::confirmRelaunch();

    // Quitting after a failed start would leave the user with no running copy at all, so no
    // termination may be requested.
    EXPECT_EQ(terminateRequests, 0);
    EXPECT_THAT(log(), HasSubstr("relaunch: could not start " + bundle.string() + " — no executable in " +
                                 bundle.string() + ", staying open"));
    // Written before the attempt: the next launch still opens the General tab.
    EXPECT_EQ(UserDefaults::standard()->string(reopenSettingsAfterRelaunchKey), "General");

    mainBundle.setPath(std::nullopt);
    EXPECT_FALSE(relaunchApp());
    EXPECT_EQ(terminateRequests, 0);
}

TEST_F(AppLanguageTest, TheNewCopyOpensOnlyAfterThePredecessorIsGone) {
    const auto predecessor = startSleeper();
    // The sleeper has to be in the process table before its number is handed over, because the
    // wait argument identifies a process by number and start time together.
    ASSERT_TRUE(test::eventually([&] { return ProcessTable::record(predecessor).has_value(); }));
    auto started = ApplicationLauncher::openNewInstance(bundle, predecessor);
    ASSERT_TRUE(started.has_value()) << started.error();
    children.push_back(*started);
    ASSERT_TRUE(test::eventually([&] { return test::readFile(marker).find("started") != std::string::npos; }));
    // The copy notes whether the predecessor was still alive when its wait ended: a copy that did
    // not wait reads it alive, since the predecessor ends only once the copy has started.
    ::kill(predecessor, SIGTERM);
    ASSERT_TRUE(test::eventually([&] { return test::readFile(marker).find("resumed") != std::string::npos; }));
    // The line break right after the word matters: "resumed early" would contain "resumed" as
    // well.
    EXPECT_THAT(test::readFile(marker), HasSubstr("resumed\n"));
    EXPECT_THAT(test::readFile(marker), Not(HasSubstr("early")));
    // Reaped only now, so while the copy was waiting the killed sleeper was still a zombie of this
    // process. The wait therefore has to accept a zombie as gone, or the copy would not have
    // resumed.
    reap(predecessor);
    auto end = reap(*started);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(WIFEXITED(*end));
    EXPECT_EQ(WEXITSTATUS(*end), 0);
}

TEST_F(AppLanguageTest, TheWaitArgumentNamesOneExactProcess) {
    using ApplicationLauncher::Predecessor;
    auto parse = [](const char* argument) {
        const char* argv[] = {"Ambrel", argument, nullptr};
        return ApplicationLauncher::predecessorArgument(2, argv);
    };
    EXPECT_EQ(parse("--wait-for-pid=12:34"), (Predecessor{12, 34}));
    // In turn: no start time, a negative number, trailing text, no process number, process number
    // zero, and a different option.
    for (const char* bad : {"--wait-for-pid=12", "--wait-for-pid=-3:4", "--wait-for-pid=12:34x", "--wait-for-pid=:4",
                            "--wait-for-pid=0:4", "--other"}) {
        EXPECT_EQ(parse(bad), std::nullopt) << bad;
    }

    // This process with another start time is a reused number: nothing to wait for.
    const auto self = *ProcessTable::record(ProcessTable::currentProcessID());
    // One tick more than the real start time is enough to describe a process that no longer
    // exists, although the number itself is in use.
    const std::string reused = std::string(ApplicationLauncher::waitArgument) + std::to_string(self.pid) + ":" +
                               std::to_string(self.startTicks + 1);
    const char* reusedArgv[] = {"Ambrel", reused.c_str(), nullptr};
    EXPECT_TRUE(ApplicationLauncher::waitForPredecessor(2, reusedArgv, 10s));
    // This very process does not end: the wait gives up at its limit.
    const std::string exact = std::string(ApplicationLauncher::waitArgument) + std::to_string(self.pid) + ":" +
                              std::to_string(self.startTicks);
    const char* exactArgv[] = {"Ambrel", exact.c_str(), nullptr};
    EXPECT_FALSE(ApplicationLauncher::waitForPredecessor(2, exactArgv, 30ms));
}

// Any process started with a well-formed wait argument takes the part of the relaunched copy; a
// malformed one does not match.
const test::ChildMode relaunchedCopy{
    [](int argc, char** argv) { return ApplicationLauncher::predecessorArgument(argc, argv).has_value(); },
    runRelaunchedCopy};
// The sleeper has no handler for SIGTERM, so the signal ends it inside `pause` and the return is
// not reached.
const test::ChildMode sleeper{[](int argc, char** argv) { return argc >= 2 && std::string(argv[1]) == "--language-sleeper"; },
                              [](int, char**) {
                                  ::pause();
                                  return 0;
                              }};

} // namespace

