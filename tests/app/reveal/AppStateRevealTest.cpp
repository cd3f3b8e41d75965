// The hub's reveal entries, effects, rehide timer and triggers: the rewrites the entries make
// (hover merge, show-all on displays that show everything, narrowing to the policy), the deferral
// of the rehide and the narrowing of an expiring delay.

#include "app/reveal/RevealFixture.h"

#include "Trelis/reveal/MenuBarBandMonitor.h"
#include "Trelis/transitions/TransitionCoordinator.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using State = RehideStateMachine::State;

// The log lines show which path the hub took, while onBar shows what came of it. Throughout,
// com.example.meetvia stands for the Hidden section and com.example.tunnelo for Always Hidden.
class AppStateRevealTest : public RevealFixture {
protected:
    // Copies the Revealed alternative out of the state variant and answers nullopt in any other
    // state, so a test asserts on the result before it dereferences it.
    std::optional<State::Revealed> revealed() const {
        if (const auto* out = std::get_if<State::Revealed>(&hub->rehide->state.value)) return *out;
        return std::nullopt;
    }
    // Changes the template in the live settings, so a test can call it while a reveal is already
    // standing and let the policy shift beneath it.
    void showAllOnEveryDisplay() {
        hub->settings.modify([](SettingsStore& s) { s.displayTemplate = DisplayBehavior::alwaysShowAll; });
    }
};

// The wait ends when hoverRevealStartedAt is set, so the 300ms count from the reveal and not from
// the pointer's move. The toggle then takes over the open reveal instead of closing it, and the
// reason changes from hover to statusItem.
TEST_F(AppStateRevealTest, AClickSoonAfterAHoverRevealKeepsItOut) {
    auto hub = started();
    move(800, 10);
    ASSERT_TRUE(time.runUntil([&] { return hub->hoverRevealStartedAt.get().has_value(); }, 5s));
    time.runFor(300ms);
    hub->toggle({Section::hidden}, RevealReason::statusItem);
    time.runFor(1s);
    EXPECT_TRUE(logged("toggle(statusItem) 300ms into a hover reveal — taken as the same reveal"));
    ASSERT_TRUE(revealed());
    EXPECT_EQ(revealed()->reason, RevealReason::statusItem);
}

// At 500ms the merge no longer applies and the toggle conceals as usual. With the 300ms case
// above, this places the limit after 300ms and no later than 500ms.
TEST_F(AppStateRevealTest, AClickHalfASecondAfterAHoverRevealConceals) {
    auto hub = started();
    move(800, 10);
    ASSERT_TRUE(time.runUntil([&] { return hub->hoverRevealStartedAt.get().has_value(); }, 5s));
    time.runFor(500ms);
    hub->toggle({Section::hidden}, RevealReason::statusItem);
    time.runFor(1s);
    EXPECT_FALSE(loggedPrefix("toggle(statusItem) 500ms into a hover reveal"));
    EXPECT_TRUE(hub->rehide->state.isConcealed());
}

// The toggle asks for Hidden alone, yet tunnelo comes out as well, because on such a display the
// Hidden icons are already out and the click would otherwise show nothing new.
TEST_F(AppStateRevealTest, OnADisplayThatShowsEverythingTheStatusItemBringsAlwaysHiddenToo) {
    auto hub = started();
    showAllOnEveryDisplay();
    hub->toggle({Section::hidden}, RevealReason::statusItem);
    time.runFor(1s);
    EXPECT_TRUE(logged("toggle(statusItem) on a display that shows all icons — Always Hidden too"));
    EXPECT_TRUE(onBar("com.example.tunnelo"));

    // A second show-all takes Always Hidden back and leaves Hidden out by policy.
    hub->toggleAll(RevealReason::hotkey);
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("toggleAll(hotkey) off the anchor — narrowed to the policy's reveal, state="));
    EXPECT_FALSE(onBar("com.example.tunnelo"));
    EXPECT_TRUE(onBar("com.example.meetvia"));
}

// The policy changes one second into a reveal of both sections, so the expiring delay finds more
// on the bar than the policy shows. It then narrows instead of concealing: tunnelo goes and
// meetvia stays.
TEST_F(AppStateRevealTest, AnExpiringDelayOnlyTakesAlwaysHiddenBackWhereEverythingShows) {
    auto hub = started();
    // Rests the pointer well below the menu bar but still on display 1, so the bar itself does not
    // hold the reveal open.
    move(400, 600);
    hub->reveal({Section::hidden, Section::alwaysHidden}, RevealReason::hotkey);
    time.runFor(1s);
    showAllOnEveryDisplay();
    time.runFor(6s);
    EXPECT_TRUE(loggedPrefix("rehideTrigger(delayExpired) state=revealed([\"alwaysHidden\", \"hidden\"], hotkey) — narrow to the policy's bar"));
    EXPECT_FALSE(onBar("com.example.tunnelo"));
    EXPECT_TRUE(onBar("com.example.meetvia"));
    // The Hidden icons now stay out by policy: the timer defers while the pointer is on this display.
    time.runFor(10s);
    EXPECT_TRUE(onBar("com.example.meetvia"));
}

// With the panel as the target for hidden icons, the click must leave the state concealed. The
// line is checked without running time, so toggle has to decide and log before it returns.
TEST_F(AppStateRevealTest, AClickToggleIsIgnoredWhereThePanelShowsTheseIconsAlready) {
    auto hub = started();
    showAllOnEveryDisplay();
    hub->settings.modify([](SettingsStore& s) { s.hiddenIconsIn = RevealTarget::panel; });
    hub->toggle({Section::hidden}, RevealReason::click);
    EXPECT_TRUE(logged("toggle(click) ignored — this display shows these icons already"));
    EXPECT_TRUE(hub->rehide->state.isConcealed());
}

