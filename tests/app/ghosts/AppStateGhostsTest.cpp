// The hub wires the ghost overlay at start: clicks on a held bar reach the reveal control, the
// status-item fade sees open strips, and the item press can make every catcher pass its click.

#include "app/support/AppFixture.h"

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/statusitem/StatusItemFader.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "sim/SimEventSystem.h"

namespace trelis::test {
namespace {

using Overlay = ConcealGhostOverlay;
using namespace std::chrono_literals;

class AppStateGhosts : public AppFixture {
protected:
    ~AppStateGhosts() override {
        Overlay::GhostSet{Overlay::liveOverlays()}.finish();
        time.runFor(61s);
    }
    void userClick(EventType type, Point global, std::int64_t count = 1) {
        InputEvent event;
        event.type = type;
        event.location = global;
        event.button = type == EventType::rightMouseDown ? MouseButton::right : MouseButton::left;
        event.clickCount = count;
        desktop->events().userEvent(event);
        time.runUntilIdle();
    }
    Overlay::BarSnapshot shot(double x, double width) const {
        return {std::make_shared<const Bitmap>(Bitmap::clear(static_cast<int>(width), 24)),
                Rect::make(x, 958, width, 24), WallClock::now()};
    }
};

TEST_F(AppStateGhosts, StartWiresClicksStripsAndThePressToTheOverlay) {
    buildRealisticBar();
    startHub();
    ASSERT_TRUE(StatusItemFader::ghostStripOpen);
    const bool openBefore = StatusItemFader::ghostStripOpen();
    auto strip = Overlay::coverUnder({shot(300, 200)}, false, false, 2.5);
    EXPECT_TRUE(StatusItemFader::ghostStripOpen());
    strip->finish();
    EXPECT_EQ(StatusItemFader::ghostStripOpen(), openBefore);

    // The item frames the twins measure are the hub's as last read.
    ASSERT_TRUE(Overlay::itemFrames);
    EXPECT_EQ(Overlay::itemFrames(), hub->heldPassThroughFrames());

    auto held = Overlay::coverUnder({shot(300, 200)}, false, true, 600);
    userClick(EventType::leftMouseDown, {400, 12});
    EXPECT_TRUE(logged("held: click ×1 on display 1"));
    userClick(EventType::rightMouseDown, {400, 12});
    EXPECT_TRUE(logged("held: right click, the bar's menu at 400,970"));
    while (application->openMenu()) {
        application->dismissMenu();
        time.runUntilIdle();
    }

    // The press lets its click through every catcher, then they catch again.
    clearLog();
    hub->pressNeighbours.ghostsIgnoreMouse(true);
    userClick(EventType::leftMouseDown, {400, 12});
    EXPECT_FALSE(loggedPrefix("held: click"));
    hub->pressNeighbours.ghostsIgnoreMouse(false);
    userClick(EventType::leftMouseDown, {400, 12}, 2);
    EXPECT_TRUE(logged("held: click ×2 on display 1"));
    held->finish();
}

TEST_F(AppStateGhosts, HooksDoNothingOnceTheHubIsGone) {
    startHub();
    time.runTask(hub->engine->stop(), std::chrono::minutes(1));
    time.runFor(5s);
    dropHub();
    time.runUntilIdle();
    clearLog();
    Overlay::onHeldBarClick(1u, 1);
    Overlay::onHeldBarRightClick({10, 10});
    EXPECT_TRUE(Overlay::itemFrames().empty());
    EXPECT_TRUE(time.runTask(Overlay::refreshBar()).has_value());
    EXPECT_TRUE(lines().empty());
}

} // namespace
} // namespace trelis::test
