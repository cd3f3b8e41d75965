// The accent colour picker in a window of its own, operated through the pointer and keyboard: a
// preset swatch, the custom swatch's popover with its wheel, brightness bar, hex field and the
// screen's colour sampler; every step lands in the accent store and its defaults keys at once.

#include "Trelis/settings/AccentPicker.h"
#include "platform/UserDefaults.h"
#include "platform/view/ViewHost.h"
#include "sim/SimColorSampler.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "support/TempHome.h"
#include "support/ViewWindowTest.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

namespace trelis {
namespace {

using test::FoundView;
using namespace std::chrono_literals;

constexpr std::int64_t deleteKey = 51, returnKey = 36;

Point middle(const FoundView& view) { return {view.frame.midX(), view.frame.midY()}; }

class AccentPickerTest : public test::ViewWindowTest {
protected:
    AccentPickerTest() : ViewWindowTest(Rect::make(100, 300, 360, 120)), store(UserDefaults::standard()) {
        swatches = std::make_unique<AccentSwatches>(desktop.services(), store, [this] { redraw(); });
        window = open(root());
        swatches->attach(window.get());
    }
    ~AccentPickerTest() override {
        swatches.reset();
        window.reset();
        time.runUntilIdle();
    }

    View root() { return swatches->body(ColourScheme::light).padding(20); }
    void redraw() {
        if (window) window->setRoot(root());
    }
    std::optional<std::string> stored(const char* key) { return UserDefaults::standard()->string(key); }
    void clickWheelAt(double dx, double dy) {
        const auto centre = middle(element("AXStaticText", "Color wheel"));
        driver.click({centre.x + dx, centre.y + dy});
    }

    // The swatches an assistive reader hears as selected.
    std::vector<std::string> swatchesReadAsSelected() {
        std::vector<std::string> selected;
        for (const auto choice : allAccentChoices) {
            const auto name = label(choice);
            auto value = desktop.accessibility().copyAttribute(element("AXButton", name).element, "AXSelected");
            if (value && std::get_if<bool>(&*value) && std::get<bool>(*value)) selected.push_back(name);
        }
        return selected;
    }