// Only apply is true in the expected line, so the applying flag alone holds the rehide back. Once
// it is cleared the icons go within two seconds with no further trigger, which means that a
// deferred rehide stays pending and is not dropped.
TEST_F(AppStateRevealTest, TheDeferralLineIsWrittenOncePerCycle) {
    auto hub = started();
    hub->applying.set(true);
    hub->reveal({Section::hidden}, RevealReason::hotkey);
    time.runFor(12s);
    EXPECT_EQ(countLogged("rehide: deferred — editor=false policy=collapse apply=true panel=false band=none"), 1);
    EXPECT_TRUE(onBar("com.example.meetvia"));
    hub->applying.set(false);
    time.runFor(2s);
    EXPECT_FALSE(onBar("com.example.meetvia"));

    // A new reveal starts a new cycle with a fresh line.
    hub->applying.set(true);
    hub->reveal({Section::hidden}, RevealReason::hotkey);
    time.runFor(8s);
    // The count covers the whole test: one line from the first cycle and one from this.
    EXPECT_EQ(countLogged("rehide: deferred — editor=false policy=collapse apply=true panel=false band=none"), 2);
    hub->applying.set(false);
}

// A date 30 seconds in the past must act like a delay that has just run out: the trigger is logged
// within 100ms. The second half makes no reveal call, so meetvia is on the bar through
// displaysPassOver and the policy alone.
TEST_F(AppStateRevealTest, ATimerForAPastDateFiresAtOnceAndDisplaysBackToPolicyAfterAPass) {
    auto hub = started();
    hub->reveal({Section::hidden}, RevealReason::hotkey);
    time.runFor(1s);
    hub->rearmRehideTimer(Instant(Seconds(WallClock::secondsSince2001() - 30)));
    time.runFor(100ms);
    EXPECT_TRUE(loggedPrefix("rehideTrigger(delayExpired) state=revealed([\"hidden\"], hotkey)"));

    // Gives the expired reveal a second to run its course before the policy changes.
    time.runFor(1s);
    showAllOnEveryDisplay();
    hub->displaysPassOver();
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("displays: pass over — back to the policy's reveal, state="));
    EXPECT_TRUE(onBar("com.example.meetvia"));
}

// The decision exists as soon as reveal returns, and concealNow drops it together with the
// presenter before any time passes. The perf lines need the second of virtual time that follows
// each call.
TEST_F(AppStateRevealTest, EveryRevealCarriesATraceAndAConcealEndsItsDecision) {
    auto hub = started();
    move(400, 600);
    // Uncovered: the kept idle picture of the launch is forgotten.
    hub->transitions().revealCover.revealCoverSnapshot.clear();
    hub->transitions().precapture.parkedCover.reset();
    hub->reveal({Section::hidden}, RevealReason::hotkey);
    EXPECT_TRUE(hub->revealDecision.has_value());
    EXPECT_EQ(hub->revealDecision->target, RevealTarget::menuBar);
    EXPECT_TRUE(hub->revealDecision->followsChoice);
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("perf reveal(hotkey): trigger→dispatch 0ms, cover (none"));
    hub->concealNow();
    EXPECT_TRUE(logged("concealNow state=revealed([\"hidden\"], hotkey)"));
    EXPECT_FALSE(hub->revealDecision.has_value());
    EXPECT_FALSE(hub->revealPresenter);
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("perf conceal(engine): strip ("));
}

// An item shown alone gives a revealed state with an empty section set, so itemsInBar is what
// keeps it out. Asking again for the same item only logs.
TEST_F(AppStateRevealTest, AnItemHeldOutOnItsOwnGoesWhenItLeavesTheBar) {
    auto hub = started();
    ItemID zoom = ItemID::bundle("com.example.meetvia");
    hub->showItemAlone(zoom, Section::hidden, false);
    EXPECT_TRUE(logged("press: show bundle:com.example.meetvia — on its own, hidden stays concealed"));
    EXPECT_EQ(hub->itemsInBar, std::set<ItemID>{zoom});
    time.runFor(1s);
    ASSERT_TRUE(revealed());
    EXPECT_TRUE(revealed()->sections.empty());
    hub->showItemAlone(zoom, Section::hidden, false);
    EXPECT_TRUE(logged("press: show bundle:com.example.meetvia — already out"));

    // The departure is reported under a status ID while the item is held under its bundle ID, and
    // the two must still match. Emptying the set is what lets the state fall back to concealed.
    hub->noteItemsLeftBar({ItemID::status("com.example.meetvia", "MeetviaItem")});
    EXPECT_TRUE(logged("press: show — [\"bundle:com.example.meetvia\"] left the bar by themselves"));
    EXPECT_TRUE(hub->itemsInBar.empty());
    time.runFor(1s);
    EXPECT_TRUE(hub->rehide->state.isConcealed());
}

// Display 2 lies to the right of display 1, where the pointer rests. Before the reveal the set to
// hold is empty; after it the set is {2}, the display that is not showing the icons.
TEST_F(AppStateRevealTest, ABarRevealHoldsTheOtherDisplaysThatConceal) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    auto hub = started();
    move(400, 600);
    std::optional<std::vector<WindowInfo>> windows;
    EXPECT_TRUE(hub->displaysToHold(windows).empty());  // nothing out, no anchor
    hub->reveal({Section::hidden}, RevealReason::click);
    EXPECT_EQ(hub->displaysToHold(windows), std::set<std::uint32_t>{2});
    EXPECT_TRUE(windows.has_value());  // read once into the caller's cache
}

} // namespace
} // namespace trelis::test
