/*
 * Checks how HelperHosts starts, feeds, relaunches and ends the helper programs that bring
 * separators to the bar, and which messages it accepts from them. A test sets the items wanted for
 * a section and syncs it; the helper then reports over the link port that it is ready and what it
 * hosts. Results are read from the hosts' public state, the logged lines and the calls recorded by
 * the hub. The leftovers test at the end replaces the system functions and starts no process.
 */
#include "Trelis/bookkeeping/HelperHosts.h"
#include "support/TestBundle.h"

#include "core/wire/HelperEvent.h"
#include "core/wire/HelperWire.h"
#include "platform/ExternalWork.h"
#include "platform/MessagePortLink.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Turns each notification into one string in a single list, so a test can compare content and
// order together. A right click at 10, 20 becomes "clicked Trelis.Separator.A right 10,20";
// coordinates lose their fraction.
struct RecordingHub final : HelperHostsHub {
    bool started = true;
    std::vector<std::string> calls;
    bool engineStarted() const override { return started; }
    void separatorSnapshotStep(const std::string& bundle, const std::string& title) override {
        calls.push_back("snapshot " + bundle + " " + title);
    }
    void hostedItemClicked(const std::string& title, bool right, double x, double y) override {
        calls.push_back("clicked " + title + (right ? " right " : " left ") + std::to_string(int(x)) + "," +
                        std::to_string(int(y)));
    }
    void separatorDraggedOff(const std::string& title) override { calls.push_back("draggedOff " + title); }
};

HostedItem separator(std::string title) {
    HostedItem item;
    item.title = std::move(title);
    item.text = "|";
    item.alpha = 0.5;
    item.imageIsTemplate = true;
    item.removable = true;
    return item;
}

// Dereferences the result unchecked, so the event must be one that encodes. An empty title does:
// it is the receiving side that turns it down.
HelperWire::Bytes encoded(const HelperEvent& event) { return *HelperWire::encode(event); }

// Real helper programs from the build's bundle, started and killed for real; everything else of
// the hosts runs on virtual time.
class HelperHostsTest : public ::testing::Test {
protected:
    HelperHostsTest() {
        auto system = HelperHosts::System::real(test::builtBundle());
        // The log is replaced before the system is moved into the hosts, because their constructor
        // already logs, for example when the link port is taken.
        system.log = [this](const std::string& line) { lines.push_back(line); };
        hosts = std::make_unique<HelperHosts>(hub, std::move(system));
    }

