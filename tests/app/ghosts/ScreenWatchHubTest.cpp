/*
 * Starts the hub on the simulated desktop and checks that the ghost overlay's static state follows
 * it: the screen observer and display cache while it runs, no observer and no installed services
 * after it is dropped.
 */
#include "app/support/AppFixture.h"

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "TrelisEngine/AgentBarEngine.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class ScreenWatchHubTest : public AppFixture {};

TEST_F(ScreenWatchHubTest, TheHubWatchesTheScreensFromItsStartUntilItGoes) {
    startHub();
    EXPECT_TRUE(ConcealGhostOverlay::screenObserver);
    EXPECT_TRUE(ConcealGhostOverlay::displayCache.contains(1));
    desktop->addDisplay({2, Rect::make(1512, 0, 1000, 800), 24, 1});
    time.runFor(1s);
    EXPECT_TRUE(ConcealGhostOverlay::displayCache.contains(2));

    // The engine is stopped before the hub goes.
    time.runTask(hub->engine->stop(), 1min);
    time.runFor(5s);
    dropHub();
    EXPECT_FALSE(ConcealGhostOverlay::screenObserver);
    EXPECT_FALSE(ConcealGhostOverlay::services.desktop.displays);
}

} // namespace
} // namespace trelis::test
