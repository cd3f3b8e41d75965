// Live mode on the simulated desktop, started through the program's own assembly, on virtual time:
// entering with a pill, handing the bar over to a reveal, bringing Hidden out and back, standing
// down, leaving for want of a pill, and meeting a full-screen application.

#include "app/live/LiveModeFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "Trelis/extras/MediaControls.h"
#include "sim/SimCaptures.h"
#include "sim/SimMediaDevices.h"
#include "sim/SimWindowServer.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class LiveModeScenarioTest : public LiveModeFixture {};

TEST_F(LiveModeScenarioTest, EntersWithAPillWhileTheHiddenIconsStayUnderTheCover) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    EXPECT_FALSE(live().entering);
    // In order: wanted, covers up, the assertion goes, live.
    const long wanted = indexOf("livemirror: activities running — wanted true");
    const long covers = indexOf("livemirror: covers up at ");
    const long lift = indexOf("lift: the assertion goes for live mode — Live Activities back");
    const long isLive = indexOf("livemirror: live at ");
    ASSERT_GE(wanted, 0);
    EXPECT_LT(wanted, covers);
    EXPECT_LT(covers, lift);
    EXPECT_LT(lift, isLive);
    EXPECT_TRUE(loggedPrefix("livemirror: covers up at ") && loggedPrefix("livemirror: live at "));

    // The pill and the Hidden icons are in the real bar; a live cover stands over the Hidden ones.
    EXPECT_TRUE(onBar("com.example.parcelo.pill"));
    EXPECT_TRUE(hiddenOut());
    ASSERT_EQ(live().sides.size(), 1u);
    ASSERT_TRUE(live().sides[0].cover);
    ASSERT_TRUE(live().lastChevron);
    EXPECT_LT(live().sides[0].coverMaxX, live().lastChevron->minX());
    EXPECT_EQ(live().lastChevron->minX(), chevronFrame()->minX());
    EXPECT_TRUE(ConcealGhostOverlay::liveCoversUp);
    EXPECT_TRUE(hub->transitions().liveModeActive);
    EXPECT_TRUE(hub->liftHoldsBar());
    EXPECT_FALSE(hub->isRevealed());
    // The pill's name is handed to the Live Activities extra.
    EXPECT_EQ(hub->liveActivityNames.get(), std::vector<std::string>{"com.example.parcelo"});

    // The loop keeps turning without a word while nothing changes.
    clearLog();
    time.runFor(5s);
    EXPECT_FALSE(loggedPrefix("livemirror: exit"));
    EXPECT_FALSE(loggedPrefix("livemirror: waiting to enter"));
}

// macOS's own audio and video pill mirrored under the covers: the hub learns that it survives the
// concealing assertion on this system.
TEST_F(LiveModeScenarioTest, MirroringMacOSsOwnPillRecordsThatItSurvivesTheAssertion) {
    SimItemSpec spec;
    spec.pid = desktop->agentPID();
    spec.shape = SimItemSpec::Shape::agentItem;
    spec.identifier = "av-module-pill-camera";
    spec.width = 40;
    const SimItemKey system = desktop->addItem(spec);
    SimPill pill;
    pill.texts.push_back({"On air", Rect::make(8, 4, 28, 16), 0, std::nullopt});
    desktop->pills.set(system, std::move(pill));
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(logged("livemirror: macOS's own pill is mirrored here")) << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(hub->liveMirrorsSystemPill.get());
    EXPECT_TRUE(logged("ostraits: systemPillSurvivesAssertion is true on this macOS — live mode is mirroring it"));
    EXPECT_EQ(hub->osTraits->known(OSTraits::Trait::systemPillSurvivesAssertion), true);
}

