// The Menu Bar pane as a person meets it: the program's own assembly of the hub on the realistic
// simulated bar, the pane and its Apply row in a window, operated through Accessibility and the
// pointer on virtual time. Icons are dragged between the three strips and applied to the bar.

#include "app/layout/RestingBarFixture.h"
#include "app/support/GlyphInk.h"
#include "app/support/StandInHelpers.h"

#include "Trelis/bookkeeping/SeparatorManager.h"
#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/extras/MediaControls.h"
#include "Trelis/apply/ApplyReport.h"
#include "Trelis/editor/InactiveIconCard.h"
#include "Trelis/editor/LiveActivitiesCard.h"
#include "Trelis/editor/MenuBarPane.h"
#include "Trelis/editor/MenuBarTab.h"
#include "Trelis/editor/TrelisItemsStrip.h"
#include "core/model/TrelisBundle.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/settings/ShowWhen.h"
#include "Trelis/settings/SymbolCatalog.h"
#include "Trelis/extras/AppLauncher.h"
#include "platform/Displays.h"
#include "platform/ExternalWork.h"
#include "platform/UserDefaults.h"
#include "platform/text/TextFormat.h"
#include "platform/view/ViewHost.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <fstream>
#include "sim/SimAccessibility.h"
#include "sim/SimEventSystem.h"
#include "sim/SimApplication.h"
#include "sim/SimCaptures.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDynamicRuntime.h"
#include "sim/SimImagery.h"
#include "sim/SimMainBundle.h"
#include "sim/SimMenuCard.h"
#include "sim/SimOpenPanels.h"
#include "sim/SimSystemTools.h"
#include "support/TestBundle.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"
#include "sim/SimUser.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class MenuBarTabScenarioTest : public RestingBarFixture {
protected:
    void SetUp() override {
        RestingBarFixture::SetUp();
        // The system symbols the pane draws its badges with.
        for (const char* name : {"lock.fill", "apple.logo", "exclamationmark", "sparkles", "link", "sparkle", "plus",
                                 "eye", "eye.slash", "moon", "wand.and.stars", "arrow.clockwise", "xmark.circle.fill"})
            desktop->imagery().setSymbolAvailable(name, true);
        driver = std::make_unique<ViewDriver>(desktop->accessibility(), desktop->events(), time, desktop->ownPID());
        driver->checkDrawings(drawingCheckOf(*desktop));
        WindowSpec spec;
        spec.frame = Rect::make(200, 80, 760, 900);
        window = std::make_unique<ViewHost>(desktop->services(), spec, body());
        window->setApplication(application.get());
        attachMenuBarTab(*hub, window.get());
        // The window draws the pane again whenever what it reads changes, as the settings window does.
        tokens = {menuBarTabRevision(*hub).observe([this] { redraw(); }), hub->settings.observe([this] { redraw(); }),
                  hub->applying.observe([this] { redraw(); }), hub->applyReport.observe([this] { redraw(); }),
                  hub->applyCountTick.observe([this] { redraw(); }), hub->snapshot.observe([this] { redraw(); })};
        window->show();
        driver->waitForIdle();
    }
    void TearDown() override {
        menuBarTabRevision(*hub).removeObserver(tokens[0]);
        hub->settings.removeObserver(tokens[1]);
        hub->applying.removeObserver(tokens[2]);
        hub->applyReport.removeObserver(tokens[3]);
        hub->applyCountTick.removeObserver(tokens[4]);
        hub->snapshot.removeObserver(tokens[5]);
        window.reset();
        time.runFor(1s);
    }

    View body() {
        return Views::scrollView(
                   Views::vStack({applyBarButton(*hub), overflowHint(*hub), menuBarTab(*hub, scheme)},
                                 HorizontalAlignment::leading, 12)
                       .padding(16))
            .id("trelis.test.scroll");
    }
    void redraw() {
        if (redrawQueued) return;
        redrawQueued = true;
        RunLoop::main().post([this] {
            redrawQueued = false;
            if (window) window->setRoot(body());
        });
    }

    std::optional<FoundView> named(const std::string& text) { return driver->find("AXStaticText", text); }

    // The window as drawn now, and the colour under a point of it (global points, y down).
    Bitmap picture() {
        auto drawn = SimCompositor::composeWindow(*desktop, window->window());
        EXPECT_TRUE(drawn);
        return drawn.value_or(Bitmap{});
    }
    std::array<std::uint8_t, 4> pixelAt(const Bitmap& drawn, Point at) {
        const Rect frame = window->frameOnScreen();
        const double scale = drawn.width / frame.width();
        // Window pictures run top down from the window's top edge; screen points run up from the
        // first display's bottom.
        const double top = desktop->services().displays->screens().front().frame.maxY() - frame.maxY();
        const int x = static_cast<int>((at.x - frame.minX()) * scale), y = static_cast<int>((at.y - top) * scale);
        if (x < 0 || y < 0 || x >= drawn.width || y >= drawn.height) {
            ADD_FAILURE() << "outside the window: " << at.x << "," << at.y;
            return {};
        }
        return drawn.pixel(x, y);
    }
    // How light a pixel looks over white (the picture's colours are premultiplied by its alpha).
    static double lightness(const std::array<std::uint8_t, 4>& pixel) {
        return (pixel[0] + pixel[1] + pixel[2]) / 3.0 + 255 - pixel[3];
    }
    // Shows the pane in an appearance, its accent the accent store's tone for it, as the settings
    // window does.
    void showIn(ColourScheme appearance) {
        scheme = appearance;
        ViewEnvironment environment = window->currentEnvironment();
        environment.scheme = appearance;
        environment.accent = 0xFF000000 | AccentStore::shared().accent(appearance);
        window->setEnvironment(environment);
        window->setRoot(body());
        driver->waitForIdle();
    }
    std::optional<FoundView> buttonStarting(const std::string& prefix) {
        for (auto& view : driver->all())
            if (view.role == "AXButton" && view.label.starts_with(prefix)) return view;
        return std::nullopt;
    }
    // A point inside a section's strip: below its card's title, at the strip's left.
    Point inStrip(const std::string& title, double dx = 30, double dy = 34) {
        auto header = named(title);
        EXPECT_TRUE(header) << title;
        if (!header) return {};
        return {header->frame.minX() + dx, header->frame.maxY() + dy};
    }
    void dragTo(const FoundView& from, Point to) {
        driver->drag(Point{from.frame.midX(), from.frame.midY()}, to, 10);
        time.runFor(500ms);
        driver->waitForIdle();
    }
    std::string editorLines() const {
        std::string out;
        for (const auto& line : lines())
            if (line.starts_with("editor") || line.starts_with("apply:")) out += line + "\n";
        return out;
    }
    std::optional<Section> stripOf(const std::string& bundle) {
        for (auto section : allSections)
            for (const auto& item : hub->editorItems(section))
                if (item.id.bundleID() == bundle) return section;
        return std::nullopt;
    }

    // A badge of this symbol on the tile whose name reads `name`: it overlaps the tile's glyph.
    bool badged(const std::string& name, const std::string& symbol) {
        auto label = named(name);
        if (!label) return false;
        for (const auto& view : driver->all())
            if (view.role == "AXImage" && view.label == symbol && view.frame.maxY() < label->frame.minY() &&
                view.frame.minY() > label->frame.minY() - 50 && view.frame.midX() > label->frame.minX() - 10 &&
                view.frame.midX() < label->frame.maxX() + 20)
                return true;
        return false;
    }

    // A click on a tile's glyph, above its name; the name's label, as it was clicked.
    std::optional<FoundView> clickTile(const std::string& name) {
        auto label = named(name);
        EXPECT_TRUE(label) << name;
        if (!label) return std::nullopt;
        driver->click({label->frame.midX(), label->frame.minY() - 20});
        time.runFor(200ms);
        driver->waitForIdle();
        return label;
    }

    // Brings a card of the pane into the window.
    void showCard(const std::string& id) {
        window->scrollTo(id, Alignment::top);
        driver->waitForIdle();
    }
    FoundView element(const std::string& role, const std::string& label) {
        auto found = driver->find(role, label);
        EXPECT_TRUE(found) << role << " " << label;
        return found ? *found : FoundView{};
    }
    std::optional<FoundView> labelled(const std::string& label) {
        for (auto& view : driver->all())
            if (view.label == label) return view;
        return std::nullopt;
    }
    void pressButton(const std::string& label) {
        auto found = driver->find("AXButton", label);
        ASSERT_TRUE(found) << label;
        driver->press(*found);
        time.runFor(100ms);
        driver->waitForIdle();
    }
    void pressLabelled(const std::string& label) {
        auto found = labelled(label);
        ASSERT_TRUE(found) << label;
        driver->press(*found);
        time.runFor(100ms);
        driver->waitForIdle();
    }
    // Chooses an entry of the menu that is open, and lets the pane draw what it did.
    void chooseInMenu(const std::string& title) {
        ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {title})) << title;
        time.runFor(500ms);
        driver->waitForIdle();
    }
    // Runs virtual time while a real tool's answer is awaited.
    void settleFor(Duration span) {
        ExternalWork answers;
        time.runFor(span);
    }
    std::vector<ExtraItemSpec> extrasOf(ExtraKind kind) const {
        std::vector<ExtraItemSpec> found;
        for (const auto& spec : hub->settings->extraItems)
            if (spec.kind == kind) found.push_back(spec);
        return found;
    }

    // The icon picker offers the curated symbols the system has, learned once per process: the
    // system here has only its common set, whichever test asks first.
    void commonSymbolsOnly() {
        // The program's own copy of the symbol catalog, which the picker searches, is in its bundle.
        if (!ownBundle) ownBundle = std::make_unique<SimMainBundle>(builtBundle());
        const auto uncommon = {"lock.fill", "sparkles", "link", "wand.and.stars"};
        for (const char* name : uncommon) desktop->imagery().setSymbolAvailable(name, false);
        // Learned now; then the system has them again, for the pane's own badges and buttons.
        (void)AppLauncher::launcherSymbolChoices(hub->environment().desktop);
        for (const char* name : uncommon) desktop->imagery().setSymbolAvailable(name, true);
    }

    // Quillpad running, with its icon on disk, and no item in the bar.
    void launchQuillpad() {
        SimProcess quillpad;
        quillpad.bundleIdentifier = "com.example.quillpad";
        quillpad.localizedName = "Quillpad";
        quillpad.bundlePath = "/Applications/Quillpad.app";
        desktop->launch(quillpad);
        desktop->imagery().addFile("/Applications/Quillpad.app");
    }

    // A launcher for Inkwell in the App launchers card, its "Change icon" picker open.
    void openTheIconPickerOfALauncher() {
        desktop->addBundleOnDisk("/Applications/Inkwell.app", "com.example.inkwell");
        ASSERT_TRUE(hub->addLauncher("com.example.inkwell", "Inkwell", std::nullopt));
        time.runFor(1s);
        driver->waitForIdle();
        commonSymbolsOnly();
        showCard("trelis.card.appLaunchers");
        pressLabelled("Change icon");
        ASSERT_TRUE(named("Menu bar icon"));
    }

    SimSystemTools tools;
    std::unique_ptr<SimMainBundle> ownBundle;
    std::unique_ptr<ViewDriver> driver;
    std::unique_ptr<ViewHost> window;
    std::vector<std::uint64_t> tokens;
    bool redrawQueued = false;
    ColourScheme scheme = ColourScheme::light;
};

