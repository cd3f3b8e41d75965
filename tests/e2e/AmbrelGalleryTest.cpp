// The gallery, run twice at once as a user runs it (`Ambrel --gallery FOLDER`): each run walks the
// demo desktop from a fresh home, writes its numbered pictures and its log into its folder and
// quits; the two folders hold the same pictures, byte for byte, every state a picture of its own.

#include "platform/ProcessTable.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <utility>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace trelis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

// The states the program reaches today, in the gallery's order.
const std::vector<std::string> expected{
    "onboarding-welcome",  "onboarding-access",        "onboarding-allow-screen-recording", "onboarding-access-granted",
    "onboarding-try-it",   "onboarding-tucked",        "onboarding-ready",          "onboarding-ready-dark",
    "concealed",           "reveal-dark",              "command-bar-dark",
    "command-bar-empty",   "command-bar-no-results",   "command-bar-row-hover",     "command-bar-scrolled",
    "command-bar-actions", "command-bar-shortcut-prompt", "command-bar-shortcut-refused", "command-bar-alias-prompt",
    "panel",               "panel-dark",               "panel-always-hidden-open",  "panel-tile-selected",
    "panel-context-menu",  "panel-names",              "panel-drag",                "panel-no-results",
    "panel-row",           "settings-general",         "settings-general-bottom",   "settings-menu-bar",
    "settings-menu-bar-bottom", "settings-panel",      "settings-behavior",         "settings-behavior-bottom",
    "settings-search",     "settings-search-bottom",   "settings-displays",         "settings-thanks",
    "settings-about",      "settings-general-dark",    "settings-menu-bar-dark",    "settings-panel-dark",
    "settings-behavior-dark", "settings-search-dark",  "settings-displays-dark",    "settings-thanks-dark",
    "settings-about-dark", "settings-shortcut-recording",
    "settings-tile-hover", "settings-segment-hover",
    "settings-behavior-without-screen-recording",
    "settings-general-bottom-without-screen-recording", "settings-menu-bar-bottom-without-screen-recording",
    "settings-minimum-width", "settings-search-jump",      "divider-line",
    "panel-chip-and-gear", "panel-column-tip",         "panel-handle",
    "editor-mid-drag",     "editor-apply-pending",     "editor-applying",           "editor-applied",
    "editor-retry",        "editor-overflow-hint",     "editor-separator-options",  "editor-icon-popover",
    "editor-inactive-card", "editor-app-launchers", "editor-drop-icons-here", "editor-before-live", "editor-under-live",
    "live-two-pills",      "live-timer-pill",          "live-reveal",               "settings-update-strip",
    "status-menu",         "settings-shortcut-held-elsewhere", "settings-custom-accent", "settings-attention-dot",
    "editor-icon-popover-dark", "panel-search-caret",
    "panel-nothing-hidden", "panel-closed-apps",        "editor-rule-mark",    "launcher-on-bar",
    "onboarding-recovery",
};

// The pictures of a gallery folder by file name, their bytes as written.
std::map<std::string, std::string> picturesIn(const fs::path& folder) {
    std::map<std::string, std::string> pictures;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png") pictures[entry.path().filename().string()] = test::readFile(entry.path());
    return pictures;
}

// A gallery run ended by kill -9 leaves its temporary home behind; the next run removes every such
// home of this user whose run has ended, and leaves alone the homes of runs still going. So also a
// home whose removal was itself cut short by a kill, its run file already gone: its name tells
// whose it was.
TEST(AmbrelGalleryTest, ALaterRunRemovesTheTemporaryHomesOfRunsThatWereKilled) {
    test::TempHome home;
    const fs::path temporary = home.path() / "tmp";
    fs::create_directories(temporary);
    const auto entryOf = [](pid_t pid) {
        const auto record = ProcessTable::record(pid);
        return std::to_string(pid) + " " + std::to_string(record ? record->startTicks : 0) + " " + std::to_string(::getuid()) + "\n";
    };
    // A run that has ended: a child that is gone by now.
    const pid_t ended = fork();
    if (ended == 0) {
        ::pause();
        _exit(0);
    }
    ASSERT_GT(ended, 0);
    const std::string endedEntry = entryOf(ended);
    const auto endedRecord = ProcessTable::record(ended);
    ASSERT_TRUE(endedRecord);
    kill(ended, SIGKILL);
    waitpid(ended, nullptr, 0);
    const fs::path killed = temporary / "ambrel-gallery-Aaaaaa", going = temporary / "ambrel-gallery-Bbbbbb";
    for (const auto& [folder, entry] : {std::pair{killed, endedEntry}, std::pair{going, entryOf(::getpid())}}) {
        fs::create_directories(folder / "Library");
        std::ofstream(folder / ".gallery-run") << entry;
    }
    const fs::path cut =
        temporary / ("ambrel-gallery-" + std::to_string(ended) + "-" + std::to_string(endedRecord->startTicks) + "-Cccccc");
    fs::create_directories(cut / "Library" / "Preferences");
    std::ofstream(cut / "Library" / "Preferences" / "app.vesk9.Trelis.plist") << "left";

    ::setenv("TMPDIR", temporary.c_str(), 1);
    pid_t run = test::launch(program, {"--gallery", (home.path() / "pictures").string()});
    ::unsetenv("TMPDIR");
    ASSERT_GT(run, 0);
    const test::EndsWithTheTest endsWithTheTest{run};
    const auto others = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(temporary)) count += entry.path() != going ? 1 : 0;
        return count;
    };
    // The killed run's home goes, this run makes its own.
    EXPECT_TRUE(test::eventually([&] { return !fs::exists(killed) && !fs::exists(cut) && others() == 1; })) << others();
    EXPECT_TRUE(fs::exists(going));
    kill(run, SIGKILL);
    waitpid(run, nullptr, 0);
    run = -1;
}

