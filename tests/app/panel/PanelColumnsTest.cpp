// The panel settings the panel changes itself, as a person changes them there: the tiles per row
// dragged with the grip at the glass's leading edge and reset by a double click on it, and the
// Always Hidden fold left as the user left it (the program's own assembly of the hub, on virtual
// time, through the UI driver).

#include "app/panel/PanelFixture.h"
#include "sim/SimUser.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PanelColumnsTest : public PanelFixture {
protected:
    void SetUp() override { crowdedBar(); }

    // The grip: the strip at the glass's leading edge, halfway down (global points, y down).
    Point grip() {
        const Rect window = panel().window()->frame();
        const Rect glass = panel().window()->glassFrame();
        return {window.minX() + 10, 982 - window.maxY() + glass.midY()};
    }
    std::optional<std::string> tipShown() {
        auto tip = driver().findIdentifier("panel.columnTip");
        return tip ? tip->text() : std::nullopt;
    }
    // The grip dragged so that the glass would be `width` points wide from its trailing edge.
    void dragGripTo(double width, int steps) {
        const Point start = grip();
        driver().drag(start, Point{panel().window()->frame().maxX() - width, start.y}, steps);
        time.runFor(100ms);
    }
    void openPanel() {
        if (!panel().isOpen()) clickChevron();
        ASSERT_TRUE(panel().isOpen());
        move(panel().window()->frame().midX(), 982 - panel().window()->frame().midY());
    }
};

TEST_F(PanelColumnsTest, DraggingTheGripSetsTheTilesPerRowAndADoubleClickPutsItBackToAuto) {
    startedWithPanel();
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = false; });
    openPanel();
    clearLog();

    // A compact panel dragged to 160 pt: (160 − 10 + 6) / 50 rounds to 3 tiles per row, written
    // once however many steps the drag takes, with its tip beside the grip.
    dragGripTo(160, 6);
    EXPECT_EQ(hub->settings->panel.columnsCompact, 3) << panelLines();
    EXPECT_EQ(countLogged("panel: 3 column(s)"), 1) << panelLines();
    EXPECT_EQ(tipShown(), "3 per row");
    EXPECT_EQ(hub->settings->panel.columnsWithNames, std::nullopt);
    time.runFor(1s);
    EXPECT_FALSE(tipShown());
    // The edit was made in the panel: its commit leaves the panel open for the next one.
    ASSERT_TRUE(panel().isOpen()) << panelLines();

    // Narrower than two tiles still gives two.
    dragGripTo(40, 4);
    EXPECT_EQ(hub->settings->panel.columnsCompact, 2) << panelLines();
    time.runFor(1s);
    ASSERT_TRUE(panel().isOpen()) << panelLines();

    // A double click: Auto, with its tip for 0.8 s.
    clearLog();
    driver().click(grip(), 1);
    driver().click(grip(), 2);
    time.runFor(100ms);
    EXPECT_TRUE(logged("panel: columns Auto")) << panelLines();
    EXPECT_EQ(hub->settings->panel.columnsCompact, std::nullopt);
    EXPECT_EQ(tipShown(), "Auto");
    time.runFor(1s);
    EXPECT_TRUE(panel().isOpen()) << panelLines();
}

// The column tip stands over the tiles on its own glass (the regular material in a rounded
// rectangle): in the panel's picture, beside the tip's text, the glass there is covered by the
// material's light grey, not merely shaded.
TEST_F(PanelColumnsTest, TheColumnTipStandsOnItsOwnGlassOverTheTiles) {
    startedWithPanel();
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = false; });
    openPanel();
    const auto picture = [&] {
        const auto state = desktop->windowServer().window(panel().window()->window());
        return state && state->spec.content ? *state->spec.content : Bitmap{};
    };
    const auto pixel = [&](const Bitmap& drawn, Point global) {
        const Rect frame = panel().window()->frame();
        const double scale = drawn.width / frame.width();
        return drawn.pixel(static_cast<int>((global.x - frame.minX()) * scale),
                           static_cast<int>((global.y - (982 - frame.maxY())) * scale));
    };
    const Point start = grip();
    driver().drag(start, Point{panel().window()->frame().maxX() - 160, start.y}, 6);
    time.runFor(50ms);
    const auto tip = driver().findIdentifier("panel.columnTip");
    ASSERT_TRUE(tip);
    const Bitmap shown = picture();
    time.runFor(1s);
    ASSERT_FALSE(tipShown());
    const Bitmap gone = picture();
    // In the tip's leading padding (its element is its text), halfway down: the material over the
    // glass, lighter than the glass alone and nearly opaque (a shade laid over it would darken it).
    const Point inside{tip->frame.minX() - 4, tip->frame.midY()};
    const auto on = pixel(shown, inside), off = pixel(gone, inside);
    for (int channel = 0; channel < 3; ++channel) EXPECT_GT(on[channel], off[channel] + 30) << channel;
    EXPECT_GT(on[3], 240);
}

