// Lifting the covers on the simulated desktop: the hub's Live Activity entry lifts them while live
// mode runs, a second one puts them back, and a lift left alone returns after 10 s. The hand-over
// keeps for the next start only pictures of the backdrop as it is now.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveCoverStackingTest : public LiveModeFixture {
protected:
    std::shared_ptr<ConcealGhostOverlay> cover() { return live().sides.at(0).cover->overlays.at(0); }

    // Live with a pill, then a click on the bar hands it to a normal reveal; with `dimFirst`, a
    // display's focus changed half a second before.
    void handOver(bool dimFirst) {
        liveWithPill();
        ASSERT_TRUE(live().isActive);
        hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
        if (dimFirst) {
            live().scheduleDimRetake();
            time.runFor(600ms);
        }
        click(700, 10);
        time.runFor(1s);
        ASSERT_TRUE(logged("livemirror: reveal(click) — the bar goes to the normal reveal, pill and mirror away, cover up"));
    }
};

TEST_F(LiveCoverStackingTest, ALiftPutBackByHandLeavesNoReturnBehind) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(cover()->isVisible());
    clearLog();

    hub->openLiveActivity({});
    time.runFor(100ms);
    EXPECT_TRUE(logged("livemirror: cover lifted — the real bar shows (item)"));
    EXPECT_TRUE(live().coverLifted);
    EXPECT_FALSE(cover()->isVisible());

    time.runFor(4s);
    hub->openLiveActivity({});
    time.runFor(100ms);
    EXPECT_TRUE(logged("livemirror: cover back (item)"));
    EXPECT_FALSE(live().coverLifted);
    EXPECT_TRUE(cover()->isVisible());
    EXPECT_TRUE(loggedPrefix("livemirror: cover order — in front, no foreign surface over the strip (cover back (item))"));

    time.runFor(12s);
    EXPECT_FALSE(logged("livemirror: cover back (10s)"));
    EXPECT_FALSE(live().coverLifted);
    EXPECT_TRUE(cover()->isVisible());
}

// Every new cover is put over the bar with the order check, which says where it went.
TEST_F(LiveCoverStackingTest, ANewCoverGoesOverTheBarThroughTheOrderCheck) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    EXPECT_TRUE(logged("livemirror: cover order — in front, no foreign surface over the strip (cover enter)"))
        << ::testing::PrintToString(liveLines());
    // A menu of another program over the bar's stretch: a cover built after it goes beneath it.
    WindowInfo menu;
    menu.ownerPID = 7071;
    menu.layer = WindowLevel::mainMenu;
    menu.bounds = Rect::make(cover()->frame().minX() + 20, 0, 160, 260);
    const auto number = desktop->openWindow(menu);
    clearLog();
    desktop->changeSpace();
    time.runFor(8s);
    ASSERT_TRUE(loggedPrefix("livemirror: retake — bar bare at ")) << ::testing::PrintToString(liveLines());
    // The window list names a window of no known application by its process.
    for (const char* why : {"retake", "enter"})
        EXPECT_TRUE(logged("livemirror: cover order — below pid 7071 " + std::to_string(number) + " (cover " + why + ")"))
            << why << "\n" << ::testing::PrintToString(liveLines());
}

TEST_F(LiveCoverStackingTest, ALiftLeftAloneReturnsAfterTenSeconds) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();

    hub->openLiveActivity({});
    time.runFor(9900ms);
    EXPECT_TRUE(live().coverLifted);
    EXPECT_FALSE(cover()->isVisible());
    time.runFor(200ms);
    EXPECT_TRUE(logged("livemirror: cover back (10s)"));
    EXPECT_FALSE(live().coverLifted);
    EXPECT_TRUE(cover()->isVisible());
    // One return only.
    time.runFor(11s);
    EXPECT_EQ(countLogged("livemirror: cover back (10s)"), 1);
}

TEST_F(LiveCoverStackingTest, TheHandOverKeepsThePictureOfTheBackdropAsItIsNow) {
    handOver(false);
    EXPECT_TRUE(live().keptPictures.contains(1));
    EXPECT_TRUE(live().remembered.contains(1));
}

TEST_F(LiveCoverStackingTest, APictureOlderThanTheLastBackdropChangeIsNotKept) {
    // The focus moved: the pictures are stale from then on, and their retake waits 0.3 s more.
    handOver(true);
    EXPECT_FALSE(live().keptPictures.contains(1));
}

} // namespace
} // namespace trelis::test
