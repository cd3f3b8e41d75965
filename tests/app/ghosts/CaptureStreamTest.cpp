// One-frame capture streams on the simulated desktop: what the caller gets and when, under every
// way a stream can misbehave, and how the count of open streams holds a quit.

#include "app/ghosts/CaptureDesktop.h"
#include "platform/Bitmap.h"
#include "platform/Captures.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace trelis {
namespace {

using namespace std::chrono_literals;
using Picture = std::shared_ptr<const Bitmap>;

// Opens one-frame streams through captureFirstFrame and checks the picture, the moment the caller
// is answered and how long a stream stays counted as open. A test scripts the next stream's
// behaviour, runs the capture on virtual time, then lets more time pass so that stops and
// time-outs can finish. The answer and the end of the stream are separate events: the caller gets
// its picture at the first usable frame, while the count falls when the stop completes. Closing
// the count waits for those stops and bars new streams, so a test that closes it more than once
// installs a fresh one.
class CaptureStreamTest : public test::CaptureDesktop {
protected:
    static ContentFilter filter() { return ContentFilter::ofDisplay(1); }
    static CaptureConfiguration configuration() {
        // The strip of 400 × 24 points at the display's scale of 2 gives 800 × 48 pixels.
        return {.sourceRect = Rect::make(0, 0, 400, 24), .width = 800, .height = 48};
    }

