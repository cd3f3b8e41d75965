// The program's own windows on the simulated desktop: panels and their place in the stack, Mission
// Control, where clicks go, the single-window query, the timeline and what the compositor draws of
// their layers mid-animation.

#include "platform/Layers.h"
#include "platform/EventSystem.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "sim/SimCaptures.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimWindowServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Differs from twinBehavior in one flag, transient instead of stationary. That flag decides
// whether Mission Control takes the window off the screen.
constexpr std::uint32_t heldBarBehavior =
    WindowCollection::canJoinAllSpaces | WindowCollection::transient | WindowCollection::ignoresCycle;
constexpr std::uint32_t twinBehavior =
    WindowCollection::canJoinAllSpaces | WindowCollection::stationary | WindowCollection::ignoresCycle;

// Pixels are four bytes in blue, green, red, alpha order, so {0, 0, 255, 255} is opaque red.
Bitmap solid(int width, int height, std::array<std::uint8_t, 4> bgra) {
    Bitmap picture = Bitmap::clear(width, height);
    for (std::size_t at = 0; at < picture.bytes.size(); at += 4)
        std::copy(bgra.begin(), bgra.end(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return picture;
}

class SimOwnWindowsTest : public ::testing::Test {
protected:
    // The one display is 400 by 300 points at scale 1 with a 24-point bar. Its height of 300 is
    // what turns a y measured from the top into a screen y measured from the bottom.
    SimOwnWindowsTest() : desktop(runtimeTimeSource()), server(desktop.windowServer()) {
        desktop.addDisplay({1, Rect::make(0, 0, 400, 300), 24, 1});
        other = desktop.launch({0, "com.example.quill", "Quill", std::nullopt, std::nullopt, true});
    }

    // A cover over the bar's stretch x 100…300 (screen frame: y = 300 − 24).
    WindowNumber cover(std::uint32_t behavior, bool ignoresMouse = true) {
        WindowSpec spec;
        spec.level = WindowLevel::status;
        spec.frame = Rect::make(100, 276, 200, 24);
        spec.isPanel = true;
        spec.styleMask = WindowStyle::nonActivatingPanel;
        spec.collectionBehavior = behavior;
        spec.ignoresMouseEvents = ignoresMouse;
        auto number = server.create(spec);
        server.orderFront(number);
        return number;
    }
    // Front to back: the first number is the topmost window, and the bar's own window comes after
    // the covers above it.
    std::vector<WindowNumber> stackOrder() {
        std::vector<WindowNumber> numbers;
        for (const auto& layer : server.stack()) numbers.push_back(layer.state.number);
        return numbers;
    }
    // Posts a press and a release at the same point, then lets the desktop run until idle so that
    // handlers and items have reacted before the caller looks. The point is measured from the
    // display's top, unlike window frames.
    void click(Point at, EventType down = EventType::leftMouseDown, EventType up = EventType::leftMouseUp) {
        InputEvent event;
        event.type = down;
        event.location = at;
        event.clickCount = 1;
        desktop.events().post(TapLocation::hid, EventSource{}, event);
        event.type = up;
        desktop.events().post(TapLocation::hid, EventSource{}, event);
        time.runUntilIdle();
    }

    // Members are initialised in this order, so the virtual clock stands before the constructor
    // passes runtimeTimeSource() to the desktop, and it outlives the desktop on the way out.
    VirtualTime time;
    SimDesktop desktop;
    SimWindowServer& server;
    std::int32_t other = 0;
};

TEST_F(SimOwnWindowsTest, OrderingBelowOrAboveAWindowThatIsGoneFallsBackToTheFrontOfTheLevel) {
    auto ghost = cover(heldBarBehavior);
    auto menu = server.open(other, {.level = WindowLevel::popUpMenu, .frame = Rect::make(120, 150, 100, 140)});
    auto twin = cover(twinBehavior);
    auto catcher = cover(heldBarBehavior, false);

    // The covers were each brought to the front, so front to back they start as catcher, twin,
    // ghost, all behind the menu. This call moves twin behind ghost; the next leaves catcher
    // directly before it.
    server.orderBelow(twin, ghost);
    server.orderAbove(catcher, ghost);
    server.orderBelow(ghost, menu);  // the ghost takes the menu's level, directly below it
    // Moving ghost up to the menu has left catcher behind it, so the catcher must be put above it
    // again. It thereby follows ghost to the menu's level, giving menu, catcher, ghost, twin.
    server.orderAbove(catcher, ghost);
    const auto bar = *server.barWindow(1);
    EXPECT_THAT(stackOrder(), ElementsAre(menu, catcher, ghost, twin, bar));

    server.close(menu);
    server.orderBelow(twin, 999);  // gone: front of its level
    // The catcher keeps the level it took beside the menu even after the menu closes. Twin goes to
    // the front of the lower status level, which is still behind the catcher.
    EXPECT_EQ(stackOrder().front(), catcher);
    EXPECT_EQ(server.window(twin)->spec.level, WindowLevel::status);
    EXPECT_TRUE(server.window(twin)->onScreen);
}

TEST_F(SimOwnWindowsTest, MissionControlTakesTransientWindowsOffScreenAndStationaryOnesStay) {
    auto ghost = cover(heldBarBehavior);
    auto twin = cover(twinBehavior);
    ASSERT_TRUE(server.windowInfo(ghost)->isOnScreen.value());

    desktop.startMissionControl();
    EXPECT_FALSE(server.windowInfo(ghost)->isOnScreen.value());
    EXPECT_TRUE(server.windowInfo(twin)->isOnScreen.value());
    EXPECT_TRUE(server.window(ghost)->onScreen);  // still ordered in: visible to its owner
    auto listed = server.onScreenWindows().value();
    // The list and the single-window query must agree: the ghost is missing here too, though its
    // owner still has it ordered in. The shield window in the same list is the sign that Mission
    // Control is running.
    EXPECT_FALSE(std::ranges::any_of(listed, [&](const WindowInfo& info) { return info.number == ghost; }));
    EXPECT_TRUE(std::ranges::any_of(listed, [](const WindowInfo& info) {
        return info.ownerName == "WindowManager" && info.name == "ExposeShieldWindow";
    }));

    time.runFor(1s);
    desktop.endMissionControl();
    EXPECT_TRUE(server.windowInfo(ghost)->isOnScreen.value());
    // The creation and the first ordering in come earlier in the timeline, so the pair made by
    // Mission Control is read from the end. The two entries lie as far apart as the second that
    // ran between start and end.
    auto changes = server.timeline(ghost);
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[changes.size() - 2].kind, SimWindowServer::Change::Kind::offScreen);
    EXPECT_EQ(changes.back().kind, SimWindowServer::Change::Kind::backOnScreen);
    EXPECT_NEAR(changes.back().at - changes[changes.size() - 2].at, 1.0, 1e-9);
}

TEST_F(SimOwnWindowsTest, AWindowIsOnTheDisplayHoldingMostOfItAndTakesItsScale) {
    desktop.addDisplay({2, Rect::make(400, 0, 800, 600), 24, 2});
    struct Case {
        Rect frame;  // screen points; the first display's top is y = 300
        std::optional<std::uint32_t> display;
        double scale;
    };
    // The second frame spans x 350 to 550: 50 points lie on the first display and 150 on the
    // second, which starts at 400, so it takes scale 2. The third ends at x = -300 and touches
    // neither display, so it has no display and falls back to scale 1.
    const Case cases[] = {
        {Rect::make(100, 276, 200, 24), 1, 1},
        {Rect::make(350, 276, 200, 24), 2, 2},  // mostly on the second display
        {Rect::make(-500, 276, 200, 24), std::nullopt, 1},
    };
    for (const auto& c : cases) {
        WindowSpec spec;
        spec.frame = c.frame;
        auto window = server.create(spec);
        EXPECT_EQ(server.displayOf(window), c.display) << c.frame.minX();
        EXPECT_DOUBLE_EQ(server.backingScale(window), c.scale) << c.frame.minX();
    }
}

TEST_F(SimOwnWindowsTest, TheSingleWindowQueryAnswersForGoneWindowsAndAnUnreadableList) {
    auto ghost = cover(heldBarBehavior);
    server.orderOut(ghost);
    // A window that is ordered out still exists and answers with isOnScreen false; a closed one
    // has no answer at all.
    EXPECT_EQ(server.windowInfo(ghost)->isOnScreen, false);
    server.close(ghost);
    EXPECT_EQ(server.windowInfo(ghost), std::nullopt);
    auto bar = *server.barWindow(1);
    EXPECT_EQ(server.windowInfo(bar)->name, "Menubar");
    desktop.setWindowListReadable(false);
    // The bar's window still exists here, so nullopt does not by itself mean that a window is
    // gone: an unreadable list gives the same answer.
    EXPECT_EQ(server.windowInfo(bar), std::nullopt);
}

TEST_F(SimOwnWindowsTest, AClickGoesToTheTopmostWindowThatTakesTheMouseAndNeverReachesTheBarBeneath) {
    SimItemSpec quill;
    quill.pid = other;
    quill.title = "Quill";
    auto item = desktop.addItem(quill);
    auto frame = *desktop.frameOnMain(item);
    // frameOnMain measures from the display's top, as posted events do, so the item's centre can
    // be clicked without conversion.
    const Point onItem{frame.midX(), frame.midY()};
    WindowSpec spec;
    spec.level = WindowLevel::status;
    spec.frame = Rect::make(0, 276, 400, 24);
    auto ghost = server.create(spec);
    server.orderFront(ghost);
    server.setIgnoresMouseEvents(ghost, true);
    auto catcher = server.create(spec);
    // Both windows cover the whole bar. The ghost below ignores the mouse and the catcher above
    // takes it, so the catcher is the one that should hear the click.
    server.orderAbove(catcher, ghost);
    std::vector<WindowMouseEvent> caught;
    server.setMouseHandler(catcher, [&](const WindowMouseEvent& event) { caught.push_back(event); });

    click(onItem, EventType::rightMouseDown, EventType::rightMouseUp);
    EXPECT_TRUE(desktop.pressedItems().empty());
    // The press and the release each arrive as an event of their own, so one click counts as two.
    ASSERT_EQ(caught.size(), 2u);
    EXPECT_EQ(caught[0].type, EventType::rightMouseDown);
    EXPECT_DOUBLE_EQ(caught[0].location.x, onItem.x);
    EXPECT_DOUBLE_EQ(caught[0].location.y, 300 - onItem.y);  // screen points
    EXPECT_DOUBLE_EQ(caught[0].locationInWindow.x, onItem.x);

    server.setIgnoresMouseEvents(catcher, true);  // covers pass clicks
    // With both covers ignoring the mouse, the click falls through to the item, and the catcher's
    // count stays at the two events from before.
    click(onItem);
    EXPECT_THAT(desktop.pressedItems(), ElementsAre(item));
    EXPECT_EQ(caught.size(), 2u);
}

TEST_F(SimOwnWindowsTest, ATimelineAndSamplesShowAFadeAndTheOrderOfCovers) {
    auto picture = Layer::make();
    picture->setFrame(Rect::make(0, 0, 200, 24));
    picture->setContents(std::make_shared<Bitmap>(solid(200, 24, {0, 0, 255, 255})));
    auto old = cover(0);
    server.setContentLayer(old, picture);
    time.runFor(50ms);
    auto fresh = cover(0);
    server.orderBelow(fresh, old);
    time.runFor(50ms);

    picture->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, 0.34, {0.42, 0, 0.58, 1}), "trelisAlphaFade");
    // The animation changes what is shown only while it runs. Setting the layer's own opacity to 0
    // as well keeps the picture from returning to 1 when the fade ends.
    picture->setOpacity(0);
    const double fadeStart = Layer::currentTime();
    // 0.17 s is half of the 0.34 s fade, and the timing curve is symmetric about its middle, so
    // the opacity there is 0.5 even though the curve is not linear.
    EXPECT_NEAR(server.sample(old, fadeStart + 0.17)->opacity, 0.5, 1e-6);
    time.runFor(340ms);
    EXPECT_DOUBLE_EQ(server.sample(old)->opacity, 0);
    server.orderOut(old);

    std::vector<SimWindowServer::Change::Kind> kinds;
    for (const auto& change : server.timeline(fresh)) kinds.push_back(change.kind);
    using Kind = SimWindowServer::Change::Kind;
    // The fresh cover is ordered in twice: cover() brings it to the front, then orderBelow moves
    // it behind the old one. Each move is a change of its own.
    EXPECT_THAT(kinds, ElementsAre(Kind::created, Kind::orderedIn, Kind::orderedIn));
    EXPECT_EQ(server.timeline(fresh).back().stackIndex, 1u);  // directly below the old cover
    // The old cover's last change is its ordering out. From the fresh cover's creation to that
    // point run 50 ms and then the 340 ms fade, 0.39 s together.
    EXPECT_NEAR(server.timeline(old).back().at - server.timeline(fresh).front().at, 0.39, 1e-9);
}

