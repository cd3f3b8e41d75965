// The settings window as a person uses it on the started program: opened by its hot key and from
// the command bar, its tabs chosen in the sidebar, its rows changed and jumped to, read through
// Accessibility and operated with the pointer, on virtual time.

#include "app/reveal/RevealFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/commandbar/CommandBarController.h"
#include "Trelis/onboarding/OnboardingController.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/settings/IconSpacingApplier.h"
#include "core/model/IconSpacing.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/updates/UpdateController.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"
#include "platform/Application.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCaptures.h"
#include "sim/SimCompositor.h"
#include "sim/SimLoginItems.h"
#include "sim/SimPreferences.h"
#include "sim/SimWindowServer.h"
#include "Trelis/settings/SettingAnchor.h"
#include "Trelis/settings/SettingsShell.h"
#include "Trelis/settings/AccentStore.h"
#include "support/SimDrawingCheck.h"
#include "support/ViewDriver.h"
#include "sim/SimUser.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t commaKey = 43, kKey = 40, returnKey = 36, escapeKey = 53;
constexpr std::uint64_t shiftOptionCommand = EventFlags::shift | EventFlags::option | EventFlags::command;

class SettingsWindowScenarioTest : public RevealFixture {
protected:
    SettingsWindowScenarioTest() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) { driver.checkDrawings(drawingCheckOf(*desktop)); }

    // The settings hot key, as a person presses it.
    void pressSettingsHotKey() {
        driver.key(commaKey, ",", shiftOptionCommand);
        time.runFor(300ms);
    }

    ViewWindow* window() const { return SettingsWindowController::shared().window(); }

    // The started program, and "middle-click reveals" chosen in the command bar by its keys.
    void jumpToMiddleClickRevealFromTheCommandBar() {
        started();
        driver.key(kKey, "k", RevealFixture::optionCommand);
        time.runFor(200ms);
        driver.type("middle-click reveals");
        time.runFor(200ms);
        driver.key(returnKey, "\r");
    }

    // The started program with screen recording granted (the animation cards' previews need it)
    // and its settings window open by the hot key.
    void openSettingsWithCapturesGranted() {
        started();
        desktop->captures().setGranted(true);
        hub->refreshScreenRecordingGranted();
        pressSettingsHotKey();
    }

    std::optional<WindowState> windowState() const {
        auto* shown = window();
        if (!shown) return std::nullopt;
        return desktop->services().windowServer->window(shown->window());
    }

    // The sidebar's button of a tab (its label starts with the tab's name).
    std::optional<FoundView> sidebarRow(std::string_view name) {
        for (auto& view : driver.all())
            if (view.role == "AXButton" && (view.label == name || view.label.starts_with(std::string(name) + ",")))
                return view;
        return std::nullopt;
    }

    std::optional<FoundView> switchNamed(std::string_view name) {
        for (auto& view : driver.all())
            if ((view.role == "AXCheckBox" || view.role == "AXSwitch") && view.label == name) return view;
        return std::nullopt;
    }

    bool shows(std::string_view text) {
        for (auto& view : driver.all())
            if (view.label == text || view.text() == std::string(text)) return true;
        return false;
    }

    std::optional<FoundView> withRole(std::string_view role, std::string_view label) {
        for (auto& view : driver.all())
            if (view.role == role && view.label == label) return view;
        return std::nullopt;
    }

    // The icon spacing row's info text, and its button after the settings open on the Behavior tab
    // scrolled to that row.
    static constexpr std::string_view spacingInfo =
        "macOS's own spacing, so it stays after Ambrel. Other apps catch up when they next open.";
    std::optional<FoundView> spacingInfoButton() {
        using namespace std::chrono_literals;
        pressSettingsHotKey();
        driver.press(*sidebarRow("Behavior"));
        time.runFor(100ms);
        hub->settingsFocusRow.set("iconSpacing");
        time.runFor(1s);
        return withRole("AXButton", spacingInfo);
    }

    // The recorder chip that shows `display`.
    std::optional<FoundView> chip(std::string_view display) {
        for (auto& view : driver.all())
            if (view.identifier == "shortcutRecorder" && view.label == display) return view;
        return std::nullopt;
    }

    // A static text of the window by what it reads.
    std::optional<FoundView> textView(std::string_view text) {
        for (auto& view : driver.all())
            if (view.role == "AXStaticText" && (view.label == text || view.text() == std::string(text))) return view;
        return std::nullopt;
    }

    // The started program's Search tab with enough rows for its pane to scroll its first card
    // under the header.
    void showScrollingSearchTab() {
        started();
        hub->settings.modify([](SettingsStore& s) {
            for (int i = 0; i < 8; ++i) s.itemAliases["com.example.tool" + std::to_string(i) + "::Item"] = "tool" + std::to_string(i);
        });
        hub->showSettingsWindow(SettingsTab::search);
        time.runFor(300ms);
    }

    // The window's top edge, in global points (y down from the top of the first display).
    double windowTop() const { return 982 - window()->frame().maxY(); }

    // The window's picture, and its pixel under a global point ({blue, green, red, alpha}).
    Bitmap windowPicture() const { return SimCompositor::composeWindow(*desktop, window()->window()).value_or(Bitmap{}); }
    std::array<std::uint8_t, 4> pixelAt(const Bitmap& picture, Point global) const {
        const double scale = picture.width / window()->frame().width();
        return picture.pixel(static_cast<int>((global.x - window()->frame().minX()) * scale),
                             static_cast<int>((global.y - windowTop()) * scale));
    }

    std::string mainDisplayKey() const {
        const auto& services = hub->environment().desktop;
        return DisplayUUID::displayUUID(services, services.displays->activeDisplays().front().displayID).value();
    }

    // The laid-out text of the window that reads `words`, the frontmost where several do (the
    // header stands in front of the sidebar and the pane).
    const PlacedView* placedText(std::string_view words) const {
        const PlacedView* found = nullptr;
        const std::function<void(const PlacedView&)> walk = [&](const PlacedView& view) {
            if (const auto* text = std::get_if<ViewNode::Text>(&view.source.content().node); text && text->text == words)
                found = &view;
            for (const auto& child : view.children) walk(child);
        };
        walk(window()->content().laidOut());
        return found;
    }
    // Where a text's first line stands, in window points from the top.
    std::optional<double> baselineOf(std::string_view words) const {
        const PlacedView* text = placedText(words);
        if (!text || text->text.lines < 1) return std::nullopt;
        return text->frame.minY() + text->text.firstBaseline;
    }
    // The lowest pixel row of a text's ink in the window's picture (words without descenders stand
    // on it): the last row inside its frame where a pixel differs plainly from the row's first.
    std::optional<int> inkBottom(const Bitmap& picture, std::string_view words) const {
        const PlacedView* text = placedText(words);
        if (!text) return std::nullopt;
        const double scale = picture.width / window()->frame().width();
        const int left = static_cast<int>(text->frame.minX() * scale), right = static_cast<int>(text->frame.maxX() * scale);
        const int top = static_cast<int>(text->frame.minY() * scale), bottom = static_cast<int>(text->frame.maxY() * scale);
        std::optional<int> lowest;
        for (int y = std::max(0, top); y < std::min(bottom, picture.height); ++y) {
            const auto ground = picture.pixel(std::max(0, left - 1), y);
            for (int x = std::max(0, left); x < std::min(right, picture.width); ++x) {
                const auto p = picture.pixel(x, y);
                if (std::abs(int(p[0]) - ground[0]) + std::abs(int(p[1]) - ground[1]) + std::abs(int(p[2]) - ground[2]) > 90) {
                    lowest = y;
                    break;
                }
            }
        }
        return lowest;
    }

    ViewDriver driver;
};

TEST_F(SettingsWindowScenarioTest, TheHotKeyOpensOneWindowOfTheFixedShapeOnGeneralAndTheSidebarSwitchesTabs) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    auto state = windowState();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->onScreen);
    EXPECT_EQ(state->spec.styleMask, 32783u);
    EXPECT_EQ(state->spec.collectionBehavior, 2u);
    EXPECT_EQ(state->spec.level, 0);
    EXPECT_EQ(state->spec.title, std::optional<std::string>("Ambrel Settings"));
    EXPECT_EQ(state->spec.frame.width(), 780);
    EXPECT_EQ(state->spec.frame.height(), 730);
    EXPECT_TRUE(hub->settingsWindowVisible.get());
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::general);
    EXPECT_EQ(hub->settingsDisplay.get(), desktop->services().displays->activeDisplays().front().displayID);
    EXPECT_TRUE(application->isActive());
    EXPECT_EQ(hub->settingsWindowHold.window, std::optional<WindowNumber>(window()->window()));
    EXPECT_TRUE(hub->settingsWindowHold.isKey);
    EXPECT_TRUE(switchNamed("Launch at login"));

    // Each tab from the sidebar; the window stays the one window.
    const WindowNumber first = window()->window();
    const std::pair<const char*, SettingsTab> tabs[] = {{"Behavior", SettingsTab::behavior},
                                                        {"Menu Bar", SettingsTab::menuBar},
                                                        {"Panel", SettingsTab::panel},
                                                        {"Search", SettingsTab::search},
                                                        {"Displays", SettingsTab::displays},
                                                        {"Thanks", SettingsTab::thanks},
                                                        {"About", SettingsTab::about},
                                                        {"General", SettingsTab::general}};
    for (const auto& [name, tab] : tabs) {
        auto row = sidebarRow(name);
        ASSERT_TRUE(row) << name;
        driver.press(*row);
        time.runFor(100ms);
        EXPECT_EQ(hub->settingsTab.get(), tab) << name;
        EXPECT_EQ(window()->window(), first) << name;
    }
    // The Behavior pane shows its rows.
    driver.press(*sidebarRow("Behavior"));
    time.runFor(100ms);
    EXPECT_TRUE(shows("Animation"));
    EXPECT_FALSE(switchNamed("Launch at login"));
}

// The window draws in the system's appearance: opened while it is dark, the pane's ground and the
// sidebar are dark and a row's title is light; the system turned light while it shows, the same
// places come out light and the title dark.
TEST_F(SettingsWindowScenarioTest, TheWindowDrawsInTheSystemsAppearanceAndFollowsItsChange) {
    started();
    desktop->setAppearance(SimAppearance::dark);
    time.runFor(200ms);
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    const auto look = [&] {
        const Bitmap picture = windowPicture();
        const double scale = picture.width / window()->frame().width();
        const auto light = [&](double x, double y) {
            const auto p = picture.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
            return (p[0] + p[1] + p[2]) / 3.0;
        };
        const Size size = window()->frame().size;
        const PlacedView* title = placedText("Launch at login");
        EXPECT_TRUE(title);
        // The title's strongest ink: the pixel farthest from the pane's ground.
        const double ground = light(size.width - 12, size.height - 12);
        double ink = ground;
        if (title)
            for (double y = title->frame.minY(); y < title->frame.maxY(); y += 0.5)
                for (double x = title->frame.minX(); x < title->frame.maxX(); x += 0.5)
                    if (std::abs(light(x, y) - ground) > std::abs(ink - ground)) ink = light(x, y);
        return std::array<double, 3>{ground, light(20, size.height - 12), ink};
    };
    const auto [darkPane, darkSidebar, darkInk] = look();
    EXPECT_LT(darkPane, 80);
    EXPECT_LT(darkSidebar, 90);
    EXPECT_GT(darkInk, 200);

    desktop->setAppearance(SimAppearance::light);
    time.runFor(300ms);
    const auto [lightPane, lightSidebar, lightInk] = look();
    EXPECT_GT(lightPane, 200);
    EXPECT_GT(lightSidebar, 180);
    EXPECT_LT(lightInk, 60);
}

