// The status icon picker on the started program: each tile picked in a settings window changes
// the look of the program's own item on the bar.

#include "app/support/AppFixture.h"

#include "Trelis/settings/SettingsView.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "platform/view/ViewHost.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
#include "sim/SimEventSystem.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class StatusIconPickerScenarioTest : public AppFixture {
protected:
    std::optional<std::string> chevronSymbol() const {
        for (auto key : desktop->order()) {
            auto spec = desktop->item(key);
            if (spec && spec->pid == desktop->ownPID() && spec->title == "Trelis.StatusItem") return spec->symbol;
        }
        return std::nullopt;
    }
    // How tall the program's item's ink stands on the bar, in points: the rows of its part of the
    // bar's picture with a pixel clearly darker than the bar.
    double chevronInkHeight() const {
        std::optional<Rect> frame;
        for (auto key : desktop->order()) {
            auto spec = desktop->item(key);
            if (spec && spec->pid == desktop->ownPID() && spec->title == "Trelis.StatusItem") frame = desktop->frameOnMain(key);
        }
        if (!frame) return 0;
        SimCompositor::Request request;
        request.displayID = 1;
        request.area = Rect::make(frame->minX(), 0, frame->width(), 24);
        request.scale = 2;
        const auto drawn = SimCompositor::compose(*desktop, request);
        if (!drawn) return 0;
        const auto lightness = [](std::array<std::uint8_t, 4> p) { return (p[0] + p[1] + p[2]) / 3.0; };
        const double bar = lightness(drawn->pixel(1, 1));
        int rows = 0;
        for (int y = 0; y < drawn->height; ++y) {
            bool inked = false;
            for (int x = 0; x < drawn->width && !inked; ++x) inked = lightness(drawn->pixel(x, y)) < bar - 60;
            rows += inked;
        }
        return rows / 2.0;
    }
};

TEST_F(StatusIconPickerScenarioTest, EachPickedTileBecomesTheLookOfTheProgramsItem) {
    buildRealisticBar();
    startHub();
    time.runFor(2s);
    ViewDriver driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID());
    driver.checkDrawings(drawingCheckOf(*desktop));
    std::unique_ptr<ViewHost> window;
    auto body = [&] {
        return StatusIconPicker{{hub->settings->statusIconStyle, [&](StatusIconStyle style) {
                                     hub->settings.modify([&](SettingsStore& s) { s.statusIconStyle = style; });
                                     hub->applySettings();
                                     window->setRoot(StatusIconPicker{{style, {}}}.body());
                                 }}}
            .body()
            .padding(12);
    };
    WindowSpec spec;
    spec.frame = Rect::make(300, 400, 360, 80);
    window = std::make_unique<ViewHost>(desktop->services(), spec, body());
    window->show();
    time.runUntilIdle();
    // Each press goes through a fresh tree, so every tile writes through the hub.
    const std::pair<const char*, StatusIconStyle> tiles[] = {
        {"Arrow", StatusIconStyle::arrow}, {"Eye", StatusIconStyle::eye},   {"Dots", StatusIconStyle::dots},
        {"Grid", StatusIconStyle::grid},   {"Panel", StatusIconStyle::panel}, {"Dot", StatusIconStyle::dot},
        {"Small Dot", StatusIconStyle::smallDot}, {"Wide Chevron", StatusIconStyle::wideChevron},
        {"Chevron", StatusIconStyle::chevron},
    };
    for (const auto& [name, style] : tiles) {
        window->setRoot(body());
        driver.waitForIdle();
        auto tile = driver.find("AXButton", name);
        ASSERT_TRUE(tile) << name;
        driver.press(*tile);
        time.runFor(1s);
        EXPECT_EQ(hub->settings->statusIconStyle, style) << name;
        if (style != StatusIconStyle::wideChevron) {
            EXPECT_EQ(chevronSymbol(), std::string(symbolName(style, false))) << name;
        }
    }
    window.reset();
    time.runUntilIdle();
}

// "Dot" and "Small Dot" are one symbol configured to 9 and 5 points: the small one draws smaller
// on the bar, and both smaller than the bar's own symbols.
TEST_F(StatusIconPickerScenarioTest, TheTwoDotsDrawAtTheirOwnSizesOnTheBar) {
    buildRealisticBar();
    startHub();
    time.runFor(2s);
    const double chevron = chevronInkHeight();
    std::map<StatusIconStyle, double> heights;
    for (auto style : {StatusIconStyle::dot, StatusIconStyle::smallDot}) {
        hub->settings.modify([&](SettingsStore& s) { s.statusIconStyle = style; });
        hub->applySettings();
        time.runFor(1s);
        heights[style] = chevronInkHeight();
        const auto image = hub->statusItem.get()->item->button()->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pointSize, style == StatusIconStyle::dot ? 9.0 : 5.0);
        EXPECT_EQ(image->weight, FontWeight::regular);
    }
    EXPECT_GT(heights[StatusIconStyle::dot], 2);
    EXPECT_LT(heights[StatusIconStyle::smallDot], heights[StatusIconStyle::dot] - 1);
    EXPECT_GT(heights[StatusIconStyle::smallDot], 0.5);
    EXPECT_GT(chevron, heights[StatusIconStyle::dot]);
}

} // namespace
} // namespace trelis::test
