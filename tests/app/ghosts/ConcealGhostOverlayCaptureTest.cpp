// Pictures of the bar through one-frame streams: what a good stream gives, what every scripted
// failure gives, the count of open streams that holds a quit, and the bar capture's own rules.

#include "GhostDesktop.h"

#include "Trelis/ghosts/OpenCaptures.h"
#include "Trelis/statusitem/StatusMenu.h"

namespace trelis::test {
namespace {

using Overlay = ConcealGhostOverlay;
using namespace std::chrono_literals;

// Drives both levels of capturing on the ghost desktop: single streams through frameOf, with a
// scripted stream, and whole bar pictures through captureZone or a request built by hand. Results
// are checked against the shared count of open streams, the log and the filters the simulation
// recorded. The two levels are linked, because a stream that fails or is barred by a closed count
// shows up in the bar capture as a display without a picture. Flags such as liveCoversUp and the
// menu's closing time belong to the program and not to a call, so a test that goes on capturing
// has to put them back.
class GhostCapture : public GhostDesktop {
protected:
    // The result has two layers. An empty optional means the task did not answer within the limit
    // of virtual time; a null picture inside it means it answered without one. Tests check the
    // outer layer before they look at the inner.
    std::optional<BarPicture> frameOf(StreamScript script, std::chrono::milliseconds limit = 5s) {
        desktop->captures().scriptStreams({script});
        CaptureConfiguration configuration;
        // 300 × 24 points, asked for at twice that size in pixels.
        configuration.sourceRect = Rect::make(1000, 0, 300, 24);
        configuration.width = 600;
        configuration.height = 48;
        return time.runTask(Overlay::captureFirstFrame(ContentFilter::ofDisplay(1), configuration), limit);
    }
};

TEST_F(GhostCapture, BarCaptureGivesOneSnapshotPerDisplayOverTheBar) {
    auto shots = captureZone(1000, 1300);
    ASSERT_EQ(shots.size(), 1u);
    // Six points are added at each end, so 1000 to 1300 becomes 994 to 1306. The y of 958 is the
    // band's lower edge, 24 points under the top at 982.
    EXPECT_EQ(shots[0].windowFrame, Rect::make(994, 958, 312, 24));
    EXPECT_EQ(shots[0].image->width, 624);
    EXPECT_EQ(shots[0].image->height, 48);
    EXPECT_TRUE(Overlay::capturedRecently());
    // Just past the time for which a capture counts as recent; straight after the picture the
    // answer was still yes.
    time.runFor(2600ms);
    EXPECT_FALSE(Overlay::capturedRecently());
    EXPECT_EQ(OpenCaptures::shared().count, 0);
}

// Failures fall into three groups: those at the start answer at once, frames that can never be
// used answer with the first frame, and streams that bring nothing usable answer when the 0.6 s
// wait ends. In each the caller gets a null picture and the count returns to zero.
TEST_F(GhostCapture, EveryScriptedStreamFailureGivesNoPictureAndCountsOnce) {
    StreamScript outputFails;
    outputFails.outputFails = true;
    StreamScript startFails;
    startFails.startFails = true;
    StreamScript noFrame;
    noFrame.frames = StreamScript::Frames::none;
    StreamScript wrongFormat;
    wrongFormat.frames = StreamScript::Frames::wrongPixelFormat;
    StreamScript unreadable;
    unreadable.frames = StreamScript::Frames::unreadable;
    StreamScript withoutBuffer;
    withoutBuffer.frames = StreamScript::Frames::noImageBuffer;
    struct Case {
        const char* name;
        StreamScript script;
        // 17 ms stands for one frame at sixty a second, rounded; the comparison below allows 20 ms
        // either way.
        std::chrono::milliseconds waited;  // virtual time until the answer
    };
    const Case cases[] = {
        {"output fails", outputFails, 0ms},
        {"start fails", startFails, 0ms},
        {"no frame", noFrame, 600ms},
        {"blank frames only", StreamScript::blankFrames(), 600ms},
        {"frames without an image buffer", withoutBuffer, 600ms},
        {"another pixel format", wrongFormat, 17ms},
        {"bytes that cannot be read", unreadable, 17ms},
    };
    for (const auto& c : cases) {
        const auto before = time.elapsed();
        auto picture = frameOf(c.script);
        ASSERT_TRUE(picture) << c.name;
        EXPECT_FALSE(*picture) << c.name;
        EXPECT_NEAR(std::chrono::duration<double>(time.elapsed() - before).count(),
                    std::chrono::duration<double>(c.waited).count(), 0.02)
            << c.name;
        // The answer may come before the stream's stop has completed, so the counts are read a
        // little later.
        time.runFor(100ms);
        EXPECT_EQ(OpenCaptures::shared().count, 0) << c.name;
        EXPECT_EQ(desktop->captures().openStreams(), 0) << c.name;
    }
    // Of the seven cases the two that fail to start are logged, once each. The others end without
    // this line.
    EXPECT_EQ(countPrefix("ghost: stream capture failed to start — "), 2);
}

TEST_F(GhostCapture, FirstUsableFrameWinsEvenBeforeTheWaiterArms) {
    StreamScript early;
    // Both frames arrive while the start is still under way, before anyone waits for them. The
    // first has to be kept for the waiter, and the second must not upset the answer.
    early.beforeStartCompletes = true;
    early.frameCount = 2;
    early.startDelay = 0.05;
    auto picture = frameOf(early);
    ASSERT_TRUE(picture && *picture);
    EXPECT_EQ((*picture)->width, 600);

    StreamScript two;
    two.frameCount = 2;
    StreamScript padded;
    padded.rowPadding = 16;
    for (const auto& script : {two, padded}) {
        picture = frameOf(script);
        ASSERT_TRUE(picture && *picture);
        // 600 × 48 pixels of four bytes make 115,200 bytes. A copy that kept the padding at the
        // end of each row would be larger.
        EXPECT_EQ((*picture)->bytes.size(), 600u * 48 * 4);
    }
}

TEST_F(GhostCapture, AFailedStreamLeavesTheDisplayUncovered) {
    StreamScript startFails;
    startFails.startFails = true;
    desktop->captures().scriptStreams({startFails});
    EXPECT_TRUE(captureZone(1000, 1300).empty());
    EXPECT_TRUE(logged("ghost: strip capture failed on display 1 — it runs uncovered"));
    // A failed attempt does not count as a capture; the time is noted for pictures that were
    // really taken.
    EXPECT_FALSE(Overlay::capturedRecently());
}

TEST_F(GhostCapture, QuitWaitsForOpenStreamsAtMostASecondAndAHalf) {
    StreamScript slow;
    slow.stopDelay = 0.3;
    // The caller has its picture long before the 0.3 s stop is over, so a stream is still open
    // when the quit begins to wait.
    ASSERT_TRUE(frameOf(slow).value_or(nullptr));
    const auto before = time.elapsed();
    auto closed = time.runTask(OpenCaptures::shared().closeAndWait(1.5));
    ASSERT_TRUE(closed);
    EXPECT_TRUE(*closed);
    // The wait ends with the last stop, at about 0.3 s, and does not use up its full 1.5 s.
    EXPECT_LT(time.elapsed() - before, 350ms);
    // Closed: no stream opens any more, and the bar capture logs its failure per display.
    auto none = frameOf(StreamScript{});
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // The bar capture itself still runs after the close. It finds that its stream gives nothing
    // and reports the display as uncovered.
    EXPECT_TRUE(captureZone(1000, 1300).empty());
    EXPECT_TRUE(logged("ghost: strip capture failed on display 1 — it runs uncovered"));
}

TEST_F(GhostCapture, AStuckStreamHoldsTheQuitNoLongerThanASecondAndAHalf) {
    StreamScript stuck;
    // Without a value the stop never completes, so nothing but the limit can end the wait.
    stuck.stopDelay = std::nullopt;
    ASSERT_TRUE(frameOf(stuck).value_or(nullptr));
    const auto before = time.elapsed();
    auto closed = time.runTask(OpenCaptures::shared().closeAndWait(1.5));
    ASSERT_TRUE(closed);
    // False tells the caller that the limit ran out with a stream still open.
    EXPECT_FALSE(*closed);
    EXPECT_NEAR(std::chrono::duration<double>(time.elapsed() - before).count(), 1.5, 0.02);
}

// Goes through the reasons for giving no picture and the one for giving it late. The steps share
// the overlay's state, so each clears what it set before the next begins.
TEST_F(GhostCapture, RefusalsAndWaits) {
    ConcealGhostOverlay::CaptureRequest narrow;
    // Eight points is the widest zone that is still refused.
    narrow.zone = Rect::make(1000, 0, 8, 24);
    EXPECT_TRUE(time.runTask(Overlay::captureBar(narrow))->empty());

    Overlay::liveCoversUp = true;
    EXPECT_TRUE(captureZone(1000, 1300).empty());
    ConcealGhostOverlay::CaptureRequest live;
    live.zone = Rect::make(1000, 0, 300, 24);
    // This lets the request through although the covers are up, where the ordinary capture just
    // above came back empty.
    live.forLiveMode = true;
    live.leaveOutOwnWindows = true;
    live.displays = std::set<std::uint32_t>{1};
    EXPECT_EQ(time.runTask(Overlay::captureBar(live))->size(), 1u);
    // Left set, it would refuse the ordinary capture in the menu step below.
    Overlay::liveCoversUp = false;

    // The own menu closed 0.2 s ago: the capture waits out the rest of its fade.
    StatusMenu::menuClosedAt = WallClock::now() - 200ms;
    const auto before = time.elapsed();
    // Of the 500 ms fade 200 have passed, so the capture starts 300 ms late but still gives its
    // picture.
    EXPECT_EQ(captureZone(1000, 1300).size(), 1u);
    EXPECT_TRUE(logged("ghost: capture waits 300ms for the menu to fade"));
    EXPECT_GE(time.elapsed() - before, 300ms);
    // Cleared so that the grant step is not mixed with another wait.
    StatusMenu::menuClosedAt.reset();

    // Without the grant the user is asked, and there is no picture.
    int asked = 0;
    // The installed services are copied, changed in one hook and installed again, which keeps the
    // rest of the set-up in place.
    auto services = Overlay::services();
    services.requestScreenRecordingAccess = [&] { ++asked; };
    Overlay::install(services);
    desktop->captures().setGranted(false);
    EXPECT_TRUE(captureZone(1000, 1300).empty());
    EXPECT_EQ(asked, 1);
}

TEST_F(GhostCapture, WindowsOverTheBandAreLeftOutAndNotedOnce) {
    SimDemoBar::addApp(*desktop, "com.example.quillpad", "Quillpad", "QuillpadItem");
    WindowInfo menu;
    menu.ownerName = "Quillpad";
    // The menu must belong to the running app, so its process is looked up by bundle identifier
    // among the running applications.
    for (const auto& app : desktop->runningApplications())
        if (app.bundleIdentifier == "com.example.quillpad") menu.ownerPID = app.processIdentifier;
    menu.layer = WindowLevel::popUpMenu;
    // From 1050 to 1270 it lies within the zone, and it hangs from the very top across the whole
    // band.
    menu.bounds = Rect::make(1050, 0, 220, 300);
    const auto number = desktop->openWindow(menu);
    EXPECT_EQ(captureZone(1000, 1300).size(), 1u);
    // The second capture is there for the log: what is left out is reported per capture, the note
    // about the band once while it stays the same.
    EXPECT_EQ(captureZone(1000, 1300).size(), 1u);
    EXPECT_EQ(countPrefix("ghost: capture leaves out Quillpad (1 window(s))"), 2);
    EXPECT_EQ(countPrefix("ghost: display 1 band 24pt, left out — Quillpad 220×300 at 1050,0 layer 101"), 1);
    auto streams = desktop->captures().streams();
    ASSERT_FALSE(streams.empty());
    // The last stream excludes the menu and nothing else, so the app's item in the bar stays in
    // the picture.
    EXPECT_EQ(streams.back().filter.excludedWindows, (std::vector<WindowNumber>{number}));
}

TEST_F(GhostCapture, BarePictureNeedsTheBarWindow) {
    ConcealGhostOverlay::CaptureRequest bare;
    bare.zone = Rect::make(1000, 0, 300, 24);
    // Asks for the stretch without the bar itself, so the bar's window has to be known before the
    // picture can be taken.
    bare.bare = true;
    bare.displays = std::set<std::uint32_t>{1};
    auto shots = time.runTask(Overlay::captureBar(bare));
    ASSERT_TRUE(shots);
    ASSERT_EQ(shots->size(), 1u);
    const auto bar = desktop->windowServer().barWindow(1);
    ASSERT_TRUE(bar);
    const auto excluded = desktop->captures().streams().back().filter.excludedWindows;
    // Looked for among the excluded windows rather than compared with the whole list, as a bare
    // picture may leave out others besides.
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), *bar), excluded.end());

    // The display stays cached; the bar window needs the content, and it cannot be had.
    desktop->captures().failNextContentFetch();
    shots = time.runTask(Overlay::captureBar(bare));
    // A bare picture that still showed the bar would be wrong, so the display is skipped and the
    // reason logged.
    EXPECT_TRUE(shots->empty());
    EXPECT_TRUE(logged("ghost: no bar window on display 1 — no bare picture"));
}

TEST_F(GhostCapture, BandFollowsTheBarWindowUnderACameraHousing) {
    desktop->setCameraHousing(1, Size{200, 37});
    auto services = Overlay::services();
    // Asks the desktop for the height at each capture, so the change from 38 to 20 further down
    // takes effect without installing the services again.
    services.windowServerBarHeight = [this](const Screen&, const std::optional<std::vector<WindowInfo>>&) {
        return std::optional<double>(desktop->barWindowHeight(1));
    };
    Overlay::install(services);
    // One point more than the 37 pt housing, so the band has to grow to cover the bar's whole
    // window.
    desktop->setBarWindowHeight(1, 38);
    auto shots = captureZone(1000, 1300);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].windowFrame.height(), 38);
    EXPECT_EQ(countEnding("raised to its bar window's 38pt"), 1);
    // A bar window thinner than the band the screen tells cuts the band.
    desktop->setBarWindowHeight(1, 20);
    shots = captureZone(1000, 1300);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].windowFrame.height(), 20);
    // A different height makes a new note, although a band was already noted for this display.
    EXPECT_EQ(countEnding("cut to its bar window's 20pt"), 1);
}

} // namespace
} // namespace trelis::test
