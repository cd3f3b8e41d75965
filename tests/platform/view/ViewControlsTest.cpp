// Sliders, segmented pickers, pull-downs, text fields, links, gestures, drag and drop and the
// keyboard in a window of the program on the simulated desktop, operated the way a person and an
// assistive reader would: every event travels the event pipeline, the window server and the hit
// test before it reaches a control.

#include "platform/RunLoop.h"
#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "platform/view/ViewHost.h"
#include "sim/SimAccessibility.h"
#include "sim/SimApplication.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimPasteboard.h"
#include "sim/SimWindowServer.h"
#include "support/ViewDriver.h"
#include "support/ViewWindowTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace trelis {
namespace {

using ::testing::ElementsAre;
using test::FoundView;

// Drives controls in real view windows on the simulated desktop and checks what their handlers
// received, what accessibility reports and, in places, what is painted. A test opens a view tree,
// finds a control by role and label, then sends it pointer, key or accessibility input. Many views
// are built by a function that reads the test's variables: the handler stores the new value and
// sets a rebuilt root, so the control shows it on the next read. Input posted by hand is followed
// by running the virtual time until idle, because delivery may still be queued.
constexpr std::int64_t leftArrow = 123, rightArrow = 124, returnKey = 36;

// The base class supplies the desktop, the virtual time, the driver and the element lookup; this
// class adds the application object that shows menus. The window's frame counts y upwards from the
// bottom of the screen, with its top at 200 + 300 = 500, while element frames and pointer
// positions count downwards, with that same top at 100.
class ViewControlsTest : public test::ViewWindowTest {
protected:
    // Windows of 400 × 300 points whose top left stands at (100, 100) of the screen, y down,
    // made key, their menus shown by the application object.
    ViewControlsTest() : ViewWindowTest(Rect::make(100, 200, 400, 300)), app(RunLoop::main()) {}

    // Opens the root in a window, then attaches the application and makes the window key, without
    // which typed keys would not reach it. Queued work runs before returning, so a test can look
    // up elements at once. The caller owns the host.
    std::unique_ptr<ViewHost> open(View root) {
        auto host = ViewWindowTest::open(std::move(root));
        host->setApplication(&app);
        host->makeKey();
        time.runUntilIdle();
        return host;
    }

    // An attribute that cannot be read gives an empty optional, so a comparison with an expected
    // value fails as a normal test failure.
    std::optional<AXValue> attribute(const FoundView& view, std::string_view name) {
        auto value = desktop.accessibility().copyAttribute(view.element, name);
        if (!value) return std::nullopt;
        return *value;
    }

