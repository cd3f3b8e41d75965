/*
 * Runs the status bar server and its clients against each other over a real Unix socket while the
 * clock is virtual. The wire tests come first and check the framing alone: a message becomes a
 * length prefix and a body, and a reader hands complete messages back in order. The fixture then
 * starts a server on a simulated desktop. A RemoteStatusBar says hello and its items appear on
 * that desktop, while clicks and removals travel back to it. Because the two sides meet over a
 * socket, tests wait with runUntil before they look at a result.
 */
#include "platform/ExternalWork.h"
#include "platform/RemoteStatusBar.h"
#include "platform/Runtime.h"
#include "platform/StatusBarWire.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimStatusBarServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <sys/un.h>
#include <unistd.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(StatusBarWire, MessagesSurviveTheRoundTrip) {
    StatusItemState state;
    state.autosaveName = "Trelis.Separator.A";
    state.length = 30;
    state.behavior = StatusItem::removalAllowed;
    state.title = "‹";
    state.image = StatusImage{"circle", std::vector<std::uint8_t>{0, 1, 2, 250, 251}, true};
    state.alpha = 0.25;
    // A symbol configured to a size and a weight keeps both.
    StatusItemState sized = state;
    // Here the image has no bytes but carries a name, a size and a weight, while the state above
    // has bytes and none of these, so both shapes of the image go through the wire.
    sized.image = StatusImage{"circlebadge.fill", std::nullopt, true, "Ambrel", 5, FontWeight::regular};
    const std::vector<StatusBarWire::Message> messages{
        StatusBarWire::Hello{"app.vesk9.Trelis.items.hidden", "Hidden"},
        StatusBarWire::ItemUpdate{7, state},
        StatusBarWire::ItemUpdate{8, sized},
        StatusBarWire::ItemRemove{7},
        StatusBarWire::Click{7, {EventType::rightMouseUp, MouseButton::right, EventFlags::command, 2, {10.5, -3}}},
        StatusBarWire::Hidden{7},
    };
    // Every message is appended before the first is read, so the reader must also keep several
    // waiting messages apart and in order.
    StatusBarWire::Reader reader;
    for (const auto& message : messages) {
        auto bytes = StatusBarWire::frame(message);
        ASSERT_TRUE(bytes);
        // Byte by byte: a message split anywhere still arrives whole.
        for (auto byte : *bytes) reader.append(std::span<const std::uint8_t>(&byte, 1));
    }
    for (const auto& message : messages) {
        auto received = reader.next();
        ASSERT_TRUE(received);
        ASSERT_TRUE(received->message) << received->dropped;
        EXPECT_EQ(*received->message, message);
    }
    // An empty reader answers with nothing, which differs from a received entry whose message was
    // dropped.
    EXPECT_FALSE(reader.next());
}

TEST(StatusBarWire, BadBodiesAreDroppedWithTheirReasonAndAnOversizedLengthBreaksTheStream) {
    // Builds a frame by hand, since StatusBarWire::frame takes a proper message and could not
    // carry these bodies. The length goes first in four bytes, lowest byte first: the 400-byte
    // body of brackets is 0x190 and gives 0x90, 0x01, 0, 0.
    auto framed = [](const std::string& body) {
        std::vector<std::uint8_t> bytes(4);
        const auto size = static_cast<std::uint32_t>(body.size());
        for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    };
    // Among these are text that is no JSON, a number where a string belongs, a negative id, a
    // state with fields missing, two messages in one body, and brackets nested 200 deep.
    const std::vector<std::string> bad{
        "not json",
        R"({"hello":{"bundle":1,"name":"x"}})",
        R"({"remove":{"id":-1}})",
        R"({"item":{"id":1,"state":{"autosaveName":"A"}}})",
        R"({"click":{"id":1,"type":5,"button":0,"flags":0,"clickCount":1,"x":0,"y":0}})",
        R"({"hello":{"bundle":"a","name":"b"},"remove":{"id":1}})",
        std::string(200, '[') + std::string(200, ']'),
    };
    StatusBarWire::Reader reader;
    for (const auto& body : bad) reader.append(framed(body));
    // A proper message after the bad ones shows that the reader finds its place again.
    reader.append(*StatusBarWire::frame(StatusBarWire::ItemRemove{3}));
    for (const auto& body : bad) {
        auto received = reader.next();
        ASSERT_TRUE(received);
        EXPECT_FALSE(received->message) << body;
        // A bad body is not fatal because its length prefix was sound, so the reader still knows
        // where the next message begins.
        EXPECT_FALSE(received->fatal);
        EXPECT_EQ(received->dropped, "a " + std::to_string(body.size()) + "-byte message does not decode");
    }
    auto good = reader.next();
    ASSERT_TRUE(good && good->message);
    EXPECT_EQ(*good->message, StatusBarWire::Message(StatusBarWire::ItemRemove{3}));

    // Lowest byte first this reads 0x7FFFFFFF, or 2147483647. The prefix alone is enough to break
    // the stream; no body has to arrive.
    const std::uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F};
    reader.append(huge);
    auto broken = reader.next();
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->fatal);
    EXPECT_EQ(broken->dropped, "a 2147483647-byte message is over the limit");
    // After a broken length there is no telling where a message starts, so even a well-formed one
    // appended now is not handed out.
    reader.append(*StatusBarWire::frame(StatusBarWire::ItemRemove{3}));
    EXPECT_FALSE(reader.next());
}

