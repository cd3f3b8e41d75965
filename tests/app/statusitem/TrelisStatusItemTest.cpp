/*
 * These tests drive the program's chevron status item on a simulated desktop with virtual time.
 * Clicks are handed straight to the chevron's own handlers, virtual time then runs so the hub can
 * finish its reveal or conceal, and the result is read from the hub's sections, the bar, the
 * button's image and the log. The update-dot tests go through the shared update controller and
 * also sample a composed picture of the bar. That controller and the accent store are shared by
 * the whole process, so tests that change them put them back.
 */
#include "app/support/AppFixture.h"

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/statusitem/StatusMenu.h"
#include "Trelis/settings/AccentStore.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/updates/UpdateController.h"
#include "sim/SimCompositor.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class TrelisStatusItemTest : public AppFixture {
protected:
    // The order matters: storing assignments marks the applications already running as known, so
    // the bar must stand first, and the hub must start after both. Each stored section gets one
    // application, which lets a test tell a plain reveal from one that includes alwaysHidden.
    void SetUp() override {
        buildRealisticBar();
        storeAssignments({{"com.example.meetvia", Section::hidden}, {"com.example.tunnelo", Section::alwaysHidden}});
        startHub();
        time.runFor(2s);
        chevron = hub->statusItem.get();
        ASSERT_TRUE(chevron);
    }

    StatusItemClick click(EventType type, std::uint64_t flags = 0) {
        StatusItemClick c;
        c.type = type;
        c.button = type == EventType::rightMouseUp ? MouseButton::right
                   : type == EventType::otherMouseUp ? MouseButton::center
                                                     : MouseButton::left;
        c.modifierFlags = flags;
        // The click lands in the middle of the chevron as it stands now; without a frame the
        // location keeps its default.
        auto frame = chevron->buttonScreenFrame();
        if (frame) c.location = {frame->midX(), frame->midY()};
        return c;
    }

    // A second owner beside the hub, so the object outlives its removal from the bar until a test
    // resets it.
    std::shared_ptr<TrelisStatusItem> chevron;
};

TEST_F(TrelisStatusItemTest, SitsOnTheBarUnderItsAutosaveName) {
    EXPECT_TRUE(chevronOnBar());
    EXPECT_EQ(chevron->item->autosaveName(), "Trelis.StatusItem");
    EXPECT_EQ(chevron->item->button()->accessibilityTitle(), "Trelis.StatusItem");
    auto frame = chevron->buttonScreenFrame();
    ASSERT_TRUE(frame);
    // The display is 982 pt high with a 24 pt bar and the origin is at the bottom left, so the bar
    // starts at 958.
    EXPECT_GT(frame->minY(), 900);  // screen coordinates: the bar is at the top
    EXPECT_EQ(chevron->item->button()->image()->symbolName, "chevron.compact.left");
}

TEST_F(TrelisStatusItemTest, LeftClicksToggleAndOptionBringsOutAlwaysHidden) {
    chevron->clicked(click(EventType::leftMouseUp));
    time.runFor(2s);
    EXPECT_EQ(hub->revealedSections(), std::set<Section>{Section::hidden});
    EXPECT_TRUE(onBar("com.example.meetvia"));
    EXPECT_EQ(chevron->item->button()->image()->symbolName, "chevron.compact.right");
    // The whole line must match, not a prefix; type=2 is the left mouse-up.
    EXPECT_TRUE(logged("statusItem clicked: type=2 option=false count=1 double=false"));

    chevron->clicked(click(EventType::leftMouseUp));
    time.runFor(2s);
    EXPECT_TRUE(hub->rehide->state.isConcealed());
    EXPECT_FALSE(onBar("com.example.meetvia"));

    chevron->clicked(click(EventType::leftMouseUp, EventFlags::option));
    time.runFor(2s);
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden, Section::alwaysHidden}));
    EXPECT_TRUE(onBar("com.example.tunnelo"));
}

TEST_F(TrelisStatusItemTest, ADoubleClickAddsAlwaysHiddenWhenAskedFor) {
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.doubleClickForAlwaysHidden = true; });
    chevron->clicked(click(EventType::leftMouseUp));
    // The click carries no count of its own, so the 200 ms gap alone makes the pair: the line
    // below still says count=1, yet double=true.
    time.runFor(200ms);
    chevron->clicked(click(EventType::leftMouseUp));
    EXPECT_TRUE(logged("statusItem clicked: type=2 option=false count=1 double=true"));
    time.runFor(3s);
    EXPECT_EQ(hub->revealedSections(), (std::set<Section>{Section::hidden, Section::alwaysHidden}));
    // With the time of the last click cleared, a third click has nothing to pair with.
    EXPECT_FALSE(chevron->lastLeftClickAt.has_value());
}

