// A link handed to the running program as a desktop's link handler would: a start with the link
// as its argument passes it to the copy that runs and ends, instead of replacing that copy; with
// no copy running, the start carries the link out itself once it has started.

#include "support/Files.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace trelis {
namespace {

namespace fs = std::filesystem;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

using test::eventually;
using test::readFile;

TEST(AmbrelLinkHandOverTest, ALaterStartHandsItsLinkToTheRunningCopyAndEnds) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    const pid_t first = test::launch(program, {"ambrel://hide"});
    ASSERT_GT(first, 0);
    // Its own link, once it has started.
    ASSERT_TRUE(eventually([&] { return readFile(log).find("link: hide") != std::string::npos; })) << readFile(log);

    const pid_t second = test::launch(program, {"ambrel://show"});
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(second, &status, WNOHANG) == second; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(eventually([&] { return readFile(log).find("link: show") != std::string::npos; })) << readFile(log);
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the running copy stays";
    EXPECT_EQ(readFile(log).find("asking it to quit"), std::string::npos);

    kill(first, SIGTERM);
    ASSERT_TRUE(eventually([&] { return waitpid(first, &status, WNOHANG) == first; }));
}

} // namespace
} // namespace trelis
