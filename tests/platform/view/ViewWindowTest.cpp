// The program's own windows on the simulated desktop: application windows and panels, popovers,
// tooltips and alerts, read through Accessibility and operated through the pointer and keyboard.

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/ViewAlert.h"
#include "platform/view/ViewPopover.h"
#include "platform/view/ViewTooltip.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimWindowServer.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewWindowTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using test::FoundView;

// Virtual key codes, which name a key on the keyboard and not a character; typeKey puts them into
// InputEvent::keyCode unchanged.
constexpr std::int64_t returnKey = 36;
constexpr std::int64_t escapeKey = 53;

// Leaving out contentSize keeps the option empty. The popover and tooltip tests pass 300 × 200 so
// that their anchors have room around them.
ViewWindowOptions titled(std::string title, std::optional<Size> contentSize = std::nullopt) {
    ViewWindowOptions options;
    options.title = std::move(title);
    options.contentSize = contentSize;
    return options;
}

// Inside this namespace the class hides the shared fixture of the same name, so the base has to be
// written test::ViewWindowTest. TEST_F bodies are classes derived from this one, and C++ does not
// let them reach protected members through a plain ViewWindowTest&, hence the public section.
class ViewWindowTest : public test::ViewWindowTest {
public:
    ViewWindowTest() : test::ViewWindowTest(Rect::make(100, 300, 300, 200)) {}
    // The alert's cases reach them through a reference to the fixture.
    using test::ViewWindowTest::driver;
    using test::ViewWindowTest::element;

    // A key goes down and up through the event pipeline, as a person types it.
    void typeKey(std::int64_t keyCode) {
        // Waiting inside the loop lets the key-down be handled in full before the key-up is
        // posted.
        for (EventType type : {EventType::keyDown, EventType::keyUp}) {
            InputEvent event;
            event.type = type;
            event.keyCode = keyCode;
            // The event names no window. Which window gets it is left to the desktop's routing,
            // and AKeyReachesOnlyTheKeyWindow depends on that.
            desktop.events().post(TapLocation::hid, EventSource{}, event);
            driver.waitForIdle();
        }
    }

    // A click on the desktop's wallpaper, where no window stands.
    void clickAt(Point global) {
        // It takes a bare point instead of a found view, so it works where Accessibility has no
        // element to press; the popover test also uses it to click inside the popover. The pointer
        // is moved there first, so its position agrees with the location the button events carry.
        driver.moveTo(global);
        for (EventType type : {EventType::leftMouseDown, EventType::leftMouseUp}) {
            InputEvent event;
            event.type = type;
            event.location = global;
            event.clickCount = 1;
            desktop.events().post(TapLocation::hid, EventSource{}, event);
            driver.waitForIdle();
        }
    }

    // The tests look up "General" and "Launch at login" by these exact texts, so changing either
    // breaks the lookups.
    static View settingsView() {
        return Views::vStack({Views::text("General"), Views::toggle("Launch at login", false, [](bool) {})}).padding(20);
    }
};

