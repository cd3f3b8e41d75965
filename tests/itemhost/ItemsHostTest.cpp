/*
 * Runs a real ItemsHost against a simulated desktop and status bar, on virtual time. The fixture's
 * launch() fills an Environment whose callbacks record log lines, decoded events and terminations,
 * and the tests compare those records with what a given parent, command or user action should
 * cause. Commands reach the host in two ways: the fixture's sync() calls it directly, while
 * MessagePortLink::send goes through the port named by ownID and so through the check of who sent
 * it. A test that launches twice resets the host in between, because a port still held makes the
 * next host end.
 */
#include "ItemHost/ItemsHost.h"

#include "core/wire/HelperWire.h"
#include "platform/EventSystem.h"
#include "platform/ExternalWork.h"
#include "platform/MessagePortLink.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimStatusBar.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One string in three roles: the simulated helper's identifier, the name of the port that commands
// are sent to, and the id carried in the events expected back.
const std::string ownID = "test.items.hidden";

// The defaults matter to the checks: alpha 0.5 is read back from the button, and removable is what
// later lets the user drag the item off.
HostedItem item(std::string title, std::string text = "|") {
    HostedItem hosted;
    hosted.title = std::move(title);
    hosted.text = std::move(text);
    hosted.alpha = 0.5;
    hosted.removable = true;
    return hosted;
}


// Fixture whose member order carries meaning: the virtual time is built before the desktop that
// takes its time source, and the host is destroyed before the bar and desktop it points into.
class ItemsHostTest : public ::testing::Test {
protected:
    // The helper has to be launched on the desktop before the bar is made, since the bar takes its
    // pid. The display's height of 800 comes back in the click test, where y is flipped.
    ItemsHostTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1000, 800), 24, 1});
        helperPID = desktop.launch({0, ownID, "AmbrelItems-Hidden", std::nullopt, std::nullopt, true});
        bar = std::make_unique<SimStatusBar>(desktop, helperPID);
    }

    ~ItemsHostTest() override {
        // Zero means no child. The guard is needed because kill with pid 0 would signal this
        // process's whole group.
        if (sleeper > 0) {
            ::kill(sleeper, SIGKILL);
            ::waitpid(sleeper, nullptr, 0);
        }
    }

    // Launched as the application launches it: by the process the variable names, unless
    // `systemParent` says which process started it.
    ItemsHost& launch(std::optional<std::string> parent = std::to_string(::getpid()),
                      std::optional<std::int32_t> startedBy = std::nullopt) {
        // Without startedBy, the claim and the system's answer agree: "4242" gives 4242. Text that
        // is no usable number, such as "abc", falls back to 1, which counts as no parent at all.
        const std::int32_t systemParent = startedBy.value_or(ItemsHost::parentFrom(parent).value_or(1));
        ItemsHost::Environment environment;
        environment.ownID = ownID;
        environment.statusBar = bar.get();
        // Moved only now, because the line that works out systemParent still reads it.
        environment.parentPIDText = std::move(parent);
        environment.systemParentPID = systemParent;
        environment.log = [this](const std::string& line) { lines.push_back(line); };
        environment.send = [this](std::span<const std::uint8_t> bytes, std::string_view port) {
            EXPECT_EQ(port, "app.vesk9.Trelis.link");
            // A refused send returns before the decoding, so it leaves no event behind and a test
            // can tell attempts from deliveries.
            if (sendFailures > 0) {
                --sendFailures;
                return false;
            }
            // Bytes that do not decode still count as sent; they show up as an event missing from
            // the list.
            if (auto event = HelperWire::decode<HelperEvent>(bytes)) events.push_back(*event);
            return true;
        };
        environment.terminate = [this] { ++terminations; };
        // The new host is built before the assignment destroys the old one, which is why tests
        // that launch again reset it first.
        host = std::make_unique<ItemsHost>(std::move(environment));
        host->applicationDidFinishLaunching();
        return *host;
    }

    // Hands the list straight to the host, past the port and its sender check, then lets posted
    // work finish so that the caller can assert at once.
    void sync(std::vector<HostedItem> items) {
        host->sync(HelperCommand::sync(std::move(items)));
        time.runUntilIdle();
    }

    // The title must be hosted and its item placed on the bar: the lookups are dereferenced
    // without a check.
    Point centre(const std::string& title) {
        auto frame = desktop.frameOnMain(*bar->desktopKey(*host->item(title)));
        return {frame->midX(), frame->midY()};
    }

    // Reads the desktop's own record of display 1, not the host's, so it shows what really stands
    // on the bar and in which order.
    std::vector<std::string> titlesOnBar() {
        std::vector<std::string> titles;
        for (const auto& placed : desktop.bar(1)) titles.push_back(desktop.item(placed.key)->title.value_or("?"));
        return titles;
    }

    static HelperEvent hosted(std::string title) { return {HelperEvent::Hosted{ownID, std::move(title)}}; }

    test::TempHome home;
    VirtualTime time;
    SimDesktop desktop;
    // Stays 0 until the constructor's body launches the helper.
    std::int32_t helperPID = 0;
    std::unique_ptr<SimStatusBar> bar;
    std::unique_ptr<ItemsHost> host;
    std::vector<std::string> lines;
    std::vector<HelperEvent> events;
    int terminations = 0;
    int sendFailures = 0;  // sends to the application's port that fail first, as in a flood
    // A child process that plays the parent when the test process must not be it. Set it back to 0
    // once the child is reaped.
    pid_t sleeper = 0;
};

