// The Live Activity source on the simulated desktop: its replays, its held stream lines, its
// saved state, its expiry, and a stream the tool refuses.

#include "app/support/SourcesFixture.h"

#include "Trelis/sources/LiveActivityStatus.h"
#include "core/logs/LiveActivities.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

const std::string activityA = "ABCDEF01-1111-4000-8000-000000000001";
const std::string activityB = "12345678-2222-4000-8000-000000000002";

// One started activity takes the messages that descriptorLine returns, each wrapped as its own
// ndjson record of the same age.
std::string started(const std::string& id, const std::string& bundle, double secondsAgo = 0) {
    std::string text;
    for (const auto& message : LiveActivities::descriptorLine(id, bundle)) text += SourcesFixture::ndjson(message, secondsAgo);
    return text;
}

// An end line names the activity by the first eight characters of its id, ABCDEF01 for activityA,
// so test ids must differ within those eight.
std::string ended(const std::string& id, double secondsAgo = 0) {
    return SourcesFixture::ndjson("Releasing kept-alive live activity: " + id.substr(0, 8), secondsAgo);
}

class LiveActivityStatusTest : public SourcesFixture {
protected:
    // onChange is set before start, so a change made while booting is counted too.
    std::shared_ptr<LiveActivityStatus> startSource() {
        auto source = std::make_shared<LiveActivityStatus>(sink(), UserDefaults::standard(), nullptr);
        source->onChange = [this] { ++changes; };
        source->start();
        return source;
    }
    // Streams are numbered from 1 in the order they start. Text is appended, so a test can feed
    // the same stream more than once.
    static void feed(int stream, const std::string& text) {
        append("log", "liveactivity/stream.feed." + std::to_string(stream), text);
    }
    std::vector<std::string> spans() {
        std::vector<std::string> out;
        // Calls read like "show --last 8h --style ndjson ...": the prefix is 12 characters long
        // and the span ends at the next blank, here "8h". Stream calls lack the prefix and are
        // passed over.
        for (const auto& call : calls("log"))
            if (call.starts_with("show --last ")) out.push_back(call.substr(12, call.find(' ', 12) - 12));
        return out;
    }
    int changes = 0;
};

TEST(LiveActivityReplaySpan, CoversTheGapAndNoMore) {
    const auto now = WallClock::now();
    EXPECT_EQ(LiveActivityStatus::replaySpan(std::nullopt, now), "8h");
    // Five seconds of margin are added to the gap, so 20 s asks for 25 s.
    EXPECT_EQ(LiveActivityStatus::replaySpan(now - 20s, now), "25s");
    // Fractions are cut: 10.5 s and the margin make 15.5 s, asked for as 15s.
    EXPECT_EQ(LiveActivityStatus::replaySpan(now - 10500ms, now), "15s");
    // Nine hours and the margin would be 32405 s; the span stops at eight hours, 28800 s.
    EXPECT_EQ(LiveActivityStatus::replaySpan(now - 9h, now), "28800s");
    // A wall clock set back: the gap start lies ahead.
    EXPECT_EQ(LiveActivityStatus::replaySpan(now + 1h, now), "5s");
}

TEST_F(LiveActivityStatusTest, TheLaunchReplaysEightHoursAndHoldsTheStreamUntilThen) {
    // This answer is on file, but the hang keeps it from arriving, so activityA must not turn up
    // below.
    write("log", "liveactivity/show-8h", started(activityA, "com.example.parcels", 60));
    write("log", "liveactivity/show.hang", "");
    auto source = startSource();
    feed(1, started(activityB, "com.example.scores"));
    ASSERT_TRUE(settle([&] { return countLogged("liveactivity: boot ") == 1; }));
    // The hanging replay gave nothing; the held stream lines came after it.
    EXPECT_TRUE(logged("liveactivity: boot 1 running — 12345678 com.example.scores, nothing on record"));
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(source->activities().active.size(), 1u);
    EXPECT_EQ(source->activities().active[0].bundleID, "com.example.scores");
    // The replay that hung is not asked for a second time.
    EXPECT_EQ(spans(), (std::vector<std::string>{"8h"}));
    source->stop();
}

