#include "platform/MessagePortLink.h"
#include "platform/MessagePortListener.h"

#include "platform/VirtualTime.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trelis {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Runs `body` in a forked child and gives its exit status. The child never returns into the
// test framework.
pid_t spawn(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    return child;
}

int exitStatus(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class MessagePortTest : public testing::Test {
protected:
    void TearDown() override {
        if (auto path = MessagePortLink::socketPath("probe", false)) {
            std::error_code ignored;
            std::filesystem::remove_all(path->parent_path(), ignored);
        }
    }

    std::unique_ptr<MessagePortListener> listen(const std::string& name) {
        auto made = MessagePortListener::create(
            name, [this](const MessagePortListener::Message& message) { received.push_back(message); },
            [this](const std::string& line) { logged.push_back(line); });
        return made ? std::move(*made) : nullptr;
    }

    // One pass as the run loop would make it: waits briefly for the listener to become readable.
    static void pumpOnce(MessagePortListener& listener) {
        pollfd waiting{listener.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 10) > 0) listener.receivePending();
    }

    // Pumps until `count` messages arrived or 5 s passed.
    void pump(MessagePortListener& listener, std::size_t count) {
        test::eventually([&] {
            pumpOnce(listener);
            return received.size() >= count;
        }, std::chrono::seconds(5));
    }

    // Writes raw bytes to a port as a misbehaving sender would, and keeps the connection open;
    // -1 when that fails.
    static int openRaw(const std::string& name, const Bytes& raw) {
        const auto path = MessagePortLink::socketPath(name, false);
        if (!path) return -1;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path->c_str());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(raw.size())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The same, closing the connection after the bytes.
    static void sendRaw(const std::string& name, const Bytes& raw) {
        const int fd = openRaw(name, raw);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    // Pumps until `done` holds or 5 s passed.
    static void pumpUntil(MessagePortListener& listener, const std::function<bool()>& done) {
        test::eventually([&] {
            pumpOnce(listener);
            return done();
        }, std::chrono::seconds(5));
    }

    // Pumps for a short while, to take in whatever is on its way.
    static void pumpFor(MessagePortListener& listener, std::chrono::milliseconds span) {
        test::eventually([&] {
            pumpOnce(listener);
            return false;
        }, span);
    }

    std::size_t loggedWith(const std::string& part) const {
        return static_cast<std::size_t>(
            std::count_if(logged.begin(), logged.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
    }

    static Bytes header(std::uint64_t length) {
        Bytes out;
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        return out;
    }

    // A home short enough to hold its own ports wherever the test folder lies (a deep checkout's
    // would send them to the user's short folder); the tests of deep homes make their own.
    test::TempHome home{std::filesystem::temp_directory_path()};
    std::vector<MessagePortListener::Message> received;
    std::vector<std::string> logged;
};

TEST_F(MessagePortTest, DeliversMessagesFromAnotherProcessWithItsProcessNumber) {
    auto listener = listen("app.test.link");
    ASSERT_TRUE(listener);
    const Bytes largest(MessagePortLink::maxMessageBytes, 'x');
    const pid_t child = spawn([&] {
        int failures = 0;
        failures += MessagePortLink::send(bytesOf(R"({"ready":{"bundle":"b"}})"), "app.test.link") ? 0 : 1;
        failures += MessagePortLink::send({}, "app.test.link") ? 0 : 2;
        // The largest message must cross whole within the 0.25 s time-out; on a loaded machine
        // (sanitizers, parallel tests) one try can miss it, and a cut try is never delivered.
        bool sentLargest = false;
        for (int attempt = 0; attempt < 5 && !sentLargest; ++attempt) {
            sentLargest = MessagePortLink::send(largest, "app.test.link").has_value();
        }
        failures += sentLargest ? 0 : 4;
        return failures;
    });
    pump(*listener, 3);
    EXPECT_EQ(exitStatus(child), 0);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], (MessagePortListener::Message{bytesOf(R"({"ready":{"bundle":"b"}})"), child}));
    EXPECT_TRUE(received[1].bytes.empty());
    EXPECT_EQ(received[2].bytes.size(), MessagePortLink::maxMessageBytes);
    EXPECT_EQ(received[2].senderPID, child);
}

TEST_F(MessagePortTest, ASecondListenerOnAServedNameFailsAndTheFirstKeepsReceiving) {
    auto listener = listen("app.test.helper");
    ASSERT_TRUE(listener);
    const pid_t child = spawn([] {
        auto second = MessagePortListener::create("app.test.helper", [](const auto&) {});
        if (second || second.error() != MessagePortListener::Failure::nameTaken) return 1;
        return MessagePortLink::send(bytesOf("still there"), "app.test.helper") ? 0 : 2;
    });
    pump(*listener, 1);
    EXPECT_EQ(exitStatus(child), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, bytesOf("still there"));

    // The same process is refused too.
    auto again = MessagePortListener::create("app.test.helper", [](const auto&) {});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), MessagePortListener::Failure::nameTaken);
}