// Holds a desktop with one display and a server listening for it. The server's log goes to lines,
// and some tests send their client's log there too, so the text of a line tells who wrote it.
class SimStatusBarServerTest : public ::testing::Test {
protected:
    SimStatusBarServerTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 24, 1});
        // The process id in the name keeps test processes that run at the same time off each
        // other's socket.
        path = std::filesystem::temp_directory_path() / ("statusbar-test-" + std::to_string(::getpid()) + ".sock");
        // The first callback decides by bundle name whether a peer may join; refusing one fixed
        // name gives the tests a peer that is turned away.
        auto started = SimStatusBarServer::start(
            desktop, path, [this](std::int32_t, const std::string& bundle) { return bundle != "refused.bundle"; },
            [this](const std::string& line) { lines.push_back(line); });
        EXPECT_TRUE(started);
        server = std::move(*started);
    }

    // The answers come through real sockets while the clock is virtual, so an ExternalWork is held
    // for the whole wait. The result is false if the condition is not met within 60 s, hence the
    // ASSERT_TRUE around each call.
    bool runUntil(const std::function<bool()>& condition) {
        ExternalWork awaiting;
        return time.runUntil(condition, 60s);
    }

    // Remote items carry their autosave name as their title on the desktop, so callers pass that
    // name and not the text set on the button.
    std::optional<SimItemKey> keyTitled(const std::string& title) {
        for (auto key : desktop.order())
            if (desktop.item(key)->title == title) return key;
        return std::nullopt;
    }

    // Connects without RemoteStatusBar, which would say hello by itself, so that a test can choose
    // each byte it sends. The caller owns the descriptor and closes it.
    int rawClient() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    }

    VirtualTime time;
    SimDesktop desktop;
    std::filesystem::path path;
    std::vector<std::string> lines;
    // Declared last and so destroyed first, while the desktop it serves and the lines its callback
    // writes to still exist.
    std::unique_ptr<SimStatusBarServer> server;
};

