// What live mode watches on the simulated desktop: when an application whose menus reach under a
// running cover comes to the front, the cover starts right of them, while menus that end short of
// it leave it where it is; a change of the displays makes every kept picture stale, also while live
// mode has handed the bar to a reveal.

#include "app/live/LiveModeFixture.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveCoverWatchersTest : public LiveModeFixture {};

TEST_F(LiveCoverWatchersTest, AFrontAppWhoseMenusReachUnderTheCoverPushesItsStartRight) {
    struct Case {
        const char* what;
        double gap;  // how far left of the cover's start the menus end
        bool moves;
    };
    const std::vector<Case> cases{
        {"menus under the cover", -30, true},
        {"menus ending 3 pt left of it", 3, true},
        {"menus ending 5 pt left of it", 5, false},
    };
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    const auto pid = desktop->launch({0, "com.example.ledgerly", "Ledgerly", "/Applications/Ledgerly.app",
                                      "/Applications/Ledgerly.app/Contents/MacOS/Ledgerly", true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        const double start = live().sides.at(0).coverMinX;
        const double end = live().sides.at(0).coverMaxX;
        const double menus = start - c.gap;
        ASSERT_GT(end, menus + 44);
        desktop->setMenuBarItems(pid, {Rect::make(40, 0, 60, 24), Rect::make(100, 0, menus - 100, 24)});
        desktop->bringToFront(pid);
        desktop->postActivation();
        time.runFor(1s);
        EXPECT_NEAR(live().sides.at(0).menusRight, menus, 1e-9);
        EXPECT_EQ(loggedPrefix("livemirror: display 1 menus reach "), c.moves);
        if (c.moves) {
            EXPECT_TRUE(logged("livemirror: display 1 menus reach " + std::to_string(static_cast<long long>(menus)) +
                               ", under the cover from " + std::to_string(static_cast<long long>(start)) +
                               " — it starts right of them"));
            EXPECT_NEAR(live().sides.at(0).coverMinX, menus + 4, 1e-9);
        } else {
            EXPECT_EQ(live().sides.at(0).coverMinX, start);
        }
        EXPECT_EQ(live().sides.at(0).coverMaxX, end);
        desktop->bringToFront(std::nullopt);
        time.runFor(1s);
    }
}

// The pill stands left of the concealed icons, and the front application's menus push the cover's
// start right up to it: the pill stands left of the cover, but the menus hold the cover where it is,
// so nothing is rebuilt; once an application without menus comes to the front, the cover reaches
// 12 pt left of the pill, once.
TEST_F(LiveCoverWatchersTest, APillLeftOfTheCoverWidensItOnlyWhereTheCoverCanReachFurtherLeft) {
    addPill("com.example.parcelo");
    started();
    std::vector<std::string> leftOfChevron{"com.example.parcelo.pill"};
    for (const auto& bundle : concealedBundles()) leftOfChevron.push_back(bundle);
    placeLeftOfChevron(leftOfChevron);
    time.runFor(1s);
    report(1);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
    const auto pill = desktop->frameOnMain(keys.at("com.example.parcelo.pill"));
    ASSERT_TRUE(pill);
    const double menus = pill->minX() - 6;
    ASSERT_GT(menus, side().coverMinX);
    const auto ledger = desktop->launch({0, "com.example.ledgerly", "Ledgerly", "/Applications/Ledgerly.app",
                                         "/Applications/Ledgerly.app/Contents/MacOS/Ledgerly", true});
    desktop->setMenuBarItems(ledger, {Rect::make(40, 0, 60, 24), Rect::make(100, 0, menus - 100, 24)});
    desktop->bringToFront(ledger);
    desktop->postActivation();
    time.runFor(1s);
    ASSERT_NEAR(side().coverMinX, menus + 4, 1e-9);
    ASSERT_LT(pill->minX(), side().coverMinX + 4);
    const auto held = side().cover->overlays.at(0)->id;
    clearLog();
    time.runFor(10s);
    EXPECT_FALSE(loggedPrefix("livemirror: re-measure — pill left ")) << ::testing::PrintToString(liveLines());
    EXPECT_FALSE(loggedPrefix("livemirror: cover #"));
    EXPECT_EQ(side().cover->overlays.at(0)->id, held);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});

    // An application with no menus in the bar comes to the front: the menus hold the cover no more.
    const auto quiet = desktop->launch({0, "com.example.quietly", "Quietly", "/Applications/Quietly.app",
                                        "/Applications/Quietly.app/Contents/MacOS/Quietly", true});
    desktop->bringToFront(quiet);
    desktop->postActivation();
    time.runFor(10s);
    EXPECT_EQ(side().menusRight, 0);
    EXPECT_EQ(countLogged("livemirror: re-measure — pill left " + std::to_string(static_cast<long long>(pill->minX())) +
                          " is outside the cover " + std::to_string(static_cast<long long>(menus + 4))),
              1)
        << ::testing::PrintToString(liveLines());
    EXPECT_NEAR(side().coverMinX, pill->minX() - 12, 1e-9);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

TEST_F(LiveCoverWatchersTest, ADisplayChangeAfterAHandOverDropsTheKeptPictures) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    click(700, 10);
    time.runFor(1s);
    ASSERT_FALSE(live().isActive);
    ASSERT_TRUE(live().keptPictures.contains(1));
    const int generation = live().backdropGeneration;

    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    time.runFor(200ms);
    EXPECT_TRUE(live().keptPictures.empty());
    EXPECT_GT(live().backdropGeneration, generation);
    EXPECT_FALSE(loggedPrefix("livemirror: displays changed"));
}

} // namespace
} // namespace trelis::test
