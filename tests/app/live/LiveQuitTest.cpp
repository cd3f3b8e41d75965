// Quitting, or a test ending, while live mode runs: nothing of live mode outlives the desktop it
// draws into.

#include "app/live/LiveModeFixture.h"

#include "sim/SimApplication.h"
#include "sim/SimWindowServer.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveQuitTest : public LiveModeFixture {
protected:
    int ownWindowsOnScreen() const {
        int count = 0;
        for (const auto& layer : desktop->windowServer().stack())
            if (layer.state.ownerPID == desktop->ownPID()) ++count;
        return count;
    }
};

TEST_F(LiveQuitTest, QuittingWhileLiveTakesTheCoversDownBeforeTheProgramEnds) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(ConcealGhostOverlay::liveCoversUp);
    ASSERT_GT(ownWindowsOnScreen(), 0);
    // Quit as the system asks the program to: through its application delegate.
    application->setDelegate(programDelegate.get());
    application->terminate();
    const bool ended = time.runUntil([&] { return application->hasTerminated(); }, 5s);
    application->setDelegate(nullptr);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(loggedPrefix("stop: asked to quit"));
    EXPECT_FALSE(live().isActive);
    EXPECT_FALSE(ConcealGhostOverlay::liveCoversUp);
    time.runFor(2s);
    EXPECT_EQ(ownWindowsOnScreen(), 0);
}

TEST_F(LiveQuitTest, ATestThatEndsWithLiveModeRunningEndsCleanly) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    // A hover brings Hidden out under the covers, so their animations run as the test ends.
    move(800, 400);
    move(800, 10);
    time.runFor(150ms);
}

} // namespace
} // namespace trelis::test