TEST_F(LiveActivityStatusTest, ReplayedAndStreamedActivitiesAreFollowedAndSaved) {
    // The last line is no JSON; it must be skipped without costing the activity before it.
    write("log", "liveactivity/show-8h", started(activityA, "com.example.parcels", 60) + "garbage\n");
    auto source = startSource();
    ASSERT_TRUE(settleLogged("liveactivity: boot 1 running — ABCDEF01 com.example.parcels"));
    EXPECT_EQ(changes, 1);
    // Both events arrive in one piece of text, the start of B before the end of A.
    feed(1, started(activityB, "com.example.scores") + ended(activityA));
    ASSERT_TRUE(settleLogged("liveactivity: 1 running — 12345678 com.example.scores"));
    // The state between the two events was logged as well, so lines from one batch are applied one
    // after the other. The final state was awaited first, which is why this needs no wait of its
    // own.
    EXPECT_TRUE(logged("liveactivity: 2 running — ABCDEF01 com.example.parcels, 12345678 com.example.scores"));
    source->stop();

    // The next launch finds the saved activity, marked as from before; without a pill it goes.
    auto saved = UserDefaults::standard()->data("trelis.liveActivities.v1");
    ASSERT_TRUE(saved);
    // With the replay's answer gone, the saved data is the one place the next source can get the
    // activity from.
    remove("log", "liveactivity/show-8h");
    clearLog();
    auto next = std::make_shared<LiveActivityStatus>(sink(), UserDefaults::standard(), nullptr);
    next->start();
    // "Nothing on record" speaks of the replay; the running activity comes from the saved state.
    ASSERT_TRUE(settleLogged("liveactivity: boot 1 running — 12345678 com.example.scores, nothing on record"));
    EXPECT_TRUE(next->activities().active[0].fromBefore);
    next->dropFromBefore();
    // The second call has nothing left to drop and must log nothing, so the count below stays at
    // 1.
    next->dropFromBefore();
    EXPECT_EQ(countLogged("liveactivity: no pill for what came from before this launch — none running"), 1);
    next->stop();
}

TEST_F(LiveActivityStatusTest, AnEndedStreamReplaysItsGapAndKeepsTheFirstGapStart) {
    auto source = startSource();
    ASSERT_TRUE(settleLogged("liveactivity: boot none running, nothing on record"));
    write("log", "liveactivity/stream.end.1", "");
    ASSERT_TRUE(settleLogged("liveactivity: log stream ended, retry in 4.0s"));
    // The stream was away for the 4 s of the retry delay; with the 5 s margin the replay covers 9
    // s.
    ASSERT_TRUE(settle([&] { return countLogged("liveactivity: replayed the last 9s after the stream ended — ") == 1; }));
    EXPECT_TRUE(logged("liveactivity: replayed the last 9s after the stream ended — none running"));

    // Launches that fail are retried, and the replay still counts from the first end.
    write("log", "liveactivity/stream.end.2", "");
    // The second stream did start, yet the delay doubles from 4 s to 8 s: a start alone does not
    // reset it.
    ASSERT_TRUE(settleLogged("liveactivity: log stream ended, retry in 8.0s"));
    // The attempt due after 8 s now fails, which doubles the delay again to 16 s.
    tools.setLaunchable("/usr/bin/log", false);
    ASSERT_TRUE(settle([&] { return countLogged("liveactivity: log stream failed — No such file or directory") == 1; }));
    EXPECT_TRUE(logged("liveactivity: log stream ended (could not start (No such file or directory)), retry in 16.0s"));
    tools.setLaunchable("/usr/bin/log", true);
    // The failed launch started no process, so the next stream that runs is the third.
    ASSERT_TRUE(settle([&] { return streamsStarted("liveactivity") == 3; }));
    // Counted from the end of the second stream: 8 s and 16 s of delay plus the 5 s margin are 29
    // s. Had the failed launch moved the gap's start, the replay would cover only 21 s and lose
    // the 8 s before it.
    ASSERT_TRUE(settle([&] { return countLogged("liveactivity: replayed the last 29s after the stream ended") == 1; }))
        << ::testing::PrintToString(lines());
    source->stop();
}

