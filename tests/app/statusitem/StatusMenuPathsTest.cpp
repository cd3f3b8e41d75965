// The status menu as the user reaches it: a right-click on the program's own icon on the bar opens
// it, and each entry chosen there reaches its owner in the started program.

#include "app/support/AppFixture.h"

#include "Trelis/commandbar/CommandBarController.h"
#include "Trelis/statusitem/TrelisStatusItem.h"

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
    ASSERT_TRUE(application->choose({"Search…"}));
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
    ASSERT_TRUE(application->choose({"Quit Ambrel"}));
    EXPECT_TRUE(time.runUntil([&] { return application->hasTerminated(); }, 5s));
    EXPECT_TRUE(loggedPrefix("stop: asked to quit"));
}

} // namespace
} // namespace trelis::test