// Pins the edges of the range: 2147483647 is the largest 32-bit value and passes, one more is
// refused instead of wrapping, and the twenty-digit number would not fit 64 bits either. A leading
// plus is accepted, a leading space is not.
TEST(ItemsHostParent, OnlyADecimalNumberAboveOneIsAParentToFollow) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int32_t>>> cases{
        {"4242", 4242},         {"+42", 42},      {"2147483647", 2147483647},
        {std::nullopt, std::nullopt}, {"", std::nullopt},    {"1", std::nullopt},
        {"0", std::nullopt},    {"-7", std::nullopt}, {"12a", std::nullopt},
        {" 12", std::nullopt},  {"+", std::nullopt},  {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ItemsHost::parentFrom(text), expected) << text.value_or("<missing>");
}

TEST_F(ItemsHostTest, LaunchListensFollowsTheParentAndSaysReady) {
    launch();
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(host->parent(), ::getpid());
    // Exactly one event: the first ready was accepted, and no time has run in which another could
    // go out.
    EXPECT_THAT(events, ElementsAre(HelperEvent{HelperEvent::Ready{ownID}}));
    EXPECT_THAT(lines, ElementsAre("TrelisItems: ready sent=true",
                                   "TrelisItems: " + ownID + " ready, parent " + std::to_string(::getpid())));

    // A second copy finds the port taken and ends.
    ItemsHost::Environment environment;
    environment.ownID = ownID;
    environment.statusBar = bar.get();
    // The second copy names the same parent as the first, so the log line about the port tells why
    // it ended.
    environment.parentPIDText = std::to_string(::getpid());
    environment.log = [this](const std::string& line) { lines.push_back(line); };
    // Accepts whatever it is given and records nothing, so the second copy cannot disturb the
    // events gathered from the first.
    environment.send = [](std::span<const std::uint8_t>, std::string_view) { return true; };
    environment.terminate = [this] { ++terminations; };
    ItemsHost second(std::move(environment));
    second.applicationDidFinishLaunching();
    EXPECT_EQ(terminations, 1);
    EXPECT_THAT(lines, Contains("TrelisItems: port " + ownID + " taken — exiting"));
}

