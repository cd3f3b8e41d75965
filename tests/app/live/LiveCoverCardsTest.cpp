// A pill's card left open when live mode hands the bar to a normal reveal: the click that brought
// the reveal closes it (the pill is pressed only when the card is still up 1.4 s later); any other
// reveal presses the pill at once and watches the card go.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveCoverCardsTest : public LiveModeFixture {};

TEST_F(LiveCoverCardsTest, AnyRevealButAClickClosesTheCardByPressingThePill) {
    liveWithCardOpen();
    hub->toggleAll(RevealReason::hotkey);
    time.runFor(2s);
    ASSERT_TRUE(logged("livemirror: reveal(hotkey) — the bar goes to the normal reveal, pill and mirror away, cover up"));
    EXPECT_TRUE(logged("livemirror: card open (reveal(hotkey)) — closing it"));
    EXPECT_TRUE(loggedPrefix("livemirror: card — AX press on the pill \"com.example.parcelo\" (reveal(hotkey)) → success"));
    EXPECT_TRUE(loggedPrefix("livemirror: card closed "));
    EXPECT_TRUE(desktop->pills.openCards().empty());
    EXPECT_EQ(countPrefix("livemirror: card — AX press on the pill "), 1);
}

TEST_F(LiveCoverCardsTest, TheClickThatRevealsClosesTheCardAndThePillIsPressedOnlyIfItStays) {
    // The simulated card does not close on a click on the bar, as a card whose click the cover
    // caught would not: the watch sees it stay and presses the pill once, 1.4 s after.
    liveWithCardOpen();
    click(700, 10);
    time.runFor(1s);
    ASSERT_TRUE(logged("livemirror: reveal(click) — the bar goes to the normal reveal, pill and mirror away, cover up"));
    EXPECT_TRUE(logged("livemirror: card open (reveal(click)) — the click closes it"));
    EXPECT_EQ(countPrefix("livemirror: card — AX press on the pill "), 0);
    time.runFor(2s);
    EXPECT_TRUE(logged("livemirror: card still open 1.4s after (reveal(click)) — pressing the pill"));
    EXPECT_EQ(countPrefix("livemirror: card — AX press on the pill \"com.example.parcelo\" (reveal(click)) → "), 1);
    EXPECT_EQ(countPrefix("livemirror: card — AX press on the pill "), 1);
    EXPECT_EQ(countPrefix("livemirror: card closed "), 0);

    // The same click, and the card goes as the click reaches the system: no press at all.
    desktop->pills.closeCards();
    move(700, 400);
    hub->toggleAll(RevealReason::hotkey);  // the Hidden icons go back; live mode starts again
    time.runFor(8s);
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    desktop->accessibilityPress(keys.at("com.example.parcelo.pill"));
    ASSERT_EQ(desktop->pills.openCards().size(), 1u);
    clearLog();
    click(700, 10);
    time.runFor(300ms);
    ASSERT_TRUE(logged("livemirror: card open (reveal(click)) — the click closes it"));
    desktop->pills.closeCards();
    time.runFor(3s);
    EXPECT_TRUE(loggedPrefix("livemirror: card closed ")) << ::testing::PrintToString(liveLines());
    EXPECT_EQ(countPrefix("livemirror: card still open"), 0);
    EXPECT_EQ(countPrefix("livemirror: card — AX press on the pill "), 0);
}

TEST_F(LiveCoverCardsTest, WithNoCardOpenAHandOverSaysNothingOfCards) {
    addPill("com.example.parcelo");
    started();
    report(1);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive);
    clearLog();
    hub->toggleAll(RevealReason::hotkey);
    time.runFor(3s);
    ASSERT_TRUE(logged("livemirror: reveal(hotkey) — the bar goes to the normal reveal, pill and mirror away, cover up"));
    EXPECT_EQ(countPrefix("livemirror: card"), 0);
}

} // namespace
} // namespace trelis::test