// An animation card plays its preview under the pointer (the concealed look, then the reveal);
// with the system's reduce motion turned on while the window is open, its mock bar stays still.
TEST_F(SettingsWindowScenarioTest, WithReduceMotionAnAnimationCardsBarStaysStillUnderThePointer) {
    openSettingsWithCapturesGranted();
    ASSERT_NE(window(), nullptr);
    driver.press(*sidebarRow("Behavior"));
    time.runFor(300ms);
    // The window's picture soon after the pointer comes onto the card, and once the preview is over.
    const auto picturesUnder = [&](const char* title) {
        auto card = withRole("AXButton", title);
        EXPECT_TRUE(card) << title;
        if (!card) return std::pair<Bitmap, Bitmap>{};
        driver.hover(*card);
        time.runFor(150ms);
        auto early = SimCompositor::composeWindow(*desktop, window()->window());
        time.runFor(1s);
        auto late = SimCompositor::composeWindow(*desktop, window()->window());
        EXPECT_TRUE(early && late);
        return std::pair<Bitmap, Bitmap>{early.value_or(Bitmap{}), late.value_or(Bitmap{})};
    };
    const auto [concealed, revealed] = picturesUnder("Smooth");
    EXPECT_NE(concealed, revealed);

    desktop->setReducesMotion(true);
    time.runFor(100ms);
    const auto [early, late] = picturesUnder("Fade");
    EXPECT_EQ(early, late);
}

// A click on an icon tile of the General tab, or on an animation card of the Behavior tab, moves
// the accent from the old choice to the new one with a short spring: a moment after the click the
// new one has some of it and the old one still has some; a little later all of it stands on the
// new one. With the system's reduce motion on, it is there at once.
TEST_F(SettingsWindowScenarioTest, AClickedTileOrCardTakesTheAccentWithAShortSpringUnlessReduceMotionIsOn) {
    openSettingsWithCapturesGranted();
    ASSERT_NE(window(), nullptr);
    // How far blue leads red: 0 on grey, more the more accent there is.
    const auto accentAt = [&](const Bitmap& picture, Point global) {
        const auto p = pixelAt(picture, global);
        return int(p[0]) - int(p[2]);
    };
    // Inside a tile, left of its glyph: only its background shows there. On a card, its outline.
    const auto beside = [&](const char* name) {
        const auto tile = withRole("AXButton", name);
        EXPECT_TRUE(tile) << name;
        return tile ? Point{tile->frame.minX() + 3, tile->frame.midY()} : Point{};
    };
    const auto onTheOutline = [&](const char* title) {
        const auto card = withRole("AXButton", title);
        EXPECT_TRUE(card) << title;
        return card ? Point{card->frame.minX() + 0.75, card->frame.midY()} : Point{};
    };
    const auto clickAndWatch = [&](const char* from, const char* to, const std::function<Point(const char*)>& at) {
        const Point oldOne = at(from), newOne = at(to);
        const Bitmap before = windowPicture();
        const auto target = withRole("AXButton", to);
        EXPECT_TRUE(target) << to;
        if (!target) return;
        driver.click({target->frame.midX(), target->frame.midY()});
        driver.moveTo({target->frame.midX(), target->frame.maxY() + 300});
        time.runFor(40ms);
        const Bitmap midway = windowPicture();
        time.runFor(1s);
        const Bitmap after = windowPicture();
        SCOPED_TRACE(std::string(from) + " → " + to);
        EXPECT_GE(accentAt(before, oldOne) - accentAt(before, newOne), 15) << "the old choice holds the accent";
        EXPECT_GT(accentAt(midway, newOne), accentAt(before, newOne) + 3) << "the new one is taking it";
        EXPECT_LT(accentAt(midway, newOne), accentAt(after, newOne) - 3) << "not all of it yet";
        EXPECT_GT(accentAt(midway, oldOne), accentAt(after, oldOne) + 3) << "the old one lets it go";
        EXPECT_NEAR(accentAt(after, newOne), accentAt(before, oldOne), 3);
        EXPECT_NEAR(accentAt(after, oldOne), accentAt(before, newOne), 3);
    };
    clickAndWatch("Chevron", "Grid", beside);
    EXPECT_EQ(hub->settings->statusIconStyle, StatusIconStyle::grid);

    driver.press(*sidebarRow("Behavior"));
    time.runFor(300ms);
    const RevealAnimation first = hub->settings->revealAnimation;
    const char* chosen = first == RevealAnimation::fade ? "Fade" : first == RevealAnimation::smooth ? "Smooth" : "Instant";
    const char* other = first == RevealAnimation::fade ? "Smooth" : "Fade";
    clickAndWatch(chosen, other, onTheOutline);
    EXPECT_NE(hub->settings->revealAnimation, first);

    desktop->setReducesMotion(true);
    time.runFor(100ms);
    driver.press(*sidebarRow("General"));
    time.runFor(300ms);
    const Point arrow = beside("Arrow"), grid = beside("Grid");
    const int held = accentAt(windowPicture(), grid);
    const auto tile = withRole("AXButton", "Arrow");
    ASSERT_TRUE(tile);
    driver.click({tile->frame.midX(), tile->frame.midY()});
    driver.moveTo({tile->frame.midX(), tile->frame.maxY() + 300});
    time.runFor(20ms);
    const Bitmap atOnce = windowPicture();
    EXPECT_NEAR(accentAt(atOnce, arrow), held, 3);
    EXPECT_LE(accentAt(atOnce, grid), 3);
    time.runFor(1s);
    EXPECT_EQ(pixelAt(windowPicture(), arrow), pixelAt(atOnce, arrow));
}

// The pointer on an animation card starts its preview: the bar jumps to its concealed look and
// reveals after a pause. Leaving the tab in that pause stops the preview there, so the bar is
// still concealed when the tab comes back; a card never hovered shows its revealed look.
// A tile dragged in the Menu Bar tab: its gap comes in faded and small and grows to full size with
// a short spring; taken over the Hidden strip, the gap opens there, the New items marker beside it
// slides over to make room and the strip's fill deepens, with the same spring. A moment after each
// change the look stands part of the way; a little later all of the way.
TEST_F(SettingsWindowScenarioTest, AnEditorDragOpensItsGapAndMovesTheStripsWithAShortSpring) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    driver.press(*sidebarRow("Menu Bar"));
    time.runFor(1s);
    driver.waitForIdle();
    const auto visible = textView("Visible"), hidden = textView("Hidden");
    ASSERT_TRUE(visible && hidden);
    // A tile's name; its 34-pt glyph box stands 3 pt above it.
    const auto glyphMiddle = [](const FoundView& name) { return Point{name.frame.midX(), name.frame.minY() - 3 - 17}; };
    const auto named = [&](const std::string& identifier) {
        for (const auto& view : driver.all())
            if (view.identifier == identifier && view.role == "AXStaticText") return std::optional(view);
        return std::optional<FoundView>();
    };
    // Boxwell's tile is as wide as a gap: its row stands still while the gap takes its place.
    const auto tile = named("trelis.tile.status:com.example.boxwell::BoxwellItem");
    ASSERT_TRUE(tile);
    const auto marker = named("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    ASSERT_GT(marker->frame.minY(), hidden->frame.maxY()) << "the marker starts in Hidden";

    // How far blue leads red at a point: the accent's share of it.
    const auto accentAt = [&](const Bitmap& picture, Point at) {
        const auto p = pixelAt(picture, at);
        return int(p[0]) - int(p[2]);
    };
    // The gap's accent along its middle row: how wide it is drawn, and how strongly at its centre.
    struct Gap {
        double width = 0;
        int strength = 0;
    };
    const auto gapIn = [&](const Bitmap& picture, Point middle) {
        Gap gap;
        for (double x = middle.x - 22; x < middle.x + 22; x += 0.5)
            if (accentAt(picture, {x, middle.y + 5}) > 3) gap.width += 0.5;
        gap.strength = accentAt(picture, {middle.x, middle.y + 5});
        return gap;
    };
    const auto lightnessAt = [&](const Bitmap& picture, Point at) {
        const auto p = pixelAt(picture, at);
        return (int(p[0]) + int(p[1]) + int(p[2])) / 3;
    };
    // The Hidden strip's own fill, left of its tiles (its rows stand at its right end).
    const Point hiddenFill{hidden->frame.minX() + 14, hidden->frame.maxY() + 8 + 34};
    // The marker's left edge: the first grey ink along its glyph's middle, from the strip's start.
    const double markerRow = glyphMiddle(*marker).y;
    const auto markerLeft = [&](const Bitmap& picture) {
        const auto ground = pixelAt(picture, {hiddenFill.x, markerRow});
        for (double x = hiddenFill.x; x < marker->frame.maxX(); x += 0.5) {
            const auto p = pixelAt(picture, {x, markerRow});
            const int off = std::abs(int(p[0]) - ground[0]) + std::abs(int(p[1]) - ground[1]) + std::abs(int(p[2]) - ground[2]);
            if (off > 24 && accentAt(picture, {x, markerRow}) <= 3) return x;
        }
        return marker->frame.maxX();
    };

    // The window 40 ms into a change, then once it has settled.
    auto midwayAndSettled = [&] {
        time.runFor(40ms);
        Bitmap midway = windowPicture();
        time.runFor(1s);
        driver.waitForIdle();
        return std::pair{std::move(midway), windowPicture()};
    };

    // The drag begins and leaves every strip (over the card's title row): the tile leaves its strip
    // and its gap comes in where it stood.
    driver.holdDown(*tile);
    driver.dragHeld({visible->frame.maxX() + 200, visible->frame.midY()});
    const auto [opening, open] = midwayAndSettled();
    // The gap's name line, a space, stands under its box as a tile's name does.
    const auto placeholder = named("trelis.editor.placeholder");
    ASSERT_TRUE(placeholder);
    EXPECT_NEAR(placeholder->frame.midX(), tile->frame.midX(), 1) << "the gap opens where the tile stood";
    EXPECT_NEAR(placeholder->frame.minY(), tile->frame.minY(), 1);
    const Gap coming = gapIn(opening, glyphMiddle(*placeholder)), full = gapIn(open, glyphMiddle(*placeholder));
    EXPECT_NEAR(full.width, 34, 3);
    EXPECT_GT(full.strength, 10);
    EXPECT_GT(coming.width, 34 * 0.6 - 3) << "it grows from 0.6 of its size";
    EXPECT_LT(coming.width, full.width - 2) << "not to all of it yet";
    EXPECT_GT(coming.strength, 0);
    EXPECT_LT(coming.strength, full.strength - 3) << "and fades in";

    // Over the Hidden strip, at its start: the gap opens beside the marker, which makes room.
    driver.dragHeld({hiddenFill.x + 10, markerRow});
    driver.dragHeld({hiddenFill.x + 12, markerRow});
    const auto [moving, moved] = midwayAndSettled();
    const auto target = named("trelis.editor.placeholder");
    ASSERT_TRUE(target);
    EXPECT_GT(target->frame.minY(), hidden->frame.maxY()) << "the gap is in Hidden now";
    const double rested = markerLeft(open), slid = markerLeft(moved), sliding = markerLeft(moving);
    EXPECT_NEAR(rested - slid, 34 + 6, 1) << "the gap and the flow's spacing";
    EXPECT_LT(sliding, rested - 3) << "the marker is sliding over";
    EXPECT_GT(sliding, slid + 3) << "not all the way yet";
    // The strip under the drag deepens its fill from 0.55 to 0.8 of the quaternary fill.
    const int idleFill = lightnessAt(open, hiddenFill), midFill = lightnessAt(moving, hiddenFill),
              targetedFill = lightnessAt(moved, hiddenFill);
    EXPECT_LT(targetedFill, idleFill - 2);
    EXPECT_LT(midFill, idleFill) << "deepening";
    EXPECT_GT(midFill, targetedFill) << "not all the way yet";
    driver.release();
    time.runFor(1s);
}

