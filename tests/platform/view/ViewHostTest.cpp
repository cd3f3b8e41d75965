// A window of the program showing views on the simulated desktop, operated and read the way a
// person and an assistive reader would: through the pointer and the event pipeline, and through
// Accessibility.

#include "platform/PNG.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/SymbolReplace.h"
#include "platform/view/ViewHost.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimWindowServer.h"
#include "support/TempHome.h"
#include "support/ViewDriver.h"
#include "support/ViewWindowTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace trelis {
namespace {

using ::testing::ElementsAre;
using test::FoundView;

class ViewHostTest : public test::ViewWindowTest {
protected:
    // A window of 300 × 200 points whose top left stands at (100, 100) of the screen, y down.
    ViewHostTest() : ViewWindowTest(Rect::make(100, 300, 300, 200)) {}
};

TEST_F(ViewHostTest, APressReachesOnlyTheTopmostViewThatTakesTheMouse) {
    struct Case {
        const char* name;
        std::function<View(View)> cover;  // what stands in front of the lower button
        int lower, upper;                 // presses each button takes
    };
    const Case cases[] = {
        {"a button in front takes the click", [](View upper) { return upper; }, 0, 1},
        {"a button that ignores the mouse lets it through", [](View upper) { return upper.allowsHitTesting(false); }, 1, 0},
        {"a shape in front swallows the click",
         [](View upper) { return Views::zStack({upper, Views::rectangle(ViewColour::fixed(0x40000000))}); }, 0, 0},
    };
    // The buttons' faces stand over each other on purpose: the question is which takes the mouse.
    driver.checkDrawings({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int lower = 0, upper = 0;
        const auto face = [](const char* title) { return Views::text(title).frame(200, 40); };
        auto host = open(Views::zStack({Views::button(face("Lower"), [&] { ++lower; }),
                                        c.cover(Views::button(face("Upper"), [&] { ++upper; }))}));
        driver.press(element("AXButton", "Lower"));
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
    }
}

TEST_F(ViewHostTest, ADisabledControlTakesNoActionAndSaysSo) {
    int deletes = 0;
    std::vector<bool> changes;
    auto host = open(Views::vStack({Views::button("Delete", [&] { ++deletes; }).disabled(),
                                    Views::toggle("Sync", false, [&](bool on) { changes.push_back(on); }).disabled(),
                                    Views::button("Keep", [] {})}));
    const FoundView remove = element("AXButton", "Delete");
    const FoundView sync = element("AXCheckBox", "Sync");
    EXPECT_FALSE(remove.enabled);
    EXPECT_FALSE(sync.enabled);
    EXPECT_TRUE(element("AXButton", "Keep").enabled);

    driver.press(remove);
    driver.press(sync);
    // A reader's press is refused as well.
    EXPECT_EQ(desktop.accessibility().performAction(remove.element, "AXPress"), AXErrorCode::cannotComplete);
    time.runUntilIdle();
    EXPECT_EQ(deletes, 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(host->stateOf(host->laidOut().children.at(0).identity).pressed);
}

TEST_F(ViewHostTest, ASwitchTurnsThroughThePointerAndReadsItsNewValue) {
    bool on = false;
    std::unique_ptr<ViewHost> host;
    std::function<View()> body = [&] {
        return Views::vStack({Views::toggle("Show hidden items", on, [&](bool next) {
                                  on = next;
                                  host->setRoot(body());
                              }),
                              Views::toggle("Use the compact layout", true, {}, ToggleStyle::checkbox)});
    };
    host = open(body());
    const FoundView toggle = element("AXCheckBox", "Show hidden items");
    EXPECT_EQ(toggle.number(), 0.0);
    driver.press(toggle);
    EXPECT_TRUE(on);
    EXPECT_EQ(driver.reread(toggle)->number(), 1.0);  // the same element, read again
    EXPECT_EQ(element("AXCheckBox", "Use the compact layout").number(), 1.0);
}

TEST_F(ViewHostTest, HoverEntersAndExitsOnceEachAndSurvivesAnUpdate) {
    std::vector<bool> hovers;
    const auto body = [&](const char* title) {
        return Views::vStack({Views::text("Tracked").padding(20).background(Views::rectangle(ViewColour::fixed(0xFFDDDDDD)))
                                  .onHover([&](bool inside) { hovers.push_back(inside); }),
                              Views::button(title, [] {})});
    };
    auto host = open(body("Apply"));
    const FoundView tracked = element("AXStaticText", "Tracked");
    driver.hover(tracked);
    driver.moveTo({tracked.frame.midX() + 3, tracked.frame.midY() + 2});  // still inside
    driver.moveTo({tracked.frame.maxX() + 30, tracked.frame.midY()});      // out of it, still in the window
    driver.hover(tracked);
    driver.moveTo({700, 500});  // out of the window
    EXPECT_THAT(hovers, ElementsAre(true, false, true, false));

    // Hovering the text changes nothing drawn: the window keeps the picture it has.
    const auto content = [&] { return desktop.windowServer().window(host->window())->spec.content; };
    const auto before = content();
    driver.hover(tracked);
    EXPECT_EQ(content(), before);

    // The button's hover belongs to its identity: a new label keeps it.
    driver.hover(element("AXButton", "Apply"));
    const std::string identity = host->laidOut().children.at(1).identity;
    EXPECT_TRUE(host->stateOf(identity).hovered);
    host->setRoot(body("Apply Now"));
    EXPECT_EQ(host->laidOut().children.at(1).identity, identity);
    EXPECT_TRUE(host->stateOf(identity).hovered);
    EXPECT_TRUE(driver.find("AXButton", "Apply Now"));
}

TEST_F(ViewHostTest, AControlThatAnUpdateLeavesInPlaceActsWithItsNewAction) {
    // The tree is made again with a new action and nothing else changed: the window lays out
    // nothing again, yet the press must reach what the program gave last.
    std::vector<int> pressed;
    const auto body = [&](int round) {
        return Views::vStack({Views::text("Profile"), Views::button("Apply", [&pressed, round] { pressed.push_back(round); })});
    };
    auto host = open(body(1));
    driver.press(element("AXButton", "Apply"));
    host->setRoot(body(2));
    driver.press(element("AXButton", "Apply"));
    EXPECT_THAT(pressed, ElementsAre(1, 2));
}

TEST_F(ViewHostTest, ARowWithAHoverTintLightsUpWhereverThePointerIsOnItAndOnlyThen) {
    constexpr std::uint32_t tint = 0xFF3060C0;
    const auto row = [](const char* title) {
        return Views::hStack({Views::text(title), Views::spacer()}).frame(FrameSpec{.height = 30}).hoverTint(ViewColour::fixed(tint));
    };
    auto host = open(Views::vStack({row("Clock"), row("Battery")}, HorizontalAlignment::leading, 0));
    const Rect first = host->laidOut().children.at(0).frame;  // window points, top left
    // In the row's gap, where no text or control takes the pointer.
    const Point gap{first.maxX() - 10, first.midY()};
    const auto shown = [&](Point at) {
        const auto content = desktop.windowServer().window(host->window())->spec.content;
        const auto pixel = content->pixel(static_cast<int>(at.x), static_cast<int>(at.y));  // blue, green, red, alpha
        return (std::uint32_t{pixel[3]} << 24) | (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0];
    };
    const std::uint32_t plain = shown(gap);
    EXPECT_NE(plain, tint);
    driver.moveTo({windowFrame.minX() + gap.x, 100 + gap.y});
    EXPECT_EQ(shown(gap), tint);
    EXPECT_EQ(shown({gap.x, gap.y + 30}), plain);  // the other row stays as it was
    driver.moveTo({windowFrame.minX() + gap.x, 100 + gap.y + 30});
    EXPECT_EQ(shown(gap), plain);
    EXPECT_EQ(shown({gap.x, gap.y + 30}), tint);
    driver.moveTo({700, 500});
    EXPECT_EQ(shown({gap.x, gap.y + 30}), plain);
}

TEST_F(ViewHostTest, AnExplicitIdKeepsAViewsStateWhenItMovesAmongItsSiblings) {
    const auto row = [](std::vector<std::string> order) {
        std::vector<View> buttons;
        for (const auto& title : order) buttons.push_back(Views::button(title, [] {}).id(title));
        return Views::hStack(std::move(buttons));
    };
    auto host = open(row({"Red", "Green"}));
    driver.hover(element("AXButton", "Green"));
    const std::string green = host->laidOut().children.at(1).identity;
    EXPECT_TRUE(host->stateOf(green).hovered);

    host->setRoot(row({"Green", "Red"}));
    EXPECT_EQ(host->laidOut().children.at(0).identity, green);
    EXPECT_TRUE(host->stateOf(green).hovered);
    EXPECT_FALSE(host->stateOf(host->laidOut().children.at(1).identity).hovered);
}

View sampleWindow() {
    return Views::vStack(
               {Views::hStack({Views::symbol("clock"), Views::text("Rehide after").bold(), Views::spacer(),
                               Views::text("15 seconds").foreground(ViewColour::of(ViewColour::Role::secondaryLabel))}),
                Views::divider(),
                Views::text("Items in the hidden section come back when you move the pointer to the bar.")
                    .foreground(ViewColour::of(ViewColour::Role::tertiaryLabel))
                    .font(Font{11, false}),
                Views::toggle("Show on hover", true, {}),
                Views::toggle("Use the compact layout", false, {}, ToggleStyle::checkbox),
                Views::hStack({Views::button("Plain", {}, ButtonStyle::plain), Views::spacer(),
                               Views::button("Cancel", {}), Views::button("Done", {}, ButtonStyle::prominent)}),
                Views::hStack({Views::capsule(ViewColour::of(ViewColour::Role::accent)).frame(40, 12),
                               Views::circle(ViewColour::fixed(0xFFE05050)).frame(12, 12),
                               Views::roundedRectangle(4).frame(30, 12).opacity(0.5)})},
               HorizontalAlignment::leading)
        .padding(12);
}

TEST_F(ViewHostTest, APictureOfTheWindowIsTheSameOnEveryRenderAndFollowsTheScheme) {
    auto first = open(sampleWindow());
    auto second = open(sampleWindow());
    const auto one = driver.picture(first->window());
    const auto two = driver.picture(second->window());
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*PNG::encode(*one), *PNG::encode(*two));

    ViewEnvironment dark;
    dark.scheme = ColourScheme::dark;
    auto night = open(sampleWindow(), dark);
    EXPECT_NE(*driver.picture(night->window()), *one);

    // The prominent button is painted in the accent colour.
    const FoundView done = element("AXButton", "Done");
    const auto pixel = one->pixel(static_cast<int>(done.frame.minX() - 100 + 3), static_cast<int>(done.frame.midY() - 100));
    EXPECT_THAT(pixel, ElementsAre(0xFF, 0x7A, 0x00, 0xFF));  // blue, green, red, alpha

    test::TempHome home;
    ASSERT_TRUE(driver.writePicture(first->window(), home.path() / "sample.png"));
    EXPECT_EQ(*PNG::read(home.path() / "sample.png"), *one);
}

// A view put in place by its id draws the window as the whole tree holding it would, wherever the
// id stands: in a stack, inside a scroll view, in a button's label, in an overlay; also when the
// new view takes another size, so the views around it move.
TEST_F(ViewHostTest, AViewReplacedByItsIdShowsWhatTheWholeTreeGivenWithItShows) {
    struct Case {
        const char* name;
        std::function<View(View)> around;  // the tree, with the replaced view in it
    };
    const Case cases[] = {
        {"in a stack", [](View inner) { return Views::vStack({Views::text("Above"), inner, Views::text("Below")}); }},
        {"in a scroll view",
         [](View inner) {
             return Views::scrollView(Views::vStack({Views::text("Top"), Views::hStack({Views::spacer(), inner})}));
         }},
        {"in a button's label", [](View inner) { return Views::button(Views::hStack({Views::text("Go"), inner}), [] {}); }},
        {"in an overlay", [](View inner) { return Views::text("Under the mark").padding(20).overlay(inner, Alignment::topLeading); }},
    };
    const auto mark = [](std::uint32_t colour, double side) {
        return Views::roundedRectangle(4, ViewColour::fixed(colour)).frame(side, side).shadow(ViewColour::fixed(0x40000000), 3, 0, 2);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto replaced = open(c.around(mark(0xFF3366CC, 24).id("mark")));
        const auto before = driver.picture(replaced->window());
        replaced->replace("mark", mark(0xFFCC6633, 30));
        time.runUntilIdle();
        auto whole = open(c.around(mark(0xFFCC6633, 30).id("mark")));
        const auto picture = driver.picture(replaced->window());
        ASSERT_TRUE(before && picture);
        EXPECT_NE(*picture, *before);
        EXPECT_EQ(*picture, *driver.picture(whole->window()));
        // An id the tree does not hold changes nothing.
        replaced->replace("elsewhere", Views::text("Nothing"));
        time.runUntilIdle();
        EXPECT_EQ(*driver.picture(replaced->window()), *picture);
    }
}

// A press shows on its control without the tree being laid out again: held and released, the
// window shows what an update of the whole tree shows then.
TEST_F(ViewHostTest, APressShowsOnItsControlAsAWholeUpdateShowsIt) {
    int presses = 0;
    const auto tree = [&] {
        return Views::vStack({Views::text("Title"), Views::button("Press me", [&] { ++presses; }),
                              Views::toggle("Switch", false, [](bool) {})});
    };
    auto host = open(tree());
    const auto rest = driver.picture(host->window());
    driver.holdDown(element("AXButton", "Press me"));
    const auto held = driver.picture(host->window());
    ASSERT_TRUE(rest && held);
    EXPECT_NE(*held, *rest);
    host->setRoot(tree());
    time.runUntilIdle();
    EXPECT_EQ(*driver.picture(host->window()), *held);
    driver.release();
    EXPECT_EQ(presses, 1);
    const auto released = driver.picture(host->window());
    ASSERT_TRUE(released);
    EXPECT_NE(*released, *held);
    host->setRoot(tree());
    time.runUntilIdle();
    EXPECT_EQ(*driver.picture(host->window()), *released);
}

// What assistive readers meet: a value beside an element's label, an element that says it changes
// often, one marked selected, and nothing at all of a view hidden from them.
TEST_F(ViewHostTest, AnElementCarriesItsValueSelectionAndFrequentChangesAndAHiddenOneIsNotRead) {
    const auto tree = [](bool selected) {
        return Views::vStack({Views::button("Lantern", [] {}).accessibilityValue("Not running").accessibilitySelected(selected),
                              Views::text("Type shortcut…").accessibilityUpdatesFrequently(),
                              Views::hStack({Views::symbol("magnifyingglass").accessibilityHidden(), Views::text("Search")}),
                              Views::symbol("tag").accessibilityHidden(false)});
    };
    auto host = open(tree(true));
    const FoundView lantern = element("AXButton", "Lantern");
    EXPECT_EQ(lantern.text(), "Not running");
    const auto attribute = [&](const FoundView& view, std::string_view name) -> std::optional<AXValue> {
        auto value = desktop.accessibility().copyAttribute(view.element, name);
        if (!value) return std::nullopt;
        return *value;
    };
    EXPECT_EQ(attribute(lantern, "AXSelected"), AXValue(true));
    EXPECT_EQ(attribute(element("AXStaticText", "Type shortcut…"), "AXUpdatesFrequently"), AXValue(true));
    EXPECT_FALSE(attribute(element("AXStaticText", "Search"), "AXUpdatesFrequently"));
    EXPECT_FALSE(driver.find("AXImage", "magnifyingglass")) << "hidden";
    EXPECT_TRUE(driver.find("AXImage", "tag")) << "hidden only when asked";
    host->setRoot(tree(false));
    time.runUntilIdle();
    EXPECT_EQ(attribute(element("AXButton", "Lantern"), "AXSelected"), AXValue(false));
}

// A rotation turns a symbol about its centre; with an animation it turns through the angles
// between, and a window that reduces motion turns it at once.
TEST_F(ViewHostTest, ARotatedSymbolTurnsAboutItsCentreThroughTheAnglesBetween) {
    const auto tree = [](bool open, bool animated) {
        View chevron = Views::symbol("chevron.down").font(Font{40}).frame(60, 60).rotationEffect(open ? 180 : 0);
        if (animated) chevron = chevron.animation(Animation::easeOut(0.2), open ? "open" : "folded");
        return Views::zStack({chevron}).frame(300, 200);
    };
    // Where the chevron's ink lies along the window's middle column, from the middle: positive
    // below (its tip down), negative above; the middle row's ink left minus right of the middle.
    struct Ink {
        double down = 0, leftward = 0;
    };
    const auto inkOf = [&](WindowNumber window) {
        const auto picture = driver.picture(window);
        Ink ink;
        if (!picture) return ink;
        const int midX = picture->width / 2, midY = picture->height / 2;
        const auto dark = [&](int x, int y) {
            const auto p = picture->pixel(x, y);
            return p[0] < 0x80 && p[1] < 0x80 && p[2] < 0x80;
        };
        for (int y = 0; y < picture->height; ++y)
            for (int x = midX - 1; x <= midX + 1; ++x)
                if (dark(x, y)) ink.down += y - midY;
        for (int x = 0; x < picture->width; ++x)
            for (int y = midY - 1; y <= midY + 1; ++y)
                if (dark(x, y)) ink.leftward += midX - x;
        return ink;
    };
    auto host = open(tree(false, true));
    const Ink folded = inkOf(host->window());
    EXPECT_GT(folded.down, 0) << "the tip points down";
    host->setRoot(tree(true, true));
    time.runFor(std::chrono::milliseconds(60));
    const Ink turning = inkOf(host->window());
    EXPECT_GT(std::abs(turning.leftward), std::abs(folded.leftward) + 10) << "on its way round, the tip points aside";
    time.runFor(std::chrono::milliseconds(300));
    const Ink open = inkOf(host->window());
    EXPECT_LT(open.down, 0) << "the tip points up";
    EXPECT_NEAR(open.down, -folded.down, std::abs(folded.down) * 0.2) << "the same chevron, turned about its centre";

    host->setRoot(tree(false, false));
    time.runFor(std::chrono::milliseconds(1));
    EXPECT_GT(inkOf(host->window()).down, 0) << "without an animation it turns at once";
}

// Two windows each with a focused field: only the key window's shows a caret, and it comes back
// when that window takes the keys again.
TEST_F(ViewHostTest, AFocusedFieldDrawsItsCaretOnlyWhileItsWindowIsKey) {
    const auto field = [] {
        TextFieldSpec spec;
        spec.placeholder = "Name";
        spec.focused = true;
        return Views::textField(std::move(spec)).frame(200, 24);
    };
    auto host = open(field());
    host->makeKey();
    time.runUntilIdle();
    const auto keyed = driver.picture(host->window());
    WindowSpec spec;
    spec.frame = Rect::make(450, 300, 300, 200);
    ViewHost other(desktop.services(), spec, field());
    other.show();
    other.makeKey();
    time.runUntilIdle();
    const auto resigned = driver.picture(host->window());
    ASSERT_TRUE(keyed && resigned);
    EXPECT_NE(*resigned, *keyed) << "the caret goes with the keys";
    EXPECT_NE(*driver.picture(other.window()), *resigned) << "the key window's field shows its caret";
    host->makeKey();
    time.runUntilIdle();
    EXPECT_EQ(*driver.picture(host->window()), *keyed);
    EXPECT_EQ(host->focusedIdentity().has_value(), true) << "the field keeps the focus all the while";
}

// A symbol replaced by another: the old one shrinks away and fades while the new one grows in and
// fades in; with reduce motion they only cross-fade, at their full size.
TEST_F(ViewHostTest, AReplacedSymbolGivesWayToTheNewOneAndOnlyCrossFadesWithReduceMotion) {
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        const auto tree = [reduce](const char* name) { return Views::replacingSymbol(name, reduce).font(Font{30}).frame(60, 60); };
        auto host = open(tree("chevron.left"));
        // The symbols drawn now, by name, with their sides.
        const auto drawn = [&] {
            std::map<std::string, double> sides;
            for (const auto& drawing : ViewPainting::drawings(host->laidOut(), [](const std::string&) { return ControlState{}; }))
                if (const auto* symbol = std::get_if<DrawCommand::Symbol>(&drawing)) sides[symbol->name] = symbol->frame.height();
            return sides;
        };
        const double full = drawn().at("chevron.left");
        const auto before = driver.picture(host->window());
        host->setRoot(tree("chevron.right"));
        time.runFor(std::chrono::milliseconds(100));
        const auto midway = drawn();
        ASSERT_EQ(midway.size(), 2u) << "both, while one gives way to the other";
        if (reduce) {
            EXPECT_EQ(midway.at("chevron.left"), full);
            EXPECT_EQ(midway.at("chevron.right"), full);
        } else {
            EXPECT_LT(midway.at("chevron.left"), full);
            EXPECT_LT(midway.at("chevron.right"), full);
        }
        EXPECT_NE(*driver.picture(host->window()), *before);
        time.runFor(std::chrono::milliseconds(400));
        EXPECT_EQ(drawn(), (std::map<std::string, double>{{"chevron.right", full}}));
    }
}

TEST_F(ViewHostTest, AWindowThatIsNotOpaqueShowsWhatLiesBehindOutsideItsViews) {
    const auto card = [] {
        return Views::rectangle(ViewColour::fixed(0xFF0000FF)).cornerRadius(16).frame(300, 200);
    };
    auto glass = open(card(), {}, false);
    auto plain = open(card());
    const auto clear = driver.picture(glass->window());
    const auto filled = driver.picture(plain->window());
    ASSERT_TRUE(clear && filled);
    // Outside the rounded corner only the opaque window paints its background.
    EXPECT_EQ(clear->pixel(1, 1)[3], 0);
    EXPECT_EQ(filled->pixel(1, 1)[3], 0xFF);
    // Inside, both show the card.
    EXPECT_EQ(clear->pixel(150, 100), filled->pixel(150, 100));
}

// A material on a window that is not opaque lets what lies behind the window show through it
// blurred: the edge between a black and a white half of the window behind turns grey under it.
TEST_F(ViewHostTest, AMaterialOnAWindowThatIsNotOpaqueBlursWhatLiesBehindTheWindow) {
    auto behind = open(Views::hStack({Views::rectangle(ViewColour::fixed(0xFF000000)).frame(150, 200),
                                      Views::rectangle(ViewColour::fixed(0xFFFFFFFF)).frame(150, 200)},
                                     VerticalAlignment::center, 0));
    auto glass = open(Views::zStack({View().frame(300, 200), Views::material(Material::regular)
                                                                 .frame(300, 60)
                                                                 .clipShape(ShapeKind::roundedRectangle, 12)},
                                    Alignment::top),
                      {}, false);
    const auto screen = SimCompositor::compose(desktop, {.displayID = 1, .area = Rect::make(100, 100, 300, 200), .scale = 1, .width = 0, .height = 0, .excluded = {}});
    ASSERT_TRUE(screen);
    const auto shade = [&](int x, int y) { return static_cast<int>(screen->pixel(x, y)[1]); };
    EXPECT_GT(shade(146, 30), shade(20, 30) + 8) << "the white behind shows on the black side";
    EXPECT_LT(shade(154, 30), shade(280, 30) - 8) << "and the black on the white side";
    EXPECT_EQ(shade(146, 150), 0) << "below the material the window behind shows as it is";
    // Past the material's rounded corner nothing is blurred or tinted.
    EXPECT_EQ(shade(1, 1), 0);
}

} // namespace
} // namespace trelis
