// One-frame streams of the simulated desktop: what an output receives, on which queue and when,
// under each scripted behaviour.

#include "platform/Layers.h"
#include "platform/Captures.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "sim/SimCaptures.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace trelis {
namespace {

using namespace std::chrono_literals;

// What the output saw, written on the capture queue.
struct Received {
    // Guards the fields below, as the output callback runs on the capture queue while the test
    // counts from its own side.
    std::mutex lock;
    std::vector<CaptureSample> samples;
    std::vector<double> at;
    // Combined with each delivery by "and", so one sample on another queue turns it false for
    // good. It also stays true when nothing arrives, so it means something only next to a count.
    bool allOnQueue = true;

    std::size_t count() {
        std::lock_guard guard(lock);
        return samples.size();
    }
};

class SimCaptureStreamsTest : public ::testing::Test {
protected:
    SimCaptureStreamsTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 400, 300), 24, 2});
    }

    // The outcome of one attempt. start stays empty when the output was refused, which differs
    // from a start that was tried and returned an error.
    struct Run {
        std::expected<void, CaptureError> output;
        std::optional<std::expected<void, CaptureError>> start;
        std::size_t framesAtStart = 0;
        double startedAt = 0;
    };

    // Makes a stream of the bar's band, adds the output and starts it; then lets 100 ms pass.
    Run runStream(Received& received, std::shared_ptr<CaptureStream>& stream) {
        // The band is 400 by 24 points on a display of scale 2, so 800 by 48 asks for one output
        // pixel per display pixel.
        stream = desktop.captures().makeStream(ContentFilter::ofDisplay(1),
                                               {.sourceRect = Rect::make(0, 0, 400, 24), .width = 800, .height = 48});
        Run run;
        run.output = stream->addScreenOutput(
            [&received, this](const CaptureSample& sample) {
                std::lock_guard guard(received.lock);
                received.samples.push_back(sample);
                received.at.push_back(Layer::currentTime());
                received.allOnQueue = received.allOnQueue && queue.isCurrent();
            },
            queue);
        if (run.output) {
            // Taken before the start, so a frame's delay can be measured as its arrival time less
            // this value.
            run.startedAt = Layer::currentTime();
            run.start = time.runTask(stream->start());
            // Counted as soon as the start has completed and before more time passes. This
            // separates frames delivered during the start from those that follow it.
            run.framesAtStart = received.count();
        }
        // Longer than the usual delay of one sixtieth of a second, about 17 ms, so frames on the
        // default schedule arrive before the function returns.
        time.runFor(100ms);
        return run;
    }

    VirtualTime time;
    // Declared before the desktop, so it is destroyed after it and outlasts the streams the
    // desktop may still hold.
    SerialExecutor queue{"app.vesk9.Trelis.ghost.capture"};
    SimDesktop desktop;
};

TEST_F(SimCaptureStreamsTest, AGoodStreamDeliversOneCompleteBGRAFrameOnTheQueueAFrameTimeAfterItsStart) {
    Received received;
    std::shared_ptr<CaptureStream> stream;
    auto run = runStream(received, stream);
    ASSERT_TRUE(run.output.has_value());
    ASSERT_TRUE(run.start && run.start->has_value());
    // The default script delivers nothing until the start has completed, so a waiter set up right
    // after the start still catches the frame.
    EXPECT_EQ(run.framesAtStart, 0u);
    ASSERT_EQ(received.count(), 1u);
    EXPECT_TRUE(received.allOnQueue);
    // Virtual time makes the delay exact, so the tolerance only has to absorb floating-point
    // rounding.
    EXPECT_NEAR(received.at[0] - run.startedAt, 1.0 / 60, 1e-6);
    const auto& sample = received.samples[0];
    EXPECT_EQ(sample.type, CaptureOutputType::screen);
    EXPECT_EQ(sample.status, (CaptureFrameAttachment{CaptureFrameAttachment::Kind::integer, CaptureFrameStatus::complete}));
    ASSERT_TRUE(sample.imageBuffer && sample.imageBuffer->bytes);
    EXPECT_EQ(sample.imageBuffer->pixelFormat, PixelFormat::bgra32);
    EXPECT_EQ(sample.imageBuffer->width, 800);
    EXPECT_EQ(sample.imageBuffer->height, 48);
    EXPECT_EQ(desktop.captures().openStreams(), 1);
    EXPECT_TRUE(time.runTask(stream->stop())->has_value());
    EXPECT_EQ(desktop.captures().openStreams(), 0);
}

// One script with what it should lead to: whether each step fails, how many frames arrive in all,
// and how many of those are there when the start completes.
struct ScriptCase {
    const char* name;
    StreamScript script;
    bool outputFails;
    bool startFails;
    std::size_t frames;
    std::size_t framesBeforeStartCompletes;
};

