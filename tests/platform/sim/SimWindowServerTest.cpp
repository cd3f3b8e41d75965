/*
 * Pins down how the simulated window server orders, lists, hit-tests and hides windows, for the
 * program's own windows and for those of another application. Own windows are made with create and
 * stay off screen until ordered in, while open puts a window of the other process on screen at
 * once. Frames go in as screen rectangles measured up from the display's bottom, whereas listed
 * bounds and hit-test points are global and run down from its top. The tests then follow a window
 * through ordering, changes of Space and occlusion, and check the change records and notifications
 * that result.
 */
#include "platform/NotificationCenter.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <gmock/gmock.h>
#include <functional>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace trelis {
namespace {

using ::testing::ElementsAre;

// One display of 400 by 300 and one other application, set up afresh for each test. Since server
// refers into desktop, desktop has to stay declared before it: members are initialised in the
// order of their declaration.
class SimWindowServerTest : public ::testing::Test {
protected:
    SimWindowServerTest() : desktop(runtimeTimeSource()), server(desktop.windowServer()) {
        desktop.addDisplay({1, Rect::make(0, 0, 400, 300), 24, 1});
        other = desktop.launch({0, "com.example.a", "Aweson", std::nullopt, std::nullopt, true});
    }

    // The default frame reaches up to 250 of the display's 300, so in global coordinates its top
    // is at 50.
    WindowSpec at(int level, Rect screenFrame = Rect::make(10, 200, 50, 50)) {
        WindowSpec spec;
        spec.level = level;
        spec.frame = screenFrame;
        return spec;
    }
    // Window numbers of the list, front to back.
    std::vector<WindowNumber> listed() {
        std::vector<WindowNumber> numbers;
        // Held in a variable because the loop walks a value inside it, which a temporary would not
        // keep alive for long enough. A window without a number is listed as 0 rather than left
        // out, so it still upsets the expected order.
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
    // The other application's window shares the bar's level and is still in front of it: the bar
    // goes behind everything at its level.
    EXPECT_THAT(listed(), ElementsAre(menu, overBar, bar)) << "own windows start off screen";

    server.orderFront(first);
    server.orderFront(second);
    EXPECT_THAT(listed(), ElementsAre(menu, second, first, overBar, bar));
    server.orderFront(first);
    EXPECT_THAT(listed(), ElementsAre(menu, first, second, overBar, bar));
    // Both windows are at the status level here, so this only swaps them.
    server.orderBelow(first, second);
    EXPECT_THAT(listed(), ElementsAre(menu, second, first, overBar, bar));
    // Joining the menu lifts first from the status level to the pop-up level, and it stays there
    // after the menu has been closed.
    server.orderAbove(first, menu);
    EXPECT_THAT(listed(), ElementsAre(first, menu, second, overBar, bar)) << "takes the level of the window it joins";
    EXPECT_EQ(server.window(first)->spec.level, WindowLevel::popUpMenu);

    server.close(menu);
    server.orderBelow(second, menu);  // gone: front of its own level
    EXPECT_THAT(listed(), ElementsAre(first, second, overBar, bar));
    server.orderOut(second);
    EXPECT_THAT(listed(), ElementsAre(first, overBar, bar));
    // Ordering out keeps the window's record, marked as off screen; closing removes the record, so
    // looking up the menu finds nothing.
    EXPECT_FALSE(server.window(second)->onScreen);
    EXPECT_FALSE(server.window(menu));
}

TEST_F(SimWindowServerTest, ListsEveryProcessWithGlobalBoundsOwnersAndScriptedFailures) {
    // Adds a window of a further process to the list, at layer 25, between the menu at 101 and the
    // bar at 24.
    desktop.showHiddenBar(true);
    WindowSpec spec = at(WindowLevel::popUpMenu, Rect::make(100, 180, 120, 96));  // screen: top at 276
    spec.title = "Menu";
    spec.alpha = 0.5;
    WindowNumber menu = server.open(other, spec);
    auto list = *server.onScreenWindows();
    ASSERT_EQ(list.size(), 3u);
    // The frame's top is 180 + 96 = 276 up from the bottom, which on a display 300 high is 24 down
    // from the top.
    EXPECT_EQ(list[0], (WindowInfo{menu, 101, other, "Aweson", "Menu", 0.5, Rect::make(100, 24, 120, 96)}));
    EXPECT_EQ(list[1].ownerName, "MenuBarAgent");
    EXPECT_EQ(list[1].layer, 25);
    EXPECT_EQ(list[2], (WindowInfo{*server.barWindow(1), 24, 0, "Window Server", "Menubar", 1.0, Rect::make(0, 0, 400, 24)}));

    server.omitField(menu, WindowField::bounds);
    server.omitField(menu, WindowField::ownerName);
    // The earlier list is a copy, so the omissions show only in a fresh read. Just the named
    // fields go missing; the entry itself and its layer remain.
    list = *server.onScreenWindows();
    EXPECT_FALSE(list[0].bounds);
    EXPECT_FALSE(list[0].ownerName);
    EXPECT_TRUE(list[0].layer);
    desktop.setWindowListReadable(false);
    EXPECT_FALSE(server.onScreenWindows());
    // The failed read counts too: two lists were returned and one was refused.
    EXPECT_EQ(server.listReads(), 3);
}

TEST_F(SimWindowServerTest, HitTestingFindsTheTopmostWindowAndSkipsThoseIgnoringTheMouse) {
    WindowSpec catcher = at(WindowLevel::status, Rect::make(0, 276, 400, 24));  // over the bar
    catcher.ignoresMouseEvents = true;
    WindowNumber cover = server.create(catcher);
    server.orderFront(cover);
    // The point is global, 10 below the top, and so within the cover's strip from 0 to 24. This
    // query reports the topmost window even if it ignores the mouse; mouseTargetAt passes through
    // it to the bar.
    EXPECT_EQ(server.windowNumberAt({50, 10}), cover);
    EXPECT_EQ(server.mouseTargetAt({50, 10}), server.barWindow(1));
    server.setIgnoresMouseEvents(cover, false);
    EXPECT_EQ(server.mouseTargetAt({50, 10}), cover);
    // Nothing lies at this point, and the answer is empty rather than some desktop window.
    EXPECT_EQ(server.windowNumberAt({50, 200}), std::nullopt);
}

TEST_F(SimWindowServerTest, AWindowStaysOnTheSpaceItWasOrderedInOnUnlessItJoinsThemAll) {
    WindowNumber plain = server.create(at(WindowLevel::status));
    WindowSpec everywhere = at(WindowLevel::status);
    everywhere.collectionBehavior = WindowCollection::canJoinAllSpaces;
    WindowNumber all = server.create(everywhere);
    WindowSpec following = at(WindowLevel::status);
    following.collectionBehavior = WindowCollection::moveToActiveSpace;
    WindowNumber follows = server.create(following);
    WindowNumber theirs = server.open(other, at(WindowLevel::normal));
    EXPECT_FALSE(server.isOnActiveSpace(plain)) << "ordered out: on no Space";
    EXPECT_TRUE(server.spacesOf(plain).empty());
    for (auto window : {plain, all, follows}) server.orderFront(window);

    // Switching alone moves no window: even the one that follows the user stays behind until it is
    // ordered front again, which is why the list below holds only the window that joins all Spaces
    // and the bar.
    server.setActiveSpace(2);
    EXPECT_FALSE(server.isOnActiveSpace(plain));
    EXPECT_FALSE(server.isOnActiveSpace(theirs));
    EXPECT_TRUE(server.isOnActiveSpace(all));
    EXPECT_THAT(listed(), ElementsAre(all, *server.barWindow(1))) << "the other Space's windows are neither drawn nor listed";
    EXPECT_THAT(server.spacesOf(plain), ElementsAre(1));
    EXPECT_THAT(server.spacesOf(all), ElementsAre(1, 2));
    // Leaving the screen through a change of Space is recorded as a change of its own, though
    // nobody ordered the window out.
    EXPECT_EQ(server.timeline(plain).back().kind, SimWindowServer::Change::Kind::offScreen);

    // Ordering front again moves only the window that asks to follow the user.
    server.orderFront(plain);
    server.orderFront(follows);
    EXPECT_FALSE(server.isOnActiveSpace(plain));
    EXPECT_TRUE(server.isOnActiveSpace(follows));
    // Ordered out it is on no Space; ordered in again it comes back on its own.
    server.orderOut(plain);
    EXPECT_TRUE(server.spacesOf(plain).empty());
    server.orderFront(plain);
    EXPECT_FALSE(server.isOnActiveSpace(plain));
    EXPECT_FALSE(server.isDrawn(plain));

    server.setActiveSpace(1);
    EXPECT_TRUE(server.isDrawn(theirs));
    EXPECT_EQ(server.timeline(theirs).back().kind, SimWindowServer::Change::Kind::backOnScreen);
    EXPECT_TRUE(server.isDrawn(plain));
    // Following is a move, not a copy: having gone to Space 2, the window is no longer on Space 1.
    EXPECT_FALSE(server.isDrawn(follows));
}

// Whether one of the program's windows can be seen anywhere, and the program told when that
// changes: only windows that paint every pixel of their shape hide what lies under them.
TEST_F(SimWindowServerTest, AWindowIsOccludedOnlyWhereNothingOfItCanBeSeen) {
    const Rect own = Rect::make(100, 100, 120, 80);
    auto opaqueOver = [](Rect frame) {
        WindowSpec spec;
        spec.frame = frame;
        spec.backgroundColour = 0xFF336699;
        return spec;
    };
    struct Case {
        const char* what;
        // An empty function means no cover, which the loop tests before it calls it.
        std::function<WindowSpec()> cover;  // another application's window in front, if any
        bool occluded;
    };
    // Leaves 10 points around the window on each side: x 90 to 230 around 100 to 220, and y 90 to
    // 190 around 100 to 180. The strip case is 125 wide and so ends at 215, leaving 5 points in
    // view.
    const Rect around = Rect::make(90, 90, 140, 100);
    const std::vector<Case> cases{
        {"nothing in front", nullptr, false},
        {"an opaque window over all of it", [&] { return opaqueOver(around); }, true},
        {"an opaque window leaving a strip", [&] { return opaqueOver(Rect::make(90, 90, 125, 100)); }, false},
        {"a translucent window",
         [&] {
             auto spec = opaqueOver(around);
             spec.alpha = 0.9;
             return spec;
         },
         false},
        {"a window with a clear background",
         [&] {
             // The top byte of the colour is its alpha, so 0x80 lets about half of what lies
             // beneath show through.
             auto spec = opaqueOver(around);
             spec.backgroundColour = 0x80336699;
             return spec;
         },
         false},
        {"a titled window whose rounded corners fall on it",
         [&] {
             // With the same frame as the window below, the rounded corners leave its corners
             // visible. With the 10 points around it in the next case, the rounding falls outside
             // the window and hides it entirely.
             auto spec = opaqueOver(own);
             spec.styleMask = WindowStyle::titled;
             return spec;
         },
         false},
        {"a titled window well around it",
         [&] {
             auto spec = opaqueOver(around);
             spec.styleMask = WindowStyle::titled;
             return spec;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowNumber window = server.create(at(WindowLevel::normal, own));
        server.orderFront(window);
        std::optional<WindowNumber> cover;
        // Opened after the window was ordered front, so it lies over it.
        if (c.cover) cover = server.open(other, c.cover());
        EXPECT_EQ(server.isOccluded(window), c.occluded);
        if (cover) server.close(*cover);
        // Occlusion is worked out from the windows present now: once the cover has closed, the
        // window counts as visible again.
        EXPECT_FALSE(server.isOccluded(window));
        server.close(window);
    }
}

TEST_F(SimWindowServerTest, AMiniaturisedOrOffScreenWindowIsOccludedAndTheProgramHearsEachChange) {
    std::vector<std::string> told;
    desktop.defaultCenter().addNotificationObserver(WindowNotification::didChangeOcclusionState,
                                                    [&](const Notification& notification) {
                                                        told.push_back(notification.object.value_or(""));
                                                    });
    WindowNumber window = server.create(at(WindowLevel::normal, Rect::make(100, 100, 120, 80)));
    EXPECT_FALSE(server.isOccluded(window)) << "ordered out, it shows as soon as it is ordered in";
    server.orderFront(window);
    EXPECT_FALSE(server.isOccluded(window));
    server.miniaturize(window);
    EXPECT_TRUE(server.isOccluded(window));
    time.runUntilIdle();
    // Ordering the window in did not change its state, as it was not occluded before either, so
    // miniaturising is the first change told. The notification's object is the window number as
    // text.
    EXPECT_THAT(told, ElementsAre(std::to_string(window)));
    server.orderFront(window);
    EXPECT_FALSE(server.isOccluded(window));
    // The display ends at x 400, so no part of the window is on it.
    server.setFrame(window, Rect::make(1000, 100, 120, 80));
    EXPECT_TRUE(server.isOccluded(window)) << "off every display";
    server.setFrame(window, Rect::make(100, 100, 120, 80));
    time.runUntilIdle();
    // Miniaturised, ordered front, moved off and moved back make four. The last three happened
    // before time ran again, so changes that follow closely are told one by one, not merged.
    EXPECT_EQ(told.size(), 4u);
    // Another application's window changes nothing the program is told.
    const WindowNumber others = server.open(other, at(WindowLevel::normal, Rect::make(0, 0, 20, 20)));
    server.close(others);
    time.runUntilIdle();
    EXPECT_EQ(told.size(), 4u);
}

} // namespace
} // namespace trelis