TEST_F(MenuBarTabScenarioTest, TheThreeCardsShowTheBarAndTheEmptyStripsInviteADrop) {
    for (const char* title : {"Visible", "Hidden", "Always Hidden"}) EXPECT_TRUE(named(title)) << title;
    EXPECT_TRUE(named("Always there when you need them"));
    // Nothing is assigned yet: every icon stands in Visible, the other two strips wait for drops.
    EXPECT_TRUE(named("Boxwell"));
    EXPECT_TRUE(named("Meetvia"));
    int invitations = 0;
    for (const auto& view : driver->all())
        if (view.role == "AXStaticText" && view.label == "Drop icons here") ++invitations;
    EXPECT_EQ(invitations, 2);
    // New icons land in Hidden: the marker stands there.
    auto marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    EXPECT_GT(marker->frame.minY(), named("Hidden")->frame.maxY());
    EXPECT_LT(marker->frame.minY(), named("Always Hidden")->frame.minY());
    // The clock is pinned by the system: its lock badge and the system badge.
    bool lock = false;
    for (const auto& view : driver->all())
        if (view.role == "AXImage" && view.label == "lock.fill") lock = true;
    EXPECT_TRUE(lock);
    EXPECT_TRUE(badged("Clock", "lock.fill"));
    EXPECT_TRUE(badged("Clock", "apple.logo"));
    EXPECT_FALSE(badged("Boxwell", "lock.fill"));
    // Only the separator button while nothing is pending.
    EXPECT_TRUE(buttonStarting("Separator"));
    EXPECT_FALSE(buttonStarting("Apply"));
}

TEST_F(MenuBarTabScenarioTest, ApplicationTilesShowTheirApplicationsIcons) {
    // The most colourful pixel of a tile's picture, above its name, as drawn in the window.
    auto tileColour = [&](const std::string& name) -> std::array<std::uint8_t, 4> {
        auto label = named(name);
        EXPECT_TRUE(label) << name;
        if (!label) return {};
        const Bitmap drawn = picture();
        std::array<std::uint8_t, 4> best{};
        int bestSpread = -1;
        for (double y = label->frame.minY() - 34; y < label->frame.minY() - 2; y += 0.5)
            for (double x = label->frame.midX() - 12; x < label->frame.midX() + 12; x += 0.5) {
                const auto pixel = pixelAt(drawn, {x, y});
                const int spread = std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]});
                if (spread > bestSpread) bestSpread = spread, best = pixel;
            }
        return best;
    };
    auto colourful = [](const std::array<std::uint8_t, 4>& pixel) {
        return std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]}) > 60;
    };
    const auto boxwell = tileColour("Boxwell"), meetvia = tileColour("Meetvia");
    // Not the grey stand-in of an icon that cannot be drawn, and each application its own.
    EXPECT_TRUE(colourful(boxwell));
    EXPECT_TRUE(colourful(meetvia));
    EXPECT_NE(boxwell, meetvia);
}

// The New items marker is a dashed outline: along its top edge ink and gaps take turns, and inside
// it the card shows through, in the window's own picture at its backing scale (premultiplied and
// translucent where the card is, so ink counts in every channel, coverage included).
TEST_F(MenuBarTabScenarioTest, TheNewItemsMarkerIsADashedOutlineWithNothingFilledInside) {
    const auto marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    const auto picture = SimCompositor::composeWindow(*desktop, window->window());
    ASSERT_TRUE(picture);
    const Rect frame = window->frameOnScreen();
    const double scale = picture->width / frame.width();
    // Window pictures run top down from the window's top edge; accessibility frames run down from
    // the first display's top.
    const double top = desktop->services().displays->screens().front().frame.maxY() - frame.maxY();
    const auto pixelAt = [&](double x, double y) {
        return picture->pixel(static_cast<int>(std::floor((x - frame.minX()) * scale)),
                              static_cast<int>(std::floor((y - top) * scale)));
    };
    // The marker reads as its sparkle; the outline is the 34 pt square around it.
    const Rect outline = Rect::make(marker->frame.midX() - 17, marker->frame.midY() - 17, 34, 34);
    const auto card = pixelAt(outline.minX() - 4, outline.midY());
    const auto inked = [&](double x, double y) {
        const auto p = pixelAt(x, y);
        return std::abs(p[0] - card[0]) + std::abs(p[1] - card[1]) + std::abs(p[2] - card[2]) + std::abs(p[3] - card[3]) > 30;
    };
    // Each backing pixel's column of the straight part of the top edge, between the rounded corners:
    // inked where any row of the one-point stroke is.
    std::vector<bool> edge;
    for (double x = outline.minX() + 10; x < outline.maxX() - 10; x += 1 / scale) {
        bool any = false;
        for (double y = outline.minY() - 0.5; y < outline.minY() + 1.5; y += 1 / scale) any = any || inked(x, y);
        edge.push_back(any);
    }
    int inkRuns = 0, gapRuns = 0;
    for (std::size_t i = 0; i < edge.size(); ++i)
        if (i == 0 || edge[i] != edge[i - 1]) ++(edge[i] ? inkRuns : gapRuns);
    EXPECT_GE(inkRuns, 2);
    EXPECT_GE(gapRuns, 1);
    // Between the outline (clear of its rounded corners) and the sparkle: the card, unfilled.
    int filled = 0;
    for (double y = outline.minY() + 2.5; y < outline.minY() + 6; y += 1 / scale)
        for (double x = outline.minX() + 5; x < outline.maxX() - 5; x += 1 / scale) filled += inked(x, y);
    EXPECT_EQ(filled, 0);
}

TEST_F(MenuBarTabScenarioTest, ATileRestsOnAShadowThatDeepensUnderThePointerAndAPinnedOneLiesFlat) {
    auto boxwell = named("Boxwell"), clock = named("Clock");
    ASSERT_TRUE(boxwell && clock);
    // The strip's own fill, in its padding under the lowest row of names.
    double lowest = 0;
    for (const auto& view : driver->all())
        if (view.identifier && view.identifier->starts_with("trelis.tile.") && view.frame.maxY() < named("Hidden")->frame.minY())
            lowest = std::max(lowest, view.frame.maxY());
    // Between a tile's glyph and its name, where the glyph's shadow falls.
    auto underGlyph = [](const FoundView& name) { return Point{name.frame.midX(), name.frame.minY() - 1.5}; };
    Bitmap drawn = picture();
    const double strip = lightness(pixelAt(drawn, {boxwell->frame.midX(), lowest + 4}));
    const double resting = lightness(pixelAt(drawn, underGlyph(*boxwell)));
    EXPECT_NEAR(lightness(pixelAt(drawn, underGlyph(*clock))), strip, 1) << "the pinned clock casts no shadow";
    EXPECT_LT(resting, strip - 2) << "a resting tile casts a light shadow";

    driver->hover(*boxwell);
    time.runFor(300ms);
    driver->waitForIdle();
    drawn = picture();
    EXPECT_LT(lightness(pixelAt(drawn, underGlyph(*boxwell))), resting - 2) << "the pointer deepens it";
}

TEST_F(MenuBarTabScenarioTest, TheRuleMarkDrawsItsBoltInTheTextColourOfTheAccentOverAClearAccent) {
    const AccentChoice before = AccentStore::shared().choice.get();
    // Green's dark tone is too light for white: text on it is near black.
    AccentStore::shared().setChoice(AccentChoice::green);
    hub->settings.modify([](SettingsStore& s) {
        s.sectionModel.place(batteryItemID(), Section::hidden);
        s.showRules.batteryOn = true;
    });
    time.runFor(500ms);
    showIn(ColourScheme::dark);
    auto battery = named("Battery");
    ASSERT_TRUE(battery);
    // The mark's bolt, centred on the mark, which overhangs the glyph's top left corner by 5 pt.
    const double glyphTop = battery->frame.minY() - 3 - 34;
    std::optional<FoundView> mark;
    for (const auto& view : driver->all())
        if (view.role == "AXImage" && view.label == "bolt.fill" && std::abs(view.frame.midY() - (glyphTop + 3.5)) < 2 &&
            view.frame.midX() < battery->frame.midX())
            mark = view;
    ASSERT_TRUE(mark) << "no rule mark over the battery's tile";
    const Bitmap drawn = picture();
    const Point centre{mark->frame.midX(), mark->frame.midY()};
    // Beside the bolt, inside the accent's circle: the accent itself, nothing laid over it.
    const auto beside = pixelAt(drawn, {centre.x - 4.5, centre.y + 0.5});
    const std::uint32_t tone = AccentStore::shared().accent(ColourScheme::dark);
    EXPECT_NEAR(beside[2], (tone >> 16) & 0xFF, 4);
    EXPECT_NEAR(beside[1], (tone >> 8) & 0xFF, 4);
    EXPECT_NEAR(beside[0], tone & 0xFF, 4);
    // The bolt: its darkest pixel is near the dark text colour, not white.
    double darkest = 255;
    for (double y = centre.y - 3; y <= centre.y + 3; y += 0.5)
        for (double x = centre.x - 2; x <= centre.x + 2; x += 0.5) darkest = std::min(darkest, lightness(pixelAt(drawn, {x, y})));
    EXPECT_LT(darkest, 60);
    AccentStore::shared().setChoice(before);
}