// A ready turned away (the application's port flooded) goes again until the parent's first
// command shows it was heard; then no more.
TEST_F(ItemsHostTest, AReadyTurnedAwayIsSentAgainUntilTheParentAnswers) {
    // The launch uses up the first failure and two repeats the others, so the fourth attempt gets
    // through, as the log line below says.
    sendFailures = 3;
    launch();
    EXPECT_THAT(lines, Contains("TrelisItems: ready sent=false"));
    EXPECT_THAT(events, IsEmpty());
    time.runFor(10s);
    EXPECT_THAT(lines, Contains("TrelisItems: ready sent=true (attempt 4)"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (HelperEvent{HelperEvent::Ready{ownID}}));
    // An accepted send is not an answer. The count is kept to show that the ready goes on being
    // repeated while the parent stays silent.
    const auto heard = events.size();
    time.runFor(30s);
    EXPECT_GT(events.size(), heard) << "not answered yet: sent again";

    // An empty list is answer enough: any events after this would be further readies, as nothing
    // is hosted.
    sync({});
    const auto answered = events.size();
    // Far longer than the 30 seconds that were enough for a repeat above, so a retry timer left
    // running would show.
    time.runFor(5min);
    EXPECT_EQ(events.size(), answered);
}

TEST_F(ItemsHostTest, NoParentToFollowEndsTheHelperWithItsReason) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {std::nullopt, "TrelisItems: no parent to follow (TRELIS_PARENT_PID missing, no parent process) — exiting"},
        {"1", "TrelisItems: no parent to follow (TRELIS_PARENT_PID \"1\", no parent process) — exiting"},
        {"0", "TrelisItems: no parent to follow (TRELIS_PARENT_PID \"0\", no parent process) — exiting"},
        {"abc", "TrelisItems: no parent to follow (TRELIS_PARENT_PID \"abc\", no parent process) — exiting"},
    };
    for (const auto& [value, line] : cases) {
        lines.clear();
        events.clear();
        terminations = 0;
        // With no usable number launch() reports process 1 as the system's parent, so both sources
        // fail and the host gives up. The single log line also proves that it never got as far as
        // saying ready.
        launch(value);
        EXPECT_EQ(terminations, 1);
        EXPECT_THAT(lines, ElementsAre(line));
        EXPECT_THAT(events, IsEmpty());
        host.reset();  // frees the port for the next case
    }
}

// The variable is a claim: only the process that really started the helper is followed, so a
// helper started by hand that names the application's number follows its shell instead.
TEST(ItemsHostParent, TheProcessThatStartedTheHelperIsFollowedWhateverTheVariableClaims) {
    // The result follows the second argument: 77 wins over a claim of 4242, and a system parent of
    // 1 gives nothing even though the claim itself is well formed.
    EXPECT_EQ(ItemsHost::decideParent("4242", 4242), 4242);
    EXPECT_EQ(ItemsHost::decideParent("4242", 77), 77);
    EXPECT_EQ(ItemsHost::decideParent("4242", 1), std::nullopt);
    // A line is due only when the claim is a usable number and differs from the real parent. Text
    // like "abc" claims nobody, so there is nothing to contradict.
    EXPECT_EQ(ItemsHost::claimedParentLine("4242", 4242), std::nullopt);
    EXPECT_EQ(ItemsHost::claimedParentLine("abc", 77), std::nullopt);
    EXPECT_EQ(ItemsHost::claimedParentLine("4242", 77),
              "TrelisItems: TRELIS_PARENT_PID names pid 4242, which did not start this helper (pid 77 did) — "
              "following the process that started it");
}

TEST(ItemsHostParent, WithoutAUsableNumberTheSystemsParentIsFollowedUnlessItIsProcessOne) {
    EXPECT_EQ(ItemsHost::decideParent(std::nullopt, 77), 77);
    EXPECT_EQ(ItemsHost::decideParent("12x", 77), 77);
    EXPECT_EQ(ItemsHost::decideParent("1", 77), 77);
    EXPECT_EQ(ItemsHost::decideParent(std::nullopt, 1), std::nullopt);
    // Zero is treated like process 1: not a parent that can be followed.
    EXPECT_EQ(ItemsHost::decideParent("garbage", 0), std::nullopt);
}

