// The status icon picker on the started program: each tile picked in a settings window changes
// the look of the program's own item on the bar.

#include "app/support/AppFixture.h"

#include "Trelis/settings/SettingsView.h"
#include "platform/view/ViewHost.h"
#include "sim/SimAccessibility.h"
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

} // namespace
} // namespace trelis::test