// The AirDrop row shows the picture the AirDrop extra hands the bar: three rings open at the bottom
// over a drop, in the row's ink.
TEST_F(MenuBarTabScenarioTest, TheAirDropRowDrawsThePictureTheAirDropExtraShowsOnTheBar) {
    showCard("trelis.card.trelisItems");
    // The row's glyph stands in its 18 pt column before the title, centred on the title and caption.
    auto title = named("AirDrop"), caption = named("AirDrop one click away.");
    ASSERT_TRUE(title && caption);
    const Point middle{title->frame.minX() - 8 - 9, (title->frame.minY() + caption->frame.maxY()) / 2};
    const Rect glyph = Rect::make(middle.x - 8.5, middle.y - 8.5, 17, 17);
    const Bitmap drawn = picture();
    const auto card = pixelAt(drawn, {glyph.minX() - 4, glyph.midY()});
    const auto onBar = ExtraGlyphs::drawnPicturePixels(ExtraGlyphs::airDropGlyph().name, desktop->services(), 34);
    ASSERT_TRUE(onBar);
    const double overlap = inkOverlap(
        [&](int x, int y) {
            const auto pixel = pixelAt(drawn, {glyph.minX() + (x + 0.5) / 2, glyph.minY() + (y + 0.5) / 2});
            return std::abs(lightness(pixel) - lightness(card)) > 60;
        },
        *onBar);
    EXPECT_GT(overlap, 0.8);
}

TEST_F(MenuBarTabScenarioTest, IconsDraggedBetweenStripsAreAppliedAndAFailedOneReadsRetry) {
    auto boxwell = named("Boxwell");
    ASSERT_TRUE(boxwell);
    dragTo(*boxwell, inStrip("Hidden"));
    EXPECT_TRUE(loggedPrefix("editor-drag: begin status:com.example.boxwell")) << editorLines();
    EXPECT_TRUE(loggedPrefix("editor-drag: drop → hidden index=")) << editorLines();
    EXPECT_TRUE(logged("editor-drag: end — drop")) << editorLines();
    EXPECT_TRUE(loggedPrefix("editor: move status:com.example.boxwell")) << editorLines();
    EXPECT_EQ(stripOf("com.example.boxwell"), Section::hidden);

    auto tunnelo = named("Tunnelo");
    ASSERT_TRUE(tunnelo);
    dragTo(*tunnelo, inStrip("Always Hidden"));
    EXPECT_EQ(stripOf("com.example.tunnelo"), Section::alwaysHidden) << editorLines();

    auto apply = buttonStarting("Apply");
    ASSERT_TRUE(apply) << editorLines();
    EXPECT_TRUE(apply->enabled);
    driver->press(*apply);
    EXPECT_TRUE(logged("apply: starting")) << editorLines();
    ASSERT_TRUE(time.runUntil([&] { return !hub->applying.get(); }, 2min));
    driver->waitForIdle();
    ASSERT_TRUE(hub->applyReport.get());
    EXPECT_TRUE(hub->applyReport.get()->failed.empty()) << editorLines();
    EXPECT_TRUE(logged("apply: done applied=2 failed=0 skipped=0")) << editorLines();
    EXPECT_EQ(stripOf("com.example.boxwell"), Section::hidden);

    // Meetvia bounces back on every drag: the pass fails it, and the button offers a retry.
    desktop->setDragOutcome(keys.at("com.example.meetvia"), {.bounces = true});
    auto meetvia = named("Meetvia");
    ASSERT_TRUE(meetvia);
    // Onto the start of the Hidden strip, before the icons already there.
    dragTo(*meetvia, inStrip("Hidden", 4, 30));
    EXPECT_EQ(stripOf("com.example.meetvia"), Section::hidden) << editorLines();
    apply = buttonStarting("Apply");
    ASSERT_TRUE(apply) << editorLines();
    driver->press(*apply);
    ASSERT_TRUE(time.runUntil([&] { return !hub->applying.get(); }, 5min));
    driver->waitForIdle();
    ASSERT_TRUE(hub->applyReport.get());
    ASSERT_FALSE(hub->applyReport.get()->failed.empty()) << editorLines();
    EXPECT_TRUE(buttonStarting("Retry")) << editorLines();
    EXPECT_TRUE(named("1 not moved") || named("2 not moved")) << editorLines();
}

TEST_F(MenuBarTabScenarioTest, ATileHeldStillOverTheStripsKeepsOneGapAndTheStripsStandStill) {
    // The Visible tiles' frames at rest tell where its strip's rows are.
    const double hiddenTop = named("Hidden")->frame.minY(), visibleBottom = named("Visible")->frame.maxY();
    std::vector<Rect> tiles;
    for (const auto& view : driver->all())
        if (view.identifier && view.identifier->starts_with("trelis.tile.") && view.frame.minY() > visibleBottom &&
            view.frame.maxY() < hiddenTop)
            tiles.push_back(view.frame);
    ASSERT_GE(tiles.size(), 8u);
    double left = tiles.front().minX(), right = tiles.front().maxX(), bottom = tiles.front().maxY();
    std::set<double> rowMiddles;
    for (const auto& frame : tiles) {
        left = std::min(left, frame.minX()), right = std::max(right, frame.maxX()), bottom = std::max(bottom, frame.maxY());
        rowMiddles.insert(frame.minY() + 17);
    }
    // Over each row of Visible, just under its last row (where a gap's new row opens), and over
    // the top and the foot of the Hidden strip.
    std::vector<double> heights(rowMiddles.begin(), rowMiddles.end());
    heights.push_back(bottom + 12);
    std::vector<Point> points;
    for (double y : heights)
        for (double x = left - 8; x < right + 8; x += 150) points.push_back({x, y});
    for (double x : {left + 10, (left + right) / 2, right - 10})
        for (double dy : {30.0, 60.0}) points.push_back({x, hiddenTop + dy});

    struct Seen {
        std::optional<EditorDragSession::Target> target;
        std::optional<Rect> gap;
        Rect hidden, alwaysHidden;
        std::optional<Bitmap> picture;
        bool operator==(const Seen&) const = default;
    };
    // The window's picture is taken when the last report has been drawn.
    auto seen = [&](bool picture) {
        auto gap = driver->findIdentifier("trelis.editor.placeholder");
        return Seen{MenuBarPane::of(*hub).session->target(), gap ? std::optional(gap->frame) : std::nullopt,
                    named("Hidden")->frame, named("Always Hidden")->frame,
                    picture ? SimCompositor::composeWindow(*desktop, window->window()) : std::nullopt};
    };
    auto boxwell = named("Boxwell");
    ASSERT_TRUE(boxwell);
    driver->holdDown(*boxwell);
    driver->dragHeld({boxwell->frame.midX() + 20, boxwell->frame.midY()});
    int targeted = 0;
    for (const Point& at : points) {
        driver->dragHeld(at);
        time.runFor(1s);
        driver->waitForIdle();
        Seen first = seen(false);
        if (first.target) ++targeted;
        // The system keeps reporting the pointer where it stands, a frame apart.
        constexpr int frames = 4;
        for (int frame = 1; frame <= frames; ++frame) {
            if (frame == frames) first.picture = SimCompositor::composeWindow(*desktop, window->window());
            driver->dragHeld(at);
            time.runFor(50ms);
            driver->waitForIdle();
            const Seen now = seen(frame == frames);
            EXPECT_EQ(now.target, first.target) << "at " << at.x << "," << at.y << " frame " << frame;
            EXPECT_EQ(now.gap, first.gap) << "at " << at.x << "," << at.y << " frame " << frame;
            EXPECT_EQ(now.hidden, first.hidden) << "at " << at.x << "," << at.y << " frame " << frame;
            EXPECT_EQ(now.alwaysHidden, first.alwaysHidden) << "at " << at.x << "," << at.y << " frame " << frame;
            EXPECT_TRUE(now.picture == first.picture) << "at " << at.x << "," << at.y << " frame " << frame;
            if (now != first) break;
        }
    }
    EXPECT_GT(targeted, static_cast<int>(points.size()) / 2);
    driver->release();
    time.runFor(500ms);
    driver->waitForIdle();
    EXPECT_TRUE(logged("editor-drag: end — drop")) << editorLines();
}

// A drop starts from the section's order as the bar will show it: a stored Visible order the bar
// does not show (reversed) is kept as the order before the edit in the bar's order, not as stored.
TEST_F(MenuBarTabScenarioTest, ADropKeepsTheOrderBeforeItAsTheBarShowsIt) {
    const auto bar = barOrder();
    ASSERT_GT(bar.size(), 3u);
    hub->settings.modify([&](SettingsStore& s) { s.sectionModel.order[Section::visible] = {bar.rbegin(), bar.rend()}; });
    // The strip's tiles slide past each other to the stored order; the drag starts once they stand.
    time.runFor(1s);
    driver->waitForIdle();
    auto boxwell = named("Boxwell");
    ASSERT_TRUE(boxwell);
    dragTo(*boxwell, inStrip("Hidden"));
    ASSERT_TRUE(loggedPrefix("editor: move status:com.example.boxwell")) << editorLines();
    const auto& before = hub->settings->orderEdits.previousOrder;
    ASSERT_TRUE(before.contains(Section::visible));
    EXPECT_EQ(before.at(Section::visible), bar);
}

TEST_F(MenuBarTabScenarioTest, AReleaseOutsideEveryStripEndsTheDragWithoutAnEdit) {
    auto boxwell = named("Boxwell");
    ASSERT_TRUE(boxwell);
    auto title = named("Visible");
    ASSERT_TRUE(title);
    clearLog();
    // Over the card's header, above every strip.
    dragTo(*boxwell, Point{title->frame.maxX() + 200, title->frame.midY()});
    EXPECT_TRUE(logged("editor-drag: end — button up (buttons=0)")) << editorLines();
    EXPECT_FALSE(loggedPrefix("editor: move")) << editorLines();
    EXPECT_FALSE(hub->editorDragInFlight());
    EXPECT_EQ(stripOf("com.example.boxwell"), Section::visible);
}

