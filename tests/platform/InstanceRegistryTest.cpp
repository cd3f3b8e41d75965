/*
 * Checks how a running process records itself as a file in a per-application folder under the
 * home. The first three tests make a temporary home before they touch the registry, register the
 * test process, look at the folder or the listing, and unregister. The last one needs no home: it
 * feeds strings straight to the parser.
 */
#include "platform/InstanceRegistry.h"

#include "platform/ProcessTable.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trelis {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would report its own mode. When lstat fails the zeroed struct
// gives 0, which matches neither 0700 nor 0600.
unsigned mode(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(InstanceRegistryTest, FoldersAndEntriesArePrivateAtUmaskZero) {
    test::TempHome home;
    // With a umask of 0 nothing is masked off, so private modes must come from the registry
    // itself. The umask is process-wide, hence it is restored before an assertion can leave the
    // test.
    const mode_t previous = ::umask(0);
    const bool registered = InstanceRegistry::registerCurrentProcess("app.vesk9.Test");
    ::umask(previous);
    ASSERT_TRUE(registered);
    const auto folder = *InstanceRegistry::folder("app.vesk9.Test");
    for (auto at = folder; at != home.path(); at = at.parent_path()) EXPECT_EQ(mode(at), 0700u) << at;
    EXPECT_EQ(mode(folder / std::to_string(ProcessTable::currentProcessID())), 0600u);
    InstanceRegistry::unregisterCurrentProcess("app.vesk9.Test");
}

TEST(InstanceRegistryTest, TemporaryEntriesOfWritersThatAreGoneAreCleanedUp) {
    test::TempHome home;
    const auto folder = *InstanceRegistry::folder("app.vesk9.Test");
    fs::create_directories(folder);
    // Killing alone leaves a zombie that still holds the number; waitpid releases it.
    const pid_t gone = test::startSleeper();
    ::kill(gone, SIGKILL);
    ::waitpid(gone, nullptr, 0);
    const auto stale = folder / ("." + std::to_string(gone) + ".tmp");
    // The parent outlives this test, so its number stands for a writer still at work.
    const auto live = folder / ("." + std::to_string(::getppid()) + ".tmp");
    { std::ofstream(stale) << "half"; }
    { std::ofstream(live) << "being written"; }

    ASSERT_TRUE(InstanceRegistry::registerCurrentProcess("app.vesk9.Test"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    InstanceRegistry::unregisterCurrentProcess("app.vesk9.Test");
}

TEST(InstanceRegistryTest, ACopyIsListedWithTheApplicationItFollows) {
    test::TempHome home;
    ASSERT_TRUE(InstanceRegistry::registerCurrentProcess("app.vesk9.Test", 4242));
    const auto copies = InstanceRegistry::runningCopies("app.vesk9.Test");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].pid, ProcessTable::currentProcessID());
    EXPECT_EQ(copies[0].follows, 4242);
    InstanceRegistry::unregisterCurrentProcess("app.vesk9.Test");
}

TEST(InstanceRegistryTest, EntriesAreReadOnlyWhenWellFormed) {
    using Entry = InstanceRegistry::Entry;
    // Fields are three or four numbers parted by single spaces, with at most one newline after
    // them. A missing fourth becomes 0.
    const std::vector<std::pair<std::string, std::optional<Entry>>> cases{
        {"12 345 1000\n", Entry{12, 345, 1000, 0}},  // written before copies named what they follow
        {"12 345 1000 77\n", Entry{12, 345, 1000, 77}},
        {"12 345 1000 77", Entry{12, 345, 1000, 77}},
        {"", std::nullopt},
        {"12 345\n", std::nullopt},
        {"12 345 1000 77 5\n", std::nullopt},
        {"0 345 1000\n", std::nullopt},
        {"-12 345 1000\n", std::nullopt},
        {"+12 345 1000\n", std::nullopt},
        {"12 345 1000 -1\n", std::nullopt},
        {"12  345 1000\n", std::nullopt},
        {"99999999999 345 1000\n", std::nullopt},
        {"12 345 1000\n\n", std::nullopt},
        {"12 34x5 1000\n", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(InstanceRegistry::parseEntry(text), expected) << text;
}

} // namespace
} // namespace trelis
