// Live mode waits for a concealed bar twice: before a picture of the bar is taken for a cover, and
// before the covers come down when live mode ends. Both wait for the concealed icons to be gone
// from the bar, and no longer.

#include "app/live/LiveModeFixture.h"

#include <regex>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveConcealedWaitsTest : public LiveModeFixture {
protected:
    // The whole milliseconds of `field` ("gone" or "lifted") in the exit cover's line; -1 without one.
    long exitCover(const std::string& field) const {
        static const std::regex line(R"(livemirror: exit cover .* down — concealed gone at (\d+)ms, lifted at (\d+)ms)");
        for (const auto& text : lines()) {
            std::smatch m;
            if (std::regex_match(text, m, line)) return std::stol(m[field == "gone" ? 1 : 2].str());
        }
        return -1;
    }
};

// A picture taken again (the bar changed while the last was taken) waits for a concealed bar: on a
// concealed bar it is ready once the last swap lies 0.2 s back; with the Hidden icons showing it
// waits, and is never ready while they show.
TEST_F(LiveConcealedWaitsTest, APictureTakenAgainWaitsForTheConcealedIconsToBeGoneAndNoLonger) {
    addPill("com.example.parcelo");
    started();
    ASSERT_FALSE(hiddenOut());
    const auto asked = time.now();
    auto ready = time.runTask(live().waitForConcealedBar(true), 15s);
    ASSERT_TRUE(ready.has_value());
    EXPECT_TRUE(ready->has_value()) << "a concealed bar is ready for its picture";
    EXPECT_LT(time.now() - asked, 2s);
    EXPECT_TRUE(logged("livemirror: icons let out a moment ago may still be leaving — the picture waits"));

    // The system takes the assertion down under the engine: Meetvia and Crateship show.
    desktop->tearDownAssertions();
    time.runFor(200ms);
    ASSERT_TRUE(hiddenOut());
    bool showingWhenReady = false;
    auto waiting = [&]() -> Task<void> {
        auto result = co_await live().waitForConcealedBar(true);
        showingWhenReady = result.has_value() && hiddenOut();
    };
    time.runTask(waiting(), 15s);
    EXPECT_FALSE(showingWhenReady) << "a bar showing its Hidden icons was taken for concealed";
}

// Live mode's exit takes the covers down once the Hidden icons have left the bar: never while they
// still show, and not a full 1.5 s after they went.
TEST_F(LiveConcealedWaitsTest, TheExitCoversComeDownOnceTheConcealedIconsAreGone) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(hiddenOut());
    clearLog();
    hub->settings.modify([](SettingsStore& s) { s.showLiveActivities = false; });
    hub->applySettings();
    for (int step = 0; step < 250 && exitCover("gone") < 0; ++step) {
        ASSERT_EQ(concealedIconsShowing(), std::vector<std::string>{}) << "at " << step * 20 << "ms";
        time.runFor(20ms);
    }
    ASSERT_GE(exitCover("gone"), 0) << ::testing::PrintToString(liveLines());
    EXPECT_FALSE(hiddenOut());
    EXPECT_LT(exitCover("gone"), 1000) << ::testing::PrintToString(liveLines());
}

} // namespace
} // namespace trelis::test
