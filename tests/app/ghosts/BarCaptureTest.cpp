// Pictures of the bar on the simulated desktop: refusals, the wait for the own menu's fade, the
// band's height on displays with a camera housing or a hidden bar, the stretch on each display,
// what is left out of the picture and what a failed stream costs.

#include "app/ghosts/CaptureDesktop.h"
#include "platform/Captures.h"
#include "platform/Clock.h"
#include "platform/Displays.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"

namespace trelis {
namespace {

using namespace std::chrono_literals;
using Snapshots = std::vector<ConcealGhostOverlay::BarSnapshot>;
using Request = ConcealGhostOverlay::CaptureRequest;

// Runs the overlay's bar capture on the simulated desktop and checks the snapshots it returns, the
// streams the simulation recorded and the lines it logged. A test states a zone measured down from
// the top of the primary display, while the frames that come back count up from the bottom, so y 0
// on the 300 pt display returns as 276 for a 24 pt band. Time is virtual and moves as tasks run,
// which lets waits be checked to the millisecond. Hooks have to go in through installCaptures,
// which also gives the overlay the count of open captures that the tests read as open.
class BarCaptureTest : public test::CaptureDesktop {
protected:
    Snapshots capture(Request request) {
        // runTask gives an empty optional when the task does not finish. That is reported here and
        // turned into an empty list, so a caller's size check fails instead of reading a missing
        // value.
        auto snapshots = time.runTask(ConcealGhostOverlay::captureBar(std::move(request)));
        EXPECT_TRUE(snapshots.has_value()) << "the capture never answered";
        return snapshots.value_or(Snapshots{});
    }
    // The bottom is the zone's depth in points from the top of the display. The band test passes
    // 30, deeper than the usual 24, so that a band falling back to the zone's bottom edge can be
    // told from one taken from the bar.
    static Request zone(double minX, double maxX, double bottom = 24) {
        return {.zone = Rect::make(minX, 0, maxX - minX, bottom)};
    }
    // The bar-window heights the panel's helper reads, by display.
    void measureBarWindows() {
        ConcealGhostOverlay::CaptureServices captures;
        // The map is read when a capture asks, so a test may install this once and set heights
        // afterwards. A display without an entry gives nothing, and its band then rests on the
        // screen's own insets.
        captures.windowServerBarHeight = [this](const Screen& screen,
                                                const std::optional<std::vector<WindowInfo>>&) -> std::optional<double> {
            auto found = barWindows.find(screen.screenNumber.value_or(0));
            if (found == barWindows.end()) return std::nullopt;
            return found->second;
        };
        installCaptures(std::move(captures));
    }
    // Heights in points, keyed by display number.
    std::map<std::uint32_t, double> barWindows;
    // Launches a process of its own for the window, so its owner differs from the test's own
    // process. The bounds count down from the top of the screen, the name is what the log lines
    // show, and the number returned is what a filter's excluded list holds.
    std::uint32_t foreignWindow(const char* name, std::int32_t layer, Rect bounds) {
        SimProcess process;
        process.bundleIdentifier = std::string("app.example.") + name;
        process.localizedName = name;
        WindowInfo window;
        window.ownerPID = desktop.launch(process);
        window.layer = layer;
        window.bounds = bounds;
        return desktop.openWindow(window);
    }
};

TEST_F(BarCaptureTest, APictureOfTheZoneLiesExactlyOverTheBar) {
    auto before = WallClock::now();
    // The zone from 200 to 300 grows to 194 to 306, which is 112 points wide; at 2× that makes 224
    // × 48 pixels.
    auto snapshots = capture(zone(200, 300));
    ASSERT_EQ(snapshots.size(), 1u);
    const auto& snapshot = snapshots[0];
    // Six points beyond each end of the zone, the bar's 24 points high, at the top of the screen.
    EXPECT_EQ(snapshot.windowFrame, Rect::make(194, 276, 112, 24));
    ASSERT_NE(snapshot.image, nullptr);
    EXPECT_EQ(snapshot.image->width, 224);
    EXPECT_EQ(snapshot.image->height, 48);
    // The reference is taken over the same stretch, at the same size and opaque, since the whole
    // bitmaps are compared and a difference in any of these could make them unequal.
    auto still = desktop.captures().still(
        ContentFilter::ofDisplay(1), {.sourceRect = Rect::make(194, 0, 112, 24), .width = 224, .height = 48, .opaque = true});
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(*snapshot.image, *still);
    auto streams = desktop.captures().streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_FALSE(streams[0].configuration.ignoresShadows);
    EXPECT_TRUE(streams[0].configuration.opaque);
    // Strictly later, because the stream's frame takes some virtual time to arrive after the call.
    EXPECT_GT(snapshot.takenAt, before);
    // Stamped when the picture was taken, on the monotonic clock.
    ASSERT_TRUE(ConcealGhostOverlay::lastCaptureAt);
    // The two clocks have different origins, so ages are compared rather than stamps. Equal ages
    // mean both stamps belong to the same moment.
    EXPECT_EQ(MonotonicClock::now() - *ConcealGhostOverlay::lastCaptureAt, WallClock::now() - snapshot.takenAt);
    EXPECT_TRUE(ConcealGhostOverlay::capturedRecently());
    time.runFor(2500ms);
    EXPECT_FALSE(ConcealGhostOverlay::capturedRecently());
}

// Each case must be turned away before a stream is opened, and without a log line. The simulation
// keeps finished streams in its list, so an empty list after a case also speaks for the cases
// before it.
TEST_F(BarCaptureTest, RefusedCallsGiveNothingAndOpenNoStream) {
    struct Case {
        const char* name;
        Request request;
        bool liveCoversUp = false;
    };
    const std::vector<Case> cases = {
        {"no zone", Request{}},
        {"a zone 8 pt wide", zone(100, 108)},
        {"live mode's covers are up", zone(100, 300), true},
        {"the primary display left out of a main-display capture",
         {.zone = Rect::make(100, 0, 200, 24), .mainDisplayOnly = true, .displays = std::set<std::uint32_t>{2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, so the flag raised by the covers case does not refuse the one after
        // it for the wrong reason.
        ConcealGhostOverlay::liveCoversUp = c.liveCoversUp;
        EXPECT_TRUE(capture(c.request).empty());
        EXPECT_TRUE(desktop.captures().streams().empty());
        EXPECT_TRUE(lines().empty());
    }
    // The flag that refused an ordinary capture above lets one through when the request is made
    // for live mode.
    ConcealGhostOverlay::liveCoversUp = true;
    auto live = zone(100, 300);
    live.forLiveMode = true;
    EXPECT_EQ(capture(live).size(), 1u);
}

// The fade counts as 500 ms from the menu's closing. Closed 200 ms ago leaves 300 ms to wait;
// closed 600 ms ago leaves none.
TEST_F(BarCaptureTest, ACaptureWaitsOutTheRestOfTheOwnMenusFade) {
    struct Case {
        std::chrono::milliseconds closedAgo;
        const char* line;  // none: no wait
    };
    for (const auto& c : {Case{200ms, "ghost: capture waits 300ms for the menu to fade"}, Case{600ms, nullptr}}) {
        SCOPED_TRACE(c.closedAgo.count());
        clearLog();
        // Worked out from the clock just before the call, since each earlier capture has moved
        // virtual time on.
        ConcealGhostOverlay::menuClosedAt = MonotonicClock::now() - c.closedAgo;
        auto asked = time.now();
        EXPECT_EQ(capture(zone(100, 300)).size(), 1u);
        const auto took = time.now() - asked;
        if (c.line) {
            EXPECT_EQ(lines().front(), c.line);
            EXPECT_GE(took, 300ms);
            // The upper bound leaves room for the frame itself, about 17 ms, but not for a second
            // wait.
            EXPECT_LT(took, 400ms);
        } else {
            EXPECT_EQ(countLogged("ghost: capture waits"), 0);
            EXPECT_LT(took, 100ms);
        }
    }
}

// Both ways of lacking the grant, the system's refusal and the debug default, must end the same:
// one request to the user per capture, an empty result and no stream.
TEST_F(BarCaptureTest, WithoutTheGrantTheGrantIsAskedForAndNothingIsTaken) {
    int asked = 0;
    ConcealGhostOverlay::CaptureServices captures;
    captures.requestScreenRecordingAccess = [&] { ++asked; };
    installCaptures(std::move(captures));

    desktop.captures().setGranted(false);
    EXPECT_TRUE(capture(zone(100, 300)).empty());
    EXPECT_EQ(asked, 1);

    desktop.captures().setGranted(true);
    // The system grant is back by now, so the second request can come from this default alone.
    useDefaults()->set("trelis.debug.withoutScreenRecording", true);
    EXPECT_TRUE(capture(zone(100, 300)).empty());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(desktop.captures().streams().empty());
}

// Works through how the band's height is chosen from the safe area, the visible frame, the bar
// window and the zone. With the bar shown, its window can raise 37 to 38 or cut it to 32; with the
// bar hidden it can cut but not raise. A visible gap of 32 beats an inset of 30, yet a gap of 40
// is too far off and the inset stands.
TEST_F(BarCaptureTest, TheBandFollowsTheBarWindowWhereTheInsetsDisagree) {
    struct Case {
        const char* name;
        double barHeight;                  // the visible frame's gap, unless the bar is hidden
        bool hiddenBar;
        double safeArea;                   // the camera housing's inset
        // None leaves the display without an entry in the map, so no bar window corrects the band.
        std::optional<double> barWindow;
        // Points taken off the inset through a debug default: 37 less 5 gives a band of 32. Taking
        // off 40 leaves nothing of the inset, and the band becomes the zone's 30.
        std::int64_t bandShort;
        double band;
        const char* note;                  // none: no note
    };
    const std::vector<Case> cases = {
        {"raised", 37, false, 37, 38, 0, 38, "ghost: display 1 band 37pt (safe area 37, visible frame 37) raised to its bar window's 38pt"},
        {"cut", 37, false, 37, 32, 0, 32, "ghost: display 1 band 37pt (safe area 37, visible frame 37) cut to its bar window's 32pt"},
        {"hidden bar, taller window", 37, true, 37, 38, 0, 37, nullptr},
        {"hidden bar, shorter window", 37, true, 37, 32, 0, 32, "ghost: display 1 band 37pt (safe area 37, visible frame 0) cut to its bar window's 32pt"},
        {"hidden bar, no housing", 24, true, 0, 38, 0, 30, nullptr},  // the zone's bottom edge
        {"a gap far beyond the inset", 40, false, 30, std::nullopt, 0, 30, nullptr},
        {"a gap just beyond the inset", 32, false, 30, std::nullopt, 0, 32, nullptr},
        {"the inset shortened", 37, true, 37, std::nullopt, 5, 32, nullptr},
        {"the inset shortened away", 37, true, 37, std::nullopt, 40, 30, nullptr},
    };
    measureBarWindows();
    auto defaults = useDefaults();
    // A new number per case keeps a note or height remembered for one display from touching the
    // next case.
    std::uint32_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        // The first round removes the fixture's display 1 and later rounds the display of the
        // round before, so a single display is present and one snapshot is expected.
        desktop.removeDisplay(id == 10 ? 1 : id - 1);
        desktop.addDisplay({id, Rect::make(0, 0, 400, 300), c.barHeight, 2});
        desktop.setSafeAreaTop(id, c.safeArea);
        desktop.setBarAutoHidden(id, c.hiddenBar);
        if (c.barWindow) barWindows[id] = *c.barWindow;
        // Written even when it is 0, or the 5 of one case would still shorten the band in the
        // next.
        defaults->set("trelis.debug.bandShort", DefaultsValue(c.bandShort));
        auto snapshots = capture(zone(100, 300, 30));
        ASSERT_EQ(snapshots.size(), 1u);
        // The zone from 100 to 300 with six points at each end gives 94 and 212. The band hangs
        // from the top, so a 38 pt band starts at 262.
        EXPECT_EQ(snapshots[0].windowFrame, Rect::make(94, 300 - c.band, 212, c.band));
        EXPECT_EQ(snapshots[0].image->height, static_cast<int>(c.band * 2));
        std::string note = c.note ? c.note : "";
        // The table words its notes for display 1. The ten characters of that phrase, with its
        // trailing space, are swapped for the number this round uses.
        if (c.note) note.replace(note.find("display 1 "), 10, "display " + std::to_string(id) + " ");
        // Counted by prefix, so a case without a note also fails on a note with different wording.
        EXPECT_EQ(countLogged("ghost: display"), c.note ? 1 : 0);
        if (c.note) {
            EXPECT_TRUE(logged(note));
        }
        ++id;
    }
}

// The bar window at 22 cuts the 24 pt band in each of three captures, yet the note is logged for
// the first alone. Repeated captures must not fill the log while nothing changes.
TEST_F(BarCaptureTest, AnUnchangedBandIsNotedOnce) {
    measureBarWindows();
    desktop.setSafeAreaTop(1, 24);
    barWindows[1] = 22;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(capture(zone(100, 300)).size(), 1u);
    EXPECT_EQ(countLogged("ghost: display 1 band 24pt"), 1);
}

// The zone is given on the primary display and moved to the others by its distance from the right
// edge. From 240 to 390 leaves 10 points, so on display 2, which ends at 600, it runs from 440 to
// 590 and the picture starts at 434.
TEST_F(BarCaptureTest, EachDisplayKeepsTheZonesDistanceFromItsRightEdge) {
    desktop.addDisplay({2, Rect::make(400, 0, 200, 150), 24, 1});
    desktop.addDisplay({3, Rect::make(-300, 0, 300, 200), 24, 1});
    // The zone lies 10 pt left of the primary display's right edge, and so on the others.
    auto snapshots = capture(zone(240, 390));
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[0].windowFrame, Rect::make(234, 276, 162, 24));
    EXPECT_EQ(snapshots[1].windowFrame, Rect::make(434, 276, 162, 24));
    EXPECT_EQ(snapshots[2].windowFrame, Rect::make(-166, 276, 162, 24));
    // Display 2 has scale 1, so its pixel width equals its width in points.
    EXPECT_EQ(snapshots[1].image->width, 162);

    // Where the moved stretch is 8 pt or less (off display 2's left edge), that display gives
    // nothing and says nothing.
    auto narrow = capture(zone(150, 160));
    // The zone ends 240 points from the right edge. On the 200 pt wide display 2 that puts it at
    // 350 to 360, left of the display's start at 400, while display 3 still holds it at -250 to
    // -240.
    EXPECT_EQ(narrow.size(), 2u);
    EXPECT_TRUE(lines().empty());

    // The zone keeps its primary display coordinates although display 1 is not among those chosen.
    auto chosen = capture({.zone = Rect::make(240, 0, 150, 24), .displays = std::set<std::uint32_t>{2}});
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].windowFrame.minX(), 434);
}

TEST_F(BarCaptureTest, AZoneReachingIntoTheCameraHousingStartsRightOfIt) {
    desktop.setAuxiliaryTopRightArea(1, Rect::make(230, 276, 170, 24));
    auto snapshots = capture(zone(100, 300));
    ASSERT_EQ(snapshots.size(), 1u);
    // The free area right of the housing begins at 230 and the picture two points further in. Its
    // right end stays at 306, which leaves 74 points.
    EXPECT_EQ(snapshots[0].windowFrame, Rect::make(232, 276, 74, 24));
}

TEST_F(BarCaptureTest, WindowsHangingOverTheBarAreLeftOutOfThePicture) {
    // The menu spans 150 to 230 and starts 10 points down, so it overlaps both the zone and the 24
    // pt band.
    const auto menu = foreignWindow("Dropper", WindowLevel::popUpMenu, Rect::make(150, 10, 80, 200));
    auto snapshots = capture(zone(100, 300));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_TRUE(logged("ghost: capture leaves out Dropper (1 window(s))"));
    EXPECT_EQ(countLogged("ghost: display 1 band 24pt, left out — Dropper 80×200 at 150,10 layer 101"), 1);
    auto streams = desktop.captures().streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].filter.excludedWindows, std::vector<WindowNumber>{menu});
    // A plain capture with nothing over the band fetches no shareable content and leaves nothing out.
    desktop.closeWindow(menu);
    capture(zone(100, 300));
    EXPECT_TRUE(desktop.captures().streams().back().filter.excludedWindows.empty());
}