TEST_F(MessagePortTest, AReleasedNameCanBeServedAgainAndIsReachedByTheNextSend) {
    auto first = listen("app.test.again");
    ASSERT_TRUE(first);
    first.reset();
    EXPECT_FALSE(MessagePortLink::send(bytesOf("lost"), "app.test.again"));
    auto second = listen("app.test.again");
    ASSERT_TRUE(second);
    const pid_t child = spawn([] { return MessagePortLink::send(bytesOf("hello"), "app.test.again") ? 0 : 1; });
    pump(*second, 1);
    EXPECT_EQ(exitStatus(child), 0);
    ASSERT_EQ(received.size(), 1u);
}

TEST_F(MessagePortTest, ANameLeftByACrashedListenerCanBeServed) {
    const pid_t child = spawn([] {
        auto crashed = MessagePortListener::create("app.test.crash", [](const auto&) {});
        if (!crashed) return 1;
        ::_exit(0);  // no destructor: the socket file stays behind
    });
    ASSERT_EQ(exitStatus(child), 0);
    EXPECT_FALSE(MessagePortLink::send(bytesOf("x"), "app.test.crash"));
    EXPECT_TRUE(listen("app.test.crash"));
}

TEST_F(MessagePortTest, SendingToNobodyFailsAtOnceForWantOfAListener) {
    // Not a time-out: nobody serves the name, whether it never had a socket or kept a dead one.
    const auto never = MessagePortLink::send(bytesOf("x"), "app.test.nobody");
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), MessagePortLink::SendFailure::noListener);
    const pid_t child = spawn([] {
        auto crashed = MessagePortListener::create("app.test.dead", [](const auto&) {});
        if (!crashed) return 1;
        ::_exit(0);  // no destructor: the socket file stays behind
    });
    ASSERT_EQ(exitStatus(child), 0);
    const auto dead = MessagePortLink::send(bytesOf("x"), "app.test.dead");
    ASSERT_FALSE(dead);
    EXPECT_EQ(dead.error(), MessagePortLink::SendFailure::noListener);
}

TEST_F(MessagePortTest, OversizedMessagesAreRefusedOnBothSides) {
    auto listener = listen("app.test.size");
    ASSERT_TRUE(listener);
    const Bytes tooLarge(MessagePortLink::maxMessageBytes + 1, 'x');
    EXPECT_EQ(MessagePortLink::send(tooLarge, "app.test.size").error(), MessagePortLink::SendFailure::tooLarge);

    // A sender that ignores the limit, one that stops half-way, then a good one.
    Bytes oversized = header(MessagePortLink::maxMessageBytes + 1);
    oversized.insert(oversized.end(), 1000, 'y');
    sendRaw("app.test.size", oversized);
    Bytes cut = header(100);
    cut.insert(cut.end(), 50, 'z');
    sendRaw("app.test.size", cut);
    Bytes good = header(2);
    good.push_back('o');
    good.push_back('k');
    sendRaw("app.test.size", good);
    pump(*listener, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, bytesOf("ok"));
    EXPECT_EQ(received[0].senderPID, ::getpid());
}

TEST_F(MessagePortTest, AHandlerMayReleaseItsListener) {
    std::unique_ptr<MessagePortListener> listener;
    int calls = 0;
    auto made = MessagePortListener::create("app.test.release", [&](const auto&) {
        ++calls;
        listener.reset();
    });
    ASSERT_TRUE(made);
    listener = std::move(*made);
    const int fd = listener->fd();
    ASSERT_TRUE(MessagePortLink::send(bytesOf("one"), "app.test.release"));
    ASSERT_TRUE(MessagePortLink::send(bytesOf("two"), "app.test.release"));
    // Both connections wait before the first pump.
    for (int round = 0; round < 100 && listener && calls == 0; ++round) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) > 0) listener->receivePending();
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(listener);
}

