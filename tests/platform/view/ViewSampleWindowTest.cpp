// One window of the program that holds a control of every kind, operated from start to end the way
// a person does it: each step goes through the simulated pointer and keyboard, the window server
// and the hit test, and its effect is read back through Accessibility and from the window's
// picture, which is written as a PNG and read back.

#include "platform/PNG.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/view/ViewAlert.h"
#include "platform/view/ViewPopover.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimApplication.h"
#include "support/TempHome.h"
#include "support/ViewWindowTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using test::FoundView;

constexpr std::int64_t returnKey = 36, rightArrow = 124;

// What a person changes in the window; every change draws the window again, as a program's does.
struct Preferences {
    std::string name;
    bool launchAtLogin = false;
    double spacing = 4;
    int separator = 0;
    std::string animation = "Slide";
    std::vector<std::string> hidden;
    bool hoveringHint = false;
    int resets = 0;
    std::optional<int> alertAnswer;
};

class Shelf final : public DropDelegate {
public:
    explicit Shelf(std::function<void(const std::string&)> take) : take(std::move(take)) {}
    bool performDrop(const DropInfo& info) override {
        for (const auto& text : info.texts) take(text);
        return !info.texts.empty();
    }

private:
    std::function<void(const std::string&)> take;
};

class ViewSampleWindowTest : public test::ViewWindowTest {
protected:
    ViewSampleWindowTest() : ViewWindowTest(Rect::make(100, 100, 420, 480)), app(RunLoop::main()) {}

    View body() {
        std::vector<std::string> rows;
        for (int i = 0; i < 40; ++i) rows.push_back("Item " + std::to_string(i));
        TextFieldSpec name;
        name.text = model.name;
        name.placeholder = "Your name";
        name.onChange = [this](const std::string& text) { change([&] { model.name = text; }); };
        std::vector<MenuChoice> animations;
        for (const char* choice : {"Fade", "Slide"})
            animations.push_back({choice, [this, choice] { change([&] { model.animation = choice; }); },
                                  model.animation == choice});
        std::vector<std::string> hiddenLabels;
        for (const auto& item : model.hidden) hiddenLabels.push_back("Hidden " + item);
        std::vector<View> shelf{Views::text(model.hidden.empty() ? "Drop here" : "Holds " + std::to_string(model.hidden.size()))};
        return Views::vStack(
                   {
                       Views::textField(std::move(name)),
                       Views::toggle("Launch at login", model.launchAtLogin,
                                     [this](bool on) { change([&] { model.launchAtLogin = on; }); }),
                       Views::slider({.value = model.spacing, .minimum = 0, .maximum = 10, .step = 1,
                                      .onChange = [this](double v) { change([&] { model.spacing = v; }); },
                                      .label = "Spacing"}),
                       Views::segmentedPicker("Separator", {"Line", "Dot", "Space"}, model.separator,
                                              [this](int i) { change([&] { model.separator = i; }); }),
                       Views::pullDown(model.animation, std::move(animations)).accessibilityLabel("Animation"),
                       Views::hStack({
                           Views::button("Details", [this] { showDetails(); }).accessibilityIdentifier("details"),
                           Views::button("Reset…", [this] { askToReset(); }),
                       }),
                       Views::hStack({
                           Views::text("Clock").padding(6).onDrag([] { return std::string("com.example.clock"); }),
                           Views::vStack(std::move(shelf)).frame(160, 40).onDrop(std::make_shared<Shelf>(
                               [this](const std::string& item) { change([&] { model.hidden.push_back(item); }); })),
                       }),
                       Views::text(model.hoveringHint ? "Pointer on the hint" : "Hint")
                           .help("Icons to hide go on the shelf")
                           .onHover([this](bool inside) { change([&] { model.hoveringHint = inside; }); }),
                       Views::scrollView(Views::lazyVStack(rows, 20,
                                                          [rows](std::size_t i) { return Views::text(rows[i]); },
                                                          HorizontalAlignment::leading, 0))
                           .frame({.height = 100})
                           .id("list"),
                   },
                   HorizontalAlignment::leading)
            .padding(12);
    }

    void change(const std::function<void()>& edit) {
        edit();
        window->content().setRoot(body());
    }

    void showDetails() {
        popover = std::make_unique<ViewPopover>(desktop.services(),
                                                Views::vStack({Views::text("Spacing " + std::to_string(int(model.spacing)) + " pt"),
                                                               Views::button("Done", [this] { popover->close(); })})
                                                    .padding(8));
        popover->show(window->content(), "details");
    }

    void askToReset() {
        asking.emplace(spawn(RunLoop::main(), [this]() -> Task<void> {
            AlertContent content;
            content.messageText = "Reset every preference?";
            content.buttons = {"Reset", "Cancel"};
            const int answer = co_await ViewAlert::ask(desktop.services(), std::move(content));
            model.alertAnswer = answer;
            if (answer != 0) co_return;
            change([&] {
                const int resets = model.resets + 1;
                model = Preferences{};
                model.resets = resets;
                model.alertAnswer = answer;
            });
        }));
    }

