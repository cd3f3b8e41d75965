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

} // namespace
} // namespace trelis::test
