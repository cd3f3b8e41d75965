// The SharePlay source on the simulated desktop: the hour or day of history, the stale session a
// Control Center restart leaves, the stream and the 30-second check while a session runs.

#include "app/support/SourcesFixture.h"

#include "Trelis/sources/SharePlayStatus.h"
#include "sim/SimDesktop.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Plays controller and session messages to the SharePlay source, as history before it starts or as
// stream lines while it runs, and checks the state it logs. Control Center is a process on the
// simulated desktop, and its start time decides whether a session can still be alive: one older
// than the process is dropped, at boot or by a later check. The source works on a plain pointer to
// the desktop, so each test stops it before the fixture goes.
const std::string activating = "[Controller] is activating with avMode = `0`";
const std::string inactive = "[Controller] is now inactive";
const std::string audio = "[Session] Updating state for avMode `.audio`";
const std::string none = "[Session] Updating state for avMode `.none`";

class SharePlayStatusTest : public SourcesFixture {
protected:
    SharePlayStatusTest() : desktop(std::make_unique<SimDesktop>(runtimeTimeSource())) {}

    // Control Center, started `secondsAgo` before now.
    std::int32_t launchControlCenter(double secondsAgo) {
        SimProcess process;
        process.bundleIdentifier = "com.apple.controlcenter";
        process.localizedName = "Control Center";
        // The age is set against that of the history lines, which are 60 s old: 7200 puts the
        // start before them, 30 puts it after.
        process.startedAt = WallClock::secondsSince1970() - secondsAgo;
        return desktop->launch(process);
    }
    std::shared_ptr<SharePlayStatus> startSource() {
        auto source = std::make_shared<SharePlayStatus>(sink(), desktop.get());
        // Set before start, so that a session found while booting counts as a change.
        source->onChange = [this] { ++changes; };
        source->start();
        return source;
    }
    static void feed(int stream, const std::string& text) {
        append("log", "shareplay/stream.feed." + std::to_string(stream), text);
    }
    std::vector<std::string> spans() {
        std::vector<std::string> out;
        for (const auto& call : calls("log"))
            if (call.starts_with("show --last ")) out.push_back(call.substr(12, call.find(' ', 12) - 12));
        return out;
    }
    std::unique_ptr<SimDesktop> desktop;
    int changes = 0;
};

TEST_F(SharePlayStatusTest, NothingOnRecordBootsOffAfterReadingTheDay) {
    auto source = startSource();
    ASSERT_TRUE(settleLogged("shareplay: boot off, nothing on record"));
    // The hour held no controller line, so the whole day was read after it.
    EXPECT_EQ(spans(), (std::vector<std::string>{"1h", "24h"}));
    // Off is also where the source begins, so the owner hears nothing.
    EXPECT_EQ(changes, 0);
    source->stop();
}

TEST_F(SharePlayStatusTest, AControllerLineInTheHourSparesTheDay) {
    launchControlCenter(7200);
    write("log", "shareplay/show-1h", ndjson(activating, 60));
    auto source = startSource();
    // The activating line alone makes the session live; no session line has named audio yet.
    ASSERT_TRUE(settleLogged("shareplay: boot live — AV-less"));
    EXPECT_EQ(spans(), (std::vector<std::string>{"1h"}));
    EXPECT_EQ(changes, 1);
    source->stop();
}

TEST_F(SharePlayStatusTest, ASessionOlderThanControlCenterIsDroppedAtBoot) {
    launchControlCenter(30);
    // The line is 60 s old and Control Center only 30 s, so the session belonged to the process
    // before it.
    write("log", "shareplay/show-1h", ndjson(activating, 60));
    auto source = startSource();
    ASSERT_TRUE(settleLogged("shareplay: boot off (stale session dropped)"));
    EXPECT_EQ(changes, 0);
    source->stop();
}

TEST_F(SharePlayStatusTest, TheStreamFollowsTheSessionAndTheWatchEndsAnOrphanedOne) {
    const auto controlCenter = launchControlCenter(7200);
    auto source = startSource();
    ASSERT_TRUE(settleLogged("shareplay: boot off, nothing on record"));
    feed(1, ndjson(activating) + ndjson(audio) + ndjson(audio) + ndjson(none));
    ASSERT_TRUE(settleLogged("shareplay: live — AV-less", 1min));
    EXPECT_TRUE(logged("shareplay: in a call — audio"));
    EXPECT_EQ(countLogged("shareplay: in a call — audio"), 1);
    // Going live, audio, and back to none make three changes; the repeated audio line makes none.
    EXPECT_EQ(changes, 3);

    // Control Center starts again, with no line about the session: the next check ends it.
    desktop->quit(controlCenter);
    // The pause puts the new process's start clearly after the session's lines; the check compares
    // the two.
    time.runFor(1s);
    launchControlCenter(0);
    // The check runs every 30 s, so one falls within 31 s.
    ASSERT_TRUE(settleLogged("shareplay: Control Center restarted, its session is over", 31s));
    EXPECT_FALSE(source->state().controllerActive);
    EXPECT_EQ(changes, 4);

    // The first stream is still the one in use: Control Center's restart did not touch it.
    feed(1, ndjson(activating) + ndjson(inactive));
    // The boot line reads "shareplay: boot off" and does not match, so this counts the end of the
    // second session alone.
    ASSERT_TRUE(settle([&] { return countLogged("shareplay: off") == 1; }, 1min));
    source->stop();
}

TEST_F(SharePlayStatusTest, StreamEndsBackOff) {
    write("log", "shareplay/stream.end.1", "");
    auto source = startSource();
    ASSERT_TRUE(settleLogged("shareplay: log stream ended, retry in 4.0s"));
    // Stopped during the 4 s wait, the source must give up the retry as well; a minute later there
    // is still just one stream.
    source->stop();
    time.runFor(1min);
    EXPECT_EQ(streamsStarted("shareplay"), 1);
}

} // namespace
} // namespace trelis::test