TEST_F(LiveModeScenarioTest, AClickOnTheBarHandsTheBarOverAndLiveModeComesBackAfterTheRehide) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    clearLog();

    click(700, 10);
    time.runFor(1s);
    EXPECT_TRUE(logged("livemirror: reveal(click) — the bar goes to the normal reveal, pill and mirror away, cover up"));
    EXPECT_TRUE(logged("livemirror: hold released — the reveal's assertion is the swap"));
    EXPECT_TRUE(logged("livemirror: reveal landed — live mode is off until the re-hide"));
    EXPECT_TRUE(loggedPrefix("livemirror: hand-over cover down at "));
    EXPECT_FALSE(live().isActive);
    EXPECT_FALSE(ConcealGhostOverlay::liveCoversUp);
    EXPECT_TRUE(hub->isRevealed());
    EXPECT_TRUE(hiddenOut());
    // While the bar is out live mode waits, and says why once.
    time.runFor(2s);
    EXPECT_EQ(countLogged("livemirror: waiting to enter — the bar is out"), 1);

    clearLog();
    click(400, 600);  // a click elsewhere conceals
    time.runFor(6s);
    EXPECT_TRUE(hub->rehide->state.isConcealed());
    EXPECT_TRUE(loggedPrefix("livemirror: live at "));
    EXPECT_TRUE(live().isActive);
}

// The reveal takes the bar: live mode lets its hold on the assertion go, and the old covers come down once the bar is quiet, the one of a display that shows all its icons
// only after the Always Hidden icons there have faded.
TEST_F(LiveModeScenarioTest, AClickThatTakesTheBarReleasesTheHoldAndTheCoversComeDownOnceTheBarIsQuiet) {
    liveWithASecondDisplayShowingAll();
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    clearLog();

    click(700, 10);
    time.runFor(4s);
    // A display that always shows all its icons keeps the reveal anchored: the assertion comes
    // back in a swap of its own.
    const long released = indexOf("livemirror: hold released — anchored, the assertion goes back in a swap of its own");
    const long landed = indexOf("livemirror: reveal landed — live mode is off until the re-hide");
    const long handedDown = indexOf("livemirror: hand-over cover down at ");
    const long held = indexOf("livemirror: show-all display cover held for the Always Hidden icons' fade — gone at ");
    const long shownDown = indexOf("livemirror: show-all display cover down at ");
    ASSERT_GE(released, 0) << ::testing::PrintToString(liveLines());
    EXPECT_LT(released, landed);
    EXPECT_LT(landed, handedDown);
    EXPECT_LT(handedDown, held);
    EXPECT_LT(held, shownDown);
    EXPECT_FALSE(live().isActive);
    EXPECT_TRUE(hub->isRevealed());
}

// The anchor holds Hidden out on the real bar of a display that shows all its icons: its picture
// is taken up to its «, of the bare bar, so the cover carries no picture of the Hidden icons that
// stand there (they come and go under the anchor), while the concealing display stays covered.
TEST_F(LiveModeScenarioTest, UnderTheAnchorADisplayThatShowsAllIsPicturedUpToItsChevronFromTheBareBar) {
    liveWithASecondDisplayShowingAll();
    // The bar's icons moved as the assertion went: the anchor comes on.
    ASSERT_TRUE(runUntil([this] { return hub->transitions().anchor.anchored; }, 10s));
    clearLog();
    desktop->changeSpace();  // the pictures are retaken
    time.runFor(6s);
    ASSERT_TRUE(loggedPrefix("livemirror: retake — bar bare at ")) << ::testing::PrintToString(liveLines());
    ASSERT_TRUE(hub->transitions().anchor.anchored);
    ASSERT_TRUE(live().isActive);
    ASSERT_EQ(live().sides.size(), 2u);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
    const auto& showing = live().sides[1];
    ASSERT_TRUE(showing.showsAll && showing.runEdge && showing.picture && live().lastChevron);
    const double shift = showing.screen.frame.maxX() - live().sides[0].screen.frame.maxX();
    const double chevron = live().lastChevron->minX() + shift;
    // The cover ends at the Hidden icons; its picture reaches on to the «.
    EXPECT_LT(showing.coverMaxX, *showing.runEdge);
    const auto& picture = *showing.picture;
    EXPECT_GE(picture.windowFrame.maxX(), chevron - 1.5);
    // Where the Hidden icons stand, the picture shows the bare bar: no ink of an icon.
    const double scale = picture.image->width / picture.windowFrame.width();
    int ink = 0;
    const int until = std::min(picture.image->width, static_cast<int>((chevron - 1 - picture.windowFrame.minX()) * scale));
    for (int x = static_cast<int>((*showing.runEdge - picture.windowFrame.minX()) * scale); x < until; ++x)
        for (int y = 0; y < picture.image->height; ++y) {
            const auto p = picture.image->pixel(x, y);
            if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++ink;
        }
    EXPECT_EQ(ink, 0);
}