    SimApplication app;
};

// ---- Disabled controls ----

TEST_F(ViewControlsTest, ADisabledControlTakesNoActionAndSaysSo) {
    std::vector<std::string> acted;
    // Makes an action that records `what`. The text is copied into the action because the
    // parameter is gone by the time the action runs; the vector is referred to and has to outlive
    // the view.
    const auto note = [&](std::string what) { return [&acted, what] { acted.push_back(what); }; };
    auto host = open(Views::vStack({
        Views::slider({3, 0, 7, 1, [&](double) { acted.push_back("slider"); }, "Spacing"}).disabled(),
        Views::segmentedPicker("Style", {"Line", "Dot"}, 0, [&](int) { acted.push_back("segment"); }).disabled(),
        Views::pullDown("Animation", {{"Fade", note("fade"), true}}).disabled(),
        Views::textField({"", "Search", [&](const std::string&) { acted.push_back("typed"); }, {}, std::nullopt, {}}).disabled(),
        Views::link("Displays", "ambrel-settings:displays", [&](const std::string&) { acted.push_back("link"); }).disabled(),
    }));
    struct Case {
        const char* role;
        const char* label;
        const char* action;
    };
    // One entry for each kind of control above. "Dot" is the segment not selected, so a press that
    // got through would change the selection and be recorded.
    const Case cases[] = {
        {"AXSlider", "Spacing", "AXIncrement"}, {"AXRadioButton", "Dot", "AXPress"}, {"AXPopUpButton", "Animation", "AXPress"},
        {"AXTextField", "Search", "AXPress"},   {"AXLink", "Displays", "AXPress"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const FoundView control = element(c.role, c.label);
        EXPECT_FALSE(control.enabled);
        // Tries the pointer and the accessibility action separately, as they reach the control by
        // different routes; the second must also report its refusal.
        driver.press(control);
        EXPECT_EQ(desktop.accessibility().performAction(control.element, c.action), AXErrorCode::cannotComplete);
    }
    // The keyboard route: typing, moving the focus and stepping with an arrow must all find
    // nothing to act on.
    driver.type("x");
    driver.tab();
    driver.key(rightArrow);
    time.runUntilIdle();
    // The message is evaluated only when the check fails, so `front()` is not called on an empty
    // vector.
    EXPECT_TRUE(acted.empty()) << acted.front();
    // Checked apart from `acted`: opening the pull-down's menu alone would record nothing there.
    EXPECT_EQ(app.menusShown(), 0);
    EXPECT_EQ(host->focusedIdentity(), std::nullopt);  // nothing to tab to
}

// ---- Sliders ----

TEST_F(ViewControlsTest, ASliderStepsFromTheKeyboardAndFromAccessibility) {
    struct Case {
        const char* name;
        SliderSpec spec;
        std::vector<std::string> steps;  // "right", "left", "AXIncrement", "AXDecrement"
        std::vector<double> values;      // the value after each step
    };
    // In the continuous case the range is 1.0 - 0.1 = 0.9 and a twentieth of it 0.045, so 0.5 goes
    // to 0.545, back to 0.5 and on to 0.455. In the second case two steps up from 7 leave it at 7,
    // and the step down then starts from 7, not from a value beyond the end.
    const Case cases[] = {
        {"stepped", {4, 0, 7, 1, {}, "Spacing"}, {"right", "right", "left", "AXDecrement", "AXIncrement"}, {5, 6, 5, 4, 5}},
        {"stepped, held at its ends", {7, 0, 7, 1, {}, "Spacing"}, {"right", "AXIncrement", "left"}, {7, 7, 6}},
        {"continuous: a twentieth of the range", {0.5, 0.1, 1.0, std::nullopt, {}, "Opacity"}, {"right", "left", "left"},
         {0.545, 0.5, 0.455}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double value = c.spec.value;
        // Declared before `body`, which refers to it. It is still null while the first tree is
        // built; the handler reads it only after a change, when the window is open.
        std::unique_ptr<ViewHost> host;
        // A `std::function` rather than `auto`, because the change handler inside has to call
        // `body` again.
        std::function<View()> body = [&] {
            // A copy, since the cases are const; the current value and the handler are put in at
            // each rebuild.
            SliderSpec spec = c.spec;
            spec.value = value;
            // The value is stored before the rebuild. The other way round, the new tree would show
            // the old value and the next step would start from it.
            spec.onChange = [&](double next) {
                value = next;
                host->setRoot(body());
            };
            return Views::vStack({Views::text("Before"), Views::slider(spec)});
        };
        host = open(body());
        const FoundView slider = element("AXSlider", c.spec.label);
        EXPECT_EQ(attribute(slider, "AXMinValue"), AXValue(c.spec.minimum));
        EXPECT_EQ(attribute(slider, "AXMaxValue"), AXValue(c.spec.maximum));
        driver.tab();  // the slider is the only control: it takes the focus
        EXPECT_EQ(attribute(*driver.reread(slider), "AXFocused"), AXValue(true));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            // The arrows go to whatever has the focus, the accessibility actions to the element
            // itself. The element found before the first change keeps addressing the slider
            // through the rebuilds.
            if (step == "right") driver.key(rightArrow);
            else if (step == "left") driver.key(leftArrow);
            else EXPECT_EQ(desktop.accessibility().performAction(slider.element, step), AXErrorCode::success);
            time.runUntilIdle();
            EXPECT_NEAR(value, c.values[i], 1e-9) << step;
            // The model's value and the one accessibility reports must agree. -1 is no expected
            // value, so a missing number fails.
            EXPECT_NEAR(driver.reread(slider)->number().value_or(-1), c.values[i], 1e-9);
        }
    }
}

TEST_F(ViewControlsTest, ASliderFollowsThePointerAndSnapsToItsSteps) {
    std::vector<double> values;
    double value = 4;
    std::unique_ptr<ViewHost> host;
    std::function<View()> body = [&] {
        // The 176 points of width are the 160 of the track and 8 at either end.
        return Views::slider({value, 0, 7, 1, [&](double next) {
                                  values.push_back(next);
                                  value = next;
                                  host->setRoot(body());
                              }, "Spacing"})
            .frame(176, 20);
    };
    host = open(body());
    const FoundView slider = element("AXSlider", "Spacing");
    // The track runs from 8 pt inside the left edge to 8 pt inside the right edge: 160 pt for 7 steps.
    const double y = slider.frame.midY(), left = slider.frame.minX() + 8;
    // Picks the slider up where it stands, at 4 of 7 steps or about 91 points along the track, and
    // carries it to the end.
    driver.drag({left + 160 * 4 / 7.0, y}, {left + 160, y});
    EXPECT_EQ(value, 7);
    // 2.4 steps along the track round to 2, so the value is nearest to the pointer rather than cut
    // off or left between steps.
    driver.click({left + 160 * 2.4 / 7.0, y});  // nearer 2 than 3
    EXPECT_EQ(value, 2);
    EXPECT_THAT(values, ::testing::Contains(5.0));  // it passed through the steps between
    // Accessibility refuses a press: a slider adjusts, it does not press.
    EXPECT_EQ(desktop.accessibility().performAction(slider.element, "AXPress"), AXErrorCode::actionUnsupported);
}

// ---- Segmented pickers, pull-downs, context menus, links ----

TEST_F(ViewControlsTest, ASegmentedPickerSelectsTheSegmentClickedAndReadsItsSelection) {
    int selection = 0;
    std::unique_ptr<ViewHost> host;
    std::function<View()> body = [&] {
        // The picker does not keep the selection itself: it is given the index, and a click
        // changes it by way of the handler and a rebuilt root.
        return Views::segmentedPicker("Separator", {"Line", "Dot", "Space"}, selection, [&](int next) {
            selection = next;
            host->setRoot(body());
        });
    };
    host = open(body());
    // The group's text is the title of the selected segment.
    EXPECT_EQ(element("AXRadioGroup", "Separator").text(), "Line");
    driver.press(element("AXRadioButton", "Space"));
    EXPECT_EQ(selection, 2);
    // Both segments are looked up again after the rebuild, and the old one is checked as well: a
    // selection that was added rather than moved would leave two selected.
    EXPECT_EQ(attribute(element("AXRadioButton", "Space"), "AXSelected"), AXValue(true));
    EXPECT_EQ(attribute(element("AXRadioButton", "Line"), "AXSelected"), AXValue(false));
    EXPECT_EQ(element("AXRadioGroup", "Separator").text(), "Space");
    // From the keyboard: the arrows move the selection, held at the ends.
    driver.tab();
    // From "Space" at 2 the first arrow goes to 1. Of the two that follow, one reaches 0 and the
    // other is held there instead of wrapping round to the end.
    driver.key(leftArrow);
    EXPECT_EQ(selection, 1);
    driver.key(leftArrow);
    driver.key(leftArrow);
    EXPECT_EQ(selection, 0);
    // An assistive reader presses a segment.
    EXPECT_EQ(desktop.accessibility().performAction(element("AXRadioButton", "Dot").element, "AXPress"), AXErrorCode::success);
    time.runUntilIdle();
    EXPECT_EQ(selection, 1);
}

TEST_F(ViewControlsTest, APullDownShowsItsChoicesWithCheckMarksThroughTheMenu) {
    std::string animation = "Slide";
    std::unique_ptr<ViewHost> host;
    std::function<View()> body = [&] {
        std::vector<MenuChoice> choices;
        for (const char* name : {"Fade", "Slide"})
            choices.push_back({name, [&, name] {
                                   // The action stores the choice and rebuilds, which moves the
                                   // check mark and changes the control's title. `name` is copied
                                   // into the action, as the loop variable does not live that
                                   // long.
                                   animation = name;
                                   host->setRoot(body());
                               },
                               animation == name});
        // Goes in at index 1, between the two choices, and appears among the menu's titles as "—".
        choices.insert(choices.begin() + 1, MenuChoice::separator());
        // The visible title changes with the choice, so the control gets a fixed label by which it
        // can be found.
        return Views::pullDown(animation, std::move(choices)).accessibilityLabel("Animation");
    };
    host = open(body());
    const FoundView pullDown = element("AXPopUpButton", "Animation");
    EXPECT_EQ(pullDown.text(), "Slide");
    driver.press(pullDown);
    // Asserted, because the lines below read the open menu through this pointer.
    ASSERT_NE(app.openMenu(), nullptr);
    EXPECT_THAT(app.openMenu()->titles(), ElementsAre("Fade", "—", "Slide"));
    EXPECT_FALSE(app.openMenu()->find("Fade")->checked);
    EXPECT_TRUE(app.openMenu()->find("Slide")->checked);
    // It opens under the control, in screen points.
    EXPECT_EQ(app.openMenuLocation(), (Point{100 + pullDown.frame.minX() - 100, 500 - (pullDown.frame.maxY() - 100)}));
    EXPECT_TRUE(app.choose({"Fade"}));
    time.runUntilIdle();
    EXPECT_EQ(animation, "Fade");
    // `pullDown` holds what was read before the choice, so the control has to be read again.
    EXPECT_EQ(driver.reread(pullDown)->text(), "Fade");
    // A reader opens it too.
    EXPECT_EQ(desktop.accessibility().performAction(pullDown.element, "AXShowMenu"), AXErrorCode::success);
    time.runUntilIdle();
    // Counts both openings, by the pointer and by the reader.
    EXPECT_EQ(app.menusShown(), 2);
    app.dismissMenu();
}

// A borderless pull-down's chevron stands a little apart from its label and takes the label's ink.
TEST_F(ViewControlsTest, ABorderlessPullDownsChevronStandsApartFromItsLabelInItsInk) {
    constexpr std::uint32_t tint = 0xFF2060E0;
    auto host = open(Views::hStack({Views::pullDown(Views::text("Weekly").foreground(ViewColour::fixed(tint)),
                                                    {{"Weekly", [] {}, true}}, PullDownStyle::borderless)
                                        .accessibilityLabel("How often"),
                                    Views::spacer()},
                                   VerticalAlignment::center, 0)
                         .padding(20));
    const FoundView pullDown = element("AXPopUpButton", "How often");
    const auto picture = driver.picture(host->window());
    ASSERT_TRUE(picture);
    // The window is 400 points wide, so this gives the pixels per point of the picture and the
    // checks hold at any scale.
    const double scale = picture->width / 400.0;
    // Window pixels: the window's top left stands at (100, 100) of the screen.
    const int left = static_cast<int>((pullDown.frame.minX() - 100) * scale), right = static_cast<int>((pullDown.frame.maxX() - 100) * scale);
    const int top = static_cast<int>((pullDown.frame.minY() - 100) * scale), bottom = static_cast<int>((pullDown.frame.maxY() - 100) * scale);
    // A sample of the bare window background: two pixels from the right edge, at the height of the
    // control, where the spacer and the padding leave nothing drawn.
    const auto ground = picture->pixel(picture->width - 2, (top + bottom) / 2);
    const auto differs = [&](const std::array<std::uint8_t, 4>& p) {
        // Sums the differences of the three colour channels and ignores alpha. Up to 40 counts as
        // background, so a faint fringe round a letter does not join two shapes.
        return std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 40;
    };
    // The inked columns in runs, left to right: the label's letters, then the chevron last.
    std::vector<std::pair<int, int>> runs;
    // Goes down each column until it finds one inked pixel. A column next to the last run extends
    // it, any other starts a new one: inked columns 10, 11 and 14 give the runs 10–11 and 14–14.
    for (int x = left; x <= right + 2; ++x) {
        bool inked = false;
        for (int y = top; y < bottom && !inked; ++y) inked = differs(picture->pixel(x, y));
        if (!inked) continue;
        if (!runs.empty() && runs.back().second == x - 1) runs.back().second = x;
        else runs.push_back({x, x});
    }
    // With fewer than two runs there is no gap to measure, and the index below would be out of
    // range.
    ASSERT_GE(runs.size(), 2u);
    // The run before the chevron is the end of the label, usually its last letter, which is enough
    // to measure the gap.
    const auto chevron = runs.back(), label = runs[runs.size() - 2];
    // The empty columns between the two runs. At two pixels per point a label ending at column 50
    // and a chevron starting at 57 have 6 between them, just the 3 points asked for.
    EXPECT_GE(chevron.first - label.second - 1, 3 * scale) << "a gap of at least 3 pt before the chevron";
    // The chevron's strongest pixel is the label's blue, not a dark grey.
    std::array<std::uint8_t, 4> strongest = ground;
    for (int x = chevron.first; x <= chevron.second; ++x)
        for (int y = top; y < bottom; ++y) {
            const auto p = picture->pixel(x, y);
            // Measures blue minus red: the tint gives 0xE0 - 0x20 = 192, a neutral grey 0. The
            // strongest pixel is taken because thin strokes blend with the background.
            if (p[0] - p[2] > strongest[0] - strongest[2]) strongest = p;
        }
    // Well below the 192 of the pure tint, to allow for that blending, and well above what a grey
    // would give.
    EXPECT_GT(strongest[0] - strongest[2], 60) << "blue over red in the chevron's ink";
}

TEST_F(ViewControlsTest, AContextMenuOpensOnARightClickOrAControlClick) {
    std::vector<std::string> chosen;
    auto host = open(Views::vStack({
        Views::text("Clock").padding(10).contextMenu([&] {
            return std::vector<MenuChoice>{{"Hide", [&] { chosen.push_back("Hide"); }},
                                           {"Keep Visible", [&] { chosen.push_back("Keep"); }, true}};
        }),
        Views::text("Plain"),
    }));
    driver.rightClick(element("AXStaticText", "Clock"));
    // The menu must be open before its titles are read.
    ASSERT_NE(app.openMenu(), nullptr);
    EXPECT_THAT(app.openMenu()->titles(), ElementsAre("Hide", "Keep Visible"));
    EXPECT_TRUE(app.openMenu()->find("Keep Visible")->checked);
    // Picks the item by its title; its action has run once the queued work is done.
    EXPECT_TRUE(app.choose({"Hide"}));
    time.runUntilIdle();
    EXPECT_THAT(chosen, ElementsAre("Hide"));

    const FoundView clock = element("AXStaticText", "Clock");
    // A left click with the control key held has to open the same menu. The count goes to 2, which
    // tells this menu from the first one.
    driver.click({clock.frame.midX(), clock.frame.midY()}, 1, EventFlags::control);
    EXPECT_EQ(app.menusShown(), 2);
    app.dismissMenu();
    driver.rightClick(element("AXStaticText", "Plain"));  // no menu there
    // Still 2: the text without a context menu opened nothing.
    EXPECT_EQ(app.menusShown(), 2);
}

TEST_F(ViewControlsTest, ALinkHandsItsAddressToItsHandler) {
    std::vector<std::string> opened;
    auto host = open(Views::hStack({Views::text("Arrange the bars in"),
                                    Views::link("Displays", "ambrel-settings:displays",
                                                [&](const std::string& url) { opened.push_back(url); })}));
    const FoundView link = element("AXLink", "Displays");
    // Accessibility reports the address itself, beside the label that the link shows.
    EXPECT_EQ(attribute(link, "AXURL"), AXValue(std::string("ambrel-settings:displays")));
    driver.press(link);
    EXPECT_EQ(desktop.accessibility().performAction(link.element, "AXPress"), AXErrorCode::success);
    time.runUntilIdle();
    // One entry from the click and one from the accessibility press; each route hands the address
    // over once.
    EXPECT_THAT(opened, ElementsAre("ambrel-settings:displays", "ambrel-settings:displays"));
}

// ---- Text fields ----

// A field whose model takes every change and draws the window again, as a program's would.
struct FieldModel {
    std::string text;
    std::vector<std::string> changes;
    int submits = 0;
    std::vector<bool> focus;
    // Empty means that the field has no focus binding. True asks for the focus and false gives it
    // up when the root is next set.
    std::optional<bool> bound;
    // Points to the test's own pointer, because the model is set up before the window is opened.
    // It must be set before the first change.
    std::unique_ptr<ViewHost>* host = nullptr;
    std::function<View()> body;

    // The handlers keep `this`, so the model has to outlive the window and stay where it is. The
    // tests declare the model before the host, which makes the host go first.
    View field(std::string placeholder) {
        TextFieldSpec spec;
        spec.text = text;
        spec.placeholder = std::move(placeholder);
        // Takes the new text first and rebuilds afterwards, so that the new tree carries the text
        // just typed. Rebuilding first would hand the field its old text and look like a change
        // made by the program.
        spec.onChange = [this](const std::string& next) {
            text = next;
            changes.push_back(next);
            (*host)->setRoot(body());
        };
        spec.onSubmit = [this] { ++submits; };
        spec.focused = bound;
        spec.onFocusChange = [this](bool now) { focus.push_back(now); };
        return Views::textField(std::move(spec));
    }
};

TEST_F(ViewControlsTest, ATextFieldTakesTypingAndSubmitsOnReturn) {
    FieldModel model;
    std::unique_ptr<ViewHost> host;
    model.host = &host;
    model.body = [&] { return Views::vStack({Views::text("Alias"), model.field("New alias")}); };
    host = open(model.body());
    const FoundView field = element("AXTextField", "New alias");  // the placeholder names it
    EXPECT_EQ(attribute(field, "AXPlaceholderValue"), AXValue(std::string("New alias")));
    EXPECT_EQ(field.text(), "");

    driver.press(field);
    EXPECT_TRUE(host->isKey());
    EXPECT_THAT(model.focus, ElementsAre(true));
    driver.type("Hi!");
    // One change for each character, each with the whole text so far.
    EXPECT_THAT(model.changes, ElementsAre("H", "Hi", "Hi!"));
    EXPECT_EQ(driver.reread(field)->text(), "Hi!");
    // A range of length 0 is a caret, here after the third character.
    EXPECT_EQ(attribute(field, "AXSelectedTextRange"), AXValue(AXTextRange{3, 0}));
    // Delete leaves "Hi", the arrow puts the caret between H and i, and the "o" goes in there:
    // "Hoi" with the caret at 2.
    driver.key(51);  // Delete
    driver.key(leftArrow);
    driver.type("o");
    EXPECT_EQ(model.text, "Hoi");
    EXPECT_EQ(attribute(field, "AXSelectedTextRange"), AXValue(AXTextRange{2, 0}));
    driver.key(returnKey);
    EXPECT_EQ(model.submits, 1);
    // The program changes the text: editing starts afresh at its end.
    model.text = "Clock";
    // This text did not come from typing, so the old caret at 2 means nothing for it; the caret
    // goes to the end of "Clock", at 5.
    host->setRoot(model.body());
    EXPECT_EQ(attribute(field, "AXSelectedTextRange"), AXValue(AXTextRange{5, 0}));
}

// A text longer than its field is drawn inside the field's bezel, not over what stands beside it.
TEST_F(ViewControlsTest, EditCommandsMoveTheFieldsSelectionThroughThePasteboard) {
    using Edit = ViewHost::EditCommand;
    SimPasteboard pasteboard;
    FieldModel model;
    std::unique_ptr<ViewHost> host;
    model.host = &host;
    model.body = [&] { return model.field("New alias"); };
    host = open(model.body());
    const FoundView field = element("AXTextField", "New alias");
    // No field is being edited: the window does not take the command.
    EXPECT_FALSE(host->performEdit(Edit::paste));

    driver.press(field);
    driver.type("née");
    // A copy with only a caret leaves what another application put on the pasteboard.
    pasteboard.setString("kept");
    // The command is taken although there is nothing to copy: the result tells whether a field is
    // being edited, not whether the pasteboard changed.
    EXPECT_TRUE(host->performEdit(Edit::copy));
    EXPECT_EQ(pasteboard.string(), "kept");

    EXPECT_TRUE(host->performEdit(Edit::selectAll));
    // The range counts characters: "née" is three, although é takes more than one byte in UTF-8.
    EXPECT_EQ(attribute(field, "AXSelectedTextRange"), AXValue(AXTextRange{0, 3}));
    // Cutting replaces the pasteboard's "kept" and empties the field. The text pasted below is
    // therefore the one cut here.
    EXPECT_TRUE(host->performEdit(Edit::cut));
    EXPECT_EQ(pasteboard.string(), "née");
    EXPECT_EQ(model.text, "");
    // Pasting twice puts the whole characters in, the caret after them, and reports each change.
    EXPECT_TRUE(host->performEdit(Edit::paste));
    EXPECT_TRUE(host->performEdit(Edit::paste));
    EXPECT_EQ(model.text, "néenée");
    EXPECT_EQ(attribute(field, "AXSelectedTextRange"), AXValue(AXTextRange{6, 0}));
    // Remembers the number of changes, since comparing the text alone would miss a report of an
    // unchanged text.
    const auto changes = model.changes.size();
    // An empty pasteboard pastes nothing and changes nothing.
    pasteboard.clear();
    EXPECT_TRUE(host->performEdit(Edit::paste));
    EXPECT_EQ(model.text, "néenée");
    EXPECT_EQ(model.changes.size(), changes);
}

TEST_F(ViewControlsTest, ATextLongerThanItsFieldStaysInsideIt) {
    TextFieldSpec spec;
    spec.text = "a very long alias that runs far beyond the edge of its field";
    auto host = open(Views::hStack({Views::textField(spec).frame(80, 22), Views::spacer()}, VerticalAlignment::center, 0));
    // The field has neither a placeholder nor a label, so it is found by the empty label.
    const FoundView field = element("AXTextField", "");
    const auto picture = driver.picture(host->window());
    ASSERT_TRUE(picture);
    // Window pixels: the window's top left stands at (100, 100) of the screen.
    const int right = static_cast<int>(field.frame.maxX()) - 100, row = static_cast<int>(field.frame.midY()) - 100;
    // A sample at the right of the same row, over the spacer, where nothing is drawn.
    const auto background = picture->pixel(390, row);
    // Starts two pixels beyond the field's edge and compares the next 118 columns. Text running
    // out of the field would cross them.
    for (int x = right + 2; x < right + 120; ++x) EXPECT_EQ(picture->pixel(x, row), background) << "x " << x;
}

TEST_F(ViewControlsTest, MarkedTextThenItsCommitLeavesOneCharacterWithTheCaretAfterIt) {
    FieldModel model;
    std::unique_ptr<ViewHost> host;
    model.host = &host;
    model.body = [&] { return model.field("Search"); };
    host = open(model.body());
    const FoundView field = element("AXTextField", "Search");
    driver.press(field);

    // ⌥E marks the accent; the model takes it and draws the window again (an updated tree)…
    driver.key(14, {}, EventFlags::option);
    // Typing an accent needs a live field editor, and the checks below read through it.
    ASSERT_TRUE(host->fieldEditor());
    EXPECT_EQ(host->fieldEditor()->markedText(), "\u00B4");
    EXPECT_EQ(host->fieldEditor()->marked, (TextRange{0, 1}));
    // Each keystroke can lead to a rebuilt tree, so the composition has to survive new roots;
    // setting two in a row shows that it does not depend on there being just one.
    host->setRoot(model.body());
    host->setRoot(model.body());
    // …and the field keeps what is marked and where the caret is.
    EXPECT_EQ(host->fieldEditor()->markedText(), "\u00B4");
    // The caret stands after the marked accent, which takes up one character.
    EXPECT_EQ(host->fieldEditor()->selection, (TextRange{1, 0}));
    // E commits the accented letter: one character, the caret after it.
    driver.key(14, "e");
    // The letter replaces the marked accent instead of following it. Leaving the mark in place
    // would give two characters.
    EXPECT_EQ(model.text, "\u00E9");
    EXPECT_EQ(host->fieldEditor()->marked, std::nullopt);
    EXPECT_EQ(attribute(field, "AXSelectedTextRange"), AXValue(AXTextRange{1, 0}));
    // Counts characters, not bytes: é is one, though two bytes long in UTF-8.
    EXPECT_EQ(attribute(field, "AXNumberOfCharacters"), AXValue(1.0));

    // The driver types accented letters the same way.
    driver.type("t\u00E9");
    EXPECT_EQ(model.text, "\u00E9t\u00E9");
    // While the input method composes, Return belongs to it: it commits the accent alone.
    driver.key(14, {}, EventFlags::option);
    // This Return ends the composition and goes no further, so the accent stays in the text and
    // nothing is submitted. The next one finds nothing marked and submits.
    driver.key(returnKey);
    EXPECT_EQ(model.submits, 0);
    EXPECT_EQ(model.text, "\u00E9t\u00E9\u00B4");
    driver.key(returnKey);
    EXPECT_EQ(model.submits, 1);
}

// Return and Escape in a sheet with a field and default and cancel buttons: the field takes Return
// for its own submit when it has one, and leaves it to the default button when it has none.
TEST_F(ViewControlsTest, AFocusedFieldTakesReturnForItsSubmitElseTheDefaultButtonDoes) {
    constexpr std::int64_t escapeKey = 53;
    struct Case {
        const char* name;
        bool fieldSubmits;
        bool focusField;
        std::int64_t key;
        int submits, saves, cancels;
    };
    // A Return is answered in one place: by the field if it is focused and has a submit, otherwise
    // by the default button. In the last case the field has a submit but not the focus, so Save
    // runs. Escape goes to Cancel even while the field is focused.
    for (const Case& c : {Case{"field with a submit, Return", true, true, returnKey, 1, 0, 0},
                          Case{"field without a submit, Return", false, true, returnKey, 0, 1, 0},
                          Case{"field with a submit, Escape", true, true, escapeKey, 0, 0, 1},
                          Case{"nothing focused, Return", true, false, returnKey, 0, 1, 0}}) {
        SCOPED_TRACE(c.name);
        FieldModel model;
        int saves = 0, cancels = 0;
        std::unique_ptr<ViewHost> host;
        model.host = &host;
        model.body = [&] {
            View field = model.field("Name");
            if (!c.fieldSubmits) {
                // `field` always sets a submit handler, so the variant without one is made by
                // copying the spec out of the finished view, clearing the handler and building the
                // field again.
                TextFieldSpec spec = std::get<ViewNode::TextField>(field.content().node).spec;
                spec.onSubmit = {};
                field = Views::textField(std::move(spec));
            }
            return Views::vStack({field, Views::hStack({Views::button("Cancel", [&] { ++cancels; })
                                                            .keyboardShortcut(KeyboardShortcut::cancelAction),
                                                        Views::button("Save", [&] { ++saves; })
                                                            .keyboardShortcut(KeyboardShortcut::defaultAction)})});
        };
        host = open(model.body());
        if (c.focusField) {
            driver.press(element("AXTextField", "Name"));
            driver.type("Ada");
        }
        driver.key(c.key);
        EXPECT_EQ(model.submits, c.submits);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(cancels, c.cancels);
        if (c.focusField) {
            // Neither key may change the text: Return adds no line break and Escape does not undo
            // the typing.
            EXPECT_EQ(model.text, "Ada");
        }
    }
}

TEST_F(ViewControlsTest, TabMovesTheFocusThroughTheEnabledControlsInOrder) {
    FieldModel first, second;
    std::unique_ptr<ViewHost> host;
    // Both models rebuild the same window with the same tree, so a change in either field redraws
    // both.
    first.host = second.host = &host;
    const auto body = [&] {
        // Four of these can take the focus. The disabled button is passed over, and so are the
        // static texts.
        return Views::vStack({first.field("Name"), Views::toggle("Sync", false, [](bool) {}),
                              Views::button("Disabled", [] {}).disabled(), Views::slider({0, 0, 1, {}, {}, "Level"}),
                              Views::hStack({Views::text("Alias"), second.field("Alias")})});
    };
    first.body = second.body = body;
    host = open(body());
    std::vector<std::string> order;
    // Looks through all the elements and gives the label of the first that reports the focus, or
    // "none".
    const auto focusedLabel = [&] {
        for (const auto& view : driver.all())
            if (attribute(view, "AXFocused") == AXValue(true)) return view.label;
        return std::string("none");
    };
    // Five tabs for four controls: the last one shows that the focus wraps to the first.
    for (int i = 0; i < 5; ++i) {
        driver.tab();
        order.push_back(focusedLabel());
    }
    EXPECT_THAT(order, ElementsAre("Name", "Sync", "Level", "Alias", "Name"));
    // Backwards from the first control, which wraps to the last.
    driver.tab(true);
    EXPECT_EQ(focusedLabel(), "Alias");
    // "Name" gains the focus at the first tab, loses it at the second, has it again at the fifth
    // and loses it to the backward tab. "Alias" gains it at the fourth, loses it at the fifth and
    // gains it again. No change is reported twice.
    EXPECT_THAT(first.focus, ElementsAre(true, false, true, false));
    EXPECT_THAT(second.focus, ElementsAre(true, false, true));

    // A focus binding moves it when the program changes its value.
    first.bound = true;
    // Changing `bound` does nothing until a tree carrying it is set.
    host->setRoot(body());
    time.runUntilIdle();
    EXPECT_EQ(focusedLabel(), "Name");
    driver.type("A");
    EXPECT_EQ(first.text, "A");
    EXPECT_EQ(second.text, "");
    // Giving up the focus leaves it nowhere; it does not pass to the next control.
    first.bound = false;
    host->setRoot(body());
    EXPECT_EQ(focusedLabel(), "none");
}

TEST_F(ViewControlsTest, KeysGoToTheKeyWindowAfterTheLocalMonitors) {
    FieldModel one, two;
    std::unique_ptr<ViewHost> first, second;
    one.host = &first;
    two.host = &second;
    one.body = [&] { return one.field("First"); };
    two.body = [&] { return two.field("Second"); };
    first = open(one.body());
    second = open(two.body());
    // Both windows open with the same frame. Moved to x 520, the second clears the first, which
    // ends at 500, so the press below reaches the first field.
    second->setFrame(Rect::make(520, 200, 200, 100));
    driver.press(element("AXTextField", "First"));
    EXPECT_EQ(desktop.windowServer().keyWindow(), first->window());
    driver.type("ab");
    EXPECT_EQ(one.text, "ab");
    EXPECT_EQ(two.text, "");

    // A local monitor sees the application's key-downs first and may swallow them.
    std::vector<std::string> seen;
    auto monitor = desktop.events().addLocalMonitor(eventMaskBit(EventType::keyDown), [&](const InputEvent& event) {
        seen.push_back(event.characters);
        // An empty result swallows the event; returning the event passes it on to the window.
        return event.characters == "x" ? std::nullopt : std::optional(event);
    });
    driver.type("xy");
    // The monitor saw both keys, but "x" stopped there and only "y" reached the field.
    EXPECT_THAT(seen, ElementsAre("x", "y"));
    EXPECT_EQ(one.text, "aby");

    // The other window becomes key: the keys follow it.
    driver.press(element("AXTextField", "Second"));
    EXPECT_FALSE(first->isKey());
    driver.type("z");
    EXPECT_EQ(two.text, "z");
    EXPECT_EQ(one.text, "aby");
    // Without a key window the program sees no key.
    second.reset();
    first->setRoot(one.body());
    monitor.reset();
    // With the second window gone and the first ordered out, no window is left to be key. The
    // monitor was removed before, so the "q" has nowhere to go.
    desktop.windowServer().orderOut(first->window());
    driver.type("q");
    EXPECT_EQ(one.text, "aby");
}

// ---- Clicks, drags, drops, the scroll wheel ----

TEST_F(ViewControlsTest, ClickCountsTellADoubleClickFromASingleOne) {
    std::vector<std::string> taps;
    auto host = open(Views::vStack({
        Views::text("Both").padding(10).onTapGesture([&] { taps.push_back("single"); }).onTapGesture([&] { taps.push_back("double"); }, 2),
        Views::text("Single only").padding(10).onTapGesture([&] { taps.push_back("only"); }),
    }));
    driver.doubleClick(element("AXStaticText", "Both"));
    // The first click counts as a single tap at once, without waiting for a second. The second
    // click counts as the double tap and not as another single one.
    EXPECT_THAT(taps, ElementsAre("single", "double"));
    taps.clear();
    driver.doubleClick(element("AXStaticText", "Single only"));
    // Without a double tap to look for, both clicks are single taps.
    EXPECT_THAT(taps, ElementsAre("only", "only"));
}

TEST_F(ViewControlsTest, ADragShorterThanItsMinimumDistanceIsAClick) {
    struct Case {
        const char* name;
        double distance;
        int presses;
        int drags;
    };
    // The minimum distance is 10 and counts as reached at exactly 10. Each case gives either a
    // press or a drag, not both.
    const Case cases[] = {
        {"no movement", 0, 1, 0},
        {"under the minimum", 9, 1, 0},
        {"at the minimum", 10, 0, 1},
        {"far", 60, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int presses = 0, drags = 0;
        std::vector<DragValue> changes;
        DragGestureSpec drag;
        drag.minimumDistance = 10;
        // Names the space in which the locations are reported; the padded stack below declares it.
        drag.coordinateSpace = "strip";
        drag.onChanged = [&](const DragValue& value) { changes.push_back(value); };
        drag.onEnded = [&](const DragValue&) { ++drags; };
        auto host = open(Views::vStack({Views::button("Grip", [&] { ++presses; }).gesture(drag)}).padding(40).coordinateSpace("strip"));
        const FoundView grip = element("AXButton", "Grip");
        const Point from{grip.frame.midX(), grip.frame.midY()};
        driver.drag(from, {from.x + c.distance, from.y}, 6);
        EXPECT_EQ(presses, c.presses);
        EXPECT_EQ(drags, c.drags);
        // Locations are checked only where a drag began.
        if (c.drags) {
            ASSERT_FALSE(changes.empty());
            // In the strip's space: the window's points less the strip's origin.
            const Rect strip = host->laidOut().frame;
            // The grip's position is in screen points. Taking off the window's corner at (100,
            // 100) and then the strip's origin in the window gives the strip's space.
            EXPECT_EQ(changes.back().startLocation, (Point{from.x - 100 - strip.minX(), from.y - 100 - strip.minY()}));
            EXPECT_EQ(changes.back().translation(), (Point{c.distance, 0}));
        }
    }
}

TEST_F(ViewControlsTest, ADragGestureThatNeedsNoDistanceBeginsAtThePress) {
    std::vector<DragValue> changes;
    int ends = 0;
    DragGestureSpec drag;
    drag.minimumDistance = 0;
    drag.onChanged = [&](const DragValue& value) { changes.push_back(value); };
    drag.onEnded = [&](const DragValue&) { ++ends; };
    auto host = open(Views::text("Pad").frame(80, 80).gesture(drag).padding(20));
    const FoundView pad = element("AXStaticText", "Pad");
    driver.click({pad.frame.midX(), pad.frame.midY()});
    // A plain click is a drag of no length: one change at the press point (the pad's middle, in its
    // own space), then its end.
    ASSERT_EQ(changes.size(), 1u);
    // No coordinate space is named, so the location is in the pad's own: the middle of 80 × 80.
    EXPECT_EQ(changes[0].location, (Point{40, 40}));
    EXPECT_EQ(changes[0].translation(), (Point{0, 0}));
    EXPECT_EQ(ends, 1);
}

// Writes down every call a drop target gets.
class RecordingDelegate final : public DropDelegate {
public:
    // Holds a reference to `calls`, which has to outlive the delegate. Several delegates can share
    // one vector, so the order of calls across targets can be checked.
    RecordingDelegate(std::string name, std::vector<std::string>& calls) : name(std::move(name)), calls(calls) {}
    bool validateDrop(const DropInfo&) override {
        calls.push_back(name + " validate");
        return true;
    }
    void dropEntered(const DropInfo&) override { calls.push_back(name + " entered"); }
    std::optional<DropOperation> dropUpdated(const DropInfo& info) override {
        // Updates in a row make one entry, since their number depends on how many moves were
        // posted. The locations below are all kept.
        if (calls.empty() || calls.back() != name + " updated") calls.push_back(name + " updated");
        locations.push_back(info.location);
        // Accepts the drag as a move at each update.
        return DropOperation::move;
    }
    void dropExited(const DropInfo&) override { calls.push_back(name + " exited"); }
    bool performDrop(const DropInfo& info) override {
        // Adds the first text dropped, or nothing when the drop carries none.
        calls.push_back(name + " perform " + (info.texts.empty() ? "" : info.texts.front()));
        return true;
    }
    std::vector<Point> locations;

private:
    std::string name;
    std::vector<std::string>& calls;
};

// While an item is dragged, its view goes along under the pointer, held where it was picked up,
// and drop targets under it still hear the drag; the drop takes it away.
TEST_F(ViewControlsTest, ADraggedItemShowsItsViewUnderThePointerUntilTheDrop) {
    std::vector<std::string> calls;
    auto target = std::make_shared<RecordingDelegate>("target", calls);
    auto host = open(Views::vStack({Views::rectangle(ViewColour::fixed(0xFFE02020))
                                        .frame(40, 40)
                                        .accessibilityLabel("Lantern")
                                        .onDrag([] { return std::string("com.example.lantern"); }),
                                    Views::text("Drop here").frame(300, 100).onDrop(target)}));
    // The red at a point of the screen (global points, y down), as the desktop shows it.
    const auto redAt = [&](Point at) {
        // Composes a single pixel of the whole desktop rather than of the window, so a dragged
        // picture drawn outside the window's own content is seen too.
        const auto picture = SimCompositor::compose(desktop, {.displayID = 1, .area = Rect::make(at.x, at.y, 1, 1), .scale = 1, .width = 0, .height = 0, .excluded = {}});
        // An area that cannot be composed counts as not red.
        if (!picture) return false;
        const auto p = picture->pixel(0, 0);
        // The pixel reads blue, green, red. The square's 0xE0 of red and 0x20 of the others pass
        // with room to spare, so a slightly see-through picture still counts.
        return p[2] > 0xB0 && p[1] < 0x70 && p[0] < 0x70;
    };
    // The window's 400 × 300 points from (100, 100): the red square stands centred on its top
    // half, the drop target's 300 × 100 below it.
    const Point start{300, 196};
    // A point on the drop target, so that the drag is both shown and heard there.
    const Point over{200, 274};
    EXPECT_TRUE(redAt(start)) << "the item where it stands";
    // Made by hand with just a frame, two points square round `start`, so the driver takes hold at
    // the square's middle.
    FoundView grab;
    grab.frame = Rect::make(start.x - 1, start.y - 1, 2, 2);
    driver.holdDown(grab);
    // A short move away from the item comes first, then the move onto the target.
    driver.dragHeld({start.x, start.y + 8});
    driver.dragHeld(over);
    EXPECT_TRUE(redAt(over)) << "under the pointer";
    // The square was held by its middle and reaches 20 points from the pointer: 15 to the side and
    // down is still inside it, while 25 to the left, checked below, is outside.
    EXPECT_TRUE(redAt({over.x + 15, over.y + 15})) << "held where it was picked up";
    EXPECT_FALSE(redAt({over.x - 25, over.y})) << "and no wider than the view";
    driver.release();
    EXPECT_FALSE(redAt(over)) << "gone with the drop";
    EXPECT_THAT(calls, ::testing::Contains("target perform com.example.lantern"));
}

TEST_F(ViewControlsTest, ATextItemDraggedAcrossTwoDropTargetsMeetsEachInThePlatformsOrder) {
    std::vector<std::string> calls;
    auto visible = std::make_shared<RecordingDelegate>("visible", calls);
    auto hidden = std::make_shared<RecordingDelegate>("hidden", calls);
    // The title serves as the text by which a strip is found and as the name of its coordinate
    // space.
    const auto strip = [](const char* title, std::shared_ptr<DropDelegate> delegate) {
        return Views::zStack({Views::roundedRectangle(12, ViewColour::fixed(0x20000000)), Views::text(title)})
            .frame(300, 60)
            .coordinateSpace(title)
            .onDrop(std::move(delegate));
    };
    auto host = open(Views::vStack({
        Views::text("Clock").padding(6).onDrag(
            [&] {
                calls.push_back("provider");
                return std::string("com.example.clock");
            },
            [&] { calls.push_back("drag ended"); }),
        strip("Visible", visible),
        strip("Hidden", hidden),
    }));
    const FoundView clock = element("AXStaticText", "Clock");
    const FoundView first = element("AXStaticText", "Visible");
    const FoundView second = element("AXStaticText", "Hidden");
    // Down on the item, over the first strip, then on to the second and up there.
    driver.moveTo({clock.frame.midX(), clock.frame.midY()});
    const Point start{clock.frame.midX(), clock.frame.midY()};
    driver.drag(start, {first.frame.midX(), first.frame.midY()}, 4);
    // The item's text is asked for once, when the drag starts. On release the source hears that
    // the drag ended before the target performs the drop.
    EXPECT_THAT(calls, ElementsAre("provider", "visible validate", "visible entered", "visible updated", "drag ended",
                                   "visible perform com.example.clock"));
    calls.clear();

    driver.moveTo(start);
    // Builds the event in place and posts it at the hardware end of the pipeline, so it passes
    // through the stages that a real press would.
    desktop.events().post(TapLocation::hid, {}, [&] {
        InputEvent down;
        down.type = EventType::leftMouseDown;
        down.location = start;
        return down;
    }());
    // Lets each event be delivered before the next is posted, so that enter, update and exit come
    // one at a time.
    time.runUntilIdle();
    // Five points off the item to start the drag, two points on the first strip, then two on the
    // second; the second point on each strip gives it an update in a new place.
    for (const Point at : {Point{start.x, start.y + 5}, Point{first.frame.midX(), first.frame.midY()},
                           Point{first.frame.midX() + 20, first.frame.midY()}, Point{second.frame.midX(), second.frame.midY()},
                           Point{second.frame.midX() + 10, second.frame.midY() + 2}}) {
        InputEvent moved;
        moved.type = EventType::leftMouseDragged;
        moved.location = at;
        desktop.events().post(TapLocation::hid, {}, moved);
        time.runUntilIdle();
    }
    InputEvent up;
    up.type = EventType::leftMouseUp;
    up.location = {second.frame.midX() + 10, second.frame.midY() + 2};
    desktop.events().post(TapLocation::hid, {}, up);
    time.runUntilIdle();
    // The strip left behind hears its exit before the next one is asked to validate. The strip
    // that takes the drop gets no exit.
    EXPECT_THAT(calls, ElementsAre("provider", "visible validate", "visible entered", "visible updated", "visible exited",
                                   "hidden validate", "hidden entered", "hidden updated", "drag ended",
                                   "hidden perform com.example.clock"));
    // Locations come in the target's own space, which it names.
    ASSERT_FALSE(hidden->locations.empty());
    // The strip is 300 × 60 with its title centred, so the title's middle is (150, 30) in the
    // strip, and the release was 10 to the right of it and 2 below.
    EXPECT_EQ(hidden->locations.back(), (Point{150 + 10, 30 + 2}));
}

TEST_F(ViewControlsTest, AnItemDraggedOutOfItsWindowMeetsTheTargetsOfAnotherWindowOfTheProgram) {
    std::vector<std::string> calls;
    auto visible = std::make_shared<RecordingDelegate>("visible", calls);
    auto shelf = std::make_shared<RecordingDelegate>("shelf", calls);
    const auto strip = [](const char* title, std::shared_ptr<DropDelegate> delegate) {
        return Views::zStack({Views::rectangle(ViewColour::fixed(0x20000000)), Views::text(title)}).frame(200, 60).onDrop(std::move(delegate));
    };
    auto host = open(Views::vStack({Views::text("Clock").padding(6).onDrag([] { return std::string("com.example.clock"); },
                                                                           [&] { calls.push_back("drag ended"); }),
                                    strip("Visible", visible)}));
    // A second window to the right of the first, with a gap of desktop between them.
    WindowSpec spec;
    // From x 560 to 780, while the first window ends at 500. The x of 540 used below lies in the
    // gap.
    spec.frame = Rect::make(560, 200, 220, 300);
    spec.title = "Shelf";
    // Built directly rather than by `open`, so it is shown without becoming key and the first
    // window keeps the keyboard.
    ViewHost other(desktop.services(), spec, Views::vStack({strip("Shelf", shelf)}));
    other.show();
    time.runUntilIdle();
    const FoundView clock = element("AXStaticText", "Clock");
    const FoundView first = element("AXStaticText", "Visible");
    const FoundView second = element("AXStaticText", "Shelf");
    const Point start{clock.frame.midX(), clock.frame.midY()};
    const auto post = [&](EventType type, Point at) {
        InputEvent event;
        event.type = type;
        event.location = at;
        desktop.events().post(TapLocation::hid, {}, event);
        time.runUntilIdle();
    };
    // One whole drag from the item through the given points, released at the last. There must be
    // at least one point, and the record is cleared first so that each drag is checked alone.
    const auto dragThrough = [&](std::vector<Point> points) {
        calls.clear();
        driver.moveTo(start);
        post(EventType::leftMouseDown, start);
        for (const Point at : points) post(EventType::leftMouseDragged, at);
        post(EventType::leftMouseUp, points.back());
    };
    const Point onShelf{second.frame.midX() + 10, second.frame.midY() + 2};
    // Crosses the first window's strip, the gap and then the other window: the strip has to hear
    // its exit on the way although its own window saw the drag begin.
    dragThrough({{start.x, start.y + 5}, {first.frame.midX(), first.frame.midY()}, {540, first.frame.midY()}, onShelf});
    EXPECT_THAT(calls, ElementsAre("visible validate", "visible entered", "visible updated", "visible exited", "shelf validate",
                                   "shelf entered", "shelf updated", "drag ended", "shelf perform com.example.clock"));
    // In the other window's target's own space.
    ASSERT_FALSE(shelf->locations.empty());
    // This strip is 200 wide, so its middle is (100, 30), counted from the strip and not from
    // either window.
    EXPECT_EQ(shelf->locations.back(), (Point{100 + 10, 30 + 2}));

    // Let go over the desktop between the windows: the target it left hears so, and nothing drops.
    dragThrough({{start.x, start.y + 5}, onShelf, {540, onShelf.y}});
    // The source hears the end of the drag even though no target performed a drop.
    EXPECT_THAT(calls, ElementsAre("shelf validate", "shelf entered", "shelf updated", "shelf exited", "drag ended"));
}

TEST_F(ViewControlsTest, AShortDragOfAnItemIsAClickAndStartsNoDrag) {
    std::vector<std::string> calls;
    auto target = std::make_shared<RecordingDelegate>("strip", calls);
    int taps = 0;
    auto host = open(Views::vStack({
        Views::text("Clock").padding(6).onTapGesture([&] { ++taps; }).onDrag([&] {
            calls.push_back("provider");
            return std::string("clock");
        }),
        Views::rectangle(ViewColour::fixed(0x20000000)).frame(300, 60).onDrop(target),
    }));
    const FoundView clock = element("AXStaticText", "Clock");
    // Three points are too few for a drag: the gesture counts as a tap, and the item's text is not
    // even asked for.
    driver.drag({clock.frame.midX(), clock.frame.midY()}, {clock.frame.midX() + 3, clock.frame.midY()}, 3);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ViewControlsTest, TheScrollWheelReachesTheViewUnderThePointer) {
    std::vector<std::string> scrolls;
    const auto list = [&](const char* name) {
        return Views::vStack({Views::text(name), Views::spacer()})
            .frame(150, 120)
            .background(Views::rectangle(ViewColour::fixed(0x10000000)))
            .onScroll([&scrolls, name](const ScrollEvent& event) {
                // The amount is cut to a whole number to keep the record readable; `name` is
                // copied because the handler outlives this call.
                scrolls.push_back(std::string(name) + " " + std::to_string(static_cast<int>(event.deltaY)));
            });
    };
    // The right list has a second handler outside its own. "outer" is missing from the expected
    // record: the inner handler gets the event and it goes no further.
    auto host = open(Views::hStack({list("Left"), list("Right").onScroll([&](const ScrollEvent&) { scrolls.push_back("outer"); })}));
    driver.scroll(element("AXStaticText", "Right"), 0, -12);
    driver.scroll(element("AXStaticText", "Left"), 0, 30);
    EXPECT_THAT(scrolls, ElementsAre("Right -12", "Left 30"));
}

// ---- Looks ----

TEST_F(ViewControlsTest, ButtonsLookDifferentWhenHoveredAndWhenPressed) {
    for (const ButtonStyle style : {ButtonStyle::plain, ButtonStyle::bordered, ButtonStyle::prominent}) {
        SCOPED_TRACE(static_cast<int>(style));
        auto host = open(Views::button("Apply", [] {}, style));
        // The button is the root, so the root's identity is the one whose state is changed below.
        const std::string identity = host->laidOut().identity;
        const auto drawn = [&](bool hovered, bool pressed) {
            // Compares the lists of drawings rather than pixels. The hover and press states are
            // supplied directly, so no pointer has to be moved.
            return ViewPainting::drawings(host->laidOut(), [&](const std::string& id) {
                ControlState state;
                state.hovered = hovered && id == identity;
                state.pressed = pressed && id == identity;
                return state;
            });
        };
        // The pressed state includes the hover, as a press with the mouse takes place under the
        // pointer.
        const auto idle = drawn(false, false), hovered = drawn(true, false), pressed = drawn(true, true);
        EXPECT_NE(idle, pressed);
        EXPECT_NE(hovered, pressed);
        if (style != ButtonStyle::plain) {
            EXPECT_NE(idle, hovered);  // a plain button shows only its press
        }
    }
}

TEST_F(ViewControlsTest, KeyHandlersAroundTheFocusedFieldHearKeysFirstInnermostFirst) {
    constexpr std::int64_t downArrow = 125;
    std::vector<std::string> heard;
    std::string text;
    // Makes a handler that records who heard the key and answers with the given result. An arrow
    // has no readable character, so it is written as "down".
    const auto note = [&](const char* who, KeyPressResult result) {
        return [&heard, who, result](const KeyPress& press) {
            heard.push_back(std::string(who) + ":" + (press.keyCode == downArrow ? "down" : press.characters));
            return result;
        };
    };
    // The list takes the arrows (a selection moves) while the search field keeps the focus.
    auto host = open(Views::vStack({Views::textField({text, "Search", [&](const std::string& now) { text = now; }, {}, true, {}})
                                        .onKeyPress(note("field", KeyPressResult::ignored)),
                                    Views::text("Results")})
                         .onKeyPress([&](const KeyPress& press) {
                             heard.push_back(std::string("list:") + (press.keyCode == downArrow ? "down" : press.characters));
                             // Ignoring the letter lets it go on to the field; handling the arrow
                             // keeps it from the field.
                             return press.keyCode == downArrow ? KeyPressResult::handled : KeyPressResult::ignored;
                         }));
    driver.key(0, "a");
    driver.key(downArrow);
    time.runUntilIdle();
    // For each key the field's own handler comes first, and because it ignores the key, the
    // surrounding list hears it next.
    EXPECT_THAT(heard, ElementsAre("field:a", "list:a", "field:down", "list:down"));
    EXPECT_EQ(text, "a");  // the field had the letter, not the arrow
    // Without the focus inside it, the list hears nothing.
    heard.clear();
    // This handler would take any key, so an empty record shows that it was not asked, not that it
    // declined.
    host->setRoot(Views::text("Results").onKeyPress(note("list", KeyPressResult::handled)));
    driver.key(downArrow);
    time.runUntilIdle();
    EXPECT_TRUE(heard.empty());
}

// A region that is no control holds the focus while its binding says so: its key handler hears
// the keys, a click into a field takes the focus away and tells it, and a false binding lets go.
TEST_F(ViewControlsTest, AFocusableRegionHearsKeysWhileItsBindingHoldsTheFocus) {
    bool focused = false;
    std::vector<std::string> heard, changes;
    std::string text;
    // Reads `focused` and `text` anew on each call, so a test step changes the variable and sets
    // the root again.
    const auto root = [&] {
        return Views::vStack({Views::textField({text, "Name", [&](const std::string& now) { text = now; }, {}, std::nullopt, {}}),
                              Views::text("Stage")
                                  .frame(120, 60)
                                  .focusable(focused, [&](bool now) {
                                      changes.push_back(now ? "in" : "out");
                                      // Keeps the variable in step with the window. If it stayed
                                      // true after the click into the field, the next tree would
                                      // ask for the focus back.
                                      focused = now;
                                  })
                                  .onKeyPress([&](const KeyPress& press) {
                                      heard.push_back(press.characters);
                                      return KeyPressResult::handled;
                                  })});
    };
    auto host = open(root());
    driver.key(0, "a");
    time.runUntilIdle();
    EXPECT_TRUE(heard.empty());  // nothing holds the focus yet

    focused = true;
    host->setRoot(root());
    driver.key(0, "a");
    time.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"a"});
    // A change of focus made by the binding is reported just like one made by a click.
    EXPECT_EQ(changes, std::vector<std::string>{"in"});

    // A click into the field moves the focus there, and the region hears that it went.
    driver.press(element("AXTextField", "Name"));
    time.runUntilIdle();
    EXPECT_FALSE(focused);
    EXPECT_EQ(changes, (std::vector<std::string>{"in", "out"}));
    driver.key(0, "b");
    time.runUntilIdle();
    // The region hears nothing of "b", which went to the field alone.
    EXPECT_EQ(heard, std::vector<std::string>{"a"});
    EXPECT_EQ(text, "b");

    // Bound again, then released by the binding.
    focused = true;
    host->setRoot(root());
    focused = false;
    // The region had the focus from the root set just before; this one lets it go, so the "c"
    // below is not heard.
    host->setRoot(root());
    driver.key(0, "c");
    time.runUntilIdle();
    EXPECT_EQ(heard, std::vector<std::string>{"a"});
}

// A held key reaches the window again and again, marked as a repeat, on the system's rhythm; a
// focused field types it each time.
TEST_F(ViewControlsTest, AHeldKeyRepeatsAfterAPauseAndAtASteadyPace) {
    constexpr std::int64_t downArrow = 125, xKey = 7;
    // The time is recorded with each press because the rhythm is checked as well as the count.
    std::vector<std::pair<bool, double>> presses;  // repeat, seconds since the test began
    std::string text;
    auto host = open(Views::vStack({Views::textField({text, "Search", [&](const std::string& now) { text = now; }, {}, true, {}}),
                                    Views::text("Results")})
                         .onKeyPress([&](const KeyPress& press) {
                             // Other keys are passed on, which lets the "x" held below reach the
                             // field.
                             if (press.keyCode != downArrow) return KeyPressResult::ignored;
                             presses.emplace_back(press.isRepeat, std::chrono::duration<double>(time.elapsed()).count());
                             return KeyPressResult::handled;
                         }));
    // Opening the window may already have taken virtual time, so the presses are timed from here.
    const double start = std::chrono::duration<double>(time.elapsed()).count();
    driver.holdKey(downArrow, {}, 3);
    // The press itself and three repeats.
    ASSERT_EQ(presses.size(), 4u);
    const bool repeats[] = {false, true, true, true};
    // The first repeat comes after a pause of 0.375 s and the others 0.09 s apart: 0.465, then
    // 0.555.
    const double at[] = {0, 0.375, 0.465, 0.555};
    for (std::size_t i = 0; i < presses.size(); ++i) {
        EXPECT_EQ(presses[i].first, repeats[i]) << i;
        EXPECT_NEAR(presses[i].second - start, at[i], 1e-6) << i;
    }
    driver.holdKey(xKey, "x", 2);
    // One "x" from the press and two from the repeats.
    EXPECT_EQ(text, "xxx");
}

} // namespace
} // namespace trelis