TEST_F(MessagePortTest, NamesThatAreNoPlainFileNameAreRefused) {
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                    std::string("../escape"), std::string("nul\0x", 5)}) {
        auto made = MessagePortListener::create(name, [](const auto&) {});
        ASSERT_FALSE(made) << name;
        EXPECT_EQ(made.error(), MessagePortListener::Failure::badName) << name;
        EXPECT_EQ(MessagePortLink::send(bytesOf("x"), name).error(), MessagePortLink::SendFailure::badPort) << name;
    }
    auto tooLong = MessagePortListener::create(std::string(200, 'n'), [](const auto&) {});
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), MessagePortListener::Failure::pathTooLong);
}

TEST_F(MessagePortTest, TheRuntimeFolderIsPrivate) {
    auto listener = listen("app.test.private");
    ASSERT_TRUE(listener);
    const auto path = MessagePortLink::socketPath("app.test.private", false);
    ASSERT_TRUE(path);
    const auto permissions = std::filesystem::status(path->parent_path()).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_F(MessagePortTest, EveryMessageNotDeliveredIsLoggedWithItsSenderOncePerPeerKindAndInterval) {
    VirtualTime time;
    auto listener = listen("app.test.refusals");
    ASSERT_TRUE(listener);
    const std::string pid = std::to_string(::getpid());

    Bytes oversized = header(MessagePortLink::maxMessageBytes + 1);
    sendRaw("app.test.refusals", oversized);
    sendRaw("app.test.refusals", oversized);
    Bytes cut = header(100);
    cut.insert(cut.end(), 50, 'z');
    sendRaw("app.test.refusals", cut);
    sendRaw("app.test.refusals", header(5));
    pumpUntil(*listener, [&] { return loggedWith("cut short") == 1 && loggedWith("4194305") == 1; });
    pumpFor(*listener, std::chrono::milliseconds(200));  // whatever else was on its way
    EXPECT_THAT(logged, Contains("port app.test.refusals: refused a message of 4194305 bytes from pid " + pid +
                                 " — more than 4194304"));
    EXPECT_THAT(logged, Contains("port app.test.refusals: dropped a message from pid " + pid +
                                 " cut short after 50 of 100 bytes"));
    // The second oversized message and the second cut one fall within the interval: counted, not written.
    EXPECT_EQ(logged.size(), 2u);

    time.clock().advance(MessagePortListener::refusalLogInterval);
    sendRaw("app.test.refusals", oversized);
    pumpUntil(*listener, [&] { return logged.size() == 3; });
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[2], "port app.test.refusals: refused a message of 4194305 bytes from pid " + pid +
                             " — more than 4194304 (and 1 more like it from this pid since)");

    // Another peer's refusal of the same kind, within the first one's interval, names that peer.
    const auto path = MessagePortLink::socketPath("app.test.refusals", false);
    ASSERT_TRUE(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path->c_str());
    const Bytes raw = header(MessagePortLink::maxMessageBytes + 1);
    const pid_t other = spawn([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                          ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(raw.size());
        ::close(fd);
        return sent ? 0 : 1;
    });
    pumpUntil(*listener, [&] { return logged.size() == 4; });
    EXPECT_EQ(exitStatus(other), 0);
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[3], "port app.test.refusals: refused a message of 4194305 bytes from pid " + std::to_string(other) +
                             " — more than 4194304");
    EXPECT_TRUE(received.empty());
}

// One peer's flood of tiny frames that never finish writes a handful of lines, not one per frame.
TEST_F(MessagePortTest, AFloodOfRefusalsFromOnePeerWritesOneLinePerInterval) {
    VirtualTime time;
    auto listener = listen("app.test.tiny");
    ASSERT_TRUE(listener);
    for (int n = 0; n < 40; ++n) sendRaw("app.test.tiny", Bytes{1, 0, 0, 0});  // within the backlog
    pumpFor(*listener, std::chrono::milliseconds(300));
    // One line for the peer (beside, perhaps, the one that says new connections wait).
    EXPECT_EQ(loggedWith("from pid " + std::to_string(::getpid())), 1u);
    EXPECT_EQ(loggedWith("cut short after 4 of 8 header bytes"), 1u);
}

TEST_F(MessagePortTest, AnUnfinishedMessageIsDroppedOnItsOwnTimerWithoutWaitingForAnotherSender) {
    VirtualTime time(VirtualTime::Options{.realWaitLimit = std::chrono::milliseconds(20)});
    auto listener = listen("app.test.idle");
    ASSERT_TRUE(listener);
    Bytes begun = header(10);
    begun.push_back('a');
    const int stalled = openRaw("app.test.idle", begun);
    ASSERT_GE(stalled, 0);
    pumpFor(*listener, std::chrono::milliseconds(100));
    EXPECT_TRUE(logged.empty());

    // Nothing else arrives; the listener's own timer, on the runtime's clock, ends the wait.
    time.runFor(MessagePortListener::connectionTimeout + std::chrono::milliseconds(1));
    EXPECT_THAT(logged, Contains("port app.test.idle: dropped an unfinished message from pid " +
                                 std::to_string(::getpid()) + " after 2 s"));
    char byte = 0;
    EXPECT_EQ(::recv(stalled, &byte, 1, 0), 0) << "the listener closed its end";
    ::close(stalled);
    EXPECT_TRUE(received.empty());
}

