#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trelis {
namespace {

using ::testing::ElementsAre;

class SimWindowServerTest : public ::testing::Test {
protected:
    SimWindowServerTest() : desktop(runtimeTimeSource()), server(desktop.windowServer()) {
        desktop.addDisplay({1, Rect::make(0, 0, 400, 300), 24, 1});
        other = desktop.launch({0, "com.example.a", "Aweson", std::nullopt, std::nullopt, true});
    }

    WindowSpec at(int level, Rect screenFrame = Rect::make(10, 200, 50, 50)) {
        WindowSpec spec;
        spec.level = level;
        spec.frame = screenFrame;
        return spec;
    }
    // Window numbers of the list, front to back.
    std::vector<WindowNumber> listed() {
        std::vector<WindowNumber> numbers;
        auto list = server.onScreenWindows();
        for (const auto& info : list.value()) numbers.push_back(info.number.value_or(0));
        return numbers;
    }

    VirtualTime time;
    SimDesktop desktop;
    SimWindowServer& server;
    std::int32_t other = 0;
};

TEST_F(SimWindowServerTest, StacksByLevelThenOrderWithTheSystemBarBehindItsLevel) {
    WindowNumber bar = *server.barWindow(1);
    WindowNumber menu = server.open(other, at(WindowLevel::popUpMenu));
    WindowNumber overBar = server.open(other, at(WindowLevel::mainMenu));
    WindowNumber first = server.create(at(WindowLevel::status));
    WindowNumber second = server.create(at(WindowLevel::status));
    EXPECT_THAT(listed(), ElementsAre(menu, overBar, bar)) << "own windows start off screen";

    server.orderFront(first);
    server.orderFront(second);
    EXPECT_THAT(listed(), ElementsAre(menu, second, first, overBar, bar));
    server.orderFront(first);
    EXPECT_THAT(listed(), ElementsAre(menu, first, second, overBar, bar));
    server.orderBelow(first, second);
    EXPECT_THAT(listed(), ElementsAre(menu, second, first, overBar, bar));
    server.orderAbove(first, menu);
    EXPECT_THAT(listed(), ElementsAre(first, menu, second, overBar, bar)) << "takes the level of the window it joins";
    EXPECT_EQ(server.window(first)->spec.level, WindowLevel::popUpMenu);

    server.close(menu);
    server.orderBelow(second, menu);  // gone: front of its own level
    EXPECT_THAT(listed(), ElementsAre(first, second, overBar, bar));
    server.orderOut(second);
    EXPECT_THAT(listed(), ElementsAre(first, overBar, bar));
    EXPECT_FALSE(server.window(second)->onScreen);
    EXPECT_FALSE(server.window(menu));
}

TEST_F(SimWindowServerTest, ListsEveryProcessWithGlobalBoundsOwnersAndScriptedFailures) {
    desktop.showHiddenBar(true);
    WindowSpec spec = at(WindowLevel::popUpMenu, Rect::make(100, 180, 120, 96));  // screen: top at 276
    spec.title = "Menu";
    spec.alpha = 0.5;
    WindowNumber menu = server.open(other, spec);
    auto list = *server.onScreenWindows();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (WindowInfo{menu, 101, other, "Aweson", "Menu", 0.5, Rect::make(100, 24, 120, 96)}));
    EXPECT_EQ(list[1].ownerName, "MenuBarAgent");
    EXPECT_EQ(list[1].layer, 25);
    EXPECT_EQ(list[2], (WindowInfo{*server.barWindow(1), 24, 0, "Window Server", "Menubar", 1.0, Rect::make(0, 0, 400, 24)}));

    server.omitField(menu, WindowField::bounds);
    server.omitField(menu, WindowField::ownerName);
    list = *server.onScreenWindows();
    EXPECT_FALSE(list[0].bounds);
    EXPECT_FALSE(list[0].ownerName);
    EXPECT_TRUE(list[0].layer);
    desktop.setWindowListReadable(false);
    EXPECT_FALSE(server.onScreenWindows());
    EXPECT_EQ(server.listReads(), 3);
}

TEST_F(SimWindowServerTest, HitTestingFindsTheTopmostWindowAndSkipsThoseIgnoringTheMouse) {
    WindowSpec catcher = at(WindowLevel::status, Rect::make(0, 276, 400, 24));  // over the bar
    catcher.ignoresMouseEvents = true;
    WindowNumber cover = server.create(catcher);
    server.orderFront(cover);
    EXPECT_EQ(server.windowNumberAt({50, 10}), cover);
    EXPECT_EQ(server.mouseTargetAt({50, 10}), server.barWindow(1));
    server.setIgnoresMouseEvents(cover, false);
    EXPECT_EQ(server.mouseTargetAt({50, 10}), cover);
    EXPECT_EQ(server.windowNumberAt({50, 200}), std::nullopt);
}

} // namespace
} // namespace trelis
