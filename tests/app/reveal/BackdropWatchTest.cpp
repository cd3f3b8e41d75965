/*
 * Checks when BackdropWatch calls back after events that may change what lies behind the bar:
 * modified key-ups and activations wait and merge, a mouse-up calls at once.
 */
#include "Trelis/reveal/BackdropWatch.h"

#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimNotificationCenter.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;

class BackdropWatchTest : public ::testing::Test {
protected:
    BackdropWatchTest() : desktop(runtimeTimeSource()), watch(desktop.services(), [this] { calls.push_back(now()); }) {
        desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 24, 2});
        watch.start();
    }
    double now() const { return MonotonicClock::seconds() - begin; }
    void post(EventType type, std::uint64_t flags = 0) {
        InputEvent event;
        event.type = type;
        event.flags = flags;
        desktop.events().userEvent(event);
    }

    // Declared first because members are built in this order: desktop takes its time source, and
    // begin its reading, once virtual time exists.
    VirtualTime time;
    SimDesktop desktop;
    double begin = MonotonicClock::seconds();
    std::vector<double> calls;
    BackdropWatch watch;
};

// The activation at 0.3s restarts the wait begun by the key-up, so the one call comes 0.6s later,
// at 0.9s.
TEST_F(BackdropWatchTest, ACommandTabAndTheActivationThatFollowsMakeOneCall) {
    post(EventType::keyUp, EventFlags::command);
    time.runFor(300ms);
    desktop.workspaceCenter().post("NSWorkspaceDidActivateApplicationNotification");
    time.runFor(2s);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0], 0.9, 0.02);
}

// The option key-up comes at 1.0s and the mouse-up at 1.1s, which calls immediately and cancels
// the call still waiting.
TEST_F(BackdropWatchTest, AKeyUpWithoutModifiersDoesNothingAndAMouseUpCallsAtOnce) {
    post(EventType::keyUp);
    time.runFor(1s);
    EXPECT_TRUE(calls.empty());
    post(EventType::keyUp, EventFlags::option);
    time.runFor(100ms);
    post(EventType::leftMouseUp);
    time.runFor(2s);
    ASSERT_EQ(calls.size(), 1u);  // the pending delayed call does not follow
    EXPECT_NEAR(calls[0], 1.1, 0.02);
}

} // namespace
} // namespace trelis
