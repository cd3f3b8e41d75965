// Why the bar is busy: the first condition that holds answers, in a fixed order of importance.

#include "app/support/AppFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "sim/SimEventSystem.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Switches single conditions of the hub on and off and checks which reason it then gives for
// leaving the bar alone. The fixture begins with none: engine started, access granted, own items
// adopted three seconds ago. A test therefore sets just what it is about. Because an earlier
// condition masks a later one, several tests let two or more hold at once and clear them from the
// front. Two tests ask the narrower barStateReason and barBusyReason; the others go through
// busyReasons, which also carries lookAgain.
class BusyReasonsTest : public AppFixture {
protected:
    void SetUp() override {
        makeHub();
        hub->engineStarted.set(true);
        hub->accessibilityGranted.set(true);
        hub->ownItemsAdoptedAt.set(MonotonicClock::now());
        // Three seconds take the clock past the two of booting; with a shorter wait "booting"
        // would answer in place of the condition under test.
        time.runFor(3s);
    }
    std::optional<std::string> reason() const {
        auto busy = hub->busyReasons();
        return busy ? std::optional(busy->reason) : std::nullopt;
    }
    // Writes the revealed state straight into the machine, so a test needs no real reveal to get a
    // given reason.
    void revealBy(RevealReason why) {
        hub->rehide.modify([&](RehideStateMachine& machine) {
            machine.state.value = RehideStateMachine::State::Revealed{{Section::hidden}, why};
        });
    }
};

TEST_F(BusyReasonsTest, AFreeBarHasNoReason) { EXPECT_EQ(reason(), std::nullopt); }

TEST_F(BusyReasonsTest, BootingUntilTwoSecondsAfterTheOwnItemsWereAdopted) {
    hub->ownItemsAdoptedAt.set(std::nullopt);
    ASSERT_TRUE(hub->busyReasons());
    EXPECT_EQ(hub->busyReasons()->reason, "booting");
    EXPECT_TRUE(hub->busyReasons()->lookAgain);
    hub->ownItemsAdoptedAt.set(MonotonicClock::now());
    // 1900 ms is still inside the two seconds and 1900 + 200 = 2100 ms is past them.
    time.runFor(1900ms);
    EXPECT_EQ(reason(), "booting");
    time.runFor(200ms);
    EXPECT_EQ(reason(), std::nullopt);
}

TEST_F(BusyReasonsTest, NoAccessibilityAsksForNoRetryAndHidesTheBarState) {
    hub->accessibilityGranted.set(false);
    // A running pass would be a reason too; it is set to show that missing access answers first.
    hub->applying.set(true);
    EXPECT_EQ(reason(), "no accessibility access");
    EXPECT_FALSE(hub->busyReasons()->lookAgain);
}

TEST_F(BusyReasonsTest, TheFirstConditionThatHoldsAnswers) {
    hub->panelIsOpen = [] { return true; };
    hub->adoptionInFlight.set(true);
    hub->applying.set(true);
    EXPECT_EQ(reason(), "an Apply pass has the bar");
    hub->applying.set(false);
    EXPECT_EQ(reason(), "panel open");
    // An empty callback counts as a closed panel, so the adoption still in flight answers next.
    hub->panelIsOpen = nullptr;
    EXPECT_EQ(reason(), "user drag being adopted");
    hub->adoptionInFlight.set(false);
    hub->dropAdoptionInFlight.set(true);
    EXPECT_EQ(reason(), "user drag being adopted");
    hub->dropAdoptionInFlight.set(false);
    hub->overflowTrappedCount.set(2);
    EXPECT_EQ(reason(), "bar overflows");
    EXPECT_FALSE(hub->busyReasons()->lookAgain);
    hub->overflowTrappedCount.set(0);
    hub->commandBarIsOpen = [] { return true; };
    EXPECT_EQ(reason(), "command bar open");
}

TEST_F(BusyReasonsTest, TheBarStateNamesTheRevealReason) {
    revealBy(RevealReason::hover);
    EXPECT_EQ(hub->barStateReason(), "the bar is revealed (hover)");
    hub->itemsInBar.insert(ItemID("bundle:com.example.a"));
    EXPECT_EQ(hub->barStateReason(), "icons out on their own");
    // The icon inserted above is still in itemsInBar, yet a reveal by display policy gives no
    // reason at all.
    revealBy(RevealReason::displayPolicy);
    EXPECT_EQ(hub->barStateReason(), std::nullopt);
}

TEST_F(BusyReasonsTest, TheCoordinatorsHoldsComeBeforeTheRelays) {
    // This flag stays set to the end, so both later answers come from holds that outrank it.
    hub->clockBlinkInFlight.set(true);
    EXPECT_EQ(hub->barBusyReason(), "clock or Camera & mic relay in flight");
    hub->transitions().barHold = TransitionCoordinator::BarHold::picturePass;
    EXPECT_EQ(hub->barBusyReason(), "a picture pass has the bar");
    hub->transitions().barHold = TransitionCoordinator::BarHold::quietApply;
    EXPECT_EQ(hub->barBusyReason(), "a quiet Apply has the bar");
}

TEST_F(BusyReasonsTest, ASleepingMainDisplayWaitsWithoutRetryAheadOfALockedScreen) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    desktop->setDisplayAsleep(2, true);
    EXPECT_EQ(reason(), std::nullopt);  // only the main display counts

    // Both conditions hold from here on; waking display 1 is what lets the lock answer.
    desktop->setDisplayAsleep(1, true);
    desktop->lockScreen();
    EXPECT_EQ(reason(), "display asleep");
    EXPECT_FALSE(hub->busyReasons()->lookAgain);
    desktop->setDisplayAsleep(1, false);
    EXPECT_EQ(reason(), "screen locked");
}

TEST_F(BusyReasonsTest, RecentInputKeepsTheBarBusyForASecondAndAHalf) {
    desktop->events().post(TapLocation::hid, *desktop->events().createSource(EventSourceState::hidSystem),
                           InputEvent{EventType::mouseMoved, {500, 500}});
    EXPECT_EQ(reason(), "input active");
    time.runFor(1600ms);
    EXPECT_EQ(reason(), std::nullopt);
}

} // namespace
} // namespace trelis::test
