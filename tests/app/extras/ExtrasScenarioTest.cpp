// The program's own extras on the simulated desktop, started through the program's assembly: the
// settings' extras become status items, follow their sections, step aside for the chevron, and do
// what a user's click on each asks.

#include "app/support/AppFixture.h"
#include "app/support/SourcesFixture.h"

#include "Trelis/extras/ExtraAnimator.h"
#include "Trelis/extras/MediaControls.h"
#include "Trelis/extras/TrelisTimer.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/sources/LiveActivityStatus.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "core/logs/LiveActivities.h"
#include "platform/AppIntents.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SettingsStoreKept.h"
#include "platform/UserDefaults.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCaptures.h"
#include "sim/SimEventSystem.h"
#include "sim/SimImagery.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDynamicRuntime.h"
#include "sim/SimApplicationOpener.h"
#include "sim/SimCompositor.h"
#include "sim/SimMediaDevices.h"
#include "sim/SimUserDirectory.h"
#include "sim/SimWindowServer.h"
#include "sim/SimPreferences.h"
#include "sim/SimSystemTools.h"
#include "sim/SimUser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <numbers>
#include <set>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

std::string uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "0D3A6B2E-4F1C-4C8B-9E27-%012d", n);
    return text;
}

ExtraItemSpec extra(ExtraKind kind, int n = 0) {
    ExtraItemSpec spec;
    spec.id = uuid(n ? n : static_cast<int>(kind) + 1);
    spec.kind = kind;
    return spec;
}

class ExtrasScenario : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }
    // A menu left open waits for its dismissal; the user closes it before the program goes.
    void TearDown() override {
        if (application && application->openMenu()) {
            application->dismissMenu();
            time.runFor(std::chrono::milliseconds(100));
        }
        AppFixture::TearDown();
    }

    // A launcher of Sketchpad, an application on disk with its icon, stored before the start.
    ExtraItemSpec storeSketchpadLauncher() {
        desktop->addBundleOnDisk("/Applications/Sketchpad.app", "com.example.sketchpad");
        desktop->imagery().addFile("/Applications/Sketchpad.app");
        auto launcher = extra(ExtraKind::appLauncher);
        launcher.bundleID = "com.example.sketchpad";
        launcher.appName = "Sketchpad";
        storeExtras({launcher});
        return launcher;
    }

    void start() {
        startHub();
        time.runFor(2s);
        // New extras get their placement pass first; the user clicks once it is over.
        for (int i = 0; i < 40 && hub->applying.get(); ++i) time.runFor(500ms);
        manager = std::dynamic_pointer_cast<MediaControls>(hub->extras);
        ASSERT_TRUE(manager);
    }

    std::shared_ptr<StatusItem> item(const ExtraItemSpec& spec) const { return manager->item(spec.id); }

    // A global point in the middle of the extra's button on the bar.
    Point centre(const ExtraItemSpec& spec) const {
        auto frame = item(spec)->windowFrame();
        EXPECT_TRUE(frame);
        return frame ? Point{frame->midX(), 12} : Point{0, 0};
    }

    void click(const ExtraItemSpec& spec, bool right = false) { userClick(centre(spec), right); }

    std::vector<std::string> openMenu() const {
        auto* menu = application->openMenu();
        return menu ? menu->titles() : std::vector<std::string>{};
    }

    std::vector<InputEvent> posted(EventType type) const {
        std::vector<InputEvent> found;
        for (const auto& each : desktop->events().delivered())
            if (each.synthetic && each.event.type == type) found.push_back(each.event);
        return found;
    }

    void writeTool(const std::string& tool, const std::string& file, const std::string& text) {
        auto folder = SimSystemTools::folder(tool);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / file) << text;
    }

    // The agent's history of the last 8 hours: one activity per bundle, oldest first, each begun
    // 90 s ago.
    void scriptActivities(const std::vector<std::string>& bundles) {
        std::string history;
        int n = 0;
        for (const auto& bundle : bundles) {
            char id[40];
            std::snprintf(id, sizeof id, "%08X-1111-4000-8000-%012d", 0xABCDEF01u + static_cast<unsigned>(n), n);
            ++n;
            for (const auto& message : LiveActivities::descriptorLine(id, bundle))
                history += SourcesFixture::ndjson(message, 90, std::nullopt, desktop->agentPID());
        }
        std::filesystem::create_directories(SimSystemTools::folder("log") / "liveactivity");
        writeTool("log", "liveactivity/show-8h", history);
    }

    // Each tool run holds virtual time for its own answer, so a menu the tool's output fills opens
    // on virtual time alone.
    void settleUntilMenu() { time.runUntil([&] { return application->openMenu() != nullptr; }, 5s); }

    void launchControlCenter() {
        desktop->launch({0, "com.apple.controlcenter", "Control Center",
                         "/System/Library/CoreServices/ControlCenter.app", std::nullopt, true});
    }

    // A media extra with animated bars that is on the bar whether or not anything plays.
    static ExtraItemSpec animatedMedia() {
        auto media = extra(ExtraKind::mediaControls);
        media.style = ExtraStyle::animated;
        media.showRule = ExtraShowRule::always;
        return media;
    }

    // Starts the program with only the animated media extra; its bars and its button's glyph name.
    std::shared_ptr<ExtraAnimator> startWithAnimatedMedia(const ExtraItemSpec& media) {
        storeExtras({media});
        start();
        return manager->animator(media.id);
    }
    std::string glyphOf(const ExtraItemSpec& spec) const { return item(spec)->button()->image()->symbolName; }

    // The extra's button on the bar as the user sees it, at two pixels a point.
    Bitmap buttonPicture(const ExtraItemSpec& spec) const {
        auto frame = item(spec)->windowFrame();
        EXPECT_TRUE(frame);
        if (!frame) return {};
        SimCompositor::Request request;
        request.displayID = 1;
        request.area = Rect::make(frame->minX(), 0, frame->width(), 24);
        request.scale = 2;
        return SimCompositor::compose(*desktop, request).value_or(Bitmap{});
    }
    // How far the pixel at (x, y) points of the picture stands from the bar behind the button (its
    // top-left corner), 0 to 255 in the brightest channel's difference.
    static int inkAt(const Bitmap& picture, double x, double y) {
        const auto pixel = picture.pixel(static_cast<int>(x * 2), static_cast<int>(y * 2));
        const auto bar = picture.pixel(0, 0);
        int most = 0;
        for (std::size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int{pixel[c]} - int{bar[c]}));
        return most;
    }
    // The height in points of the ink in the column at x points.
    static double inkHeight(const Bitmap& picture, double x) {
        int rows = 0;
        for (int y = 0; y < picture.height; ++y) rows += inkAt(picture, x, (y + 0.5) / 2) > 80;
        return rows / 2.0;
    }

    // The pixels of a picture in colour (their channels more than 60 apart: no grey of the bar's
    // ink), and the box they fill, in pixels.
    struct ColourInk {
        int count = 0;
        int left = std::numeric_limits<int>::max(), right = -1, top = std::numeric_limits<int>::max(), bottom = -1;
    };
    static ColourInk colourIn(const Bitmap& picture) {
        ColourInk ink;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const auto pixel = picture.pixel(x, y);
                const auto [least, most] = std::minmax({int{pixel[0]}, int{pixel[1]}, int{pixel[2]}});
                if (most - least <= 60) continue;
                ++ink.count;
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
        return ink;
    }

    SimSystemTools tools;
    std::shared_ptr<MediaControls> manager;
};

TEST_F(ExtrasScenario, EveryKindBecomesAStatusItemOfItsOwnLengthAndIdentity) {
    std::vector<ExtraItemSpec> all;
    for (auto kind : allExtraKinds) all.push_back(extra(kind));
    all[4].bundleID = "com.example.chatterly";
    storeExtras(all, {{"Trelis.Focus", Section::hidden}});
    // (With live mode showing the Live Activities, the Live Activity extra would not be hosted.)
    start();

    for (const auto& spec : all) {
        auto made = item(spec);
        ASSERT_TRUE(made) << spec.autosaveName();
        EXPECT_EQ(made->autosaveName(), spec.autosaveName());
        const bool variable = spec.kind == ExtraKind::timer || spec.kind == ExtraKind::liveActivity;
        if (made->isVisible()) {
            EXPECT_EQ(made->length(), variable ? -1 : -2) << spec.autosaveName();
        }
        EXPECT_EQ(made->behavior(), StatusItem::removalAllowed);
    }
    EXPECT_EQ(manager->ownItemIDs({all[3]}).front().rawValue(), "status:app.vesk9.Trelis::Trelis.Shortcut." + all[3].id);
    EXPECT_EQ(manager->extraID(ItemID::status("app.vesk9.Trelis", "Trelis.App." + all[4].id)), all[4].id);
    EXPECT_EQ(manager->extraID(ItemID::bundle("com.example.chatterly")), std::nullopt);
    // The Focus extra starts off the bar: its section is concealed.
    EXPECT_TRUE(logged("extras: Trelis.Focus → hide (ghost)"));
    EXPECT_FALSE(item(all[10])->isVisible());
    // Nothing plays: the media extra waits off the bar.
    EXPECT_TRUE(logged("extras: Trelis.MediaControls → hide (ghost)"));
    EXPECT_TRUE(manager->hasSource("timer") && manager->hasSource("clockTimers") && manager->hasSource("focus") &&
                manager->hasSource("timeMachine") && manager->hasSource("sharePlay") &&
                manager->hasSource("liveActivities") && manager->hasSource("cameraMic"));

    // The same list again makes no second item and restarts no source.
    auto before = item(all[0]);
    auto timer = manager->timer();
    clearLog();
    hub->reconcileExtras();
    time.runFor(1s);
    EXPECT_EQ(item(all[0]), before);
    EXPECT_EQ(manager->timer(), timer);
    EXPECT_FALSE(loggedPrefix("extras: "));

    // Dropping the timer extra drops its timer and the Clock timer source with it.
    all.erase(all.begin() + 5);
    hub->settings.modify([&](SettingsStore& s) { s.extraItems = all; });
    hub->applySettings();
    time.runFor(1s);
    EXPECT_FALSE(manager->hasSource("timer"));
    EXPECT_FALSE(manager->hasSource("clockTimers"));
    EXPECT_TRUE(logged("timer: cancelled"));
}