TEST_F(SimStatusBarServerTest, ARemoteItemIsAnItemOfThePeerProcessAndHearsItsClicksAndDragOff) {
    auto remote = RemoteStatusBar::connect(path, "app.vesk9.Trelis.items.hidden", "Hidden",
                                           [this](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(remote);
    auto item = remote->statusItem(StatusItem::variableLength);
    item->setAutosaveName("Trelis.Separator.B");
    item->setBehavior(StatusItem::removalAllowed);
    item->button()->setTitle("•");
    std::vector<StatusItemClick> clicks;
    // The action asks for releases alone, so the right press sent below makes no click and exactly
    // one is expected for the pair.
    item->button()->setAction([&](const StatusItemClick& click) { clicks.push_back(click); },
                              eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::rightMouseUp));
    std::vector<bool> visibility;
    auto watch = item->observeVisible([&](bool visible) { visibility.push_back(visible); });
    ASSERT_TRUE(runUntil([&] { return keyTitled("Trelis.Separator.B").has_value(); }));

    const auto key = *keyTitled("Trelis.Separator.B");
    // Client and server run in the same process here, so the peer's process id is the test's own.
    EXPECT_EQ(desktop.item(key)->pid, ::getpid());  // the kernel's word, not the peer's
    EXPECT_EQ(desktop.hostBundle(::getpid()), "app.vesk9.Trelis.items.hidden");
    EXPECT_EQ(desktop.item(key)->width, 17);
    EXPECT_THAT(server->peers(), ElementsAre(::getpid()));

    const auto frame = *desktop.frameOnMain(key);
    const Point at{frame.midX(), frame.midY()};
    desktop.events().userEvent({EventType::rightMouseDown, at, 0, MouseButton::right, 0, 0});
    desktop.events().userEvent({EventType::rightMouseUp, at, 0, MouseButton::right, 0, 0});
    ASSERT_TRUE(runUntil([&] { return clicks.size() == 1; }));
    EXPECT_EQ(clicks[0].type, EventType::rightMouseUp);
    // The event was posted with y measured from the top; the click reports it from the bottom of
    // the 800-point display.
    EXPECT_EQ(clicks[0].location, (Point{at.x, 800 - at.y}));

    // A Command-drag that starts on the item and ends at (500, 500), far below the bar, takes the
    // item off. The item allowed this through removalAllowed.
    desktop.events().userEvent({EventType::leftMouseDown, at, EventFlags::command, MouseButton::left, 0, 0});
    desktop.events().userEvent({EventType::leftMouseUp, {500, 500}, EventFlags::command, MouseButton::left, 0, 0});
    ASSERT_TRUE(runUntil([&] { return !visibility.empty(); }));
    // The owner hears of the removal once, and both its own item and the desktop then agree that
    // it is gone.
    EXPECT_THAT(visibility, ElementsAre(false));
    EXPECT_FALSE(item->isVisible());
    EXPECT_FALSE(keyTitled("Trelis.Separator.B"));

    // Shown again by its owner, it comes back; when the peer goes, its process and items go.
    item->setVisible(true);
    ASSERT_TRUE(runUntil([&] { return keyTitled("Trelis.Separator.B").has_value(); }));
    remote.reset();
    ASSERT_TRUE(runUntil([&] { return server->peers().empty(); }));
    EXPECT_FALSE(keyTitled("Trelis.Separator.B"));
    EXPECT_FALSE(desktop.runningApplication(::getpid()));
}

TEST_F(SimStatusBarServerTest, RefusedPeersAndBrokenStreamsLeaveTheBarAsItWas) {
    auto refused = RemoteStatusBar::connect(path, "refused.bundle", "X", nullptr);
    // Connecting succeeds even for a peer that will be refused: the server decides after it has
    // read the hello, so the refusal has to be awaited in the log.
    ASSERT_TRUE(refused);
    ASSERT_TRUE(runUntil([&] { return !lines.empty(); }));
    EXPECT_THAT(lines, ElementsAre("statusbar: pid " + std::to_string(::getpid()) + " refused as refused.bundle"));
    refused.reset();

    // A peer that speaks before saying who it is, and one whose length prefix is out of bounds.
    for (auto bytes : {*StatusBarWire::frame(StatusBarWire::ItemRemove{1}), std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}}) {
        // Cleared for each peer, so the wait below cannot be satisfied by a line from the one
        // before.
        lines.clear();
        const int fd = rawClient();
        // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error
        // instead of a SIGPIPE that would end the test process.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(runUntil([&] { return !lines.empty() && server->peers().empty(); }));
        ::close(fd);
    }
    // The lines were cleared at the start of the last round, so both of these come from the peer
    // with the 0xFFFFFFFF length.
    EXPECT_THAT(lines, Contains(HasSubstr("is over the limit")));
    EXPECT_THAT(lines, Contains(HasSubstr("its stream broke")));

    // A malformed message after the hello is dropped; the peer stays.
    lines.clear();
    const int fd = rawClient();
    auto hello = *StatusBarWire::frame(StatusBarWire::Hello{"b", "B"});
    const std::string junk = "{]";
    std::vector<std::uint8_t> bytes = hello;
    // The length of junk, 2, written as a prefix by hand. Hello and malformed message leave in one
    // send, so the server has to split them itself.
    bytes.insert(bytes.end(), {2, 0, 0, 0});
    bytes.insert(bytes.end(), junk.begin(), junk.end());
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(runUntil([&] { return lines.size() >= 2; }));
    EXPECT_THAT(lines, ElementsAre("statusbar: pid " + std::to_string(::getpid()) + " joined as b",
                                   "statusbar: pid " + std::to_string(::getpid()) + ": dropped a 2-byte message does not decode"));
    // The connection is still open at this point, so the peer is listed because the bad message
    // did not cost it its place.
    EXPECT_THAT(server->peers(), ElementsAre(::getpid()));
    ::close(fd);
    ASSERT_TRUE(runUntil([&] { return server->peers().empty(); }));
}

