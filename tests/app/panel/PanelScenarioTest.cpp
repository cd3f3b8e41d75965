// The hidden-icons panel as a person meets it: opened by the chevron, by hover and by the hot key
// on the realistic simulated bar, read and operated through Accessibility and the event pipeline
// (the program's own assembly of the hub, on virtual time).

#include "app/panel/PanelFixture.h"
#include "app/support/GlyphInk.h"

#include "Trelis/extras/ExtraGlyphs.h"

#include "Trelis/panel/PanelPresenter.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCaptures.h"
#include "sim/SimApplication.h"
#include "sim/SimDemoBar.h"
#include "sim/SimImagery.h"
#include "sim/SimWindowServer.h"
#include "platform/UserDefaults.h"
#include "support/ViewDriver.h"
#include "sim/SimUser.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PanelScenarioTest : public PanelFixture {};

TEST_F(PanelScenarioTest, TheChevronOpensThePanelWithTheHiddenIconsAndLeavesTheBarAlone) {
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    EXPECT_TRUE(logged("reveal: panel from display 1 (statusItem)")) << panelLines();
    EXPECT_TRUE(logged("panel: open (statusItem) — 2 tile(s), 2 without a fresh picture (2 with none), key=true"))
        << panelLines();
    // The icons stay off the bar: the panel shows them instead.
    EXPECT_FALSE(onBar("com.example.meetvia"));
    auto meetvia = tile("Meetvia");
    auto crateship = tile("Crateship");
    ASSERT_TRUE(meetvia);
    ASSERT_TRUE(crateship);
    EXPECT_TRUE(meetvia->visible());
    // Always Hidden stays folded behind its tile.
    EXPECT_FALSE(tile("Tunnelo"));
    EXPECT_TRUE(tile("Always Hidden"));
    // A deliberate open takes the keyboard.
    ASSERT_TRUE(panel().window());
    EXPECT_TRUE(panel().window()->isKey());

    // The chevron again closes it.
    clickChevron();
    EXPECT_FALSE(panel().isOpen());
    EXPECT_TRUE(logged("panel: closed"));
    time.runFor(1s);
    EXPECT_FALSE(panel().window()->isVisible());
    EXPECT_FALSE(tile("Meetvia"));
    EXPECT_TRUE(hub->rehide->state.isConcealed());
}

TEST_F(PanelScenarioTest, TheHotKeyOpensItAndTypingSearchesWhileDeleteAndEscapeTakeItBack) {
    startedWithPanel();
    move(400, 600);
    key(43, optionCommand);
    ASSERT_TRUE(panel().isOpen());
    EXPECT_TRUE(loggedPrefix("panel: open (hotkey)"));

    driver().type("crat");
    EXPECT_EQ(panel().query(), "crat");
    EXPECT_TRUE(tile("Crateship"));
    EXPECT_FALSE(tile("Meetvia"));
    // The best match is selected, so Return would press it.
    ASSERT_TRUE(panel().selected());
    EXPECT_EQ(panel().selected()->id, ItemID::bundle("com.example.crateship"));
    EXPECT_TRUE(driver().findIdentifier("panel.query"));

    driver().type("zz");
    EXPECT_TRUE(driver().find("AXStaticText", "No results"));

    for (int i = 0; i < 6; ++i) driver().key(51);
    EXPECT_EQ(panel().query(), "");
    EXPECT_TRUE(tile("Meetvia"));
    EXPECT_FALSE(panel().selected());

    driver().type("m");
    driver().key(53);  // clears the search
    EXPECT_TRUE(panel().isOpen());
    EXPECT_EQ(panel().query(), "");
    driver().key(53);  // conceals
    time.runFor(1s);
    EXPECT_FALSE(panel().isOpen());
}

TEST_F(PanelScenarioTest, ASearchAlsoFindsAPlacedApplicationThatIsNotRunningAndItsTileLaunchesIt) {
    startedWithPanel();
    // Crateship, filed under Hidden, is quit: it has no icon, but is installed.
    desktop->addBundleOnDisk("/Applications/Crateship.app", "com.example.crateship");
    desktop->quit(desktop->item(keys.at("com.example.crateship"))->pid);
    time.runFor(2s);
    move(400, 600);
    key(43, optionCommand);
    ASSERT_TRUE(panel().isOpen());
    // Closed applications show only while searching (or with "Show Closed Apps" on).
    EXPECT_FALSE(tile("Crateship"));
    driver().type("crat");
    auto crateship = tile("Crateship");
    ASSERT_TRUE(crateship) << panelLines();
    ASSERT_TRUE(panel().selected());
    EXPECT_TRUE(panel().selected()->isLauncher());
    driver().key(36);
    time.runFor(2s);
    EXPECT_TRUE(logged("panel: launch com.example.crateship")) << panelLines();
}

TEST_F(PanelScenarioTest, ArrowsWalkTheTilesAndReturnPressesTheSelectedOnesOwner) {
    startedWithPanel();
    desktop->setPressReaction(keys.at("com.example.crateship"), SimDesktop::PressReaction::menu);
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    move(400, 600);  // the hand leaves the pointer off the bar and takes the keyboard
    driver().key(124);  // nothing selected: the first tile
    ASSERT_TRUE(panel().selected());
    const auto first = *panel().selected();
    driver().key(124);
    ASSERT_TRUE(panel().selected());
    EXPECT_NE(*panel().selected(), first);
    // Walk until Crateship is selected, then press it.
    for (int i = 0; i < 4 && panel().selected()->id != ItemID::bundle("com.example.crateship"); ++i) driver().key(123);
    ASSERT_EQ(panel().selected()->id, ItemID::bundle("com.example.crateship"));
    clearLog();
    driver().key(36);
    time.runFor(3s);
    EXPECT_TRUE(logged("panel: press bundle:com.example.crateship"));
    EXPECT_FALSE(panel().isOpen()) << panelLines();
    ASSERT_FALSE(desktop->pressedItems().empty());
    EXPECT_EQ(desktop->pressedItems().back(), keys.at("com.example.crateship"));
}