TEST_F(MessagePortTest, AFloodOfUnfinishedSendersMakesNewMessagesWaitInsteadOfLosingThem) {
    auto listener = listen("app.test.flood");
    ASSERT_TRUE(listener);
    std::vector<int> stalled;
    for (std::size_t index = 0; index < MessagePortListener::maxOpenConnections; ++index) {
        stalled.push_back(openRaw("app.test.flood", header(10)));
        ASSERT_GE(stalled.back(), 0);
    }
    pumpFor(*listener, std::chrono::milliseconds(100));
    // One more sender, told its message went through.
    ASSERT_TRUE(MessagePortLink::send(bytesOf("late but whole"), "app.test.flood"));
    pumpFor(*listener, std::chrono::milliseconds(200));
    EXPECT_TRUE(received.empty()) << "no room while every slot is taken";
    EXPECT_EQ(loggedWith("16 unfinished messages open (from pids " + std::to_string(::getpid())), 1u);
    EXPECT_EQ(loggedWith("new connections wait"), 1u);

    // A slot frees: the waiting message comes through whole.
    ::close(stalled.front());
    pumpUntil(*listener, [&] { return !received.empty(); });
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, bytesOf("late but whole"));
    for (std::size_t index = 1; index < stalled.size(); ++index) ::close(stalled[index]);
}

// Sets or clears an environment variable for one test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) before = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (before) ::setenv(name, before->c_str(), 1);
        else ::unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> before;
};

// A session runtime folder of the test's own, short whatever the clone's depth: a socket path
// must fit the 108 bytes of a socket address, and the program rightly refuses one that does not.
class ShortRuntimeFolder {
public:
    ShortRuntimeFolder() {
        std::string pattern = "/tmp/ambrel-run-XXXXXX";
        if (::mkdtemp(pattern.data())) folder = pattern;  // mkdtemp makes it 0700
    }
    ~ShortRuntimeFolder() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    ShortRuntimeFolder(const ShortRuntimeFolder&) = delete;
    ShortRuntimeFolder& operator=(const ShortRuntimeFolder&) = delete;
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

std::filesystem::path realHome() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? std::filesystem::path(entry->pw_dir) : std::filesystem::path();
}

TEST_F(MessagePortTest, PortsLiveInAPrivateFolderOfTheHomeTheProgramRunsWithNotInTheUsersRealHome) {
    ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", nullptr);
    auto listener = listen("app.test.where");
    ASSERT_TRUE(listener);
    const auto path = MessagePortLink::socketPath("app.test.where", false);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), home.path() / MessagePortLink::runFolderName);
    EXPECT_FALSE(path->string().starts_with((realHome() / ".cache").string()));
}

// A home too deep for a socket path under it keeps its ports in a short folder of the user's,
// keyed by the home, never in a shared one; the last listener to go takes that folder away too.
TEST_F(MessagePortTest, ADeepHomeKeepsItsPortsInAShortFolderOfTheUserThatGoesWithItsLastListener) {
    const ShortRuntimeFolder ownFolder;
    ASSERT_FALSE(ownFolder.path().empty());
    const auto deep = home.path() / std::string(80, 'd');
    ScopedEnvironment deepHome("AMBREL_HOME", deep.c_str());
    struct Case {
        const char* runtime;
        std::filesystem::path base;
    };
    for (const Case& c : {Case{nullptr, realHome() / ".cache"}, Case{ownFolder.path().c_str(), ownFolder.path()}}) {
        ScopedEnvironment session("XDG_RUNTIME_DIR", c.runtime);
        auto listener = listen("app.test.deep");
        ASSERT_TRUE(listener) << c.base;
        const auto path = MessagePortLink::socketPath("app.test.deep", false);
        ASSERT_TRUE(path);
        const auto folder = path->parent_path();
        EXPECT_EQ(folder.parent_path(), c.base);
        EXPECT_TRUE(folder.filename().string().starts_with("ambrel-" + std::to_string(::geteuid()) + "-"))
            << folder;
        EXPECT_LT(path->native().size(), sizeof(sockaddr_un::sun_path));
        EXPECT_FALSE(std::filesystem::exists(deep / MessagePortLink::runFolderName));
        ASSERT_TRUE(MessagePortLink::send(bytesOf("deep"), "app.test.deep"));
        listener.reset();
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    }
}

