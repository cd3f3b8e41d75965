// The program's settings file as other programs leave it: a hard link the first save parts from its
// other names (said once), and a file another program keeps rewriting in place while the program
// starts (a write in progress, never set aside as damaged). Each case runs the real program.

#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trelis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;
using test::readFile;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

// A settings document of another program's keys only, a few kilobytes of them.
std::string documentOfOtherKeys() {
    DefaultsValue::Dictionary keys;
    for (int n = 0; n < 150; ++n) keys["probe-" + std::to_string(n)] = "a value another program keeps here";
    return PropertyList::encodeBinary(DefaultsValue(keys)).value();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class AmbrelSettingsFileTest : public ::testing::Test {
protected:
    void quit() {
        ::kill(ambrel, SIGTERM);
        EXPECT_TRUE(eventually([&] { return ::waitpid(ambrel, nullptr, WNOHANG) == ambrel; }));
        ambrel = -1;
    }

    test::TempHome home;
    const fs::path preferences = home.path() / "Library" / "Preferences";
    const fs::path settings = preferences / "app.vesk9.Trelis.plist";
    const fs::path logFile = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t ambrel = -1;
    const test::EndsWithTheTest endsWithTheTest{ambrel};
};

unsigned long namesOf(const fs::path& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 ? info.st_nlink : 0;
}

// The first save writes a file of its own in the link's place; the log says so once, and the other
// name keeps the document as it was.
TEST_F(AmbrelSettingsFileTest, AHardLinkedSettingsFileIsSaidOnceWhenASaveMakesItAFileOfItsOwn) {
    fs::create_directories(preferences);
    const auto before = documentOfOtherKeys();
    { std::ofstream(settings, std::ios::binary) << before; }
    const fs::path otherName = home.path() / "shared-settings.plist";
    fs::create_hard_link(settings, otherName);
    ambrel = test::launch(program);
    ASSERT_GT(ambrel, 0);
    ASSERT_TRUE(eventually([&] { return namesOf(otherName) == 1; }, 30s)) << readFile(logFile);
    ASSERT_TRUE(eventually([&] { return readFile(logFile).find("start: own items adopted") != std::string::npos; }, 30s));
    quit();
    const auto text = readFile(logFile);
    EXPECT_EQ(occurrences(text, "defaults: " + settings.string() + " is a hard link (one of 2 names of one file) — saved as "
                                "a file of its own; the other names keep the document as it was"),
              1u)
        << text;
    EXPECT_EQ(readFile(otherName), before);
}

// Another program rewrites the file in place again and again (truncate, then write a piece at a
// time) while the program starts: what the program reads meanwhile is a write in progress, not a
// damaged file, and is neither set aside nor said to be unreadable as damage.
TEST_F(AmbrelSettingsFileTest, ASettingsFileRewrittenInPlaceWithoutAPauseIsNotSetAside) {
    fs::create_directories(preferences);
    const auto document = documentOfOtherKeys();
    { std::ofstream(settings, std::ios::binary) << document; }
    std::atomic<bool> writing = true;
    std::thread rewriter([&] {
        const int fd = ::open(settings.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        while (writing) {
            if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) break;
            for (std::size_t done = 0; done < document.size(); done += 64)
                if (::write(fd, document.data() + done, std::min<std::size_t>(64, document.size() - done)) < 0) break;
        }
        ::close(fd);
    });
    ambrel = test::launch(program);
    const bool started = eventually([&] { return readFile(logFile).find("start: ") != std::string::npos; }, 30s);
    writing = false;
    rewriter.join();
    ASSERT_GT(ambrel, 0);
    ASSERT_TRUE(started) << readFile(logFile);
    quit();
    const auto text = readFile(logFile);
    for (const auto& entry : fs::directory_iterator(preferences))
        EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos) << entry.path() << "\n" << text;
    EXPECT_EQ(text.find("— read as empty; the old file is kept as"), std::string::npos) << text;
    EXPECT_EQ(text.find("could not be read when saving"), std::string::npos) << text;
}

} // namespace
} // namespace trelis