TEST_F(PanelScenarioTest, ClickingATilePressesItsItem) {
    startedWithPanel();
    desktop->setPressReaction(keys.at("com.example.meetvia"), SimDesktop::PressReaction::menu);
    clickChevron();
    auto meetvia = tile("Meetvia");
    ASSERT_TRUE(meetvia);
    driver().press(*meetvia);
    time.runFor(3s);
    EXPECT_TRUE(logged("panel: press bundle:com.example.meetvia"));
    EXPECT_TRUE(loggedPrefix("press: bundle:com.example.meetvia showed")) << linesStarting("press:");
    ASSERT_FALSE(desktop->pressedItems().empty());
    EXPECT_EQ(desktop->pressedItems().back(), keys.at("com.example.meetvia"));
}

TEST_F(PanelScenarioTest, ATilesMenuMovesItsItemToAnotherSection) {
    startedWithPanel();
    clickChevron();
    auto crateship = tile("Crateship");
    ASSERT_TRUE(crateship);
    driver().rightClick(*crateship);
    auto* menu = application->openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->titles(), (std::vector<std::string>{"Open Menu", "Open Right-Click Menu", "Show in Menu Bar", "—",
                                                "Move to Visible", "Move to Always Hidden", "—", "Add a Shortcut\u2026",
                                                "—", "Quit Crateship"}));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Move to Visible"}));
    time.runFor(10s);
    EXPECT_TRUE(logged("panel: move bundle:com.example.crateship to visible"));
    EXPECT_FALSE(panel().isOpen());
    EXPECT_TRUE(onBar("com.example.crateship"));
    EXPECT_FALSE(hub->settings->sectionModel.assignments.contains(ItemID::bundle("com.example.crateship"))) << panelLines();
}

TEST_F(PanelScenarioTest, AHoverOpensItWithoutTheKeyboardAndTypingOverItMakesItDeliberate) {
    startedWithPanel();
    move(800, 400);
    move(800, 10);
    time.runFor(2s);
    ASSERT_TRUE(panel().isOpen());
    EXPECT_TRUE(panel().openedByHover());
    EXPECT_TRUE(loggedPrefix("panel: open (hover)"));
    EXPECT_FALSE(panel().window()->isKey());

    // The pointer goes down onto the glass and types: the panel takes the search.
    auto frame = panel().window()->frame();
    const double top = 982;  // the display's height: screen points turn into global ones
    move(frame.midX(), top - frame.midY());
    driver().type("m");
    EXPECT_TRUE(logged("panel: typed over the hover panel, search of 1 char(s)"));
    EXPECT_FALSE(loggedPrefix("panel: typed over the hover panel, search \""));
    EXPECT_TRUE(logged("panel: made deliberate, key=true"));
    EXPECT_EQ(panel().query(), "m");
    EXPECT_FALSE(panel().openedByHover());
    EXPECT_TRUE(panel().window()->isKey());
}

// The command bar's field has the keys: a hover panel opened meanwhile leaves the typing to it.
TEST_F(PanelScenarioTest, TypingOverAHoverPanelStaysWithTheOpenCommandBarsField) {
    auto hub = startedWithPanel();
    driver().key(40, "k", optionCommand);
    time.runFor(500ms);
    ASSERT_TRUE(hub->commandBarIsOpen());
    move(800, 400);
    move(800, 10);
    time.runFor(2s);
    ASSERT_TRUE(panel().isOpen()) << panelLines();
    ASSERT_TRUE(panel().openedByHover());
    auto frame = panel().window()->frame();
    move(frame.midX(), 982 - frame.midY());
    driver().type("m");
    time.runFor(200ms);
    EXPECT_TRUE(logged("panel: typing over the hover panel stays with a text field in an untitled panel, it has the keys"))
        << panelLines();
    EXPECT_EQ(panel().query(), "");
    EXPECT_TRUE(hub->commandBarIsOpen());
    auto field = driver().find("AXTextField", "Search the menu bar");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text().value_or(""), "m");
}

TEST_F(PanelScenarioTest, ThePanelHangsUnderTheBarWithItsRightEdgeJustRightOfTheChevron) {
    startedWithPanel();
    auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    time.runFor(1s);  // the slide has settled
    const Rect frame = panel().window()->frame();
    EXPECT_EQ(frame.maxX(), std::round(chevron->maxX() + 6));
    EXPECT_EQ(frame.maxY(), 982 - 24 - 6);
    EXPECT_EQ(panel().window()->glassFrame().minX(), 10);  // the transparent strip for the column grip
    EXPECT_EQ(panel().window()->alpha(), 1);

    // Centred on a click on the empty bar when the settings ask for it, kept 8 pt inside the screen.
    clickChevron();
    hub->settings.modify([](SettingsStore& s) {
        s.panel.centersOnClick = true;
        s.revealTriggers.hoverEnabled = false;
    });
    move(400, 600);
    time.runFor(1s);
    clearLog();
    click(300, 10);
    time.runFor(1s);
    ASSERT_TRUE(panel().isOpen()) << panelLines();
    const double width = panel().window()->frame().width() - 10;
    EXPECT_TRUE(logged("panel: centred on the click at x=300, right edge " + std::to_string(std::lround(300 + width / 2))))
        << panelLines();
    EXPECT_EQ(panel().window()->frame().maxX(), std::lround(300 + width / 2));
    EXPECT_LE(panel().window()->frame().maxX(), 1512 - 8);
}

TEST_F(PanelScenarioTest, AHotKeyOpenWaitsForThePointerBeforeLeavingCounts) {
    startedWithPanel();
    move(400, 600);
    key(43, optionCommand);
    ASSERT_TRUE(panel().isOpen());
    EXPECT_TRUE(panel().keepsHoverOpen());  // the pointer has not come to the panel yet
    move(420, 620);
    EXPECT_FALSE(logged("panel: pointer left"));

    // In, then out, once the panel has stopped changing size: that counts.
    time.runFor(1s);
    const Rect frame = panel().window()->frame();
    move(frame.midX(), 982 - frame.midY());
    move(400, 600);
    EXPECT_TRUE(logged("panel: pointer left")) << panelLines();
    EXPECT_FALSE(panel().keepsHoverOpen());
    EXPECT_TRUE(loggedPrefix("panel: let go — pointer at 400,382, panel "));
}