TEST_F(ExtrasScenario, AHideThenAShowWithinTheCollapseDelayStaysAtFullLength) {
    const auto airdrop = extra(ExtraKind::airdrop);
    storeExtras({airdrop}, {{"Trelis.AirDrop", Section::hidden}});
    start();
    const auto& assignments = hub->settings->sectionModel.assignments;
    manager->refresh(assignments, {Section::hidden}, false);
    time.runFor(1s);
    ASSERT_TRUE(item(airdrop)->isVisible());
    manager->refresh(assignments, {}, false);
    time.runFor(100ms);
    manager->refresh(assignments, {Section::hidden}, false);
    time.runFor(1s);
    EXPECT_TRUE(item(airdrop)->isVisible());
    EXPECT_EQ(item(airdrop)->length(), StatusItem::squareLength);
    EXPECT_EQ(item(airdrop)->button()->alpha(), 1);
}

// An Always Hidden extra brought out on its own while Hidden is out (the Shortcuts action "Show
// Icon in Menu Bar"); the user's click on the chevron then conceals the bar, and the extra goes with
// the Hidden icons instead of staying out on its own.
TEST_F(ExtrasScenario, AnExtraShownOnItsOwnLeavesTheBarWhenAChevronClickConcealsIt) {
    const auto siri = extra(ExtraKind::siri);
    storeExtras({siri}, {{"Trelis.Siri", Section::alwaysHidden}});
    start();
    const ItemID siriID = ItemID::status("app.vesk9.Trelis", "Trelis.Siri");
    ASSERT_FALSE(item(siri)->isVisible());
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron && clickStatusItem(*chevron->item));
    time.runFor(3s);
    ASSERT_EQ(hub->revealedSections(), std::set<Section>{Section::hidden});

    auto shown = time.runTask(
        AppIntents::Runtime::shared().perform("ShowMenuBarIconIntent", {{"icon", siriID.rawValue()}}), 1min);
    ASSERT_TRUE(shown && shown->has_value());
    time.runFor(3s);
    EXPECT_TRUE(logged("press: show " + siriID.rawValue() + " — on its own, alwaysHidden stays concealed"));
    ASSERT_TRUE(item(siri)->isVisible());

    ASSERT_TRUE(clickStatusItem(*chevron->item));
    time.runFor(3s);
    EXPECT_TRUE(hub->revealedSections().empty());
    EXPECT_FALSE(item(siri)->isVisible()) << "Always Hidden is concealed, and the extra with it";
    EXPECT_NE(manager->showCode(siriID), 1);
}

// The user's click on the chevron brings Hidden out with no cover over the bar (no Screen Recording,
// so no pictures): its idle extra is attached ahead of the swap, and the swap waits the moment the
// system takes to place it.
TEST_F(ExtrasScenario, AChevronClickAttachesTheHiddenExtrasAheadOfTheSwap) {
    const auto siri = extra(ExtraKind::siri);
    storeExtras({siri}, {{"Trelis.Siri", Section::hidden}});
    desktop->captures().setGranted(false);
    start();
    ASSERT_FALSE(item(siri)->isVisible());
    clearLog();
    auto chevron = hub->statusItem.get();
    ASSERT_TRUE(chevron && clickStatusItem(*chevron->item));
    time.runFor(3s);
    EXPECT_TRUE(item(siri)->isVisible());
    const auto all = lines();
    const auto preattach = std::ranges::find(all, "preattach: 1 own item(s) in layout ahead of the swap");
    const auto swap = std::ranges::find_if(all, [](const std::string& line) {
        return line.starts_with("effect reveal [\"hidden\"] → engine");
    });
    ASSERT_NE(preattach, all.end());
    ASSERT_NE(swap, all.end());
    EXPECT_LT(preattach, swap);
}

TEST_F(ExtrasScenario, RevealingTheHiddenSectionFadesItsExtrasInAfterAttachingThemAhead) {
    const auto siri = extra(ExtraKind::siri);
    storeExtras({siri}, {{"Trelis.Siri", Section::hidden}});
    start();
    ASSERT_FALSE(item(siri)->isVisible());
    clearLog();
    hub->reveal({Section::hidden}, RevealReason::click);
    time.runFor(3s);
    EXPECT_TRUE(item(siri)->isVisible());
    EXPECT_TRUE(logged("extras: Trelis.Siri → fade (attached ahead)") || logged("extras: Trelis.Siri → show"));
    EXPECT_EQ(manager->showCode(ItemID::status("app.vesk9.Trelis", "Trelis.Siri")), 1);
}

TEST_F(ExtrasScenario, ExtrasStepAsideForTheChevronAndComeBackNewestFirst) {
    const auto siri = extra(ExtraKind::siri), quickNote = extra(ExtraKind::quickNote);
    const auto camera = extra(ExtraKind::cameraMicIndicator);
    storeExtras({siri, quickNote, camera});
    start();
    ASSERT_TRUE(item(siri)->isVisible() && item(quickNote)->isVisible());
    clearLog();

    auto first = manager->yieldForChevron();
    ASSERT_TRUE(first);
    auto second = manager->yieldForChevron();
    ASSERT_TRUE(second);
    // The camera indicator never steps aside, and it is not on the bar anyway.
    EXPECT_EQ(manager->yieldForChevron(), std::nullopt);
    time.runFor(1s);
    EXPECT_FALSE(item(siri)->isVisible());
    EXPECT_FALSE(item(quickNote)->isVisible());
    const auto entries = manager->yieldedEntries();
    ASSERT_EQ(entries.size(), 2u);
    const double width = entries[1].width;
    EXPECT_TRUE(loggedPrefix("extras: Trelis.Siri out to make room for the chevron ("));
    EXPECT_EQ(manager->yieldedItemIDs().size(), 2u);

    // Too little room, and too little growth since the last shortfall, bring nothing back.
    EXPECT_EQ(manager->restoreYielded(width - 1, std::nullopt), std::nullopt);
    EXPECT_EQ(manager->restoreYielded(width, width - 9.9), std::nullopt);
    // The newest comes back first.
    EXPECT_EQ(manager->restoreYielded(width, width - 10), *second);
    EXPECT_TRUE(loggedPrefix("extras: "));
    // Its return left the chevron short: the same extra goes out again, once.
    EXPECT_EQ(manager->yieldAnotherForChevron(3.7), *second);
    EXPECT_EQ(manager->yieldAnotherForChevron(3.7), std::nullopt);
    EXPECT_TRUE(std::ranges::any_of(lines(), [](const std::string& line) {
        return line.find(" out again, 3pt was short") != std::string::npos;
    }));
    manager->restoreAllYielded();
    time.runFor(1s);
    EXPECT_TRUE(logged("extras: back from making room for the chevron"));
    EXPECT_TRUE(item(siri)->isVisible() && item(quickNote)->isVisible());
    clearLog();
    manager->restoreAllYielded();
    EXPECT_FALSE(loggedPrefix("extras: "));
}

TEST_F(ExtrasScenario, ATimerChosenFromItsMenuCountsDownRingsEightTimesAndIsDismissedByAClick) {
    services.notifications.setAuthorizationStatus(NotificationAuthorization::authorized);
    const auto timer = extra(ExtraKind::timer);
    storeExtras({timer});
    start();
    click(timer);
    const std::vector<std::string> presets{"1 min", "5 min", "10 min", "15 min", "25 min", "30 min", "45 min",
                                           "1 hour", "—", "Custom…"};
    ASSERT_EQ(openMenu(), presets);
    EXPECT_EQ(application->openMenu()->items[7].tag, 3600);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"1 min"}));
    time.runFor(1s);
    EXPECT_TRUE(logged("timer: start 60s"));
    EXPECT_EQ(item(timer)->button()->title(), " 0:59");
    EXPECT_EQ(UserDefaults::standard()->doubleValue("trelis.timer.fireDate").has_value(), true);

    time.runFor(60s);
    EXPECT_TRUE(logged("timer: done"));
    EXPECT_EQ(item(timer)->button()->title(), " 0:00");
    EXPECT_EQ(item(timer)->button()->image()->symbolName, "bell.fill");
    ASSERT_EQ(services.notifications.deliveredNotifications().size(), 1u);
    EXPECT_EQ(services.notifications.deliveredNotifications()[0].content.title, "Timer done");
    time.runFor(30s);
    EXPECT_EQ(std::ranges::count(services.sounds.played(), std::string("Glass")), 8);

    // A plain click silences it and shows no menu.
    click(timer);
    EXPECT_EQ(application->openMenu(), nullptr);
    EXPECT_EQ(manager->timer()->state().kind, TrelisTimer::State::Kind::idle);
    EXPECT_TRUE(services.notifications.deliveredNotifications().empty());
    EXPECT_EQ(item(timer)->button()->title(), "");
}

