// The status menu as the user reaches it: a right-click on the program's own icon on the bar opens
// it, and each entry chosen there reaches its owner in the started program.

#include "app/support/AppFixture.h"

#include "Trelis/commandbar/CommandBarController.h"
#include "core/bar/RevealAnimation.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "sim/SimCompositor.h"
#include "sim/SimEventSystem.h"
#include "sim/SimMenuCard.h"
#include "sim/SimUser.h"

#include <algorithm>
#include <cmath>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class StatusMenuPaths : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        startHub();
        time.runFor(3s);
        clearLog();
    }
    void TearDown() override {
        if (application->openMenu()) application->dismissMenu();
        time.runFor(100ms);
    }
    // The user right-clicks the program's icon; the titles of the menu that opens.
    std::vector<std::string> rightClickTheIcon() {
        auto item = hub->statusItem.get();
        EXPECT_TRUE(item && item->item && clickStatusItem(*item->item, true));
        auto* menu = application->openMenu();
        return menu ? menu->titles() : std::vector<std::string>{};
    }
};

TEST_F(StatusMenuPaths, SearchChosenFromTheMenuOpensTheCommandBar) {
    ASSERT_FALSE(hub->commandBarIsOpen());
    const auto titles = rightClickTheIcon();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "Search…");
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Search…"}));
    time.runFor(500ms);
    EXPECT_TRUE(hub->commandBarIsOpen());
    EXPECT_TRUE(loggedPrefix("search: opened (menu) — "));
    hub->commandBar().close("test end");
}

// The program ends as it does when the system quits it: through its application delegate, which
// stops the hub and its status sources.
TEST_F(StatusMenuPaths, QuitChosenFromTheMenuStopsTheProgram) {
    const auto titles = rightClickTheIcon();
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), "Quit Ambrel");
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Quit Ambrel"}));
    EXPECT_TRUE(time.runUntil([&] { return application->hasTerminated(); }, 5s));
    EXPECT_TRUE(loggedPrefix("stop: asked to quit"));
}

// The screen's pixel at a global point of the 1512-point display pictured at one pixel per point.
struct Shade {
    int red = 0, green = 0, blue = 0;
    bool accent() const { return blue > 200 && red < 60 && green > 90 && green < 150; }
    bool light() const { return red > 200 && green > 200 && blue > 200; }
    bool inked() const { return red < 170 && green < 170 && blue < 190; }
};
Shade shadeAt(const Bitmap& picture, Point at) {
    const auto pixel = picture.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
    return {pixel[2], pixel[1], pixel[0]};
}

