// The settings control kit in a window of its own, operated through the pointer: segments and a
// menu picker write their bindings, the status icon picker picks each style, an info button opens
// its text, and a row stacks its control under the text when the window is narrow.

#include "Trelis/settings/DemoBackdrop.h"
#include "Trelis/settings/SettingsView.h"
#include "platform/RunLoop.h"
#include "platform/view/ViewHost.h"
#include "sim/SimApplication.h"
#include "support/ViewWindowTest.h"

#include <gmock/gmock.h>
#include <array>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace trelis {
namespace {

using ::testing::ElementsAre;

struct Model {
    int segment = 1;
    std::string menu = "none";
    StatusIconStyle style = StatusIconStyle::chevron;
    bool on = false;
    bool reduceMotion = false;
};

class SettingsViewTest : public test::ViewWindowTest {
protected:
    SettingsViewTest() : ViewWindowTest(Rect::make(40, 120, 560, 440)), app(RunLoop::main()) {}
    ~SettingsViewTest() override {
        window.reset();
        time.runUntilIdle();
    }

    View body() {
        auto set = [this](auto edit) {
            return [this, edit](auto value) {
                edit(value);
                if (window) window->setRoot(body());
            };
        };
        return SettingsCard{
            "General",
            {
                TrelisSegments<int>{{model.segment, set([this](int v) { model.segment = v; })},
                                    {{0, "Instant"}, {1, "Smooth"}, {2, "Fade"}},
                                    false,
                                    model.reduceMotion}
                    .body(),
                TrelisMenuPicker<std::string>{{model.menu, set([this](std::string v) { model.menu = v; })},
                                              {{"a", "Alpha"}, {"b", "Beta"}, {"b2", "Beta"}},
                                              false, false, "Letters"}
                    .body(),
                StatusIconPicker{{model.style, set([this](StatusIconStyle v) { model.style = v; })}, model.reduceMotion}.body(),
                SettingToggleRow{"Launch at login", "Starts with your session", {model.on, set([this](bool v) { model.on = v; })}}.body(),
                SettingNote{"Icons you hide come back when you press the chevron."}.body(),
                info->body(),
            }}
            .body()
            .padding(12);
    }

    // The window's pixel under a global point (top left, y down), as {red, green, blue}.
    std::array<int, 3> pixelAt(Point global) {
        const auto picture = driver.picture(window->window());
        if (!picture) {
            ADD_FAILURE() << "no picture";
            return {};
        }
        const double scale = picture->width / windowFrame.width();
        const auto p = picture->pixel(static_cast<int>((global.x - windowFrame.minX()) * scale),
                                      static_cast<int>((global.y - (600 - windowFrame.maxY())) * scale));
        return {p[2], p[1], p[0]};
    }
    // Inside a segment or tile, left of its glyphs: where only its background shows.
    Point besideTheGlyph(std::string_view name) {
        const Rect frame = element("AXButton", name).frame;
        return {frame.minX() + 3, frame.midY()};
    }
    // How far the accent's blue leads the red: 0 on grey.
    static int accentLead(std::array<int, 3> rgb) { return rgb[2] - rgb[0]; }

