// Titled windows as the simulated window server draws them and lets the pointer use them: a
// title bar with the close, miniaturise and zoom buttons the style allows, rounded corners and a
// shadow; a click on the close button closes the window as its own close does, and a drag of a
// resizable window's edge resizes it.

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimWindowServer.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

class SimWindowFramesTest : public ::testing::Test {
protected:
    SimWindowFramesTest() : desktop(runtimeTimeSource()) { desktop.addDisplay({1, Rect::make(0, 0, 800, 600), 24, 1}); }

    // A window of the program at global (100, 300)-(400, 500), its content white.
    WindowNumber open(std::uint32_t style, bool shadow) {
        WindowSpec spec;
        spec.frame = Rect::make(100, 100, 300, 200);
        spec.title = "Sample";
        spec.styleMask = style;
        spec.hasShadow = shadow;
        spec.opaque = true;
        spec.backgroundColour = 0xFFFFFFFF;
        const auto window = desktop.windowServer().create(spec);
        desktop.windowServer().orderFront(window);
        return window;
    }

    std::array<std::uint8_t, 4> at(double x, double y) {
        auto picture = SimCompositor::compose(desktop, SimCompositor::Request{1, {}, 0, 0, 0, {}});
        return picture->pixel(static_cast<int>(x), static_cast<int>(y));
    }

    void click(Point global) {
        desktop.events().userEvent({.type = EventType::leftMouseDown, .location = global, .clickCount = 1});
        desktop.events().userEvent({.type = EventType::leftMouseUp, .location = global, .clickCount = 1});
        time.runUntilIdle();
    }

    VirtualTime time;
    SimDesktop desktop;
};

constexpr std::uint32_t fullSize = WindowStyle::titled | WindowStyle::fullSizeContentView;