TEST_F(SimCaptureStreamsTest, EachScriptedStreamBehavesAsWritten) {
    // Begins with a default script and applies one edit, so each case differs from a good stream
    // only in what it names.
    auto with = [](auto edit) {
        StreamScript script;
        edit(script);
        return script;
    };
    const std::vector<ScriptCase> cases{
        {"output fails", with([](auto& s) { s.outputFails = true; }), true, false, 0, 0},
        {"start fails", with([](auto& s) { s.startFails = true; }), false, true, 0, 0},
        {"no frame", with([](auto& s) { s.frames = StreamScript::Frames::none; }), false, false, 0, 0},
        {"blank frames", StreamScript::blankFrames(3), false, false, 3, 0},
        {"wrong pixel format", with([](auto& s) { s.frames = StreamScript::Frames::wrongPixelFormat; }), false, false, 1, 0},
        {"before the waiter arms", with([](auto& s) { s.beforeStartCompletes = true; }), false, false, 1, 1},
        {"two frames", with([](auto& s) { s.frameCount = 2; }), false, false, 2, 0},
    };
    for (const auto& c : cases) {
        // Scripts the one stream that runStream is about to make; each round sets its own script.
        desktop.captures().scriptStreams({c.script});
        Received received;
        std::shared_ptr<CaptureStream> stream;
        auto run = runStream(received, stream);
        EXPECT_EQ(!run.output.has_value(), c.outputFails) << c.name;
        // With a refused output there was no start, hence no result to compare; that case is
        // covered by the output check and the frame count of 0.
        if (run.start) {
            EXPECT_EQ(!run.start->has_value(), c.startFails) << c.name;
        }
        EXPECT_EQ(received.count(), c.frames) << c.name;
        EXPECT_EQ(run.framesAtStart, c.framesBeforeStartCompletes) << c.name;
        for (const auto& sample : received.samples) {
            // Compared with the script's own status, not with complete, so the blank frames are
            // held to the status they were written with.
            EXPECT_EQ(sample.status.value, c.script.status.value) << c.name;
            if (c.script.frames == StreamScript::Frames::wrongPixelFormat) {
                EXPECT_NE(sample.imageBuffer->pixelFormat, PixelFormat::bgra32) << c.name;
            }
        }
        // Only a stream that started is stopped, so that it does not stay open into the next case.
        if (run.start && run.start->has_value()) (void)time.runTask(stream->stop());
    }
}

TEST_F(SimCaptureStreamsTest, ASlowStopEndsLateAndAnEndlessOneOnlyWhenReleased) {
    StreamScript slow;
    slow.stopDelay = 0.3;
    StreamScript endless;
    // No value means that the stop does not complete by itself, however much time passes.
    endless.stopDelay = std::nullopt;
    // Scripts are taken in the order in which streams are made: the first stream gets the slow
    // stop, the second the endless one.
    desktop.captures().scriptStreams({slow, endless});

    Received first;
    std::shared_ptr<CaptureStream> slowStream;
    runStream(first, slowStream);
    const double asked = Layer::currentTime();
    EXPECT_TRUE(time.runTask(slowStream->stop())->has_value());
    EXPECT_NEAR(Layer::currentTime() - asked, 0.3, 1e-6);

    Received second;
    std::shared_ptr<CaptureStream> endlessStream;
    runStream(second, endlessStream);
    bool stopped = false;
    // Spawned and not run to its end, because this stop cannot finish until the test releases it
    // further down.
    auto handle = spawn(RunLoop::main(), [&]() -> Task<void> {
        co_await endlessStream->stop();
        stopped = true;
    });
    time.runFor(10s);
    EXPECT_FALSE(stopped);
    // The slow stream has already closed, so the one still counted is the endless one: a stream
    // stays open until its stop completes.
    EXPECT_EQ(desktop.captures().openStreams(), 1);
    desktop.captures().releaseStuckStops();
    time.runUntilIdle();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(desktop.captures().openStreams(), 0);
}

TEST_F(SimCaptureStreamsTest, NoFramesFollowAStopAndNothingStartsWithoutTheGrant) {
    StreamScript late;
    // Half a second outlasts the 100 ms that runStream lets pass, so the stop comes while the
    // frame is still due. The further second then runs well past the moment it would have arrived.
    late.frameDelay = 0.5;
    desktop.captures().scriptStreams({late});
    Received received;
    std::shared_ptr<CaptureStream> stream;
    runStream(received, stream);
    (void)time.runTask(stream->stop());
    time.runFor(1s);
    EXPECT_EQ(received.count(), 0u);

    desktop.captures().setGranted(false);
    Received refused;
    // The output is still accepted without the grant; the refusal comes from the start. That is
    // why start must hold a value, and that value must be an error.
    auto run = runStream(refused, stream);
    ASSERT_TRUE(run.start.has_value());
    ASSERT_FALSE(run.start->has_value());
    EXPECT_EQ(run.start->error().code, CaptureError::Code::notPermitted);
}

TEST_F(SimCaptureStreamsTest, TheBarWindowHasNoOwningApplicationInTheShareableContent) {
    WindowSpec spec;
    spec.level = WindowLevel::status;
    // Window frames count y from the bottom of the screen: 276 + 24 = 300, so this window lies
    // exactly over the bar at the top. The capture rectangles above count from the top, where the
    // same band begins at 0.
    spec.frame = Rect::make(0, 276, 400, 24);
    auto own = desktop.windowServer().create(spec);
    desktop.windowServer().orderFront(own);
    auto content = time.runTask(desktop.captures().shareableContent({.excludesDesktopWindows = false}));
    ASSERT_TRUE(content && content->has_value());
    const ShareableWindow* bar = nullptr;
    const ShareableWindow* mine = nullptr;
    for (const auto& window : (*content)->windows) {
        if (window.title == "Menubar") bar = &window;
        if (window.windowID == own) mine = &window;
    }
    ASSERT_NE(bar, nullptr);
    // Code that reads window owners must allow for none, as the bar window is listed without an
    // application. The window made here shows that ordinary ones do have an owner.
    EXPECT_FALSE(bar->owningApplication.has_value());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->owningApplication->pid, desktop.ownPID());
}

} // namespace
} // namespace trelis