TEST_F(SettingsWindowScenarioTest, APreviewStoppedByLeavingTheTabInItsPauseLeavesTheBarConcealed) {
    openSettingsWithCapturesGranted();
    ASSERT_NE(window(), nullptr);
    driver.press(*sidebarRow("Behavior"));
    time.runFor(300ms);
    // Pixels of a card's hidden marks, left of its bar's chevron (the bar's 8 pt padding, the three
    // visible marks and their 5 pt gap, the chevron and another 5 pt gap from the card's right),
    // that stand out from the strip they sit on.
    const auto hiddenMarks = [&](const char* title) {
        const auto card = withRole("AXButton", title);
        EXPECT_TRUE(card) << title;
        if (!card) return 0;
        const Bitmap picture = windowPicture();
        const double right = card->frame.maxX() - 6 - 8 - 32 - 5 - 10;
        const double top = card->frame.minY() + 6;
        const auto strip = pixelAt(picture, {right - 36, top + 2});
        int inked = 0;
        for (double y = top + 7; y < top + 15; y += 0.5)
            for (double x = right - 32; x < right; x += 0.5) {
                const auto p = pixelAt(picture, {x, y});
                int most = 0;
                for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(p[c]) - int(strip[c])));
                inked += most > 30;
            }
        return inked;
    };
    const int revealed = hiddenMarks("Fade");
    EXPECT_GE(revealed, 40) << "three marks";
    auto fade = withRole("AXButton", "Fade");
    ASSERT_TRUE(fade);
    driver.hover(*fade);
    time.runFor(100ms);
    EXPECT_LE(hiddenMarks("Fade"), 4) << "concealed at once";
    driver.press(*sidebarRow("General"));
    time.runFor(1s);
    driver.press(*sidebarRow("Behavior"));
    time.runFor(1s);
    EXPECT_LE(hiddenMarks("Fade"), 4) << "still concealed";
    EXPECT_NEAR(hiddenMarks("Instant"), revealed, 8) << "never hovered";
    // The next time the pointer comes onto it, the preview plays again to the end.
    driver.hover(*withRole("AXButton", "Fade"));
    time.runFor(1s);
    EXPECT_NEAR(hiddenMarks("Fade"), revealed, 8);
}

// The About pane's icon: its trails slide into the dot a few seconds after it comes on screen
// and rest again; with the system's reduce motion on, it stays as it came.
TEST_F(SettingsWindowScenarioTest, TheAboutIconMovesBetweenTwoMomentsUnlessReduceMotionIsOn) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    driver.press(*sidebarRow("About"));
    time.runFor(100ms);
    const auto iconPicture = [&]() -> Bitmap {
        // The icon stands 6 pt above the title, centred on it.
        std::optional<FoundView> title;
        for (auto& view : driver.all())
            if (view.role == "AXStaticText" && (view.label == "Ambrel" || view.text() == std::string("Ambrel"))) title = view;
        EXPECT_TRUE(title);
        if (!title) return {};
        const Rect iconFrame = Rect::make(title->frame.midX() - 48, title->frame.minY() - 6 - 96, 96, 96);
        const Rect frame = window()->frame();
        const Rect local = Rect::make(iconFrame.minX() - frame.minX(), iconFrame.minY() - (982 - frame.maxY()), 96, 96);
        return SimCompositor::composeWindow(*desktop, window()->window(), local).value_or(Bitmap{});
    };
    const Bitmap atRest = iconPicture();
    ASSERT_FALSE(atRest.isEmpty());
    time.runFor(3800ms);  // 3.9 s on screen: both trails on their way into the dot
    EXPECT_NE(iconPicture(), atRest);
    time.runFor(2s);  // the cycle is over
    EXPECT_EQ(iconPicture(), atRest);

    desktop->setReducesMotion(true);
    time.runFor(100ms);
    const Bitmap still = iconPicture();
    EXPECT_EQ(still, atRest);
    for (int moment = 0; moment < 6; ++moment) {
        time.runFor(1s);
        EXPECT_EQ(iconPicture(), still) << moment;
    }
}

TEST_F(SettingsWindowScenarioTest, ClosingDropsTheWindowAndTheNextOpenBuildsItAfresh) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    window()->close();
    time.runFor(100ms);
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(hub->settingsWindowVisible.get());
    EXPECT_FALSE(hub->settingsWindowHold.window);

    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(100ms);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::about);
    EXPECT_EQ(windowState()->spec.frame.width(), 780);
    EXPECT_TRUE(hub->settingsWindowVisible.get());
}

TEST_F(SettingsWindowScenarioTest, LeavingTheMenuBarTabDropsTheApplyReportStayingOnItDoesNot) {
    started();
    hub->showSettingsWindow(SettingsTab::menuBar);
    hub->applyReport.set(ApplyReport{});
    hub->showSettingsWindow(SettingsTab::menuBar);
    EXPECT_TRUE(hub->applyReport.get());
    hub->showSettingsWindow(SettingsTab::general);
    EXPECT_FALSE(hub->applyReport.get());
    time.runFor(100ms);
}

TEST_F(SettingsWindowScenarioTest, TheGeneralRowShowsADotWhileAccessibilityIsMissing) {
    started();
    pressSettingsHotKey();
    auto general = sidebarRow("General");
    ASSERT_TRUE(general);
    EXPECT_EQ(general->label, "General");
    hub->accessibilityGranted.set(false);
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("General")->label, "General, needs attention");
    EXPECT_TRUE(shows("Ambrel can't see or move your icons until it's on."));
    hub->accessibilityGranted.set(true);
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("General")->label, "General");
}

TEST_F(SettingsWindowScenarioTest, TheNewBadgeOfATabGoesForGoodOnItsFirstVisit) {
    started();
    hub->showSettingsWindow(SettingsTab::panel);
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("Panel")->label, "Panel");
    EXPECT_EQ(sidebarRow("Search")->label, "Search, New");
    EXPECT_EQ(hub->environment().defaults->boolValue("trelis.seen.panelTab"), std::optional<bool>(true));
    driver.press(*sidebarRow("Search"));
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("Search")->label, "Search");
    window()->close();
    time.runFor(100ms);
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(100ms);
    EXPECT_EQ(sidebarRow("Panel")->label, "Panel");
    EXPECT_EQ(sidebarRow("Search")->label, "Search");
}

TEST_F(SettingsWindowScenarioTest, ChangingGeneralAndBehaviorRowsWritesTheDocumentAndReachesTheOwners) {
    started();
    pressSettingsHotKey();
    const bool before = hub->settings->barRightClickMenu;
    auto rightClick = switchNamed("Right-click menu");
    ASSERT_TRUE(rightClick);
    driver.press(*rightClick);
    time.runFor(1s);
    EXPECT_EQ(hub->settings->barRightClickMenu, !before);

    driver.press(*sidebarRow("Behavior"));
    time.runFor(100ms);
    const bool click = hub->settings->revealTriggers.clickEnabled;
    EXPECT_TRUE(shows(click ? "On the chevron, and in empty space." : "On the chevron."));
    // The row is brought into view the way the command bar brings it.
    hub->settingsFocusRow.set("clickReveal");
    time.runFor(1s);
    driver.press(*switchNamed("Reveal on click in empty space"));
    time.runFor(1s);
    EXPECT_EQ(hub->settings->revealTriggers.clickEnabled, !click);
    // The caption of the double-click row follows at once.
    EXPECT_TRUE(shows(!click ? "On the chevron, and in empty space." : "On the chevron."));
    // Saved shortly after, by the hub's deferred work: a fresh read of the defaults holds it.
    DefaultsSettingsStorage storage(hub->environment().defaults);
    EXPECT_EQ(SettingsStore::load(storage).settings.revealTriggers.clickEnabled, !click);
}

// The language picker offers the system's choice, then every language the program can run in,
// each by its name in that language, in the order the program declares them.
TEST_F(SettingsWindowScenarioTest, TheLanguagePickerOffersEveryLanguageByItsOwnName) {
    started();
    hub->settingsFocusRow.set("language");
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(1500ms);
    auto picker = withRole("AXPopUpButton", "Display language");
    ASSERT_TRUE(picker);
    driver.press(*picker);
    const Menu* menu = application->openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->titles(),
              (std::vector<std::string>{"System language", "English", "Deutsch", "Français", "Español", "Italiano",
                                        "Português (Brasil)", "日本語", "简体中文", "한국어", "Русский"}));
    application->dismissMenu();
    time.runFor(100ms);
}

