// The live preview at the top of the Panel tab, as a person uses it in the settings window of the
// started program: a click on the stage and typing search the real hidden icons, Return presses
// the real one, Escape clears and then lets go; the grip beside the preview panel sets the tiles
// per row with its tip; the stage grows at once and shrinks only after a quiet moment (the
// program's own assembly of the hub, on virtual time, through the UI driver).

#include "app/panel/PanelFixture.h"

#include "Trelis/press/DisplayUUID.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "sim/SimUser.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PanelPreviewStageTest : public PanelFixture {
protected:
    static constexpr std::int64_t returnKey = 36, deleteKey = 51, escapeKey = 53, tKey = 17;

    void SetUp() override { crowdedBar(); }

    void openPanelTab() {
        startedWithPanel();
        hub->showSettingsWindow(SettingsTab::panel);
        time.runFor(1s);
        ASSERT_TRUE(stageShown());
        ASSERT_TRUE(previewPanel());
    }

    // The stage draws no element of its own: its caption sits 8 pt under it, at its leading
    // edge, and its fake bar's chevron at its top.
    std::optional<FoundView> caption() { return driver().find("AXStaticText", captionText); }
    std::optional<FoundView> chevron() {
        for (const char* label : {"Hide hidden icons", "Show hidden icons"})
            if (auto found = driver().find("AXButton", label)) return found;
        return std::nullopt;
    }
    bool stageShown() { return caption() && chevron(); }
    double stageHeight() { return caption()->frame.minY() - 8 - chevron()->frame.minY(); }
    // The preview panel's tiles (its icons' buttons), and the span they cover.
    std::optional<Rect> tilesSpan() {
        std::optional<Rect> span;
        const double top = chevron()->frame.maxY(), bottom = caption()->frame.minY(), leading = caption()->frame.minX();
        for (const auto& view : driver().all()) {
            if (view.role != "AXButton" || view.frame.minY() < top || view.frame.maxY() > bottom || view.frame.minX() < leading)
                continue;
            if (view.label.empty() || view.label.find("hidden icons") != std::string::npos) continue;
            span = span ? Rect::make(std::min(span->minX(), view.frame.minX()), std::min(span->minY(), view.frame.minY()),
                                     std::max(span->maxX(), view.frame.maxX()) - std::min(span->minX(), view.frame.minX()),
                                     std::max(span->maxY(), view.frame.maxY()) - std::min(span->minY(), view.frame.minY()))
                        : view.frame;
        }
        return span;
    }
    bool previewPanel() { return tilesSpan().has_value(); }

    // The backdrop's lower leading corner: neither the fake bar nor the preview panel.
    void clickBackdrop() {
        const Rect below = caption()->frame;
        driver().click(Point{below.minX() + 12, below.minY() - 8 - 12});
        time.runFor(100ms);
    }
    void type(std::string_view text) {
        driver().type(text);
        time.runFor(100ms);
    }
    void key(std::int64_t code, std::uint64_t flags = 0) {
        driver().key(code, {}, flags);
        time.runFor(100ms);
    }
    std::optional<std::string> query() {
        auto shown = driver().findIdentifier("panel.query");
        return shown ? shown->text() : std::nullopt;
    }
    std::optional<std::string> tipShown() {
        auto tip = driver().findIdentifier("panel.columnTip");
        return tip ? tip->text() : std::nullopt;
    }
    // The grip: the 20 pt strip beside the preview panel's leading edge (its tiles sit a 10 pt
    // margin in from that edge), halfway down.
    Point grip() {
        const Rect tiles = *tilesSpan();
        return {tiles.minX() - 20, tiles.midY()};
    }
    double panelMaxX() { return tilesSpan()->maxX() + 10; }

    static constexpr const char* captionText =
        "Try it: drag the panel's left edge, right-click it, or click it and type.";
};