// The user right-clicks the icon and moves the pointer onto the first entry: the screen shows the
// menu as a light rounded card under the bar, with its separators and key equivalents, and the
// entry under the pointer lit in the accent with its title in white — and no entry lit before.
TEST_F(StatusMenuPaths, TheMenuARightClickOpensIsDrawnAsACardWithTheEntryUnderThePointerInTheAccent) {
    const auto titles = rightClickTheIcon();
    ASSERT_GE(titles.size(), 3u);
    const auto shown = desktop->shownMenu();
    ASSERT_TRUE(shown);
    const auto card = SimMenuCard::place(*desktop, shown->menu, shown->at);
    ASSERT_EQ(card.rows.size(), titles.size());
    EXPECT_GE(card.frame.minY(), 24);  // under the bar
    const auto picture = [&] { return SimCompositor::compose(*desktop, {1, {}, 1, 0, 0, {}}).value_or(Bitmap{}); };
    const Rect first = card.rows.front().frame;
    const Point litSpot{first.minX() + 9, first.midY()};

    // The pointer still rests on the icon: nothing is lit.
    auto before = picture();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(shadeAt(before, litSpot).light());
    // The card's rounded corner shows what lies behind it; just inside, the card.
    EXPECT_FALSE(shadeAt(before, {card.frame.minX(), card.frame.minY()}).light());
    EXPECT_TRUE(shadeAt(before, {card.frame.minX() + 6, card.frame.minY() + 6}).light());

    SimUser::pointerAt(*desktop, {first.midX(), first.midY()});
    time.runFor(100ms);
    auto after = picture();
    EXPECT_TRUE(shadeAt(after, litSpot).accent());
    // The lit entry's title is white on the accent; the next entry's is dark on the card.
    const auto inkIn = [](const Bitmap& shot, const Rect& row, auto is) {
        for (double x = row.minX() + 22; x < row.minX() + 60; ++x)
            for (double y = row.minY() + 5; y < row.maxY() - 5; ++y)
                if (is(shadeAt(shot, {x, y}))) return true;
        return false;
    };
    const auto white = [](Shade shade) { return shade.red > 235 && shade.green > 235 && shade.blue > 235; };
    EXPECT_TRUE(inkIn(after, first, white));
    const auto second = std::find_if(card.rows.begin() + 1, card.rows.end(), [](const auto& row) { return row.choosable; });
    ASSERT_NE(second, card.rows.end());
    EXPECT_FALSE(shadeAt(after, {second->frame.minX() + 9, second->frame.midY()}).accent());
    EXPECT_TRUE(inkIn(after, second->frame, [](Shade shade) { return shade.inked(); }));

    // A separator is a thin line across the card, not a row of text.
    const auto separator = std::find_if(card.rows.begin(), card.rows.end(),
                                        [&](const auto& row) { return shown->menu.items[row.item].isSeparator; });
    ASSERT_NE(separator, card.rows.end());
    const double line = std::round(separator->frame.midY()) - 1;
    const Shade onLine = shadeAt(after, {separator->frame.midX(), line});
    const Shade offLine = shadeAt(after, {separator->frame.midX(), line - 3});
    EXPECT_LT(onLine.red + onLine.green + onLine.blue, offLine.red + offLine.green + offLine.blue - 15);

    // "Quit Ambrel" shows its key equivalent at the card's right.
    const auto quit = std::find_if(card.rows.begin(), card.rows.end(),
                                   [&](const auto& row) { return shown->menu.items[row.item].title == "Quit Ambrel"; });
    ASSERT_NE(quit, card.rows.end());
    bool keyInk = false;
    for (double x = quit->frame.maxX() - 40; x < quit->frame.maxX() - 14; ++x)
        keyInk = keyInk || shadeAt(after, {x, quit->frame.midY()}).inked();
    EXPECT_TRUE(keyInk);

    // Closed, the card is gone.
    application->dismissMenu();
    time.runFor(100ms);
    EXPECT_FALSE(shadeAt(picture(), litSpot).light());
}

// The pointer on "Animation" opens its submenu beside it, the entry lit in the accent; a click on
// "Fade" there chooses it and closes both cards. The button coming up from the right click that
// opened the menu chooses nothing.
TEST_F(StatusMenuPaths, ThePointerOpensASubmenuAndAClickThereChoosesItsEntry) {
    ASSERT_FALSE(rightClickTheIcon().empty());
    const auto icon = desktop->events().pointer();
    SimUser::pointerAt(*desktop, icon, EventType::rightMouseUp);
    time.runFor(100ms);
    ASSERT_NE(application->openMenu(), nullptr) << "the opening click's button-up chose nothing";

    const auto animation = SimUser::menuEntryFrame(*desktop, {"Animation"});
    ASSERT_TRUE(animation);
    EXPECT_FALSE(SimUser::menuEntryFrame(*desktop, {"Animation", "Fade"})) << "closed until the pointer comes";
    SimUser::pointerAt(*desktop, {animation->midX(), animation->midY()});
    time.runFor(100ms);
    const auto fade = SimUser::menuEntryFrame(*desktop, {"Animation", "Fade"});
    ASSERT_TRUE(fade);
    EXPECT_GE(fade->minX(), animation->maxX() - 8) << "the submenu stands right of its entry";
    const auto shot = SimCompositor::compose(*desktop, {1, {}, 1, 0, 0, {}}).value_or(Bitmap{});
    ASSERT_FALSE(shot.isEmpty());
    EXPECT_TRUE(shadeAt(shot, {animation->minX() + 9, animation->midY()}).accent()) << "its entry stays lit";
    EXPECT_TRUE(shadeAt(shot, {fade->minX() + 9, fade->midY()}).light()) << "the submenu's card is drawn";

    const auto saved = hub->settings->revealAnimation;
    ASSERT_NE(saved, RevealAnimation::fade);
    // A click on the submenu's entry itself chooses nothing: its submenu stays open.
    SimUser::click(*desktop, {animation->midX(), animation->midY()});
    time.runFor(100ms);
    ASSERT_NE(application->openMenu(), nullptr);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Animation", "Fade"}));
    time.runFor(500ms);
    EXPECT_EQ(application->openMenu(), nullptr);
    EXPECT_FALSE(desktop->shownMenu());
    EXPECT_EQ(hub->settings->revealAnimation, RevealAnimation::fade);
}