// A dragged tile goes along under the pointer, held where it was picked up, until the button
// comes up: the screen around the pointer shows the tile's icon during the drag only.
TEST_F(MenuBarTabScenarioTest, ADraggedTileShowsUnderThePointerUntilTheButtonComesUp) {
    auto boxwell = named("Boxwell");
    auto title = named("Visible");
    ASSERT_TRUE(boxwell && title);
    // The screen as the desktop shows it in a 24-point square around a point.
    const auto screenAround = [&](Point at) {
        return SimCompositor::compose(
                   *desktop, {.displayID = 1, .area = Rect::make(at.x - 12, at.y - 12, 24, 24), .scale = 2, .width = 0, .height = 0, .excluded = {}})
            .value_or(Bitmap{});
    };
    const auto spread = [](const std::array<std::uint8_t, 4>& p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}); };
    // Picked up by its icon, above its name; the icon's own colour is its most colourful pixel.
    const Point icon{boxwell->frame.midX(), boxwell->frame.minY() - 18};
    std::array<std::uint8_t, 4> colour{};
    const Bitmap standing = screenAround(icon);
    for (int y = 0; y < standing.height; ++y)
        for (int x = 0; x < standing.width; ++x)
            if (spread(standing.pixel(x, y)) > spread(colour)) colour = standing.pixel(x, y);
    ASSERT_GT(spread(colour), 60) << "the icon where it stands";
    // Whether the square around a point holds the icon's colour.
    const auto showsIcon = [&](Point at) {
        const Bitmap shown = screenAround(at);
        for (int y = 0; y < shown.height; ++y)
            for (int x = 0; x < shown.width; ++x) {
                const auto p = shown.pixel(x, y);
                if (std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) < 24) return true;
            }
        return false;
    };
    // Carried over the card's header, clear of every strip.
    const Point over{title->frame.maxX() + 200, title->frame.midY()};
    EXPECT_FALSE(showsIcon(over)) << "the header before the drag";
    FoundView grab;
    grab.frame = Rect::make(icon.x - 1, icon.y - 1, 2, 2);
    driver->holdDown(grab);
    driver->dragHeld({icon.x + 10, icon.y});
    driver->dragHeld(over);
    time.runFor(100ms);
    driver->waitForIdle();
    EXPECT_TRUE(showsIcon(over)) << "the icon under the pointer";
    // The tile alone: clear in the corners beside its name, with no plate of the strip it was
    // picked up from.
    std::optional<Bitmap> carried;
    for (const auto& layer : desktop->windowServer().stack())
        if (layer.state.spec.ignoresMouseEvents && layer.state.spec.level == WindowLevel::popUpMenu)
            carried = SimCompositor::composeWindow(*desktop, layer.state.number).value_or(Bitmap{});
    ASSERT_TRUE(carried && !carried->isEmpty());
    for (const auto& [x, y] : {std::pair{0, carried->height - 1}, std::pair{carried->width - 1, carried->height - 1}})
        EXPECT_EQ(carried->pixel(x, y)[3], 0) << x << "," << y;
    driver->release();
    time.runFor(500ms);
    driver->waitForIdle();
    EXPECT_FALSE(showsIcon(over)) << "gone with the button";
    EXPECT_EQ(stripOf("com.example.boxwell"), Section::visible);
}

TEST_F(MenuBarTabScenarioTest, TheNewItemsMarkerMovesToTheStripItIsDroppedOn) {
    auto marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    clearLog();
    dragTo(*marker, inStrip("Always Hidden"));
    EXPECT_EQ(hub->settings->sectionModel.newItemsDestination, Section::alwaysHidden) << editorLines();
    EXPECT_TRUE(logged("editor-drag: drop → alwaysHidden index=0")) << editorLines();
    EXPECT_FALSE(loggedPrefix("editor: move")) << editorLines();
    marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    EXPECT_GT(marker->frame.minY(), named("Always Hidden")->frame.maxY());
}

TEST_F(MenuBarTabScenarioTest, TheMarkerDroppedOnItsOwnStripChangesNothingAndTellsNobody) {
    auto marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    const auto announced = hub->settings.announcements();
    dragTo(*marker, inStrip("Hidden", 200, 30));
    EXPECT_TRUE(logged("editor-drag: drop → hidden index=0")) << editorLines();
    EXPECT_EQ(hub->settings->sectionModel.newItemsDestination, Section::hidden);
    EXPECT_EQ(hub->settings.announcements(), announced);
}

TEST_F(MenuBarTabScenarioTest, LiveActivitiesListTheRunningOnesThenTheTurnedOffOnesInOrder) {
    hub->liveActivityNames.set({"Timer", "Delivery"});
    hub->settings.modify([](SettingsStore& s) { s.hiddenLiveActivities = {"Delivery", "Score", "Flight"}; });
    EXPECT_EQ(listedLiveActivities(*hub), (std::vector<std::string>{"Timer", "Delivery", "Flight", "Score"}));
    if (!hub->screenRecordingGranted.get()) GTEST_SKIP() << "the list shows only with Screen Recording";
    window->setRoot(body());
    driver->waitForIdle();
    EXPECT_TRUE(named("Running now, plus any you've turned off."));
    auto timer = driver->find("AXCheckBox", "Timer");
    auto delivery = driver->find("AXCheckBox", "Delivery");
    ASSERT_TRUE(timer && delivery);
    EXPECT_EQ(timer->number(), 1.0);
    EXPECT_EQ(delivery->number(), 0.0);
    driver->press(*timer);
    time.runFor(200ms);
    EXPECT_TRUE(hub->settings->hiddenLiveActivities.contains("Timer"));
}

TEST_F(MenuBarTabScenarioTest, AddingASeparatorShowsItsTileAndAnApplyButton) {
    auto add = buttonStarting("Separator");
    ASSERT_TRUE(add);
    driver->press(*add);
    time.runFor(1s);
    driver->waitForIdle();
    EXPECT_TRUE(logged("editor: separator added → hidden, pending Apply")) << editorLines();
    EXPECT_TRUE(named("Separator")) << editorLines();
    auto apply = buttonStarting("Apply");
    ASSERT_TRUE(apply);
    EXPECT_TRUE(apply->enabled);
}

// The Apply button coming and going leaves the row as tall as it was: what stands under it does
// not jump.
TEST_F(MenuBarTabScenarioTest, TheApplyButtonComingAndGoingMovesNothingBelowIt) {
    auto visible = named("Visible");
    ASSERT_TRUE(visible);
    ASSERT_FALSE(buttonStarting("Apply"));
    const double before = visible->frame.minY();
    pressButton("Separator");
    time.runFor(1s);
    driver->waitForIdle();
    ASSERT_TRUE(buttonStarting("Apply")) << editorLines();
    visible = named("Visible");
    ASSERT_TRUE(visible);
    EXPECT_DOUBLE_EQ(visible->frame.minY(), before);
}

// The separators of the hidden sections are the helper programs' items. The helper hosts a new one
// at once, or (a busy machine) only after the edit's commit has given the engine its section: then
// the engine conceals it in the very pass that adopts it, before the hub reads the bar again.
class MenuBarTabWithHelpersTest : public MenuBarTabScenarioTest, public testing::WithParamInterface<Duration> {
protected:
    void SetUp() override {
        helpers = standInHelpers(
            *desktop, [this] { return hub ? hub->helperHosts.get() : nullptr; }, 100ms,
            [log = environment().log](const std::string& line) { log(line); }, GetParam());
        MenuBarTabScenarioTest::SetUp();
    }
};

TEST_P(MenuBarTabWithHelpersTest, ANewSeparatorTheBarShowsLeavesNoApplyButton) {
    clearLog();
    driver->press(*buttonStarting("Separator"));
    time.runFor(5s);
    driver->waitForIdle();
    ASSERT_EQ(hub->settings->separators.size(), 1u);
    const ItemID separator =
        ItemID::status(TrelisBundle::ownID(), hub->settings->separators.front().autosaveName()).rosterKey();
    ASSERT_TRUE(hub->snapshot.get());
    EXPECT_TRUE(std::ranges::any_of(hub->snapshot.get()->concealed,
                                    [&](const ItemID& id) { return id.rosterKey() == separator; }))
        << "the helper's separator is concealed with its section";
    EXPECT_TRUE(logged("editor: drawing matches the bar again — edit cleared (hidden)")) << editorLines();
    EXPECT_FALSE(buttonStarting("Apply")) << editorLines();
}

INSTANTIATE_TEST_SUITE_P(HelperLags, MenuBarTabWithHelpersTest, testing::Values(Duration::zero(), Duration(1s)),
                         [](const testing::TestParamInfo<Duration>& info) {
                             return info.param == Duration::zero() ? std::string("HostedAtOnce") : std::string("HostedLate");
                         });

TEST_F(MenuBarTabScenarioTest, TheNotMovedCountLeavesPinnedAndOwnItemsOut) {
    auto skipped = [](const char* bundle, MovePlan::Skip why) {
        return ApplyReport::Skipped{ItemID::bundle(bundle), why};
    };
    struct Case {
        const char* name;
        ApplyReport report;
        std::optional<std::string> shown;
    };
    ApplyReport failedTwice;
    failedTwice.failed = {ItemID::bundle("com.example.a"), ItemID::bundle("com.example.b")};
    failedTwice.skipped = {skipped("com.example.c", MovePlan::Skip::notOnScreen),
                           skipped("com.example.d", MovePlan::Skip::pinned)};
    ApplyReport onlyPinned;
    onlyPinned.skipped = {skipped("com.example.c", MovePlan::Skip::pinned),
                          skipped("com.example.d", MovePlan::Skip::ownItem)};
    ApplyReport oneBehind;
    oneBehind.skipped = {skipped("com.example.c", MovePlan::Skip::notOnScreen)};
    const Case cases[] = {
        {"failed and behind the «", failedTwice, "3 not moved"},
        {"pinned and own items only", onlyPinned, std::nullopt},
        {"one behind the «", oneBehind, "1 not moved"},
    };
    for (const auto& each : cases) {
        hub->applyReport.set(each.report);
        time.runFor(100ms);
        driver->waitForIdle();
        std::optional<std::string> shown;
        for (const auto& view : driver->all())
            if (view.role == "AXStaticText" && view.label.ends_with("not moved")) shown = view.label;
        EXPECT_EQ(shown, each.shown) << each.name;
    }
}

