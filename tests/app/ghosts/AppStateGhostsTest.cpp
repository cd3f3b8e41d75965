// The hub hands the ghost overlay its facilities and hooks at start: clicks on a held bar reach
// the reveal control, and a stream that will not stop holds a quit for at most its wait.

#include "app/support/AppFixture.h"

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/statusitem/StatusItemFader.h"
#include "sim/SimCaptures.h"

namespace trelis::test {
namespace {

using Overlay = ConcealGhostOverlay;
using namespace std::chrono_literals;

class AppStateGhosts : public AppFixture {};

TEST_F(AppStateGhosts, StartInstallsTheOverlaysFacilitiesAndHooks) {
    startHub();
    EXPECT_EQ(Overlay::services().windowServer, desktop->services().windowServer);
    EXPECT_EQ(Overlay::services().ownPID, desktop->ownPID());
    ASSERT_TRUE(hub->closeCapturesAndWait);
    ASSERT_TRUE(StatusItemFader::ghostStripOpen);
    EXPECT_FALSE(StatusItemFader::ghostStripOpen());

    const Overlay::BarSnapshot shot{std::make_shared<const Bitmap>(Bitmap::clear(600, 48)), Rect::make(900, 958, 300, 24),
                                    WallClock::now()};
    auto strip = Overlay::coverUnder({shot}, false, false, 2.5);
    EXPECT_TRUE(StatusItemFader::ghostStripOpen());
    strip->finish();
    EXPECT_FALSE(StatusItemFader::ghostStripOpen());

    auto held = Overlay::coverUnder({shot}, false, true, 600);
    held->overlays[0]->catcher->sendEvent({EventType::leftMouseDown, 1, {1000, 970}, {100, 12}, 0});
    EXPECT_TRUE(logged("held: click ×1 on display 1"));
    // The press makes the catchers pass its click through, and take the mouse again after it.
    hub->pressNeighbours.ghostsIgnoreMouse(true);
    EXPECT_TRUE(Overlay::coversPassClicks);
    hub->pressNeighbours.ghostsIgnoreMouse(false);
    held->finish();
    time.runFor(61s);
}

TEST_F(AppStateGhosts, AStreamThatWillNotStopHoldsTheQuitAtMostASecondAndAHalf) {
    startHub();
    StreamScript stuck;
    stuck.stopDelay = std::nullopt;
    desktop->captures().scriptStreams({stuck});
    auto picture = time.runTask(Overlay::captureFirstFrame(ContentFilter::ofDisplay(1), {Rect::make(900, 0, 300, 24), 600, 48}));
    ASSERT_TRUE(picture && *picture);
    const auto before = time.now();
    auto closed = time.runTask(hub->closeCapturesAndWait(1.5));
    ASSERT_TRUE(closed);
    EXPECT_FALSE(*closed);
    EXPECT_GE(time.now() - before, 1500ms);
    EXPECT_LT(time.now() - before, 1520ms);
    desktop->captures().releaseStuckStops();
    time.runFor(1s);
}

} // namespace
} // namespace trelis::test