    ~HelperHostsTest() override {
        // Runs before the members are destroyed, so no helper outlives its test even when an
        // assertion ended it early. For a pid reaped before, waitpid fails at once and the result
        // is ignored.
        for (auto pid : started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    HelperHosts::Host& hidden() { return hosts->hosts.at(Section::hidden); }

    void want(std::vector<HostedItem> items) {
        // Replaces the whole list under this key rather than adding to it, so an empty vector
        // means that nothing is wanted any more and the sync makes the helper quit.
        hidden().wanted["separators"] = std::move(items);
        hosts->syncHost(Section::hidden);
    }

    // Waits (real I/O) until the hidden helper runs, is ready and hosts `count` items.
    bool servedWith(std::size_t count) {
        ExternalWork awaiting;
        // The count must match exactly, so a helper that is ready but has reported one of two
        // items is still waited for. After 30 s the result is false.
        bool ok = time.runUntil([&] { return hidden().running && hidden().ready && hidden().hosted.size() == count; },
                                30s);
        time.runUntilIdle();  // and what the last event started
        // Noted even when the wait failed, so that the destructor ends a helper that started but
        // never hosted what was wanted.
        if (hidden().running) remember(*hidden().running);
        return ok;
    }

    void remember(std::int32_t pid) {
        if (std::find(started.begin(), started.end(), pid) == started.end()) started.push_back(pid);
    }

    // Kills the running helper and waits until the hosts have seen the death and done what follows.
    void killHelper() {
        // Copied first, because running changes once the death is seen and is what the wait below
        // compares against.
        const auto pid = *hidden().running;
        ::kill(pid, SIGKILL);
        ExternalWork awaiting;
        // True both when running is empty and when it already holds a new pid, so it covers giving
        // up as well as a quick relaunch. It doesn't promise that the new helper is ready;
        // servedWith does that.
        time.runUntil([&] { return hidden().running != pid; }, 30s);
    }

    long count(const std::string& text) const {
        // Counts lines, not occurrences: a line that holds the text twice adds one.
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    test::TempHome home;
    VirtualTime time;
    // The hosts take a std::weak_ptr, so it is this member that keeps the hub alive for their
    // calls.
    std::shared_ptr<RecordingHub> hub = std::make_shared<RecordingHub>();
    std::vector<std::string> lines;
    std::vector<std::int32_t> started;
    // Declared last and so destroyed first: the log function writes into lines, which must still
    // exist while the hosts are torn down.
    std::unique_ptr<HelperHosts> hosts;
};

TEST_F(HelperHostsTest, StartsTheHelperFeedsItAndHearsItHosted) {
    ASSERT_TRUE(hosts->isListening());
    want({separator("Trelis.Separator.A"), separator("Trelis.Separator.B")});
    // On their way from the moment the helper is being started; an item no helper wants is not.
    EXPECT_TRUE(hosts->bringsToBar("Trelis.Separator.A"));
    EXPECT_FALSE(hosts->bringsToBar("Trelis.Separator.C"));
    ASSERT_TRUE(servedWith(2));
    EXPECT_TRUE(hosts->bringsToBar("Trelis.Separator.B"));
    EXPECT_THAT(lines, Contains(HasSubstr("helpers: AmbrelItems-Hidden launched pid=")));
    EXPECT_THAT(lines, Contains("helpers: AmbrelItems-Hidden ready"));
    EXPECT_THAT(lines, Contains("helpers: AmbrelItems-Hidden ← sync 2 item(s)"));
    EXPECT_THAT(lines, Contains("helpers: AmbrelItems-Hidden hosts Trelis.Separator.A"));
    EXPECT_THAT(hosts->hostedItemIDs(),
                ElementsAre(ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis.Separator.A"),
                            ItemID::status("app.vesk9.Trelis.items.hidden", "Trelis.Separator.B")));
    EXPECT_THAT(hub->calls, Contains("snapshot app.vesk9.Trelis.items.hidden Trelis.Separator.A"));
    // The helper's parent is this process, given in its environment.
    std::ifstream environment("/proc/" + std::to_string(*hidden().running) + "/environ");
    std::string env((std::istreambuf_iterator<char>(environment)), std::istreambuf_iterator<char>());
    // Entries in /proc environ end with a NUL. Including it in the search makes the whole pid
    // match, so that 123 is not found in an entry that says 1234.
    EXPECT_THAT(env, HasSubstr("TRELIS_PARENT_PID=" + std::to_string(::getpid()) + '\0'));
    // The other section wants nothing, so its helper never starts.
    EXPECT_FALSE(hosts->hosts.at(Section::alwaysHidden).running);

    // Nothing wanted any more: one quit, and its exit is not a death to relaunch.
    const auto pid = *hidden().running;
    want({});
    // Already logged when want returns; the process itself ends later, which is why the exit is
    // waited for separately.
    EXPECT_THAT(lines, Contains("helpers: AmbrelItems-Hidden hosts nothing — quit"));
    ExternalWork awaiting;
    EXPECT_TRUE(time.runUntil([&] { return !hidden().running; }, 30s));
    EXPECT_THAT(lines, Contains("helpers: AmbrelItems-Hidden pid=" + std::to_string(pid) + " terminated"));
    EXPECT_EQ(count("relaunching"), 0);
}

TEST_F(HelperHostsTest, FourDeathsInARowGetThreeRelaunchesAndADeathPast600SecondsCountsAfresh) {
    want({separator("Trelis.Separator.A")});
    ASSERT_TRUE(servedWith(1));
    for (int death = 1; death <= 3; ++death) {
        killHelper();
        ASSERT_TRUE(servedWith(1)) << "relaunch " << death;
    }
    EXPECT_EQ(count("died — relaunching"), 3);
    // The fourth death finds the three relaunches used up, so the wait in killHelper ends with
    // running empty and the count stays at 3.
    killHelper();
    EXPECT_EQ(count("died — relaunching"), 3);
    EXPECT_THAT(lines, Contains("helpers: AmbrelItems-Hidden died 4 times — giving up this session"));
    EXPECT_FALSE(hidden().running);

    // A later sync still starts it; its next death, more than 600 s after the last, counts as a first.
    hosts->syncHost(Section::hidden);
    ASSERT_TRUE(servedWith(1));
    // One second past the limit, on the virtual clock. The start by syncHost was no relaunch, so
    // the next death raises the logged count from 3 to 4.
    time.runFor(601s);
    killHelper();
    EXPECT_EQ(count("died — relaunching"), 4);
    EXPECT_TRUE(servedWith(1));
    // The total in the log is four, but the host's own counter began again at the late death and
    // stands at one.
    EXPECT_EQ(hidden().relaunches, 1);
}

// Differs from the test above in that the hosts never gave up: the three relaunches are spent, the
// third helper lives on for 601 s, and its death still gets a relaunch without a sync from
// outside.
TEST_F(HelperHostsTest, ThreeQuickDeathsThenOneAfter600SecondsIsRelaunched) {
    want({separator("Trelis.Separator.A")});
    ASSERT_TRUE(servedWith(1));
    for (int death = 1; death <= 3; ++death) {
        killHelper();
        ASSERT_TRUE(servedWith(1));
    }
    time.runFor(601s);
    killHelper();
    EXPECT_EQ(count("died — relaunching"), 4);
    EXPECT_EQ(count("giving up"), 0);
    EXPECT_TRUE(servedWith(1));
}

// A quitting application relaunches nothing: neither for a death during the quit nor for one
// that came in the same turn as the quit request (a signal to the whole process group).
TEST_F(HelperHostsTest, AQuittingApplicationRelaunchesNoHelper) {
    want({separator("Trelis.Separator.A")});
    ASSERT_TRUE(servedWith(1));
    // The pid is needed after the process is gone: it is killed, reaped and then reported to the
    // hosts by hand, so that no time runs between the report and quitting().
    const auto first = *hidden().running;
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    hosts->helperExited(hidden().bundleID, first);  // the death is seen, then the quit request
    hosts->quitting();
    // Gives a relaunch that the death had set going time to show itself; neither a running helper
    // nor one being launched may be left.
    time.runFor(5s);
    EXPECT_FALSE(hidden().running);
    EXPECT_FALSE(hidden().launching);
    EXPECT_EQ(count("not relaunched — quitting"), 1);

    // The separator is still wanted, and after giving up a sync like this one does start a helper.
    // While quitting it must not, so the one launch logged is that of the first start.
    hosts->syncHost(Section::hidden);
    time.runFor(5s);
    EXPECT_FALSE(hidden().running);
    EXPECT_EQ(count("launched pid="), 1);
}

TEST_F(HelperHostsTest, HearsOnlyTheHelperItLaunchedAboutItsOwnPort) {
    // Invented pids stand for the helpers, with no process behind them: the sender of a message is
    // judged against launched. They are not put into started, so the destructor sends them no
    // signal.
    hidden().launched = 4242;
    hosts->hosts.at(Section::alwaysHidden).launched = 4343;
    const auto hiddenClick =
        encoded(HelperEvent{HelperEvent::Clicked{"app.vesk9.Trelis.items.hidden", "Trelis.Separator.A", true, 10, 20}});

    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int32_t sender;
        std::string logged;
    };
    // From the outside in: a sender that no host launched, a launched helper speaking for the
    // other section's bundle, bytes that can't be decoded, and a well-formed event whose title is
    // empty.
    const std::vector<Case> refused{
        {hiddenClick, 999, "helpers: refused a " + std::to_string(hiddenClick.size()) +
                               "-byte message from pid 999 — not a helper we launched"},
        {hiddenClick, 4343,
         "helpers: refused a message about app.vesk9.Trelis.items.hidden from AmbrelItems-AlwaysHidden pid=4343"},
        {{'{', 'x'}, 4242, "helpers: dropped a 2-byte message that fails the message checks"},
        {encoded(HelperEvent{HelperEvent::Hosted{"app.vesk9.Trelis.items.hidden", ""}}), 4242,
         "helpers: dropped a " +
             std::to_string(encoded(HelperEvent{HelperEvent::Hosted{"app.vesk9.Trelis.items.hidden", ""}}).size()) +
             "-byte message that fails the message checks"},
    };
    for (const auto& c : refused) {
        // A sender's refusals are said once per interval, the rest counted: each case in its own.
        time.runFor(RefusalLog::interval);
        // Cleared after the interval has passed, so that ElementsAre sees just what this one
        // message caused and fails on a second line.
        lines.clear();
        hosts->receive({c.bytes, c.sender});
        time.runUntilIdle();
        EXPECT_THAT(lines, ElementsAre(c.logged));
    }
    // Two of the refused messages carried a valid click, so an empty list shows that a refusal
    // stops the event before the hub.
    EXPECT_TRUE(hub->calls.empty());

    // The same bytes that were refused from 999 and 4343 are accepted from 4242, the pid launched
    // for that bundle.
    hosts->receive({hiddenClick, 4242});
    hosts->receive({encoded(HelperEvent{HelperEvent::DraggedOff{"app.vesk9.Trelis.items.hidden", "Trelis.Separator.A"}}),
                    4242});
    time.runUntilIdle();
    EXPECT_THAT(hub->calls, ElementsAre("clicked Trelis.Separator.A right 10,20", "draggedOff Trelis.Separator.A"));
}

// A stranger's flood is one line per sender and interval, and a second stranger still shows.
TEST_F(HelperHostsTest, StrangersAreLoggedOncePerSenderAndInterval) {
    const auto bytes = encoded(HelperEvent{HelperEvent::Ready{"app.vesk9.Trelis.items.hidden"}});
    // The first message is logged and the other 1999 are counted. That number comes out with the
    // first refusal after the interval, which is why one more message is sent below.
    for (int n = 0; n < 2000; ++n) hosts->receive({bytes, 999});
    hosts->receive({bytes, 998});
    time.runUntilIdle();
    EXPECT_EQ(count("from pid 999"), 1);
    EXPECT_EQ(count("from pid 998"), 1);
    time.runFor(RefusalLog::interval);
    hosts->receive({bytes, 999});
    time.runUntilIdle();
    EXPECT_EQ(count("from pid 999"), 2);
    EXPECT_EQ(count("(and 1999 more like it from this pid since)"), 1);
}

TEST_F(HelperHostsTest, AMessageFromAnotherProcessOverTheRealPortIsRefused) {
    // This test process is not a helper the hosts launched.
    const auto bytes = encoded(HelperEvent{HelperEvent::Ready{"app.vesk9.Trelis.items.hidden"}});
    ASSERT_TRUE(MessagePortLink::send(bytes, "app.vesk9.Trelis.link"));
    ExternalWork awaiting;
    EXPECT_TRUE(time.runUntil([&] { return count("refused") > 0; }, 10s));
    EXPECT_THAT(lines, Contains("helpers: refused a " + std::to_string(bytes.size()) + "-byte message from pid " +
                                std::to_string(::getpid()) + " — not a helper we launched"));
    // The refused event was a Ready for the hidden helper, so the flag would be set had the
    // message been handled.
    EXPECT_FALSE(hidden().ready);
}

TEST_F(HelperHostsTest, ASecondListenerOnTheLinkPortIsRefused) {
    auto system = HelperHosts::System::real(test::builtBundle());
    system.log = [this](const std::string& line) { lines.push_back(line); };
    // Uses the same port name as the fixture's hosts, which are already listening. Construction
    // still succeeds; isListening tells that the port was not obtained.
    HelperHosts second(hub, std::move(system));
    EXPECT_FALSE(second.isListening());
    EXPECT_THAT(lines, Contains("helpers: link port app.vesk9.Trelis.link taken — another Trelis listening?"));
}

TEST_F(HelperHostsTest, ALinkPortFolderOpenToOthersIsLoggedAsSuchNotAsAnotherTrelis) {
    auto system = HelperHosts::System::real(test::builtBundle());
    system.log = [this](const std::string& line) { lines.push_back(line); };
    // A name of its own, so that the port is not simply taken by the fixture's hosts and the
    // folder's mode is the reason for the refusal.
    system.linkPort = "test.link.open";
    const auto folder = MessagePortLink::socketPath(system.linkPort, true)->parent_path();
    // Must come before the hosts are constructed, since that is when the folder is checked. chmod
    // ignores the umask, so the mode is exactly the 0777 expected in the log.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    HelperHosts refused(hub, std::move(system));
    EXPECT_FALSE(refused.isListening());
    EXPECT_THAT(lines, Contains("helpers: link port test.link.open unusable — " + folder.string() +
                                " has mode 0777, not 0700"));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("another Trelis"))));
    ::chmod(folder.c_str(), 0700);
}