// The panel's own menu changes what it shows in place: the names come and go, and the panel the
// user works in stays open once the settings are saved.
TEST_F(PanelColumnsTest, ShowNamesFromThePanelsOwnMenuKeepsThePanelOpen) {
    startedWithPanel();
    openPanel();
    for (const bool names : {true, false}) {
        SCOPED_TRACE(names);
        const Rect glass = panel().window()->frame();
        FoundView corner;
        corner.frame = Rect::make(glass.maxX() - 6, 982 - glass.minY() - 6, 4, 4);  // the bottom padding
        driver().rightClick(corner);
        ASSERT_TRUE(application->openMenu());
        ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Show Names"}));
        time.runFor(1s);
        EXPECT_EQ(hub->settings->panel.showsNames, names);
        EXPECT_TRUE(panel().isOpen()) << panelLines();
        EXPECT_FALSE(logged("panel: closed")) << panelLines();
    }
}

// Rows of the panel's own menu that do nothing where they stand show greyed and cannot be chosen:
// "Always Hidden" while that section holds no icon, and "Show Names" in the row layout, which
// never shows names.
TEST_F(PanelColumnsTest, ThePanelMenuGreysShowNamesInTheRowAndAlwaysHiddenWhileItIsEmpty) {
    startedWithPanel();
    openPanel();
    auto rightClickGlass = [&] {
        time.runFor(1s);
        const Rect glass = panel().window()->frame();
        FoundView corner;
        corner.frame = Rect::make(glass.maxX() - 6, 982 - glass.minY() - 6, 4, 4);  // the bottom padding
        driver().rightClick(corner);
        return application->openMenu();
    };
    const Menu* menu = rightClickGlass();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->find("Show Names"));
    EXPECT_TRUE(menu->find("Show Names")->enabled);
    ASSERT_TRUE(menu->find("Always Hidden"));
    EXPECT_FALSE(menu->find("Always Hidden")->enabled);
    EXPECT_FALSE(application->choose({"Always Hidden"}));
    ASSERT_TRUE(application->choose({"Row"}));
    time.runFor(1s);

    if (panel().isOpen()) clickChevron();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    ASSERT_EQ(panel().lastContent()->layout, PanelLayout::row);
    const bool names = hub->settings->panel.showsNames;
    menu = rightClickGlass();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->find("Show Names"));
    EXPECT_FALSE(menu->find("Show Names")->enabled);
    EXPECT_TRUE(menu->find("Show Closed Apps")->enabled);
    EXPECT_FALSE(application->choose({"Show Names"}));
    // A greyed row leaves the menu open, as the platform's does; the user dismisses it.
    ASSERT_TRUE(application->openMenu());
    application->dismissMenu();
    time.runFor(1s);
    EXPECT_EQ(hub->settings->panel.showsNames, names);
}

// A panel the pointer opened stays while the grip is dragged past its edge, however long the
// drag lasts, and the count keeps following the pointer.
TEST_F(PanelColumnsTest, AHoverOpenedPanelStaysOpenWhileItsGripIsDraggedOffThePanel) {
    startedWithPanel();
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = false; });
    move(800, 400);
    move(800, 10);
    time.runFor(2s);
    ASSERT_TRUE(panel().isOpen());
    ASSERT_TRUE(panel().openedByHover());
    const Point start = grip();
    move(start.x, start.y);
    clearLog();
    press(EventType::leftMouseDown, start.x, start.y);
    time.runFor(20ms);
    // Far to the left of the panel and down, well out of its column.
    for (int step = 1; step <= 8; ++step) {
        press(EventType::leftMouseDragged, start.x - 60 * step, start.y + 20 * step);
        time.runFor(300ms);
        ASSERT_TRUE(panel().isOpen()) << step << "\n" << panelLines();
    }
    EXPECT_FALSE(loggedPrefix("panel: let go")) << panelLines();
    EXPECT_FALSE(logged("panel: pointer left")) << panelLines();
    press(EventType::leftMouseUp, start.x - 480, start.y + 160);
    time.runFor(100ms);
    EXPECT_TRUE(hub->settings->panel.columnsCompact) << panelLines();
}