// A newer copy's server takes the path; the older one, quitting in its favour, leaves the newer
// one's socket where it is, and helpers still reach the newer one.
TEST_F(SimStatusBarServerTest, AServerThatStopsRemovesOnlyItsOwnSocket) {
    SimDesktop newerDesktop(runtimeTimeSource());
    newerDesktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 24, 1});
    // Starts on the same path while the fixture's server is still running and takes the address
    // over. With no callback to ask, it lets the helper below join.
    auto newer = SimStatusBarServer::start(newerDesktop, path, nullptr, nullptr);
    ASSERT_TRUE(newer);
    // The older server stops after the newer one has taken the path, the order in which a careless
    // clean-up would delete the wrong socket.
    server.reset();
    EXPECT_TRUE(std::filesystem::exists(path));
    auto remote = RemoteStatusBar::connect(path, "app.vesk9.Trelis.items.hidden", "Hidden", nullptr);
    ASSERT_TRUE(remote);
    ASSERT_TRUE(runUntil([&] { return newer->get()->peers().size() == 1; }));
    remote.reset();
    ASSERT_TRUE(runUntil([&] { return newer->get()->peers().empty(); }));
    // The newer server does own the socket at the path, so its stopping removes the file.
    newer->reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The server looks that the socket at its address is its own: one removed, or replaced by a
// socket nobody serves, is made again within a second, so helpers reach the bar again.
TEST_F(SimStatusBarServerTest, ASocketTakenFromItsAddressIsMadeAgain) {
    // The same server goes through both rounds, so the second one also shows that a socket made
    // again is watched like the first.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced by a dead socket" : "removed");
        lines.clear();
        ASSERT_EQ(::unlink(path.c_str()), 0);
        if (replaced) {
            const int dead = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            // Binding creates the socket file, and closing the descriptor does not remove it. What
            // remains is a path that exists but has nobody listening, so checking for the file
            // alone would not notice.
            ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
            ::close(dead);
        }
        EXPECT_FALSE(server->servesItsAddress());
        // Runs a little past one interval so that the periodic check has surely come round.
        time.runFor(SimStatusBarServer::addressCheckInterval + 100ms);
        EXPECT_TRUE(server->servesItsAddress());
        EXPECT_THAT(lines, Contains("statusbar: the socket at " + path.string() +
                                    " was not this bar's any more — listening there again"));
        // A helper that connects and is listed proves that the new socket is really served, beyond
        // what the server says of itself.
        auto remote = RemoteStatusBar::connect(path, "app.vesk9.Trelis.items.hidden", "Hidden", nullptr);
        ASSERT_TRUE(remote);
        ASSERT_TRUE(runUntil([&] { return server->peers().size() == 1; }));
        remote.reset();
        ASSERT_TRUE(runUntil([&] { return server->peers().empty(); }));
    }
}

// Strangers that connect and say nothing are dropped after the hello time-out, so a helper turned
// away while they held every slot gets in when it tries again, with its items.
TEST_F(SimStatusBarServerTest, IdleStrangersCannotKeepAHelperOffTheBar) {
    // Each stranger is a process of its own (the server keeps one connection per process).
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // Each child writes one byte into this pipe to tell the parent whether its connection was
    // made.
    int connected[2];
    ASSERT_EQ(::pipe(connected), 0);
    std::vector<pid_t> idle;
    // As many strangers as the server has slots, so that a further peer finds none free.
    for (std::size_t n = 0; n < SimStatusBarServer::maxPeers; ++n) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const char ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ? 1 : 0;
            // The child leaves through _exit or is killed, so it never runs the destructors of the
            // server and desktop it inherited with the fork, which could remove the parent's
            // socket.
            if (::write(connected[1], &ok, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        idle.push_back(child);
    }
    // Waits for a byte from each child before the helper connects; otherwise the helper might be
    // early enough to find a free slot and the test would show nothing.
    for (std::size_t n = 0; n < idle.size(); ++n) {
        char ok = 0;
        ASSERT_EQ(::read(connected[0], &ok, 1), 1);
        ASSERT_EQ(ok, 1);
    }
    ::close(connected[0]);
    ::close(connected[1]);
    auto remote = RemoteStatusBar::connect(path, "app.vesk9.Trelis.items.hidden", "Hidden",
                                           [this](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(remote);
    auto item = remote->statusItem(StatusItem::variableLength);
    item->setAutosaveName("Trelis.Separator.C");
    item->button()->setTitle("•");
    // The helper is turned away at first and gets in on a later try, once the strangers have timed
    // out. The 60 s of runUntil leave ample room for the 2 s limit.
    ASSERT_TRUE(runUntil([&] { return keyTitled("Trelis.Separator.C").has_value(); }));
    EXPECT_THAT(lines, Contains(HasSubstr("too many peers")));
    EXPECT_THAT(lines, Contains(HasSubstr("said no hello within 2 s")));
    // The children are still alive and hold their ends open, so it is the server that dropped
    // them.
    EXPECT_THAT(server->peers(), ElementsAre(::getpid()));
    // The children sleep until a signal comes, so each is killed and then waited for, which leaves
    // no process behind.
    for (pid_t child : idle) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    remote.reset();
    ASSERT_TRUE(runUntil([&] { return server->peers().empty(); }));
}

} // namespace
} // namespace trelis