TEST_F(SimOwnWindowsTest, CapturesDrawLayersWithTheirPresentationValuesAndMasks) {
    auto content = Layer::make();
    content->setFrame(Rect::make(0, 0, 200, 24));
    auto picture = Layer::make();
    picture->setFrame(Rect::make(0, 0, 200, 24));
    picture->setContents(std::make_shared<Bitmap>(solid(200, 24, {0, 0, 255, 255})));
    content->addSublayer(picture);
    auto ghost = cover(0);
    server.setContentLayer(ghost, content);
    // Composes the window anew at each call, so the same expression shows the layers as they stand
    // at the current virtual time.
    auto alone = [&] { return *SimCompositor::composeWindow(desktop, ghost); };

    EXPECT_EQ(alone().pixel(10, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));

    picture->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, 1), "trelisAlphaFade");
    picture->setOpacity(0);
    time.runFor(500ms);
    // Half of the one-second fade has run, so alpha is about 0.5 × 255 = 127.5; the tolerance of 1
    // allows for rounding either way.
    EXPECT_NEAR(alone().pixel(10, 10)[3], 128, 1);
    // This brings the time to 1.1 s, past the end of the animation, so the layer's own opacity of
    // 0 now counts.
    time.runFor(600ms);
    EXPECT_EQ(alone().pixel(10, 10)[3], 0);

    // A two-part mask: the left part opaque, the right part faded to 0.
    picture->setOpacity(1);
    auto mask = Layer::make();
    mask->setFrame(content->bounds());
    auto left = Layer::make();
    left->setFrame(Rect::make(0, 0, 120, 24));
    left->setBackgroundColour(0xFF000000);
    auto right = Layer::make();
    right->setFrame(Rect::make(120, 0, 80, 24));
    right->setBackgroundColour(0xFF000000);
    // The colour is as opaque as the left part's; the layer's opacity alone makes this part of the
    // mask hide the picture.
    right->setOpacity(0);
    mask->addSublayer(left);
    mask->addSublayer(right);
    picture->setMask(mask);
    auto masked = alone();
    // x = 60 lies in the left part, 0 to 120, and keeps the picture's full alpha; x = 160 lies in
    // the right part, 120 to 200, and loses it.
    EXPECT_EQ(masked.pixel(60, 10)[3], 255);
    EXPECT_EQ(masked.pixel(160, 10)[3], 0);
    // The mask sits on a sublayer, not on the window's content layer, and the sample still reports
    // the window as masked.
    EXPECT_TRUE(server.sample(ghost)->masked);
}

} // namespace
} // namespace trelis
