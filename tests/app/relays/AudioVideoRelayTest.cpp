// A click of the own camera and microphone extra relayed to the system's indicator, through the
// program's assembly on the simulated desktop: the blink lets the concealed indicator back, its
// press opens the panel, and the bar is walked until it settles. The relay's own cases are asked of
// the hub directly.

#include "app/support/AppFixture.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/MediaControls.h"
#include "Trelis/relays/AudioVideoPress.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "sim/SimDemoBar.h"
#include "sim/SimMediaDevices.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class AudioVideoRelay : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        indicator = SimDemoBar::addSystemItem(*desktop, "com.apple.menuextra.audiovideo", 19, 30);
    }

    void start() {
        startHub();
        time.runFor(3s);
        clearLog();
    }

    std::optional<bool> relay(std::vector<std::string> patterns = AudioVideoPress::audioVideoPatterns()) {
        return time.runTask(hub->relayAudioVideoPress(std::move(patterns), Point{1200, 12}), 30s);
    }

    std::string dump() const {
        std::string out;
        for (const auto& line : lines())
            if (line.starts_with("audiovideo:")) out += line + "\n";
        return out;
    }

    static ExtraItemSpec cameraExtra() {
        ExtraItemSpec spec;
        spec.id = "0D3A6B2E-4F1C-4C8B-9E27-00000000C0DE";
        spec.kind = ExtraKind::cameraMicIndicator;
        return spec;
    }

    // Starts with the camera extra on a system whose own pill stays out under the program's
    // assertion, and no indicator of Control Center's on the bar.
    ExtraItemSpec startBesideASystemPillThatSurvives() {
        UserDefaults::standard()->set("trelis.debug.osTrait.systemPillSurvivesAssertion", true);
        desktop->removeItem(indicator);
        const auto camera = cameraExtra();
        storeExtras({camera});
        start();
        return camera;
    }
    // The camera goes live, so the camera extra comes out on the bar.
    std::shared_ptr<StatusItem> cameraComesOut(const ExtraItemSpec& camera) {
        desktop->mediaDevices().setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, true);
        auto manager = std::dynamic_pointer_cast<MediaControls>(hub->extras);
        if (!manager || !time.runUntil([&] { return manager->item(camera.id)->isVisible(); }, 10s)) return nullptr;
        time.runFor(1s);
        clearLog();
        return manager->item(camera.id);
    }
    int privacyPaneOpenings() const {
        return static_cast<int>(std::ranges::count(services.urlOpener.openedURLs(),
                                                   std::string("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera")));
    }

    SimItemKey indicator = 0;
};

TEST_F(AudioVideoRelay, AClickOnTheCameraExtraBringsTheIndicatorBackAndItsPressOpensThePanel) {
    const auto camera = cameraExtra();
    storeExtras({camera});
    start();
    ASSERT_GT(desktop->activeAssertionCount(), 0);
    ASSERT_FALSE(desktop->isOnBar(indicator));
    const auto button = cameraComesOut(camera);
    ASSERT_TRUE(button);

    ASSERT_TRUE(clickStatusItem(*button));
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("audiovideo: press 1 → panel in "); }, 30s)) << dump();
    EXPECT_TRUE(desktop->audioVideoPanel().has_value());
    EXPECT_TRUE(loggedPrefix("audiovideo: audiovideo back at ")) << dump();
    EXPECT_TRUE(hub->audioVideoRelayActive.get());  // until the bar settles
    EXPECT_EQ(hub->audioVideoRelayGeneration.get(), 1);
    EXPECT_EQ(privacyPaneOpenings(), 0) << "the relay reached the indicator";

    ASSERT_TRUE(time.runUntil([&] { return !hub->audioVideoRelayActive.get(); }, 5s));
    EXPECT_FALSE(hub->clockBlinkInFlight.get());
    EXPECT_TRUE(loggedPrefix("audiovideo: bar ")) << dump();
    EXPECT_GT(desktop->activeAssertionCount(), 0);  // taken back

    // A click while the pressed panel is open only forgets it: no second relay, no pane.
    ASSERT_TRUE(clickStatusItem(*button));
    time.runFor(3s);
    EXPECT_EQ(hub->audioVideoRelayGeneration.get(), 1);
    EXPECT_EQ(privacyPaneOpenings(), 0);
    EXPECT_FALSE(hub->audioVideoPress->audioVideoPressDebounce()) << "the click forgot the panel";
}

