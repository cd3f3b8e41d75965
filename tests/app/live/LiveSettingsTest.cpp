// Settings changed while live mode runs, on the started program with its settings window operated
// as a person does: choosing the smooth reveal animation films the Hidden icons under the covers
// that have no picture of them yet.

#include "app/live/LiveModeFixture.h"

#include "Trelis/settings/SettingsWindowController.h"
#include "sim/SimAccessibility.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t commaKey = 43;
constexpr std::uint64_t shiftOptionCommand = EventFlags::shift | EventFlags::option | EventFlags::command;

class LiveSettingsTest : public LiveModeFixture {
protected:
    LiveSettingsTest() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) { driver.checkDrawings(drawingCheckOf(*desktop)); }

    std::optional<FoundView> sidebarRow(std::string_view name) {
        for (auto& view : driver.all())
            if (view.role == "AXButton" && (view.label == name || view.label.starts_with(std::string(name) + ",")))
                return view;
        return std::nullopt;
    }

    ViewDriver driver;
};

TEST_F(LiveSettingsTest, ChoosingTheSmoothAnimationWhileLiveFilmsTheIconsUnderTheCover) {
    addPill("com.example.parcelo");
    started();
    hub->settings.modify([&](SettingsStore& s) { s.revealAnimation = RevealAnimation::fade; });
    placeLeftOfChevron({"com.example.meetvia", "com.example.crateship"});
    time.runFor(3s);
    report(1);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    time.runFor(3s);
    ASSERT_FALSE(side().icons);

    // The settings window, its Behavior tab, the Smooth card.
    driver.key(commaKey, ",", shiftOptionCommand);
    time.runFor(300ms);
    ASSERT_NE(SettingsWindowController::shared().window(), nullptr);
    auto behavior = sidebarRow("Behavior");
    ASSERT_TRUE(behavior);
    driver.press(*behavior);
    time.runFor(100ms);
    auto smooth = driver.find("AXButton", "Smooth");
    ASSERT_TRUE(smooth && smooth->visible());
    clearLog();
    driver.press(*smooth);
    EXPECT_EQ(hub->settings->revealAnimation, RevealAnimation::smooth);
    time.runFor(3s);
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(side().icons) << ::testing::PrintToString(liveLines());
    EXPECT_FALSE(side().icons->out);
    EXPECT_TRUE(loggedPrefix("livemirror: display 1 icons under the cover filmed ")) << ::testing::PrintToString(liveLines());
}

} // namespace
} // namespace trelis::test