// The slider dragged to its widest preset and Apply pressed: the system's menu-bar agent gets the
// terminate signal, the system starts it again, and it lays the bar out with the new spacing; the
// applications that were running keep theirs until they next open.
TEST_F(SettingsWindowScenarioTest, ApplyingAWiderIconSpacingRestartsTheMenuBarAgentAndWidensItsIcons) {
    started();
    const SimItemKey wifi = keys.at("com.apple.menuextra.wifi");
    const SimItemKey app = keys.at("com.example.boxwell");
    const auto wifiBefore = desktop->frameOnMain(wifi);
    const auto appBefore = desktop->frameOnMain(app);
    ASSERT_TRUE(wifiBefore && appBefore);
    const std::int32_t agentBefore = desktop->agentPID();
    // The row's info button opens its text under it.
    auto infoButton = spacingInfoButton();
    ASSERT_TRUE(infoButton);
    EXPECT_FALSE(withRole("AXStaticText", spacingInfo));
    driver.press(*infoButton);
    EXPECT_TRUE(withRole("AXStaticText", spacingInfo));

    auto slider = withRole("AXSlider", "Space between icons");
    ASSERT_TRUE(slider);
    const Point middle{slider->frame.midX(), slider->frame.midY()};
    driver.drag(middle, {middle.x + 400, middle.y});
    EXPECT_TRUE(shows("Widest · 28 pt"));
    auto apply = withRole("AXButton", "Apply");
    ASSERT_TRUE(apply && apply->enabled);
    driver.press(*apply);
    time.runFor(1s);

    EXPECT_TRUE(logged("spacing: applied 28 — spacing=28 padding=16"));
    EXPECT_EQ(desktop->terminateSignals(), std::vector<std::int32_t>{agentBefore});
    EXPECT_NE(desktop->agentPID(), agentBefore);
    EXPECT_EQ(desktop->agentIconSpacing(), 28);
    const auto wifiAfter = desktop->frameOnMain(wifi);
    const auto appAfter = desktop->frameOnMain(app);
    ASSERT_TRUE(wifiAfter && appAfter);
    EXPECT_EQ(wifiAfter->width(), wifiBefore->width() + 12);
    EXPECT_EQ(appAfter->width(), appBefore->width());
    // No copy of this program was signalled instead.
    EXPECT_TRUE(desktop->terminateRequests().empty());
}

// Once a spacing is applied, the row names the applications still on the old spacing, joined as
// the person's locale joins a list ("A, B, and C" in American English).
TEST_F(SettingsWindowScenarioTest, TheAppsStillOnTheOldSpacingAreListedAsTheLocaleJoinsThem) {
    UserDefaults::domain("NSGlobalDomain")->set("AppleLocale", std::string("en_US"));
    started();
    // What the apply left behind: the applications that were running with icons on the bar.
    DefaultsValue::Dictionary stale;
    for (const char* bundle : {"com.example.crateship", "com.example.boxwell", "com.example.chatterly"}) {
        const auto item = desktop->item(keys.at(bundle));
        ASSERT_TRUE(item) << bundle;
        stale[bundle] = DefaultsValue(static_cast<std::int64_t>(item->pid));
    }
    hub->environment().defaults->set("trelis.iconSpacingStaleApps", DefaultsValue(std::move(stale)));
    ASSERT_TRUE(spacingInfoButton());
    EXPECT_TRUE(textView("Still on the old spacing until relaunched: Boxwell, Chatterly, and Crateship"));
}

// Escape closes a row's info popover, nothing inside it taking the key, and leaves the window open.
TEST_F(SettingsWindowScenarioTest, EscapeClosesAnInfoPopoverAndLeavesTheWindowOpen) {
    started();
    auto infoButton = spacingInfoButton();
    ASSERT_TRUE(infoButton);
    driver.press(*infoButton);
    ASSERT_TRUE(withRole("AXStaticText", spacingInfo));

    driver.key(escapeKey, "\x1b");
    time.runFor(100ms);
    EXPECT_FALSE(withRole("AXStaticText", spacingInfo));
    EXPECT_NE(window(), nullptr);
    EXPECT_TRUE(withRole("AXButton", spacingInfo));
}

TEST_F(SettingsWindowScenarioTest, ASettingsResultOfTheCommandBarOpensTheTabScrollsToTheRowAndLightsItBriefly) {
    jumpToMiddleClickRevealFromTheCommandBar();
    time.runFor(250ms);  // past the jump's 0.15 s wait, within its scroll
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::behavior);
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(hub->settingsFocusRow.get());
    EXPECT_TRUE(loggedPrefix("settings: jump to middleClickReveal, y 0 → "));
    EXPECT_EQ(SettingsWindowController::shared().highlightedRow(), std::optional<std::string>("middleClickReveal"));
    time.runFor(2s);
    EXPECT_FALSE(SettingsWindowController::shared().highlightedRow());
    auto geometry = window()->content().scrollGeometry("settings.scroll.behavior");
    ASSERT_TRUE(geometry);
    EXPECT_GT(geometry->contentOffset.y, 0);
}

// The jump's light is the accent at a sixth of its strength, a rounded wash reaching 6 pt past the
// row on every side: read in the window's picture beside the row while it is lit and once it has
// faded, at the same place (the pane has stopped scrolling by then).
TEST_F(SettingsWindowScenarioTest, TheJumpsLightIsAFaintAccentWashReachingPastTheRow) {
    jumpToMiddleClickRevealFromTheCommandBar();
    time.runFor(600ms);  // lit at 0.15 s, scrolled by 0.5 s, dark again from 0.8 s
    ASSERT_NE(window(), nullptr);
    ASSERT_EQ(SettingsWindowController::shared().highlightedRow(), std::optional<std::string>("middleClickReveal"));
    const PlacedView* row = placedWithID(window()->content().laidOut(), settingAnchorID("middleClickReveal"));
    ASSERT_TRUE(row);
    const Rect frame = row->frame;
    const Bitmap lit = windowPicture();
    time.runFor(3s);
    ASSERT_FALSE(SettingsWindowController::shared().highlightedRow());
    const PlacedView* after = placedWithID(window()->content().laidOut(), settingAnchorID("middleClickReveal"));
    ASSERT_TRUE(after);
    ASSERT_EQ(after->frame, frame) << "the pane stood still between the two pictures";
    const Bitmap dark = windowPicture();
    const double scale = lit.width / window()->frame().width();
    const auto at = [&](const Bitmap& picture, Point point) {
        return picture.pixel(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale));
    };
    const std::uint32_t accent = AccentStore::shared().accent(ColourScheme::light);
    struct Case {
        const char* where;
        Point point;
        bool washed;
    };
    for (const Case& c : {Case{"left of the row, inside the reach", {frame.minX() - 3, frame.midY()}, true},
                          Case{"above the row, inside the reach", {frame.midX(), frame.minY() - 3}, true},
                          Case{"below the row, inside the reach", {frame.midX(), frame.maxY() + 3}, true},
                          Case{"left of the row, past the reach", {frame.minX() - 9, frame.midY()}, false}}) {
        SCOPED_TRACE(c.where);
        const auto on = at(lit, c.point), off = at(dark, c.point);
        if (!c.washed) {
            for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(on[channel], off[channel], 2);
            continue;
        }
        // Each channel moved a sixth of the way from the ground towards the accent's.
        const int tone[3] = {static_cast<int>(accent & 0xFF), static_cast<int>((accent >> 8) & 0xFF),
                             static_cast<int>((accent >> 16) & 0xFF)};
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(on[channel], off[channel] + 0.16 * (tone[channel] - off[channel]), 4) << channel;
    }
}

TEST_F(SettingsWindowScenarioTest, JumpsThatFindNoRowOrAreReplacedInTheirWaitDoNothing) {
    started();
    hub->settingsFocusRow.set("noSuchRow");
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(1s);
    EXPECT_TRUE(logged("settings: jump to noSuchRow — no such row on screen"));
    EXPECT_FALSE(hub->settingsFocusRow.get());
    EXPECT_FALSE(SettingsWindowController::shared().highlightedRow());

    // Two requests within the wait: only the second scrolls and lights.
    clearLog();
    hub->settingsFocusRow.set("launchAtLogin");
    time.runFor(50ms);
    hub->settingsFocusRow.set("screenRecording");
    time.runFor(300ms);
    EXPECT_FALSE(loggedPrefix("settings: jump to launchAtLogin"));
    EXPECT_TRUE(loggedPrefix("settings: jump to screenRecording, y "));
    EXPECT_EQ(SettingsWindowController::shared().highlightedRow(), std::optional<std::string>("screenRecording"));
    time.runFor(2s);
}

TEST_F(SettingsWindowScenarioTest, ARowNearTheTopIsNotScrolledPastIt) {
    started();
    hub->settingsFocusRow.set("launchAtLogin");
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(2s);
    EXPECT_TRUE(logged("settings: jump to launchAtLogin, y 0 → 0"));
}

TEST_F(SettingsWindowScenarioTest, AGeneralShortcutIsRecordedOnItsChipAndOffersItsDefaultBack) {
    started();
    pressSettingsHotKey();
    auto shown = chip("⌥⌘,");
    ASSERT_TRUE(shown);
    driver.press(*shown);
    time.runFor(100ms);
    driver.key(38, "j", RevealFixture::optionCommand);
    time.runFor(500ms);
    ASSERT_TRUE(hub->settings->hotkey);
    EXPECT_EQ(hub->settings->hotkey->display, "⌥⌘J");
    EXPECT_EQ(hub->settings->hotkey->keyCode, 38u);
    EXPECT_TRUE(chip("⌥⌘J"));
    auto restore = withRole("AXButton", "Restore ⌥⌘,");
    ASSERT_TRUE(restore);
    driver.press(*restore);
    time.runFor(500ms);
    EXPECT_EQ(hub->settings->hotkey->display, "⌥⌘,");
}

TEST_F(SettingsWindowScenarioTest, ThePanelTabChoosesWhereIconsShowAndOffersOnlyTheOptionsThatApply) {
    started();
    hub->settings.modify([](SettingsStore& s) { s.hiddenIconsIn = RevealTarget::menuBar; });
    hub->showSettingsWindow(SettingsTab::panel);
    time.runFor(100ms);
    EXPECT_TRUE(shows("They slide out beside the chevron."));
    EXPECT_TRUE(shows("Pick Panel or Row to set names, columns and groups."));
    EXPECT_FALSE(withRole("AXLink", "Settings › Displays"));
    // The menu-bar demo: concealed at first, out 0.35 s later.
    EXPECT_TRUE(withRole("AXButton", "Show hidden icons"));
    time.runFor(400ms);
    EXPECT_TRUE(withRole("AXButton", "Hide hidden icons"));
    EXPECT_TRUE(shows("Try it: click the chevron."));

    driver.press(*driver.findIdentifier("revealTarget.panel"));
    time.runFor(200ms);
    EXPECT_EQ(hub->settings->hiddenIconsIn, RevealTarget::panel);
    EXPECT_TRUE(shows("A grid under the chevron, in your menu bar order."));
    EXPECT_TRUE(switchNamed("Show names"));
    EXPECT_TRUE(switchNamed("Settings button"));
    EXPECT_TRUE(shows("Keeps the groups you made in the menu bar together, one row each."));
    // The preview holds the real panel with the hidden icons; its chevron puts it away.
    EXPECT_TRUE(driver.findIdentifier("panelPreview"));
    driver.press(*withRole("AXButton", "Hide hidden icons"));
    time.runFor(300ms);  // past its fade
    EXPECT_FALSE(driver.findIdentifier("panelPreview"));

    const bool names = hub->settings->panel.showsNames;
    driver.press(*switchNamed("Show names"));
    time.runFor(500ms);
    EXPECT_EQ(hub->settings->panel.showsNames, !names);

    // The row: the panel-only rows go, and the groups row says so.
    driver.press(*driver.findIdentifier("revealTarget.row"));
    time.runFor(200ms);
    EXPECT_EQ(hub->settings->hiddenIconsIn, RevealTarget::row);
    EXPECT_FALSE(switchNamed("Show names"));
    EXPECT_FALSE(switchNamed("Settings button"));
    EXPECT_TRUE(switchNamed("Show closed apps"));
    EXPECT_TRUE(shows("Keeps the groups you made in the menu bar apart."));
}

