// What ends live mode's waits on the simulated desktop, through the program's own assembly: the
// stand-down for pills turned off ended by an activity report or a change of playback, and the
// strikes for want of a pill counted as awake only while the screen is unlocked.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveStandDownFixture : public LiveModeFixture {
protected:
    // Live with one pill while `activities` run, then that pill turned off until live mode stands down.
    void stoodDown(int activities) {
        addPill("com.example.parcelo");
        started();
        report(activities);
        time.runFor(6s);
        ASSERT_TRUE(live().isActive);
        EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
        hub->settings.modify([](SettingsStore& s) { s.hiddenLiveActivities = {"com.example.parcelo"}; });
        hub->applySettings();
        time.runFor(12s);
        ASSERT_TRUE(live().pillsOff);
        ASSERT_FALSE(live().isActive);
        ASSERT_FALSE(live().wanted);
        clearLog();
    }
};

enum class AfterReport { ends, follows, endsIdle };
struct ReportCase {
    const char* name;
    int before;
    int reported;
    AfterReport then;
};

class LiveStandDownReportTest : public LiveStandDownFixture, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(LiveStandDownReportTest, AnActivityReportEndsTheStandDownOnlyWhenMoreRunOrNoneDoes) {
    const auto& c = GetParam();
    stoodDown(c.before);
    report(c.reported);
    time.runFor(6s);
    switch (c.then) {
    case AfterReport::ends:
        EXPECT_TRUE(logged("livemirror: another activity started — the stand-down for pills turned off ends"));
        EXPECT_FALSE(live().pillsOff);
        EXPECT_TRUE(loggedPrefix("livemirror: live at "));
        EXPECT_TRUE(live().isActive);
        EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
        break;
    case AfterReport::follows:
        EXPECT_FALSE(loggedPrefix("livemirror: another activity started"));
        ASSERT_TRUE(live().pillsOff);
        // It follows the report downwards: the pills counted shrink with the activities.
        EXPECT_EQ(live().pillsOff->count, c.reported);
        EXPECT_EQ(live().pillsOff->pills, 1 - (c.before - c.reported));
        EXPECT_FALSE(live().wanted);
        EXPECT_FALSE(live().isActive);
        break;
    case AfterReport::endsIdle:
        EXPECT_TRUE(logged("livemirror: no activity runs — the stand-down for pills turned off ends"));
        EXPECT_FALSE(live().pillsOff);
        EXPECT_FALSE(live().isActive);
        EXPECT_FALSE(live().wanted);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, LiveStandDownReportTest,
                         ::testing::Values(ReportCase{"AnotherActivityStarts", 1, 2, AfterReport::ends},
                                           ReportCase{"TheSameOneIsToldAgain", 1, 1, AfterReport::follows},
                                           ReportCase{"OneOfTwoEnds", 2, 1, AfterReport::follows},
                                           ReportCase{"TheLastOneEnds", 1, 0, AfterReport::endsIdle}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PlaybackCase {
    const char* name;
    int activities;
    bool ends;
};

class LiveStandDownPlaybackTest : public LiveStandDownFixture, public ::testing::WithParamInterface<PlaybackCase> {};

// The only pill shown, turned off: a change of playback may bring another activity's pill, so it
// ends the stand-down while fewer pills were counted than activities run, and only then.
TEST_P(LiveStandDownPlaybackTest, AChangeOfPlaybackEndsTheStandDownOnlyWhileFewerPillsWereCountedThanActivitiesRun) {
    const auto& c = GetParam();
    stoodDown(c.activities);
    desktop->postNowPlayingChanged();
    time.runFor(6s);
    EXPECT_EQ(logged("livemirror: playback changed — the stand-down for pills turned off ends"), c.ends);
    EXPECT_EQ(live().pillsOff.has_value(), !c.ends);
    EXPECT_EQ(live().isActive, c.ends);
    EXPECT_EQ(loggedPrefix("livemirror: live at "), c.ends);
    if (c.ends) {
        EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Playback, LiveStandDownPlaybackTest,
                         ::testing::Values(PlaybackCase{"OnePillOfTwoActivities", 2, true},
                                           PlaybackCase{"OnePillOfOneActivity", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StrikeCase {
    const char* name;
    bool locked;  // the screen is locked for the first strike
    int awake;    // strikes counted as awake after the first
};

class LiveNoPillStrikeTest : public LiveModeFixture, public ::testing::WithParamInterface<StrikeCase> {};

// Each run without a pill is a strike; only those taken while the screen is unlocked count as
// awake, the count that makes the hub drop activities left over from before the launch.
TEST_P(LiveNoPillStrikeTest, StrikesForWantOfAPillCountAsAwakeOnlyWhileTheScreenIsUnlocked) {
    const auto& c = GetParam();
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    if (c.locked) desktop->lockScreen();
    desktop->removeItem(keys.at("com.example.parcelo.pill"));
    time.runFor(20s);
    ASSERT_TRUE(logged("livemirror: no pill to mirror for 10s — leaving live mode, not trying again for 60s"));
    EXPECT_EQ(live().emptyStrikes, 1);
    EXPECT_EQ(live().noPillStrikesAwake, c.awake);
    // The user comes back: the bar is concealed again, the hold-off runs out and the next run finds
    // no pill either, a strike taken awake.
    if (c.locked) desktop->unlockScreen();
    time.runFor(80s);
    ASSERT_TRUE(logged("livemirror: no pill to mirror for 10s — leaving live mode, not trying again for 120s"))
        << ::testing::PrintToString(liveLines());
    EXPECT_EQ(live().emptyStrikes, 2);
    EXPECT_EQ(live().noPillStrikesAwake, c.awake + 1);
}

INSTANTIATE_TEST_SUITE_P(Screens, LiveNoPillStrikeTest,
                         ::testing::Values(StrikeCase{"Unlocked", false, 1}, StrikeCase{"Locked", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelis::test
