// The Focus source on the simulated desktop: its read of the past, its stream, its restarts.

#include "app/support/SourcesFixture.h"

#include "Trelis/sources/FocusStatus.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Names the focus and its symbol, and also holds an inactive previous state that must not be
// mistaken for the current one.
const std::string work = "Did receive state update: <DNDState active: 1; mode: <DNDMode name: Work; modeIdentifier: "
                         "com.apple.focus.work; symbolImageName: briefcase.fill>; previousState: <DNDState active: 0>";
const std::string off = "Did receive state update: <activeModeConfiguration: (null)>";
// Tells that some focus is on but not which, so it cannot supply a name by itself.
const std::string activeSnapshot = "Calculate DND state for snapshot <DNDSSnapshot activeAssertionUUIDs=(A); other=1>";

class FocusStatusTest : public SourcesFixture {
protected:
    std::shared_ptr<FocusStatus> startSource() {
        auto source = std::make_shared<FocusStatus>(sink());
        source->onChange = [this] { ++changes; };
        source->start();
        return source;
    }
    // Lists how far back each history read went, in call order. The prefix is 12 characters long,
    // so "show --last 24h --style" yields "24h".
    std::vector<std::string> spansRead() {
        std::vector<std::string> spans;
        for (const auto& call : calls("log"))
            if (call.starts_with("show --last ")) spans.push_back(call.substr(12, call.find(' ', 12) - 12));
        return spans;
    }
    static void feed(int stream, const std::string& text) { append("log", "focus/stream.feed." + std::to_string(stream), text); }
    int changes = 0;
};

// The hour, day and week texts are what the log returns for each span. The spans are the reads
// expected, in order, and the last field tells both whether a focus is active and whether one
// change is reported.
struct BootCase {
    const char* name;
    std::string hour, day, week;
    std::vector<std::string> spans;
    std::string line;
    bool on;
};

// Takes its parameter through the interface class because the fixture already brings GoogleTest's
// test base.
class FocusBootRead : public FocusStatusTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(FocusBootRead, ReadsOnlyAsFarBackAsItMust) {
    const auto& c = GetParam();
    write("log", "focus/show-1h", c.hour);
    write("log", "focus/show-24h", c.day);
    write("log", "focus/show-7d", c.week);
    auto source = startSource();
    ASSERT_TRUE(settleLogged(c.line)) << ::testing::PrintToString(lines());
    EXPECT_EQ(spansRead(), c.spans);
    EXPECT_EQ(source->active().has_value(), c.on);
    EXPECT_EQ(changes, c.on ? 1 : 0);
    source->stop();
}

// The table below stands outside the fixture class and needs a free function; inside the tests the
// fixture's own member is found first.
std::string ndjson(const std::string& message) { return SourcesFixture::ndjson(message); }

// The read widens only while the answer is open. A state in the last hour ends it at once, and a
// day without any line means off, even though the week in that case holds a focus. Only an unnamed
// active focus leads on to the week, and if no name turns up there either, no focus is reported as
// active.
INSTANTIATE_TEST_SUITE_P(
    Spans, FocusBootRead,
    ::testing::Values(
        BootCase{"stateInTheLastHour", ndjson(work), "", "", {"1h"}, "focus: boot Work (briefcase.fill)", true},
        BootCase{"stateWithinADay", "", ndjson(off), "", {"1h", "24h"}, "focus: boot off", false},
        BootCase{"nothingWithinADay", "", "", ndjson(work), {"1h", "24h"}, "focus: boot off, no transition on record", false},
        BootCase{"onButUnnamedLooksAWeekBack", ndjson(activeSnapshot), ndjson(activeSnapshot), ndjson(work) + ndjson(activeSnapshot),
                 {"1h", "24h", "7d"}, "focus: boot Work (briefcase.fill)", true},
        BootCase{"unnamedForAWeek", ndjson(activeSnapshot), ndjson(activeSnapshot), ndjson(activeSnapshot), {"1h", "24h", "7d"},
                 "focus: boot on but unnamed — no state update in a week", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusStatusTest, StreamLinesTurnAFocusOnAndOff) {
    auto source = startSource();
    ASSERT_TRUE(settleLogged("focus: boot off, no transition on record"));
    // Six lines go in, but just one on and one off may come out. The repeat behind a stray control
    // character, the unnamed snapshot, another user's line and the text that is not JSON must add
    // no report of their own.
    feed(1, ndjson(work) + "\x1e" + ndjson(work) + ndjson(activeSnapshot) + ndjson(off, 0, ownUserID() + 1) +
                "not json\n" + ndjson(off));
    ASSERT_TRUE(settleLogged("focus: off"));
    EXPECT_TRUE(logged("focus: on — Work (briefcase.fill)"));
    EXPECT_EQ(countLogged("focus: on"), 1);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(source->active());
    source->stop();
}

// A line the stream brought while the past was still being read is newer than anything the
// past can say.
TEST_F(FocusStatusTest, AStreamLineWinsOverABootReadStillUnderWay) {
    // Makes the history reads hang, so the stream's line arrives while the boot read is still
    // open. It is reported at once and not held back until the read is over.
    write("log", "focus/show.hang", "");
    auto source = startSource();
    feed(1, ndjson(work));
    ASSERT_TRUE(settleLogged("focus: on — Work (briefcase.fill)", 1min));
    // The hour and the day both hang until their time-out, then the read is thrown away.
    ASSERT_TRUE(settle([&] { return countLogged("log: show still running") == 2; }));
    // Gives a discarded boot result time to show up wrongly before the log is checked.
    time.runFor(1s);
    EXPECT_EQ(countLogged("focus: boot"), 0);
    EXPECT_TRUE(source->active());
    source->stop();
}

TEST_F(FocusStatusTest, EndedStreamsRestartAfterTheBackOffWithTheirErrorLine) {
    auto source = startSource();
    const std::string longError(300, 'e');
    // The file's content is the stream's error output. The reason logged is its first line that is
    // not empty, cut from 300 to 120 characters; an empty file gives no reason, as with the second
    // stream.
    write("log", "focus/stream.end.1", "\n" + longError + "\nsecond line\n");
    ASSERT_TRUE(settleLogged("focus: log stream ended (" + std::string(120, 'e') + "), retry in 4.0s"));
    write("log", "focus/stream.end.2", "");
    ASSERT_TRUE(settleLogged("focus: log stream ended, retry in 8.0s"));
    // The restart read the past again.
    ASSERT_TRUE(settle([&] { return countLogged("focus: boot off, no transition on record") == 2; }));
    source->stop();
    const int started = streamsStarted("focus");
    // Far longer than the 8 second wait last announced, so a retry that survived the stop would
    // show.
    time.runFor(2min);
    EXPECT_EQ(streamsStarted("focus"), started);
}

TEST_F(FocusStatusTest, AStreamThatCannotStartIsLoggedAndNotRetried) {
    // Has to come before the start, which is when the stream is launched.
    tools.setLaunchable("/usr/bin/log", false);
    auto source = startSource();
    // An ended stream would have been retried after 4 seconds. A failed launch is told as failed,
    // not ended, and schedules nothing.
    time.runFor(2min);
    EXPECT_TRUE(logged("focus: log stream failed — No such file or directory"));
    EXPECT_EQ(countLogged("focus: log stream ended"), 0);
    source->stop();
}

} // namespace
} // namespace trelis::test
