// Pills that are off by default, on the simulated desktop through the program's own assembly: the
// first sighting turns such a pill off in the user's settings once, and a pill the user turns back
// on stays on.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PillMirrorVisibilityTest : public LiveModeFixture {
protected:
    // The system's pill that is mirrored only on request, by its name.
    static constexpr const char* offByDefault = "com.apple.accessibility.AXVisualSupportAgent";

    const LiveMirror::PillMirror* mirrorNamed(const std::string& name) {
        for (const auto& side : live().sides)
            for (const auto& m : side.mirrors)
                if (m.name == name) return &m;
        return nullptr;
    }
};

TEST_F(PillMirrorVisibilityTest, APillOffByDefaultIsTurnedOffOnceAndStaysOnOnceTheUserTurnsItOn) {
    addPill("com.example.parcelo");
    addPill(offByDefault);
    started();
    report(2);
    time.runFor(8s);
    ASSERT_TRUE(live().isActive);
    EXPECT_EQ(countPrefix("livemirror: off by default, turned off once ["), 1);
    EXPECT_TRUE(logged(std::string("livemirror: off by default, turned off once [") + offByDefault + "]"));
    EXPECT_TRUE(hub->settings->hiddenLiveActivities.contains(offByDefault));
    EXPECT_TRUE(hub->settings->seededLiveActivityDefaults.contains(std::string("live-activity-pill-") + offByDefault));
    const auto* off = mirrorNamed(offByDefault);
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(off->hidden);
    ASSERT_NE(mirrorNamed("com.example.parcelo"), nullptr);
    EXPECT_FALSE(mirrorNamed("com.example.parcelo")->hidden);

    // The user turns it on: it is mirrored from now on and never turned off again.
    hub->settings.modify([&](SettingsStore& settings) { settings.hiddenLiveActivities.erase(offByDefault); });
    hub->applySettings();
    time.runFor(10s);
    EXPECT_EQ(countPrefix("livemirror: off by default, turned off once ["), 1);
    EXPECT_FALSE(hub->settings->hiddenLiveActivities.contains(offByDefault));
    off = mirrorNamed(offByDefault);
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->hidden);
}

} // namespace
} // namespace trelis::test