TEST_F(PanelScenarioTest, TheFoldTileOpensAlwaysHiddenAndThePanelMenuSwitchesToTheRow) {
    startedWithPanel();
    clickChevron();
    auto fold = tile("Always Hidden");
    ASSERT_TRUE(fold);
    driver().press(*fold);
    EXPECT_TRUE(tile("Tunnelo")) << panelLines();
    EXPECT_TRUE(tile("Always Hidden"));
    ASSERT_TRUE(panel().lastContent());
    EXPECT_TRUE(panel().lastContent()->showsAlwaysHidden);

    // Down from the last row with the fold closed opens it too.
    driver().press(*tile("Always Hidden"));
    EXPECT_FALSE(tile("Tunnelo"));
    move(400, 600);
    driver().key(125);  // selects the first tile
    driver().key(125);
    driver().key(125);
    EXPECT_TRUE(tile("Tunnelo")) << panelLines();

    // The panel's own menu, on the glass between the tiles: the row layout.
    time.runFor(1s);  // the glass has grown to the window
    const Rect glass = panel().window()->frame();
    FoundView corner;
    corner.frame = Rect::make(glass.maxX() - 6, 982 - glass.minY() - 6, 4, 4);  // the bottom padding
    driver().rightClick(corner);
    auto* menu = application->openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->titles(), (std::vector<std::string>{"Layout", "Panel", "Row", "—", "Show Names", "Show Closed Apps",
                                                        "Always Hidden", "—", "Ambrel Settings\u2026"}));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Row"}));
    time.runFor(50ms);
    EXPECT_TRUE(logged("panel: layout row"));
    ASSERT_TRUE(panel().lastContent());
    EXPECT_EQ(panel().lastContent()->layout, PanelLayout::row);  // at once, while it is open
    EXPECT_EQ(hub->settings->hiddenIconsIn, RevealTarget::row);
    time.runFor(1s);  // the settings' commit puts the icons away

    if (panel().isOpen()) clickChevron();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    EXPECT_EQ(panel().lastContent()->layout, PanelLayout::row);
    EXPECT_TRUE(tile("Meetvia"));
}

// The panel's menu names its layout choices under a plain "Layout" line: the pointer on it lights
// nothing and a click on it leaves the menu open; the entry under it lights and is chosen.
TEST_F(PanelScenarioTest, ThePanelMenusLayoutLineIsAHeaderThePointerNeitherLightsNorChooses) {
    startedWithPanel();
    clickChevron();
    time.runFor(1s);  // the glass has grown to the window
    const Rect glass = panel().window()->frame();
    FoundView corner;
    corner.frame = Rect::make(glass.maxX() - 6, 982 - glass.minY() - 6, 4, 4);  // the bottom padding
    driver().rightClick(corner);
    ASSERT_TRUE(application->openMenu());
    const auto lit = [&](const std::string& title) {
        const auto entry = SimUser::menuEntryFrame(*desktop, {title});
        if (!entry) return std::string("(no entry)");
        SimUser::pointerAt(*desktop, {entry->midX(), entry->midY()});
        const auto shown = desktop->shownMenu();
        if (!shown || !shown->lit) return std::string("(nothing)");
        return shown->menu.items.at(*shown->lit).title;
    };
    EXPECT_EQ(lit("Layout"), "(nothing)");
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Layout"}));
    time.runFor(50ms);
    EXPECT_TRUE(application->openMenu()) << "a click on the header leaves the menu open";
    EXPECT_EQ(lit("Panel"), "Panel");
    application->dismissMenu();
    time.runFor(100ms);
}

// The fold tile rebuilt by its own click lets its press go with the button: it is drawn at its
// full size again, not the held tile's smaller one.
TEST_F(PanelScenarioTest, TheFoldTileLetsItsPressGoWhenTheClickThatOpensTheFoldEnds) {
    startedWithPanel();
    clickChevron();
    driver().press(*tile("Always Hidden"));
    time.runFor(1s);
    ASSERT_TRUE(tile("Tunnelo")) << panelLines();
    std::function<bool(const PlacedView&)> held = [&](const PlacedView& view) {
        if (std::holds_alternative<ViewNode::ScaleEffect>(view.source.content().node)) return true;
        return std::ranges::any_of(view.children, held);
    };
    EXPECT_FALSE(held(panel().window()->content().laidOut())) << "no tile drawn held";
}

TEST_F(PanelScenarioTest, FoldingAnimatesTheGlassInsideAWindowThatKeepsItsTopEdge) {
    startedWithPanel();
    clickChevron();
    driver().press(*tile("Always Hidden"));
    time.runFor(2s);  // the pass that pictures the opened tiles has come and gone
    const Rect open = panel().window()->frame();
    ASSERT_TRUE(tile("Tunnelo"));

    // Smooth: the window keeps the taller frame while the glass shrinks over 0.24 s.
    driver().press(*tile("Always Hidden"));
    time.runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(panel().window()->frame().maxY(), open.maxY());
    EXPECT_EQ(panel().window()->frame().height(), open.height());
    const double midway = panel().window()->glassFrame().height();
    EXPECT_LT(midway, open.height());
    time.runFor(1s);
    const Rect folded = panel().window()->frame();
    EXPECT_LT(folded.height(), midway);
    EXPECT_EQ(folded.maxY(), open.maxY());
    EXPECT_EQ(panel().window()->glassFrame().height(), folded.height());

    // Fade: the glass keeps its height for 0.34 s, then shrinks at once; opening grows it at once.
    hub->settings.modify([](SettingsStore& s) { s.revealAnimation = RevealAnimation::fade; });
    driver().press(*tile("Always Hidden"));
    EXPECT_EQ(panel().window()->glassFrame().height(), open.height());
    driver().press(*tile("Always Hidden"));
    time.runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(panel().window()->glassFrame().height(), open.height());
    time.runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(panel().window()->glassFrame().height(), folded.height());
}