TEST_F(MenuBarTabScenarioTest, TheOverflowNoticeNamesWhatDoesNotFit) {
    struct Case {
        const char* name;
        int count;
        bool trapped;
        std::vector<ItemID> yielded;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"nothing overflows, chevron marked trapped", 0, true, {}, std::nullopt},
        {"one icon", 1, false, {}, "1 icon doesn't fit"},
        {"several icons", 4, false, {}, "4 icons don't fit"},
        {"the chevron trapped wins over the count", 4, true, {}, "The chevron doesn't fit"},
        {"own icons made room", 0, false, {ItemID::bundle("com.example.x")}, "Made room for the chevron"},
    };
    for (const auto& each : cases) {
        hub->overflowNoticeCount.set(each.count);
        hub->chevronTrapped.set(each.trapped);
        hub->chevronYielded.set(each.yielded);
        window->setRoot(body());
        driver->waitForIdle();
        std::optional<std::string> title;
        for (const char* text : {"1 icon doesn't fit", "4 icons don't fit", "The chevron doesn't fit",
                                 "Made room for the chevron"})
            if (named(text)) title = text;
        EXPECT_EQ(title, each.title) << each.name;
    }
    hub->overflowNoticeCount.set(0);
    hub->chevronTrapped.set(false);
    hub->chevronYielded.set({});
}

TEST_F(MenuBarTabScenarioTest, TheFullBarNoticeFollowsTheChevronsRoomAtOnce) {
    EXPECT_FALSE(named("Made room for the chevron"));
    // The bar filled up: the program took one of its own icons out so the chevron stays on it, and
    // nothing else the window watches changed.
    hub->chevronYielded.set({ItemID::status("app.vesk9.Trelis", "Separator")});
    driver->waitForIdle();
    EXPECT_TRUE(named("Made room for the chevron"));
    hub->chevronYielded.set({});
    driver->waitForIdle();
    EXPECT_FALSE(named("Made room for the chevron"));
    // Icons behind the system's «, then the chevron itself.
    hub->overflowNoticeCount.set(2);
    hub->chevronTrapped.set(true);
    driver->waitForIdle();
    EXPECT_TRUE(named("The chevron doesn't fit"));
    hub->chevronTrapped.set(false);
    driver->waitForIdle();
    EXPECT_TRUE(named("2 icons don't fit"));
    hub->overflowNoticeCount.set(0);
}

TEST_F(MenuBarTabScenarioTest, TheOwnItemsCardTurnsAnExtraOnPicksWhenItShowsAndNamesItInTheNote) {
    showCard("trelis.card.trelisItems");
    // Nothing on: the note is the picker row for Apple's own extras.
    EXPECT_TRUE(named("Now Playing, camera controls, AirDrop, Focus, Timer"));
    EXPECT_FALSE(driver->find("AXPopUpButton", "Media controls shows"));
    driver->press(element("AXCheckBox", "Media controls"));
    time.runFor(500ms);
    driver->waitForIdle();
    auto media = extrasOf(ExtraKind::mediaControls);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_FALSE(media[0].showRule);
    EXPECT_FALSE(media[0].style);
    EXPECT_TRUE(loggedPrefix("extras: add ")) << editorLines();
    EXPECT_EQ(element("AXPopUpButton", "Media controls shows").text(), "While playing");
    EXPECT_EQ(element("AXPopUpButton", "Media controls style").text(), "Static");
    EXPECT_TRUE(named("Apple's Now Playing, camera controls, AirDrop, Focus and Timer stay hidden while Ambrel's Media "
                      "controls is on."));

    driver->press(element("AXPopUpButton", "Media controls shows"));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Always shows"}));
    driver->waitForIdle();
    EXPECT_EQ(extrasOf(ExtraKind::mediaControls).at(0).showRule, ExtraShowRule::always);
    driver->press(element("AXPopUpButton", "Media controls style"));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Animated"}));
    driver->waitForIdle();
    EXPECT_EQ(extrasOf(ExtraKind::mediaControls).at(0).style, ExtraStyle::animated);
    auto manager = std::dynamic_pointer_cast<MediaControls>(hub->extras);
    ASSERT_TRUE(manager);
    const auto id = extrasOf(ExtraKind::mediaControls).at(0).id;
    time.runFor(500ms);
    EXPECT_TRUE(manager->animator(id)) << "the bars swing by their animator";
    // Back to the static glyph: the bars' animator goes with the style it was made for.
    driver->press(element("AXPopUpButton", "Media controls style"));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Static"}));
    driver->waitForIdle();
    time.runFor(500ms);
    EXPECT_FALSE(manager->animator(id));

    driver->press(element("AXCheckBox", "Media controls"));
    time.runFor(500ms);
    driver->waitForIdle();
    EXPECT_TRUE(extrasOf(ExtraKind::mediaControls).empty());
    EXPECT_TRUE(named("Now Playing, camera controls, AirDrop, Focus, Timer"));
}

// Turning the own Siri on hides Siri's own menu, also where the framework's controller class takes
// its shared instance from a base class of its own.
TEST_F(MenuBarTabScenarioTest, TheOwnSiriHidesSirisMenuThroughAControllerThatInheritsItsSharedInstance) {
    auto& menus = desktop->dynamicRuntime().appleMenus;
    menus.siriFramework = true;
    menus.siriClassInherits = true;
    showCard("trelis.card.trelisItems");
    clearLog();
    driver->press(element("AXCheckBox", "Siri"));
    time.runFor(500ms);
    driver->waitForIdle();
    ASSERT_EQ(extrasOf(ExtraKind::siri).size(), 1u);
    EXPECT_TRUE(logged("apple extras: siri → hidden ok")) << editorLines();
    EXPECT_FALSE(menus.siriMenuVisible);
}

TEST_F(MenuBarTabScenarioTest, TheScreenRecordingGrantDecidesTheCameraCaptionAndWhetherLiveActivitiesNeedARow) {
    const std::string shortCaption = "Know when your camera, mic or SharePlay is on.";
    struct Case {
        const char* name;
        bool granted;
        TextSet turnedOff;
        bool liveRow;
    };
    const Case cases[] = {
        {"granted, every pill shows: live mode covers them", true, {}, false},
        {"granted, one pill turned off", true, {"Flight"}, true},
        {"not granted", false, {}, true},
    };
    for (const auto& each : cases) {
        desktop->captures().setGranted(each.granted);
        hub->refreshScreenRecordingGranted();
        hub->settings.modify([&](SettingsStore& s) {
            s.showLiveActivities = true;
            s.hiddenLiveActivities = each.turnedOff;
        });
        time.runFor(200ms);
        window->setRoot(body());
        showCard("trelis.card.trelisItems");
        EXPECT_EQ(driver->find("AXCheckBox", "Live Activities").has_value(), each.liveRow) << each.name;
        EXPECT_EQ(named(shortCaption).has_value(), each.granted) << each.name;
        EXPECT_EQ(named(shortCaption + " Without Screen Recording the hidden icons flash by for an instant when you "
                                       "click it.")
                      .has_value(),
                  !each.granted)
            << each.name;
    }
}

TEST_F(MenuBarTabScenarioTest, FocusAndTimeMachineShowOnlyWhileActiveByEitherFieldAndAlwaysShowsClearsBoth) {
    struct Case {
        const char* name;
        std::optional<bool> onlyWhileActive;
        std::optional<ExtraShowRule> showRule;
        ExtraShowRule reads;
    };
    const Case cases[] = {
        {"neither field", std::nullopt, std::nullopt, ExtraShowRule::always},
        {"only while active, false", false, std::nullopt, ExtraShowRule::always},
        {"only while active", true, std::nullopt, ExtraShowRule::whenActive},
        {"the show rule alone", std::nullopt, ExtraShowRule::whenActive, ExtraShowRule::whenActive},
        {"an explicit always", std::nullopt, ExtraShowRule::always, ExtraShowRule::always},
    };
    for (auto kind : {ExtraKind::focus, ExtraKind::timeMachine}) {
        for (const auto& each : cases) {
            hub->settings.modify([&](SettingsStore& s) {
                std::erase_if(s.extraItems, [&](const ExtraItemSpec& spec) { return spec.kind == kind; });
                ExtraItemSpec spec;
                spec.id = AppState::newIdentifier();
                spec.kind = kind;
                spec.onlyWhileActive = each.onlyWhileActive;
                spec.showRule = each.showRule;
                s.extraItems.push_back(spec);
            });
            auto binding = TrelisItemsStrip::onlyWhileActiveBinding(*hub, kind);
            EXPECT_EQ(binding.value, each.reads) << each.name;
            binding.set(ExtraShowRule::always);
            const auto spec = extrasOf(kind).at(0);
            EXPECT_FALSE(spec.onlyWhileActive) << each.name;
            EXPECT_FALSE(spec.showRule) << each.name;
            EXPECT_EQ(TrelisItemsStrip::onlyWhileActiveBinding(*hub, kind).value, ExtraShowRule::always) << each.name;
            TrelisItemsStrip::onlyWhileActiveBinding(*hub, kind).set(ExtraShowRule::whenActive);
            EXPECT_EQ(extrasOf(kind).at(0).onlyWhileActive, true) << each.name;
        }
    }
    // The row reads the same: a Focus extra that only its show rule holds back says so.
    hub->settings.modify([&](SettingsStore& s) {
        for (auto& spec : s.extraItems)
            if (spec.kind == ExtraKind::focus) {
                spec.onlyWhileActive.reset();
                spec.showRule = ExtraShowRule::whenActive;
            }
    });
    time.runFor(100ms);
    showCard("trelis.card.trelisItems");
    EXPECT_EQ(element("AXPopUpButton", "Focus shows").text(), "While a Focus is on");
    // Writing with no extra of the kind changes nothing and tells nobody.
    TrelisItemsStrip::toggleExtra(*hub, ExtraKind::timer, false);
    const auto announced = hub->settings.announcements();
    TrelisItemsStrip::showRuleBinding(*hub, ExtraKind::timer).set(ExtraShowRule::whenActive);
    EXPECT_EQ(hub->settings.announcements(), announced);
}

