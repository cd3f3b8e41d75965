// The screen-recording watcher on the simulated desktop: the recording-start lines of its stream,
// the pill's item count and the end of the screen-capture process.

#include "app/support/SourcesFixture.h"

#include "Trelis/sources/RecordingPill.h"
#include "sim/SimAccessibility.h"
#include "sim/SimDesktop.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class RecordingPillTest : public SourcesFixture {
protected:
    RecordingPillTest() : desktop(std::make_unique<SimDesktop>(runtimeTimeSource())) {
        SimProcess process;
        process.bundleIdentifier = "com.apple.screencaptureui";
        process.localizedName = "Screenshot";
        capture = desktop->launch(process);
        pill = std::make_shared<RecordingPill>(sink(), desktop.get(), &desktop->accessibility());
        pill->onRecordingStarted = [this] { ++started; };
        pill->onIconsChanged = [this](int count) { counts.push_back(count); };
        pill->onEnded = [this] { ++ended; };
    }
    // A count under way on another thread finishes before the desktop goes.
    ~RecordingPillTest() override {
        pill->stopWatching();
        time.runUntilIdle();
    }

    SimItemKey addPillItem(const std::string& title) {
        SimItemSpec spec;
        spec.pid = capture;
        spec.title = title;
        spec.extrasTitle = title;
        return desktop->addItem(spec);
    }
    std::optional<RunningApplication> app() const { return desktop->runningApplication(capture); }

    std::unique_ptr<SimDesktop> desktop;
    std::int32_t capture = 0;
    std::shared_ptr<RecordingPill> pill;
    int started = 0;
    int ended = 0;
    std::vector<int> counts;
};

TEST_F(RecordingPillTest, ReportsRecordingsItemCountsAndTheEnd) {
    pill->start(*app());
    time.runFor(2s);
    EXPECT_TRUE(counts.empty());  // a first count of 0 is no change

    // The item counts come from the bar's own poll, on virtual time alone; only the stream's lines
    // below are awaited from the tool.
    const auto first = addPillItem("Stop");
    ASSERT_TRUE(time.runUntil([&] { return counts == std::vector<int>{1}; }, 2s)) << ::testing::PrintToString(counts);
    const auto second = addPillItem("Timer");
    ASSERT_TRUE(time.runUntil([&] { return counts == std::vector<int>{1, 2}; }, 2s));
    desktop->removeItem(second);
    ASSERT_TRUE(time.runUntil([&] { return counts == std::vector<int>{1, 2, 1}; }, 2s));

    append("log", "recording/stream.feed.1",
           ndjson("Recording started for display 1") + "Recording started without braces\n" +
               ndjson("Recording started again"));
    ASSERT_TRUE(settle([&] { return started == 2; }, 1min));

    desktop->quit(capture);
    ASSERT_TRUE(time.runUntil([&] { return ended == 1; }, 1s));
    time.runFor(5s);
    EXPECT_EQ(ended, 1);
    (void)first;
}

TEST_F(RecordingPillTest, ASecondStartReplacesTheFirstWatchWithoutAnEnd) {
    // The streams are real processes: on a busy machine one may take a few of virtual time's real
    // waits to write that it started, and a first one stopped before it got that far never would.
    pill->start(*app());
    ASSERT_TRUE(settle([] { return streamsStarted("recording") == 1; }, 10s));
    time.runFor(1s);
    pill->start(*app());
    ASSERT_TRUE(settle([] { return streamsStarted("recording") == 2; }, 10s));
    time.runFor(2s);
    EXPECT_EQ(ended, 0);
    pill->stopWatching();
    desktop->quit(capture);
    time.runFor(2s);
    EXPECT_EQ(ended, 0);
}

TEST_F(RecordingPillTest, AStreamThatCannotStartLeavesThePollRunning) {
    tools.setLaunchable("/usr/bin/log", false);
    pill->start(*app());
    addPillItem("Stop");
    ASSERT_TRUE(time.runUntil([&] { return counts == std::vector<int>{1}; }, 2s));
    EXPECT_TRUE(logged("recording: log stream failed — No such file or directory"));
}

} // namespace
} // namespace trelis::test