// On a system whose own pill stays out under the program's assertion, the camera extra waits
// 0.7 s for that pill before it comes out. The microphone going live half a second in has Control
// Center walked again (no pill yet), and the pill comes out just after: the end of the wait asks
// afresh instead of taking that cached "no", so the extra never comes out beside the pill.
TEST_F(AudioVideoRelay, TheSystemsPillComingOutLateInTheCamerasWaitKeepsTheCameraExtraOff) {
    const auto camera = startBesideASystemPillThatSurvives();
    auto manager = std::dynamic_pointer_cast<MediaControls>(hub->extras);
    ASSERT_TRUE(manager);
    ASSERT_FALSE(manager->item(camera.id)->isVisible());

    desktop->mediaDevices().setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, true);
    time.runFor(550ms);
    ASSERT_FALSE(manager->item(camera.id)->isVisible()) << "the wait for the system's pill";
    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInMicrophone, true);
    time.runFor(50ms);
    SimItemSpec pill;
    pill.pid = desktop->agentPID();
    pill.shape = SimItemSpec::Shape::agentItem;
    pill.identifier = "av-module-pill-camera";
    desktop->addItem(pill);
    time.runFor(1s);
    EXPECT_FALSE(manager->item(camera.id)->isVisible());
    EXPECT_FALSE(loggedPrefix("extras: Trelis.CameraMic → show"));
    EXPECT_TRUE(hub->audioVideoPillShowing());
}

// The camera extra stands on the bar when, long after the camera went live, the system's own pill
// comes out. Nothing else changes until the user leaves System Settings and the bar is walked for
// what changed there: the walk finds the pill among the bar's items, and the extra steps aside.
TEST_F(AudioVideoRelay, TheSystemsPillFoundByALaterWalkTakesTheCameraExtraAway) {
    const auto camera = startBesideASystemPillThatSurvives();
    const auto button = cameraComesOut(camera);
    ASSERT_TRUE(button);
    time.runFor(5s);
    ASSERT_TRUE(button->isVisible());

    SimItemSpec pill;
    pill.pid = desktop->agentPID();
    pill.shape = SimItemSpec::Shape::agentItem;
    pill.identifier = "av-module-pill-camera";
    desktop->addItem(pill);
    time.runFor(2s);
    ASSERT_TRUE(button->isVisible()) << "nothing has walked the bar yet";
    clearLog();
    auto settingsApp = desktop->launch({0, "com.apple.systempreferences", "System Settings",
                                        "/System/Applications/System Settings.app", std::nullopt, true});
    desktop->deactivate(settingsApp);
    time.runFor(3s);
    ASSERT_TRUE(logged("bar: left System Settings, walking for icons it added or removed"));
    EXPECT_TRUE(loggedPrefix("extras: Trelis.CameraMic → hide")) << dump();
    EXPECT_FALSE(button->isVisible()) << "the extra beside the system's own pill";
    EXPECT_TRUE(hub->audioVideoPillShowing());
}

TEST_F(AudioVideoRelay, AClickOnTheCameraExtraWithNoIndicatorToReachOpensThePrivacyPane) {
    desktop->removeItem(indicator);
    const auto camera = cameraExtra();
    storeExtras({camera});
    start();
    const auto button = cameraComesOut(camera);
    ASSERT_TRUE(button);
    ASSERT_TRUE(clickStatusItem(*button));
    ASSERT_TRUE(time.runUntil([&] { return privacyPaneOpenings() == 1; }, 30s)) << dump();
    EXPECT_TRUE(loggedPrefix("audiovideo: no AV Controls/audiovideo in the bar after ")) << dump();
}

TEST_F(AudioVideoRelay, APressWhileABlinkIsInFlightIsIgnoredAndCountsAsHandled) {
    start();
    hub->clockBlinkInFlight.set(true);
    EXPECT_EQ(relay(), true);
    EXPECT_TRUE(logged("audiovideo: blink in flight — press ignored"));
    EXPECT_FALSE(desktop->audioVideoPanel().has_value());
    EXPECT_EQ(hub->audioVideoRelayGeneration.get(), 0);
    hub->clockBlinkInFlight.set(false);
}

TEST_F(AudioVideoRelay, APanelThatNeverOpensIsPressedTwiceThenReportedAsFailure) {
    struct Case {
        std::optional<AXError> refusal;
        std::string outcome;
    };
    for (const auto& [refusal, outcome] : {Case{std::nullopt, "sent"}, Case{AXErrorCode::cannotComplete, "refused (AXError -25204)"}}) {
        SCOPED_TRACE(outcome);
        if (!hub) start();
        clearLog();
        desktop->audioVideoPressOpensPanel = false;
        if (refusal) desktop->accessibilityPressRefusals[indicator] = *refusal;
        EXPECT_EQ(relay(), false) << dump();
        EXPECT_TRUE(logged("audiovideo: press 1 " + outcome + ", no panel")) << dump();
        EXPECT_TRUE(logged("audiovideo: press 2 " + outcome + ", no panel")) << dump();
        ASSERT_TRUE(time.runUntil([&] { return !hub->audioVideoRelayActive.get(); }, 5s));
    }
}