TEST_F(MenuBarTabScenarioTest, AShortcutButtonComesFromTheLibraryAndTakesAnIconFromThePicker) {
    auto folder = SimSystemTools::folder("shortcuts");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "list") << "Morning\nLights off\n";
    // The menu lists the library once its face is on screen and the tool has answered. It came on
    // screen in the set-up, whose listing may have read the library before it was written: it
    // leaves the screen and comes back.
    window->setRoot(Views::text(""));
    driver->waitForIdle();
    window->setRoot(body());
    for (int i = 0; i < 100 && MenuBarPane::find(*hub) && MenuBarPane::find(*hub)->shortcutNames.empty(); ++i)
        settleFor(50ms);
    driver->waitForIdle();
    showCard("trelis.card.trelisItems");
    pressLabelled("Shortcut button");
    ASSERT_NE(application->openMenu(), nullptr);
    EXPECT_EQ(application->openMenu()->titles(), (std::vector<std::string>{"Morning", "Lights off"}));
    chooseInMenu("Lights off");
    auto buttons = extrasOf(ExtraKind::shortcut);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].shortcutName, "Lights off");
    EXPECT_EQ(buttons[0].symbol, "bolt.fill");
    EXPECT_TRUE(named("Lights off"));

    // The icon picker of a Shortcuts button marks its symbol and offers no app icon.
    commonSymbolsOnly();
    showCard("trelis.card.trelisItems");
    pressLabelled("Change icon");
    EXPECT_TRUE(named("Menu bar icon"));
    EXPECT_FALSE(labelled("App icon"));
    pressButton("moon.fill");
    EXPECT_EQ(extrasOf(ExtraKind::shortcut).at(0).symbol, "moon.fill");
    // The picker stays open and its mark follows the choice.
    EXPECT_TRUE(labelled("moon.fill (current)"));
    // A search shows the catalog's matches instead of the curated symbols.
    driver->type("bolt");
    time.runFor(100ms);
    driver->waitForIdle();
    EXPECT_TRUE(driver->find("AXButton", "bolt"));
    EXPECT_FALSE(labelled("moon.fill (current)"));
    driver->type("qqqzzz");
    time.runFor(100ms);
    driver->waitForIdle();
    EXPECT_TRUE(named("No icons match"));

    driver->moveTo({10, 10});
    showCard("trelis.card.trelisItems");
    pressLabelled("Remove Lights off");
    EXPECT_TRUE(extrasOf(ExtraKind::shortcut).empty());
}

TEST_F(MenuBarTabScenarioTest, ALauncherIsAddedFromTheRunningAppsAndStartsWithItsAppsIcon) {
    launchQuillpad();
    // Every application of the bar has its icon on disk: only its icons in the bar keep it out.
    for (const auto& app : SimDemoBar::apps()) desktop->imagery().addFile("/Applications/" + app.name + ".app");
    time.runFor(200ms);
    showCard("trelis.card.appLaunchers");
    clearLog();
    pressLabelled("Add a new app launcher");
    time.runFor(100ms);
    ASSERT_NE(application->openMenu(), nullptr);
    const auto titles = application->openMenu()->titles();
    ASSERT_GE(titles.size(), 4u);
    EXPECT_EQ(titles.front(), "Active applications");
    EXPECT_EQ(titles.back(), "Choose an app…");
    EXPECT_NE(std::ranges::find(titles, "Quillpad"), titles.end());
    // Apps whose icons stand in the bar already are not offered.
    for (const auto& app : SimDemoBar::apps()) EXPECT_EQ(std::ranges::find(titles, app.name), titles.end()) << app.name;
    EXPECT_TRUE(logged("extras: app picker (" + std::to_string(titles.size()) + " items)")) << editorLines();
    chooseInMenu("Quillpad");
    auto launchers = extrasOf(ExtraKind::appLauncher);
    ASSERT_EQ(launchers.size(), 1u);
    EXPECT_EQ(launchers[0].bundleID, "com.example.quillpad");
    EXPECT_FALSE(launchers[0].symbol);
    showCard("trelis.card.appLaunchers");
    EXPECT_TRUE(named("Quillpad"));
    commonSymbolsOnly();
    pressLabelled("Change icon");
    EXPECT_TRUE(labelled("App icon (current)"));
    pressButton("play.fill");
    EXPECT_EQ(extrasOf(ExtraKind::appLauncher).at(0).symbol, "play.fill");
    auto appIcon = driver->find("AXButton", "App icon");
    ASSERT_TRUE(appIcon);
    driver->press(*appIcon);
    time.runFor(100ms);
    EXPECT_FALSE(extrasOf(ExtraKind::appLauncher).at(0).symbol);
}

// A launcher's tile in the pane shows the icon the user chose for it: the symbol once one is picked
// in place of the application's icon (the icon it started with is forgotten), and the
// application's icon again when the user goes back to it.
TEST_F(MenuBarTabScenarioTest, ALaunchersTileShowsTheIconChosenForIt) {
    launchQuillpad();
    time.runFor(200ms);
    showCard("trelis.card.appLaunchers");
    pressLabelled("Add a new app launcher");
    time.runFor(100ms);
    chooseInMenu("Quillpad");
    time.runFor(2s);
    driver->waitForIdle();
    // Whether a tile named `name` shows this symbol as its glyph, just above its name.
    const auto tileShows = [&](const std::string& name, const std::string& symbol) {
        const auto views = driver->all();
        for (const auto& label : views)
            if (label.role == "AXStaticText" && label.label == name)
                for (const auto& glyph : views)
                    if (glyph.role == "AXImage" && glyph.label == symbol && glyph.frame.maxY() <= label.frame.minY() &&
                        glyph.frame.maxY() > label.frame.minY() - 20 && std::abs(glyph.frame.midX() - label.frame.midX()) < 4)
                        return true;
        return false;
    };
    ASSERT_FALSE(tileShows("Quillpad", "play.fill"));

    showCard("trelis.card.appLaunchers");
    commonSymbolsOnly();
    pressLabelled("Change icon");
    pressButton("play.fill");
    time.runFor(1s);
    driver->waitForIdle();
    ASSERT_EQ(extrasOf(ExtraKind::appLauncher).at(0).symbol, "play.fill");
    EXPECT_TRUE(tileShows("Quillpad", "play.fill")) << "the tile still shows the application's icon";

    pressButton("App icon");
    time.runFor(1s);
    driver->waitForIdle();
    ASSERT_FALSE(extrasOf(ExtraKind::appLauncher).at(0).symbol);
    const auto names = driver->all();
    ASSERT_EQ(std::ranges::count_if(names, [](const FoundView& view) { return view.role == "AXStaticText" && view.label == "Quillpad"; }),
              2) << "the tile and the launcher's row";
    EXPECT_FALSE(tileShows("Quillpad", "play.fill"));
}

// A click on the add row opens the application chooser where the pointer is: the menu's card
// hangs from the pointer, drawn there on the screen, not at the height mirrored about the screen.
TEST_F(MenuBarTabScenarioTest, TheAppChooserOpensUnderThePointerThatClickedTheAddRow) {
    showCard("trelis.card.appLaunchers");
    auto add = labelled("Add a new app launcher");
    ASSERT_TRUE(add);
    const Point pointer{add->frame.minX() + 40, add->frame.midY()};
    const Screen display = desktop->services().displays->screens().front();
    const auto before = test::screenPicture(*desktop, display.screenNumber.value_or(0));
    ASSERT_TRUE(before);
    driver->click(pointer);
    time.runFor(100ms);
    ASSERT_NE(application->openMenu(), nullptr);
    const auto location = application->openMenuLocation();
    ASSERT_TRUE(location);
    const double firstTop = desktop->services().displays->activeDisplays().front().bounds.maxY();
    EXPECT_NEAR(location->x, pointer.x, 0.5);
    EXPECT_NEAR(location->y, firstTop - pointer.y, 0.5);  // screen points, y up
    const auto card = SimMenuCard::place(*desktop, *application->openMenu(), *location);
    EXPECT_NEAR(card.frame.minX(), pointer.x, 0.5);
    EXPECT_NEAR(card.frame.minY(), pointer.y, 0.5);

    // Drawn there: the card changes the screen below and right of the pointer, nothing above it
    // beyond its soft shadow.
    const auto after = test::screenPicture(*desktop, display.screenNumber.value_or(0));
    ASSERT_TRUE(after);
    const double scale = after->width / display.frame.width();
    const auto changed = [&](Rect area) {
        int count = 0, all = 0;
        for (double y = area.minY(); y < area.maxY(); y += 1)
            for (double x = area.minX(); x < area.maxX(); x += 1) {
                ++all;
                if (before->pixel(int(x * scale), int(y * scale)) != after->pixel(int(x * scale), int(y * scale))) ++count;
            }
        return double(count) / std::max(all, 1);
    };
    EXPECT_GT(changed(Rect::make(pointer.x + 4, pointer.y + 4, card.frame.width() - 8, card.frame.height() - 8)), 0.9);
    EXPECT_LT(changed(Rect::make(pointer.x + 4, pointer.y - 75, card.frame.width() - 8, 50)), 0.05);
    application->dismissMenu();
}

TEST_F(MenuBarTabScenarioTest, ChooseAnAppOpensThePanelAndTheAppPickedThereBecomesALauncher) {
    desktop->addBundleOnDisk("/Applications/Inkwell.app", "com.example.inkwell");
    desktop->setBundleInfo("/Applications/Inkwell.app", "CFBundleDisplayName", "Inkwell Studio");
    SimOpenPanels panels;
    std::optional<std::string> answer;
    panels.setResponder([&](const OpenPanelRequest&) { return answer; });
    // Cancelled: nothing is added.
    for (auto picked : {std::optional<std::string>(), std::optional<std::string>("/Applications/Inkwell.app")}) {
        answer = picked;
        showCard("trelis.card.appLaunchers");
        pressLabelled("Add a new app launcher");
        time.runFor(100ms);
        ASSERT_NE(application->openMenu(), nullptr);
        chooseInMenu("Choose an app…");
    }
    ASSERT_EQ(panels.shown().size(), 2u);
    EXPECT_EQ(panels.shown().front().message, "Choose an app to launch");
    EXPECT_EQ(panels.shown().front().directory, "/Applications");
    auto launchers = extrasOf(ExtraKind::appLauncher);
    ASSERT_EQ(launchers.size(), 1u);
    EXPECT_EQ(launchers[0].bundleID, "com.example.inkwell");
    EXPECT_EQ(launchers[0].appName, "Inkwell Studio");
    showCard("trelis.card.appLaunchers");
    EXPECT_TRUE(named("Inkwell Studio"));
}