TEST_F(TrelisStatusItemTest, ARightClickOpensTheStatusMenuUnderTheChevron) {
    chevron->clicked(click(EventType::rightMouseUp));
    time.runFor(10ms);
    ASSERT_NE(application->openMenu(), nullptr);
    EXPECT_EQ(application->openMenu()->items.front().title, "Search…");
    auto frame = chevron->buttonScreenFrame();
    EXPECT_EQ(application->openMenuLocation()->x, frame->minX());
    application->dismissMenu();
    time.runFor(10ms);
    EXPECT_TRUE(ConcealGhostOverlay::menuClosedAt.has_value());
}

TEST_F(TrelisStatusItemTest, TheFaceIsSetOncePerChange) {
    // Starting the hub has already set images, so the count is compared with this value and not
    // with zero.
    auto before = chevron->imagesSet;
    chevron->applyImage();
    chevron->applyImage();
    EXPECT_EQ(chevron->imagesSet, before);
    hub->accessibilityChanged(false);
    EXPECT_TRUE(chevron->warning);
    EXPECT_EQ(chevron->imagesSet, before + 1);
    // The system recolours a template image to suit the bar; the warning face must keep its own
    // colours.
    EXPECT_FALSE(chevron->item->button()->image()->isTemplate);
    EXPECT_EQ(chevron->faceKey(), "chevron false true");
    EXPECT_TRUE(logged("ax: trusted=false"));
}

TEST_F(TrelisStatusItemTest, DraggingTheChevronOffSwitchesItOffOnce) {
    // Stands for the system hiding the item, as it does when the user drags it off the bar.
    chevron->item->systemSetVisible(false);
    time.runFor(100ms);
    EXPECT_FALSE(hub->settings->showStatusItem);
    EXPECT_EQ(hub->statusItem.get(), nullptr);
    EXPECT_EQ(countLogged("status: chevron dragged off the bar → hide Trelis icon"), 1);
    EXPECT_FALSE(chevronOnBar());

    // Showing it again through the settings makes a fresh chevron; removing that one is no drag-off.
    hub->settings.modify([](SettingsStore& s) { s.showStatusItem = true; });
    // Changing the settings does not touch the bar; this call does, and the new chevron exists as
    // soon as it returns.
    hub->applySettings();
    ASSERT_TRUE(hub->statusItem.get());
    time.runFor(100ms);
    EXPECT_TRUE(chevronOnBar());
    hub->settings.modify([](SettingsStore& s) { s.showStatusItem = false; });
    hub->applySettings();
    time.runFor(100ms);
    // The count from the real drag is still 1, so removal through the settings was not taken for
    // another.
    EXPECT_EQ(countLogged("status: chevron dragged off the bar"), 1);
}

TEST_F(TrelisStatusItemTest, MiddleClicksFollowTheSetting) {
    auto frame = chevron->buttonScreenFrame();
    ASSERT_TRUE(frame);
    Point inside{frame->midX(), frame->midY()};
    EXPECT_FALSE(chevron->handleMiddleClick(inside));  // setting "nothing"

    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.middleClick = MiddleClickReveal::both; });
    hub->applySettings();
    time.runFor(2s);  // the settings pass reads the bar again and conceals first
    EXPECT_TRUE(chevron->middleClickMonitors);
    // A point 50 pt past the right edge is refused even with the setting on.
    EXPECT_FALSE(chevron->handleMiddleClick({frame->maxX() + 50, frame->midY()}));
    EXPECT_TRUE(chevron->handleMiddleClick(inside));
    EXPECT_TRUE(logged("statusItem middle-click → show alwaysHidden+hidden"));
    time.runFor(2s);
    frame = chevron->buttonScreenFrame();  // the icons that came out moved the chevron
    ASSERT_TRUE(frame);
    EXPECT_TRUE(chevron->handleMiddleClick({frame->midX(), frame->midY()}));
    EXPECT_TRUE(logged("statusItem middle-click → conceal alwaysHidden+hidden"));
}

// The update framework tells the shared update controller what it found, as it does after a check.
class UpdateDotTest : public TrelisStatusItemTest {
protected:
    void TearDown() override { learn(std::nullopt); }  // the shared controller outlives the test

    static void learn(std::optional<std::string> version) {
        auto& updates = UpdateController::shared();
        if (version) updates.didFindValidUpdate(UpdateItem{*version, "99", "<p>New</p>", "html", std::nullopt});
        else updates.didNotFindUpdate();
    }

    // The pixel of the bar's picture at the middle of where the dot goes: 3 pt in from the top-right
    // corner of the chevron, 5 pt across; {blue, green, red, alpha}.
    std::array<std::uint8_t, 4> dotPixel() {
        // Asks the hub and not the fixture's own pointer, so a chevron made later in the test is
        // the one sampled. With no chevron on the bar the pixel comes back all zero.
        auto shown = hub->statusItem.get();
        auto key = shown ? statusBar->desktopKey(*shown->item) : std::nullopt;
        auto frame = key ? desktop->frameOnMain(*key) : std::nullopt;
        if (!frame) return {};
        SimCompositor::Request request;
        request.displayID = 1;
        request.area = Rect::make(frame->minX(), 0, frame->width(), 24);
        request.scale = 2;
        auto picture = SimCompositor::compose(*desktop, request);
        if (!picture) return {};
        // The dot's middle is 3 + 2.5 = 5.5 pt from the right and from the top. At scale 2 a 30 pt
        // wide chevron gives column (30 - 5.5) * 2 = 49, and the row is 11.
        return picture->pixel(static_cast<int>((frame->width() - 5.5) * 2), 11);
    }