TEST_F(ExtrasScenario, TheCustomDurationTakesMinutesAndRefusesWhatIsNoPositiveFiniteNumber) {
    const auto timer = extra(ExtraKind::timer);
    storeExtras({timer});
    start();
    std::string typed;
    services.alerts.setFieldResponder([&](const AlertContent& alert) {
        EXPECT_EQ(alert.messageText, "Timer");
        EXPECT_EQ(alert.textFieldPlaceholder, "10");
        return AlertAnswer{0, typed};
    });
    for (std::string text : {"0", "-3", "abc", " 5", "", "inf", "1e308"}) {
        typed = text;
        click(timer);
        ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Custom…"})) << text;
        time.runFor(500ms);
        EXPECT_EQ(manager->timer()->state().kind, TrelisTimer::State::Kind::idle) << text;
    }
    typed = "1,5";
    click(timer);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Custom…"}));
    time.runFor(500ms);
    EXPECT_TRUE(logged("timer: start 90s"));
    // A running timer opens its own menu.
    click(timer);
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"1:30 left", "—", "Pause", "Add a minute", "—", "Cancel timer"}));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Pause"}));
    time.runFor(500ms);
    click(timer);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Add a minute"}));
    time.runFor(500ms);
    EXPECT_EQ(manager->timer()->state().kind, TrelisTimer::State::Kind::paused);
    EXPECT_NEAR(manager->timer()->state().remaining, 149.5, 0.6);
}

TEST_F(ExtrasScenario, ARunningTimerIsRestoredAfterARelaunch) {
    const auto timer = extra(ExtraKind::timer);
    storeExtras({timer});
    start();
    manager->timer()->start(300);
    time.runFor(10s);
    manager.reset();
    dropHub();
    clearLog();
    start();
    EXPECT_TRUE(loggedPrefix("timer: restored, 29"));
    EXPECT_EQ(manager->timer()->state().kind, TrelisTimer::State::Kind::running);
    EXPECT_EQ(item(timer)->button()->title().substr(0, 3), " 4:");
}

TEST_F(ExtrasScenario, TheMediaExtraSendsMediaKeysWithoutTheProgramsMarker) {
    auto media = extra(ExtraKind::mediaControls);
    media.showRule = ExtraShowRule::always;
    storeExtras({media});
    start();
    desktop->events().clearDelivered();
    click(media);
    auto keys = posted(EventType::systemDefined);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].data1, 0x100A00);
    EXPECT_EQ(keys[0].flags, 0x0A00u);
    EXPECT_EQ(keys[1].data1, 0x100B00);
    EXPECT_EQ(keys[1].flags, 0x0B00u);
    EXPECT_EQ(keys[0].data2, -1);
    EXPECT_EQ(keys[0].subtype, 8);
    EXPECT_EQ(keys[0].sourceUserData, 0);
    EXPECT_EQ(item(media)->button()->image()->symbolName, "pause.fill");
    // Nothing is known to play three seconds later: the glyph goes back.
    time.runFor(4s);
    EXPECT_EQ(item(media)->button()->image()->symbolName, "play.fill");

    desktop->events().clearDelivered();
    click(media, true);
    ASSERT_EQ(openMenu(), (std::vector<std::string>{"Previous Track", "Next Track"}));
    EXPECT_TRUE(posted(EventType::systemDefined).empty());
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Next Track"}));
    time.runFor(200ms);
    keys = posted(EventType::systemDefined);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].data1, 0x110A00);
}

TEST_F(ExtrasScenario, AirDropWaitsForFinderThenPostsItsShortcut) {
    const auto airdrop = extra(ExtraKind::airdrop);
    storeExtras({airdrop});
    start();
    desktop->events().clearDelivered();
    click(airdrop);
    EXPECT_TRUE(std::ranges::count(services.urlOpener.openedURLs(), std::string("file:///System/Library/CoreServices/Finder.app")));
    time.runFor(3s);
    EXPECT_TRUE(posted(EventType::keyDown).empty());  // Finder never came forward: five checks, then nothing

    // Finder comes forward a second after the click: the shortcut follows at the next check.
    SimProcess finderProcess;
    finderProcess.bundleIdentifier = "com.apple.finder";
    finderProcess.localizedName = "Finder";
    finderProcess.bundlePath = "/System/Library/CoreServices/Finder.app";
    const auto finder = desktop->launch(finderProcess);
    click(airdrop);
    time.runFor(1s);
    EXPECT_TRUE(posted(EventType::keyDown).empty());
    desktop->bringToFront(finder);
    time.runFor(1s);
    auto downs = posted(EventType::keyDown);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].keyCode, 15);
    EXPECT_EQ(downs[0].flags, 0x120000u);
    EXPECT_EQ(downs[0].sourceUserData, 0);
    EXPECT_EQ(posted(EventType::keyUp).size(), 1u);
}

// The system's Quick Note shortcut as the user set it in Keyboard Shortcuts (entry "190"), posted
// with only its modifier keys; where it cannot be posted, Notes opens.
TEST_F(ExtrasScenario, QuickNotePostsTheSystemShortcutOrOpensNotes) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> entry;  // none: no entry "190"
        bool trusted;
        std::optional<std::pair<int, std::uint64_t>> posted;  // key code and flags; none: Notes opens
        std::string line;
    };
    auto parameters = [](DefaultsValue::Array list) {
        return DefaultsValue(DefaultsValue::Dictionary{
            {"enabled", true}, {"value", DefaultsValue(DefaultsValue::Dictionary{{"parameters", DefaultsValue(list)}})}});
    };
    // Its own key with command, option and shift, plus the numeric-pad and device bits.
    const auto moved = parameters({DefaultsValue(std::int64_t{65535}), DefaultsValue(std::int64_t{45}),
                                   DefaultsValue(std::int64_t{0x3A0108})});
    const std::vector<Case> cases{
        {"default", std::nullopt, true, std::pair{12, std::uint64_t{0x800000}}, "quick note: posting keyCode 12 flags 0x800000"},
        {"moved", moved, true, std::pair{45, std::uint64_t{0x1A0000}}, "quick note: posting keyCode 45 flags 0x1a0000"},
        {"off", DefaultsValue(DefaultsValue::Dictionary{{"enabled", false}}), true, std::nullopt,
         "quick note: shortcut is off in Keyboard Shortcuts, opening Notes"},
        {"no key", parameters({DefaultsValue(std::int64_t{65535}), DefaultsValue(std::int64_t{65535}), DefaultsValue(std::int64_t{0})}),
         true, std::nullopt, "quick note: shortcut parameters unreadable, opening Notes"},
        {"untrusted", moved, false, std::nullopt, "quick note: no Accessibility to post the shortcut, opening Notes"},
    };
    SimApplicationOpener opener;
    desktop->addBundleOnDisk("/System/Applications/Notes.app", "com.apple.Notes");
    const auto note = extra(ExtraKind::quickNote);
    storeExtras({note});
    start();
    std::size_t opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultsValue::Dictionary keys;
        if (c.entry) keys.emplace("190", *c.entry);
        desktop->preferences().setValue("com.apple.symbolichotkeys", "AppleSymbolicHotKeys", DefaultsValue(keys));
        desktop->accessibility().trusted = c.trusted;
        desktop->events().clearDelivered();
        clearLog();
        click(note);
        time.runFor(100ms);
        EXPECT_TRUE(logged(c.line));
        const auto downs = posted(EventType::keyDown), ups = posted(EventType::keyUp);
        if (c.posted) {
            ASSERT_EQ(downs.size(), 1u);
            EXPECT_EQ(downs[0].keyCode, c.posted->first);
            EXPECT_EQ(downs[0].flags, c.posted->second);
            ASSERT_EQ(ups.size(), 1u);
            EXPECT_EQ(ups[0].flags, 0u);
        } else {
            EXPECT_TRUE(downs.empty());
            ASSERT_EQ(opener.requests().size(), ++opened);
            EXPECT_EQ(opener.requests().back().first, "/System/Applications/Notes.app");
        }
    }

    // Notes that will not open says why.
    opener.fail("/System/Applications/Notes.app", "Notes is damaged");
    click(note);
    time.runFor(100ms);
    EXPECT_TRUE(logged("quick note: Notes failed to open — Notes is damaged"));
    desktop->accessibility().trusted = true;
}

TEST_F(ExtrasScenario, TheShortcutsMenuListsTheLibraryTheToolPrints) {
    writeTool("shortcuts", "folders", "Home\nnone\nEmpty\n");
    writeTool("shortcuts", "folder-Home", "Lights off (" + uuid(77) + ")\njunk line\n");
    writeTool("shortcuts", "folder-Empty", "nothing here\n");
    writeTool("shortcuts", "folder-none", "Morning (" + uuid(78) + ")\n");
    const auto menu = extra(ExtraKind::shortcutsMenu);
    storeExtras({menu});
    start();
    click(menu);
    settleUntilMenu();
    ASSERT_EQ(openMenu(), (std::vector<std::string>{"Morning", "—", "Home", "—", "Open Shortcuts"}));
    EXPECT_EQ(application->openMenu()->items[2].submenu->titles(), std::vector<std::string>{"Lights off"});
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Home", "Lights off"}));
    time.runFor(2s);
    std::ifstream calls(SimSystemTools::folder("shortcuts") / "calls");
    std::string all((std::istreambuf_iterator<char>(calls)), {});
    EXPECT_NE(all.find("run " + uuid(77)), std::string::npos);
}

