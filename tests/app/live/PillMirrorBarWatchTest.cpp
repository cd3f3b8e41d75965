// The bar watch while live mode enters: a display that shows all its icons is walked again when the
// bar changes during the settle, and Always Hidden icons that slid past its cover are seen to before
// live mode is live.

#include "app/live/LiveModeFixture.h"

#include "Trelis/press/DisplayUUID.h"
#include "TrelisEngine/AgentBarEngine.h"

#include <algorithm>
#include <functional>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

using PillMirrorBarWatchTest = LiveModeFixture;

TEST_F(PillMirrorBarWatchTest, AShowAllDisplayIsWalkedAgainWhenTheBarChangesDuringTheSettleAndItsStraysAreSeenTo) {
    placedLeftOfChevron = {};  // every concealed icon a stray right of the chevron
    startedWithASecondDisplayShowingAll();
    clearLog();
    report(1);
    // The assertion is down and the bar watch runs: the entry waits for the bar to settle.
    ASSERT_TRUE(runUntil([this] { return live().entering && live().enterBarWatch.isValid(); }));
    ASSERT_EQ(live().sides.size(), 2u);
    ASSERT_TRUE(live().sides[1].showsAll && live().sides[1].cover);
    const int walks = live().sides[1].walks;
    const double end = live().sides[1].coverMaxX;

    // Two applications right of the Always Hidden icons quit: they slide right, past the cover's end,
    // further than the pill coming out beside the « pushes them left.
    desktop->removeItem(keys.at("com.example.meetvia"));
    desktop->removeItem(keys.at("com.example.crateship"));
    // The engine reads the bar now and then (as the hub's own reads make it do); the watch compares
    // its frames every 0.1 s.
    for (int read = 0; read < 20 && live().entering && live().sides.at(1).walks == walks; ++read) {
        (void)time.runTask(hub->engine->freshSnapshot(), 1s);
        time.runFor(20ms);
    }
    EXPECT_TRUE(live().entering) << "the walk came only after the settle";
    // The walk found the Always Hidden icons right of the cover, and the strays were seen to at once:
    // beyond the cover's picture, they are said and left as they are.
    ASSERT_EQ(live().sides.size(), 2u);
    EXPECT_TRUE(std::ranges::any_of(live().sides[1].alwaysDrawn, [&](const Rect& frame) { return frame.maxX() > end + 4; }));
    const long seen = indexOf("livemirror: display 2 Always Hidden past the cover's end ");
    ASSERT_TRUE(runUntil([this] { return !live().entering; }));
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    ASSERT_GE(seen, 0) << ::testing::PrintToString(liveLines());
    EXPECT_LT(seen, indexOf("livemirror: live at "));
}

// Seen from outside: the Always Hidden icon stands right of the «, among the Visible ones, and the
// system puts the concealed icons back the moment the assertion goes. The assertion's drop itself
// then puts that icon past the end of the cover of the display that shows all its icons; the watch
// that follows that display from before the drop sees the change and has the stray seen to while
// live mode waits for the bar to settle, before the settle is said, not only once live mode is live.
TEST_F(PillMirrorBarWatchTest, AStrayTheAssertionsDropBringsOutIsSeenToWhileLiveModeSettles) {
    placedLeftOfChevron = {"com.example.meetvia", "com.example.crateship"};  // Tunnelo stays right of the «
    desktop->framework.revealDelay = 0;
    startedWithASecondDisplayShowingAll();
    clearLog();
    report(1);
    ASSERT_TRUE(runUntil([this] { return indexOf("livemirror: live at ") >= 0; }));
    const long seen = indexOf("livemirror: display 2 Always Hidden past the cover's end ");
    ASSERT_GE(seen, 0) << ::testing::PrintToString(liveLines());
    EXPECT_GT(seen, indexOf("livemirror: assertion down at "));
    EXPECT_LT(seen, indexOf("livemirror: settled at ")) << ::testing::PrintToString(liveLines());
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

} // namespace
} // namespace trelis::test
