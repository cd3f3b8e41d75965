// Live Activities on the real bar, through the program's assembly: a lift for the Live Activity
// extra's menu reveals everything with the assertion down, watches for a pill and presses it; the
// OS trait of the system's own pill and the pill names live mode reads. Live mode is not part of
// the program yet: where a test needs its pills it stands in for them at the hub's place.

#include "app/support/AppFixture.h"

#include "Trelis/AppState.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveActivityLift : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }
    void start() {
        storeAssignments({{"com.example.boxwell", Section::hidden}});
        startHub();
        time.runFor(3s);
        clearLog();
    }
    // Live mode's pill reads, standing in: the names the bar shows and the presses asked.
    void pillsOnBar(std::vector<std::string> names) {
        hub->livePills.namesOnBar = [names]() -> Task<std::vector<std::string>> { co_return names; };
        hub->livePills.countOnMainDisplay = [count = int(names.size())]() -> Task<int> { co_return count; };
        hub->livePills.press = [this](std::optional<std::string> name) -> Task<std::string> {
            presses.push_back(name.value_or("(none)"));
            co_return "success (fresh pill)";
        };
    }
    std::vector<std::string> presses;
};

TEST_F(LiveActivityLift, ALiftWithoutAPillEndsWithTheVerdict) {
    start();
    hub->openLiveActivity({});
    ASSERT_TRUE(time.runUntil([&] { return hub->transitions().lift.lifted; }, 10s));
    EXPECT_TRUE(logged("liveactivity: lift — everything out with the assertion down"));
    EXPECT_FALSE(hub->liftStarting.get());
    ASSERT_TRUE(time.runUntil([&] { return logged("liveactivity: the lift brought no pill back"); }, 15s));
}

TEST_F(LiveActivityLift, ShowingThePillsAgainWhileLiftedConceals) {
    start();
    hub->openLiveActivity({});
    ASSERT_TRUE(time.runUntil([&] { return hub->transitions().lift.lifted; }, 10s));
    hub->openLiveActivity({});
    EXPECT_TRUE(logged("liveactivity: click with the bar lifted — concealing"));
    time.runFor(15s);
    EXPECT_EQ(countLogged("liveactivity: lift — "), 1);
}

TEST_F(LiveActivityLift, AQuickSecondClickIsLeftToTheFirstLift) {
    start();
    hub->openLiveActivity({});
    hub->openLiveActivity({});
    EXPECT_TRUE(logged("liveactivity: click while the lift starts — left to it"));
    time.runFor(15s);
    EXPECT_EQ(countLogged("liveactivity: lift — "), 1);
}

TEST_F(LiveActivityLift, APillThatComesBackIsLearnedAndTheChosenOnePressed) {
    start();
    pillsOnBar({"Ferry", "Ferry", "Kettle"});
    hub->requestOpenLiveActivity(std::string("Kettle"));
    ASSERT_TRUE(time.runUntil([&] { return logged("liveactivity: press Kettle — success (fresh pill)"); }, 15s));
    EXPECT_TRUE(logged("liveactivity: the lift brought a pill back"));
    EXPECT_EQ(presses, std::vector<std::string>{"Kettle"});

    // With the pills on the bar (a lift in flight) a choice presses at once.
    clearLog();
    hub->requestOpenLiveActivity(std::nullopt);
    time.runFor(1s);
    EXPECT_TRUE(logged("liveactivity: press the only pill on the bar — nothing names this one, and more than one pill is up"));
}

TEST_F(LiveActivityLift, ShowingThePillsPressesNothing) {
    start();
    pillsOnBar({"Ferry"});
    hub->openLiveActivity({});
    ASSERT_TRUE(time.runUntil([&] { return logged("liveactivity: the lift brought a pill back"); }, 15s));
    time.runFor(2s);
    EXPECT_TRUE(presses.empty());
}

TEST_F(LiveActivityLift, LiveModeMirroringTheSystemPillNotesTheTraitAndNamesAreHandedOnOnce) {
    start();
    hub->setLiveMirrorsSystemPill(true);
    EXPECT_TRUE(logged("ostraits: systemPillSurvivesAssertion is true on this macOS — live mode is mirroring it"));
    hub->setLiveMirrorsSystemPill(false);
    EXPECT_EQ(hub->osTraits->known(OSTraits::Trait::systemPillSurvivesAssertion), true);

    int told = 0;
    auto token = hub->liveActivityNames.observe([&] { ++told; });
    hub->learnLiveActivityNames({"Ferry"});
    hub->learnLiveActivityNames({"Ferry"});
    EXPECT_EQ(told, 1);
    hub->liveActivityNames.removeObserver(token);
}

TEST_F(LiveActivityLift, APinnedTraitKeepsItsAnswer) {
    UserDefaults::standard()->set("trelis.debug.osTrait.systemPillSurvivesAssertion", false);
    start();
    hub->setLiveMirrorsSystemPill(true);
    EXPECT_FALSE(loggedPrefix("ostraits: systemPillSurvivesAssertion is"));
    EXPECT_EQ(hub->osTraits->known(OSTraits::Trait::systemPillSurvivesAssertion), false);
}

} // namespace
} // namespace trelis::test
