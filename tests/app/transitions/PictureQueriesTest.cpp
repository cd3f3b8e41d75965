// The picture pass's small questions: displays to film, items that stayed put or stand clear, a
// strip item's place on another display, the front application's menus, and which of the first
// screen, the main display and the key window's screen each of them asks.

#include "app/transitions/PictureFixture.h"

#include "sim/SimAccessibility.h"
#include "sim/SimDemoBar.h"

#include <limits>

namespace trelis::test {
namespace {

class PictureQueriesTest : public PictureFixture {};

TEST_F(PictureQueriesTest, ItemFiltersKeepTheirInputsOrder) {
    const ItemID a("bundle:com.example.a"), b("bundle:com.example.b"), c("bundle:com.example.c");
    const std::vector<StripItem> items{{c, Rect::make(100, 0, 20, 24)}, {a, Rect::make(130, 0, 20, 24)},
                                       {b, Rect::make(160, 0, 20, 24)}};
    // b moved half a point; nothing recorded for c.
    const std::map<ItemID, Rect> recorded{{a, Rect::make(130, 0, 20, 24)}, {b, Rect::make(160.5, 0, 20, 24)}};
    EXPECT_EQ(Coordinator::unmovedItems(items, recorded), (std::vector<StripItem>{items[1]}));

    // Overlaps of exactly 2 pt are clear; 2.5 pt are not.
    const std::vector<Rect> others{Rect::make(118, 0, 10, 24), Rect::make(177.5, 0, 10, 24)};
    EXPECT_EQ(Coordinator::itemsClear(items, others), (std::vector<StripItem>{items[0], items[1]}));
    EXPECT_EQ(Coordinator::unmovedItemsClear(items, recorded, others), (std::vector<StripItem>{items[1]}));

    EXPECT_EQ(Coordinator::spanTexts({Rect::make(10.9, 0, 20.5, 24)}), (std::vector<std::string>{"10…31"}));

    const ItemID own = ItemID::status("com.example.a", "Second");
    const std::map<ItemID, Section> sections{{a, Section::hidden}, {b, Section::alwaysHidden}};
    EXPECT_EQ(Coordinator::itemsOfSections({own, b, c}, {Section::hidden, Section::visible}, sections, {c}),
              (std::set<ItemID>{own}));
}

TEST_F(PictureQueriesTest, DisplaysToFilmAndThePrimaryScreensEnd) {
    makeHub();
    EXPECT_EQ(coordinator().filmDisplays(std::nullopt), std::nullopt);
    EXPECT_EQ(coordinator().filmDisplays(1), (std::set<std::uint32_t>{1}));
    EXPECT_EQ(coordinator().filmDisplays(2), (std::set<std::uint32_t>{1, 2}));
    EXPECT_EQ(coordinator().primaryScreenMaxX(), 1512);

    desktop->setScreenNumberMissing(1, true);
    EXPECT_EQ(coordinator().filmDisplays(2), std::nullopt);
    desktop->removeDisplay(1);
    EXPECT_EQ(coordinator().primaryScreenMaxX(), std::numeric_limits<double>::max());
}

TEST_F(PictureQueriesTest, TheFrontApplicationsMenusReachAsFarAsItsWidestMenuOnTheMainDisplay) {
    buildRealisticBar();
    startHub();
    const auto pid = desktop->launch({0, "com.example.writer", "Writer", "/Applications/Writer.app",
                                      "/Applications/Writer.app/Contents/MacOS/Writer", true});
    const auto read = [&] { return *time.runTask(coordinator().frontAppMenusMaxX()); };

    EXPECT_EQ(read(), std::nullopt);  // nobody in front
    desktop->bringToFront(pid);
    EXPECT_EQ(read(), std::nullopt);  // no menus listed
    desktop->setMenuBarItems(pid, {Rect::make(40, 0, 60, 24), Rect::make(100, 0, 0, 24), Rect::make(100, 0, 380.4, 24),
                                   Rect::make(1600, 0, 50, 24)});
    EXPECT_EQ(read(), 480.4);  // the empty menu and the one on another display do not count
    desktop->accessibility().unreadableApplications.insert(pid);
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(PictureQueriesTest, AStripItemsPlaceOnAnotherDisplayIsItsOwnCopyThereClearOfOthers) {
    desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
    makeHub();
    const ItemID a("bundle:com.example.a"), b("bundle:com.example.b"), c("bundle:com.example.c");
    const ItemID aItem = ItemID::status("com.example.a", "A"), bItem = ItemID::status("com.example.b", "B"),
                 cItem = ItemID::status("com.example.c", "C");
    const std::map<ItemID, std::vector<Rect>> recorded{
        {aItem, {Rect::make(1000, 0, 22, 24), Rect::make(2512, 0, 22, 24)}},
        {bItem, {Rect::make(1030, 0, 22, 24), Rect::make(2542, 0, 22, 24)}},
        {cItem, {Rect::make(1300, 0, 22, 24)}},
    };
    const std::vector<StripItem> items{{a, Rect::make(1000.5, 0, 22, 24)},
                                       {b, Rect::make(1030, 0, 22, 24)},
                                       {c, Rect::make(1300, 0, 22, 24)}};
    // The agent lists every item there, and a stray drawn over b's copy.
    const std::vector<Rect> agent{Rect::make(2512, 0, 22, 24), Rect::make(2542, 0, 22, 24), Rect::make(2550, 0, 22, 24)};
    EXPECT_EQ(coordinator().stripFramesOnDisplay(items, 2, recorded, agent),
              (std::map<ItemID, Rect>{{a, Rect::make(2512, 0, 22, 24)}}));
}

TEST_F(PictureQueriesTest, TheFirstScreenTheMainDisplayAndTheKeyWindowsScreenEachAnswerTheirOwnQuestions) {
    // Left of the first display, and right of it; bar coordinates stay the first screen's.
    desktop->addDisplay({2, Rect::make(-1440, 0, 1440, 900), 24, 1});
    desktop->addDisplay({3, Rect::make(1512, 0, 1728, 1117), 24, 1});
    makeHub();
    const auto pid = desktop->launch({0, "com.example.writer", "Writer", "/Applications/Writer.app",
                                      "/Applications/Writer.app/Contents/MacOS/Writer", true});
    desktop->bringToFront(pid);
    // One menu on each display.
    desktop->setMenuBarItems(pid, {Rect::make(40, 0, 440.4, 24), Rect::make(-1400, 0, 400, 24),
                                   Rect::make(1600, 0, 50, 24)});

    // a stands on the first display, b on the left one; each has a copy on the right one.
    const ItemID a("bundle:com.example.a"), b("bundle:com.example.b");
    const std::map<ItemID, std::vector<Rect>> recorded{
        {ItemID::status("com.example.a", "A"), {Rect::make(1000, 0, 22, 24), Rect::make(2728, 0, 22, 24)}},
        {ItemID::status("com.example.b", "B"), {Rect::make(-500, 0, 22, 24), Rect::make(2700, 0, 22, 24)}},
    };
    const std::vector<StripItem> strip{{a, Rect::make(1000, 0, 22, 24)}, {b, Rect::make(-500, 0, 22, 24)}};

    // A hidden icon that came out right of the chevron, both on the first display's bar.
    const ItemID chevron("status:app.vesk9.Trelis::Trelis.StatusItem"), hidden("status:com.example.h::H");
    hub->settings.modify(
        [](SettingsStore& s) { s.sectionModel.assignments[ItemID("bundle:com.example.h")] = Section::hidden; });
    coordinator().boot.launchFrames = {{hidden, Rect::make(1100, 0, 22, 24)}};
    const auto coverItems = [&] {
        EngineSnapshot taken;
        taken.items = {{chevron, Rect::make(1000, 0, 22, 24), {}, false, 1},
                       {hidden, Rect::make(1100, 0, 22, 24), {}, false, 1}};
        hub->snapshot.set(taken);
        hub->frameMemory.set(FrameMemory{});
        return coordinator().coverItems({Section::hidden});
    };

    struct Case {
        const char* what;
        std::uint32_t mainDisplay;
        std::optional<std::uint32_t> keyWindow;
        std::uint32_t mainScreen;
        std::optional<double> menusMaxX;      // the front application's menus on the main display
        std::map<ItemID, Rect> onRight;       // strip items matched on the main display's bar
        std::vector<ItemID> rightOfChevron;   // the chevron judged on the main screen's bar
    };
    const std::vector<Case> cases = {
        {"all three the first", 1, std::nullopt, 1, 480.4, {{a, Rect::make(2728, 0, 22, 24)}}, {hidden}},
        {"main display left, key window right", 2, 3, 3, -1000, {{b, Rect::make(2700, 0, 22, 24)}}, {hidden}},
        {"main display right, key window left", 3, 2, 2, 1650, {}, {}},
        {"main display the first, key window left", 1, 2, 2, 480.4, {{a, Rect::make(2728, 0, 22, 24)}}, {}},
    };
    for (const auto& c : cases) {
        desktop->setMainDisplay(c.mainDisplay);
        desktop->setKeyWindowDisplay(c.keyWindow);
        ASSERT_TRUE(desktop->mainScreen()) << c.what;
        EXPECT_EQ(desktop->mainScreen()->screenNumber, c.mainScreen) << c.what;
        // The first screen's questions never move.
        EXPECT_EQ(coordinator().primaryScreenMaxX(), 1512) << c.what;
        EXPECT_EQ(coordinator().filmDisplays(3), (std::set<std::uint32_t>{1, 3})) << c.what;
        EXPECT_EQ(*time.runTask(coordinator().frontAppMenusMaxX()), c.menusMaxX) << c.what;
        EXPECT_EQ(coordinator().stripFramesOnDisplay(strip, 3, recorded, {}), c.onRight) << c.what;
        EXPECT_EQ(coverItems(), c.rightOfChevron) << c.what;
    }

    // The key window's display goes away: the first screen is the main screen again.
    desktop->removeDisplay(2);
    EXPECT_EQ(desktop->mainScreen()->screenNumber, 1u);
}

} // namespace
} // namespace trelis::test