// The system's reduce-motion setting, turned on while the program runs: the panel then fades in
// and out where it stands instead of sliding, and the fold's smooth motion becomes a fade.
TEST_F(PanelScenarioTest, WithReduceMotionThePanelFadesInPlaceAndTheFoldFades) {
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    const Rect settled = panel().window()->frame();
    // Whether the window stood off its settled place at some moment while it was half faded.
    const auto slidWhileFading = [&] {
        bool faded = false, slid = false;
        for (int step = 0; step < 40; ++step) {
            time.runFor(std::chrono::milliseconds(5));
            const double alpha = panel().window()->alpha();
            if (alpha <= 0.02 || alpha >= 0.98) continue;
            faded = true;
            slid = slid || panel().window()->frame().origin != settled.origin;
        }
        EXPECT_TRUE(faded);
        return slid;
    };
    const auto chevron = chevronFrame();
    ASSERT_TRUE(chevron);
    click(chevron->midX(), chevron->midY());  // closes
    EXPECT_TRUE(slidWhileFading());
    time.runFor(1s);
    click(chevron->midX(), chevron->midY());  // opens
    EXPECT_TRUE(slidWhileFading());
    time.runFor(2s);

    desktop->setReducesMotion(true);
    time.runFor(std::chrono::milliseconds(10));
    click(chevron->midX(), chevron->midY());
    ASSERT_FALSE(panel().isOpen());
    EXPECT_FALSE(slidWhileFading());
    time.runFor(1s);
    click(chevron->midX(), chevron->midY());
    ASSERT_TRUE(panel().isOpen());
    EXPECT_FALSE(slidWhileFading());
    time.runFor(2s);

    // The settings' smooth fold grows the glass at once, as a fade does.
    ASSERT_EQ(hub->settings->revealAnimation, RevealAnimation::smooth);
    const double folded = panel().window()->glassFrame().height();
    driver().press(*tile("Always Hidden"));
    time.runFor(std::chrono::milliseconds(20));
    EXPECT_GT(panel().window()->glassFrame().height(), folded);
    EXPECT_EQ(panel().window()->glassFrame().height(), panel().window()->frame().height());
    ASSERT_TRUE(panel().lastContent());
    EXPECT_EQ(panel().lastContent()->motion, RevealAnimation::fade);
}

TEST_F(PanelScenarioTest, ATileLightsItsWellUnderThePointerAsTheSelectionDoesAndTheRowLayoutRestsWithoutOne) {
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    time.runFor(1s);
    const WindowNumber window = panel().window()->window();
    const Rect glass = panel().window()->frame();
    const auto wellSize = [&] { return panel().lastContent()->blocks.front().grid.metrics.wellSize; };
    // How opaque a tile's well is beside its picture, inside the rounded corners.
    const auto wellInk = [&](const std::string& name) {
        const auto found = tile(name);
        EXPECT_TRUE(found) << name;
        if (!found) return -1;
        const auto state = desktop->windowServer().window(window);
        const auto picture = state ? state->spec.content : nullptr;
        EXPECT_TRUE(picture);
        if (!picture) return -1;
        const double scale = picture->width / glass.width();
        const double x = found->frame.midX() - wellSize().width / 2 + 3 - glass.minX();
        const double y = found->frame.minY() + wellSize().height / 2 - (982 - glass.maxY());
        return static_cast<int>(picture->pixel(static_cast<int>(x * scale), static_cast<int>(y * scale))[3]);
    };
    const Point away{400, 600};
    move(away.x, away.y);
    time.runFor(200ms);
    const int resting = wellInk("Meetvia");
    ASSERT_EQ(wellInk("Crateship"), resting);
    driver().hover(*tile("Meetvia"));
    // The well fades in over 0.12 s.
    time.runFor(40ms);
    const int fading = wellInk("Meetvia");
    time.runFor(160ms);
    const int lit = wellInk("Meetvia");
    EXPECT_GT(lit, resting);
    EXPECT_GT(fading, resting);
    EXPECT_LT(fading, lit);
    EXPECT_EQ(wellInk("Crateship"), resting) << "only the tile under the pointer";
    move(away.x, away.y);
    time.runFor(200ms);
    EXPECT_EQ(wellInk("Meetvia"), resting);
    // The keyboard's selection lights its tile the same way, and reads as selected.
    for (int step = 0; step < 6 && (!panel().selected() || panel().selected()->id != ItemID::bundle("com.example.crateship"));
         ++step)
        driver().key(124);
    ASSERT_TRUE(panel().selected());
    ASSERT_EQ(panel().selected()->id, ItemID::bundle("com.example.crateship"));
    // One fill or a tint over the resting one: the same ink, to the rounding of one step.
    EXPECT_NEAR(wellInk("Crateship"), lit, 1);

    // In the row the tiles stand on the glass until the pointer comes.
    hub->settings.modify([](SettingsStore& s) { s.hiddenIconsIn = RevealTarget::row; });
    time.runFor(1s);
    if (panel().isOpen()) clickChevron();
    clickChevron();
    ASSERT_EQ(panel().lastContent()->layout, PanelLayout::row);
    time.runFor(1s);
    move(away.x, away.y);
    time.runFor(200ms);
    const int bare = wellInk("Meetvia");
    EXPECT_LT(bare, resting);
    driver().hover(*tile("Meetvia"));
    time.runFor(200ms);
    EXPECT_NEAR(wellInk("Meetvia"), lit, 1);
}