// A listing cut in the middle of a character, or with a name in another encoding: the menu shows
// the replacement character where the bytes are no text, and the shortcut still runs by its id.
TEST_F(ExtrasScenario, AShortcutNameThatIsNoUTF8ShowsTheReplacementCharacter) {
    writeTool("shortcuts", "folders", "none\n");
    writeTool("shortcuts", "folder-none", "Caf\xE9 (" + uuid(79) + ")\nTea \xE2\x98 (" + uuid(80) + ")\n");
    const auto menu = extra(ExtraKind::shortcutsMenu);
    storeExtras({menu});
    start();
    click(menu);
    settleUntilMenu();
    ASSERT_EQ(openMenu(), (std::vector<std::string>{"Caf\uFFFD", "Tea \uFFFD", "\u2014", "Open Shortcuts"}));
    ASSERT_TRUE(application->choose({"Tea \uFFFD"}));
    time.runFor(2s);
    std::ifstream calls(SimSystemTools::folder("shortcuts") / "calls");
    std::string all((std::istreambuf_iterator<char>(calls)), {});
    EXPECT_NE(all.find("run " + uuid(80)), std::string::npos);
}

// A listing that never ends is cut off after 30 s and reads as an empty library: the menu opens.
TEST_F(ExtrasScenario, AHangingShortcutsListingStillOpensTheMenu) {
    writeTool("shortcuts", "list.hang", "");
    const auto menu = extra(ExtraKind::shortcutsMenu);
    storeExtras({menu});
    start();
    click(menu);
    // The listing hangs for real: virtual time moves on without waiting for it.
    time.runFor(10s);
    EXPECT_EQ(application->openMenu(), nullptr);
    time.runFor(25s);
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"No shortcuts in your library", "—", "Open Shortcuts"}));
}

TEST_F(ExtrasScenario, TheTimeMachineAndLiveActivityMenusSayWhatIsThere) {
    const auto backup = extra(ExtraKind::timeMachine), live = extra(ExtraKind::liveActivity);
    storeExtras({backup, live});
    start();
    click(backup);
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"No Backup Disk Selected", "—", "Back Up Now", "—",
                                                    "Browse Time Machine Backups", "—", "Open Time Machine Settings…"}));
    application->dismissMenu();
    time.runFor(200ms);
    manager->press(ItemID::status("app.vesk9.Trelis", "Trelis.LiveActivity"), false);
    time.runFor(200ms);
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"Nothing running", "—", "Show the pills on the bar"}));
}

// "Show the pills on the bar" lifts the bar; no pill comes back and the program quits while the
// lift is watched: the verdict is still told.
TEST_F(ExtrasScenario, ALiftWithoutAPillToldItsVerdictAfterTheProgramWentAway) {
    const auto live = extra(ExtraKind::liveActivity);
    storeExtras({live});
    start();
    // The extra stands out of the bar while nothing runs: its press, as the bar's click gives it.
    manager->press(ItemID::status("app.vesk9.Trelis", "Trelis.LiveActivity"), false);
    time.runFor(200ms);
    ASSERT_EQ(openMenu(), (std::vector<std::string>{"Nothing running", "\u2014", "Show the pills on the bar"}));
    ASSERT_TRUE(application->choose({"Show the pills on the bar"}));
    ASSERT_TRUE(time.runUntil([&] { return hub->transitions().lift.lifted; }, 10s));
    time.runFor(4s);
    ASSERT_FALSE(loggedPrefix("liveactivity: the lift brought"));
    std::weak_ptr<AppState> gone = hub;
    manager.reset();
    dropHub();
    time.runFor(3s);
    ASSERT_TRUE(gone.expired());
    time.runFor(12s);
    EXPECT_TRUE(logged("liveactivity: the lift brought no pill back"));
}

// Two activities on the phone: one of an application of its own, one of a helper inside another
// application's bundle. The extra and the menu show the first one's icon and the helper's symbol;
// choosing an entry lifts the bar for its pill, and while the lift has the bar there is nothing
// more to lift.
TEST_F(ExtrasScenario, LiveActivitiesShowTheirApplicationsIconsAndAChosenEntryLiftsTheBar) {
    for (const auto& [bundle, name, path] :
         {std::tuple{"com.example.parcels", "Parcels", "/Applications/Parcels.app"},
          std::tuple{"com.example.ferry.widget", "Ferry Widget", "/Applications/Ferry.app/Contents/PlugIns/Widget.app"}}) {
        desktop->imagery().addFile(path);
        desktop->launch({0, bundle, name, path, std::nullopt, true});
    }
    scriptActivities({"com.example.ferry.widget", "com.example.parcels"});
    storeAssignments({{"com.example.boxwell", Section::hidden}});
    const auto live = extra(ExtraKind::liveActivity);
    storeExtras({live});
    start();
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("liveactivity: boot 2 running"); }, 2s));
    time.runFor(1s);
    std::vector<std::string> said;
    for (const auto& line : lines())
        if (line.find("live") != std::string::npos) said.push_back(line);
    ASSERT_TRUE(item(live)->isVisible()) << ::testing::PrintToString(said);
    EXPECT_EQ(glyphOf(live), "icon:/Applications/Parcels.app") << "the newest activity's application";
    EXPECT_GT(colourIn(buttonPicture(live)).count, 400) << "the application's icon in its own colours";

    manager->press(ItemID::status("app.vesk9.Trelis", "Trelis.LiveActivity"), false);
    time.runFor(200ms);
    ASSERT_EQ(openMenu(), (std::vector<std::string>{"Parcels · 1m", "Ferry Widget · 1m", "—", "Show the pills on the bar"}));
    const auto& entries = application->openMenu()->items;
    ASSERT_TRUE(entries[0].image);
    EXPECT_EQ(entries[0].image->name, "/Applications/Parcels.app");
    EXPECT_EQ(entries[0].image->size, (Size{16, 16}));
    EXPECT_EQ(entries[1].image, std::nullopt) << "a helper inside another application shows the symbol";
    EXPECT_EQ(entries[1].symbolName, "platter.filled.top.iphone");

    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Parcels · 1m"}));
    ASSERT_TRUE(time.runUntil([&] { return hub->transitions().liftInFlight(); }, 10s));
    EXPECT_TRUE(logged("liveactivity: lift — everything out with the assertion down"));
    manager->press(ItemID::status("app.vesk9.Trelis", "Trelis.LiveActivity"), false);
    time.runFor(200ms);
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"Parcels · 1m", "Ferry Widget · 1m"}));
}

// An activity from the phone names no application here; its pill on the bar names it. A pill text
// is learned only when it is the one text no known name accounts for, beside the one nameless
// activity, and only once.
TEST_F(ExtrasScenario, ALiveActivityFromThePhoneIsNamedAfterTheOnePillNoKnownNameAccountsFor) {
    desktop->launch({0, "com.example.parcels", "Parcels", "/Applications/Parcels.app", std::nullopt, true});
    scriptActivities({"com.example.tidewatch", "com.example.parcels"});
    const auto live = extra(ExtraKind::liveActivity);
    storeExtras({live});
    start();
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("liveactivity: boot 2 running"); }, 2s));
    const std::string learned = "liveactivity: com.example.tidewatch is \"Tides\" — learned from its pill";
    auto menuAfter = [&](const std::vector<std::string>& pills) {
        hub->learnLiveActivityNames(pills);
        manager->press(ItemID::status("app.vesk9.Trelis", "Trelis.LiveActivity"), false);
        time.runFor(200ms);
        auto titles = openMenu();
        application->dismissMenu();
        time.runFor(100ms);
        return titles;
    };

    EXPECT_EQ(menuAfter({"Parcels 2 stops", "Tides", "Harbour"}),
              (std::vector<std::string>{"Parcels · 1m", "From your iPhone · 1m", "—", "Show the pills on the bar"}))
        << "two texts left over name nothing";
    EXPECT_FALSE(loggedPrefix("liveactivity: com.example.tidewatch is"));

    EXPECT_EQ(menuAfter({"Parcels 2 stops", "Tides"}),
              (std::vector<std::string>{"Parcels · 1m", "Tides · 1m", "—", "Show the pills on the bar"}));
    EXPECT_TRUE(logged(learned));
    EXPECT_EQ(LiveActivityStatus::learnedName(*UserDefaults::standard(), "com.example.tidewatch"), "Tides");

    menuAfter({"Tides"});
    EXPECT_EQ(countLogged("liveactivity: com.example.tidewatch is"), 1) << "a name known already is not learned again";
}