    test::TempHome home;
    SimColorSampler sampler;
    AccentStore store;
    std::unique_ptr<AccentSwatches> swatches;
    std::unique_ptr<ViewHost> window;
};

TEST_F(AccentPickerTest, APresetSwatchChoosesItsAccentAndKeepsTheCustomColour) {
    store.setCustomHex(0x123456);
    EXPECT_EQ(swatchesReadAsSelected(), std::vector<std::string>{"Purple"});
    driver.press(element("AXButton", "Pink"));
    EXPECT_EQ(store.choice.get(), AccentChoice::pink);
    EXPECT_EQ(stored("trelis.accent"), "pink");
    EXPECT_EQ(store.customHex.get(), 0x123456u);
    EXPECT_EQ(stored("trelis.accent.custom"), "123456");
    EXPECT_FALSE(swatches->picking);
    // The ring moves, and so does what a reader hears as selected.
    EXPECT_EQ(swatchesReadAsSelected(), std::vector<std::string>{"Pink"});
}

TEST_F(AccentPickerTest, TheWheelTheBarAndTheHexFieldEditTheCustomColourAsTheyMove) {
    // Purple in a light appearance: the custom colour starts as its light tone.
    driver.press(element("AXButton", "Choose your own"));
    EXPECT_TRUE(swatches->picking);
    EXPECT_EQ(store.choice.get(), AccentChoice::custom);
    EXPECT_EQ(store.customHex.get(), 0x6841EDu);
    ASSERT_TRUE(driver.find("AXStaticText", "Color wheel"));
    const double brightness = 0xED / 255.0;

    // Straight up from the centre is hue 0.25; left 0.5; down 0.75.
    struct Click {
        double dx, dy, hue;
    };
    for (const auto& click : {Click{0, -88, 0.25}, Click{-87, 0, 0.5}, Click{0, 87, 0.75}}) {
        clickWheelAt(click.dx, click.dy);
        const double saturation = std::min(std::hypot(click.dx, click.dy) / 88, 1.0);
        EXPECT_EQ(store.customHex.get(), (AccentHSB{click.hue, saturation, brightness}.rgb())) << click.hue;
        EXPECT_EQ(stored("trelis.accent.custom"), hexText(*store.customHex.get()).substr(1));
    }
    // The knob of the bar dragged past its end pins the brightness at 1.
    const auto bar = element("AXStaticText", "Brightness");
    driver.drag(middle(bar), {middle(bar).x + 400, middle(bar).y});
    EXPECT_TRUE(driver.find("AXStaticText", "Brightness")) ;
    EXPECT_EQ(driver.find("AXStaticText", "Brightness")->text(), "100%");
    EXPECT_EQ(store.customHex.get(), (AccentHSB{0.75, 87 / 88.0, 1}.rgb()));
    // The bar is adjustable by an assistive reader, a twentieth at a time and pinned at its ends.
    const auto adjust = [&](std::string_view action) {
        auto bar = driver.find("AXSlider", "Brightness");
        ASSERT_TRUE(bar);
        desktop.accessibility().performAction(bar->element, action);
        driver.waitForIdle();
    };
    adjust("AXDecrement");
    EXPECT_EQ(driver.find("AXStaticText", "Brightness")->text(), "95%");
    adjust("AXIncrement");
    adjust("AXIncrement");
    EXPECT_EQ(driver.find("AXStaticText", "Brightness")->text(), "100%");
    EXPECT_EQ(store.customHex.get(), (AccentHSB{0.75, 87 / 88.0, 1}.rgb()));

    // Typing "abc" commits #AABBCC at the third character; the field keeps what was typed until Return.
    driver.press(element("AXTextField", "Hex color"));
    for (int i = 0; i < 7; ++i) driver.key(deleteKey);
    driver.type("ab");
    EXPECT_NE(store.customHex.get(), 0xAABBCCu);
    driver.type("c");
    EXPECT_EQ(store.customHex.get(), 0xAABBCCu);
    EXPECT_EQ(element("AXTextField", "Hex color").text(), "abc");
    driver.key(returnKey, "\r");
    EXPECT_EQ(element("AXTextField", "Hex color").text(), "#AABBCC");
    EXPECT_EQ(element("AXStaticText", "Color wheel").text(), "#AABBCC");
}

// What the wheel shows under the pointer is what a click there picks: hue by angle, saturation
// by distance from the centre, at the colour's brightness.
TEST_F(AccentPickerTest, TheColourUnderAClickOnTheWheelIsTheColourPicked) {
    driver.press(element("AXButton", "Choose your own"));
    ASSERT_TRUE(driver.find("AXStaticText", "Color wheel"));
    const std::uint32_t display = desktop.services().displays->activeDisplays().front().displayID;
    const auto shownAt = [&](Point global) {
        auto picture = SimCompositor::compose(desktop, {.displayID = display, .area = Rect::make(global.x - 0.5, global.y - 0.5, 1, 1),
                                                        .scale = 1, .width = 1, .height = 1, .excluded = {}});
        EXPECT_TRUE(picture);
        const auto [b, g, r, a] = picture ? picture->pixel(0, 0) : std::array<std::uint8_t, 4>{};
        (void)a;
        return std::array<int, 3>{r, g, b};
    };
    struct Spot {
        double angle, distance;  // degrees counter-clockwise from three o'clock; points from the centre
    };
    for (const auto& spot : {Spot{20, 70}, Spot{100, 40}, Spot{200, 80}, Spot{290, 25}, Spot{160, 60}}) {
        const auto centre = middle(element("AXStaticText", "Color wheel"));
        const double radians = spot.angle * std::numbers::pi / 180;
        const Point at{std::round(centre.x + spot.distance * std::cos(radians)) + 0.5,
                       std::round(centre.y - spot.distance * std::sin(radians)) + 0.5};
        const auto shown = shownAt(at);
        driver.click(at);
        const std::uint32_t picked = store.customHex.get().value_or(0);
        const std::array<int, 3> channels{int(picked >> 16 & 0xFF), int(picked >> 8 & 0xFF), int(picked & 0xFF)};
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], channels[c], 14) << spot.angle << "° channel " << c << " picked " << hexText(picked);
    }
}