// What the glass shows, read from the panel window's picture: one pixel (RGBA) at a global point
// (y down), or none off the window.
class PanelLookTest : public PanelScenarioTest {
protected:
    std::optional<std::array<int, 4>> pixelAt(Point global) {
        const auto state = desktop->windowServer().window(panel().window()->window());
        const auto picture = state ? state->spec.content : nullptr;
        if (!picture) return std::nullopt;
        const Rect frame = panel().window()->frame();
        const double scale = picture->width / frame.width();
        const int x = static_cast<int>((global.x - frame.minX()) * scale);
        const int y = static_cast<int>((global.y - (982 - frame.maxY())) * scale);
        if (x < 0 || y < 0 || x >= picture->width || y >= picture->height) return std::nullopt;
        const auto at = picture->pixel(x, y);
        return std::array<int, 4>{at[0], at[1], at[2], at[3]};
    }
    int alphaAt(Point global) { return pixelAt(global).value_or(std::array<int, 4>{-1, -1, -1, -1})[3]; }
    // How opaque an ink laid over what shows at `bare` must be to give what shows at `inked`.
    static double inkOver(int bare, int inked) { return (inked - bare) / (255.0 - bare); }
    // Beside the picture at the left of a tile's well, inside its rounded corners.
    Point wellEdge(const FoundView& tile) {
        const Size well = panel().lastContent()->blocks.front().grid.metrics.wellSize;
        return {tile.frame.midX() - well.width / 2 + 3, tile.frame.minY() + well.height / 2};
    }
    // Bare glass: the middle of the margin above the tiles.
    Point bareGlass() {
        const Rect window = panel().window()->frame();
        return {window.midX(), 982 - window.maxY() + 4};
    }
};

TEST_F(PanelLookTest, AWellTakesTheAppearancesInkAtRestUnderThePointerAndWhileHeldDown) {
    struct Case {
        bool dark;
        double rest, lit, pressed;  // the ink's opacity
    };
    for (const Case& look : {Case{false, 0.05, 0.085, 0.13}, Case{true, 0.075, 0.13, 0.2}}) {
        SCOPED_TRACE(look.dark ? "dark" : "light");
        if (!hub) startedWithPanel();
        desktop->setAppearance(look.dark ? SimAppearance::dark : SimAppearance::light);
        if (panel().isOpen()) clickChevron();
        clickChevron();
        ASSERT_TRUE(panel().isOpen());
        desktop->setPressReaction(keys.at("com.example.meetvia"), SimDesktop::PressReaction::menu);
        move(400, 600);
        auto meetvia = tile("Meetvia");
        ASSERT_TRUE(meetvia);
        const Point edge = wellEdge(*meetvia);
        const auto bare = pixelAt(bareGlass());
        const auto resting = pixelAt(edge);
        ASSERT_TRUE(bare && resting);
        const auto ink = [&](int alpha) { return inkOver((*bare)[3], alpha); };
        EXPECT_NEAR(ink((*resting)[3]), look.rest, 0.02);
        // White ink in the dark appearance lightens the glass, black in the light one darkens it.
        if (look.dark) EXPECT_GT((*resting)[0], (*bare)[0]);
        else EXPECT_LT((*resting)[0], (*bare)[0]);
        driver().hover(*meetvia);
        time.runFor(200ms);
        const int lit = alphaAt(edge);
        EXPECT_NEAR(ink(lit), look.lit, 0.02);
        // Just inside the well's left edge: lit at full size, bare glass once the held tile shrinks.
        const Point rim{edge.x - 2.5, edge.y};
        const int rimLit = alphaAt(rim);
        EXPECT_NEAR(ink(rimLit), look.lit, 0.03);
        press(EventType::leftMouseDown, meetvia->frame.midX(), meetvia->frame.midY());
        time.runFor(200ms);
        const int held = alphaAt(edge);
        EXPECT_NEAR(ink(held), look.pressed, 0.02);
        EXPECT_GT(held, lit);
        EXPECT_LT(alphaAt(rim), rimLit) << "the held tile draws at 0.94 of its size";
        EXPECT_FALSE(logged("panel: press bundle:com.example.meetvia")) << "nothing is pressed before the button comes up";
        press(EventType::leftMouseUp, meetvia->frame.midX(), meetvia->frame.midY());
        time.runFor(3s);
        EXPECT_TRUE(logged("panel: press bundle:com.example.meetvia")) << panelLines();
        clearLog();
    }
}

// The user turns the system dark with the panel open: one switch darkens the bar the desktop draws
// and what the program reads, so the panel comes back as dark glass whose wells take white ink.
TEST_F(PanelLookTest, TheUsersSwitchToDarkDarkensTheBarAndThePanelTogether) {
    startedWithPanel();
    const auto barShade = [&] {
        SimCompositor::Request request;
        request.displayID = 1;
        request.area = Rect::make(700, 4, 20, 4);
        const auto bar = SimCompositor::compose(*desktop, request);
        EXPECT_TRUE(bar);
        return bar ? bar->pixel(bar->width / 2, bar->height / 2)[1] : -1;
    };
    EXPECT_GT(barShade(), 150) << "a light bar";
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    ASSERT_EQ(panel().lastContent()->scheme, ColourScheme::light);
    move(400, 600);
    const auto lightGlass = pixelAt(bareGlass());
    ASSERT_TRUE(lightGlass);
    EXPECT_GT((*lightGlass)[0], 150) << "a light glass";

    desktop->setAppearance(SimAppearance::dark);
    time.runFor(200ms);
    EXPECT_LT(barShade(), 100) << "a dark bar";
    clickChevron();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    EXPECT_EQ(panel().lastContent()->scheme, ColourScheme::dark);
    move(400, 600);
    auto meetvia = tile("Meetvia");
    ASSERT_TRUE(meetvia);
    const auto bare = pixelAt(bareGlass());
    const auto well = pixelAt(wellEdge(*meetvia));
    ASSERT_TRUE(bare && well);
    EXPECT_LT((*bare)[0], 80) << "the glass itself is of the dark material";
    EXPECT_GT((*well)[0], (*bare)[0]) << "white ink lightens the glass";
}