// While a backup runs the extra shows Time Machine's own backing-up picture where the system has it,
// and its plain glyph again once the backup is over.
TEST_F(ExtrasScenario, ARunningBackupShowsTimeMachinesOwnBackingUpPicture) {
    const std::string own = "/System/Library/CoreServices/Menu Extras/TimeMachine.menu#time_machine_backingup";
    desktop->imagery().addBundleResource("/System/Library/CoreServices/Menu Extras/TimeMachine.menu",
                                         "time_machine_backingup");
    writeTool("tmutil", "status", "Backup session status:\n{\n    Running = 1;\n    BackupPhase = Copying;\n}\n");
    const auto backup = extra(ExtraKind::timeMachine);
    storeExtras({backup});
    start();
    // Each tool run holds virtual time for its own answer.
    EXPECT_TRUE(time.runUntil([&] { return glyphOf(backup) == "resource:" + own; }, 10s));

    std::filesystem::remove(SimSystemTools::folder("tmutil") / "status");
    EXPECT_TRUE(time.runUntil([&] { return glyphOf(backup) != "resource:" + own; }, 10s));
    EXPECT_TRUE(loggedPrefix("timemachine: backup ended"));
    EXPECT_NE(glyphOf(backup), "resource:" + own);
}

TEST_F(ExtrasScenario, AnExtraDraggedOffTheBarLeavesTheSettings) {
    const auto siri = extra(ExtraKind::siri), note = extra(ExtraKind::quickNote);
    storeExtras({siri, note});
    start();
    const Point at = centre(siri);
    InputEvent down{.type = EventType::leftMouseDown, .location = at, .flags = EventFlags::command};
    InputEvent drag{.type = EventType::leftMouseDragged, .location = Point{at.x, 400}, .flags = EventFlags::command};
    InputEvent up{.type = EventType::leftMouseUp, .location = Point{at.x, 400}, .flags = EventFlags::command};
    desktop->events().userEvent(down);
    desktop->events().userEvent(drag);
    desktop->events().userEvent(up);
    time.runFor(2s);
    EXPECT_TRUE(logged("extras: Trelis.Siri dragged off the bar → off"));
    ASSERT_EQ(hub->settings->extraItems.size(), 1u);
    EXPECT_EQ(hub->settings->extraItems[0].id, note.id);
    EXPECT_EQ(manager->item(siri.id), nullptr);
}

TEST_F(ExtrasScenario, PressesOnTheUsersBehalfFollowTheKindsCodes) {
    const auto camera = extra(ExtraKind::cameraMicIndicator), note = extra(ExtraKind::quickNote);
    auto launcher = extra(ExtraKind::appLauncher);
    launcher.bundleID = "com.example.nowhere";
    storeExtras({camera, note, launcher});
    start();
    auto id = [&](const ExtraItemSpec& spec) { return ItemID::status("app.vesk9.Trelis", spec.autosaveName()); };
    EXPECT_EQ(manager->clickHandling(id(camera), false), 2);
    EXPECT_EQ(manager->clickHandling(id(camera), true), 0);
    EXPECT_EQ(manager->clickHandling(id(launcher), true), 0);  // not running: it launches
    EXPECT_EQ(manager->clickHandling(id(note), true), 0);
    EXPECT_EQ(manager->clickHandling(ItemID::bundle("com.example.chatterly"), false), 3);
    EXPECT_EQ(manager->showCode(ItemID::bundle("com.example.chatterly")), 3);
    EXPECT_TRUE(manager->isActive(ItemID::bundle("com.example.chatterly")));
    EXPECT_FALSE(manager->press(ItemID::bundle("com.example.chatterly"), false));
    // The camera indicator has nothing live: its own rule keeps it off the bar.
    EXPECT_EQ(manager->showCode(id(camera)), 2);
    EXPECT_TRUE(manager->press(id(camera), true));
    EXPECT_TRUE(std::ranges::count(services.urlOpener.openedURLs(),
                                   std::string("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera")));
    EXPECT_EQ(hub->pressNeighbours.extraClickHandling(id(note), false), 0);
    EXPECT_TRUE(hub->pressNeighbours.isVisibleExtra(id(note)));
}

TEST_F(ExtrasScenario, TheCameraIndicatorComesOutInTheColourOfWhatIsInUse) {
    const auto camera = extra(ExtraKind::cameraMicIndicator);
    storeExtras({camera});
    start();
    ASSERT_FALSE(item(camera)->isVisible());
    EXPECT_FALSE(manager->cameraOrMicLive());
    auto& devices = desktop->mediaDevices();

    struct Case {
        const char* what;
        bool camera, microphone;
        const char* symbol;
        std::optional<std::string> tint;
    };
    const std::vector<Case> cases = {
        {"microphone alone", false, true, "mic.fill", "systemOrange"},
        {"camera and microphone", true, true, "video.fill", "systemGreen"},
        {"camera alone", true, false, "video.fill", "systemGreen"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        devices.setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, each.camera);
        devices.setRunning(MediaFramework::audio, SimMediaDevices::builtInMicrophone, each.microphone);
        time.runFor(2s);
        EXPECT_TRUE(manager->cameraOrMicLive());
        ASSERT_TRUE(item(camera)->isVisible());
        const auto& image = item(camera)->button()->image();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->symbolName, each.symbol);
        EXPECT_FALSE(image->isTemplate);
        EXPECT_EQ(item(camera)->button()->contentTint(), each.tint);
    }

    clearLog();
    devices.setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, false);
    time.runFor(2s);
    EXPECT_FALSE(manager->cameraOrMicLive());
    EXPECT_TRUE(logged("extras: Trelis.CameraMic → hide (ghost)"));
    EXPECT_FALSE(item(camera)->isVisible());
    EXPECT_EQ(item(camera)->button()->image()->symbolName, "video.fill");
    EXPECT_TRUE(item(camera)->button()->image()->isTemplate);
    EXPECT_EQ(item(camera)->button()->contentTint(), std::nullopt);
}

// The launch waits for a media extra that shows in the Visible section to stand on the bar; an idle
// one that stands nowhere is not waited for.
TEST_F(ExtrasScenario, TheLaunchWaitsForAShowingMediaExtraOnly) {
    auto media = extra(ExtraKind::mediaControls);
    media.showRule = ExtraShowRule::always;
    storeExtras({media});
    start();
    EXPECT_TRUE(logged("start: own items adopted (1)"));
}

TEST_F(ExtrasScenario, TheLaunchDoesNotWaitForAnIdleMediaExtra) {
    storeExtras({extra(ExtraKind::mediaControls)});
    start();
    EXPECT_TRUE(logged("start: own items adopted (none to wait for)"));
}

// An extra that comes stands in its place at once but transparent, and its button fades in over
// the fade's time after a short pause, quickly at first.
TEST_F(ExtrasScenario, AnExtraThatComesFadesInOverItsTime) {
    const auto camera = extra(ExtraKind::cameraMicIndicator);
    storeExtras({camera});
    start();
    ASSERT_FALSE(item(camera)->isVisible());
    clearLog();
    desktop->mediaDevices().setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, true);
    for (int i = 0; i < 400 && !logged("extras: Trelis.CameraMic → show"); ++i) time.runFor(5ms);
    ASSERT_TRUE(logged("extras: Trelis.CameraMic → show"));
    ASSERT_TRUE(item(camera)->isVisible());
    auto alpha = [&] { return item(camera)->button()->alpha(); };
    EXPECT_EQ(alpha(), 0);
    time.runFor(60ms);
    EXPECT_EQ(alpha(), 0) << "the fade waits 0.08 s";
    time.runFor(80ms);
    const double early = alpha();
    EXPECT_GT(early, 0.2);
    EXPECT_LT(early, 1);
    time.runFor(60ms);
    EXPECT_GT(alpha(), early);
    EXPECT_LT(alpha(), 1);
    time.runFor(150ms);
    EXPECT_DOUBLE_EQ(alpha(), 1);
}

// An extra that goes leaves a picture of itself over its place, which fades out in its own window
// while the button is already transparent.
TEST_F(ExtrasScenario, AnExtraThatGoesFadesOutAsAPictureOverItsPlace) {
    const auto camera = extra(ExtraKind::cameraMicIndicator);
    storeExtras({camera});
    start();
    auto& devices = desktop->mediaDevices();
    devices.setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, true);
    time.runFor(2s);
    ASSERT_TRUE(item(camera)->isVisible());
    const auto frame = item(camera)->windowFrame();
    ASSERT_TRUE(frame);
    clearLog();
    desktop->windowServer().clearTimeline();
    devices.setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, false);
    for (int i = 0; i < 400 && !logged("extras: Trelis.CameraMic → hide (ghost)"); ++i) time.runFor(5ms);
    ASSERT_TRUE(logged("extras: Trelis.CameraMic → hide (ghost)"));
    std::optional<WindowNumber> picture;
    for (const auto& change : desktop->windowServer().timeline())
        if (change.kind == SimWindowServer::Change::Kind::created && change.level == 25 && change.frame == *frame)
            picture = change.window;
    ASSERT_TRUE(picture);
    time.runFor(60ms);
    auto shown = desktop->windowServer().sample(*picture);
    ASSERT_TRUE(shown && shown->orderedIn);
    EXPECT_EQ(shown->level, 25);
    EXPECT_TRUE(shown->ignoresMouse);
    EXPECT_EQ(shown->frame, *frame);
    EXPECT_GT(shown->opacity, 0.05);
    EXPECT_LT(shown->opacity, 1);
    // The picture is the indicator's glyph: ink where the button drew it.
    auto drawn = SimCompositor::composeWindow(*desktop, *picture);
    ASSERT_TRUE(drawn);
    int inked = 0;
    for (int y = 0; y < drawn->height; ++y)
        for (int x = 0; x < drawn->width; ++x) inked += drawn->pixel(x, y)[3] > 0 ? 1 : 0;
    EXPECT_GT(inked, 10);
    time.runFor(300ms);
    auto gone = desktop->windowServer().sample(*picture);
    EXPECT_TRUE(!gone || !gone->orderedIn);
}