TEST_F(SettingsWindowScenarioTest, OnADisplayWithItsOwnTargetThePanelTabEditsThatOverrideAndLinksToDisplays) {
    started();
    const std::string key = mainDisplayKey();
    hub->settings.modify([&](SettingsStore& s) {
        s.hiddenIconsIn = RevealTarget::menuBar;
        s.displayRevealTargets[key] = RevealTarget::row;
    });
    hub->showSettingsWindow(SettingsTab::panel);
    time.runFor(100ms);
    EXPECT_TRUE(shows("One row under the menu bar, at menu bar size."));
    driver.press(*driver.findIdentifier("revealTarget.panel"));
    time.runFor(200ms);
    EXPECT_EQ(hub->settings->displayRevealTargets.at(key), RevealTarget::panel);
    EXPECT_EQ(hub->settings->hiddenIconsIn, RevealTarget::menuBar);

    auto link = withRole("AXLink", "Settings › Displays");
    ASSERT_TRUE(link);
    // The sentence ends right after the link, with no space before its period.
    auto period = withRole("AXStaticText", ".");
    ASSERT_TRUE(period);
    EXPECT_NEAR(period->frame.minX(), link->frame.maxX(), 0.5);
    EXPECT_NEAR(period->frame.midY(), link->frame.midY(), 1);
    driver.press(*link);
    time.runFor(100ms);
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::displays);
}

// A login item the service refuses is logged with its reason, and the switch shows what the
// service holds instead of the wish it refused.
TEST_F(SettingsWindowScenarioTest, ARefusedLoginItemIsLoggedAndTheSwitchShowsTheServicesState) {
    SimLoginItems loginItems;
    loginItems.failRegistration("Operation not permitted");
    started();
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(300ms);
    auto launch = switchNamed("Launch at login");
    ASSERT_TRUE(launch);
    ASSERT_EQ(launch->number(), 0);
    driver.press(*launch);
    time.runFor(300ms);
    EXPECT_TRUE(logged("settings: login item registration failed — Operation not permitted"));
    EXPECT_FALSE(hub->settings->launchAtLogin);
    EXPECT_EQ(switchNamed("Launch at login")->number(), 0);
    EXPECT_EQ(loginItems.registrationCount(), 0);
}

TEST_F(SettingsWindowScenarioTest, TheDisplaysTabSetsOneScreensBehaviourAndWhereItsHiddenIconsShow) {
    started();
    const std::string key = mainDisplayKey();
    hub->showSettingsWindow(SettingsTab::displays);
    time.runFor(300ms);
    EXPECT_TRUE(shows("Every screen has its own menu bar, so each can hide or show."));
    auto behaviour = withRole("AXPopUpButton", "Built-in Display behavior");
    auto shownIn = withRole("AXPopUpButton", "Built-in Display shows hidden icons in");
    ASSERT_TRUE(behaviour && shownIn);
    EXPECT_EQ(behaviour->text(), "Hides icons");
    EXPECT_EQ(shownIn->text(), "Same as Panel tab");
    EXPECT_FALSE(shows("Shows every icon, hidden ones too."));

    // Showing every icon stores an entry for this display only, and the bar follows it.
    clearLog();
    driver.press(*behaviour);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Shows all icons"}));
    time.runFor(300ms);
    EXPECT_EQ(hub->settings->displayOverrides.size(), 1u);
    EXPECT_EQ(hub->settings->displayOverrides.at(key), DisplayBehavior::alwaysShowAll);
    EXPECT_TRUE(loggedPrefix("displays: behavior edited, pointer display="));
    EXPECT_TRUE(shows("Shows every icon, hidden ones too."));

    // A place of its own for the hidden icons, then back to the Panel tab's.
    driver.press(*withRole("AXPopUpButton", "Built-in Display shows hidden icons in"));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Row"}));
    time.runFor(300ms);
    EXPECT_EQ(hub->settings->displayRevealTargets.at(key), RevealTarget::row);
    EXPECT_TRUE(logged("panel: layout row for display " + key));
    driver.press(*withRole("AXPopUpButton", "Built-in Display shows hidden icons in"));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Same as Panel tab"}));
    time.runFor(300ms);
    EXPECT_FALSE(hub->settings->displayRevealTargets.contains(key));
    EXPECT_TRUE(logged("panel: layout same as the Panel tab for display " + key));
    EXPECT_EQ(withRole("AXPopUpButton", "Built-in Display shows hidden icons in")->text(), "Same as Panel tab");
}

// The user shows every icon on the only screen and takes it back straight away: the anchor is asked
// on and then off before the first request has run; both run in turn (the first by then holds the
// screen, which collapses again) and the bar ends concealed.
TEST_F(SettingsWindowScenarioTest, ShowingAllIconsAndTakingItBackAtOnceLeavesTheBarConcealed) {
    started();
    hub->showSettingsWindow(SettingsTab::displays);
    time.runFor(300ms);
    clearLog();
    driver.press(*withRole("AXPopUpButton", "Built-in Display behavior"));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Shows all icons"}));
    driver.press(*withRole("AXPopUpButton", "Built-in Display behavior"));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Hides icons"}));
    time.runFor(5s);
    std::vector<std::string> anchor;
    for (const auto& line : lines())
        if (line.starts_with("anchor: ")) anchor.push_back(line);
    EXPECT_EQ(anchor, (std::vector<std::string>{"anchor: on — behavior edited", "anchor: off — behavior edited",
                                                "anchor: on — Hidden out, held [1]", "anchor: off — concealed"}));
    EXPECT_FALSE(hub->coordinatorAnchored());
    EXPECT_TRUE(hub->revealedSections().empty());
    EXPECT_FALSE(hub->transitions().anchor.pendingAnchor.has_value());
}

// Each screen's row carries the name the system gives the screen, in the system's order; a screen
// without a display number keeps its name and picker, which changes nothing.
TEST_F(SettingsWindowScenarioTest, TheDisplaysTabNamesEachScreenAsTheSystemNamesIt) {
    desktop->addDisplay({2, Rect::make(1512, 0, 2560, 1440), 24, 1, "Larkspur 27"});
    desktop->addDisplay({3, Rect::make(4072, 0, 1920, 1080), 24, 1});
    desktop->setScreenNumberMissing(3, true);
    started();
    hub->showSettingsWindow(SettingsTab::displays);
    time.runFor(300ms);
    std::vector<std::string> titles;
    for (auto& view : driver.all())
        if (view.role == "AXStaticText" && (view.label.ends_with("Display") || view.label.starts_with("Larkspur") ||
                                            view.label.starts_with("External Display")))
            titles.push_back(view.label);
    EXPECT_THAT(titles, ::testing::ElementsAre("Built-in Display", "Larkspur 27", "External Display 2"));
    EXPECT_TRUE(withRole("AXPopUpButton", "Larkspur 27 behavior"));
    EXPECT_TRUE(withRole("AXPopUpButton", "Larkspur 27 shows hidden icons in"));
    EXPECT_FALSE(withRole("AXPopUpButton", "External Display 2 shows hidden icons in"));

    auto unnumbered = withRole("AXPopUpButton", "External Display 2 behavior");
    ASSERT_TRUE(unnumbered);
    driver.press(*unnumbered);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Shows all icons"}));
    time.runFor(300ms);
    EXPECT_TRUE(hub->settings->displayOverrides.empty());
    EXPECT_EQ(withRole("AXPopUpButton", "External Display 2 behavior")->text(), "Hides icons");
}

TEST_F(SettingsWindowScenarioTest, AJumpToAPanelRowThatIsNotShownLandsOnOneThatIs) {
    started();
    hub->settings.modify([](SettingsStore& s) {
        s.hiddenIconsIn = RevealTarget::row;
        s.panel.alwaysHidden = PanelOptions::AlwaysHiddenMode::hidden;
    });
    hub->settingsFocusRow.set("panelNames");
    hub->showSettingsWindow(SettingsTab::panel);
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("settings: jump to hiddenIconsIn, y "));
    EXPECT_FALSE(loggedPrefix("settings: jump to panelNames"));

    hub->settings.modify([](SettingsStore& s) { s.hiddenIconsIn = RevealTarget::panel; });
    clearLog();
    hub->settingsFocusRow.set("panelFold");
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("settings: jump to panelAlwaysHidden, y "));
    // A row the panel shows stays the jump's row.
    clearLog();
    hub->settingsFocusRow.set("panelSettingsButton");
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("settings: jump to panelSettingsButton, y "));
}