TEST_F(ItemsHostTest, WithoutTheVariableTheHelperFollowsTheParentTheSystemReports) {
    launch(std::nullopt, ::getpid());
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(host->parent(), ::getpid());
    EXPECT_THAT(lines, Contains("TrelisItems: " + ownID + " ready, parent " + std::to_string(::getpid())));
}

TEST_F(ItemsHostTest, AParentAlreadyGoneOrGoingLaterEndsTheHelper) {
    // The child is killed and also reaped before the launch. Until waitpid collects it, a dead
    // child remains as a zombie and its pid still exists.
    sleeper = test::startSleeper();
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    launch(std::to_string(sleeper));
    EXPECT_EQ(terminations, 1);
    EXPECT_THAT(lines, ElementsAre("TrelisItems: parent " + std::to_string(sleeper) + " already gone — exiting"));
    EXPECT_THAT(events, IsEmpty());
    // Gives up the first host before a second one is launched under the same port name.
    host.reset();

    lines.clear();
    terminations = 0;
    sleeper = test::startSleeper();
    launch(std::to_string(sleeper));
    EXPECT_EQ(terminations, 0);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    // The child's death comes from the system and not from a virtual timer, so this object is in
    // scope while runUntil waits for the log line.
    ExternalWork awaiting;
    EXPECT_TRUE(time.runUntil([&] { return terminations > 0; }, 30s));
    EXPECT_THAT(lines, Contains("TrelisItems: parent " + std::to_string(sleeper) + " gone — exiting"));
    // Already reaped above. Left set, the destructor would signal a pid that may belong to another
    // process by then.
    sleeper = 0;
}

TEST_F(ItemsHostTest, OnlyTheParentCommandsAndBadMessagesAreDroppedWithTheirReason) {
    // The child is the parent here, which makes this test process a stranger to the helper it
    // sends to.
    sleeper = test::startSleeper();
    launch(std::to_string(sleeper));
    // Drops the launch lines, so the wait below ends on the refusal and the exact match sees
    // nothing else.
    lines.clear();
    // This test process is not the helper's parent.
    const auto quit = *HelperWire::encode(HelperCommand::quit());
    ASSERT_TRUE(MessagePortLink::send(quit, ownID));
    ExternalWork awaiting;
    ASSERT_TRUE(time.runUntil([&] { return !lines.empty(); }, 10s));
    EXPECT_THAT(lines, ElementsAre("TrelisItems: refused a " + std::to_string(quit.size()) + "-byte message from pid " +
                                   std::to_string(::getpid()) + " — only the parent commands this helper"));
    // The message was a well-formed quit, so an unchanged count shows that it was dropped and not
    // obeyed.
    EXPECT_EQ(terminations, 0);
}

// A stranger's flood does not fill the helpers' log: one line per sender and interval.
TEST_F(ItemsHostTest, AStrangersFloodIsOneLine) {
    sleeper = test::startSleeper();
    launch(std::to_string(sleeper));
    lines.clear();
    const auto quit = *HelperWire::encode(HelperCommand::quit());
    for (int n = 0; n < 30; ++n) ASSERT_TRUE(MessagePortLink::send(quit, ownID));  // within the backlog
    ExternalWork awaiting;
    ASSERT_TRUE(time.runUntil([&] { return !lines.empty(); }, 10s));
    // The wait above ends at the first line. One more second lets the remaining messages arrive
    // and log whatever they would.
    time.runFor(std::chrono::seconds(1));
    const auto refused = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("only the parent commands this helper") != std::string::npos;
    });
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(terminations, 0);
}