TEST_F(ExtrasScenario, MediaThatPlaysOnBringsItsExtraOutUntilFiveMinutesAfterItStops) {
    const auto media = extra(ExtraKind::mediaControls);
    storeExtras({media});
    start();
    ASSERT_FALSE(item(media)->isVisible());
    auto& devices = desktop->mediaDevices();

    // A notification sound is no playback.
    devices.setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, true);
    time.runFor(2s);
    devices.setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, false);
    time.runFor(10s);
    EXPECT_FALSE(item(media)->isVisible());

    clearLog();
    devices.setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, true);
    time.runFor(7s);
    EXPECT_TRUE(logged("extras: Trelis.MediaControls → show"));
    ASSERT_TRUE(item(media)->isVisible());
    EXPECT_EQ(item(media)->button()->image()->symbolName, "pause.fill");
    EXPECT_TRUE(manager->isActive(ItemID::status("app.vesk9.Trelis", media.autosaveName())));

    // Paused: the glyph offers play again, and the extra stays for the five minutes after.
    devices.setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, false);
    time.runFor(2s);
    EXPECT_EQ(item(media)->button()->image()->symbolName, "play.fill");
    time.runFor(4min);
    EXPECT_TRUE(item(media)->isVisible());
    time.runFor(100s);
    EXPECT_TRUE(logged("extras: Trelis.MediaControls → hide (ghost)"));
    EXPECT_FALSE(item(media)->isVisible());
}

TEST_F(ExtrasScenario, TheUsersMenuSwitchesToAnotherAccountOrFallsBackToTheLoginWindow) {
    const auto users = extra(ExtraKind::userSwitching);
    storeExtras({users});
    start();
    auto& login = desktop->dynamicRuntime().login;

    click(users);
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"Morgan Vale", "—", "Login Window…", "Lock Screen", "—",
                                                    "Users & Groups Settings…"}));
    // Without the login framework the actions do nothing and say nothing.
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Lock Screen"}));
    time.runFor(200ms);
    EXPECT_FALSE(loggedPrefix("users: "));

    login.present = true;
    desktop->userDirectory().addAccount("alex", 502, "Alex Rivera");
    desktop->userDirectory().addAccount("blair", 503, "Blair Okafor");
    manager.reset();
    dropHub();
    start();
    click(users);
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"Morgan Vale", "—", "Alex Rivera", "Blair Okafor", "—",
                                                    "Login Window…", "Lock Screen", "—", "Users & Groups Settings…"}));
    login.switchResult = -3;
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Alex Rivera"}));
    time.runFor(200ms);
    EXPECT_TRUE(logged("users: switch to alex → -3"));
    EXPECT_TRUE(logged("users: login window → 0"));
    EXPECT_EQ(login.calls, (std::vector<std::string>{"SACSwitchToUser alex", "SACSwitchToLoginWindow"}));

    // An account removed after the menu was built is not switched to.
    click(users);
    desktop->userDirectory().removeAccount("blair");
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Blair Okafor"}));
    time.runFor(200ms);
    click(users, true);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Lock Screen"}));
    time.runFor(200ms);
    EXPECT_EQ(login.calls.back(), "SACLockScreenImmediate");
    EXPECT_EQ(login.calls.size(), 3u);
    EXPECT_TRUE(logged("users: lock screen → 0"));
}

TEST_F(ExtrasScenario, AnimatedMediaBarsSwingWhileMediaPlaysAndRestLowWhenItStops) {
    const auto media = animatedMedia();
    auto bars = startWithAnimatedMedia(media);
    ASSERT_TRUE(bars);
    auto glyph = [&] { return glyphOf(media); };
    // Nothing plays: the bars ease down from full height and the timer stops at rest.
    EXPECT_FALSE(bars->running());
    EXPECT_EQ(bars->level, 0);
    EXPECT_EQ(glyph(), "mediaBars.8.8.8");

    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, true);
    time.runFor(100ms);
    ASSERT_TRUE(bars->running());
    EXPECT_GE(bars->rate(), 30);  // easing up
    time.runFor(2s);
    EXPECT_EQ(bars->level, 1);
    EXPECT_EQ(bars->rate(), 12);
    std::set<std::string> frames;
    for (int i = 0; i < 12; ++i) {
        time.runFor(100ms);
        frames.insert(glyph());
    }
    EXPECT_GT(frames.size(), 3u);

    // Moved to a concealed section, the bars stop drawing.
    hub->settings.modify([&](SettingsStore& s) {
        s.sectionModel.place(ItemID::status("app.vesk9.Trelis", media.autosaveName()), Section::hidden);
    });
    hub->applySettings();
    time.runFor(2s);
    EXPECT_TRUE(bars->paused);
    EXPECT_FALSE(bars->running());
    hub->settings.modify([&](SettingsStore& s) {
        s.sectionModel.place(ItemID::status("app.vesk9.Trelis", media.autosaveName()), Section::visible);
    });
    hub->applySettings();
    time.runFor(2s);
    EXPECT_TRUE(bars->running());

    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, false);
    time.runFor(2s);
    EXPECT_FALSE(bars->running());
    EXPECT_EQ(bars->level, 0);
    EXPECT_EQ(glyph(), "mediaBars.8.8.8");
}

TEST_F(ExtrasScenario, AnimatedMediaBarsStopBehindTheOverflowToggleAndStandStillWithLessMotion) {
    const auto media = animatedMedia();
    auto bars = startWithAnimatedMedia(media);
    ASSERT_TRUE(bars);
    auto glyph = [&] { return glyphOf(media); };
    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, true);
    time.runFor(2s);
    ASSERT_TRUE(bars->running());

    // A bar too full for the extra stacks it behind the system's toggle: no frames while covered.
    desktop->setBarRoom(1, 1500);
    time.runFor(200ms);
    ASSERT_EQ(item(media)->windowVisible(), false);
    EXPECT_FALSE(bars->running());
    const auto covered = glyph();
    time.runFor(1s);
    EXPECT_EQ(glyph(), covered);
    desktop->setBarRoom(1, std::nullopt);
    time.runFor(200ms);
    EXPECT_TRUE(bars->running());

    // With less motion asked for, the bars stand still at their rest heights, low once nothing plays.
    desktop->setReducesMotion(true);
    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, false);
    time.runFor(2s);
    EXPECT_FALSE(bars->running());
    EXPECT_EQ(glyph(), "mediaBars.8.8.8");
    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, true);
    time.runFor(2s);
    EXPECT_FALSE(bars->running());
    EXPECT_EQ(glyph(), "mediaBars.16.24.18");
}

// The media bars stand on the bar as three bars of their heights (still, with less motion asked
// for): low while nothing plays, at their rest heights while something does. The bar draws them in
// its ink.
TEST_F(ExtrasScenario, TheMediaBarsOnTheBarAreThreeBarsOfTheirHeightsInTheBarsInk) {
    desktop->setReducesMotion(true);
    const auto media = animatedMedia();
    startWithAnimatedMedia(media);
    // The 13 × 14 pt glyph in the middle of the button; each bar 3 pt wide, 5 pt from the last.
    auto frame = item(media)->windowFrame();
    ASSERT_TRUE(frame);
    const double left = frame->width() / 2 - 6.5;
    auto heights = [&](const Bitmap& picture) {
        std::vector<double> found;
        for (int i = 0; i < 3; ++i) found.push_back(inkHeight(picture, left + 5 * i + 1.5));
        return found;
    };
    EXPECT_EQ(heights(buttonPicture(media)), (std::vector<double>{4, 4, 4}));

    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, true);
    time.runFor(2s);
    const auto light = buttonPicture(media);
    EXPECT_EQ(heights(light), (std::vector<double>{8, 12, 9}));
    // Nothing between the bars.
    for (int gap = 0; gap < 2; ++gap) EXPECT_EQ(inkHeight(light, left + 5 * gap + 4), 0) << gap;
    const auto darkInk = light.pixel(static_cast<int>((left + 6.5) * 2), 24);
    EXPECT_LT(darkInk[2], 80) << "black ink on the light bar";

    // The system turns dark: the bar is drawn dark, and the program's appearance with it.
    desktop->setAppearance(SimAppearance::dark);
    time.runFor(200ms);
    const auto dark = buttonPicture(media);
    EXPECT_EQ(heights(dark), (std::vector<double>{8, 12, 9}));
    const auto whiteInk = dark.pixel(static_cast<int>((left + 6.5) * 2), 24);
    EXPECT_GT(whiteInk[2], 200) << "white ink on the dark bar";
}

