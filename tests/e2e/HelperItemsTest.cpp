// The helper programs as real processes: started by the helper hosts with this process as their
// parent, showing their items on the simulated desktop's bar through its status-bar server, and
// ending with their parent.

#include "Trelis/bookkeeping/HelperHosts.h"
#include "Trelis/bookkeeping/SeparatorManager.h"
#include "platform/ExternalWork.h"
#include "platform/MessagePortLink.h"
#include "platform/RemoteStatusBar.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimStatusBar.h"
#include "sim/SimStatusBarServer.h"
#include "support/Files.h"
#include "support/TestBundle.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

namespace trelis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path helpers = test::builtBundle() / "Contents" / "Helpers";
const fs::path hiddenProgram = helpers / "AmbrelItems-Hidden.app/Contents/MacOS/AmbrelItems-Hidden";
const fs::path alwaysHiddenProgram = helpers / "AmbrelItems-AlwaysHidden.app/Contents/MacOS/AmbrelItems-AlwaysHidden";

struct Hub final : HelperHostsHub, SeparatorManagerHub {
    SettingsStore store;
    HelperHosts* hosts = nullptr;
    std::vector<std::string> calls;

    bool engineStarted() const override { return false; }
    void separatorSnapshotStep(const std::string&, const std::string&) override {}
    void hostedItemClicked(const std::string& title, bool right, double, double) override {
        calls.push_back("clicked " + title + (right ? " right" : " left"));
    }
    void separatorDraggedOff(const std::string& title) override { calls.push_back("draggedOff " + title); }
    const SettingsStore& settings() const override { return store; }
    std::set<Section> revealedSections() const override { return {}; }
    HelperHosts* helperHosts() override { return hosts; }
    void removeSeparator(const std::string&) override {}
    void popUpStatusMenuAtPointer() override {}
    void storeItemPicture(const std::string&, const StatusImage&) override {}
};

using test::eventually;
using test::readFile;

pid_t start(const fs::path& program, std::optional<std::string> parent, const fs::path& log) {
    const pid_t pid = test::startHelper(program, parent, log);
    EXPECT_GT(pid, 0);
    return pid;
}

bool exitsWithin(pid_t pid, std::chrono::milliseconds limit) {
    return eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, limit);
}

// For a helper of a stand-in parent, which is not this test's child.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    return eventually([&] { return test::gone(pid); }, limit);
}