// The keys walk the menu: down lights the first entry, right opens a submenu with its first entry
// lit, left goes back out, return chooses; escape closes the menu without a choice.
TEST_F(StatusMenuPaths, TheKeysWalkTheMenuIntoASubmenuAndChoose) {
    ASSERT_FALSE(rightClickTheIcon().empty());
    const auto menu = *application->openMenu();
    const auto lit = [&] { return desktop->shownMenu().value_or(SimDesktop::ShownMenu{}); };
    const auto press = [&](std::int64_t code) {
        SimUser::typeKey(*desktop, code, "");
        time.runFor(50ms);
    };
    constexpr std::int64_t left = 123, right = 124, down = 125, up = 126, enter = 36, escape = 53;
    press(down);
    ASSERT_TRUE(lit().lit);
    EXPECT_EQ(menu.items[*lit().lit].title, "Search…");
    press(up);  // no further up than the first entry
    EXPECT_EQ(menu.items[*lit().lit].title, "Search…");
    std::size_t animation = 0;
    while (animation < menu.items.size() && menu.items[animation].title != "Animation") ++animation;
    ASSERT_LT(animation, menu.items.size());
    for (int step = 0; step < 30 && lit().lit != animation; ++step) press(down);
    ASSERT_EQ(lit().lit, animation) << "down passes over separators and headers to every entry";
    press(right);
    EXPECT_EQ(lit().opened, std::vector<std::size_t>{animation});
    ASSERT_TRUE(lit().lit);
    const auto& choices = menu.items[animation].submenu->items;
    EXPECT_EQ(choices[*lit().lit].title, "Instant");
    press(left);
    EXPECT_TRUE(lit().opened.empty());
    EXPECT_EQ(lit().lit, animation);
    press(right);
    press(down);
    press(down);
    EXPECT_EQ(choices[*lit().lit].title, "Fade");
    press(enter);
    time.runFor(500ms);
    EXPECT_EQ(application->openMenu(), nullptr);
    EXPECT_EQ(hub->settings->revealAnimation, RevealAnimation::fade);

    ASSERT_FALSE(rightClickTheIcon().empty());
    press(down);
    press(escape);
    time.runFor(500ms);
    EXPECT_EQ(application->openMenu(), nullptr);
    EXPECT_FALSE(hub->commandBarIsOpen()) << "escape chose nothing";
}

// A click off the menu closes it and reaches nothing beneath.
TEST_F(StatusMenuPaths, AClickOffTheMenuClosesItWithoutAChoice) {
    ASSERT_FALSE(rightClickTheIcon().empty());
    SimUser::click(*desktop, {300, 500});
    time.runFor(500ms);
    EXPECT_EQ(application->openMenu(), nullptr);
    EXPECT_FALSE(desktop->shownMenu());
    EXPECT_FALSE(hub->commandBarIsOpen());
}

} // namespace
} // namespace trelis::test