TEST_F(PanelPreviewStageTest, AClickOnTheStageTakesTypingThatSearchesAndReturnPressesTheBestMatch) {
    openPanelTab();
    // Before a click the stage has no keyboard focus: typing searches nothing.
    type("tun");
    EXPECT_EQ(query(), std::nullopt);

    clickBackdrop();
    // A lone space on an empty query and a ⌘-key are not the search's.
    type(" ");
    EXPECT_EQ(query(), std::nullopt);
    type("tunn");
    EXPECT_EQ(query(), "tunn");
    key(deleteKey);
    EXPECT_EQ(query(), "tun");
    driver().key(tKey, "t", EventFlags::command);
    time.runFor(100ms);
    EXPECT_EQ(query(), "tun");

    // Return presses the real icon the search found best.
    clearLog();
    key(returnKey);
    EXPECT_TRUE(loggedPrefix("panel: press ") && panelLines().find("tunnelo") != std::string::npos) << panelLines();

    // Escape clears the query and keeps the focus; a second Escape lets the focus go.
    key(escapeKey);
    EXPECT_EQ(query(), std::nullopt);
    type("b");
    EXPECT_EQ(query(), "b");
    key(escapeKey);
    key(escapeKey);
    type("b");
    EXPECT_EQ(query(), std::nullopt);

    // Putting the preview panel away with the chevron takes the focus with it; bringing it back
    // does not give it back.
    clickBackdrop();
    driver().press(*driver().find("AXButton", "Hide hidden icons"));
    time.runFor(300ms);  // its fade of 0.14 s
    EXPECT_FALSE(previewPanel());
    driver().press(*driver().find("AXButton", "Show hidden icons"));
    time.runFor(300ms);
    ASSERT_TRUE(previewPanel());
    type("b");
    EXPECT_EQ(query(), std::nullopt);

    // A click on the panel itself, in the gap between its first two tiles, takes the focus too.
    const Rect tiles = *tilesSpan();
    driver().click(Point{tiles.minX() + 47, tiles.minY() + 20});
    time.runFor(100ms);
    type("b");
    EXPECT_EQ(query(), "b");
}

TEST_F(PanelPreviewStageTest, TheGripSetsTheTilesPerRowWithItsTipForTheWholeDragAndADoubleClickPutsAuto) {
    openPanelTab();
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = false; });
    time.runFor(500ms);
    clearLog();

    // Held 160 pt from the panel's trailing edge: (160 − 10 + 6) / 50 rounds to 3 per row, the
    // tip stays while the button is down and goes 0.5 s after the release.
    const Point from = grip();
    const Point to{panelMaxX() - 160, from.y};
    press(EventType::leftMouseDown, from.x, from.y);
    press(EventType::leftMouseDragged, (from.x + to.x) / 2, from.y);
    press(EventType::leftMouseDragged, to.x, to.y);
    time.runFor(2s);
    EXPECT_EQ(hub->settings->panel.columnsCompact, 3) << panelLines();
    EXPECT_EQ(tipShown(), "3 per row");
    press(EventType::leftMouseUp, to.x, to.y);
    time.runFor(300ms);
    EXPECT_EQ(tipShown(), "3 per row");
    time.runFor(400ms);
    EXPECT_EQ(tipShown(), std::nullopt);
    EXPECT_EQ(countLogged("panel: 3 column(s)"), 1) << panelLines();

    // A double click: Auto, its tip shown for 0.8 s.
    driver().click(grip(), 1);
    driver().click(grip(), 2);
    time.runFor(700ms);
    EXPECT_TRUE(logged("panel: columns Auto")) << panelLines();
    EXPECT_EQ(hub->settings->panel.columnsCompact, std::nullopt);
    EXPECT_EQ(tipShown(), "Auto");
    time.runFor(200ms);
    EXPECT_EQ(tipShown(), std::nullopt);
}