    void openWindow() {
        ViewWindowOptions options;
        options.title = "Sample";
        options.contentSize = Size{420, 480};
        window = std::make_unique<ViewWindow>(desktop.services(), options, body());
        window->content().setApplication(&app);
        window->makeKeyAndOrderFront();
        driver.waitForIdle();
    }

    test::TempHome home;
    SimApplication app;
    Preferences model;
    std::unique_ptr<ViewWindow> window;
    std::unique_ptr<ViewPopover> popover;
    std::optional<TaskHandle<void>> asking;
};

TEST_F(ViewSampleWindowTest, EveryControlIsReadAndOperatedThroughThePointerAndTheKeyboard) {
    openWindow();

    // Typing with an accent: "é" goes through the input method as marked text, then commits.
    driver.press(element("AXTextField", "Your name"));
    driver.type("Zoé");
    EXPECT_EQ(model.name, "Zoé");
    EXPECT_EQ(element("AXTextField", "Your name").text(), "Zoé");

    driver.press(element("AXCheckBox", "Launch at login"));
    EXPECT_TRUE(model.launchAtLogin);
    EXPECT_EQ(element("AXCheckBox", "Launch at login").number(), 1);

    // The slider follows the pointer, then the keyboard once Tab has brought the focus to it
    // (from the name field, past the switch).
    const FoundView slider = element("AXSlider", "Spacing");
    driver.press(slider);
    EXPECT_EQ(model.spacing, 5);
    driver.press(element("AXTextField", "Your name"));
    driver.tab();
    driver.tab();
    EXPECT_EQ(desktop.accessibility().copyAttribute(driver.reread(slider)->element, "AXFocused"), AXValue(true));
    driver.key(rightArrow);
    EXPECT_EQ(model.spacing, 6);

    driver.press(element("AXRadioButton", "Space"));
    EXPECT_EQ(model.separator, 2);

    driver.press(element("AXPopUpButton", "Animation"));
    ASSERT_NE(app.openMenu(), nullptr);
    EXPECT_THAT(app.openMenu()->titles(), ElementsAre("Fade", "Slide"));
    EXPECT_TRUE(app.choose({"Fade"}));
    driver.waitForIdle();
    EXPECT_EQ(element("AXPopUpButton", "Animation").text(), "Fade");

    // Drag and drop of a text item onto the shelf.
    driver.drag(element("AXStaticText", "Clock"), element("AXStaticText", "Drop here"), 6);
    EXPECT_THAT(model.hidden, ElementsAre("com.example.clock"));
    EXPECT_TRUE(driver.find("AXStaticText", "Holds 1"));

    // Hover: the view hears the pointer come and go, and the tooltip shows after the delay.
    driver.hover(element("AXStaticText", "Hint"));
    EXPECT_TRUE(model.hoveringHint);
    time.runFor(2s);
    EXPECT_TRUE(driver.find("AXStaticText", "Icons to hide go on the shelf"));
    driver.hover(element("AXTextField", "Your name"));
    EXPECT_FALSE(model.hoveringHint);

    // The wheel scrolls the list; rows that come into view are read.
    EXPECT_FALSE(driver.find("AXStaticText", "Item 12"));
    driver.scroll(element("AXStaticText", "Item 1"), 0, -240);
    EXPECT_TRUE(driver.find("AXStaticText", "Item 12"));
    EXPECT_FALSE(driver.find("AXStaticText", "Item 1"));

    // A popover anchored to its button, closed by its own button.
    driver.press(element("AXButton", "Details"));
    ASSERT_TRUE(popover && popover->isShown());
    EXPECT_TRUE(driver.find("AXStaticText", "Spacing " + std::to_string(int(model.spacing)) + " pt"));
    driver.press(element("AXButton", "Done"));
    EXPECT_FALSE(popover->isShown());

    // The window's picture is a readable PNG of the window's size.
    const auto file = home.path() / "sample.png";
    ASSERT_TRUE(driver.writePicture(window->window(), file));
    const auto read = PNG::read(file);
    ASSERT_TRUE(read) << read.error();
    const auto shown = driver.picture(window->window());
    ASSERT_TRUE(shown);
    EXPECT_EQ(read->width, shown->width);
    EXPECT_EQ(read->height, shown->height);

    // An alert: Cancel keeps everything, Return takes the default and resets.
    driver.press(element("AXButton", "Reset…"));
    ASSERT_TRUE(driver.find("AXStaticText", "Reset every preference?"));
    driver.press(element("AXButton", "Cancel"));
    EXPECT_EQ(model.alertAnswer, 1);
    EXPECT_EQ(model.name, "Zoé");
    driver.press(element("AXButton", "Reset…"));
    driver.key(returnKey);
    EXPECT_EQ(model.resets, 1);
    EXPECT_EQ(model.name, "");
    EXPECT_EQ(element("AXTextField", "Your name").text(), "");
    EXPECT_EQ(element("AXCheckBox", "Launch at login").number(), 0);
}

} // namespace
} // namespace trelis