// Runs the same window through two main screens. The window is built anew for each case, after the
// key display is set, so its size and place owe nothing to the case before.
TEST_F(ViewWindowTest, AnApplicationWindowFitsItsContentAndStandsCentredOnTheMainScreen) {
    desktop.addDisplay({2, Rect::make(800, 0, 1000, 700), 30, 1});
    struct Case {
        const char* name;
        std::optional<std::uint32_t> keyDisplay;  // where the key window stands: the main screen
        Rect visible;                             // that screen's visible frame, screen points
    };
    // Visible frames count y upward. The second display shares its top edge with the first but is
    // 700 high, so its bottom lies at -100, below the first one's 0; the 30 given to addDisplay
    // comes off the height, 700 - 30 = 670.
    const Case cases[] = {
        {"the first display", std::nullopt, Rect::make(0, 0, 800, 576)},
        {"a second display holding the key window", 2, Rect::make(800, -100, 1000, 670)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setKeyWindowDisplay(c.keyDisplay);
        ViewWindowOptions options;
        options.title = "Settings";
        // The two minimums pull different ways: 400 is wider than the content needs and must win,
        // while 10 is lower than the content and must give way to the fitted height.
        options.minimumSize = {400, 10};
        ViewWindow window(desktop.services(), options, settingsView());
        // An empty proposal asks the content for its own preferred size. That may be fractional,
        // so the expected window height is rounded up to a whole point and nothing is cut off.
        const Size fitted = window.content().sizeThatFits({});
        EXPECT_EQ(window.frame().width(), 400) << "no narrower than its minimum";
        EXPECT_EQ(window.frame().height(), std::ceil(fitted.height)) << "as tall as its content";
        window.center();
        window.makeKeyAndOrderFront();
        driver.waitForIdle();
        EXPECT_EQ(window.frame().midX(), c.visible.midX());
        // The middles are 288 and 235 here. A window of odd height centred on them would start on
        // a half point, and the tolerance allows that to be rounded. Across, 400 points centred on
        // 400 or 1300 start at a whole 200 or 1100, so the check above is exact.
        EXPECT_NEAR(window.frame().midY(), c.visible.midY(), 0.5);
        EXPECT_TRUE(window.isVisible());
        const auto state = desktop.windowServer().window(window.window());
        ASSERT_TRUE(state);
        EXPECT_EQ(state->spec.title, "Settings");
        EXPECT_EQ(state->spec.collectionBehavior, WindowCollection::moveToActiveSpace);
        EXPECT_TRUE(driver.find("AXCheckBox", "Launch at login")) << "readable through Accessibility";
    }
}

// The callbacks append to one list, so the final comparison checks their order and number as well
// as that they fired. An additional or repeated callback fails the test too.
TEST_F(ViewWindowTest, AnApplicationWindowsCallbacksFireAsItBecomesKeyMovesScreensAndCloses) {
    desktop.addDisplay({2, Rect::make(800, 0, 800, 600), 24, 1});
    std::vector<std::string> heard;
    ViewWindowOptions options;
    options.title = "Settings";
    auto window = std::make_unique<ViewWindow>(desktop.services(), options, settingsView());
    window->onDidBecomeKey = [&] { heard.push_back("key"); };
    window->onDidResignKey = [&] { heard.push_back("resign"); };
    window->onDidChangeScreen = [&] { heard.push_back("screen"); };
    window->onWillClose = [&] { heard.push_back("close"); };
    // Placed wholly on the first display before it is shown. The expected list holds a single
    // "screen", so this first placement must not count as a change of screen.
    window->setFrame(Rect::make(100, 100, 300, 200));
    window->makeKeyAndOrderFront();
    driver.waitForIdle();
    EXPECT_TRUE(window->isKey());
    EXPECT_TRUE(window->isMain());

    // Making a second window key is what takes key status from the first and yields "resign". This
    // window has no callbacks set, so it adds nothing to the list.
    ViewWindow other(desktop.services(), options, settingsView());
    other.makeKeyAndOrderFront();
    driver.waitForIdle();
    EXPECT_FALSE(window->isKey());
    // A click in the first window makes it key again.
    driver.press(element("AXStaticText", "General"));
    EXPECT_TRUE(window->isKey());

    // The second display spans x from 800 to 1600, so a frame from 900 to 1200 lies entirely on
    // it.
    window->setFrame(Rect::make(900, 100, 300, 200));  // now on the second display
    driver.waitForIdle();
    EXPECT_EQ(window->screen(), 2u);

    // Closing twice must report "close" once. The window is key at this point, yet the expected
    // list ends in "screen", "close": closing it adds no further "resign".
    window->close();
    window->close();
    driver.waitForIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"key", "resign", "key", "screen", "close"}));
    // The ViewWindow object outlives its closing and still gives its old number, which the window
    // server must no longer know.
    EXPECT_FALSE(desktop.windowServer().window(window->window())) << "released when closed";
}