// The filter must hold two windows on display 1: the program's own, placed over the band, and the
// bar's window. An ordinary capture with nothing over the band excludes none.
TEST_F(BarCaptureTest, ABarePictureLeavesOutTheBarWindowAndTheOwnWindows) {
    desktop.addDisplay({2, Rect::make(400, 0, 400, 300), 24, 1});
    auto& server = desktop.windowServer();
    const auto ownWindow = server.create({.level = WindowLevel::status, .frame = Rect::make(150, 276, 50, 24)});
    server.orderFront(ownWindow);
    auto snapshots = capture({.zone = Rect::make(100, 0, 200, 24), .bare = true});
    ASSERT_EQ(snapshots.size(), 2u);
    auto streams = desktop.captures().streams();
    ASSERT_EQ(streams.size(), 2u);
    const auto& excluded = streams[0].filter.excludedWindows;
    EXPECT_EQ(excluded.size(), 2u);
    EXPECT_NE(std::ranges::find(excluded, ownWindow), excluded.end());
}

TEST_F(BarCaptureTest, ABarePictureWithoutContentSkipsTheDisplay) {
    capture(zone(100, 300));  // the display lookup is cached from here on
    // Armed after the first capture, so the failure meets the fetch that has to find the bar
    // window and not the display lookup.
    desktop.captures().failNextContentFetch();
    EXPECT_TRUE(capture({.zone = Rect::make(100, 0, 200, 24), .bare = true}).empty());
    EXPECT_TRUE(logged("ghost: no bar window on display 1 — no bare picture"));
}