TEST_F(LiveModeScenarioTest, AHoverBringsHiddenOutUnderLiveModeAndLeavingTheBarBringsItBack) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();

    move(800, 400);
    move(800, 10);
    time.runFor(2s);
    EXPECT_TRUE(loggedPrefix("livemirror: reveal(hover) — Hidden out under live mode on display(s) [1] in "));
    EXPECT_FALSE(loggedPrefix("livemirror: reveal(hover) — the bar goes to the normal reveal"));
    ASSERT_TRUE(live().hiddenOut);
    EXPECT_EQ(live().hiddenOut->displays, std::set<std::uint32_t>{1});
    // Only the Hidden icons show: the Always Hidden one stays under the cover.
    EXPECT_EQ(concealedIconsShowing(), (std::vector<std::string>{"com.example.meetvia", "com.example.crateship"}));
    EXPECT_TRUE(live().isActive);
    EXPECT_TRUE(hub->isRevealed());  // the chevron shows the revealed face
    EXPECT_FALSE(loggedPrefix("effect reveal"));  // no normal reveal ran
    // The walk found where the Hidden icons stand; this bar keeps them right of the cover.
    ASSERT_TRUE(live().sides[0].runEdge);
    EXPECT_EQ(*live().sides[0].runEdge, std::min(desktop->frameOnMain(keys.at("com.example.meetvia"))->minX(),
                                                 desktop->frameOnMain(keys.at("com.example.crateship"))->minX()));

    // Hidden goes back once the pointer has been away from the bar for the rehide delay.
    move(800, 500);
    time.runFor(toDuration(Seconds(hub->settings->rehideDelay + 1.5)));
    EXPECT_TRUE(logged("livemirror: Hidden back under the covers (the pointer left the bar)"));
    EXPECT_FALSE(live().hiddenOut);
    EXPECT_FALSE(hub->isRevealed());
    EXPECT_TRUE(live().isActive);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

TEST_F(LiveModeScenarioTest, EveryPillTurnedOffStandsDownUntilOneIsBackOn) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    hub->settings.modify([](SettingsStore& s) { s.hiddenLiveActivities = {"com.example.parcelo"}; });
    hub->applySettings();
    EXPECT_TRUE(logged("livemirror: pills turned off [com.example.parcelo]"));
    time.runFor(9s);
    EXPECT_FALSE(loggedPrefix("livemirror: every pill is turned off"));
    time.runFor(3s);
    EXPECT_TRUE(logged("livemirror: every pill is turned off for 10s [com.example.parcelo] — it stands down until "
                       "another activity starts or one of those is turned back on"));
    EXPECT_TRUE(logged("livemirror: exit — every pill is turned off"));
    EXPECT_TRUE(live().pillsOff);
    EXPECT_FALSE(live().wanted);
    time.runFor(2s);
    EXPECT_TRUE(logged("livemirror: idle — loop, order keeper and observers stopped"));
    EXPECT_FALSE(live().isActive);

    clearLog();
    hub->settings.modify([](SettingsStore& s) { s.hiddenLiveActivities = {}; });
    hub->applySettings();
    time.runFor(6s);
    EXPECT_TRUE(logged("livemirror: a pill turned off is back on — the stand-down ends"));
    EXPECT_TRUE(loggedPrefix("livemirror: live at "));
    EXPECT_TRUE(live().isActive);
}