TEST_F(MenuBarTabScenarioTest, TheIconPickerTakesTypingAsSoonAsItOpens) {
    ASSERT_NO_FATAL_FAILURE(openTheIconPickerOfALauncher());
    // No click into the picker first: the keys go to its search field.
    driver->type("bolt");
    time.runFor(100ms);
    driver->waitForIdle();
    EXPECT_TRUE(driver->find("AXButton", "bolt"));
}

// The picker's search field counts the catalog in the person's locale: its digits and grouping.
TEST_F(MenuBarTabScenarioTest, TheIconPickerCountsItsIconsInThePersonsLocale) {
    UserDefaults::domain("NSGlobalDomain")->set("AppleLocale", std::string("ar_EG"));
    ASSERT_NO_FATAL_FAILURE(openTheIconPickerOfALauncher());
    const auto count = static_cast<double>(SymbolCatalog::all().size());
    const std::string written = TextFormat::number(count, "ar_EG", 0);
    ASSERT_NE(written, std::to_string(SymbolCatalog::all().size())) << "a locale that writes numbers its own way";
    EXPECT_TRUE(driver->find("AXTextField", "Search from " + written + " icons"));
}

// A new separator's options write its opacity as the person's locale writes a percentage.
TEST_F(MenuBarTabScenarioTest, ASeparatorsOpacityReadsAsThePersonsLocaleWritesAPercentage) {
    UserDefaults::domain("NSGlobalDomain")->set("AppleLocale", std::string("de_DE"));
    const std::string written = TextFormat::percent(0.55, "de_DE");
    ASSERT_NE(written, "55%") << "a locale that writes percentages its own way";
    driver->press(*buttonStarting("Separator"));
    time.runFor(1s);
    driver->waitForIdle();
    ASSERT_TRUE(labelled("Dot (current)")) << editorLines();
    EXPECT_TRUE(named(written)) << editorLines();
    EXPECT_FALSE(named("55%"));
}

TEST_F(MenuBarTabScenarioTest, ANewSeparatorOpensItsOptionsWhichStyleAndRemoveIt) {
    driver->press(*buttonStarting("Separator"));
    time.runFor(1s);
    driver->waitForIdle();
    ASSERT_EQ(hub->settings->separators.size(), 1u);
    // Its options opened by themselves, once.
    EXPECT_FALSE(hub->newlyAddedSeparatorID.get());
    ASSERT_TRUE(labelled("Dot (current)")) << editorLines();
    EXPECT_TRUE(named("55%"));
    pressLabelled("Invisible spacer");
    EXPECT_EQ(hub->settings->separators.at(0).style, SeparatorStyle::space);
    EXPECT_TRUE(named("14 pt"));
    EXPECT_TRUE(labelled("Invisible spacer (current)"));
    pressLabelled("Pipe");
    EXPECT_TRUE(named("55%"));
    EXPECT_EQ(hub->settings->separators.at(0).width, 14.0);
    pressLabelled("Remove");
    EXPECT_TRUE(hub->settings->separators.empty());
}

// A separator's tile shows the picture the separator's item carries, in the tile's ink: the glyph
// the bar shows as the separator's title, or the spacer's dashed outline; no stand-in square.
TEST_F(MenuBarTabScenarioTest, ASeparatorsTileDrawsItsGlyphOrTheSpacersDashedOutline) {
    driver->press(*buttonStarting("Separator"));
    time.runFor(1s);
    driver->waitForIdle();
    ASSERT_EQ(hub->settings->separators.size(), 1u);
    const auto tileInk = [&](SeparatorStyle style) {
        SeparatorSpec spec;
        spec.style = style;
        const std::string name = SeparatorManager::picture(spec).symbolName;
        const auto made = SeparatorManager::drawnPicture(name, desktop->services().viewGraphics);
        // The tile's 20 pt glyph stands centred over its name, 3 pt above it, inside 7 pt of padding.
        const auto caption = named("Separator");
        if (!caption || !made) {
            ADD_FAILURE() << name << " " << editorLines();
            return 0.0;
        }
        const Rect square = Rect::make(caption->frame.midX() - 10, caption->frame.minY() - 3 - 7 - 20, 20, 20);
        const auto expected = ExtraGlyphs::picturePixels(*made, desktop->services().viewGraphics, 40);
        if (!expected) {
            ADD_FAILURE() << name << " is not drawn";
            return 0.0;
        }
        const Bitmap drawn = picture();
        const auto tile = pixelAt(drawn, {square.minX() + 1, square.minY() + 1});
        return inkOverlap(
            [&](int x, int y) {
                const auto pixel = pixelAt(drawn, {square.minX() + (x + 0.5) / 2, square.minY() + (y + 0.5) / 2});
                return std::abs(lightness(pixel) - lightness(tile)) > 60;
            },
            *expected);
    };
    EXPECT_EQ(hub->settings->separators.at(0).style, SeparatorStyle::dot);
    EXPECT_GT(tileInk(SeparatorStyle::dot), 0.7);
    pressLabelled("Invisible spacer");
    time.runFor(1s);
    driver->waitForIdle();
    // A 1 pt dashed line keeps fewer of its pixels whole than a glyph; a stand-in square would
    // cover under a fifth of it.
    EXPECT_GT(tileInk(SeparatorStyle::space), 0.5);
}

TEST_F(MenuBarTabScenarioTest, AnIconMacOSKeepsInTheBarExplainsItselfWhileThePointerRestsOnIt) {
    ItemID meetviaKey = ItemID::bundle("com.example.meetvia");
    hub->unhideableKeys.set({meetviaKey});
    window->setRoot(body());
    driver->waitForIdle();
    auto meetvia = named("Meetvia");
    ASSERT_TRUE(meetvia);
    EXPECT_TRUE(badged("Meetvia", "exclamationmark"));
    driver->moveTo({meetvia->frame.midX(), meetvia->frame.minY() - 20});
    time.runFor(300ms);
    driver->waitForIdle();
    EXPECT_FALSE(named("Incompatible app"));
    time.runFor(300ms);
    driver->waitForIdle();
    EXPECT_TRUE(named("Incompatible app"));
    EXPECT_TRUE(named("macOS kept it in the bar when Ambrel asked to hide it. An app launcher fixes that: a Ambrel icon "
                      "that opens Meetvia and works like any other menu bar item."));
    EXPECT_TRUE(driver->find("AXButton", "Add a launcher"));
    // The pointer goes from the tile onto the card: it stays.
    auto headline = named("Incompatible app");
    ASSERT_TRUE(headline);
    driver->moveTo({headline->frame.midX(), headline->frame.midY()});
    time.runFor(600ms);
    driver->waitForIdle();
    EXPECT_TRUE(named("Incompatible app"));
    // Gone a moment after the pointer left both.
    driver->moveTo({window->frameOnScreen().maxX() - 5, window->frameOnScreen().maxY() - 5});
    time.runFor(100ms);
    driver->waitForIdle();
    EXPECT_TRUE(named("Incompatible app"));
    time.runFor(400ms);
    driver->waitForIdle();
    EXPECT_FALSE(named("Incompatible app"));
}

TEST_F(MenuBarTabScenarioTest, AClickOnAnIconOpensItsPopoverWhoseShortcutEntryLeadsToTheSettingsRow) {
    ASSERT_TRUE(clickTile("Boxwell"));
    auto entry = labelled("Add a shortcut…");
    ASSERT_TRUE(entry) << editorLines();
    driver->press(*entry);
    time.runFor(200ms);
    driver->waitForIdle();
    EXPECT_TRUE(loggedPrefix("editor: shortcut for status:com.example.boxwell")) << editorLines();
    EXPECT_FALSE(labelled("Add a shortcut…"));
    // The clock has nothing to set here: a click opens nothing.
    ASSERT_TRUE(clickTile("Clock"));
    EXPECT_FALSE(labelled("Add a shortcut…"));
}

TEST_F(MenuBarTabScenarioTest, AClickedIconsPopoverShowsTheIconItselfBesideItsName) {
    auto meetvia = clickTile("Meetvia");
    ASSERT_TRUE(meetvia);
    ASSERT_TRUE(labelled("Add a shortcut…"));
    // The popover's title, set larger than the tile's name.
    std::optional<FoundView> title;
    for (const auto& view : driver->all())
        if (view.role == "AXStaticText" && view.label == "Meetvia" && view.frame.height() > meetvia->frame.height() + 2)
            title = view;
    ASSERT_TRUE(title);
    // The glyph stands 8 pt before the title, 20 pt square: the application's colours, as on its tile.
    const Screen display = desktop->services().displays->screens().front();
    const auto screen = test::screenPicture(*desktop, display.screenNumber.value_or(0));
    ASSERT_TRUE(screen);
    const double scale = screen->width / display.frame.width();
    int colourful = 0;
    for (double y = title->frame.midY() - 9; y < title->frame.midY() + 9; y += 0.5)
        for (double x = title->frame.minX() - 27; x < title->frame.minX() - 9; x += 0.5) {
            const auto pixel = screen->pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
            if (std::max({pixel[0], pixel[1], pixel[2]}) - std::min({pixel[0], pixel[1], pixel[2]}) > 60) ++colourful;
        }
    EXPECT_GT(colourful, 100) << "no application icon beside the popover's title";
}

TEST_F(MenuBarTabScenarioTest, TheShowWhenCardHasTheCardHeaderAndRowsLaidOutLikeTheOwnItemRows) {
    showCard("trelis.card.showWhen");
    auto title = named("Show when it matters"), caption = named("Hidden icons that come back on their own");
    ASSERT_TRUE(title && caption);
    // The card header: the caption runs under the symbol and title, from the header's leading edge.
    EXPECT_GT(caption->frame.minY(), title->frame.maxY() - 1);
    EXPECT_LT(caption->frame.minX(), title->frame.minX() - 10);
    // A row's glyph column and title stand as in the own-item rows.
    auto glyphToTitle = [&](const std::string& symbol, const std::string& name) -> std::optional<double> {
        const auto views = driver->all();
        for (const auto& glyph : views)
            for (const auto& label : views)
                if (glyph.role == "AXImage" && glyph.label == symbol && label.role == "AXStaticText" && label.label == name &&
                    std::abs(glyph.frame.midY() - label.frame.midY()) < 20 && label.frame.minX() > glyph.frame.maxX() &&
                    label.frame.minX() < glyph.frame.maxX() + 40)
                    return label.frame.minX() - glyph.frame.midX();
        return std::nullopt;
    };
    const auto battery = glyphToTitle("battery.75percent", "Battery");
    showCard("trelis.card.trelisItems");
    const auto media = glyphToTitle("playpause.fill", "Media controls");
    ASSERT_TRUE(battery && media);
    EXPECT_DOUBLE_EQ(*battery, *media);
}

