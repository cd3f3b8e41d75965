// A link handed to the running program as a desktop's link handler would: a start with the link
// as its argument passes it to the copy that runs and ends, instead of replacing that copy; with
// no copy running, the start carries the link out itself once it has started.

#include "Trelis/startup/LinkHandOver.h"
#include "platform/MessagePortLink.h"
#include "platform/RemoteStatusBar.h"
#include "support/Files.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trelis {
namespace {

namespace fs = std::filesystem;

const fs::path program = test::builtBundle() / "Contents" / "MacOS" / "Ambrel";

using test::eventually;
using test::readFile;

// The running copy is still there; it is then asked to quit, and ends.
void expectStaysThenQuit(pid_t& pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the running copy stays";
    kill(pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
    pid = -1;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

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

// A link's scheme is read in any letter case, as schemes are: the start carries out its own, and a
// later start hands its own over.
TEST(AmbrelLinkHandOverTest, ASchemeInCapitalsIsTakenAtStartAndHandedOver) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t first = test::launch(program, {"AMBREL://hide"});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(eventually([&] { return readFile(log).find("link: hide") != std::string::npos; })) << readFile(log);

    const fs::path said = home.path() / "second.txt";
    const pid_t second = test::launch(program, {"Ambrel://show"}, said);
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(second, &status, WNOHANG) == second; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(said);
    EXPECT_TRUE(eventually([&] { return readFile(log).find("link: show") != std::string::npos; })) << readFile(log);
    expectStaysThenQuit(first);
}

// A link longer than any the running copy takes is refused by the start that was given it, which
// says so and ends with a failure, instead of reporting a hand-over the running copy then drops.
TEST(AmbrelLinkHandOverTest, ALinkTooLongForTheRunningCopyIsRefusedByTheStartThatWasGivenIt) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    const pid_t first = test::launch(program, {"ambrel://hide"});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(eventually([&] { return readFile(log).find("link: hide") != std::string::npos; })) << readFile(log);

    const fs::path said = home.path() / "second.txt";
    const pid_t second = test::launch(program, {"ambrel://show?" + std::string(100 * 1024, 'a')}, said);
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(second, &status, WNOHANG) == second; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(readFile(said).find("Ambrel: a 102414-byte link is not taken — links hold at most 4096 bytes"),
              std::string::npos)
        << readFile(said);
    EXPECT_EQ(readFile(log).find("is no link — dropped"), std::string::npos) << "nothing reached the running copy";
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the running copy stays";

    kill(first, SIGTERM);
    ASSERT_TRUE(eventually([&] { return waitpid(first, &status, WNOHANG) == first; }));
}


// A start reads its link before it hands it over: one the running copy would not carry out (longer
// than a link holds, or no request at all) is refused by the start with a clear word and a failure,
// and nothing reaches the running copy.
TEST(AmbrelLinkHandOverTest, ALinkTheRunningCopyWouldNotCarryOutIsRefusedByTheStart) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t first = test::launch(program, {"ambrel://hide"});
    ASSERT_GT(first, 0);
    const test::EndsWithTheTest endsWithTheTest{first};
    ASSERT_TRUE(eventually([&] { return readFile(log).find("link: hide") != std::string::npos; })) << readFile(log);

    const std::string tooLong = "a 4097-byte link is not taken — links hold at most 4096 bytes";
    const std::string noRequest = "is not taken — it asks for nothing Ambrel does";
    const struct {
        std::string link;
        std::string said;
    } cases[] = {
        {"ambrel://search?q=" + std::string(4097 - 18, 'a'), tooLong},
        {"ambrel://search?q=" + std::string(8192 - 18, 'a'), "a 8192-byte link is not taken"},
        {"ambrel:", noRequest},
        {"ambrel://%", noRequest},
        {"ambrel://hi\tde", noRequest},
        {"ambrel://h\u0131de", noRequest},
        {"ambrel://move?icon=Tunnelo&to=%00", noRequest},
    };
    for (const auto& [link, expected] : cases) {
        SCOPED_TRACE(link.substr(0, 40));
        const fs::path said = home.path() / "said.txt";
        fs::remove(said);
        const pid_t start = test::launch(program, {link}, said);
        ASSERT_GT(start, 0);
        int status = 0;
        ASSERT_TRUE(eventually([&] { return waitpid(start, &status, WNOHANG) == start; }));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_NE(readFile(said).find(expected), std::string::npos) << readFile(said);
    }
    // A last good link, so that anything sent before it has arrived.
    const pid_t last = test::launch(program, {"ambrel://show"});
    ASSERT_GT(last, 0);
    ASSERT_TRUE(eventually([&] { return readFile(log).find("link: show") != std::string::npos; })) << readFile(log);
    waitpid(last, nullptr, 0);
    EXPECT_EQ(readFile(log).find("link: ignored"), std::string::npos) << readFile(log);
    expectStaysThenQuit(first);
}