class HelperItemsTest : public ::testing::Test {
protected:
    ~HelperItemsTest() override {
        for (auto pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // A Hidden helper started by a stand-in for the application (`standIn`), once it said it is
    // ready; -1 when it did not.
    pid_t startServingHelper(const fs::path& log) {
        const pid_t helper = standIn.start(hiddenProgram, log);
        if (helper <= 0) return -1;
        return eventually([&] { return readFile(log).find("ready, parent") != std::string::npos; }) ? helper : -1;
    }

    test::TempHome home;
    std::vector<pid_t> children;
    test::StandInParent standIn;
};

TEST_F(HelperItemsTest, HiddenSeparatorsAppearOnTheBarAsTheHiddenHelpersItemsAndAreConcealedWithIt) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    desktop.addDisplay({1, Rect::make(0, 0, 1200, 800), 24, 1});
    auto hub = std::make_shared<Hub>();
    std::vector<std::string> lines;
    auto system = HelperHosts::System::real(test::builtBundle());
    system.log = [&](const std::string& line) { lines.push_back(line); };
    HelperHosts hosts(hub, std::move(system));
    hub->hosts = &hosts;
    // Only the helpers the hosts launched may put items on the bar, each under its own identity.
    auto admit = [&](std::int32_t pid, const std::string& bundle) {
        for (const auto& [section, host] : hosts.hosts)
            if (host.launched == pid) return host.bundleID == bundle;
        return false;
    };
    auto server = SimStatusBarServer::start(
        desktop, *MessagePortLink::socketPath(RemoteStatusBar::serviceName, true), admit,
        [&](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(server) << server.error();
    SimStatusBar ownBar(desktop, desktop.ownPID());
    SeparatorManager separators(hub, ownBar);

    SeparatorSpec visible{"AAAAAAAA-0000-0000-0000-000000000001", SeparatorStyle::pipe, 0.55, 14};
    SeparatorSpec hidden{"BBBBBBBB-0000-0000-0000-000000000002", SeparatorStyle::dot, 0.55, 14};
    hub->store.sectionModel.assignments[SeparatorManager::identity(hidden)] = Section::hidden;
    separators.sync({visible, hidden});

    auto& host = hosts.hosts.at(Section::hidden);
    auto onBar = [&]() -> std::optional<SimItemKey> {
        for (auto key : desktop.order())
            if (desktop.item(key)->title == hidden.autosaveName()) return key;
        return std::nullopt;
    };
    {
        ExternalWork awaiting;
        ASSERT_TRUE(time.runUntil([&] { return host.hosted.size() == 1 && onBar(); }, 60s));
    }
    ASSERT_TRUE(host.running);
    children.push_back(*host.running);
    const auto key = *onBar();
    EXPECT_EQ(desktop.item(key)->pid, *host.running);
    EXPECT_EQ(desktop.hostBundle(*host.running), "app.vesk9.Trelis.items.hidden");
    EXPECT_EQ(desktop.runningApplication(*host.running)->executablePath, fs::canonical(hiddenProgram).string());
    EXPECT_THAT(lines, Contains(HasSubstr("statusbar: pid " + std::to_string(*host.running) +
                                          " joined as app.vesk9.Trelis.items.hidden")));
    EXPECT_FALSE(hosts.hosts.at(Section::alwaysHidden).running);

    // The engine's assertion allows the application's own items: the Hidden helper's item goes.
    const int assertion = desktop.beginAssertion({}, {"app.vesk9.Trelis"});
    desktop.activateAssertion(assertion);
    time.runFor(1s);
    EXPECT_TRUE(desktop.isOnBar(*ownBar.desktopKey(*separators.item(visible.id))));
    EXPECT_FALSE(desktop.isOnBar(key));
    desktop.invalidateAssertion(assertion);
    time.runFor(1s);
    ASSERT_TRUE(desktop.isOnBar(key));

    // A right click reaches the hub through the helper; so does the user's drag off the bar.
    auto frame = *desktop.frameOnMain(key);
    const Point at{frame.midX(), frame.midY()};
    desktop.events().userEvent({EventType::rightMouseDown, at, 0, MouseButton::right, 0, 0});
    desktop.events().userEvent({EventType::rightMouseUp, at, 0, MouseButton::right, 0, 0});
    {
        ExternalWork awaiting;
        ASSERT_TRUE(time.runUntil([&] { return !hub->calls.empty(); }, 60s));
    }
    desktop.events().userEvent({EventType::leftMouseDown, at, EventFlags::command, MouseButton::left, 0, 0});
    desktop.events().userEvent({EventType::leftMouseUp, {600, 500}, EventFlags::command, MouseButton::left, 0, 0});
    {
        ExternalWork awaiting;
        ASSERT_TRUE(time.runUntil([&] { return hub->calls.size() == 2; }, 60s));
    }
    EXPECT_THAT(hub->calls,
                ElementsAre("clicked " + hidden.autosaveName() + " right", "draggedOff " + hidden.autosaveName()));
    EXPECT_FALSE(onBar());

    // Nothing wanted: the helper quits and leaves the desktop with its items.
    const auto pid = *host.running;
    separators.sync({visible});
    {
        ExternalWork awaiting;
        ASSERT_TRUE(time.runUntil([&] { return !host.running && server->get()->peers().empty(); }, 60s));
    }
    EXPECT_FALSE(desktop.runningApplication(pid));
}

// A flood on the application's port while a helper starts (its backlog full of senders that never
// finish) turns the helper's ready away; the helper says it again until the application answers,
// so once the flood is over the helper is heard and synced, not lost for the session.
TEST_F(HelperItemsTest, AHelperStartedDuringALinkPortFloodIsHeardOnceItEnds) {
    VirtualTime time;
    auto hub = std::make_shared<Hub>();
    auto system = HelperHosts::System::real(test::builtBundle());
    system.log = [](const std::string&) {};
    HelperHosts hosts(hub, std::move(system));
    hub->hosts = &hosts;
    ASSERT_TRUE(hosts.isListening());

    const auto port = MessagePortLink::socketPath("app.vesk9.Trelis.link", false);
    ASSERT_TRUE(port);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, port->c_str());
    std::vector<int> flood;
    for (int n = 0; n < 500; ++n) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            break;  // the backlog is full
        }
        flood.push_back(fd);
    }
    ASSERT_FALSE(flood.empty());

    SimDesktop desktop(runtimeTimeSource());
    desktop.addDisplay({1, Rect::make(0, 0, 1200, 800), 24, 1});
    SimStatusBar ownBar(desktop, desktop.ownPID());
    SeparatorManager separators(hub, ownBar);
    SeparatorSpec hidden{"CCCCCCCC-0000-0000-0000-000000000003", SeparatorStyle::dot, 0.55, 14};
    hub->store.sectionModel.assignments[SeparatorManager::identity(hidden)] = Section::hidden;
    separators.sync({hidden});
    auto& host = hosts.hosts.at(Section::hidden);
    ASSERT_TRUE(host.launched);
    children.push_back(*host.launched);
    const auto said = home.path() / "Library" / "Logs" / "Ambrel" / "helpers.log";
    ASSERT_TRUE(test::eventually([&] { return readFile(said).find("ready sent=false") != std::string::npos; }))
        << readFile(said);

    for (int fd : flood) ::close(fd);
    ExternalWork awaiting;
    ASSERT_TRUE(time.runUntil([&] { return host.ready && host.hosted.size() == 1; }, 10min)) << readFile(said);
    EXPECT_THAT(readFile(said), HasSubstr("ready sent=true (attempt "));
}