TEST_F(PanelLookTest, ATileWithoutAPictureShowsItsApplicationsIconInItsOwnColours) {
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    move(400, 600);
    for (const std::string name : {"Meetvia", "Crateship"}) {
        auto found = tile(name);
        ASSERT_TRUE(found) << name;
        const Size well = panel().lastContent()->blocks.front().grid.metrics.wellSize;
        // Inside the icon's rounded square, left of the drawing on it.
        const auto colour = pixelAt(Point{found->frame.midX() - 6, found->frame.minY() + well.height / 2});
        ASSERT_TRUE(colour) << name;
        const auto [low, high] = std::minmax({(*colour)[0], (*colour)[1], (*colour)[2]});
        EXPECT_GT(high - low, 60) << name << ": a coloured icon, not a template symbol in the ink";
        EXPECT_GT((*colour)[3], 200) << name;
    }
}

// With "Show Closed Apps" on, an application that has quit stands in the panel as a dimmed tile
// showing the icon its bundle on disk has: its colours come through faintly, not a grey outline.
TEST_F(PanelLookTest, AClosedApplicationsDimmedTileShowsItsInstalledIconFaintly) {
    startedWithPanel();
    hub->settings.modify([](SettingsStore& s) { s.panel.showsClosedApps = true; });
    const auto meetvia = desktop->item(keys.at("com.example.meetvia"));
    ASSERT_TRUE(meetvia);
    desktop->quit(meetvia->pid);
    time.runFor(2s);
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    move(400, 600);
    const auto found = tile("Meetvia");
    ASSERT_TRUE(found) << panelLines();
    EXPECT_EQ(found->text(), std::optional<std::string>("Not running"));
    const Size well = panel().lastContent()->blocks.front().grid.metrics.wellSize;
    // Inside the icon's rounded square, left of the drawing on it.
    const auto colour = pixelAt(Point{found->frame.midX() - 6, found->frame.minY() + well.height / 2});
    ASSERT_TRUE(colour);
    const auto [low, high] = std::minmax({(*colour)[0], (*colour)[1], (*colour)[2]});
    EXPECT_GT(high - low, 15) << "the icon's own colours, at the dimmed tile's opacity";
}

// With no picture of the bar to show, the tiles of the AirDrop and media extras show the very
// pictures those extras hand the bar, in the panel's ink.
TEST_F(PanelLookTest, TheExtrasTilesShowThePicturesTheExtrasShowOnTheBar) {
    ExtraItemSpec airDrop;
    airDrop.id = "0D3A6B2E-4F1C-4C8B-9E27-000000000003";
    airDrop.kind = ExtraKind::airdrop;
    ExtraItemSpec media;
    media.id = "0D3A6B2E-4F1C-4C8B-9E27-000000000001";
    media.kind = ExtraKind::mediaControls;
    media.style = ExtraStyle::animated;
    media.showRule = ExtraShowRule::always;
    storeExtras({airDrop, media}, {{airDrop.autosaveName(), Section::hidden}, {media.autosaveName(), Section::hidden}});
    desktop->captures().setGranted(false);
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    move(400, 600);
    for (const auto& [name, glyph] : {std::pair{std::string("AirDrop"), ExtraGlyphs::airDropGlyph()},
                                      std::pair{std::string("Media"), ExtraGlyphs::mediaBarsAtRest()}}) {
        SCOPED_TRACE(name);
        auto found = tile(name);
        ASSERT_TRUE(found) << panelLines();
        const Size well = panel().lastContent()->blocks.front().grid.metrics.wellSize;
        const double side = std::min(16.0, well.height - 6);
        const Point centre{found->frame.midX(), found->frame.minY() + well.height / 2};
        const Rect square = Rect::make(centre.x - side / 2, centre.y - side / 2, side, side);
        const auto bare = pixelAt(wellEdge(*found));
        const auto onBar = ExtraGlyphs::drawnPicturePixels(glyph.name, desktop->services(), static_cast<int>(side * 2));
        ASSERT_TRUE(bare && onBar);
        const double overlap = inkOverlap(
            [&](int x, int y) {
                const auto pixel = pixelAt({square.minX() + (x + 0.5) / 2, square.minY() + (y + 0.5) / 2});
                return pixel && std::abs((*pixel)[3] - (*bare)[3]) + std::abs((*pixel)[0] - (*bare)[0]) > 60;
            },
            *onBar);
        EXPECT_GT(overlap, 0.8);
    }
}

TEST_F(PanelLookTest, TheCaretAfterTheTypedTextBlinksEveryHalfSecondAndStartsLitWhenTypedAgain) {
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    move(400, 600);
    driver().type("me");
    time.runFor(100ms);
    // The caret stands right after the typed text, in the accent colour.
    const auto caretLit = [&] {
        auto typed = driver().findIdentifier("panel.query");
        EXPECT_TRUE(typed);
        if (!typed) return false;
        const auto colour = pixelAt(Point{typed->frame.maxX() + 1.75, typed->frame.midY()});
        // Blue against the grey glass (the picture keeps its bytes blue first).
        return colour && (*colour)[0] > (*colour)[2] + 60;
    };
    EXPECT_TRUE(caretLit());
    time.runFor(500ms);
    EXPECT_FALSE(caretLit());
    time.runFor(500ms);
    EXPECT_TRUE(caretLit());
    time.runFor(500ms);
    ASSERT_FALSE(caretLit());
    // The query taken back, the caret goes with the field; typed again, it comes back lit.
    driver().key(51);
    driver().key(51);
    time.runFor(100ms);
    EXPECT_FALSE(driver().findIdentifier("panel.query"));
    driver().type("c");
    time.runFor(100ms);
    EXPECT_TRUE(caretLit());
}