TEST_F(LiveModeScenarioTest, NoPillLeavesLiveModeAndHoldsOffLongerEachTime) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    desktop->removeItem(keys.at("com.example.parcelo.pill"));
    // The hold-off doubles from a minute to a cap of ten; playback ends each one early without
    // resetting the count.
    for (int holdOff : {60, 120, 240, 480, 600, 600}) {
        clearLog();
        time.runFor(20s);
        ASSERT_TRUE(logged("livemirror: no pill to mirror for 10s — leaving live mode, not trying again for " +
                           std::to_string(holdOff) + "s"))
            << holdOff;
        EXPECT_TRUE(logged("livemirror: exit — no pill to mirror"));
        EXPECT_TRUE(logged("livemirror: waiting to enter — no pill was found last time — holding off (a new activity or "
                           "playback ends the hold-off)"));
        desktop->postNowPlayingChanged();
        time.runFor(100ms);
        EXPECT_TRUE(logged("livemirror: playback changed — the hold-off for no pill ends"));
    }
    // A new activity starts the ladder again.
    clearLog();
    addPill("com.example.flightly");
    report(2);
    time.runFor(6s);
    EXPECT_TRUE(loggedPrefix("livemirror: live at "));
    EXPECT_EQ(live().emptyStrikes, 0);
}

TEST_F(LiveModeScenarioTest, AFullScreenAppTakesTheCoverDownAtOnceAndLiveModeWaitsForTheBar) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    const auto player = desktop->launch({0, "com.example.cinemo", "Cinemo", "/Applications/Cinemo.app",
                                         "/Applications/Cinemo.app/Contents/MacOS/Cinemo", true});
    desktop->enterFullScreen(player, 1);
    time.runFor(500ms);
    EXPECT_TRUE(logged("livemirror: no bar drawn on display 1 — a full-screen app has it, or it hides itself"));
    EXPECT_TRUE(logged("livemirror: display 1 cover down at once — no bar drawn there (seen)"));
    time.runFor(3s);
    EXPECT_TRUE(logged("livemirror: exit — no bar drawn on display 1 (a full-screen app)"));
    EXPECT_TRUE(logged("livemirror: waiting to enter — no bar drawn on display 1 (a full-screen app)"));
    EXPECT_FALSE(live().isActive);

    clearLog();
    desktop->leaveFullScreen(player);
    time.runFor(1s);
    EXPECT_TRUE(logged("livemirror: every bar is drawn again"));
    EXPECT_TRUE(logged("livemirror: waiting to enter — display 1's bar is back with the Space — waiting 2s for it to stay"));
    time.runFor(6s);
    EXPECT_TRUE(loggedPrefix("livemirror: live at "));
}

TEST_F(LiveModeScenarioTest, AnUnreadableWindowListKeepsTheLastReadingAndTheCover) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    desktop->windowServer().setListReadable(false);
    desktop->changeSpace();  // a fresh reading at once
    time.runFor(5s);
    EXPECT_FALSE(loggedPrefix("livemirror: no bar drawn on display"));
    EXPECT_FALSE(loggedPrefix("livemirror: exit"));
    EXPECT_TRUE(live().isActive);
    ASSERT_FALSE(live().sides.empty());
    EXPECT_TRUE(live().sides[0].cover);
    desktop->windowServer().setListReadable(true);
}

TEST_F(LiveModeScenarioTest, TheSettingTurnedOffLeavesAndGoesIdle) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    hub->settings.modify([](SettingsStore& s) { s.showLiveActivities = false; });
    hub->applySettings();
    time.runFor(3s);
    EXPECT_TRUE(logged("livemirror: the setting turned off"));
    EXPECT_TRUE(logged("livemirror: exit — setting turned off"));
    EXPECT_EQ(countLogged("livemirror: exit — "), 1);
    EXPECT_EQ(countLogged("livemirror: exit done in "), 1);
    const long back = indexOf("livemirror: assertion back at ");
    const long coverDown = indexOf("livemirror: exit cover ");
    EXPECT_GE(back, 0);
    EXPECT_LT(back, coverDown);
    EXPECT_TRUE(logged("livemirror: idle — loop, order keeper and observers stopped"));
    EXPECT_FALSE(ConcealGhostOverlay::liveCoversUp);
    EXPECT_FALSE(onBar("com.example.meetvia"));
}

