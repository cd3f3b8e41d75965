// The Accessibility monitor on the simulated desktop's trust state: one loop however often it is
// started, its first look one interval in, and each flip reported once, by whoever sees it first.

#include "app/support/AppFixture.h"

#include "Trelis/onboarding/AccessibilityMonitor.h"
#include "sim/SimAccessibility.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class AccessibilityMonitorTest : public AppFixture {};

TEST_F(AccessibilityMonitorTest, EachFlipIsReportedOnceWhetherTheLoopOrARecheckSeesItFirst) {
    std::vector<bool> heard;
    auto monitor = std::make_shared<AccessibilityMonitor>(&desktop->accessibility(), [&](bool granted) { heard.push_back(granted); });
    EXPECT_TRUE(monitor->granted);
    monitor->start(2s);
    monitor->start(2s);

    desktop->accessibility().trusted = false;
    time.runFor(1900ms);
    EXPECT_TRUE(heard.empty());
    time.runFor(200ms);
    EXPECT_THAT(heard, ElementsAre(false));

    // A state that stays the same is never reported; a recheck that sees the flip first takes it.
    time.runFor(10s);
    desktop->accessibility().trusted = true;
    monitor->recheck();
    time.runFor(4s);
    EXPECT_THAT(heard, ElementsAre(false, true));
    EXPECT_TRUE(monitor->granted);
}

TEST_F(AccessibilityMonitorTest, TheHubFollowsTheGrantThroughItsOneMonitor) {
    auto hub = startHub();
    EXPECT_EQ(&hub->accessibility(), &hub->accessibility());
    desktop->accessibility().trusted = false;
    time.runFor(2100ms);
    EXPECT_FALSE(hub->accessibilityGranted.get());
    EXPECT_EQ(countLogged("ax: trusted=false"), 1);
    desktop->accessibility().trusted = true;
    time.runFor(2100ms);
    EXPECT_TRUE(hub->accessibilityGranted.get());
    EXPECT_EQ(countLogged("ax: trusted=true"), 1);
}

} // namespace
} // namespace trelis::test
