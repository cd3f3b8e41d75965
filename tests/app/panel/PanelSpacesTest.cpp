// The panel window and the user's Spaces: a window that stayed behind on another Space is built
// again on the one the user looks at (the program's own assembly of the hub, on virtual time).

#include "app/panel/PanelFixture.h"

#include "platform/UserDefaults.h"
#include "sim/SimDynamicRuntime.h"
#include "sim/SimWindowServer.h"

namespace trelis::test {
namespace {

class PanelSpacesTest : public PanelFixture {
protected:
    // The user switches to another Space.
    void switchToSpace(std::int64_t space) {
        desktop->windowServer().setActiveSpace(space);
        desktop->changeSpace();
    }
};

TEST_F(PanelSpacesTest, APanelLeftOnAnotherSpaceIsBuiltAgainOnTheActiveOneWhenItShowsAgain) {
    // The developer's switch keeps the first window to one Space.
    UserDefaults::standard()->set("trelis.debug.panelOneSpace", true);
    desktop->dynamicRuntime().spaceCalls.present = true;
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    const WindowNumber first = panel().window()->window();
    EXPECT_EQ(panel().window()->collectionBehavior(), 336u);

    // Closed, the window keeps its Space; the user moves to another one and opens the panel there.
    clickChevron();
    ASSERT_FALSE(panel().isOpen());
    switchToSpace(2);
    time.runFor(1s);
    clearLog();
    clickChevron();
    ASSERT_TRUE(panel().isOpen()) << panelLines();
    EXPECT_TRUE(logged("panel: window " + std::to_string(first) +
                       " off the active Space (on 1, active 2, behavior 336), building it again"))
        << panelLines();
    EXPECT_TRUE(logged("panel: built again, on the active Space")) << panelLines();
    EXPECT_EQ(panel().spaceRebuildCount(), 1);
    ASSERT_TRUE(panel().window());
    EXPECT_NE(panel().window()->window(), first);
    EXPECT_EQ(panel().window()->collectionBehavior(), 337u) << "a window built again joins every Space";
    EXPECT_FALSE(desktop->windowServer().window(first)) << "the old window is gone";
    EXPECT_TRUE(desktop->windowServer().isDrawn(panel().window()->window()));
    EXPECT_EQ(panel().window()->alpha(), 1);
    EXPECT_TRUE(tile("Meetvia"));
    EXPECT_TRUE(panel().window()->isKey()) << "the open stays deliberate";

    // Back on the first Space the new window shows there too, and nothing is built again.
    clickChevron();
    switchToSpace(1);
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    EXPECT_TRUE(desktop->windowServer().isDrawn(panel().window()->window()));
    EXPECT_EQ(panel().spaceRebuildCount(), 1);
}

TEST_F(PanelSpacesTest, TheSpacesTextNamesTheWindowsSpacesAndTheActiveOneOrSaysTheyAreUnreadable) {
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    const WindowNumber window = panel().window()->window();
    const WindowNumber closed = desktop->windowServer().create(WindowSpec{});
    switchToSpace(3);
    switchToSpace(1);

    struct Case {
        const char* what;
        bool calls;
        bool skylight;
        WindowNumber window;
        std::string text;
    };
    const Case cases[] = {
        {"no private calls", false, true, window, "Spaces unreadable"},
        {"every Space it has been on", true, true, window, "on 1, 3, active 1"},
        {"the older call alone", true, false, window, "on 1, 3, active 1"},
        {"a window on no Space", true, true, closed, "on no Space, active 1"},
    };
    for (const auto& c : cases) {
        desktop->dynamicRuntime().spaceCalls = {c.calls, c.skylight};
        EXPECT_EQ(panel().spacesText(c.window), c.text) << c.what;
    }
}

} // namespace
} // namespace trelis::test
