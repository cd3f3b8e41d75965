/*
 * Checks that a right click is swallowed and reported only when it lands on a claimed point while
 * the claim is fresh.
 */
#include "Trelis/reveal/BarRightClickTap.h"

#include "platform/Clock.h"
#include "app/reveal/TapFixture.h"

namespace trelis {
namespace {

using namespace std::chrono_literals;

class BarRightClickTapTest : public test::TapFixture {};

TEST_F(BarRightClickTapTest, AClaimedRightClickIsSwallowedWithItsMouseUpWhileFresh) {
    int claimed = 0;
    BarRightClickTap tap(&desktop.events(), [&] { ++claimed; });
    ASSERT_TRUE(tap.install());
    struct Case {
        Duration age;
        Point at;
        bool swallows;
    };
    // The claim is still good at 1.9s and stale at 2.1s, and a click 5 points beside it does not
    // count. A swallowed click takes two events, the press and its first mouse-up. Only the first
    // case qualifies, hence one call in total.
    const Case cases[] = {{1900ms, {800, 10}, true}, {2100ms, {800, 10}, false}, {0ms, {805, 10}, false}};
    for (const auto& [age, at, swallows] : cases) {
        desktop.events().clearDelivered();
        tap.setClaim(std::pair{Point{800, 10}, UptimeClock::seconds()});
        time.runFor(age);
        post(EventType::rightMouseDown, at);
        post(EventType::rightMouseUp, at);
        post(EventType::rightMouseUp, at);  // a later, unclaimed mouse-up passes
        EXPECT_EQ(swallowed(), swallows ? 2 : 0) << at.x;
    }
    time.runFor(10ms);
    EXPECT_EQ(claimed, 1);
    EXPECT_TRUE(tap.currentClaim());  // a click beside the claim leaves it for the next one
}

} // namespace
} // namespace trelis