// Key and main are separate states: the panel takes the keyboard while the window under it stays
// main. Miniaturising then takes main status and visibility away, and makeKeyAndOrderFront alone
// must bring the window back.
TEST_F(ViewWindowTest, ANonActivatingPanelBecomesKeyButLeavesTheMainWindowAndAMiniaturisedWindowLeavesTheScreen) {
    ViewWindow main(desktop.services(), titled("Main"), settingsView());
    main.makeKeyAndOrderFront();
    ViewWindowOptions panelOptions;
    panelOptions.isPanel = true;
    panelOptions.styleMask = WindowStyle::nonActivatingPanel;
    panelOptions.level = WindowLevel::floating;
    ViewWindow panel(desktop.services(), panelOptions, Views::text("Panel").padding(8));
    panel.makeKeyAndOrderFront();
    driver.waitForIdle();
    EXPECT_TRUE(panel.isKey());
    EXPECT_FALSE(panel.isMain());
    EXPECT_TRUE(main.isMain());
    EXPECT_EQ(desktop.windowServer().window(panel.window())->spec.level, WindowLevel::floating);

    main.miniaturize();
    driver.waitForIdle();
    EXPECT_TRUE(main.isMiniaturized());
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(main.isMain());
    // No wait follows, so the two checks below require the window's own state to change within the
    // call.
    main.makeKeyAndOrderFront();
    EXPECT_FALSE(main.isMiniaturized());
    EXPECT_TRUE(main.isVisible());
}