// A panel closed in the middle of a column drag (Escape while the button is still down) saves the
// count the drag reached and says that the drag never ended.
TEST_F(PanelColumnsTest, APanelClosedDuringAColumnDragSavesTheCountAndSaysSo) {
    startedWithPanel();
    hub->settings.modify([](SettingsStore& s) { s.panel.showsNames = false; });
    openPanel();
    const Point start = grip();
    move(start.x, start.y);
    press(EventType::leftMouseDown, start.x, start.y);
    time.runFor(20ms);
    const double target = panel().window()->frame().maxX() - 160;
    for (int step = 1; step <= 4; ++step) {
        press(EventType::leftMouseDragged, start.x + (target - start.x) * step / 4, start.y);
        time.runFor(50ms);
    }
    ASSERT_EQ(hub->settings->panel.columnsCompact, 3) << panelLines();
    clearLog();
    driver().key(53);
    time.runFor(500ms);
    EXPECT_FALSE(panel().isOpen()) << panelLines();
    EXPECT_TRUE(logged("panel: columns saved, the drag's end never came")) << panelLines();
    EXPECT_EQ(hub->settings->panel.columnsCompact, 3);
    press(EventType::leftMouseUp, target, start.y);
    time.runFor(100ms);
    EXPECT_EQ(countLogged("panel: columns saved, the drag's end never came"), 1) << panelLines();
}

// Over the grip the pointer takes the column-resize shape, and keeps it while the grip is dragged;
// anywhere else, on the glass beside the grip or off the panel, it is the arrow.
TEST_F(PanelColumnsTest, ThePointerShowsTheColumnResizeShapeOverTheGripAlone) {
    startedWithPanel();
    openPanel();
    EXPECT_EQ(driver().pointerStyle(), PointerStyle::arrow);
    const Point onGrip = grip();
    driver().moveTo(onGrip);
    EXPECT_EQ(driver().pointerStyle(), PointerStyle::columnResize);
    // On the glass, past the 20 pt strip.
    driver().moveTo({onGrip.x + 25, onGrip.y});
    EXPECT_EQ(driver().pointerStyle(), PointerStyle::arrow);
    driver().moveTo(onGrip);
    EXPECT_EQ(driver().pointerStyle(), PointerStyle::columnResize);
    // Off the panel altogether.
    driver().moveTo({onGrip.x - 200, onGrip.y});
    EXPECT_EQ(driver().pointerStyle(), PointerStyle::arrow);

    // Held and dragged, the shape stays until the button comes up and the pointer moves on.
    openPanel();
    driver().moveTo(grip());
    press(EventType::leftMouseDown, grip().x, grip().y);
    for (int step = 1; step <= 4; ++step) {
        press(EventType::leftMouseDragged, grip().x - 10 * step, grip().y);
        time.runFor(20ms);
        EXPECT_EQ(driver().pointerStyle(), PointerStyle::columnResize) << step;
    }
    press(EventType::leftMouseUp, grip().x - 40, grip().y);
    time.runFor(100ms);
    driver().moveTo({panel().window()->frame().midX(), 982 - panel().window()->frame().midY()});
    EXPECT_EQ(driver().pointerStyle(), PointerStyle::arrow);
}

TEST_F(PanelColumnsTest, AFoldLeftOpenStaysOpenAtTheNextOpenOnlyWhereTheSettingsKeepIt) {
    struct Case {
        PanelOptions::AlwaysHiddenMode mode;
        bool stored;
    };
    storeAssignments({{"com.example.tunnelo", Section::alwaysHidden}});
    startedWithPanel();
    for (const auto& c : {Case{PanelOptions::AlwaysHiddenMode::folded, false},
                          Case{PanelOptions::AlwaysHiddenMode::asLeft, true}}) {
        SCOPED_TRACE(std::string(toRaw(c.mode)));
        hub->settings.modify([&](SettingsStore& s) {
            s.panel.alwaysHidden = c.mode;
            s.panel.alwaysHiddenOpen = false;
        });
        clickChevron();
        ASSERT_TRUE(panel().isOpen());
        auto show = tile("Always Hidden");
        ASSERT_TRUE(show) << panelLines();
        driver().press(*show);
        time.runFor(100ms);
        EXPECT_TRUE(tile("Tunnelo")) << panelLines();
        EXPECT_EQ(hub->settings->panel.alwaysHiddenOpen, c.stored);
        time.runFor(2s);
        if (panel().isOpen()) clickChevron();
        ASSERT_FALSE(panel().isOpen());
        clickChevron();
        EXPECT_EQ(bool(tile("Tunnelo")), c.stored) << panelLines();
        if (panel().isOpen()) clickChevron();
    }
}

} // namespace
} // namespace trelis::test