    SimApplication app;
    Model model;
    std::unique_ptr<SettingInfoButton> info = std::make_unique<SettingInfoButton>(desktop.services(), "Shown in the bar's menu.", "info");
    std::unique_ptr<ViewHost> window;
};

TEST_F(SettingsViewTest, ControlsWriteTheirBindingsWhenOperated) {
    window = open(body());
    window->setApplication(&app);
    info->attach(window.get());

    driver.press(element("AXButton", "Fade"));
    EXPECT_EQ(model.segment, 2);
    driver.press(element("AXButton", "Fade"));
    EXPECT_EQ(model.segment, 2);

    // No option matches: an empty face; two options of one title both listed.
    EXPECT_EQ(element("AXPopUpButton", "Letters").text().value_or(""), "");
    driver.press(element("AXPopUpButton", "Letters"));
    ASSERT_NE(app.openMenu(), nullptr);
    EXPECT_THAT(app.openMenu()->titles(), ElementsAre("Alpha", "Beta", "Beta"));
    EXPECT_TRUE(app.choose({"Alpha"}));
    driver.waitForIdle();
    EXPECT_EQ(model.menu, "a");
    EXPECT_EQ(element("AXPopUpButton", "Letters").text(), "Alpha");

    driver.press(element("AXCheckBox", "Launch at login"));
    EXPECT_TRUE(model.on);
    EXPECT_TRUE(driver.find("AXStaticText", "Starts with your session"));
}

TEST_F(SettingsViewTest, EveryStatusIconTileIsPickedByAClick) {
    window = open(body());
    const std::pair<const char*, StatusIconStyle> tiles[] = {
        {"Wide Chevron", StatusIconStyle::wideChevron}, {"Arrow", StatusIconStyle::arrow}, {"Eye", StatusIconStyle::eye},
        {"Dots", StatusIconStyle::dots},   {"Grid", StatusIconStyle::grid},   {"Panel", StatusIconStyle::panel},
        {"Dot", StatusIconStyle::dot},     {"Small Dot", StatusIconStyle::smallDot}, {"Chevron", StatusIconStyle::chevron},
    };
    for (const auto& [name, style] : tiles) {
        driver.press(element("AXButton", name));
        EXPECT_EQ(model.style, style) << name;
    }
}

TEST_F(SettingsViewTest, TheWideChevronTileDrawsTheItemsOwnNarrowTallChevronInTheTilesColour) {
    window = open(body());
    const auto picture = driver.picture(window->window());
    ASSERT_TRUE(picture);
    const double scale = picture->width / windowFrame.width();
    // Global points run down from the display's top; the window's top stands 600 - its top edge.
    const double top = 600 - windowFrame.maxY();
    struct Ink {
        Rect box;
        double darkest = 255;
    };
    auto inkOf = [&](const std::string& name) {
        const Rect tile = element("AXButton", name).frame;
        const auto at = [&](double x, double y) {
            const auto p = picture->pixel(static_cast<int>((x - windowFrame.minX()) * scale), static_cast<int>((y - top) * scale));
            return (p[0] + p[1] + p[2]) / 3.0;
        };
        const double paper = at(tile.minX() + 1, tile.minY() + 1);
        double minX = tile.maxX(), maxX = tile.minX(), minY = tile.maxY(), maxY = tile.minY();
        Ink ink;
        for (double y = tile.minY(); y < tile.maxY(); y += 1 / scale)
            for (double x = tile.minX(); x < tile.maxX(); x += 1 / scale) {
                const double shade = at(x, y);
                ink.darkest = std::min(ink.darkest, shade);
                if (paper - shade < 40) continue;
                minX = std::min(minX, x), maxX = std::max(maxX, x + 1 / scale);
                minY = std::min(minY, y), maxY = std::max(maxY, y + 1 / scale);
            }
        ink.box = Rect::make(minX, minY, maxX - minX, maxY - minY);
        return ink;
    };
    const Ink wide = inkOf("Wide Chevron"), arrow = inkOf("Arrow");
    // 4.05 by 10.8 pt, stroked 1.8 pt wide.
    EXPECT_NEAR(wide.box.height(), 10.8 + 1.8, 1.2);
    EXPECT_NEAR(wide.box.width(), 4.05 + 1.8, 1.2);
    EXPECT_NEAR(wide.darkest, arrow.darkest, 25) << "drawn in the tiles' colour";
}

// A segment or a tile that is not chosen lights up faintly (primary at 6 %) while the pointer is on
// it and goes back when it leaves; the chosen one keeps its accent under the pointer.
TEST_F(SettingsViewTest, AnUnchosenSegmentOrTileLightsUpUnderThePointerAndTheChosenOneKeepsItsAccent) {
    window = open(body());
    const Point away{700, 580};
    struct Case {
        const char* unchosen;
        const char* chosen;
    };
    for (const auto& c : {Case{"Instant", "Smooth"}, Case{"Arrow", "Chevron"}}) {
        driver.moveTo(away);
        const auto resting = pixelAt(besideTheGlyph(c.unchosen));
        driver.hover(element("AXButton", c.unchosen));
        const auto lit = pixelAt(besideTheGlyph(c.unchosen));
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(resting[i] - lit[i], 8) << c.unchosen;
            EXPECT_LE(resting[i] - lit[i], 20) << c.unchosen;
        }
        driver.moveTo(away);
        EXPECT_EQ(pixelAt(besideTheGlyph(c.unchosen)), resting) << c.unchosen;

        const auto chosen = pixelAt(besideTheGlyph(c.chosen));
        EXPECT_GE(accentLead(chosen), 25) << c.chosen;
        driver.hover(element("AXButton", c.chosen));
        EXPECT_EQ(pixelAt(besideTheGlyph(c.chosen)), chosen) << c.chosen;
    }
}