TEST_F(HelperHostsTest, WaitingForHostedItemsReturnsAtOnceWithNothingWantedElseAfterTheTimeOut) {
    const auto before = time.elapsed();
    ASSERT_TRUE(time.runTask(hosts->waitUntilHosted(3)));
    // Equality on the virtual clock: with nothing wanted the wait may not take even one polling
    // step.
    EXPECT_EQ(time.elapsed(), before);
    EXPECT_EQ(count("not every item"), 0);

    // Wanted, but the helper cannot be started: the bundle path leads nowhere.
    auto system = HelperHosts::System::real("/nonexistent/Ambrel.app");
    system.log = [this](const std::string& line) { lines.push_back(line); };
    system.linkPort = "test.link.other";
    HelperHosts missing(hub, std::move(system));
    missing.hosts.at(Section::hidden).wanted["separators"] = {separator("Trelis.Separator.A")};
    missing.syncHost(Section::hidden);
    EXPECT_THAT(lines, Contains("helpers: AmbrelItems-Hidden missing at "
                                "/nonexistent/Ambrel.app/Contents/Helpers/AmbrelItems-Hidden.app"));
    // In the first test the answer is yes as soon as the helper is being started; here the start
    // failed, so wanting the item is not enough.
    EXPECT_FALSE(missing.bringsToBar("Trelis.Separator.A")) << "no helper brings it";
    ASSERT_TRUE(time.runTask(missing.waitUntilHosted(3)));
    EXPECT_GE(time.elapsed() - before, 3s);
    // The wait of 3 s may overrun by less than 200 ms. The earlier wait took no time, so before
    // still marks the start of this one.
    EXPECT_LT(time.elapsed() - before, 3200ms);
    EXPECT_THAT(lines, Contains("helpers: not every item hosted within 3s — continuing"));
}

} // namespace
} // namespace trelis