// The alias field is a plain field on its own rounded chip: around the field's text the picture
// shows the chip's one fill, no bezel or border inside it.
TEST_F(SettingsWindowScenarioTest, AnAliasFieldDrawsOneFrameTheChipAroundIt) {
    started();
    hub->showSettingsWindow(SettingsTab::search);
    time.runFor(200ms);
    hub->openShortcutSettings(ItemID(ItemID::bundle("com.example.meetvia").rosterKey().rawValue()));
    time.runFor(1500ms);  // past the jump to its row and the highlight's fade
    const auto field = withRole("AXTextField", "Alias for Meetvia");
    ASSERT_TRUE(field);
    const Bitmap picture = windowPicture();
    const double y = field->frame.midY();
    const auto chipFill = pixelAt(picture, {field->frame.minX() - 5, y});
    int differing = 0;
    // Left of the field, and along its top and bottom edges above and below its text.
    for (double x = field->frame.minX() - 5; x < field->frame.minX() - 1; x += 0.5)
        if (pixelAt(picture, {x, y}) != chipFill) ++differing;
    for (double x = field->frame.minX(); x < field->frame.maxX(); x += 0.5)
        for (const double at : {field->frame.minY() + 1, field->frame.maxY() - 1})
            if (pixelAt(picture, {x, at}) != chipFill) ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(SettingsWindowScenarioTest, TheSearchTabEditsAnIconsAliasAndShortcutAndTriesTheDemo) {
    started();
    const std::string key = ItemID::bundle("com.example.meetvia").rosterKey().rawValue();
    hub->showSettingsWindow(SettingsTab::search);
    time.runFor(200ms);
    EXPECT_TRUE(loggedPrefix("search demo: active, "));
    EXPECT_TRUE(shows("None yet. Give an icon a word of your own, or a shortcut that opens it from any app."));
    auto reset = withRole("AXButton", "Reset");
    ASSERT_TRUE(reset);
    EXPECT_FALSE(reset->enabled);

    // Asked for from elsewhere (the command bar's actions): listed once, the request taken.
    hub->openShortcutSettings(ItemID(key));
    time.runFor(1500ms);  // past the jump to its row and the highlight's fade
    EXPECT_TRUE(hub->pendingAliasItems.get().empty());
    auto field = withRole("AXTextField", "Alias for Meetvia");
    ASSERT_TRUE(field);
    driver.press(*field);
    time.runFor(100ms);
    driver.type(" mail ");
    driver.key(returnKey, "\r");
    time.runFor(200ms);
    ASSERT_TRUE(hub->settings->itemAliases.contains(key));
    EXPECT_EQ(hub->settings->itemAliases.at(key), "mail");
    // Return again without typing stores nothing more.
    clearLog();
    driver.key(returnKey, "\r");
    time.runFor(100ms);
    EXPECT_EQ(hub->settings->itemAliases.at(key), "mail");

    // An editing shortcut is refused with its words and a log line; another is stored.
    auto recorder = chip("Record shortcut");
    ASSERT_TRUE(recorder);
    driver.press(*recorder);
    time.runFor(100ms);
    driver.key(8, "c", EventFlags::command);
    time.runFor(200ms);
    EXPECT_TRUE(shows("Every app uses ⌘C for editing. Press a different combination."));
    EXPECT_TRUE(logged("settings: shortcut ⌘C for " + key + " refused, an edit shortcut"));
    EXPECT_FALSE(hub->settings->itemHotkeys.contains(key));
    driver.key(5, "g", EventFlags::control | EventFlags::option);
    time.runFor(200ms);
    ASSERT_TRUE(hub->settings->itemHotkeys.contains(key));
    EXPECT_EQ(hub->settings->itemHotkeys.at(key).display, "⌃⌥G");
    EXPECT_FALSE(shows("Every app uses ⌘C for editing. Press a different combination."));

    // The alias is offered as a Try in the findings; it goes to the demo's field.
    auto tryAlias = withRole("AXButton", "Try “mail”");
    ASSERT_TRUE(tryAlias);
    driver.press(*tryAlias);
    time.runFor(300ms);
    EXPECT_EQ(hub->searchDemo().model().state().fieldText, "mail");

    // Removing the row clears both and takes it out of the list (the card brought back into view).
    hub->settingsFocusRow.set("itemShortcuts");
    time.runFor(1500ms);
    driver.press(*withRole("AXButton", "Remove alias and shortcut for Meetvia"));
    time.runFor(200ms);
    EXPECT_FALSE(hub->settings->itemAliases.contains(key));
    EXPECT_FALSE(hub->settings->itemHotkeys.contains(key));
    EXPECT_FALSE(withRole("AXTextField", "Alias for Meetvia"));

    // Leaving the tab ends the demo.
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(100ms);
    EXPECT_FALSE(hub->searchDemo().isOpen());
}

TEST_F(SettingsWindowScenarioTest, ClosingTheLastWindowDeactivatesTheProgramWhileAnotherShowingKeepsItActive) {
    started();
    pressSettingsHotKey();
    ASSERT_TRUE(application->isActive());
    window()->close();
    time.runFor(100ms);
    EXPECT_FALSE(application->isActive());

    hub->onboarding->show(*hub, OnboardingFlow::Mode::intro);
    hub->showSettingsWindow(SettingsTab::general);
    time.runFor(100ms);
    ASSERT_TRUE(application->isActive());
    window()->close();
    time.runFor(100ms);
    EXPECT_TRUE(application->isActive());
}

TEST_F(SettingsWindowScenarioTest, TheSearchHistoryIsResetFromTheSearchTabOnlyWhileItHoldsPicks) {
    started();
    // A pick in the floating command bar is learned.
    driver.key(kKey, "k", RevealFixture::optionCommand);
    time.runFor(200ms);
    driver.type("crate");
    time.runFor(200ms);
    driver.key(returnKey, "\r");
    time.runFor(1s);
    ASSERT_FALSE(hub->commandBar().loadHistory().picks.empty());

    // The row at the pane's foot, brought into view as the settings search brings it.
    hub->settingsFocusRow.set("searchHistory");
    hub->showSettingsWindow(SettingsTab::search);
    time.runFor(1500ms);
    auto reset = withRole("AXButton", "Reset");
    ASSERT_TRUE(reset);
    EXPECT_TRUE(reset->enabled);
    driver.press(*reset);
    time.runFor(200ms);
    EXPECT_TRUE(logged("search: history reset"));
    EXPECT_TRUE(hub->commandBar().loadHistory().picks.empty());
    EXPECT_FALSE(withRole("AXButton", "Reset")->enabled);
}

// With an update on offer the strip stands at the top of the pane and the tab's title under it,
// 22 pt above the first card. Once the strip has scrolled away under the title bar, the title
// stays at the top while the pane goes on under it; scrolled back, it comes down with the strip.
TEST_F(SettingsWindowScenarioTest, TheUpdateStripStandsAboveTheTitleWhichStaysAtTheTopOnceTheStripHasScrolledAway) {
    started();
    // The framework found an update; the shared controller outlives the test.
    UpdateController::shared().didFindValidUpdate(UpdateItem{"9.1", "91", "<p>New</p>", "html", std::nullopt});
    struct Forget {
        ~Forget() { UpdateController::shared().didNotFindUpdate(); }
    } forget;
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    auto strip = textView("Ambrel 9.1 is available.");
    auto title = textView("General");
    ASSERT_TRUE(strip && title);
    EXPECT_LT(strip->frame.maxY() + 14 + 28, title->frame.minY());
    const double restingTitle = title->frame.minY();

    // Down the column under the title, the first card's fill begins 10 + 12 pt below it.
    const Bitmap picture = windowPicture();
    const double x = title->frame.minX() + 20;
    const auto under = pixelAt(picture, {x, title->frame.maxY() + 1});
    double cardTop = 0;
    for (double y = title->frame.maxY() + 1; y < title->frame.maxY() + 80 && !cardTop; y += 0.5)
        if (pixelAt(picture, {x, y}) != under) cardTop = y;
    EXPECT_NEAR(cardTop - title->frame.maxY(), 22, 1);

    // Scrolled a little, the header goes up with the strip.
    auto launch = switchNamed("Launch at login");
    ASSERT_TRUE(launch);
    driver.scroll(*launch, 0, -10);
    time.runFor(100ms);
    EXPECT_NEAR(textView("General")->frame.minY(), restingTitle - 10, 0.5);
    // Past the strip (as far as the pane goes), the title stays 10 pt under the title bar while
    // the rows go on up under it, and down again.
    driver.scroll(*launch, 0, -290);
    time.runFor(300ms);
    EXPECT_NEAR(textView("General")->frame.minY() - windowTop(), 28 + 10, 0.5);
    const double scrolledRow = switchNamed("Launch at login")->frame.minY();
    EXPECT_LT(scrolledRow, launch->frame.minY() - 100);
    driver.scroll(*switchNamed("Launch at login"), 0, 20);
    time.runFor(300ms);
    EXPECT_NEAR(textView("General")->frame.minY() - windowTop(), 28 + 10, 0.5);
    EXPECT_NEAR(switchNamed("Launch at login")->frame.minY(), scrolledRow + 20, 0.5);
    // Back at the top, under the strip again.
    driver.scroll(*textView("General"), 0, 1000);
    time.runFor(300ms);
    EXPECT_NEAR(textView("General")->frame.minY(), restingTitle, 0.5);
}

// The Menu Bar tab's header names what does not fit in the bar beside the tab's title, whole, while
// the window is wide enough for it; the title and the Apply button keep their places.
TEST_F(SettingsWindowScenarioTest, TheFullBarNoticeReadsWholeInTheMenuBarTabsHeader) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    driver.press(*sidebarRow("Menu Bar"));
    time.runFor(300ms);
    for (const char* notice : {"Made room for the chevron", "The chevron doesn't fit"}) {
        SCOPED_TRACE(notice);
        hub->chevronYielded.set(notice[0] == 'M' ? std::vector<ItemID>{ItemID::status("app.vesk9.Trelis", "Separator")}
                                                 : std::vector<ItemID>{});
        hub->overflowNoticeCount.set(notice[0] == 'M' ? 0 : 3);
        hub->chevronTrapped.set(notice[0] != 'M');
        time.runFor(300ms);
        driver.waitForIdle();  // the drawing check: no text cut short beside a spacer
        auto shown = textView(notice);
        auto title = textView("Menu Bar");
        ASSERT_TRUE(shown && title);
        // Whole: at least as wide as the same words set alone.
        EXPECT_GE(shown->frame.width(), 12 * 0.4 * std::string_view(notice).size());
        EXPECT_NEAR(shown->frame.midY(), title->frame.midY(), 8);
    }
    hub->overflowNoticeCount.set(0);
    hub->chevronTrapped.set(false);
}

// The full-bar notice fades in and out with a 0.2 s ease-out: a moment after the count changes
// its words stand part of the way, a little later all of the way (or gone).
TEST_F(SettingsWindowScenarioTest, TheFullBarNoticeFadesInAndOutWithAShortEaseOut) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    driver.press(*sidebarRow("Menu Bar"));
    time.runFor(300ms);
    ASSERT_FALSE(textView("3 icons don't fit"));
    hub->overflowNoticeCount.set(3);
    time.runFor(300ms);
    const auto words = textView("3 icons don't fit");
    ASSERT_TRUE(words);
    const Rect frame = words->frame;
    // How much darker than the header's ground the words' pixels are, all told.
    const auto ink = [&](const Bitmap& picture) {
        const auto ground = pixelAt(picture, {frame.maxX() + 4, frame.midY()});
        long total = 0;
        for (double y = frame.minY(); y < frame.maxY(); y += 0.5)
            for (double x = frame.minX(); x < frame.maxX(); x += 0.5) {
                const auto p = pixelAt(picture, {x, y});
                total += std::max(0, int{ground[1]} - int{p[1]});
            }
        return total;
    };
    const long shown = ink(windowPicture());
    ASSERT_GT(shown, 1000);
    const auto fadesTo = [&](int count, long from, long to) {
        SCOPED_TRACE(count);
        hub->overflowNoticeCount.set(count);
        time.runFor(50ms);
        const long midway = ink(windowPicture());
        EXPECT_GT(midway, std::min(from, to) + shown / 10) << "on its way";
        EXPECT_LT(midway, std::max(from, to) - shown / 10) << "not there yet";
        time.runFor(300ms);
        EXPECT_NEAR(ink(windowPicture()), to, shown / 20);
    };
    hub->overflowNoticeCount.set(0);
    time.runFor(300ms);
    fadesTo(3, 0, shown);
    fadesTo(0, shown, 0);
}

// The Menu Bar tab's header stands on one baseline: the 22 pt title, the small overflow notice
// beside it and the Apply bar's texts, by their frames and by the ink of the words.
TEST_F(SettingsWindowScenarioTest, TheMenuBarTabsHeaderStandsOnTheTitlesBaseline) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    driver.press(*sidebarRow("Menu Bar"));
    time.runFor(300ms);
    hub->overflowNoticeCount.set(3);
    time.runFor(300ms);
    driver.waitForIdle();
    const auto title = baselineOf("Menu Bar");
    const auto notice = baselineOf("3 icons don't fit");
    const auto separator = baselineOf("Separator");
    ASSERT_TRUE(title && notice && separator);
    EXPECT_NEAR(*notice, *title, 0.5);
    EXPECT_NEAR(*separator, *title, 0.5);
    const Bitmap picture = windowPicture();
    const auto titleInk = inkBottom(picture, "Menu Bar"), noticeInk = inkBottom(picture, "3 icons don't fit");
    ASSERT_TRUE(titleInk && noticeInk);
    EXPECT_NEAR(*noticeInk, *titleInk, 1);
    hub->overflowNoticeCount.set(0);
}