// The editor window lies behind the zone at the normal level. A live mode picture drops it and
// turns shadows off, whereas the plain picture in the first test keeps shadows.
TEST_F(BarCaptureTest, ALiveModePictureLeavesOutOrdinaryWindowsAndShadows) {
    foreignWindow("Editor", WindowLevel::normal, Rect::make(50, 0, 200, 200));
    auto snapshots = capture({.zone = Rect::make(100, 0, 200, 24), .leaveOutOwnWindows = true,
                              .displays = std::set<std::uint32_t>{1}, .forLiveMode = true});
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_TRUE(logged("livemirror: picture leaves out 1 ordinary window(s) and every shadow"));
    EXPECT_TRUE(desktop.captures().streams().back().configuration.ignoresShadows);
}

TEST_F(BarCaptureTest, AFailedStreamLeavesThatDisplayUncoveredAndTheOthersGoOn) {
    desktop.addDisplay({2, Rect::make(400, 0, 400, 300), 24, 1});
    StreamScript failing;
    failing.startFails = true;
    // Scripts are handed out in the order streams open, so the first display gets the failing one
    // and the second runs normally.
    desktop.captures().scriptStreams({failing});
    auto snapshots = capture(zone(100, 300));
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].windowFrame.minX(), 494);
    EXPECT_TRUE(logged("ghost: strip capture failed on display 1 — it runs uncovered"));

    // Once captures are closed for the quit, every display runs uncovered.
    ASSERT_EQ(time.runTask(open->closeAndWait(1.5)), std::optional<bool>(true));
    // The failure already logged for display 1 would otherwise make the count below three instead
    // of two.
    clearLog();
    EXPECT_TRUE(capture(zone(100, 300)).empty());
    EXPECT_EQ(countLogged("ghost: strip capture failed on display"), 2);
}