    // The pixel shows the person's accent (not the system's blue): BGRA against 0xAARRGGBB.
    static bool isAccent(std::array<std::uint8_t, 4> pixel) {
        const std::uint32_t accent = AccentStore::shared().accent(ColourScheme::light);
        // Only the low byte of the shifted accent counts, and a channel may differ by up to 11:
        // for 0x33 (51), 40 to 62 pass.
        const auto near = [](int a, std::uint32_t b) { return std::abs(a - static_cast<int>(b & 0xFF)) < 12; };
        return near(pixel[2], accent >> 16) && near(pixel[1], accent >> 8) && near(pixel[0], accent);
    }
    static StatusButtonDot accentDot() { return {5, 3, AccentStore::shared().accent(ColourScheme::light)}; }
};

TEST_F(UpdateDotTest, AnUpdateFoundPutsOneDotOnTheChevronAndUpToDateTakesItAway) {
    // Both checks must fail before an update is known, or their passing later would prove nothing.
    EXPECT_FALSE(chevron->item->button()->accentDot());
    EXPECT_FALSE(isAccent(dotPixel()));

    learn("2.2");
    time.runFor(100ms);
    EXPECT_EQ(chevron->item->button()->accentDot(), accentDot());
    EXPECT_TRUE(isAccent(dotPixel()));
    auto shownAs = statusBar->desktopKey(*chevron->item);

    // A newer version while the dot shows leaves the one dot where it is.
    learn("2.3");
    time.runFor(100ms);
    EXPECT_EQ(chevron->item->button()->accentDot(), accentDot());
    // The same desktop key means the item was kept, not replaced.
    EXPECT_EQ(statusBar->desktopKey(*chevron->item), shownAs);

    learn(std::nullopt);
    time.runFor(100ms);
    EXPECT_FALSE(chevron->item->button()->accentDot());
    EXPECT_FALSE(chevron->updateDot);
    EXPECT_FALSE(isAccent(dotPixel()));
}

// Another accent picked while the dot shows: the dot takes its tone at once.
TEST_F(UpdateDotTest, TheDotFollowsTheAccentThePersonPicks) {
    auto& accent = AccentStore::shared();
    const AccentChoice before = accent.choice.get();
    learn("2.2");
    time.runFor(100ms);
    ASSERT_TRUE(isAccent(dotPixel()));
    // Whatever tone the first accent draws; it serves only to show that the pixel changes.
    const auto purple = dotPixel();
    // Picks a choice that differs from the present one whichever that is, so the change is real.
    accent.setChoice(before == AccentChoice::green ? AccentChoice::orange : AccentChoice::green);
    time.runFor(100ms);
    EXPECT_EQ(chevron->item->button()->accentDot(), accentDot());
    EXPECT_TRUE(isAccent(dotPixel()));
    EXPECT_NE(dotPixel(), purple);
    accent.setChoice(before);
}

TEST_F(UpdateDotTest, AChevronMadeWhileAnUpdateWaitsShowsTheDot) {
    hub->settings.modify([](SettingsStore& s) { s.showStatusItem = false; });
    hub->applySettings();
    // Drops the fixture's hold too, so the old chevron is not kept alive from here.
    chevron.reset();
    learn("2.2");  // no chevron to carry it: nothing happens
    time.runFor(100ms);
    EXPECT_EQ(hub->statusItem.get(), nullptr);

    hub->settings.modify([](SettingsStore& s) { s.showStatusItem = true; });
    hub->applySettings();
    time.runFor(2s);
    ASSERT_TRUE(hub->statusItem.get());
    // Nothing was announced after this chevron was made, so it took the dot from what the
    // controller already knew.
    EXPECT_TRUE(hub->statusItem.get()->item->button()->accentDot());
    EXPECT_TRUE(isAccent(dotPixel()));
}

TEST_F(TrelisStatusItemTest, MenuAnchorHangsUnderTheBarOfThePointersDisplay) {
    Point anchor = chevron->menuAnchor({700, 500});
    EXPECT_EQ(anchor.x, 700);
    // The pointer's height of 500 plays no part: the anchor is the bar's lower edge, 958.
    EXPECT_EQ(anchor.y, 982 - 24);
    // A point on no display still gets an anchor, with its x unchanged.
    Point nowhere = chevron->menuAnchor({-50, -50});
    EXPECT_EQ(nowhere.x, -50);
}

} // namespace
} // namespace trelis::test