namespace trelis {
namespace {

TEST(HelperHostsLeftovers, CopiesOfAnEarlierRunAreEndedAtStart) {
    test::TempHome home;
    VirtualTime time;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::int32_t>> ended;
    HelperHosts::System system;
    system.ownPID = 500;
    system.ownStartedAt = 1000;
    system.linkPort = "test.leftovers.link";
    system.log = [&](const std::string& line) { lines.push_back(line); };
    // Start times decide, not pids: with an own start of 1000, the copies from 900 and 999.5 are
    // ended, while pid 600 from 1001 is left alone.
    system.runningCopies = [](const std::string& bundleID) {
        if (bundleID == "app.vesk9.Trelis.items.hidden") return std::vector<std::pair<std::int32_t, double>>{{300, 900}, {600, 1001}};
        return std::vector<std::pair<std::int32_t, double>>{{301, 999.5}};
    };
    system.forceTerminate = [&](const std::string& bundleID, std::int32_t pid) { ended.emplace_back(bundleID, pid); };
    // The weak_ptr is empty, so the clean-up has to work without a hub. It happens within the
    // constructor: the checks follow with no time run.
    HelperHosts hosts(std::weak_ptr<HelperHostsHub>(), std::move(system));
    EXPECT_THAT(ended, ElementsAre(std::pair<std::string, std::int32_t>{"app.vesk9.Trelis.items.hidden", 300},
                                   std::pair<std::string, std::int32_t>{"app.vesk9.Trelis.items.alwaysHidden", 301}));
    EXPECT_THAT(lines, ElementsAre("helpers: AmbrelItems-Hidden pid=300 predates this Trelis — replacing",
                                   "helpers: AmbrelItems-AlwaysHidden pid=301 predates this Trelis — replacing"));
}

} // namespace
} // namespace trelis