// The Displays tab's "Show hidden icons in" line: the words and the picker's face share a baseline.
TEST_F(SettingsWindowScenarioTest, TheDisplaysDetailLineStandsOnOneBaseline) {
    started();
    hub->showSettingsWindow(SettingsTab::displays);
    time.runFor(300ms);
    driver.waitForIdle();
    const auto words = baselineOf("Show hidden icons in");
    const auto face = baselineOf("Same as Panel tab");
    ASSERT_TRUE(words && face);
    EXPECT_NEAR(*face, *words, 0.25);
    const Bitmap picture = windowPicture();
    const auto wordsInk = inkBottom(picture, "Show hidden icons in"), faceInk = inkBottom(picture, "Same as Panel tab");
    ASSERT_TRUE(wordsInk && faceInk);
    EXPECT_NEAR(*faceInk, *wordsInk, 1);
}

// Wheeled to its end, the Search tab's pane runs under the pinned header: the header's background
// covers it, so the first card's title, standing under the header now, does not show through.
TEST_F(SettingsWindowScenarioTest, ThePinnedHeaderCoversTheCardTitleScrolledUnderIt) {
    showScrollingSearchTab();
    const auto headerFrame = [&]() -> std::optional<Rect> {
        std::optional<Rect> found;
        const std::function<void(const PlacedView&)> walk = [&](const PlacedView& view) {
            // The header's outermost view: the tallest that carries its id.
            if (view.identity.find(std::string("#") + SettingsShell::headerID) != std::string::npos &&
                (!found || view.frame.height() > found->height()))
                found = view.frame;
            for (const auto& child : view.children) walk(child);
        };
        walk(window()->content().laidOut());
        return found;
    };
    // Wheeled until the card title stands under the header, its letters' feet below the header's
    // title.
    auto row = textView("Search the menu bar");
    ASSERT_TRUE(row);
    for (int turn = 0; turn < 6; ++turn) {
        const PlacedView* words = placedText("What it finds");
        const auto pinned = headerFrame();
        ASSERT_TRUE(words && pinned);
        const double left = words->frame.maxY() - (pinned->maxY() - 6);
        if (std::abs(left) < 1) break;
        driver.scroll(*row, 0, -left);
        time.runFor(300ms);
        driver.waitForIdle();
    }
    const auto header = headerFrame();
    const PlacedView* hidden = placedText("What it finds");
    ASSERT_TRUE(header && hidden);
    // The card title stands under the header, its lower part below the header title's baseline
    // (no letter of "Search" reaches below it).
    const PlacedView* title = placedText("Search");
    ASSERT_TRUE(title);
    const double titleBaseline = title->frame.minY() + title->text.firstBaseline;
    ASSERT_GT(hidden->frame.maxY(), titleBaseline + 6);
    ASSERT_LT(hidden->frame.maxY(), header->maxY());
    const Bitmap picture = windowPicture();
    const double scale = picture.width / window()->frame().width();
    // Over those parts of its letters the header shows at most their blur: no sharp step between
    // two neighbouring pixels, as the edges of letters seen through it would make.
    int sharpest = 0;
    for (int y = int((titleBaseline + 2) * scale); y < int(hidden->frame.maxY() * scale); ++y)
        for (int x = int(hidden->frame.minX() * scale); x + 1 < int(hidden->frame.maxX() * scale); ++x) {
            const auto p = picture.pixel(x, y), q = picture.pixel(x + 1, y);
            sharpest = std::max({sharpest, std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
        }
    EXPECT_LE(sharpest, 4);
}

// The header's material is there only while the header is pinned: it fades in when the pane
// scrolls under it and out when the pane comes back to the top. A clear material kept while the
// header rests would blur what lies under it again for every frame of anything moving there (the
// About icon's trails redraw the window sixty times a second while they move).
TEST_F(SettingsWindowScenarioTest, TheHeadersMaterialComesWithThePinAndGoesWhenThePaneIsBackAtTheTop) {
    showScrollingSearchTab();
    // The header's material as the window shows it now: its opacity there, none without one.
    const auto material = [&]() -> std::optional<double> {
        std::optional<double> found;
        const std::function<void(const PlacedView&, double, bool)> walk = [&](const PlacedView& view, double opacity, bool inHeader) {
            opacity *= view.opacity;
            inHeader = inHeader || view.identity.find(std::string("#") + SettingsShell::headerID) != std::string::npos;
            if (inHeader && std::holds_alternative<ViewNode::MaterialFill>(view.source.content().node)) found = opacity;
            for (const auto& child : view.children) walk(child, opacity, inHeader);
        };
        walk(window()->content().laidOut(), 1, false);
        return found;
    };
    EXPECT_FALSE(material());
    auto row = textView("Search the menu bar");
    ASSERT_TRUE(row);
    // The header's picture, right of its title: only its background shows there.
    const auto headerPicture = [&] {
        const PlacedView* title = placedText("Search");
        EXPECT_TRUE(title);
        if (!title) return Bitmap{};
        const Rect frame = window()->frame();
        const Rect area = Rect::make(title->frame.maxX() + 20, title->frame.minY(), frame.width() - title->frame.maxX() - 40,
                                     title->frame.height());
        return SimCompositor::composeWindow(*desktop, window()->window(), area).value_or(Bitmap{});
    };
    const Bitmap open = headerPicture();
    ASSERT_FALSE(open.isEmpty());
    driver.scroll(*row, 0, -120);
    time.runFor(60ms);
    ASSERT_TRUE(material());
    EXPECT_GT(*material(), 0.1);
    EXPECT_LT(*material(), 0.9);
    time.runFor(300ms);
    driver.waitForIdle();
    EXPECT_EQ(material(), 1.0);
    EXPECT_NE(headerPicture(), open) << "the material shows";

    row = textView("Search the menu bar");
    ASSERT_TRUE(row);
    driver.scroll(*row, 0, 400);
    time.runFor(60ms);
    ASSERT_TRUE(material()) << "on its way out";
    EXPECT_GT(*material(), 0.1);
    EXPECT_LT(*material(), 0.9);
    time.runFor(300ms);
    driver.waitForIdle();
    EXPECT_FALSE(material());
    EXPECT_EQ(headerPicture(), open);
}

// One turn of the wheel that takes a row's title under the header pins the header: the header's
// material, fading in, covers the title from the first frame on; the drawing checks the driver
// runs after the turn read it as covered, not as two texts drawn over each other.
TEST_F(SettingsWindowScenarioTest, ATitleScrolledUnderThePinningHeaderInOneTurnIsCovered) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    const auto title = placedText("Launch at login");
    const auto header = placedText("General");
    ASSERT_TRUE(title && header);
    // The header goes up with the pane by its 28 pt gap, then stays.
    const double under = title->frame.minY() - header->frame.minY() + 28 - 4;
    auto row = textView("Launch at login");
    ASSERT_TRUE(row);
    driver.scroll(*row, 0, -under);
    const PlacedView* scrolled = placedText("Launch at login");
    ASSERT_TRUE(scrolled);
    ASSERT_TRUE(placedText("General"));
    EXPECT_LT(scrolled->frame.minY(), placedText("General")->frame.maxY()) << "under the header's title";
    time.runFor(300ms);
    driver.waitForIdle();
}

// A sidebar row lights up faintly under the pointer and goes back when it leaves; the selected
// row keeps its own fill.
TEST_F(SettingsWindowScenarioTest, ASidebarRowLightsUpUnderThePointer) {
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    auto behavior = sidebarRow("Behavior");
    auto general = sidebarRow("General");
    ASSERT_TRUE(behavior && general);
    // Inside each row, right of its title.
    const Point inBehavior{behavior->frame.maxX() - 6, behavior->frame.midY()};
    const Point inGeneral{general->frame.maxX() - 6, general->frame.midY()};
    const Point away{behavior->frame.maxX() - 6, behavior->frame.maxY() + 200};
    driver.moveTo(away);
    const Bitmap resting = windowPicture();
    driver.hover(*behavior);
    time.runFor(100ms);
    const Bitmap hovered = windowPicture();
    const auto before = pixelAt(resting, inBehavior), lit = pixelAt(hovered, inBehavior);
    // The primary colour at 6 %: a little darker on the light sidebar.
    EXPECT_LT(lit[2], before[2]);
    EXPECT_GE(before[2] - lit[2], 8);
    EXPECT_LE(before[2] - lit[2], 20);
    driver.moveTo(away);
    time.runFor(100ms);
    EXPECT_EQ(pixelAt(windowPicture(), inBehavior), before);

    const auto selected = pixelAt(resting, inGeneral);
    driver.hover(*general);
    time.runFor(100ms);
    EXPECT_EQ(pixelAt(windowPicture(), inGeneral), selected);
}

// A pick in the floating command bar while the Search tab shows is learned there and then: Reset
// turns on without the tab being shown again.
TEST_F(SettingsWindowScenarioTest, APickInTheFloatingBarTurnsResetOnWhileTheSearchTabShows) {
    started();
    hub->settingsFocusRow.set("searchHistory");
    hub->showSettingsWindow(SettingsTab::search);
    time.runFor(1500ms);
    ASSERT_TRUE(withRole("AXButton", "Reset"));
    EXPECT_FALSE(withRole("AXButton", "Reset")->enabled);

    // The search hot key goes to the tab's own demo while its field has the keyboard: the floating
    // bar comes from the status menu.
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron && clickStatusItem(*chevron->item, true));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Search…"}));
    time.runFor(300ms);
    ASSERT_TRUE(hub->commandBar().isOpen());
    driver.type("crate");
    time.runFor(200ms);
    driver.key(returnKey, "\r");
    time.runFor(1s);
    ASSERT_FALSE(hub->commandBar().loadHistory().picks.empty());
    ASSERT_TRUE(window());
    EXPECT_TRUE(withRole("AXButton", "Reset")->enabled);
}