// The AirDrop extra shows its own glyph: three rings round a point, left open at the bottom where
// a drop points down.
TEST_F(ExtrasScenario, TheAirDropExtraShowsThreeRingsOpenAtTheBottomOverADrop) {
    const auto airdrop = extra(ExtraKind::airdrop);
    storeExtras({airdrop});
    start();
    const auto picture = buttonPicture(airdrop);
    ASSERT_FALSE(picture.isEmpty());
    auto frame = item(airdrop)->windowFrame();
    ASSERT_TRUE(frame);
    // The glyph's 17 pt square in the middle of the button; its rings' centre 8.5 pt from its left,
    // 8 pt from its top.
    const Point centre{frame->width() / 2, 12 - 8.5 + 8};
    auto at = [&](double radius, double degrees) {  // degrees clockwise from three o'clock
        const double angle = degrees * std::numbers::pi / 180;
        return inkAt(picture, centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    };
    struct Case {
        const char* where;
        double radius, degrees;
        bool ink;
    };
    for (const Case& each : std::initializer_list<Case>{
             {"the inner ring above", 2.6, -90, true},
             {"the middle ring above", 5.25, -90, true},
             {"the outer ring on the right", 7.9, 0, true},
             {"the outer ring low on the left", 7.9, 140, true},
             {"between the inner and middle rings", 3.9, -90, false},
             {"between the middle and outer rings", 6.6, -45, false},
             {"the middle of the rings", 0, 0, false},
             {"the outer ring where it is left open, right of the drop", 7.9, 62, false},
             {"the outer ring where it is left open, left of the drop", 7.9, 118, false},
             {"the drop", 4.5, 90, true},
         })
        EXPECT_EQ(at(each.radius, each.degrees) > 100, each.ink) << each.where << ": " << at(each.radius, each.degrees);
}

// With the sections left where they stand, a hidden item right of the media extra takes its room
// when revealed and gives it back when concealed: nothing else on the bar moves, and the bars
// stop and start again with what the user can see.
TEST_F(ExtrasScenario, AnimatedMediaBarsFollowWhatConcealingAnotherItemUncovers) {
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", false);
    storeAssignments({{"com.example.boxwell", Section::hidden}});
    const auto media = animatedMedia();
    auto bars = startWithAnimatedMedia(media);
    ASSERT_TRUE(bars);
    desktop->mediaDevices().setRunning(MediaFramework::audio, SimMediaDevices::builtInOutput, true);
    time.runFor(2s);
    ASSERT_TRUE(bars->running());
    ASSERT_FALSE(desktop->isOnBar(keys.at("com.example.boxwell")));
    auto frame = item(media)->windowFrame();
    ASSERT_TRUE(frame);
    // Room for the extra as the bar stands, none once the hidden item is back right of it.
    desktop->setBarRoom(1, frame->minX() - 22 - 1);
    time.runFor(200ms);
    ASSERT_EQ(item(media)->windowVisible(), true);

    hub->reveal({Section::hidden}, RevealReason::click);
    ASSERT_TRUE(time.runUntil([&] { return desktop->isOnBar(keys.at("com.example.boxwell")); }, 5s));
    time.runFor(200ms);
    ASSERT_GT(desktop->frameOnMain(keys.at("com.example.boxwell"))->minX(), frame->maxX()) << "right of the extra";
    EXPECT_EQ(item(media)->windowVisible(), false);
    EXPECT_FALSE(bars->running());

    hub->concealNow();
    ASSERT_TRUE(time.runUntil([&] { return !desktop->isOnBar(keys.at("com.example.boxwell")); }, 5s));
    time.runFor(200ms);
    EXPECT_EQ(item(media)->windowVisible(), true);
    EXPECT_TRUE(bars->running());
}

TEST_F(ExtrasScenario, TheLatestBackupOfTodayOrYesterdaySaysSo) {
    const auto backup = extra(ExtraKind::timeMachine);
    storeExtras({backup});
    start();
    auto menuAfter = [&](double secondsAgo) {
        DefaultsValue::Dictionary destination;
        destination["DestinationID"] = DefaultsValue(std::string("D1"));
        destination["LastKnownVolumeName"] = DefaultsValue(std::string("Shelf"));
        destination["SnapshotDates"] =
            DefaultsValue(DefaultsValue::Array{DefaultsValue::Date{WallClock::secondsSince2001() - secondsAgo}});
        desktop->preferences().setValue("com.apple.TimeMachine", "Destinations",
                                        DefaultsValue(DefaultsValue::Array{DefaultsValue(destination)}));
        click(backup);
        auto titles = openMenu();
        application->dismissMenu();
        time.runFor(200ms);
        return titles.size() > 1 ? titles[1] : std::string();
    };
    // Seconds since local midnight (the desktop's day starts at it), and backups on either side.
    time.runFor(2min);
    const auto now = static_cast<std::time_t>(WallClock::secondsSince1970());
    std::tm local{};
    localtime_r(&now, &local);
    const double sinceMidnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    ASSERT_GT(sinceMidnight, 60);
    EXPECT_TRUE(menuAfter(sinceMidnight / 2).starts_with("Today at ")) << menuAfter(sinceMidnight / 2);
    EXPECT_TRUE(menuAfter(sinceMidnight + 3600).starts_with("Yesterday at ")) << menuAfter(sinceMidnight + 3600);
    const auto older = menuAfter(sinceMidnight + 3 * 86400);
    EXPECT_FALSE(older.starts_with("Today") || older.starts_with("Yesterday")) << older;
    EXPECT_NE(older.find(" at "), std::string::npos);
    // A day of one digit stands without padding: "May 5, …", never "May  5, …".
    std::tm fifth = local;
    fifth.tm_mon -= 2;
    fifth.tm_mday = 5;
    fifth.tm_hour = 12;
    fifth.tm_min = 0;
    fifth.tm_sec = 0;
    fifth.tm_isdst = -1;
    const auto at = std::mktime(&fifth);
    char month[32];
    std::strftime(month, sizeof month, "%B", &fifth);
    EXPECT_EQ(menuAfter(WallClock::secondsSince1970() - static_cast<double>(at)),
              std::string(month) + " 5, " + std::to_string(fifth.tm_year + 1900) + " at 12:00");
}

TEST_F(ExtrasScenario, TheSiriClickIsOnePressOfSirisMenuAndItsMenuOpensSiri) {
    SimApplicationOpener opener;
    const auto siri = extra(ExtraKind::siri);
    storeExtras({siri});
    start();
    click(siri);
    time.runFor(1s);
    auto requests = opener.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].first, "/System/Library/CoreServices/Siri.app");
    EXPECT_FALSE(requests[0].second.activates);
    EXPECT_EQ(requests[0].second.reopenProductEvent, "com.apple.Siri.event.statusMenu.pressBegan");
    EXPECT_EQ(requests[1].second.reopenProductEvent, "com.apple.Siri.event.statusMenu.pressEnded");

    click(siri, true);
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"Talk to Siri", "—", "Siri Settings…"}));
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Talk to Siri"}));
    time.runFor(1s);
    requests = opener.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].first, "/System/Applications/Siri.app");
}

TEST_F(ExtrasScenario, TheFocusClickOpensControlCenterAtItsFocusDetailsAndAClickWhileItIsOpenOnlyLetsGo) {
    launchControlCenter();
    const auto focus = extra(ExtraKind::focus);
    storeExtras({focus});
    start();
    const auto& panel = manager->focusControlCenterPanel();

    click(focus);
    time.runFor(1s);
    ASSERT_TRUE(desktop->controlCenterPanel().has_value());
    EXPECT_EQ(desktop->focusDetailsShown.load(), 1);
    EXPECT_TRUE(panel.panelShown);

    // The next click only lets the watched panel go.
    click(focus);
    time.runFor(1s);
    EXPECT_FALSE(panel.panelShown);
    EXPECT_EQ(desktop->focusDetailsShown.load(), 1);

    // Toggled while the panel still stands, the toggle waits for it a moment; the press then closes
    // it, and the settings pane stands in.
    click(focus);
    time.runFor(3s);
    EXPECT_TRUE(logged("focus: Control Center panel never opened, opening Focus settings"));
    EXPECT_EQ(std::ranges::count(services.urlOpener.openedURLs(),
                                 std::string("x-apple.systempreferences:com.apple.Focus-Settings.extension")),
              1);
    EXPECT_FALSE(panel.panelShown);
    click(focus);
    time.runFor(1s);
    EXPECT_EQ(desktop->focusDetailsShown.load(), 2);
    ASSERT_TRUE(panel.panelShown);

    // The watch sees the panel close and lets it go by itself.
    desktop->accessibilityPress(keys.at("com.apple.menuextra.controlcenter"));
    time.runFor(500ms);
    EXPECT_FALSE(desktop->controlCenterPanel().has_value());
    EXPECT_FALSE(panel.panelShown);
}

// Where Control Center cannot be worked, the Focus click says why; without its item or its panel it
// opens the Focus pane of System Settings instead.
struct FocusFallbackCase {
    std::string what;
    bool itemOnBar, controlCenterRuns;
    std::vector<std::string> modules;
    std::optional<std::string> details;
    std::string line;
    bool settings;
};

class FocusFallback : public ExtrasScenario, public ::testing::WithParamInterface<FocusFallbackCase> {};

TEST_P(FocusFallback, SaysWhyAndOpensTheSettingsPaneOnlyWithoutAPanel) {
    const auto& test = GetParam();
    if (test.controlCenterRuns)
        launchControlCenter();
    if (!test.itemOnBar) desktop->removeItem(keys.at("com.apple.menuextra.controlcenter"));
    desktop->controlCenterModules = test.modules;
    desktop->focusDetailsAction = test.details;
    const auto focus = extra(ExtraKind::focus);
    storeExtras({focus});
    start();
    click(focus);
    time.runFor(3s);
    EXPECT_TRUE(logged(test.line));
    EXPECT_EQ(std::ranges::count(services.urlOpener.openedURLs(),
                                 std::string("x-apple.systempreferences:com.apple.Focus-Settings.extension")),
              test.settings ? 1 : 0);
    EXPECT_EQ(manager->focusControlCenterPanel().panelShown, !test.settings);
    EXPECT_EQ(desktop->focusDetailsShown.load(), 0);
}