TEST_F(PanelPreviewStageTest, AColumnDragWhoseEndNeverCameIsSavedWhenThePreviewGoes) {
    openPanelTab();
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = false; });
    time.runFor(500ms);
    const Point from = grip();
    press(EventType::leftMouseDown, from.x, from.y);
    press(EventType::leftMouseDragged, panelMaxX() - 160, from.y);
    time.runFor(200ms);
    clearLog();
    // The tab changes before the button comes up.
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(500ms);
    EXPECT_TRUE(logged("panel: columns saved, the drag's end never came")) << panelLines();
    EXPECT_EQ(hub->settings->panel.columnsCompact, 3);
}

TEST_F(PanelPreviewStageTest, TheStageGrowsAtOnceAndShrinksAfterAQuietMomentButNotWhileAQueryIsTyped) {
    openPanelTab();
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = true; });
    time.runFor(500ms);
    const double tall = stageHeight();
    EXPECT_GT(tall, 110);
    EXPECT_LE(tall, 620);

    // Smaller tiles: the stage keeps its height for 0.26 s, then follows.
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = false; });
    time.runFor(150ms);
    EXPECT_EQ(stageHeight(), tall);
    time.runFor(600ms);
    const double shorter = stageHeight();
    EXPECT_LT(shorter, tall);
    EXPECT_GE(shorter, 110);

    // Back to names: it grows at once.
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = true; });
    time.runFor(50ms);
    EXPECT_EQ(stageHeight(), tall);

    // While a query is typed the stage holds its height, however few the results.
    clickBackdrop();
    type("tunn");
    ASSERT_EQ(query(), "tunn");
    time.runFor(1s);
    EXPECT_EQ(stageHeight(), tall);
}

// The preview's own menu speaks for the display the settings window stands on, not for the one
// the panel last opened on: its layout checks show that display's choice, and a choice made there
// is written for that display.
TEST_F(PanelPreviewStageTest, ThePreviewsMenuShowsAndSetsTheLayoutOfTheSettingsWindowsDisplay) {
    // The panel opened once on this display and left the Panel layout behind.
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    clickChevron();
    ASSERT_FALSE(panel().isOpen());
    const auto display = DisplayUUID::displayUUID(desktop->services(), std::uint32_t{1});
    ASSERT_TRUE(display);
    hub->settings.modify([&](SettingsStore& s) { s.displayRevealTargets[*display] = RevealTarget::row; });
    hub->showSettingsWindow(SettingsTab::panel);
    time.runFor(1s);
    ASSERT_EQ(hub->settingsDisplay.get(), std::optional<std::uint32_t>(1));
    const auto preview = driver().findIdentifier("panelPreview");
    ASSERT_TRUE(preview);

    // A right click on the preview panel's own glass, beside or under its tiles (a tile has a
    // menu of its own).
    const Menu* menu = nullptr;
    const Rect at = preview->frame;
    for (const Point point : {Point{at.maxX() + 3, at.midY()}, Point{at.maxX() + 7, at.midY()}, Point{at.midX(), at.maxY() + 3},
                              Point{at.midX(), at.maxY() + 7}, Point{at.midX(), at.minY() - 3}, Point{at.maxX() - 2, at.midY()}}) {
        FoundView spot;
        spot.frame = Rect::make(point.x - 1, point.y - 1, 2, 2);
        driver().rightClick(spot);
        menu = application->openMenu();
        if (menu && menu->find("Layout")) break;
        if (menu) application->dismissMenu();
        menu = nullptr;
    }
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->find("Row") && menu->find("Panel")) << ::testing::PrintToString(menu->titles());
    EXPECT_TRUE(menu->find("Row")->checked);
    EXPECT_FALSE(menu->find("Panel")->checked);

    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Panel"}));
    time.runFor(100ms);
    EXPECT_EQ(hub->settings->displayRevealTargets.at(*display), RevealTarget::panel) << panelLines();
    EXPECT_EQ(hub->settings->hiddenIconsIn, RevealTarget::panel);
}

} // namespace
} // namespace trelis::test