// A click moves the accent to the new choice with a short spring: a moment after the click it is
// on its way, a little later it is all there. With the system's reduce motion on it is there at
// once.
TEST_F(SettingsViewTest, ANewChoicesAccentSpringsInUnlessReduceMotionIsOn) {
    window = open(body());
    const auto settled = pixelAt(besideTheGlyph("Smooth"));
    const auto clear = pixelAt(besideTheGlyph("Fade"));
    driver.press(element("AXButton", "Fade"));
    ASSERT_EQ(model.segment, 2);
    driver.moveTo({700, 580});
    time.runFor(std::chrono::milliseconds(40));
    const int midway = accentLead(pixelAt(besideTheGlyph("Fade")));
    EXPECT_GT(midway, accentLead(clear) + 3);
    EXPECT_LT(midway, accentLead(settled) - 3);
    time.runFor(std::chrono::seconds(1));
    EXPECT_NEAR(accentLead(pixelAt(besideTheGlyph("Fade"))), accentLead(settled), 2);

    // The status icon picker moves its accent the same way.
    driver.press(element("AXButton", "Grid"));
    driver.moveTo({700, 580});
    time.runFor(std::chrono::milliseconds(40));
    EXPECT_LT(accentLead(pixelAt(besideTheGlyph("Grid"))), accentLead(settled) - 3);
    time.runFor(std::chrono::seconds(1));

    model.reduceMotion = true;
    window->setRoot(body());
    time.runUntilIdle();
    for (const char* name : {"Instant", "Eye"}) {
        driver.press(element("AXButton", name));
        driver.moveTo({700, 580});
        EXPECT_NEAR(accentLead(pixelAt(besideTheGlyph(name))), accentLead(settled), 2) << name;
    }
}

// A note's symbol stands on the first baseline of its text, whatever the heights of the two.
TEST_F(SettingsViewTest, ANotesSymbolStandsOnTheFirstBaselineOfItsText) {
    window = open(body());
    const PlacedView* symbol = nullptr;
    const PlacedView* text = nullptr;
    const std::function<void(const PlacedView&)> find = [&](const PlacedView& view) {
        const auto& node = view.source.content().node;
        if (const auto* named = std::get_if<ViewNode::Symbol>(&node); named && named->name == "info.circle" && !symbol)
            symbol = &view;
        if (const auto* words = std::get_if<ViewNode::Text>(&node); words && words->text.starts_with("Icons you hide")) text = &view;
        for (const auto& child : view.children) find(child);
    };
    find(window->laidOut());
    ASSERT_TRUE(symbol && text);
    EXPECT_GT(text->text.firstBaseline, 0);
    EXPECT_NEAR(symbol->frame.maxY(), text->frame.minY() + text->text.firstBaseline, 0.01);
}