TEST_F(AccentPickerTest, TheEyedropperKeepsThePopoverOpenUntilItPicks) {
    store.setCustomHex(0x7E5FF2);
    driver.press(element("AXButton", "Choose your own"));
    EXPECT_EQ(element("AXTextField", "Hex color").text(), "#7E5FF2");
    driver.press(element("AXButton", "Pick a color from the screen"));
    EXPECT_TRUE(sampler.isShowing());
    // A click elsewhere while sampling does not close the popover.
    driver.click({700, 20});
    EXPECT_TRUE(swatches->picking);
    sampler.pick(0x336699);
    driver.waitForIdle();
    EXPECT_EQ(store.customHex.get(), 0x336699u);
    EXPECT_EQ(element("AXTextField", "Hex color").text(), "#336699");

    // A cancelled or unconvertible pick changes nothing.
    for (bool cancel : {true, false}) {
        driver.press(element("AXButton", "Pick a color from the screen"));
        cancel ? sampler.cancel() : sampler.pickUnconvertible();
        driver.waitForIdle();
        EXPECT_EQ(store.customHex.get(), 0x336699u);
        EXPECT_FALSE(swatches->popoverModel()->sampling);
    }
    // Now a click elsewhere closes it.
    driver.click({700, 20});
    EXPECT_FALSE(swatches->picking);
    EXPECT_FALSE(driver.find("AXStaticText", "Color wheel"));
}

// The hex field is plain on its own surface; while typing it wears a 1.5 pt ring in the accent
// inside its edge; a click into it selects the whole value once the button is up, so typing
// replaces it; its digits all take one width.
TEST_F(AccentPickerTest, TheHexFieldIsPlainRingedInTheAccentWhileTypingAndAClickSelectsItsValue) {
    driver.press(element("AXButton", "Choose your own"));
    time.runFor(200ms);
    const FoundView field = element("AXTextField", "Hex color");
    // The field's surface: its text inset 8 pt across and 5 pt down.
    const Rect area = Rect::make(field.frame.minX() - 8, field.frame.minY() - 5, field.frame.width() + 16, field.frame.height() + 10);
    const auto shot = [&] {
        SimCompositor::Request request;
        request.displayID = 1;
        request.area = area;
        request.scale = 2;
        return SimCompositor::compose(desktop, request).value_or(Bitmap{});
    };
    // How far blue leads red at a point of the field (points from its top left).
    const auto lead = [](const Bitmap& picture, double x, double y) {
        const auto p = picture.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
        return int(p[0]) - int(p[2]);
    };
    const Bitmap resting = shot();
    EXPECT_LT(std::abs(lead(resting, 0.5, area.height() / 2)), 6) << "no ring before typing";
    // Plain: the surface's fill right to the edge, no bezel of the platform's.
    EXPECT_EQ(resting.pixel(6, static_cast<int>(area.height())), resting.pixel(static_cast<int>(area.width() * 2) - 6,
                                                                               static_cast<int>(area.height())));

    driver.click(middle(field));
    time.runFor(200ms);
    const Bitmap typing = shot();
    EXPECT_GT(lead(typing, 0.5, area.height() / 2), 60) << "the accent ring";
    EXPECT_GT(lead(typing, 1.25, area.height() / 2), 60);
    EXPECT_LT(lead(typing, 3, area.height() / 2), 20) << "1.5 pt wide";

    // The click selected the value: what is typed replaces it.
    driver.type("1");
    EXPECT_EQ(element("AXTextField", "Hex color").text(), "1");

    // One width for every digit: the caret after six ones stands where it stands after six eights.
    const auto caretAfter = [&](const char* digits) {
        driver.key(deleteKey);
        driver.type(digits);
        time.runFor(100ms);
        const Bitmap picture = shot();
        int rightmost = 0;
        for (int x = 0; x < picture.width - 8; ++x)
            for (int y = 8; y < picture.height - 8; ++y) {
                const auto p = picture.pixel(x, y);
                if ((p[0] + p[1] + p[2]) / 3 < 120) rightmost = std::max(rightmost, x);
            }
        for (int i = 0; i < 6; ++i) driver.key(deleteKey);
        return rightmost;
    };
    const int ones = caretAfter("111111"), eights = caretAfter("888888");
    EXPECT_GT(ones, 20);
    EXPECT_EQ(ones, eights);
}

} // namespace
} // namespace trelis
