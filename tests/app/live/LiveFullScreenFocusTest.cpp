// The full-screen check through Accessibility that the bar watch makes of the frontmost
// application after a Space change: its focused window, when full screen, names the display it
// fills; an application without one names none.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveFullScreenFocusTest : public LiveModeFixture {};

TEST_F(LiveFullScreenFocusTest, TheFocusedFullScreenWindowNamesTheDisplayItFills) {
    started();
    const auto player = desktop->launch({0, "com.example.cinemo", "Cinemo", "/Applications/Cinemo.app",
                                         "/Applications/Cinemo.app/Contents/MacOS/Cinemo", true});
    auto& accessibility = *hub->environment().desktop.accessibility;
    auto& displays = *hub->environment().desktop.displays;
    EXPECT_EQ(LiveMirror::frontmostFullScreenDisplay(accessibility, displays, player), std::nullopt);
    desktop->enterFullScreen(player, 1);
    time.runFor(100ms);
    EXPECT_EQ(LiveMirror::frontmostFullScreenDisplay(accessibility, displays, player), 1u);
    // Another application, and the same one once it left full screen, have none.
    EXPECT_EQ(LiveMirror::frontmostFullScreenDisplay(accessibility, displays, desktop->ownPID()), std::nullopt);
    desktop->leaveFullScreen(player);
    time.runFor(100ms);
    EXPECT_EQ(LiveMirror::frontmostFullScreenDisplay(accessibility, displays, player), std::nullopt);
}

// Two displays with their own Spaces: a full-screen application holds the second one, which live
// mode left uncovered. After a Space change the window list shows no newly bar-less display with a
// cover, so the bar watch asks the frontmost application, whose focused window names the display.
TEST_F(LiveFullScreenFocusTest, AfterASpaceChangeTheBarWatchHearsOfTheFullScreenWindowFromItsApplication) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    const auto player = desktop->launch({0, "com.example.cinemo", "Cinemo", "/Applications/Cinemo.app",
                                         "/Applications/Cinemo.app/Contents/MacOS/Cinemo", true});
    desktop->enterFullScreen(player, 2);
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    EXPECT_TRUE(logged("livemirror: display 2 left out — no bar drawn there (a full-screen app)"));
    ASSERT_EQ(live().sides.size(), 1u);
    EXPECT_EQ(live().sides[0].id, 1u);
    ASSERT_TRUE(live().sides[0].cover);
    clearLog();

    desktop->bringToFront(player);
    desktop->changeSpace();
    time.runFor(1s);
    EXPECT_EQ(countLogged("livemirror: the frontmost window is full screen on display 2 (AX)"), 1);
    ASSERT_TRUE(live().fullScreenHint);
    EXPECT_EQ(live().fullScreenHint->display, 2u);
    // The covered display keeps its cover.
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 cover down at once"));
    time.runFor(8s);
    EXPECT_TRUE(live().isActive);
    ASSERT_FALSE(live().sides.empty());
    EXPECT_TRUE(live().sides[0].cover);
}

} // namespace
} // namespace trelis::test