TEST_F(LiveActivityStatusTest, AStreamTheToolRefusesIsNotTriedAgain) {
    auto source = startSource();
    write("log", "liveactivity/stream.end.1", "log: Must be admin to run 'stream' or 'show' commands\n");
    ASSERT_TRUE(settleLogged(
        "liveactivity: log stream refused (log: Must be admin to run 'stream' or 'show' commands) — not trying again"));
    // Five minutes is far longer than the first retry delays of 4, 8 and 16 s, so a retry would
    // show up as a second stream.
    time.runFor(5min);
    EXPECT_EQ(streamsStarted("liveactivity"), 1);
    EXPECT_EQ(countLogged("liveactivity: log stream ended"), 0);
    source->stop();
}

TEST_F(LiveActivityStatusTest, AnActivityWithoutAnEndLineExpiresAfterEightHours) {
    // Eight hours are 28800 s, so an activity 28000 s old has 800 s left after the boot.
    write("log", "liveactivity/show-8h", started(activityA, "com.example.parcels", 28000));
    auto source = startSource();
    ASSERT_TRUE(settleLogged("liveactivity: boot 1 running — ABCDEF01 com.example.parcels"));
    const auto booted = time.now();
    // Nothing more comes from a tool: the expiry is the source's own timer, on virtual time alone.
    ASSERT_TRUE(time.runUntil([&] { return logged("liveactivity: no end line came — none running"); }, 20min));
    // The expiry must fall within a second of those 800 s, measured from the boot line.
    EXPECT_GE(time.now() - booted, Duration(799s));
    EXPECT_LE(time.now() - booted, Duration(801s));
    // One change for the boot and one for the expiry.
    EXPECT_EQ(changes, 2);
    source->stop();
}

TEST_F(LiveActivityStatusTest, FakeActivitiesOfTheDeveloperSwitchAreNeitherSavedNorLoaded) {
    // Split at the commas this gives four parts; the blanks around names are trimmed and the two
    // empty parts are skipped.
    UserDefaults::standard()->set("trelis.debug.fakeLiveActivity", " com.example.a , com.example.b,,");
    auto source = startSource();
    ASSERT_TRUE(settleLogged("liveactivity: debug — fake activities running: com.example.a, com.example.b"));
    EXPECT_TRUE(logged("liveactivity: boot 2 running — DEB06100 com.example.a, DEB06101 com.example.b, nothing on record"));
    const auto& active = source->activities().active;
    ASSERT_EQ(active.size(), 2u);
    // The fake activities get different start times, which gives them a definite order.
    EXPECT_LT(active[0].startedAt, active[1].startedAt);
    EXPECT_FALSE(UserDefaults::standard()->data("trelis.liveActivities.v1"));
    source->stop();
}

TEST(LiveActivityLearnedNames, KeepsTheNewest32) {
    TempHome home;
    auto defaults = UserDefaults::standard();
    EXPECT_TRUE(LiveActivityStatus::rememberName(*defaults, "Parcels", "com.example.parcels"));
    // The result tells whether something new was stored: a pair already known gives false, and so
    // does an empty name.
    EXPECT_FALSE(LiveActivityStatus::rememberName(*defaults, "Parcels", "com.example.parcels"));
    EXPECT_FALSE(LiveActivityStatus::rememberName(*defaults, "", "com.example.x"));
    EXPECT_EQ(LiveActivityStatus::learnedName(*defaults, "com.example.parcels"), "Parcels");
    // With Parcels these are 33 names, one over the limit, so the oldest goes and k0 is the oldest
    // one kept.
    for (int i = 0; i < 32; ++i) LiveActivityStatus::rememberName(*defaults, "N" + std::to_string(i), "k" + std::to_string(i));
    EXPECT_EQ(LiveActivityStatus::learnedName(*defaults, "com.example.parcels"), std::nullopt);
    EXPECT_EQ(LiveActivityStatus::learnedName(*defaults, "k0"), "N0");
}

} // namespace
} // namespace trelis::test