TEST_F(LiveModeScenarioTest, HiddensExtrasJoinTheBarUnderTheCoversOnlyWhileTheAssertionIsDown) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    EXPECT_EQ(countLogged("extras: Hidden's extras join the bar under live mode's covers"), 1);
    EXPECT_FALSE(logged("extras: live mode's hold ends"));
    // Leaving live mode takes the assertion back, and the hold with it; once.
    hub->settings.modify([](SettingsStore& s) { s.showLiveActivities = false; });
    hub->applySettings();
    time.runFor(3s);
    ASSERT_FALSE(live().isActive);
    EXPECT_EQ(countLogged("extras: live mode's hold ends"), 1);
    EXPECT_LT(indexOf("livemirror: exit — "), indexOf("extras: live mode's hold ends"));
}

// The camera going live starts live mode (the system's indicator is one of its pills), whose
// assertion going down lets the system's indicator back on the bar. While live mode has the bar
// that indicator does not count as shown: the own camera extra stays on the bar rather than step
// aside for it.
TEST_F(LiveModeScenarioTest, UnderLiveModeTheCameraExtraDoesNotStepAsideForTheSystemsIndicator) {
    addSystemItem("com.apple.menuextra.audiovideo", 19);
    ExtraItemSpec camera;
    camera.id = "5B0E2C71-9A3D-4F6E-8C12-00000000CA3E";
    camera.kind = ExtraKind::cameraMicIndicator;
    storeExtras({camera}, {}, true);
    started();
    ASSERT_FALSE(onBar("com.apple.menuextra.audiovideo"));
    const auto manager = std::dynamic_pointer_cast<MediaControls>(hub->extras);
    ASSERT_TRUE(manager);
    const auto item = manager->item(camera.id);
    ASSERT_TRUE(item);
    clearLog();

    desktop->mediaDevices().setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, true);
    ASSERT_TRUE(runUntil([&] { return live().isActive; }));
    time.runFor(5s);
    ASSERT_TRUE(onBar("com.apple.menuextra.audiovideo"));
    EXPECT_TRUE(item->isVisible());
    EXPECT_FALSE(loggedPrefix("extras: Trelis.CameraMic → hide"));
}

class LiveModeStartTest : public LiveModeFixture {};

// Each blocking reason, as the loop logs it once while it waits.
TEST_F(LiveModeStartTest, TheFirstBlockingReasonIsLoggedOnce) {
    enum class Arrange { noGrant, developerSwitch, everyDisplayShowsAll };
    struct Case {
        const char* name;
        Arrange arrange;
        std::string reason;
    };
    const Case cases[] = {
        {"no grant", Arrange::noGrant, "no Screen Recording"},
        {"developer switch", Arrange::developerSwitch, "no Screen Recording"},
        {"every display shows all", Arrange::everyDisplayShowsAll,
         "no display conceals — every display shows all its icons"},
    };
    started();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        desktop->captures().setGranted(each.arrange != Arrange::noGrant);
        UserDefaults::standard()->set("trelis.debug.withoutScreenRecording", each.arrange == Arrange::developerSwitch);
        hub->settings.modify([&](SettingsStore& s) {
            s.displayTemplate =
                each.arrange == Arrange::everyDisplayShowsAll ? DisplayBehavior::alwaysShowAll : DisplayBehavior::collapse;
        });
        clearLog();
        report(1);
        time.runFor(3s);
        EXPECT_EQ(countLogged("livemirror: waiting to enter — " + each.reason), 1);
        EXPECT_FALSE(live().isActive);
        report(0);
        time.runFor(1s);
        live().lastBlockedWhy.clear();
    }
    desktop->captures().setGranted(true);
    UserDefaults::standard()->set("trelis.debug.withoutScreenRecording", false);
}