TEST_F(PanelLookTest, TheColumnGripShowsFaintlyOverThePanelAndFullyUnderThePointer) {
    crowdedBar();
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    const Rect window = panel().window()->frame();
    const Point grip{window.minX() + 10, 982 - window.maxY() + panel().window()->glassFrame().midY()};
    // Each change fades over 0.15 s.
    move(400, 600);
    time.runFor(200ms);
    const int hidden = alphaAt(grip);  // nothing drawn while the pointer is elsewhere
    move(window.midX(), 982 - window.midY());
    time.runFor(30ms);
    EXPECT_LT(inkOver(hidden, alphaAt(grip)), 0.55 * 0.36 - 0.03) << "still fading in";
    time.runFor(170ms);
    const int faint = alphaAt(grip);
    EXPECT_NEAR(inkOver(hidden, faint), 0.55 * 0.36, 0.03);
    driver().moveTo(grip);
    time.runFor(200ms);
    EXPECT_NEAR(inkOver(hidden, alphaAt(grip)), 0.6, 0.03) << "darker ink, fully opaque";
    move(window.midX(), 982 - window.midY());
    time.runFor(200ms);
    EXPECT_EQ(alphaAt(grip), faint);
    move(400, 600);
    time.runFor(200ms);
    EXPECT_EQ(alphaAt(grip), hidden);
}

// The Always Hidden grid as it comes and goes under the fold tile: where Tunnelo's tile shows and
// how opaque the glass's picture is at its settled middle, every 20 ms of a fold's motion.
class PanelFoldMotionTest : public PanelLookTest {
protected:
    struct Frame {
        std::optional<Rect> tile;
        int alpha = -1;
    };
    // Presses the fold's control (`label`) and watches for `span`; `settledAt` is where the tile
    // stands once the fold is open.
    std::vector<Frame> pressFoldAndWatch(const std::string& label, Point settledAt, std::chrono::milliseconds span = 400ms) {
        auto control = tile(label);
        EXPECT_TRUE(control) << label;
        std::vector<Frame> frames;
        if (!control) return frames;
        driver().press(*control);
        for (auto elapsed = 0ms; elapsed <= span; elapsed += 20ms) {
            const auto found = tile("Tunnelo");
            frames.push_back({found ? std::optional(found->frame) : std::nullopt, alphaAt(settledAt)});
            time.runFor(20ms);
        }
        return frames;
    }
    // Opens the panel and its fold once, to learn where Tunnelo's tile settles, and folds it again.
    Rect settledTunnelo() {
        clickChevron();
        move(400, 600);
        driver().press(*tile("Always Hidden"));
        time.runFor(1s);
        const auto settled = tile("Tunnelo");
        EXPECT_TRUE(settled);
        driver().press(*tile("Always Hidden"));
        time.runFor(1s);
        EXPECT_FALSE(tile("Tunnelo"));
        return settled ? settled->frame : Rect{};
    }
};

// The count capsule's chevron turns from pointing down to pointing up as the fold opens: over a
// fifth of a second, so that a frame between shows it on its side, and at once with reduce motion.
TEST_F(PanelFoldMotionTest, TheCountCapsulesChevronTurnsOverAFifthOfASecondAndAtOnceWithReduceMotion) {
    startedWithPanel();
    hub->settings.modify([](SettingsStore& s) { s.panel.alwaysHiddenFold = PanelOptions::AlwaysHiddenFold::count; });
    // The chevron's ink, right of the count and inside the capsule's 8 pt inset: how much wider
    // than tall its bounding box is (a chevron pointing down or up is wider; on its side, taller).
    const auto chevronWidthOverHeight = [&](const Rect& capsule) {
        const auto ground = pixelAt({capsule.maxX() - 3, capsule.midY()});
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (double y = capsule.midY() - 7; y <= capsule.midY() + 7; y += 0.5)
            for (double x = capsule.maxX() - 18; x <= capsule.maxX() - 6; x += 0.5) {
                const auto p = pixelAt({x, y});
                if (!p || !ground || (*ground)[0] + (*ground)[1] + (*ground)[2] - (*p)[0] - (*p)[1] - (*p)[2] < 120) continue;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
        return right < left ? 0.0 : (right - left + 0.5) / (bottom - top + 0.5);
    };
    struct Case {
        bool reduceMotion;
        bool turnsThrough;
    };
    for (const auto& [reduceMotion, turnsThrough] : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "motion");
        desktop->setReducesMotion(reduceMotion);
        time.runFor(10ms);
        clickChevron();
        move(400, 600);
        time.runFor(1s);
        auto capsule = tile("Always Hidden");
        ASSERT_TRUE(capsule) << panelLines();
        EXPECT_GT(chevronWidthOverHeight(capsule->frame), 1.4) << "pointing down";
        driver().press(*capsule);
        double narrowest = 1e9;
        for (auto elapsed = 0ms; elapsed <= 300ms; elapsed += 20ms) {
            narrowest = std::min(narrowest, chevronWidthOverHeight(capsule->frame));
            time.runFor(20ms);
        }
        time.runFor(1s);
        EXPECT_GT(chevronWidthOverHeight(capsule->frame), 1.4) << "pointing up";
        EXPECT_EQ(narrowest < 1.15, turnsThrough) << narrowest;
        driver().press(*capsule);
        time.runFor(1s);
        clickChevron();
        time.runFor(1s);
    }
}