TEST_F(SettingsViewTest, TheInfoButtonOpensItsTextBelowItAndClosesOnTheNextClick) {
    window = open(body());
    info->attach(window.get());
    EXPECT_FALSE(driver.find("AXStaticText", "Shown in the bar's menu."));
    driver.press(element("AXButton", "Shown in the bar's menu."));
    EXPECT_TRUE(info->showing());
    EXPECT_TRUE(driver.find("AXStaticText", "Shown in the bar's menu."));
    driver.click({700, 580});
    EXPECT_FALSE(info->showing());
}

// Clicked with the pointer, the info button toggles: the second click closes what the first
// opened (it does not close it as a click outside and open it again), the third opens it again.
TEST_F(SettingsViewTest, ClickingTheInfoButtonAgainClosesItsPopover) {
    window = open(body());
    info->attach(window.get());
    const auto frame = element("AXButton", "Shown in the bar's menu.").frame;
    const Point on{frame.midX(), frame.midY()};
    for (const bool opens : {true, false, true}) {
        SCOPED_TRACE(opens ? "opening click" : "closing click");
        driver.click(on);
        time.runFor(std::chrono::milliseconds(100));
        EXPECT_EQ(info->showing(), opens);
        EXPECT_EQ(driver.find("AXStaticText", "Shown in the bar's menu.").has_value(), opens);
    }
    driver.click({700, 580});  // away, as before: a click outside closes it
    time.runFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(info->showing());
}

TEST_F(SettingsViewTest, ARowStacksItsControlUnderTheTextWhenNarrow) {
    auto row = [] {
        return SettingRow{Views::text("A title long enough to need the width of a wide window"), "Caption",
                          Views::button("Reset", [] {}), true, std::nullopt}
            .body();
    };
    window = open(row());
    const auto wide = element("AXButton", "Reset").frame;
    const auto title = element("AXStaticText", "A title long enough to need the width of a wide window").frame;
    EXPECT_LT(wide.minY(), title.maxY());  // beside the text
    window->setFrame(Rect::make(40, 120, 200, 440));
    time.runUntilIdle();
    const auto narrow = element("AXButton", "Reset").frame;
    EXPECT_GE(narrow.minY(), element("AXStaticText", "Caption").frame.maxY());  // under the text
}

// The demos' backdrop: two glows fading to clear over 380 and 340 pt from their centres, over a
// plain base; a picture only, which Accessibility does not read.
TEST_F(SettingsViewTest, TheDemoBackdropGlowsFromTwoCentresOverItsBaseAndIsNotRead) {
    struct Case {
        ColourScheme scheme;
        std::array<int, 3> base, a, b;
    };
    for (const auto& c : {Case{ColourScheme::light, {237, 237, 237}, {186, 204, 255}, {245, 196, 219}},
                          Case{ColourScheme::dark, {26, 26, 26}, {61, 79, 156}, {125, 61, 125}}}) {
        window = open(demoBackdrop(c.scheme).frame(560, 440));
        const auto picture = driver.picture(window->window());
        ASSERT_TRUE(picture);
        const double scale = picture->width / 560.0;
        const auto at = [&](double x, double y) {
            const auto p = picture->pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
            return std::array<int, 3>{p[2], p[1], p[0]};
        };
        const auto near = [](std::array<int, 3> shown, std::array<int, 3> wanted) {
            for (int i = 0; i < 3; ++i)
                if (std::abs(shown[i] - wanted[i]) > 3) return false;
            return true;
        };
        EXPECT_TRUE(near(at(0.18 * 560, 0.08 * 440), c.a));  // the first glow's centre
        EXPECT_TRUE(near(at(0.88 * 560, 0.26 * 440), c.b));  // the second's, drawn over it
        EXPECT_TRUE(near(at(10, 430), c.base));               // out of both glows' reach
        EXPECT_FALSE(near(at(100.8 + 300, 35.2), c.base));    // 300 pt from the first: still tinted
        EXPECT_TRUE(driver.all().empty());
        window.reset();
    }
}

} // namespace
} // namespace trelis