TEST_F(LiveModeStartTest, AHoldOffWinsOverAMissingGrantAndANewActivityEndsIt) {
    started();
    desktop->captures().setGranted(false);
    report(1);
    time.runFor(1s);
    EXPECT_TRUE(logged("livemirror: waiting to enter — no Screen Recording"));
    live().retryNotBefore = WallClock::now() + 60s;
    live().holdOffWhy = "held";
    time.runFor(1s);
    EXPECT_TRUE(logged("livemirror: waiting to enter — held"));
    clearLog();
    report(2);  // a new activity ends the hold-off
    time.runFor(1s);
    EXPECT_TRUE(logged("livemirror: waiting to enter — no Screen Recording"));
    desktop->captures().setGranted(true);
}

TEST_F(LiveModeStartTest, StrikeAbortsHoldOffLongerEachTimeUpToTwoMinutes) {
    started();
    for (int holdOff : {5, 10, 20, 40, 80, 120, 120}) {
        time.runTask(live().abortEnter("cover won't crop on display 1", false, true), 10s);
        EXPECT_EQ(live().holdOffWhy, "the last start was called off (cover won't crop on display 1) — holding off " +
                                         std::to_string(holdOff) + "s (a new activity ends the hold-off)");
    }
    const auto why = live().holdOffWhy;
    time.runTask(live().abortEnter("a reveal came first", false, false), 10s);
    EXPECT_EQ(live().holdOffWhy, why);
    EXPECT_EQ(live().abortStrikes, 7);
}

// The capture service cannot list what is on screen: the entry is refused without a strike, and
// the loop's next turn enters.
TEST_F(LiveModeStartTest, AFailedShareableContentReadRefusesTheEntryWithoutHoldingOff) {
    started();
    desktop->captures().failNextContentFetch();
    report(1);
    time.runFor(6s);
    EXPECT_EQ(countLogged("livemirror: enter refused — no chevron or no shareable content"), 1);
    EXPECT_FALSE(loggedPrefix("livemirror: enter aborted"));
    EXPECT_EQ(live().abortStrikes, 0);
    EXPECT_TRUE(live().holdOffWhy.empty());
    EXPECT_TRUE(loggedPrefix("livemirror: live at "));
    EXPECT_TRUE(live().isActive);
}

TEST(LiveMirrorFullScreenWindow, FillsADisplayOnlyWhenEveryEdgeIsCoveredByAnotherProcess) {
    const Rect display = Rect::make(0, 0, 1512, 982);
    auto window = [](Rect bounds, std::int32_t pid, std::optional<double> alpha, std::optional<std::int32_t> layer) {
        WindowInfo info;
        info.bounds = bounds;
        info.ownerPID = pid;
        info.alpha = alpha;
        info.layer = layer;
        return info;
    };
    struct Case {
        const char* name;
        WindowInfo entry;
        bool fills;
    };
    const Case cases[] = {
        {"0.5 pt inside every edge", window(Rect::make(0.5, 0.5, 1511, 981), 7, 1.0, 0), true},
        {"1.5 pt inside one edge", window(Rect::make(1.5, 0, 1510.5, 982), 7, 1.0, 0), false},
        {"own process", window(display, 1, 1.0, 0), false},
        {"alpha 0.01", window(display, 7, 0.01, 0), false},
        {"no alpha given", window(display, 7, std::nullopt, 0), true},
        {"another level", window(display, 7, 1.0, 3), false},
        {"no level", window(display, 7, 1.0, std::nullopt), false},
    };
    for (const auto& each : cases)
        EXPECT_EQ(LiveMirror::isFullScreenWindow(each.entry, display, 1), each.fills) << each.name;
}

} // namespace
} // namespace trelis::test
