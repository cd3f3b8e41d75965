// The glass panel window and the thickness of a screen's menu bar, on the simulated desktop.

#include "Trelis/panel/GlassPanel.h"

#include "platform/Runtime.h"
#include "platform/VirtualTime.h"
#include "sim/SimDesktop.h"

#include <gtest/gtest.h>

#include <memory>

namespace trelis::test {
namespace {

struct Desk {
    explicit Desk(double barHeight) : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1440, 900), barHeight, 2});
    }
    Screen screen() { return desktop.screens().front(); }
    VirtualTime time;
    SimDesktop desktop;
};

TEST(MenuBarThickness, WeighsTheBarWindowAgainstTheHousingAndTheVisibleFrame) {
    struct Case {
        const char* name;
        double bar;
        std::optional<double> housing;
        bool autoHidden;
        std::optional<double> window;  // the bar window's height when it differs from the bar's
        double thickness;
    };
    for (const auto& c : {Case{"housing 32, window 37, the bar takes room", 37, 32, false, std::nullopt, 37},
                          Case{"housing 32, window 37, the visible frame reaches the top", 37, 32, true, std::nullopt, 32},
                          Case{"no housing, window 24", 24, std::nullopt, false, std::nullopt, 24},
                          Case{"no housing, window 24, the bar hides itself", 24, std::nullopt, true, std::nullopt, 24},
                          Case{"no bar window to measure", 30, std::nullopt, true, 19.5, 24}}) {
        Desk desk(c.bar);
        if (c.housing) desk.desktop.setCameraHousing(1, Size{200, *c.housing});
        desk.desktop.setBarAutoHidden(1, c.autoHidden);
        if (c.window) desk.desktop.setBarWindowHeight(1, c.window);
        desk.time.runUntilIdle();
        EXPECT_EQ(menuBarThickness(desk.desktop.services(), desk.screen(), {}), c.thickness) << c.name;
    }
}

TEST(GlassPanel, IsANonActivatingPanelAtTheStatusBarLevelOnEverySpace) {
    Desk desk(24);
    GlassPanel keyable(desk.desktop.services(), Views::text("Inside"), 20, true);
    GlassPanel plain(desk.desktop.services(), Views::text("Inside"), 12);
    auto state = desk.desktop.services().windowServer->window(keyable.window());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->spec.level, 25);
    EXPECT_EQ(state->spec.collectionBehavior, 337u);
    EXPECT_EQ(state->spec.styleMask, WindowStyle::nonActivatingPanel);
    EXPECT_FALSE(state->spec.opaque);
    EXPECT_TRUE(state->spec.hasShadow);

    for (auto* panel : {&keyable, &plain}) {
        panel->setFrame(Rect::make(100, 500, 200, 120), true, 120);
        panel->orderFrontRegardless();
        panel->makeKey();
    }
    desk.time.runUntilIdle();
    EXPECT_TRUE(keyable.isKey());  // the plain one may not take the keyboard from it
    EXPECT_FALSE(plain.isKey());
}

TEST(GlassPanel, TheGlassHangsFromTheTopAndOnlyShrinksWhenTheFrameKeepsIt) {
    Desk desk(24);
    GlassPanel panel(desk.desktop.services(), Views::text("Inside"), 20, true);
    panel.setLeadingMargin(10);
    panel.setFrame(Rect::make(100, 500, 210, 120), true, 120);
    EXPECT_EQ(panel.glassFrame(), Rect::make(10, 0, 200, 120));
    EXPECT_EQ(panel.shadowHeight(), 120);

    // A taller frame keeps the glass; a shorter one shrinks it to fit.
    panel.setFrameKeepingGlass(Rect::make(100, 400, 210, 220), true);
    EXPECT_EQ(panel.glassFrame().height(), 120);
    panel.setFrameKeepingGlass(Rect::make(100, 540, 210, 80), true);
    EXPECT_EQ(panel.glassFrame().height(), 80);
    EXPECT_EQ(panel.shadowHeight(), 80);

    // Laid out taller than the window, the glass fills it; a margin wider than it leaves none.
    panel.layoutGlass(500);
    EXPECT_EQ(panel.glassFrame().height(), 80);
    panel.setLeadingMargin(300);
    panel.layoutGlass(80);
    EXPECT_EQ(panel.glassFrame().width(), 0);

    // The glass may be shorter than the window (a fold animating), and an edge accessory follows it.
    panel.setLeadingMargin(10);
    panel.setFrame(Rect::make(100, 400, 210, 200), true, 150);
    EXPECT_EQ(panel.glassFrame(), Rect::make(10, 0, 200, 150));
    panel.setEdgeAccessory(Views::rectangle());
    EXPECT_TRUE(panel.edgeAccessory());
}

} // namespace
} // namespace trelis::test
