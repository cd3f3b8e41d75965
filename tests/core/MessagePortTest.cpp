/*
 * Tests a named message channel over Unix stream sockets from both ends: a listener that hands
 * messages to a handler, and a send that reports success or failure. On the usual path a test
 * creates a listener, a forked child or the test itself sends, and the test then pumps the
 * listener's descriptor until `received` holds the expected count. A child works on its own copy
 * of memory, so it reports through its exit status, which the parent checks beside the messages
 * that arrived.
 */
#include "core/wire/MessagePortLink.h"
#include "core/wire/MessagePortListener.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trelis {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Runs `body` in a forked child and gives its exit status. The child never returns into the
// test framework.
pid_t spawn(const std::function<int()>& body) {
    // The child can read what `body` captured by reference, but its changes stay in its own copy.
    // `_exit` skips destructors and exit handlers, so the child does not tear down its copies of
    // the parent's listener and fixture.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    return child;
}

int exitStatus(pid_t child) {
    int status = 0;
    // A child ended by a signal gives -1, which no real exit code (0 to 255) can equal, so a crash
    // is not taken for a failed step.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class MessagePortTest : public testing::Test {
protected:
    void TearDown() override {
        // The name "probe" serves just to learn the folder that holds the sockets. Removing the
        // whole folder also clears a socket file whose listener never ran its destructor.
        if (auto path = MessagePortLink::socketPath("probe", false)) {
            std::error_code ignored;
            std::filesystem::remove_all(path->parent_path(), ignored);
        }
    }

    // The handler keeps `this`, so the listener must not outlive the fixture. A failure becomes a
    // null pointer and its reason is lost; tests that check the reason call `create` themselves.
    std::unique_ptr<MessagePortListener> listen(const std::string& name) {
        auto made = MessagePortListener::create(name, [this](const MessagePortListener::Message& message) {
            received.push_back(message);
        });
        return made ? std::move(*made) : nullptr;
    }

    // Pumps the listener as the run loop would, until `count` messages arrived or 5 s passed.
    void pump(MessagePortListener& listener, std::size_t count) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (received.size() < count && Clock::now() < deadline) {
            // Short waits of 50 ms let the loop look at the deadline again. Running out of time is
            // not reported here, so callers must check the size of `received` before indexing it.
            pollfd waiting{listener.fd(), POLLIN, 0};
            if (::poll(&waiting, 1, 50) > 0) listener.receivePending();
        }
    }

    // Writes raw bytes to a port as a misbehaving sender would.
    static void sendRaw(const std::string& name, const Bytes& raw) {
        const auto path = MessagePortLink::socketPath(name, false);
        ASSERT_TRUE(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path->c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        // With MSG_NOSIGNAL a peer that has closed gives an error here instead of a SIGPIPE that
        // would end the test process.
        ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
        ::close(fd);
    }

    // The length prefix of a message: eight bytes, lowest first. `header(100)` gives the byte 100
    // followed by seven zeros.
    static Bytes header(std::uint64_t length) {
        Bytes out;
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        return out;
    }

    test::TempHome home;
    std::vector<MessagePortListener::Message> received;
};

