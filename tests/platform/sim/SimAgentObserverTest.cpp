// Accessibility observers on the simulated desktop: subscriptions, delivery through the observer's
// run-loop source in its mode, and an agent that restarts.

#include "platform/Runtime.h"
#include "platform/Accessibility.h"
#include "platform/VirtualTime.h"
#include "sim/SimAccessibility.h"
#include "sim/SimDesktop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trelis {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Fixture with one 400 by 300 display and a log of the notifications that arrive. Virtual time
// moves only when a test runs it, so each expectation can look at the log between two deliveries.
class SimAgentObserverTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the virtual clock exists before the desktop asks for
    // a time source, and the desktop exists before ax is bound to its accessibility object. Moving
    // the fields would break that.
    SimAgentObserverTest() : desktop(runtimeTimeSource()), ax(desktop.accessibility()) {
        desktop.addDisplay({1, Rect::make(0, 0, 400, 300), 24, 1});
    }

    // The callback captures the fixture and appends to heard, so it must not run after the fixture
    // is gone. A failed creation is reported here and gives back null, which the tests then use
    // without checking.
    std::shared_ptr<AXObserver> observe(std::int32_t pid) {
        auto made = ax.createObserver(pid, [this](AXElement sender, const std::string& name) {
            heard.emplace_back(ax.pid(sender).value_or(0), name);
        });
        EXPECT_TRUE(made.has_value());
        return made.value_or(nullptr);
    }

    VirtualTime time;
    SimDesktop desktop;
    SimAccessibility& ax;
    std::vector<std::pair<std::int32_t, std::string>> heard;
};

TEST_F(SimAgentObserverTest, ASecondSubscriptionIsAlreadyRegisteredAndFailuresCanBeScripted) {
    const auto agent = desktop.agentPID();
    auto observer = observe(agent);
    const auto element = ax.applicationElement(agent);
    EXPECT_EQ(observer->addNotification(element, AXNotification::layoutChanged), AXErrorCode::success);
    EXPECT_EQ(observer->addNotification(element, AXNotification::layoutChanged), AXErrorCode::notificationAlreadyRegistered);

    // The scripted failure is used up by one attempt. The retry returns success and not
    // notificationAlreadyRegistered, so the failed attempt left no subscription behind.
    ax.failNextSubscription(AXNotification::elementDestroyed, AXErrorCode::cannotComplete);
    EXPECT_EQ(observer->addNotification(element, AXNotification::elementDestroyed), AXErrorCode::cannotComplete);
    EXPECT_EQ(observer->addNotification(element, AXNotification::elementDestroyed), AXErrorCode::success);

    ax.failNextObserver(AXErrorCode::apiDisabled);
    auto refused = ax.createObserver(agent, [](AXElement, const std::string&) {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), AXErrorCode::apiDisabled);
}

TEST_F(SimAgentObserverTest, NotificationsWaitWhileAMenuIsTrackedAndOnlyReachTheirSubscribers) {
    const auto agent = desktop.agentPID();
    auto observer = observe(agent);
    observer->addNotification(ax.applicationElement(agent), AXNotification::layoutChanged);

    ax.postNotification(agent, AXNotification::layoutChanged);
    time.runUntilIdle();
    EXPECT_TRUE(heard.empty());  // the source is in no run loop yet

    // The notification posted earlier was held and not dropped: joining the run loop is enough to
    // deliver it, without a second post.
    observer->addToRunLoop(RunLoop::main(), RunLoop::Mode::defaultMode);
    time.runUntilIdle();
    EXPECT_THAT(heard, ElementsAre(Pair(agent, "AXLayoutChanged")));

    {
        // The source was added for the default mode only, so nothing is delivered while this scope
        // keeps the loop in eventTracking. When the scope ends, the held layoutChanged raises the
        // count from 1 to 2; elementDestroyed never arrives, as nobody subscribed to it.
        auto tracking = RunLoop::main().enterMode(RunLoop::Mode::eventTracking);
        ax.postNotification(agent, AXNotification::layoutChanged);
        ax.postNotification(agent, AXNotification::elementDestroyed);  // not subscribed
        time.runUntilIdle();
        EXPECT_EQ(heard.size(), 1u);
    }
    time.runUntilIdle();
    EXPECT_EQ(heard.size(), 2u);

    observer->removeFromRunLoop();
    ax.postNotification(agent, AXNotification::layoutChanged);
    time.runUntilIdle();
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(SimAgentObserverTest, AnObserverOfAnAgentThatRestartedHearsNothingMore) {
    const auto old = desktop.agentPID();
    auto observer = observe(old);
    observer->addNotification(ax.applicationElement(old), AXNotification::layoutChanged);
    observer->addToRunLoop(RunLoop::main(), RunLoop::Mode::defaultMode);

    // The subscription belongs to the old process, so a post for the new pid must not reach it
    // even though the observer is still in the run loop. The count of 1 shows that the restart
    // made no observer of its own.
    const auto fresh = desktop.restartAgent();
    EXPECT_FALSE(desktop.processExists(old));
    ax.postNotification(fresh, AXNotification::layoutChanged);
    time.runUntilIdle();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(ax.observersCreated(), 1);
}

} // namespace
} // namespace trelis