TEST(InactiveIconCardTest, TheFirstCaseThatAppliesExplainsTheIconAndOffersItsFixes) {
    struct Case {
        const char* name;
        InactiveIconCard card;
        std::string headline;
        std::string sentences;
        std::optional<std::string> replacement;
    };
    auto card = [](auto set) {
        InactiveIconCard made;
        made.name = "Meetvia";
        set(made);
        return made;
    };
    const Case cases[] = {
        {"launcher ready", card([](auto& c) { c.hasLauncher = true; c.pinnedBySystem = true; }), "Its launcher is ready",
         "Turn this icon off in Meetvia's settings. The launcher takes over from there.", std::nullopt},
        {"pinned, Time Machine missing",
         card([](auto& c) { c.pinnedBySystem = true; c.missingReplacements = {ExtraKind::timeMachine}; }),
         "Pinned by macOS",
         "Time Machine is a locked macOS system icon. Turn on Ambrel's Time Machine below for an icon you can move.",
         "Use Ambrel's Time Machine"},
        {"pinned, both missing",
         card([](auto& c) { c.pinnedBySystem = true; c.missingReplacements = {ExtraKind::siri, ExtraKind::timeMachine}; }),
         "Pinned by macOS",
         "Siri and Time Machine are locked macOS system icons. Turn on Ambrel's Siri and Time Machine below for separate "
         "icons you can move.",
         "Use Ambrel's Siri and Time Machine"},
        {"pinned, none missing", card([](auto& c) { c.pinnedBySystem = true; }), "Pinned by macOS",
         "Ambrel can hide Meetvia, but macOS keeps it in its own spot, so the editor can't move it.", std::nullopt},
        {"the clock", card([](auto& c) { c.pinnedBySystem = true; c.pinnedSystemItem = SystemItem::clock; }),
         "Pinned by macOS",
         "The clock always sits at the right edge, so it can't be moved. Drop it in a hidden section to hide it.",
         std::nullopt},
        {"immovable", card([](auto& c) { c.immovable = true; }), "Stays where its app put it",
         "Meetvia ignores the moves Ambrel makes in the bar, so it keeps its own spot. Hold ⌘ and drag it yourself, or "
         "give it a launcher.",
         std::nullopt},
        {"destroyed outside Applications", card([](auto& c) { c.destroyed = true; c.outsideApplications = true; }),
         "Incompatible app",
         "macOS takes Meetvia off the bar while anything is hidden, because it runs from outside Applications. Open it "
         "from the Applications folder instead. An app launcher fixes that: a Ambrel icon that opens Meetvia and works "
         "like any other menu bar item.",
         std::nullopt},
        {"helper hosted wins", card([](auto& c) { c.helperHosted = true; c.destroyed = true; }), "Incompatible app",
         "Meetvia runs its menu bar icon from a helper macOS doesn't count as an app, so it won't show. An app launcher "
         "fixes that: a Ambrel icon that opens Meetvia and works like any other menu bar item.",
         std::nullopt},
    };
    for (const auto& each : cases) {
        const auto told = each.card.explanation();
        EXPECT_EQ(told.headline, each.headline) << each.name;
        EXPECT_EQ(told.sentences, each.sentences) << each.name;
        EXPECT_EQ(each.card.replacementTitle(), each.replacement) << each.name;
    }
}

// An empty strip's invitation spans the strip and stands in its middle: its ink is centred
// between the strip's rounded ends.
TEST_F(MenuBarTabScenarioTest, AnEmptyStripsInvitationStandsInTheMiddleOfTheStrip) {
    auto header = named("Always Hidden");
    auto invitation = driver->find("AXStaticText", "Drop icons here");
    ASSERT_TRUE(header && invitation);
    const double left = header->frame.minX();
    const Bitmap drawn = picture();
    const double y = invitation->frame.midY();
    const auto fill = pixelAt(drawn, {left + 3, y});
    // The strip's ends: where its fill starts, coming in from the window's edges.
    double right = window->frameOnScreen().maxX() - 1, stripLeft = window->frameOnScreen().minX() + 1;
    while (right > left && pixelAt(drawn, {right, y}) != fill) right -= 0.5;
    while (stripLeft < left && pixelAt(drawn, {stripLeft, y}) != fill) stripLeft += 0.5;
    ASSERT_GT(right, left + 200);
    // The invitation's ink in the strip's row, from the first to the last inked column.
    std::optional<double> inkLeft, inkRight;
    for (double x = left + 4; x < right - 4; x += 0.5)
        for (double dy = -5; dy <= 5; dy += 0.5)
            if (lightness(pixelAt(drawn, {x, y + dy})) < lightness(fill) - 25) {
                if (!inkLeft) inkLeft = x;
                inkRight = x;
            }
    ASSERT_TRUE(inkLeft && inkRight);
    EXPECT_GT(*inkRight - *inkLeft, 40);
    EXPECT_NEAR((*inkLeft + *inkRight) / 2, (stripLeft + right) / 2, 2) << "strip " << stripLeft << "…" << right;
}

// The clock is pinned by the system and is a system icon: its lock stands beside the system
// badge, both seen, and each answers the pointer with its own tooltip.
TEST_F(MenuBarTabScenarioTest, TheClocksLockStandsBesideItsSystemBadgeAndEachAnswersWithItsTooltip) {
    auto clock = named("Clock");
    ASSERT_TRUE(clock);
    std::optional<FoundView> lock, system;
    for (const auto& view : driver->all()) {
        if (view.role != "AXImage" || view.frame.maxY() > clock->frame.minY() || view.frame.minY() < clock->frame.minY() - 50)
            continue;
        if (view.frame.midX() < clock->frame.minX() - 10 || view.frame.midX() > clock->frame.maxX() + 20) continue;
        if (view.label == "lock.fill") lock = view;
        if (view.label == "apple.logo") system = view;
    }
    ASSERT_TRUE(lock && system);
    EXPECT_LE(lock->frame.maxX(), system->frame.minX() + 1) << "side by side, the lock first";
    // Each badge's own ink shows: the picture differs at the middle of each from the window ground.
    const Bitmap drawn = picture();
    const auto ground = pixelAt(drawn, {window->frameOnScreen().minX() + 4, lock->frame.midY()});
    EXPECT_NE(pixelAt(drawn, {lock->frame.midX(), lock->frame.midY()}), ground);
    EXPECT_NE(pixelAt(drawn, {system->frame.midX(), system->frame.midY()}), ground);
    const auto tooltipOver = [&](const FoundView& badge) -> std::string {
        driver->moveTo({badge.frame.midX(), badge.frame.midY()});
        time.runFor(1500ms);
        driver->waitForIdle();
        std::string shown;
        for (const char* text : {"Pinned by macOS — Ambrel can hide it, but not move it",
                                 "System icon. Ambrel places it. Whether it's in the bar is set in System Settings › Menu Bar."})
            if (driver->find("AXStaticText", text)) shown += text;
        driver->moveTo({window->frameOnScreen().maxX() - 5, window->frameOnScreen().maxY() - 5});
        time.runFor(1s);
        driver->waitForIdle();
        return shown;
    };
    EXPECT_EQ(tooltipOver(*lock), "Pinned by macOS — Ambrel can hide it, but not move it");
    EXPECT_EQ(tooltipOver(*system), "System icon. Ambrel places it. Whether it's in the bar is set in System Settings › Menu Bar.");
}

// The pointer resting on the clock: its card's arrow points above the badges over the glyph, not
// onto them, and no tooltip with the tile's name stands beside the card.
TEST_F(MenuBarTabScenarioTest, TheClocksCardPointsAboveItsBadgesAndNoTooltipJoinsIt) {
    auto clock = named("Clock");
    ASSERT_TRUE(clock);
    std::optional<FoundView> lock;
    for (const auto& view : driver->all())
        if (view.role == "AXImage" && view.label == "lock.fill" && view.frame.maxY() <= clock->frame.minY() &&
            view.frame.minY() > clock->frame.minY() - 50 && std::abs(view.frame.midX() - clock->frame.midX()) < 30)
            lock = view;
    ASSERT_TRUE(lock);
    driver->moveTo({clock->frame.midX(), clock->frame.minY() - 20});
    time.runFor(2s);
    driver->waitForIdle();
    const auto headline = named("Pinned by macOS");
    ASSERT_TRUE(headline);
    std::optional<Rect> card;
    for (const auto& window : SimUser::ownWindows(*desktop))
        if (window.frame.contains({headline->frame.midX(), headline->frame.midY()})) card = window.frame;
    ASSERT_TRUE(card);
    EXPECT_LE(card->maxY(), lock->frame.minY()) << "the arrow's tip stands clear of the lock";
    int clockTexts = 0;
    for (const auto& view : driver->all()) clockTexts += view.role == "AXStaticText" && view.label == "Clock";
    EXPECT_EQ(clockTexts, 1) << "the tile's name and no tooltip of it";
}

// The Shortcut button menu is borderless: its face stands on the card's own ground, no bezel
// around it.
TEST_F(MenuBarTabScenarioTest, TheShortcutButtonMenuIsBorderless) {
    showCard("trelis.card.trelisItems");
    auto menu = driver->find("AXPopUpButton", "Shortcut button");
    if (!menu) menu = labelled("Shortcut button");
    ASSERT_TRUE(menu);
    const Bitmap drawn = picture();
    const auto outside = pixelAt(drawn, {menu->frame.minX() - 6, menu->frame.midY()});
    // Just inside the face's corners, where a bezel's fill and rim would be.
    for (Point inside : {Point{menu->frame.minX() + 0.5, menu->frame.minY() + 0.5}, Point{menu->frame.maxX() - 0.5, menu->frame.minY() + 0.5},
                         Point{menu->frame.minX() + 0.5, menu->frame.maxY() - 0.5}, Point{menu->frame.midX(), menu->frame.minY() + 0.5}})
        EXPECT_EQ(pixelAt(drawn, inside), outside) << inside.x << "," << inside.y;
}

} // namespace
} // namespace trelis::test
