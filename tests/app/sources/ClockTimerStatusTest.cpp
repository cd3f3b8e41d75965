// The Clock timer source on the simulated desktop: the day of history, held stream lines, the
// expiry of timers the daemon forgot, and the restarts of its stream.

#include "app/support/SourcesFixture.h"

#include "Trelis/sources/ClockTimerStatus.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

const std::string idA = "AAAAAAAA-1111-2222-3333-444444444444";

// The duration is the timer's full length in seconds, not what is left; the remaining time has to
// come from the timestamp of the log line that carries the record.
std::string record(const std::string& id, const std::string& state, const std::string& duration) {
    return "<MTTimer TimerID: " + id + ", state:" + state + ", duration:" + duration +
           ", firedDate: (null), dismissedDate: (null), title:(null)>";
}

std::string added(const std::string& records) { return "-[MTTimerManager didAddTimers (" + records + " )"; }

// Carries both the old and the new records, so the source has to take the state from the second
// list.
std::string updated(const std::string& before, const std::string& after) {
    return "didUpdateTimers fromTimers: (" + before + " ) toTimers: (" + after + " )";
}

// Starts the source against scripted log output and counts its change callbacks, which lets a test
// tell a real change from a line that altered nothing.
class ClockTimerStatusTest : public SourcesFixture {
protected:
    // The callback is set before start so that a change found while booting is counted too. It
    // captures the fixture, so the tests stop the source before they end.
    std::shared_ptr<ClockTimerStatus> startSource() {
        auto source = std::make_shared<ClockTimerStatus>(sink());
        source->onChange = [this] { ++changes; };
        source->start();
        return source;
    }
    // Streams are numbered from 1 in the order they are started, so a restarted stream reads a
    // different feed. Text is appended, and a later call adds to what the same stream has already
    // brought.
    static void feed(int stream, const std::string& text) {
        append("log", "clocktimer/stream.feed." + std::to_string(stream), text);
    }
    int changes = 0;
};

TEST_F(ClockTimerStatusTest, ADayWithoutTimersBootsToNoTimer) {
    auto source = startSource();
    ASSERT_TRUE(settleLogged("clocktimer: boot no timer"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(source->timers(), ClockTimers{});
    const auto made = calls("log");
    EXPECT_EQ(std::ranges::count_if(made, [](const std::string& call) { return call.starts_with("show --last 24h --style ndjson"); }), 1);
    source->stop();
}

TEST_F(ClockTimerStatusTest, TheHistoryTellsTheRunningTimerRoundedToWholeSeconds) {
    // The line is 10.5 seconds old, so 100 - 10.5 leaves 89.5 seconds, which is told as 90.
    write("log", "clocktimer/show-24h", ndjson(added(record(idA, "Running", "100.000000")), 10.5));
    auto source = startSource();
    ASSERT_TRUE(settleLogged("clocktimer: boot a timer runs, 90s left")) << ::testing::PrintToString(lines());
    EXPECT_EQ(changes, 1);
    source->stop();
}

TEST_F(ClockTimerStatusTest, LinesOfTheStreamWaitForTheHistoryAndFollowIt) {
    write("log", "clocktimer/show.hang", "");
    auto source = startSource();
    // Only the first line may count: the second has no timestamp to reckon from, and the third
    // belongs to another user. Had the third been applied, the phase below would be paused instead
    // of running.
    feed(1, ndjson(added(record(idA, "Running", "300.000000"))) + ndjson("no timestamp", std::nullopt) +
                ndjson(added(record(idA, "Paused", "120.000000")), 0, ownUserID() + 1));
    ASSERT_TRUE(settleLogged("clocktimer: boot no timer"));
    // The held line was applied after the (empty) history, without a line of its own.
    EXPECT_EQ(countLogged("clocktimer: a timer"), 0);
    ASSERT_EQ(source->timers().barPhase().has_value(), true);
    EXPECT_EQ(source->timers().barPhase()->kind, ClockTimers::Phase::Kind::running);
    EXPECT_EQ(changes, 1);

    // Live now: a pause is told as it comes.
    feed(1, ndjson(updated(record(idA, "Running", "300.000000"), record(idA, "Paused", "300.000000"))));
    // The hanging history took 120 seconds, and 300 - 120 leaves 180. The held line is therefore
    // reckoned from its own timestamp, not from the moment it was applied.
    ASSERT_TRUE(settleLogged("clocktimer: a timer is paused, 180s left")) << ::testing::PrintToString(lines());
    EXPECT_EQ(changes, 2);
    source->stop();
}

TEST_F(ClockTimerStatusTest, ATimerWithoutAnEndLineIsDroppedAMinuteAfterItsEnd) {
    write("log", "clocktimer/show-24h", ndjson(added(record(idA, "Running", "30.000000"))));
    auto source = startSource();
    ASSERT_TRUE(settleLogged("clocktimer: boot a timer runs, 30s left"));
    const auto booted = time.now();
    ASSERT_TRUE(settleLogged("clocktimer: no line came for one past its end — no timer", 5min));
    // The timer's 30 seconds plus the minute of grace make 90; the bound is a second lower because
    // the clock reading is taken slightly after the boot.
    EXPECT_GE(time.now() - booted, Duration(89s));
    EXPECT_EQ(changes, 2);
    // The id is remembered as given up, besides the timer being dropped.
    EXPECT_EQ(source->timers().gaveUp.count(idA), 1u);
    source->stop();
}

TEST_F(ClockTimerStatusTest, QuickEndsBackOffAndAHealthyRunStartsOver) {
    // The first three streams end as soon as they start, which doubles the wait each time: 4, 8,
    // then 16 seconds.
    write("log", "clocktimer/stream.end.1", "");
    write("log", "clocktimer/stream.end.2", "");
    write("log", "clocktimer/stream.end.3", "");
    auto source = startSource();
    ASSERT_TRUE(settleLogged("clocktimer: log stream ended, retry in 16.0s"));
    EXPECT_TRUE(logged("clocktimer: log stream ended, retry in 4.0s"));
    EXPECT_TRUE(logged("clocktimer: log stream ended, retry in 8.0s"));
    ASSERT_TRUE(settle([] { return streamsStarted("clocktimer") == 4; }, 1min));
    // Running for over a minute makes the fourth stream count as healthy, so its end is followed
    // by 4 seconds again and not 32. That is the second 4.0s line awaited below.
    time.runFor(61s);
    write("log", "clocktimer/stream.end.4", "");
    ASSERT_TRUE(settle([&] { return countLogged("clocktimer: log stream ended, retry in 4.0s") == 2; }));
    // Every restart read the day again.
    EXPECT_GE(countLogged("clocktimer: boot no timer"), 4);
    // A retry is still pending here, and stopping has to cancel it; two minutes is far longer than
    // its 4 seconds.
    source->stop();
    const int started = streamsStarted("clocktimer");
    time.runFor(2min);
    EXPECT_EQ(streamsStarted("clocktimer"), started);
}

TEST_F(ClockTimerStatusTest, NothingLateActsAfterStop) {
    // Leaves two things outstanding at the stop, a history read that hangs and a stream that ends.
    // Three minutes outlast both the read's time-out and the first retry.
    write("log", "clocktimer/show.hang", "");
    write("log", "clocktimer/stream.end.1", "");
    auto source = startSource();
    source->stop();
    time.runFor(3min);
    EXPECT_EQ(countLogged("clocktimer: boot"), 0);
    EXPECT_EQ(countLogged("clocktimer: log stream ended"), 0);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace trelis::test