TEST_F(ItemsHostTest, MalformedCommandsFromTheParentAreDroppedWithTheirReason) {
    launch();
    lines.clear();
    // Two items with one title encode and decode without trouble and fail only the later message
    // checks, which gives the third case its different reason.
    std::vector<HostedItem> twins{item("T"), item("T")};
    const auto failing = *HelperWire::encode(HelperCommand::sync(twins));
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases{
        {{'{', '"'}, "does not decode"},
        {std::vector<std::uint8_t>(40, '['), "does not decode"},
        {failing, "fails the message checks"},
    };
    for (const auto& [bytes, reason] : cases) {
        // The parent's faults are said once per interval, the rest counted: each case in its own.
        time.runFor(RefusalLog::interval);
        ExternalWork awaiting;
        // Cleared after the interval has run, so that a line logged meanwhile is not taken for
        // this case's answer.
        lines.clear();
        ASSERT_TRUE(MessagePortLink::send(bytes, ownID));
        ASSERT_TRUE(time.runUntil([&] { return !lines.empty(); }, 10s));
        EXPECT_THAT(lines, ElementsAre("TrelisItems: dropped a " + std::to_string(bytes.size()) + "-byte message — " +
                                       reason));
    }
    // A good one from the parent is applied after the port's callback.
    lines.clear();
    ExternalWork awaiting;
    ASSERT_TRUE(MessagePortLink::send(*HelperWire::encode(HelperCommand::sync({item("A")})), ownID));
    // Waits for the hosted title itself, since the command takes effect later than its delivery.
    ASSERT_TRUE(time.runUntil([&] { return !host->hostedTitles().empty(); }, 10s));
    EXPECT_THAT(host->hostedTitles(), ElementsAre("A"));
}

TEST_F(ItemsHostTest, SyncCreatesUpdatesAndRemovesItemsReportingOnlyNewOnes) {
    launch();
    events.clear();
    lines.clear();
    sync({item("A"), item("B", "•")});
    EXPECT_THAT(events, ElementsAre(hosted("A"), hosted("B")));
    // The bar lists the later item first: B, created after A, stands ahead of it.
    EXPECT_THAT(titlesOnBar(), ElementsAre("B", "A"));
    // Kept for the rest of the test: comparing against it later proves that an update reuses the
    // item instead of making a new one.
    auto a = host->item("A");
    EXPECT_EQ(a->autosaveName(), "A");
    EXPECT_EQ(a->button()->accessibilityTitle(), "A");
    EXPECT_EQ(a->behavior(), StatusItem::removalAllowed);
    EXPECT_EQ(a->length(), StatusItem::variableLength);
    EXPECT_DOUBLE_EQ(a->button()->alpha(), 0.5);
    // The bar item belongs to the helper's process, as the simulated desktop sees it.
    EXPECT_EQ(desktop.item(*bar->desktopKey(*a))->pid, helperPID);

    // The same list: nothing but the log line.
    events.clear();
    sync({item("A"), item("B", "•")});
    EXPECT_THAT(events, IsEmpty());

    // Changed text, removable and length: the same item takes the look; the behaviour stays.
    auto changed = item("A", "‹");
    changed.removable = false;
    changed.length = 30;
    sync({changed, item("B", "•")});
    EXPECT_EQ(host->item("A"), a);
    EXPECT_EQ(a->button()->title(), "‹");
    EXPECT_EQ(a->behavior(), StatusItem::removalAllowed);
    EXPECT_EQ(a->length(), 30);
    changed.length.reset();  // no length keeps the last one
    sync({changed, item("B", "•")});
    EXPECT_EQ(a->length(), 30);

    // A picture that is no PNG shows the text; a real PNG header shows the picture.
    auto pictured = item("B", "•");
    // Three bytes that no picture starts with; the item must fall back to its text instead of
    // going blank.
    pictured.imagePNG = std::vector<std::uint8_t>{1, 2, 3};
    sync({changed, pictured});
    EXPECT_FALSE(host->item("B")->button()->image());
    EXPECT_EQ(host->item("B")->button()->title(), "•");
    pictured.imagePNG = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',
                                                  'H',  'D', 'R', 0,   0,    0,    1,    0, 0, 0, 1,  8,   6,
                                                  0,    0,   0, 0,   0,    0,    0};
    pictured.imageIsTemplate = true;
    sync({changed, pictured});
    ASSERT_TRUE(host->item("B")->button()->image());
    EXPECT_TRUE(host->item("B")->button()->image()->isTemplate);
    // A shown picture takes the place of the text, so the title is emptied although the item still
    // carries a bullet.
    EXPECT_EQ(host->item("B")->button()->title(), "");
    EXPECT_THAT(events, IsEmpty());

    // A renamed item is a removal (no event) and a new item.
    sync({item("C"), pictured});
    EXPECT_THAT(events, ElementsAre(hosted("C")));
    // C was listed first, yet B leads: the titles do not come back in the order of the list.
    EXPECT_THAT(host->hostedTitles(), ElementsAre("B", "C"));
    sync({});
    EXPECT_THAT(host->hostedTitles(), IsEmpty());
    EXPECT_THAT(titlesOnBar(), IsEmpty());
    EXPECT_THAT(events, ElementsAre(hosted("C")));
    // The count is taken before the list is applied: B and C were still hosted when the empty list
    // came in.
    EXPECT_THAT(lines, Contains("TrelisItems: sync 0 item(s), hosting 2"));
    EXPECT_THAT(lines, Contains("TrelisItems: hosting A"));

    // Quit goes through the same entry point as a list of items and asks for termination once.
    host->sync(HelperCommand::quit());
    EXPECT_EQ(terminations, 1);
}