TEST_F(HelperItemsTest, BothHelpersEndSoonAfterTheirParent) {
    const pid_t parent = standIn.pid();
    ASSERT_GT(parent, 0);
    const auto hiddenLog = home.path() / "hidden.log";
    const auto alwaysLog = home.path() / "always.log";
    const pid_t first = standIn.start(hiddenProgram, hiddenLog);
    const pid_t second = standIn.start(alwaysHiddenProgram, alwaysLog);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(eventually([&] { return readFile(hiddenLog).find("ready, parent") != std::string::npos &&
                                        readFile(alwaysLog).find("ready, parent") != std::string::npos; }));
    // The two builds live side by side.
    EXPECT_FALSE(test::gone(first));
    EXPECT_FALSE(test::gone(second));

    standIn.kill();
    EXPECT_TRUE(endsWithin(first, 1s));
    EXPECT_TRUE(endsWithin(second, 1s));
    const std::string gone = "TrelisItems: parent " + std::to_string(parent) + " gone — exiting";
    EXPECT_THAT(readFile(hiddenLog), HasSubstr("TrelisItems: app.vesk9.Trelis.items.hidden ready, parent"));
    EXPECT_THAT(readFile(hiddenLog), HasSubstr(gone));
    EXPECT_THAT(readFile(alwaysLog), HasSubstr("TrelisItems: app.vesk9.Trelis.items.alwaysHidden ready, parent"));
    EXPECT_THAT(readFile(alwaysLog), HasSubstr(gone));
}

// Without a usable "TRELIS_PARENT_PID" the helper follows the parent the system reports: here,
// this test process.
TEST_F(HelperItemsTest, AHelperWithoutAUsableParentNumberFollowsItsParentProcess) {
    const std::vector<std::optional<std::string>> cases{std::nullopt, "1", "0", "12x", "999999999999"};
    int n = 0;
    for (const auto& value : cases) {
        const auto log = home.path() / ("case" + std::to_string(n++) + ".log");
        const pid_t pid = start(hiddenProgram, value, log);
        children.push_back(pid);
        EXPECT_TRUE(eventually([&] {
            return readFile(log).find("ready, parent " + std::to_string(::getpid())) != std::string::npos;
        })) << value.value_or("<missing>") << ": " << readFile(log);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// Copies started by hand (here, by this test) that name a parent which did not start them (one
// already gone, or the very process that runs the serving helper) follow the process that started
// them instead: each is no copy of the serving helper, finds its port taken and ends, and the
// serving helper serves on.
TEST_F(HelperItemsTest, AStrayCopyNamingAParentThatDidNotStartItLeavesTheRunningHelperAlone) {
    const pid_t running = startServingHelper(home.path() / "running.log");
    ASSERT_GT(running, 0);

    const pid_t ended = test::startSleeper();
    ::kill(ended, SIGKILL);
    ::waitpid(ended, nullptr, 0);
    int n = 0;
    for (const pid_t named : {ended, standIn.pid()}) {
        const auto said = home.path() / ("stray-" + std::to_string(n++) + ".log");
        const auto stray = start(hiddenProgram, std::to_string(named), said);
        children.push_back(stray);
        EXPECT_TRUE(exitsWithin(stray, 5s)) << readFile(said);
        EXPECT_THAT(readFile(said), HasSubstr("TrelisItems: TRELIS_PARENT_PID names pid " + std::to_string(named) +
                                              ", which did not start this helper (pid " + std::to_string(::getpid()) +
                                              " did) — following the process that started it"));
        EXPECT_THAT(readFile(said), HasSubstr("TrelisItems: port app.vesk9.Trelis.items.hidden taken — exiting"));
        EXPECT_THAT(readFile(said), Not(HasSubstr("terminating a duplicate")));
        EXPECT_FALSE(test::gone(running)) << "still serving";
    }
}

TEST_F(HelperItemsTest, ANewerCopyEndsTheOlderOne) {
    const pid_t older = startServingHelper(home.path() / "older.log");
    ASSERT_GT(older, 0);
    const auto newer = standIn.start(hiddenProgram, home.path() / "newer.log");
    ASSERT_GT(newer, 0);
    EXPECT_TRUE(endsWithin(older, 5s));
    // The newer copy does not wait for the older to end: it serves, or ends at once when the older
    // still held the port.
    ASSERT_TRUE(eventually([&] {
        const auto text = readFile(home.path() / "newer.log");
        return text.find("ready, parent") != std::string::npos ||
               text.find("TrelisItems: port app.vesk9.Trelis.items.hidden taken — exiting") != std::string::npos;
    }));
    EXPECT_THAT(readFile(home.path() / "newer.log"),
                HasSubstr("TrelisItems: terminating a duplicate app.vesk9.Trelis.items.hidden pid " +
                          std::to_string(older)));
}

} // namespace
} // namespace trelis
