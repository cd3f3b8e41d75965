// Live mode's exit with a pill's card left open: the card would stay over the bar once the covers
// go, so its pill is pressed before the covers are rebuilt and the assertion comes back.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveExitTest : public LiveModeFixture {};

TEST_F(LiveExitTest, ACardLeftOpenIsClosedBeforeTheAssertionComesBack) {
    liveWithCardOpen();

    hub->settings.modify([](SettingsStore& s) { s.showLiveActivities = false; });
    hub->applySettings();
    time.runFor(3s);
    const long exit = indexOf("livemirror: exit — setting turned off");
    const long card = indexOf("livemirror: card open (exit) — closing it");
    const long press = indexOf("livemirror: card — AX press on the pill \"com.example.parcelo\" (exit) → success");
    const long back = indexOf("livemirror: assertion back at ");
    ASSERT_GE(exit, 0);
    EXPECT_LT(exit, card);
    EXPECT_LT(card, press);
    EXPECT_LT(press, back) << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(desktop->pills.openCards().empty());
    EXPECT_FALSE(live().isActive);
}

TEST_F(LiveExitTest, WithNoCardOpenTheExitSaysNothingOfCards) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    hub->settings.modify([](SettingsStore& s) { s.showLiveActivities = false; });
    hub->applySettings();
    time.runFor(3s);
    EXPECT_TRUE(loggedPrefix("livemirror: exit done in "));
    EXPECT_FALSE(loggedPrefix("livemirror: card"));
}

} // namespace
} // namespace trelis::test