// Plays real mouse events on the simulated desktop and checks what the host reports to the
// application.
TEST_F(ItemsHostTest, ClicksAndTheUsersDragOffAreReported) {
    launch();
    auto fixed = item("F");
    fixed.removable = false;
    sync({item("R"), fixed});
    events.clear();
    const Point at = centre("R");
    desktop.events().userEvent({EventType::rightMouseDown, at, 0, MouseButton::right, 0, 0});
    desktop.events().userEvent({EventType::rightMouseUp, at, 0, MouseButton::right, 0, 0});
    time.runFor(1s);
    desktop.events().userEvent({EventType::leftMouseDown, at, 0, MouseButton::left, 0, 0});
    desktop.events().userEvent({EventType::leftMouseUp, at, 0, MouseButton::left, 0, 0});
    time.runFor(1s);
    // A middle click is made on purpose: the exact list below has no entry for it.
    desktop.events().userEvent({EventType::otherMouseDown, at, 0, MouseButton::center, 0, 0});
    desktop.events().userEvent({EventType::otherMouseUp, at, 0, MouseButton::center, 0, 0});
    time.runFor(1s);
    // The flag is true for the right button. Events count y from the top and the report from the
    // bottom of the 800-point display, so a click at y 12 would be reported as 788.
    EXPECT_THAT(events, ElementsAre(HelperEvent{HelperEvent::Clicked{ownID, "R", true, at.x, 800 - at.y}},
                                    HelperEvent{HelperEvent::Clicked{ownID, "R", false, at.x, 800 - at.y}}));

    events.clear();
    for (const auto& title : {"F", "R"}) {
        // Looked up afresh on each pass, because the bar may have changed after the previous drag.
        const Point from = centre(title);
        desktop.events().userEvent({EventType::leftMouseDown, from, EventFlags::command, MouseButton::left, 0, 0});
        // Released at (500, 500), far below the 24-point bar, with Command held. F was not created
        // as removable, so the same gesture leaves it in place.
        desktop.events().userEvent({EventType::leftMouseUp, {500, 500}, EventFlags::command, MouseButton::left, 0, 0});
        time.runFor(1s);
    }
    EXPECT_THAT(events, ElementsAre(HelperEvent{HelperEvent::DraggedOff{ownID, "R"}}));
    EXPECT_THAT(lines, Contains("TrelisItems: R dragged off the bar"));
    EXPECT_THAT(host->hostedTitles(), ElementsAre("F"));

    // Listed again, it comes back as a new item; removed by a sync, it is no drag-off.
    events.clear();
    sync({item("R"), fixed});
    sync({fixed});
    time.runFor(1s);
    // Only the hosting is reported. The removal came from the list and must not look like the
    // user's own doing.
    EXPECT_THAT(events, ElementsAre(hosted("R")));
}

} // namespace
} // namespace trelis