TEST_F(MessagePortTest, DeliversMessagesFromAnotherProcessWithItsProcessNumber) {
    auto listener = listen("app.test.link");
    ASSERT_TRUE(listener);
    const Bytes largest(MessagePortLink::maxMessageBytes, 'x');
    const pid_t child = spawn([&] {
        // Each step adds its own power of two, so the exit status tells which ones failed: 5, for
        // example, means the first message and the largest one.
        int failures = 0;
        failures += MessagePortLink::send(bytesOf(R"({"ready":{"bundle":"b"}})"), "app.test.link") ? 0 : 1;
        failures += MessagePortLink::send({}, "app.test.link") ? 0 : 2;
        // The largest message must cross whole within the 0.25 s time-out; on a loaded machine
        // (sanitizers, parallel tests) one try can miss it, and a cut try is never delivered.
        bool sentLargest = false;
        for (int attempt = 0; attempt < 5 && !sentLargest; ++attempt) {
            sentLargest = MessagePortLink::send(largest, "app.test.link");
        }
        failures += sentLargest ? 0 : 4;
        return failures;
    });
    // Pumping has to come before the wait for the child. Waiting first would leave the largest
    // message without a reader while its time-out runs.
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
        // Sending after the refused attempt shows that the attempt did not remove or replace the
        // first listener's socket.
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
    // Waiting for the child makes sure its listener is gone before the name is tried again.
    ASSERT_EQ(exitStatus(child), 0);
    // The socket file still exists here, yet the send must fail: a file alone does not mean that
    // somebody serves the name.
    EXPECT_FALSE(MessagePortLink::send(bytesOf("x"), "app.test.crash"));
    EXPECT_TRUE(listen("app.test.crash"));
}

TEST_F(MessagePortTest, SendingToNobodyFailsAtOnce) {
    const auto start = Clock::now();
    EXPECT_FALSE(MessagePortLink::send(bytesOf("x"), "app.test.nobody"));
    // The limit lies well below the 0.25 s send time-out, so a send that merely waited it out
    // would fail the test.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(MessagePortTest, OversizedMessagesAreRefusedOnBothSides) {
    auto listener = listen("app.test.size");
    ASSERT_TRUE(listener);
    const Bytes tooLarge(MessagePortLink::maxMessageBytes + 1, 'x');
    EXPECT_FALSE(MessagePortLink::send(tooLarge, "app.test.size"));

    // A sender that ignores the limit, one that stops half-way, then a good one.
    Bytes oversized = header(MessagePortLink::maxMessageBytes + 1);
    // The header announces one byte more than the limit, while just 1000 bytes follow before the
    // connection closes.
    oversized.insert(oversized.end(), 1000, 'y');
    sendRaw("app.test.size", oversized);
    Bytes cut = header(100);
    cut.insert(cut.end(), 50, 'z');
    sendRaw("app.test.size", cut);
    Bytes good = header(2);
    good.push_back('o');
    good.push_back('k');
    sendRaw("app.test.size", good);
    // All three connections are already queued when pumping starts. The good message was sent
    // last, so the two bad ones must neither be delivered nor stop the listener from reaching it.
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
        // This destroys the listener while its own `receivePending` is still on the stack, so that
        // method must not touch its members once the handler returns.
        listener.reset();
    });
    ASSERT_TRUE(made);
    listener = std::move(*made);
    // The descriptor is copied because `listener` becomes null during the loop, whose condition
    // tests the pointer before each use.
    const int fd = listener->fd();
    ASSERT_TRUE(MessagePortLink::send(bytesOf("one"), "app.test.release"));
    ASSERT_TRUE(MessagePortLink::send(bytesOf("two"), "app.test.release"));
    // Both connections wait before the first pump.
    for (int round = 0; round < 100 && listener && calls == 0; ++round) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) > 0) listener->receivePending();
    }
    // The second message was already waiting, but it must not reach the handler after the release.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(listener);
}

TEST_F(MessagePortTest, NamesThatAreNoPlainFileNameAreRefused) {
    // The last name is built with an explicit length of 5, which keeps the embedded null
    // character; without it the string would end at "nul" and be an ordinary name.
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                    std::string("../escape"), std::string("nul\0x", 5)}) {
        auto made = MessagePortListener::create(name, [](const auto&) {});
        ASSERT_FALSE(made) << name;
        EXPECT_EQ(made.error(), MessagePortListener::Failure::badName) << name;
        EXPECT_FALSE(MessagePortLink::send(bytesOf("x"), name));
    }
    // 200 characters are fine for a file name but do not fit the path field of a Unix socket
    // address, hence a different failure from the names above.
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
    // Exactly mode 0700 is expected: the owner has full access, group and others have none.
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

} // namespace
} // namespace trelis