const std::vector<std::string> focusPanelModules{"WiFi", "FocusModes", "Sound"};

INSTANTIATE_TEST_SUITE_P(
    ExtrasScenario, FocusFallback,
    ::testing::Values(
        FocusFallbackCase{"NoItem", false, true, focusPanelModules, "Name:Show Details",
                          "focus: Control Center item not found, opening Focus settings", true},
        FocusFallbackCase{"NoPanel", true, false, focusPanelModules, "Name:Show Details",
                          "focus: Control Center panel never opened, opening Focus settings", true},
        FocusFallbackCase{"NoTile", true, true, {"WiFi", "Sound"}, "Name:Show Details",
                          "focus: Control Center panel has no Focus tile (1 window(s), modules: WiFi, Sound)", false},
        FocusFallbackCase{"NoDetails", true, true, focusPanelModules, std::nullopt,
                          "focus: Focus tile has no details action", false}),
    [](const auto& info) { return info.param.what; });

} // namespace
} // namespace trelis::test

namespace trelis::test {
namespace {

// The entries of the extras' menus that lead elsewhere: a settings pane by its link, or an
// application through the workspace's open-application call.
struct MenuChoiceCase {
    std::string what;
    ExtraKind kind;
    bool alternate;
    std::string entry;
    std::optional<std::string> url;
    std::optional<std::string> application;
};

class MenuChoice : public ExtrasScenario, public ::testing::WithParamInterface<MenuChoiceCase> {};

TEST_P(MenuChoice, OpensWhatTheEntrySays) {
    const auto& test = GetParam();
    SimApplicationOpener opener;
    desktop->addBundleOnDisk("/System/Applications/Shortcuts.app", "com.apple.shortcuts");
    const auto spec = extra(test.kind);
    storeExtras({spec});
    start();
    click(spec, test.alternate);
    settleUntilMenu();
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {test.entry})) << ::testing::PrintToString(openMenu());
    time.runFor(1s);
    if (test.url) {
        EXPECT_EQ(std::ranges::count(services.urlOpener.openedURLs(), *test.url), 1)
            << ::testing::PrintToString(services.urlOpener.openedURLs());
    }
    std::vector<std::string> opened;
    for (const auto& [path, configuration] : opener.requests()) opened.push_back(path);
    EXPECT_EQ(opened, test.application ? std::vector<std::string>{*test.application} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    ExtrasScenario, MenuChoice,
    ::testing::Values(
        MenuChoiceCase{"SiriSettings", ExtraKind::siri, true, "Siri Settings…",
                       "x-apple.systempreferences:com.apple.Siri-Settings.extension", std::nullopt},
        MenuChoiceCase{"FocusSettings", ExtraKind::focus, true, "Focus Settings…",
                       "x-apple.systempreferences:com.apple.Focus-Settings.extension", std::nullopt},
        MenuChoiceCase{"TimeMachineSettings", ExtraKind::timeMachine, false, "Open Time Machine Settings…",
                       "x-apple.systempreferences:com.apple.Time-Machine-Settings.extension", std::nullopt},
        MenuChoiceCase{"BrowseBackups", ExtraKind::timeMachine, false, "Browse Time Machine Backups", std::nullopt,
                       "/System/Applications/Time Machine.app"},
        MenuChoiceCase{"UsersSettings", ExtraKind::userSwitching, false, "Users & Groups Settings…",
                       "x-apple.systempreferences:com.apple.Users-Groups-Settings.extension", std::nullopt},
        MenuChoiceCase{"OpenShortcuts", ExtraKind::shortcutsMenu, false, "Open Shortcuts", std::nullopt,
                       "/System/Applications/Shortcuts.app"}),
    [](const auto& info) { return info.param.what; });

// A launcher's plain click opens its application; with it running, the alternate menu quits every
// copy of it.
TEST_F(ExtrasScenario, ALauncherOpensItsApplicationAndItsMenuQuitsEveryRunningCopy) {
    SimApplicationOpener opener;
    const auto launcher = storeSketchpadLauncher();
    start();
    click(launcher);
    time.runFor(1s);
    ASSERT_EQ(opener.requests().size(), 1u);
    EXPECT_EQ(opener.requests()[0].first, "/Applications/Sketchpad.app");

    std::vector<std::int32_t> copies;
    for (int i = 0; i < 2; ++i)
        copies.push_back(desktop->launch({0, "com.example.sketchpad", "Sketchpad", "/Applications/Sketchpad.app",
                                          std::nullopt, true}));
    click(launcher, true);
    ASSERT_EQ(openMenu(), std::vector<std::string>{"Quit Sketchpad"});
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Quit Sketchpad"}));
    time.runFor(1s);
    EXPECT_EQ(desktop->terminateRequests(), copies);
    EXPECT_EQ(opener.requests().size(), 1u) << "the alternate click opens nothing";
}

// A launcher's symbol is configured to 0.82 of its 18 pt button picture in the regular weight: on
// the bar it stands taller than the same symbol at the bar's own size on a Shortcut button.
TEST_F(ExtrasScenario, ALaunchersSymbolDrawsAtItsConfiguredSizeOnTheBar) {
    auto launcher = extra(ExtraKind::appLauncher);
    launcher.bundleID = "com.example.sketchpad";
    launcher.appName = "Sketchpad";
    launcher.symbol = "bolt.fill";
    auto shortcut = extra(ExtraKind::shortcut);
    shortcut.shortcutName = "Tidy Desk";
    shortcut.symbol = "bolt.fill";
    storeExtras({launcher, shortcut});
    start();
    time.runFor(1s);
    const auto image = item(launcher)->button()->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->symbolName, "bolt.fill");
    EXPECT_NEAR(image->pointSize.value_or(0), 14.76, 1e-9);
    EXPECT_EQ(image->weight, FontWeight::regular);
    EXPECT_FALSE(item(shortcut)->button()->image()->pointSize);
    const auto tallest = [](const Bitmap& picture) {
        double most = 0;
        for (double x = 0.5; x < picture.width / 2.0; x += 0.5) most = std::max(most, inkHeight(picture, x));
        return most;
    };
    const double configured = tallest(buttonPicture(launcher)), plain = tallest(buttonPicture(shortcut));
    EXPECT_GT(plain, 4);
    EXPECT_GT(configured, plain + 1) << "14.76 pt against the bar's own size";
}

// A launcher without a symbol of its own shows its application's icon on the bar in the icon's own
// colours, 18 pt square in the middle of its button.
TEST_F(ExtrasScenario, ALauncherWithoutASymbolShowsItsApplicationsIconInColourOnTheBar) {
    const auto launcher = storeSketchpadLauncher();
    start();
    ASSERT_TRUE(item(launcher)->isVisible());
    const auto image = item(launcher)->button()->image();
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->isTemplate);
    const auto frame = item(launcher)->windowFrame();
    ASSERT_TRUE(frame);
    const auto ink = colourIn(buttonPicture(launcher));
    ASSERT_GT(ink.count, 600) << "the icon's colours, not the bar's grey stand-in";
    // The icon's rounded plate fills 0.88 of its 18 pt square: about 31.7 of its 36 pixels.
    EXPECT_NEAR(ink.right - ink.left + 1, 32, 2);
    EXPECT_NEAR(ink.bottom - ink.top + 1, 32, 2);
    EXPECT_NEAR((ink.left + ink.right + 1) / 4.0, frame->width() / 2, 1) << "centred on the button";
    EXPECT_NEAR((ink.top + ink.bottom + 1) / 4.0, 12, 1);
}

// What a screen reader hears for each extra on the bar: its picture's description, found where a
// pointer on the icon finds the button.
TEST_F(ExtrasScenario, AScreenReaderHearsEachExtrasPictureDescribed) {
    auto launcher = extra(ExtraKind::appLauncher, 40);
    launcher.bundleID = "com.example.chatterly";
    launcher.appName = "Chatterly";
    launcher.symbol = "paperplane";
    launcher.showRule = ExtraShowRule::always;
    const auto note = extra(ExtraKind::quickNote), backup = extra(ExtraKind::timeMachine),
               camera = extra(ExtraKind::cameraMicIndicator);
    storeExtras({note, backup, launcher, camera});
    start();
    desktop->mediaDevices().setRunning(MediaFramework::camera, SimMediaDevices::builtInCamera, true);
    time.runFor(2s);

    auto& ax = desktop->accessibility();
    const auto heard = [&](const ExtraItemSpec& spec) -> std::string {
        if (!item(spec)->isVisible()) return "(off the bar)";
        const Point at = centre(spec);
        auto element = ax.elementAtPosition(ax.systemWideElement(), static_cast<float>(at.x), static_cast<float>(at.y));
        if (!element) return "(nothing there)";
        auto description = ax.copyAttribute(*element, "AXDescription");
        const auto* text = description ? std::get_if<std::string>(&*description) : nullptr;
        return text ? *text : "(no description)";
    };
    EXPECT_EQ(heard(note), note.autosaveName());
    EXPECT_EQ(heard(backup), "Time Machine");
    EXPECT_EQ(heard(launcher), "Chatterly");
    EXPECT_EQ(heard(camera), "Camera & Mic");
}

} // namespace
} // namespace trelis::test