TEST(AmbrelGalleryTest, TwoRunsWriteTheSameNumberedPictureOfEveryStateAndQuit) {
    test::TempHome home;
    const fs::path first = home.path() / "first", second = home.path() / "second";
    std::vector<pid_t> runs;
    for (const auto& folder : {first, second}) runs.push_back(test::launch(program, {"--gallery", folder.string()}));
    const test::EndsWithTheTest endFirst{runs[0]}, endSecond{runs[1]};
    // Each run is seven minutes of virtual time and bound by its processor: it draws every window,
    // the program's captures and its 83 pictures at the display's 2× scale and encodes them. Alone
    // a run takes about 35 s in the release tree; with 54 pictures it took 150 s under the
    // sanitizers, and two at once beside the other sanitizer shards 255 s; beside 16 busy processes
    // three to four times that. The limit leaves room for that, inside the runner's 1800 s for the
    // whole shard.
    constexpr auto galleryLimit = 1500s;
    for (pid_t& pid : runs) {
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(test::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, galleryLimit));
        pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the gallery quits by itself when done";
    }

    const auto pictures = picturesIn(first);
    const auto log = test::readFile(first / "ambrel.log");
    EXPECT_NE(log.find("gallery: done, " + std::to_string(expected.size()) + " pictures"), std::string::npos) << log;
    EXPECT_EQ(log.find("gallery: no \""), std::string::npos) << "every control the gallery presses is there";
    ASSERT_EQ(pictures.size(), expected.size());
    std::size_t number = 0;
    for (const auto& [name, bytes] : pictures) {
        const auto& state = expected[number++];
        EXPECT_EQ(name, (number < 10 ? "0" : "") + std::to_string(number) + "-" + state + ".png");
        EXPECT_FALSE(bytes.empty()) << name;
    }

    // Virtual time, the same first run and the same steps: the same bytes on every run, also
    // where the helper programs (real processes, started at once by both runs) bring their items
    // onto the bar.
    const auto again = picturesIn(second);
    ASSERT_EQ(again.size(), pictures.size());
    for (const auto& [name, bytes] : pictures) {
        const auto found = again.find(name);
        ASSERT_NE(found, again.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs between two runs";
    }

    // Each state looks different from every other one.
    std::map<std::string, std::string> byContent;
    for (const auto& [name, bytes] : pictures) {
        const auto [at, fresh] = byContent.emplace(bytes, name);
        EXPECT_TRUE(fresh) << name << " shows the same as " << at->second;
    }
    // The first-run bar shows put-away icons among the visible ones; the program has put them left
    // of its chevron before the reveal is pictured, so Hidden comes out where its section is.
    const auto grouped = log.find("group: no strays");
    const auto revealed = log.find("10-reveal-dark.png");
    ASSERT_NE(revealed, std::string::npos) << log;
    EXPECT_LT(grouped, revealed) << "the reveal is pictured before the strays are moved";
    // Each picture is said to be written under the name it has in the folder, the second start's
    // last one too.
    for (const auto& [name, bytes] : pictures)
        EXPECT_NE(log.find("sim: picture written to " + (first / name).string()), std::string::npos) << name;
    for (std::size_t at = log.find("picture written to "); at != std::string::npos; at = log.find("picture written to ", at + 1)) {
        const auto end = log.find('\n', at);
        const fs::path written = log.substr(at + 19, end - at - 19);
        EXPECT_TRUE(pictures.contains(written.filename().string())) << written;
    }
    // The log stays with the pictures, whole to the run's last line.
    EXPECT_NE(log.find("app: terminating"), std::string::npos);
}

} // namespace
} // namespace trelis