// The Add menu offers each icon not listed yet with its picture beside its name; the system's
// items, drawn from symbols, come without one. Choosing one lists it.
TEST_F(SettingsWindowScenarioTest, TheAddMenuShowsEachIconsPictureBesideItsName) {
    started();
    hub->settingsFocusRow.set("itemShortcuts");
    hub->showSettingsWindow(SettingsTab::search);
    time.runFor(1500ms);
    auto add = withRole("AXPopUpButton", "Add an icon…");
    ASSERT_TRUE(add);
    // A borderless menu: its face stands on the card's own ground, no bezel around it.
    const Bitmap picture = windowPicture();
    const auto ground = pixelAt(picture, {add->frame.minX() - 6, add->frame.midY()});
    for (Point inside : {Point{add->frame.minX() + 0.5, add->frame.minY() + 0.5}, Point{add->frame.maxX() - 0.5, add->frame.minY() + 0.5},
                         Point{add->frame.minX() + 0.5, add->frame.maxY() - 0.5}, Point{add->frame.midX(), add->frame.minY() + 0.5}})
        EXPECT_EQ(pixelAt(picture, inside), ground) << inside.x << "," << inside.y;
    driver.press(*add);
    const Menu* menu = application->openMenu();
    ASSERT_TRUE(menu);
    const MenuItem* crateship = menu->find("Crateship");
    const MenuItem* wifi = nullptr;
    for (const auto& item : menu->items)
        if (item.title == "Wi-Fi" || item.title == "WiFi") wifi = &item;
    ASSERT_TRUE(crateship && wifi);
    ASSERT_TRUE(crateship->image);
    EXPECT_NE(crateship->image->kind, Image::Kind::symbol);
    EXPECT_EQ(crateship->image->size, (Size{18, 18}));
    EXPECT_FALSE(wifi->image);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Crateship"}));
    time.runFor(300ms);
    EXPECT_TRUE(withRole("AXTextField", "Alias for Crateship"));
}

// The Panel tab sends a waiting jump on after it is first drawn, on the next turn; a window closed
// in the same turn takes the pane with it, and that work then finds nothing (the sanitizers
// watch the freed pane).
TEST_F(SettingsWindowScenarioTest, AWindowClosedInTheTurnThePanelTabFirstShowsLeavesItsWaitingWorkNothingToReach) {
    started();
    hub->settingsFocusRow.set("panelNames");
    hub->showSettingsWindow(SettingsTab::panel);
    ASSERT_TRUE(window());
    window()->close();
    time.runFor(1s);
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(loggedPrefix("settings: jump to hiddenIconsIn"));
    // The next window sends the jump on as before.
    hub->settingsFocusRow.set("panelNames");
    hub->showSettingsWindow(SettingsTab::panel);
    time.runFor(1s);
    EXPECT_TRUE(loggedPrefix("settings: jump to "));
}

// The spacing row: two steps up the slider from the system's default name the preset, Reset and
// Apply come on, and Apply writes the system's pair and asks to reopen the settings on Behavior.
TEST_F(SettingsWindowScenarioTest, TheSpacingSliderAndApplyWriteTheSystemsSpacing) {
    started();
    hub->settingsFocusRow.set("iconSpacing");
    hub->showSettingsWindow(SettingsTab::behavior);
    time.runFor(1500ms);
    EXPECT_TRUE(shows("Default · 16 pt"));
    auto apply = withRole("AXButton", "Apply");
    ASSERT_TRUE(apply);
    EXPECT_FALSE(apply->enabled);
    auto slider = withRole("AXSlider", "Space between icons");
    ASSERT_TRUE(slider);
    for (int step = 0; step < 2; ++step) {
        desktop->accessibility().performAction(withRole("AXSlider", "Space between icons")->element, "AXIncrement");
        driver.waitForIdle();
    }
    EXPECT_TRUE(shows("Wide · 24 pt"));
    EXPECT_TRUE(withRole("AXButton", "Reset to default")->enabled);
    ASSERT_TRUE(withRole("AXButton", "Apply")->enabled);
    driver.press(*withRole("AXButton", "Apply"));
    time.runFor(300ms);
    EXPECT_TRUE(logged("spacing: applied 24 — spacing=24 padding=16"));
    EXPECT_EQ(desktop->preferences().copyValue(IconSpacingApplier::globalDomain, std::string(IconSpacing::spacingKey)),
              std::optional<DefaultsValue>(std::int64_t{24}));
    EXPECT_EQ(hub->environment().defaults->string("trelis.reopenSettingsAfterRelaunch"), std::optional<std::string>("Behavior"));
}

// Without Screen Recording the dimmed animation styles say why when the pointer rests on them;
// the note under them, which says it already, shows no tooltip.
TEST_F(SettingsWindowScenarioTest, WithoutScreenRecordingOnlyTheAnimationStylesCarryTheTooltip) {
    started();
    desktop->captures().setGranted(false);
    hub->refreshScreenRecordingGranted();
    pressSettingsHotKey();
    driver.press(*sidebarRow("Behavior"));
    time.runFor(300ms);
    constexpr std::string_view why = "Needs Screen Recording. Ambrel animates the icons over a picture of the menu bar.";
    const auto tooltipOver = [&](Point at) {
        driver.moveTo(at);
        time.runFor(1500ms);
        const bool shown = textView(why).has_value();
        driver.moveTo({at.x, at.y + 600});
        time.runFor(500ms);
        return shown;
    };
    auto fade = withRole("AXButton", "Fade");
    ASSERT_TRUE(fade);
    EXPECT_TRUE(tooltipOver({fade->frame.midX(), fade->frame.midY()}));
    auto note = textView("Each style needs Screen Recording. Without it, macOS slides the icons its own way.");
    ASSERT_TRUE(note);
    EXPECT_FALSE(tooltipOver({note->frame.midX(), note->frame.midY()}));
}

// The chevron menu's mock-up sits on the demo like a real menu: a faint light rim inside its edge
// and a soft shadow under it.
TEST_F(SettingsWindowScenarioTest, TheChevronMenuMockUpCastsASoftShadowUnderIt) {
    started();
    hub->settingsFocusRow.set("chevronMenu");
    hub->showSettingsWindow(SettingsTab::behavior);
    time.runFor(2s);
    std::optional<FoundView> last;
    for (int i = 0; auto row = driver.findIdentifier("chevronMenu.row." + std::to_string(i)); ++i) last = row;
    ASSERT_TRUE(last);
    const double middle = last->frame.midX(), beside = last->frame.minX() - 60;
    const Bitmap picture = windowPicture();
    const auto lightness = [&](Point at) {
        const auto p = pixelAt(picture, at);
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    // Down from the last row through the menu's own ground to where it ends.
    double edge = last->frame.maxY() + 1;
    const double ground = lightness({middle, edge});
    while (edge < last->frame.maxY() + 16 && lightness({middle, edge + 0.5}) > ground - 20) edge += 0.5;
    // Right under the menu, against the demo's ground well beside it at the same height.
    EXPECT_LT(lightness({middle, edge + 1}), lightness({beside, edge + 1}) - 30) << "the shadow falls under the menu";
    EXPECT_LT(lightness({middle, edge + 1}), lightness({middle, edge + 12}) - 20) << "and fades away from it";
}

// The reveal-target cards: the selected one rises on a light shadow; under the pointer another
// card's fill deepens from 4 % to 8 % of the text colour, and no more.
TEST_F(SettingsWindowScenarioTest, TheSelectedRevealCardCastsAShadowAndAHoveredOneDeepensItsFill) {
    started();
    hub->settings.modify([](SettingsStore& s) { s.hiddenIconsIn = RevealTarget::panel; });
    hub->showSettingsWindow(SettingsTab::panel);
    time.runFor(500ms);
    auto selected = driver.findIdentifier("revealTarget.panel"), other = driver.findIdentifier("revealTarget.row");
    ASSERT_TRUE(selected && other);
    driver.moveTo({other->frame.maxX() + 200, other->frame.maxY() + 300});
    time.runFor(300ms);
    Bitmap picture = windowPicture();
    const auto lightness = [&](Point at) {
        const auto p = pixelAt(picture, at);
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    // Just under each card's bottom edge, at its middle.
    EXPECT_LT(lightness({selected->frame.midX(), selected->frame.maxY() + 1.5}),
              lightness({other->frame.midX(), other->frame.maxY() + 1.5}) - 3)
        << "only the selected card casts a shadow";
    // Inside the other card, left of its sketch, where only its fill shows; the window's ground
    // between the cards.
    const Point inside{other->frame.minX() + 3, other->frame.midY()};
    const Point ground{other->frame.minX() - 5, other->frame.midY()};
    const double groundLight = lightness(ground), resting = lightness(inside);
    driver.moveTo({other->frame.midX(), other->frame.midY()});
    time.runFor(300ms);
    picture = windowPicture();
    const double hovered = lightness(inside);
    // 4 % of the text colour at rest, 8 % under the pointer: twice as deep, not three times.
    EXPECT_GT(groundLight - resting, 4);
    EXPECT_NEAR(groundLight - hovered, 2 * (groundLight - resting), 2);
}

// A tile's popover in the Menu Bar tab belongs to the settings window: with an accent other than
// the system's blue chosen on the General tab, the popover's link is drawn in that accent.
TEST_F(SettingsWindowScenarioTest, ATilesPopoverDrawsItsLinkInTheChosenAccent) {
    // The accent store lives as long as the process: the choice goes back whatever happens here.
    struct Kept {
        AccentChoice choice = AccentStore::shared().choice.get();
        ~Kept() { AccentStore::shared().setChoice(choice); }
    } kept;
    started();
    pressSettingsHotKey();
    ASSERT_NE(window(), nullptr);
    driver.press(*sidebarRow("General"));
    time.runFor(300ms);
    const auto green = withRole("AXButton", "Green");
    ASSERT_TRUE(green);
    driver.click({green->frame.midX(), green->frame.midY()});
    time.runFor(1s);
    ASSERT_EQ(AccentStore::shared().choice.get(), AccentChoice::green);

    driver.press(*sidebarRow("Menu Bar"));
    time.runFor(1s);
    driver.waitForIdle();
    std::optional<FoundView> boxwell;
    for (const auto& view : driver.all())
        if (view.identifier == "trelis.tile.status:com.example.boxwell::BoxwellItem" && view.role == "AXStaticText") boxwell = view;
    ASSERT_TRUE(boxwell);
    // On the tile's icon, above its name.
    driver.click({boxwell->frame.midX(), boxwell->frame.minY() - 20});
    time.runFor(300ms);
    const auto link = withRole("AXButton", "Add a shortcut…");
    ASSERT_TRUE(link) << "the popover is open";

    // The screen over the link; its ink's pixel nearest the accent's tone in either appearance.
    const Bitmap drawn =
        SimCompositor::compose(*desktop, {.displayID = 1, .area = link->frame, .scale = 2, .width = 0, .height = 0, .excluded = {}})
            .value_or(Bitmap{});
    ASSERT_GT(drawn.width, 0);
    const auto distance = [](const std::array<std::uint8_t, 4>& p, std::uint32_t tone) {
        return std::max({std::abs(int(p[0]) - int(tone & 0xFF)), std::abs(int(p[1]) - int((tone >> 8) & 0xFF)),
                         std::abs(int(p[2]) - int((tone >> 16) & 0xFF))});
    };
    int nearest = 255;
    for (const std::uint32_t tone : {AccentStore::shared().accent(ColourScheme::light), AccentStore::shared().accent(ColourScheme::dark)})
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) nearest = std::min(nearest, distance(drawn.pixel(x, y), tone));
    EXPECT_LE(nearest, 12) << "the link is drawn in the chosen accent";
    driver.key(escapeKey, "\x1b");
    time.runFor(300ms);
    EXPECT_FALSE(withRole("AXButton", "Add a shortcut…"));
}

} // namespace
} // namespace trelis::test