// Whatever the home's depth, a port name of up to 48 bytes (the program's longest, a helper's bundle
// identifier, takes 35) has a socket path: in the home while it fits, in the short folder after.
TEST_F(MessagePortTest, EveryHomeDepthAroundTheSocketAddressLimitServesALongPortName) {
    const ShortRuntimeFolder ownFolder;
    ASSERT_FALSE(ownFolder.path().empty());
    ScopedEnvironment session("XDG_RUNTIME_DIR", ownFolder.path().c_str());
    const std::string name = "app.test.a-port-name-of-the-longest-kind-48bytes";
    ASSERT_EQ(name.size(), 48u);
    const std::size_t shallowest = home.path().native().size() + 2;
    for (std::size_t length = std::max<std::size_t>(shallowest, 40); length <= 110; ++length) {
        const auto deep = home.path() / std::string(length - home.path().native().size() - 1, 'd');
        ScopedEnvironment deepHome("AMBREL_HOME", deep.c_str());
        auto listener = listen(name);
        ASSERT_TRUE(listener) << "home of " << length << " bytes";
        EXPECT_TRUE(MessagePortLink::send(bytesOf("fits"), name)) << "home of " << length << " bytes";
    }
}

// Each listener takes its socket and lock file with it; the folder stays while another port is
// served there and goes with the last one.
TEST_F(MessagePortTest, AReleasedListenerLeavesNothingAndTheLastOneTakesTheFolder) {
    auto first = listen("app.test.first");
    auto second = listen("app.test.second");
    ASSERT_TRUE(first && second);
    const auto folder = home.path() / MessagePortLink::runFolderName;
    auto names = [&] {
        std::set<std::string> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            found.insert(entry.path().filename().string());
        return found;
    };
    EXPECT_EQ(names(), (std::set<std::string>{"app.test.first.lock", "app.test.first.sock", "app.test.second.lock",
                                              "app.test.second.sock"}));
    first.reset();
    EXPECT_EQ(names(), (std::set<std::string>{"app.test.second.lock", "app.test.second.sock"}));
    second.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
    // And the name is served again from a fresh folder.
    EXPECT_TRUE(listen("app.test.first"));
}

TEST_F(MessagePortTest, AFolderThatIsNotClosedToOthersIsRefusedAndLeftAsItIs) {
    // Made beforehand, open to everyone, as someone else's trap would be.
    const auto path = MessagePortLink::socketPath("app.test.open", true);
    ASSERT_TRUE(path);
    const auto folder = path->parent_path();
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);

    auto made = MessagePortListener::create("app.test.open", [](const auto&) {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), MessagePortListener::Failure::folderUnusable);
    EXPECT_EQ(MessagePortListener::explain(made.error()), folder.string() + " has mode 0755, not 0700");
    EXPECT_EQ(MessagePortLink::send(bytesOf("x"), "app.test.open").error(), MessagePortLink::SendFailure::badPort);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(MessagePortTest, ALinkInPlaceOfTheFolderIsRefusedAndNotFollowed) {
    const ShortRuntimeFolder elsewhere;
    ASSERT_FALSE(elsewhere.path().empty());
    const auto folder = home.path() / MessagePortLink::runFolderName;
    std::filesystem::create_directory_symlink(elsewhere.path(), folder);

    auto made = MessagePortListener::create("app.test.link", [](const auto&) {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), MessagePortListener::Failure::folderUnusable);
    EXPECT_EQ(MessagePortListener::explain(made.error()), folder.string() + " is a symbolic link");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    EXPECT_TRUE(std::filesystem::is_symlink(folder));
}

TEST_F(MessagePortTest, AFolderOfAnotherUserIsRefused) {
    const auto path = MessagePortLink::socketPath("app.test.theirs", true);
    ASSERT_TRUE(path);
    const auto folder = path->parent_path();
    if (::chown(folder.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only a privileged user can hand a folder over";

    auto made = MessagePortListener::create("app.test.theirs", [](const auto&) {});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), MessagePortListener::Failure::folderUnusable);
    EXPECT_THAT(MessagePortListener::explain(made.error()), HasSubstr(folder.string() + " belongs to uid 65534"));
}

} // namespace
} // namespace trelis