TEST_F(PanelFoldMotionTest, OpeningSlidesTheGridDownFromUnderTheFoldAndFoldingFadesItWhereItStands) {
    startedWithPanel();
    const Rect settled = settledTunnelo();
    const Point middle{settled.midX(), settled.midY()};

    const auto opening = pressFoldAndWatch("Always Hidden", middle);
    ASSERT_FALSE(opening.empty());
    ASSERT_TRUE(opening.front().tile);
    // The grid starts a whole grid (and the gap over it) higher, under the fold's top edge, and
    // comes down without going back, on the tile's own column.
    const double grid = panel().lastContent()->blocks.back().grid.contentSize.height;
    EXPECT_LE(opening.front().tile->minY(), settled.minY() - grid + 1);
    double lowest = -1e9;
    int between = 0;
    for (const auto& frame : opening) {
        ASSERT_TRUE(frame.tile);
        EXPECT_EQ(frame.tile->minX(), settled.minX());
        EXPECT_GE(frame.tile->minY(), lowest);
        lowest = frame.tile->minY();
        if (frame.tile->minY() > opening.front().tile->minY() + 1 && frame.tile->minY() < settled.minY() - 1) ++between;
    }
    EXPECT_GE(between, 4) << "seen on its way down";
    EXPECT_EQ(opening.back().tile, settled);
    const int opaque = alphaAt(middle);
    EXPECT_GT(opaque, 200);

    // Folding: the tile fades where it stood (then the glass closes over it); it is gone for
    // the pointer and assistive readers at once.
    const auto folding = pressFoldAndWatch("Always Hidden", middle);
    EXPECT_TRUE(std::ranges::none_of(folding, [](const Frame& frame) { return frame.tile.has_value(); }));
    EXPECT_TRUE(std::ranges::any_of(folding, [&](const Frame& frame) { return frame.alpha > 40 && frame.alpha < opaque - 20; }))
        << "seen half faded where it stood";
}

// Reduce motion turns the smooth slide into a fade where the grid stands, as the fade setting
// does; the instant setting shows it at once.
struct FoldMotionCase {
    const char* name;
    RevealAnimation animation;
    bool reducesMotion;
    bool fades;
};

class PanelFoldFadeTest : public PanelFoldMotionTest, public testing::WithParamInterface<FoldMotionCase> {};

TEST_P(PanelFoldFadeTest, OpeningShowsTheGridWhereItStands) {
    startedWithPanel();
    hub->settings.modify([](SettingsStore& s) { s.revealAnimation = GetParam().animation; });
    desktop->setReducesMotion(GetParam().reducesMotion);
    time.runFor(10ms);
    const Rect settled = settledTunnelo();
    const Point middle{settled.midX(), settled.midY()};
    const auto opening = pressFoldAndWatch("Always Hidden", middle);
    ASSERT_FALSE(opening.empty());
    const int opaque = opening.back().alpha;
    EXPECT_GT(opaque, 200);
    for (const auto& frame : opening) EXPECT_EQ(frame.tile, settled);
    if (GetParam().fades) {
        EXPECT_LT(opening.front().alpha, opaque / 4) << "comes in clear";
        EXPECT_TRUE(std::ranges::any_of(opening, [&](const Frame& f) { return f.alpha > opaque / 4 && f.alpha < opaque - 20; }))
            << "seen half faded";
    } else {
        EXPECT_EQ(opening.front().alpha, opaque);
    }
}

INSTANTIATE_TEST_SUITE_P(Motions, PanelFoldFadeTest,
                         testing::Values(FoldMotionCase{"SmoothWithReduceMotionFades", RevealAnimation::smooth, true, true},
                                         FoldMotionCase{"FadeFades", RevealAnimation::fade, false, true},
                                         FoldMotionCase{"InstantShowsAtOnce", RevealAnimation::instant, false, false}),
                         [](const testing::TestParamInfo<FoldMotionCase>& info) { return std::string(info.param.name); });

class CrowdedPanelTest : public PanelScenarioTest {
protected:
    void SetUp() override { crowdedBar(); }
};

TEST_F(CrowdedPanelTest, ContentTallerThanTheRoomScrollsAndTheFitIsLoggedOnce) {
    UserDefaults::standard()->set("trelis.debug.panelCap", 100.0);
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    ASSERT_TRUE(panel().lastContent());
    ASSERT_TRUE(panel().lastContent()->scrollHeight) << panelLines();
    EXPECT_LE(panel().window()->frame().height(), 100);
    const auto all = lines();
    EXPECT_EQ(std::ranges::count_if(all, [](const std::string& line) { return line.find(", scrolls in ") != std::string::npos; }),
              1)
        << panelLines();
    // Arrows that move the selection draw again without a new fit line.
    move(400, 600);
    clearLog();
    driver().key(124);
    driver().key(124);
    EXPECT_EQ(countLogged("panel: "), 0) << panelLines();
}

TEST_F(CrowdedPanelTest, TheArrowsScrollTheSelectedTileIntoSightAndANewOpenStartsAtTheTop) {
    UserDefaults::standard()->set("trelis.debug.panelCap", 100.0);
    startedWithPanel();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    ASSERT_TRUE(panel().lastContent()->scrollHeight);
    time.runFor(1s);
    const Rect glass = panel().window()->frame();
    const double top = 982 - glass.maxY();
    const auto scrolled = [&] {
        const auto geometry =
            panel().window()->content().scrollGeometry("panel.scroll." + std::to_string(panel().lastContent()->scrollID));
        return geometry ? geometry->contentOffset.y : -1.0;
    };
    const auto selectedInSight = [&] {
        const auto& content = *panel().lastContent();
        const auto found = tile(content.art.at(*content.selected).name);
        return found && found->frame.minY() >= top - 0.5 && found->frame.maxY() <= top + glass.height() + 0.5;
    };
    EXPECT_EQ(scrolled(), 0);
    move(400, 600);
    bool wentDown = false;
    for (int step = 0; step < 12; ++step) {
        driver().key(125);
        ASSERT_TRUE(panel().selected());
        EXPECT_TRUE(selectedInSight()) << "down, step " << step;
        wentDown = wentDown || scrolled() > 0;
    }
    EXPECT_TRUE(wentDown) << "the selection went below the visible part";
    for (int step = 0; step < 12; ++step) {
        driver().key(126);
        EXPECT_TRUE(selectedInSight()) << "up, step " << step;
    }
    EXPECT_EQ(scrolled(), 0);

    // Down again, then closed and opened: the scroll view starts at its top.
    for (int step = 0; step < 12; ++step) driver().key(125);
    ASSERT_GT(scrolled(), 0);
    clickChevron();
    if (panel().isOpen()) clickChevron();
    clickChevron();
    ASSERT_TRUE(panel().isOpen());
    EXPECT_EQ(scrolled(), 0);
}

} // namespace
} // namespace trelis::test
