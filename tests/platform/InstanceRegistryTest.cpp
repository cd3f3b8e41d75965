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

namespace trelis {
namespace {

namespace fs = std::filesystem;

unsigned mode(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(InstanceRegistryTest, FoldersAndEntriesArePrivateAtUmaskZero) {
    test::TempHome home;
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
    const pid_t gone = test::startSleeper();
    ::kill(gone, SIGKILL);
    ::waitpid(gone, nullptr, 0);
    const auto stale = folder / ("." + std::to_string(gone) + ".tmp");
    const auto live = folder / ("." + std::to_string(::getppid()) + ".tmp");
    { std::ofstream(stale) << "half"; }
    { std::ofstream(live) << "being written"; }

    ASSERT_TRUE(InstanceRegistry::registerCurrentProcess("app.vesk9.Test"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    InstanceRegistry::unregisterCurrentProcess("app.vesk9.Test");
}

} // namespace
} // namespace trelis
