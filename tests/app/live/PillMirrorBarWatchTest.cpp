// The bar watch while live mode enters: a display that shows all its icons is walked again when the
// bar changes during the settle, and Always Hidden icons that slid past its cover are patched before
// live mode is live.

#include "app/live/LiveModeFixture.h"

#include "Trelis/press/DisplayUUID.h"

#include <functional>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PillMirrorBarWatchTest : public LiveModeFixture {
protected:
    bool runUntil(const std::function<bool()>& holds, Duration limit = 8s) {
        for (Duration ran{}; ran < limit; ran += 2ms) {
            if (holds()) return true;
            time.runFor(2ms);
        }
        return holds();
    }
};

TEST_F(PillMirrorBarWatchTest, IconsThatSlidPastTheCoverWhileLiveModeSettlesArePatchedBeforeItIsLive) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
    addPill("com.example.parcelo");
    started();
    auto key = DisplayUUID::displayUUID(hub->environment().desktop, 2);
    ASSERT_TRUE(key.has_value());
    hub->settings.modify([&](SettingsStore& s) { s.displayOverrides[*key] = DisplayBehavior::alwaysShowAll; });
    clearLog();
    report(1);
    // The covers are up and the assertion is down: the entry waits for the bar to settle.
    ASSERT_TRUE(runUntil([this] {
        return live().entering && live().assertionDropped && live().sides.size() == 2 && live().sides[1].cover;
    }));
    ASSERT_TRUE(live().sides[1].showsAll);
    EXPECT_FALSE(live().sides[1].patch);

    // An application right of the Always Hidden icons quits: they slide right, past the cover's end.
    desktop->removeItem(keys.at("com.example.meetvia"));
    ASSERT_TRUE(runUntil([this] { return !live().entering; }));
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    const long patched = indexOf("livemirror: display 2 Always Hidden past the cover's end ");
    const long isLive = indexOf("livemirror: live at ");
    ASSERT_GE(patched, 0) << ::testing::PrintToString(liveLines());
    EXPECT_LT(patched, isLive) << ::testing::PrintToString(liveLines());
    ASSERT_EQ(live().sides.size(), 2u);
    EXPECT_TRUE(live().sides[1].patch);
}

} // namespace
} // namespace trelis::test