TEST_F(SimWindowFramesTest, ATitledWindowShowsTheButtonsItsStyleAllows) {
    open(fullSize | WindowStyle::closable | WindowStyle::miniaturizable, false);
    // Over the content's top left: red close, yellow miniaturise, grey zoom (not resizable).
    const auto close = at(120, 314), miniaturize = at(140, 314), zoom = at(160, 314);
    EXPECT_GT(close[2], 200);
    EXPECT_LT(close[1], 130);
    EXPECT_GT(miniaturize[2], 200);
    EXPECT_GT(miniaturize[1], 150);
    EXPECT_LT(miniaturize[0], 100);
    EXPECT_NEAR(zoom[0], zoom[2], 8) << "grey";
    EXPECT_LT(zoom[0], 235);
    // The content goes on beside them.
    EXPECT_EQ(at(250, 314), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(SimWindowFramesTest, AWindowWithoutATitleHasNoButtonsNorRoundedCorners) {
    open(WindowStyle::borderless, false);
    EXPECT_EQ(at(120, 314), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(100, 300), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST_F(SimWindowFramesTest, ATitleBarAboveTheContentCarriesTheTitle) {
    open(WindowStyle::titled | WindowStyle::closable, false);
    // The bar stands above the content: its close button 14 pt above the content's top.
    const auto close = at(120, 286);
    EXPECT_GT(close[2], 200);
    EXPECT_LT(close[1], 130);
    EXPECT_EQ(at(120, 314), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    // The title's ink in the middle of the bar.
    int dark = 0;
    for (int x = 220; x < 280; ++x)
        for (int y = 276; y < 296; ++y) dark += at(x, y)[0] < 120;
    EXPECT_GT(dark, 20);
}

TEST_F(SimWindowFramesTest, CornersAreRoundedAndTheShadowFollowsTheFlag) {
    const auto before = at(250, 506);
    const auto window = open(fullSize | WindowStyle::closable, false);
    EXPECT_NE(at(101, 301), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << "the corner shows what lies behind";
    EXPECT_EQ(at(250, 506), before) << "no shadow without the flag";
    desktop.windowServer().close(window);
    open(fullSize | WindowStyle::closable, true);
    const auto shaded = at(250, 506);
    EXPECT_LT(shaded[1] + 10, before[1]) << "a shadow under the window";
}

// A borderless window that keeps a clear margin beside its material (the panel's strip for its
// column grip) casts its shadow around the material: the margin is shaded like the desktop
// around it, not left as a bright band inside the shadow.
TEST_F(SimWindowFramesTest, ABorderlessWindowsShadowFallsAroundItsMaterialAlsoOverItsClearMargin) {
    const auto before = at(112, 400);
    WindowSpec spec;
    spec.frame = Rect::make(100, 100, 300, 200);
    spec.hasShadow = true;
    spec.opaque = false;
    spec.backdrops = {WindowBackdrop{Rect::make(20, 0, 280, 200), 12, 10}};
    desktop.windowServer().orderFront(desktop.windowServer().create(spec));
    const auto margin = at(112, 400);
    EXPECT_LT(margin[1] + 10, before[1]) << "the clear margin lies in the material's shadow";
}

TEST_F(SimWindowFramesTest, ClickingTheCloseButtonClosesTheWindowAsItsOwnCloseDoes) {
    ViewWindowOptions options;
    options.title = "Sample";
    options.styleMask = fullSize | WindowStyle::closable;
    ViewWindow window(desktop.services(), options, Views::text("Hello").frame(300, 200));
    window.setFrame(Rect::make(100, 100, 300, 200));
    int willClose = 0;
    window.onWillClose = [&] { ++willClose; };
    window.makeKeyAndOrderFront();
    time.runUntilIdle();
    ASSERT_TRUE(window.isVisible());
    // Miniaturise and zoom are not in its style: clicks there do nothing.
    click({140, 314});
    click({160, 314});
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMiniaturized());
    click({120, 314});
    EXPECT_EQ(willClose, 1);
    EXPECT_TRUE(window.isClosed());
    const auto left = desktop.windowServer().window(window.window());
    EXPECT_TRUE(!left || !left->onScreen);
}

TEST_F(SimWindowFramesTest, ClickingTheMiniaturizeButtonPutsTheWindowInTheDock) {
    const auto window = open(fullSize | WindowStyle::closable | WindowStyle::miniaturizable, false);
    // A press that leaves the button before it comes up does nothing.
    desktop.events().userEvent({.type = EventType::leftMouseDown, .location = {140, 314}, .clickCount = 1});
    desktop.events().userEvent({.type = EventType::leftMouseUp, .location = {200, 400}, .clickCount = 1});
    time.runUntilIdle();
    EXPECT_FALSE(desktop.windowServer().isMiniaturized(window));
    click({140, 314});
    EXPECT_TRUE(desktop.windowServer().isMiniaturized(window));
}

// The pointer grabs a resizable window's edge just outside it: the right edge dragged in stops at
// the window's least width, the bottom one dragged down makes it taller, and the content is laid
// out at the new size. A window that is not resizable keeps its size.
TEST_F(SimWindowFramesTest, DraggingAResizableWindowsEdgeResizesItNoSmallerThanItsLeastSize) {
    const auto drag = [&](Point from, Point to) {
        desktop.events().userEvent({.type = EventType::leftMouseDown, .location = from, .clickCount = 1});
        desktop.events().userEvent({.type = EventType::leftMouseDragged, .location = {(from.x + to.x) / 2, (from.y + to.y) / 2}});
        desktop.events().userEvent({.type = EventType::leftMouseDragged, .location = to});
        desktop.events().userEvent({.type = EventType::leftMouseUp, .location = to, .clickCount = 1});
        time.runUntilIdle();
    };
    for (const bool resizable : {true, false}) {
        SCOPED_TRACE(resizable);
        ViewWindowOptions options;
        options.title = "Sample";
        options.styleMask = fullSize | WindowStyle::closable | (resizable ? WindowStyle::resizable : 0);
        options.minimumSize = {240, 150};
        options.contentSize = Size{300, 200};
        ViewWindow window(desktop.services(), options, Views::rectangle().frame(FrameSpec{.maxWidth = 4000, .maxHeight = 4000}));
        window.setFrame(Rect::make(100, 100, 300, 200));
        window.makeKeyAndOrderFront();
        time.runUntilIdle();
        // Global points run down from the display's top: the window spans x 100–400, y 300–500.
        drag({402, 400}, {302, 400});
        EXPECT_EQ(window.frame(), resizable ? Rect::make(100, 100, 240, 200) : Rect::make(100, 100, 300, 200));
        EXPECT_EQ(window.content().laidOut().frame.width(), resizable ? 240 : 300);
        drag({200, 502}, {200, 552});
        EXPECT_EQ(window.frame(), resizable ? Rect::make(100, 50, 240, 250) : Rect::make(100, 100, 300, 200));
        EXPECT_EQ(window.content().laidOut().frame.height(), resizable ? 250 : 200);
        window.close();
        time.runUntilIdle();
    }
}

TEST_F(SimWindowFramesTest, AWindowWithoutAListenerIsClosedByItsCloseButton) {
    const auto window = open(fullSize | WindowStyle::closable, false);
    click({120, 314});
    EXPECT_FALSE(desktop.windowServer().window(window));
}

} // namespace
} // namespace trelis