// Each case goes through the same clicks, inside, on another window and on the wallpaper; only the
// expected outcome depends on closesOnOutsideClick.
TEST_F(ViewWindowTest, APopoverOpensAnchoredToItsViewAndClosesOnAnOutsideClickUnlessThatIsOff) {
    struct Case {
        const char* name;
        ViewEdge edge;
        bool closesOnOutsideClick;
    };
    const Case cases[] = {
        {"below, transient", ViewEdge::bottom, true},
        {"beside, transient", ViewEdge::trailing, true},
        {"below, closed only by its owner", ViewEdge::bottom, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ViewPopover> popover;
        ViewWindow window(desktop.services(), titled("Sample", Size{300, 200}),
                          Views::vStack({Views::button("Details", [&] {}).accessibilityIdentifier("details"),
                                         Views::spacer(), Views::text("Elsewhere")}));
        window.setFrame(Rect::make(100, 200, 300, 200));
        window.makeKeyAndOrderFront();
        driver.waitForIdle();
        // Counts onClose calls over the whole case, so a popover that reports its closing twice is
        // caught at the end.
        int closes = 0;
        popover = std::make_unique<ViewPopover>(desktop.services(), Views::text("Battery 80%"),
                                                PopoverOptions{c.edge, c.closesOnOutsideClick});
        popover->onClose = [&] { ++closes; };
        // The anchor is found by the accessibility identifier given to the button, within the
        // content of the presenting window.
        popover->show(window.content(), "details");
        driver.waitForIdle();

        const FoundView anchor = element("AXButton", "Details");
        const FoundView inside = element("AXStaticText", "Battery 80%");
        // Global points, y down: below the anchor means a larger y.
        if (c.edge == ViewEdge::bottom) {
            EXPECT_EQ(inside.frame.minY() > anchor.frame.maxY(), true);
            EXPECT_NEAR(inside.frame.midX(), anchor.frame.midX(), 1);
        } else {
            EXPECT_GT(inside.frame.minX(), anchor.frame.maxX());
            EXPECT_NEAR(inside.frame.midY(), anchor.frame.midY(), 1);
        }
        // This has to come before the outside clicks, since a transient popover is gone after the
        // first of those.
        clickAt({inside.frame.midX(), inside.frame.midY()});
        EXPECT_TRUE(popover->isShown()) << "a click inside keeps it";

        driver.press(element("AXStaticText", "Elsewhere"));  // another of the program's windows
        EXPECT_EQ(popover->isShown(), !c.closesOnOutsideClick);
        // The point lies right of the window, which spans x from 100 to 400. For a transient
        // popover, already closed by the press before, this checks that it stays closed; for the
        // other it is a second kind of outside click to withstand.
        clickAt({700, 500});  // the wallpaper
        EXPECT_EQ(popover->isShown(), !c.closesOnOutsideClick);
        EXPECT_EQ(driver.find("AXStaticText", "Battery 80%").has_value(), !c.closesOnOutsideClick);

        // For the transient cases this is a close of something already closed and must not call
        // onClose again; for the last case it is the close that counts. Either way the total is 1.
        popover->close();
        driver.waitForIdle();
        EXPECT_FALSE(driver.find("AXStaticText", "Battery 80%"));
        EXPECT_EQ(closes, 1);
    }
}

// A popover is a rounded body with an arrow at its anchor, clear around both, the content at its
// own inset, in the presenting window's appearance and accent: read in the popover window's own
// picture (alpha included).
TEST_F(ViewWindowTest, APopoverIsRoundedWithAnArrowAtItsAnchorAndTakesThePresentingWindowsLook) {
    // Alpha, red, green, blue from the highest byte down: 9A red, 4C green, D6 blue, as the swatch
    // checks at the end expect.
    constexpr std::uint32_t purple = 0xFF9A4CD6;
    ViewEnvironment look;
    look.scheme = ColourScheme::dark;
    look.accent = purple;
    // The look is given to the presenting window alone and never to the popover, so dark body and
    // purple swatch can only show if the popover takes them over from it.
    auto presenting = open(Views::vStack({Views::button("Details", [] {}).accessibilityIdentifier("details"), Views::spacer()}),
                           look);
    // The content's own 10 pt inset is the only margin; its swatch takes the accent.
    ViewPopover popover(desktop.services(),
                        Views::hStack({Views::text("Battery"), Views::rectangle(ViewColour::of(ViewColour::Role::accent)).frame(40, 20)})
                            .padding(10),
                        PopoverOptions{ViewEdge::bottom, true});
    popover.show(*presenting, "details");
    driver.waitForIdle();
    ASSERT_TRUE(popover.window());
    const Rect frame = popover.frame();
    const auto picture = SimCompositor::composeWindow(desktop, *popover.window());
    ASSERT_TRUE(picture);
    // Picture pixels per window point. The samples below are given in points and multiplied by
    // this, so they hold at any display scale.
    const double scale = picture->width / frame.width();
    const auto pixel = [&](double x, double y) {  // window points from the top left
        return picture->pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };
    const auto alpha = [&](double x, double y) { return pixel(x, y)[3]; };
    // The arrow takes up this much at the top of the window, so the body starts at y = arrow and
    // samples inside the body add it.
    const double arrow = ViewPopover::arrowLength;
    // The arrow's tip stands at the anchor's middle, on the side facing it; beside it is clear.
    const FoundView anchor = element("AXButton", "Details");
    EXPECT_NEAR(frame.midX(), anchor.frame.midX(), 1);
    // (Only the body's soft shadow lies where it is clear.)
    EXPECT_GT(alpha(frame.width() / 2, 1), 200) << "the arrow's tip";
    // Twenty points to the side is past the arrow's slope, both at its tip here and half way down
    // it in the next check.
    EXPECT_LT(alpha(frame.width() / 2 - 20, 1), 64) << "beside the arrow";
    EXPECT_LT(alpha(frame.width() / 2 - 20, arrow / 2), 64);
    // Round corners: the body's corner pixel is clear, a little inside it is filled.
    EXPECT_LT(alpha(0.5, arrow + 0.5), 128);
    EXPECT_LT(alpha(frame.width() - 0.5, frame.height() - 0.5), 128);
    EXPECT_EQ(alpha(6, arrow + 6), 255);
    EXPECT_EQ(alpha(frame.width() / 2, arrow + 1), 255) << "the arrow joins the body";
    // The dark scheme's body.
    const auto body = pixel(4, frame.height() / 2);
    // The sample lies 4 points in, within the content's 10 point inset, so only the body's fill is
    // read. The limit is 240 over three channels, an average below 80 of 255.
    EXPECT_LT(body[0] + body[1] + body[2], 3 * 0x50);
    // The content stands at its own inset, not at a second one the popover adds.
    const FoundView text = element("AXStaticText", "Battery");
    EXPECT_NEAR(text.frame.minX() - frame.minX(), 10, 0.5);
    // The row is as tall as the taller of the text and the 20 point swatch, plus 10 above and
    // below. A text of 16 points gives 20 + 20 = 40; one of 24 gives 44.
    EXPECT_NEAR(frame.height() - arrow, text.frame.height() > 20 ? text.frame.height() + 20 : 40, 0.5);
    // The swatch in the presenting window's accent, not the system blue (blue, green, red in memory).
    const auto swatch = pixel(frame.width() - 10 - 20, arrow + 20);
    // The sampled point is the swatch's middle: from the right edge 10 of inset and half of its 40
    // width, from the body's top 10 of inset and half of its 20 height.
    EXPECT_NEAR(swatch[2], 0x9A, 2);
    EXPECT_NEAR(swatch[1], 0x4C, 2);
    EXPECT_NEAR(swatch[0], 0xD6, 2);
}

TEST_F(ViewWindowTest, ATooltipShowsAfterTheHoverDelayAndGoesWhenThePointerLeaves) {
    ViewWindow window(desktop.services(), titled("Sample", Size{300, 200}),
                      Views::vStack({Views::symbol("wifi").help("Wi-Fi is on"), Views::text("Plain")}));
    window.setFrame(Rect::make(100, 200, 300, 200));
    window.makeKeyAndOrderFront();
    driver.waitForIdle();
    const FoundView icon = element("AXImage", "wifi");
    driver.hover(icon);
    // Virtual time stops 100 ms short of the delay, and the next step lands exactly on it, so the
    // tooltip must be there at the delay itself and not some time after.
    time.runFor(ViewTooltip::hoverDelay - 100ms);
    EXPECT_FALSE(driver.find("AXStaticText", "Wi-Fi is on")) << "not before the delay";
    time.runFor(100ms);
    const auto tip = driver.find("AXStaticText", "Wi-Fi is on");
    ASSERT_TRUE(tip);
    EXPECT_GT(tip->frame.minY(), icon.frame.maxY()) << "under the view";

    // "Plain" has no help text. The long run covers both a tooltip that is slow to leave and one
    // that would wrongly come back.
    driver.hover(element("AXStaticText", "Plain"));
    time.runFor(5s);
    EXPECT_FALSE(driver.find("AXStaticText", "Wi-Fi is on"));
}

TEST_F(ViewWindowTest, AnAlertsDefaultButtonAnswersReturnAndThePointerCanChooseAnother) {
    struct Case {
        const char* name;
        // The action takes the fixture as a parameter because the table is built before any alert
        // is open; it runs later, once the alert is up.
        std::function<void(ViewWindowTest&)> act;
        int answer;
    };
    const Case cases[] = {
        {"Return", [](ViewWindowTest& t) { t.typeKey(returnKey); }, 0},
        {"the pointer on Later", [](ViewWindowTest& t) { t.driver.press(t.element("AXButton", "Later")); }, 1},
        {"Escape on Cancel", [](ViewWindowTest& t) { t.typeKey(escapeKey); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty until the alert is answered. An empty optional is unequal to 0, so an unanswered
        // alert cannot pass for a choice of the first button.
        auto chosen = std::make_shared<std::optional<int>>();
        // The task stays suspended in ask until a button is chosen, which leaves the test free to
        // operate the alert from outside.
        auto asking = spawn(RunLoop::main(), [this, chosen]() -> Task<void> {
            AlertContent content;
            content.messageText = "Relaunch to apply the change?";
            content.informativeText = "Ambrel needs a moment.";
            // The answer is the button's index in this list: Return gives 0, "Later" 1, and Escape
            // gives 2 for "Cancel". Reordering the titles changes the expected answers.
            content.buttons = {"Relaunch Now", "Later", "Cancel"};
            View accessory = Views::text("10").frame(80, 24).accessibilityIdentifier("delay");
            *chosen = co_await ViewAlert::ask(desktop.services(), std::move(content), std::move(accessory));
        });
        driver.waitForIdle();
        EXPECT_TRUE(driver.find("AXStaticText", "Relaunch to apply the change?"));
        EXPECT_TRUE(driver.find("AXStaticText", "Ambrel needs a moment."));
        EXPECT_TRUE(driver.findIdentifier("delay")) << "the accessory";
        const auto key = desktop.windowServer().keyWindow();
        ASSERT_TRUE(key);
        EXPECT_EQ(desktop.windowServer().window(*key)->spec.level, WindowLevel::modalPanel);
        c.act(*this);
        EXPECT_EQ(*chosen, c.answer);
        EXPECT_FALSE(driver.find("AXButton", "Relaunch Now")) << "the alert has closed";
    }
}

// An alert's title strip is the system's chrome: dark on a dark desktop and light on a light one,
// as the alert's own content is, read from the screen the user sees.
TEST_F(ViewWindowTest, AnAlertsTitleStripTakesTheSystemsAppearance) {
    struct Case {
        const char* name;
        SimAppearance appearance;
        bool dark;
    };
    for (const Case& c : {Case{"light", SimAppearance::light, false}, Case{"dark", SimAppearance::dark, true}}) {
        SCOPED_TRACE(c.name);
        // Set before the alert is asked for, so the alert is created under the appearance being
        // tested.
        desktop.setAppearance(c.appearance);
        auto asking = spawn(RunLoop::main(), [this]() -> Task<void> {
            AlertContent content;
            content.messageText = "Forget the saved layout?";
            content.buttons = {"Forget", "Cancel"};
            co_await ViewAlert::ask(desktop.services(), std::move(content));
        });
        driver.waitForIdle();
        const auto key = desktop.windowServer().keyWindow();
        ASSERT_TRUE(key);
        std::optional<Rect> strip;
        // The title bar is worked out from the key window's bounds in the window stack, and the
        // result stays empty if that window has none.
        for (const auto& layer : desktop.windowServer().stack())
            if (layer.state.number == *key) strip = SimWindowServer::titleBar(layer.state.spec, layer.bounds);
        ASSERT_TRUE(strip) << "the alert is a titled window";
        // Points of the strip are used below as pixel positions without scaling, unlike in the
        // popover test, so this picture has to have one pixel to a point.
        const auto screen = test::screenPicture(desktop, 1);
        ASSERT_TRUE(screen);
        // Right of the centred title and clear of the buttons at the left end.
        const auto pixel = screen->pixel(static_cast<int>(strip->maxX() - 14), static_cast<int>(strip->midY()));
        const int brightness = (pixel[0] + pixel[1] + pixel[2]) / 3;
        EXPECT_EQ(brightness < 100, c.dark) << "strip brightness " << brightness;
        // Dismisses the alert through "Cancel", so the next case starts with no alert on the
        // screen.
        typeKey(escapeKey);
        EXPECT_FALSE(driver.find("AXButton", "Forget")) << "the alert has closed";
    }
}

// Both buttons answer the same default-action shortcut, so only the key status of their windows
// decides which counter moves.
TEST_F(ViewWindowTest, AKeyReachesOnlyTheKeyWindow) {
    int first = 0, second = 0;
    ViewWindow a(desktop.services(), titled("A"), Views::button("A", [&] { ++first; }).keyboardShortcut(KeyboardShortcut::defaultAction));
    ViewWindow b(desktop.services(), titled("B"), Views::button("B", [&] { ++second; }).keyboardShortcut(KeyboardShortcut::defaultAction));
    a.makeKeyAndOrderFront();
    // This brings the second window to the front without making it key. Being frontmost must not
    // be enough to receive Return.
    b.orderFrontRegardless();
    driver.waitForIdle();
    typeKey(returnKey);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // The second window is still on the screen but does not inherit key status, so this Return
    // must reach neither button.
    a.orderOut();
    typeKey(returnKey);
    EXPECT_EQ(first, 1) << "no window is key once the key window has left the screen";
    EXPECT_EQ(second, 0);
}

} // namespace
} // namespace trelis