TEST_F(AudioVideoRelay, AMissingIndicatorIsLookedForASecondThenGivenUp) {
    desktop->removeItem(indicator);
    start();
    EXPECT_EQ(relay(), false);
    EXPECT_TRUE(loggedPrefix("audiovideo: no AV Controls/audiovideo in the bar after ")) << dump();
}

TEST_F(AudioVideoRelay, TheControlCenterCheckSeesTheIndicatorOnlyOnTheBarAndReusesItsAnswerHalfASecond) {
    start();
    auto& check = *hub->audioVideoPress;
    ASSERT_FALSE(desktop->isOnBar(indicator));  // concealed with the hidden section
    EXPECT_FALSE(check.controlCenterShowsAudioVideo());

    desktop->tearDownAssertions();
    ASSERT_TRUE(time.runUntil([&] { return desktop->isOnBar(indicator); }, 2s));
    check.forgetVisibilityAnswer();
    EXPECT_TRUE(check.controlCenterShowsAudioVideo());
    EXPECT_TRUE(hub->audioVideoPillShowing());

    desktop->removeItem(indicator);
    EXPECT_TRUE(check.controlCenterShowsAudioVideo()) << "the answer of the last walk, for half a second";
    time.runFor(600ms);
    EXPECT_FALSE(check.controlCenterShowsAudioVideo());

    // The system's own pill counts as the indicator too.
    SimItemSpec pill;
    pill.pid = desktop->agentPID();
    pill.shape = SimItemSpec::Shape::agentItem;
    pill.identifier = "av-module-pill-camera";
    desktop->addItem(pill);
    check.forgetVisibilityAnswer();
    EXPECT_TRUE(check.controlCenterShowsAudioVideo());
}

TEST(AudioVideoPatterns, APrefixPatternMatchesWhatBeginsWithItAndAnyOtherOnlyItself) {
    struct Case {
        std::string pattern, identifier;
        bool matches;
    };
    for (const auto& [pattern, identifier, matches] : {
             Case{"av-module-pill-", "av-module-pill-", true},
             Case{"av-module-pill-", "av-module-pill-camera", true},
             Case{"av-module-pill-", "xav-module-pill-", false},
             Case{"com.apple.menuextra.audiovideo", "com.apple.menuextra.audiovideo", true},
             Case{"com.apple.menuextra.audiovideo", "com.apple.menuextra.audiovideo2", false},
         })
        EXPECT_EQ(AudioVideoPress::matches(pattern, identifier), matches) << pattern << " / " << identifier;
    EXPECT_EQ(AudioVideoPress::displayName("av-module-pill-"), "AV Controls");
    EXPECT_EQ(AudioVideoPress::displayName("com.apple.menuextra.faceTime"), "faceTime");
}

TEST(AudioVideoSettle, OverlapsOfMoreThanFourPointsOnTheBarUnsettleIt) {
    auto item = [](std::string id, Rect frame) {
        ObservedItem observed;
        observed.id = ItemID(std::move(id));
        observed.frame = frame;
        return observed;
    };
    struct Case {
        std::vector<ObservedItem> items;
        bool settled;
        std::string what;
    };
    const std::vector<Case> cases{
        {{item("bundle:a", Rect::make(100, 0, 30, 24)), item("bundle:b", Rect::make(126, 0, 30, 24))}, true, "4 pt"},
        {{item("bundle:a", Rect::make(100, 0, 30, 24)), item("bundle:b", Rect::make(125, 0, 30, 24))}, false, "5 pt"},
        {{item("bundle:a", Rect::make(100, 0, 4, 24)), item("bundle:b", Rect::make(100, 0, 30, 24))}, true, "narrow"},
        {{item("bundle:a", Rect::make(100, 200, 30, 24)), item("bundle:b", Rect::make(100, 200, 30, 24))}, true, "off the bar"},
        {{item("status:com.apple.MenuBarAgent::com.apple.menuextra.audiovideo", Rect::make(10, 0, 30, 24))}, false,
         "indicator still there"},
    };
    for (const auto& [items, settled, what] : cases) {
        EngineSnapshot snapshot;
        snapshot.items = items;
        EXPECT_EQ(AppState::audioVideoBarSettled(snapshot, 1512), settled) << what;
    }
}

} // namespace
} // namespace trelis::test