TEST_F(BarCaptureTest, ACallCancelledAfterItsFirstPictureGivesNothingButCountsAsACapture) {
    desktop.addDisplay({2, Rect::make(400, 0, 400, 300), 24, 1});
    StreamScript slow;
    slow.startDelay = 0.5;
    // The first display answers at once and the second needs half a second to start, which leaves
    // a gap in which to cancel between the two pictures.
    desktop.captures().scriptStreams({StreamScript{}, slow});
    // Starts with one element, so an empty list at the end proves that the task stored its result
    // and did not merely stop.
    auto result = std::make_shared<Snapshots>(1);
    auto handle = spawn(RunLoop::main(), [result]() -> Task<void> {
        *result = co_await ConcealGhostOverlay::captureBar(zone(100, 300));
    });
    time.runFor(100ms);  // the first display is photographed, the second stream is starting
    ASSERT_EQ(desktop.captures().streams().size(), 2u);
    handle.cancel();
    // Cancelling is a request; the task still has to wind down, and it gets up to two seconds for
    // that.
    EXPECT_TRUE(time.runUntil([&] { return handle.isDone(); }, 2s));
    EXPECT_TRUE(result->empty());
    EXPECT_TRUE(ConcealGhostOverlay::lastCaptureAt.has_value());
}

} // namespace
} // namespace trelis