    struct Result {
        Picture picture;
        double after = 0;  // seconds from the call to the answer
    };
    // Measures from the call to the answer in virtual time. An unanswered capture and one without
    // a picture both come back as a null picture, but the first also records a failure.
    Result capture() {
        auto started = time.now();
        auto picture = time.runTask(ConcealGhostOverlay::captureFirstFrame(filter(), configuration()));
        EXPECT_TRUE(picture.has_value()) << "the capture never answered";
        return {picture.value_or(nullptr), Seconds(time.now() - started).count()};
    }
};

// Builds a changed script within an expression, so a table row can name the one setting in which
// it differs from a stream with a single good frame.
StreamScript script(auto edit) {
    StreamScript script;
    edit(script);
    return script;
}

struct StreamCase {
    const char* name;
    StreamScript script;
    bool picture;
    // Seconds from the call: 0 for a failed start, a sixtieth for a frame that settles the matter,
    // and 0.6 when the wait runs out.
    double after;             // when the caller has its answer
    const char* line = "";    // the one log line, when there is one
};

// Blank, suspended or bufferless frames are passed over and the wait goes on to 0.6 s. A wrong
// pixel format or unreadable bytes end it at the first frame, and an idle, odd or absent status
// does not spoil a good picture.
TEST_F(CaptureStreamTest, EveryScriptedStreamGivesItsAnswerAtItsTimeAndClosesItsCount) {
    // The simulation delivers a frame one sixtieth of a second after the start completes, hence
    // 0.2 s plus a frame for the slow start.
    constexpr double frame = 1.0 / 60;
    const std::vector<StreamCase> cases = {
        {"one good frame", {}, true, frame},
        {"the output cannot be added", script([](auto& s) { s.outputFails = true; }), false, 0,
         "ghost: stream capture failed to start — The stream output could not be added."},
        {"the start fails", script([](auto& s) { s.startFails = true; }), false, 0,
         "ghost: stream capture failed to start — The stream failed to start."},
        {"no frame at all", script([](auto& s) { s.frames = StreamScript::Frames::none; }), false, 0.6},
        {"only blank frames", StreamScript::blankFrames(), false, 0.6},
        {"only suspended frames", script([](auto& s) { s.status.value = CaptureFrameStatus::suspended; }), false, 0.6},
        {"an idle frame", script([](auto& s) { s.status.value = CaptureFrameStatus::idle; }), true, frame},
        {"a status that is not a number",
         script([](auto& s) { s.status = {CaptureFrameAttachment::Kind::other, 0}; }), true, frame},
        {"no status attachment", script([](auto& s) { s.status = {}; }), true, frame},
        {"samples without an image buffer", script([](auto& s) { s.frames = StreamScript::Frames::noImageBuffer; }),
         false, 0.6},
        {"another pixel format ends the wait at once",
         script([](auto& s) { s.frames = StreamScript::Frames::wrongPixelFormat; }), false, frame},
        {"unreadable bytes end the wait at once", script([](auto& s) { s.frames = StreamScript::Frames::unreadable; }),
         false, frame},
        {"a frame before the caller waits", script([](auto& s) { s.beforeStartCompletes = true; }), true, 0},
        {"two frames before the caller waits", script([](auto& s) {
             s.beforeStartCompletes = true;
             s.frameCount = 2;
         }), true, 0},
        {"two frames", script([](auto& s) { s.frameCount = 2; }), true, frame},
        {"padded rows", script([](auto& s) { s.rowPadding = 12; }), true, frame},
        {"a slow start", script([](auto& s) { s.startDelay = 0.2; }), true, 0.2 + frame},
        {"a slow stop is not waited for", script([](auto& s) { s.stopDelay = 0.3; }), true, frame},
        {"a failing stop", script([](auto& s) { s.stopFails = true; }), true, frame},
    };
    // One reference serves all rows. The padded row must match it too, so padding may not reach
    // the finished bitmap.
    const auto expected = desktop.captures().still(filter(), configuration());
    ASSERT_TRUE(expected.has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        desktop.captures().scriptStreams({c.script});
        auto result = capture();
        EXPECT_EQ(result.picture != nullptr, c.picture);
        if (result.picture) {
            EXPECT_EQ(*result.picture, *expected);
        }
        EXPECT_NEAR(result.after, c.after, 0.002);
        // The whole log is compared, so an extra line fails as surely as a missing one.
        EXPECT_EQ(lines(), std::string(c.line).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        // Longer than the 0.6 s wait and the 0.3 s stop, so whatever a stream left behind has run
        // before the counts are read.
        time.runFor(1s);  // stops, late frames and the time-out all come and go
        EXPECT_EQ(open->count, 0);
        // The overlay's own count and the simulation's are checked separately, since a count back
        // at zero would not show that the stream itself was stopped.
        EXPECT_EQ(desktop.captures().openStreams(), 0);
    }
}

TEST_F(CaptureStreamTest, TheStreamIsCountedUntilItsStopCompletes) {
    desktop.captures().scriptStreams({script([](auto& s) { s.stopDelay = 0.3; })});
    auto result = capture();
    ASSERT_NE(result.picture, nullptr);
    EXPECT_EQ(open->count, 1);
    // The stop takes 300 ms: after 290 ms the stream still counts, and 20 ms later it no longer
    // does.
    time.runFor(290ms);
    EXPECT_EQ(open->count, 1);
    time.runFor(20ms);
    EXPECT_EQ(open->count, 0);
    auto streams = desktop.captures().streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(streams[0].stopped);
    EXPECT_EQ(streams[0].configuration, configuration());
}

struct QuitCase {
    const char* name;
    // The outer optional says whether a stream is open at the quit, the inner one how long its
    // stop takes. An inner optional without a value is a stop that never completes.
    std::optional<std::optional<double>> stopDelay;  // none: no stream open at the quit
    bool allClosed;
    double waited;
};

TEST_F(CaptureStreamTest, QuittingWaitsForOpenStreamsAtMostItsWait) {
    const std::vector<QuitCase> cases = {
        {"nothing open", std::nullopt, true, 0},
        {"a stop that takes 0.3 s", std::optional<double>(0.3), true, 0.3},
        {"a stop that never completes", std::optional<double>(), false, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing is lasting, so without a new count the second case could not open its stream.
        installCaptures();
        if (c.stopDelay) {
            desktop.captures().scriptStreams({script([&](auto& s) { s.stopDelay = *c.stopDelay; })});
            // The answer arrives before the stop completes, so the stream is still open when the
            // wait below begins.
            ASSERT_NE(capture().picture, nullptr);
        }
        auto asked = time.now();
        auto allClosed = time.runTask(open->closeAndWait(1.5));
        ASSERT_TRUE(allClosed.has_value());
        EXPECT_EQ(*allClosed, c.allClosed);
        EXPECT_NEAR(Seconds(time.now() - asked).count(), c.waited, 0.011);
        // Lets the stuck stop finish after the quit has given up on it; the count must still come
        // down to zero.
        desktop.captures().releaseStuckStops();
        time.runFor(1s);
        EXPECT_EQ(open->count, 0);
    }
}

TEST_F(CaptureStreamTest, AfterTheCloseNoStreamOpens) {
    ASSERT_EQ(time.runTask(open->closeAndWait(1.5)), std::optional<bool>(true));
    auto result = capture();
    EXPECT_EQ(result.picture, nullptr);
    // Exactly zero: the refusal comes at once and no time-out is started.
    EXPECT_EQ(result.after, 0);
    EXPECT_TRUE(desktop.captures().streams().empty());
    EXPECT_EQ(open->count, 0);
    // Asking again only waits.
    EXPECT_EQ(time.runTask(open->closeAndWait(1.5)), std::optional<bool>(true));
}

TEST_F(CaptureStreamTest, ACancelledCallerOpensNoStream) {
    auto handle = spawn(RunLoop::main(), [] { return ConcealGhostOverlay::captureFirstFrame(filter(), configuration()); });
    // Cancelled before virtual time moves on. The second that follows would give a stream the
    // chance to open if the task carried on regardless.
    handle.cancel();
    time.runFor(1s);
    EXPECT_TRUE(desktop.captures().streams().empty());
    EXPECT_EQ(open->count, 0);
}

} // namespace
} // namespace trelis