// A burst of link starts while the running copy is stopped for a moment, more than its port's
// queue holds: every start waits for the copy rather than taking its place, every link is carried
// out exactly once, and every start that says it handed its link over did.
TEST(AmbrelLinkHandOverTest, ABurstOfLinksWhileTheRunningCopyIsStoppedIsCarriedOutOnceByThatCopy) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t first = test::launch(program, {"ambrel://hide"});
    ASSERT_GT(first, 0);
    const test::EndsWithTheTest endsWithTheTest{first};
    ASSERT_TRUE(eventually([&] { return readFile(log).find("link: hide") != std::string::npos; })) << readFile(log);

    ASSERT_EQ(kill(first, SIGSTOP), 0);
    constexpr int starts = 100;
    const fs::path said = home.path() / "starts.txt";
    std::vector<pid_t> burst;
    // A start that a failed check leaves running (one that took the copy's place) ends with the test.
    const std::unique_ptr<std::vector<pid_t>, void (*)(std::vector<pid_t>*)> endsBurst(&burst, [](std::vector<pid_t>* pids) {
        for (pid_t pid : *pids)
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
    });
    for (int n = 0; n < starts; ++n) {
        burst.push_back(test::launch(program, {"ambrel://move?to=hidden&icon=probe-" + std::to_string(n)}, said));
        ASSERT_GT(burst.back(), 0);
    }
    // Stopped while the starts come in; each must still be waiting for it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(kill(first, SIGCONT), 0);

    std::vector<int> statuses(starts, -1);
    ASSERT_TRUE(eventually([&] {
        for (int n = 0; n < starts; ++n)
            if (burst[n] > 0 && waitpid(burst[n], &statuses[n], WNOHANG) == burst[n]) burst[n] = -1;
        return std::ranges::none_of(statuses, [](int status) { return status < 0; });
    }, std::chrono::seconds(60))) << readFile(said);
    for (int n = 0; n < starts; ++n)
        EXPECT_TRUE(WIFEXITED(statuses[n]) && WEXITSTATUS(statuses[n]) == 0) << "start " << n << ": " << statuses[n];
    // Each link the copy takes is said once ("link: move"), whatever becomes of it on a bar not read yet.
    ASSERT_TRUE(eventually([&] { return occurrences(readFile(log), "link: move") >= starts; })) << readFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto text = readFile(log);
    EXPECT_EQ(occurrences(text, "link: move"), static_cast<std::size_t>(starts));
    EXPECT_EQ(occurrences(text, "app: new run"), 1u) << "no start ran as a copy of its own";
    EXPECT_EQ(text.find("asking it to quit"), std::string::npos) << text;
    expectStaysThenQuit(first);
}

// A stranger of the same user floods the running program's sockets: messages that are no links on
// the link hand-over port, frames that do not decode on the status bar's. Each kind of refusal is
// said once for the stranger (later ones are counted into its next line), so the log keeps what
// the run said before.
TEST(AmbrelStrangerTest, AFloodOnTheLinkAndStatusBarSocketsIsSaidOncePerKind) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t ambrel = test::launch(program, {"ambrel://hide"});
    ASSERT_GT(ambrel, 0);
    const test::EndsWithTheTest endsWithTheTest{ambrel};
    ASSERT_TRUE(eventually([&] { return readFile(log).find("link: hide") != std::string::npos; })) << readFile(log);

    // A flood fills the port's queue faster than a busy program reads it; a send the full queue
    // refuses is part of the flood, not a fault.
    const std::string noLink = "not a link";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(noLink.data());
    int sent = 0;
    for (int n = 0; n < 300; ++n)
        sent += MessagePortLink::send(std::span(bytes, noLink.size()), LinkHandOver::portName("app.vesk9.Trelis")) ? 1 : 0;
    ASSERT_GT(sent, 1) << "the flood reached the port";

    const auto socket = MessagePortLink::socketPath(RemoteStatusBar::serviceName, false);
    ASSERT_TRUE(socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket->c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    std::string frames;
    for (int n = 0; n < 2000; ++n) frames += std::string("\x01\0\0\0x", 5);
    ASSERT_EQ(::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));

    ASSERT_TRUE(eventually([&] {
        const auto text = readFile(log);
        return text.find("is no link — dropped") != std::string::npos &&
               text.find("message does not decode") != std::string::npos;
    })) << readFile(log);
    // What is still on its way has time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::close(fd);
    const auto text = readFile(log);
    EXPECT_EQ(occurrences(text, "is no link — dropped"), 1u) << text;
    EXPECT_EQ(occurrences(text, "message does not decode"), 1u) << text;
    EXPECT_NE(text.find("app: new run"), std::string::npos);

    kill(ambrel, SIGTERM);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(ambrel, &status, WNOHANG) == ambrel; }));
    ambrel = -1;
}

// A stranger that opens and closes connections to the status bar's socket again and again: each
// kind of end is said once for it and the rest counted, never a line per connection.
TEST(AmbrelStrangerTest, ConnectionsOpenedAndClosedOnTheStatusBarSocketAreSaidOncePerKind) {
    test::TempHome home;
    const fs::path log = home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log";
    pid_t ambrel = test::launch(program, {"ambrel://hide"});
    ASSERT_GT(ambrel, 0);
    const test::EndsWithTheTest endsWithTheTest{ambrel};
    ASSERT_TRUE(eventually([&] { return readFile(log).find("link: hide") != std::string::npos; })) << readFile(log);

    const auto socket = MessagePortLink::socketPath(RemoteStatusBar::serviceName, false);
    ASSERT_TRUE(socket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket->c_str());
    int connected = 0;
    for (int n = 0; n < 1000; ++n) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected += ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 1 : 0;
        ::close(fd);
    }
    ASSERT_GT(connected, 100);
    const std::string mine = "statusbar: pid " + std::to_string(::getpid()) + " ";
    ASSERT_TRUE(eventually([&] { return readFile(log).find(mine) != std::string::npos; })) << readFile(log);
    // What is still on its way has time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto text = readFile(log);
    EXPECT_LE(occurrences(text, mine), 2u) << text;
    EXPECT_NE(text.find("app: new run"), std::string::npos);

    kill(ambrel, SIGTERM);
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(ambrel, &status, WNOHANG) == ambrel; }));
    ambrel = -1;
}

} // namespace
} // namespace trelis
