// The About tab on the started program: the problem report it prefills, the intro it replays, and
// what it shows while updates are off; with the texts it builds from the bundle and the system.

#include "app/reveal/RevealFixture.h"
#include "app/updates/UpdatesOnBundle.h"

#include "Trelis/onboarding/OnboardingController.h"
#include "Trelis/settings/AboutPane.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/updates/ReleaseNotesNavigation.h"
#include "Trelis/updates/UpdateController.h"
#include "TrelisEngine/TrelisLog.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "sim/SimCompositor.h"
#include "sim/SimMainBundle.h"
#include "sim/SimSoftwareUpdates.h"
#include "support/SimDrawingCheck.h"
#include "support/TestBundle.h"
#include "support/ViewDriver.h"
#include "platform/UserDefaults.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

TEST(AboutPaneTexts, TheVersionsLineDropsTheSystemsWordsAndMarksWhatIsMissing) {
    struct Case {
        std::optional<std::string> version, build;
        std::string system, expected;
    };
    const Case cases[] = {
        {"2.4", "240", "Version 26.1 (Build 25B78)", "2.4 (240) · macOS 26.1 (25B78)"},
        {std::nullopt, "240", "Version 15.4 (Build 24E248)", "? (240) · macOS 15.4 (24E248)"},
        {"2.4", std::nullopt, "", "2.4 (?) · macOS "},
    };
    for (const auto& c : cases) EXPECT_EQ(problemReportVersions(c.version, c.build, c.system), c.expected) << c.expected;
}

TEST(AboutPaneTexts, DatesReadAsWordsRelativeToNow) {
    const std::pair<double, std::string_view> cases[] = {
        {0, "now"}, {0.4, "now"}, {30, "30 seconds ago"}, {60, "1 minute ago"},  {300, "5 minutes ago"}, {7200, "2 hours ago"},
        {86400 * 1.5, "yesterday"}, {86400 * 3, "3 days ago"}, {-7200, "in 2 hours"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(relativeDateText(seconds), text) << seconds;
}

class AboutPaneTest : public RevealFixture {
protected:
    AboutPaneTest() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) { driver.checkDrawings(drawingCheckOf(*desktop)); }
    // The pane's icon draws the window again frame by frame while its trails move: the window
    // closes before the fixture's minute of winding down, which would draw it a thousand times.
    void TearDown() override {
        if (auto* window = SettingsWindowController::shared().window()) {
            window->close();
            time.runFor(100ms);
        }
        RevealFixture::TearDown();
    }

    std::optional<FoundView> button(std::string_view label) { return driver.find("AXButton", label); }

    bool shows(std::string_view text) {
        for (auto& view : driver.all())
            if (view.label == text) return true;
        return false;
    }

    ViewDriver driver;
};

TEST_F(AboutPaneTest, AProblemReportNamesTheScreensAndThenShowsTheLogFile) {
    // The laptop's own display and an external one beside it.
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    started();
    // The log is on disk (its writer may still hold the lines queued).
    std::filesystem::create_directories(TrelisLog::fileURL().parent_path());
    std::ofstream(TrelisLog::fileURL(), std::ios::app).flush();
    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(200ms);
    auto report = button("Report an issue");
    ASSERT_TRUE(report);
    driver.press(*report);
    time.runFor(100ms);
    const auto urls = services.urlOpener.openedURLs();
    ASSERT_FALSE(urls.empty());
    EXPECT_THAT(urls.back(), ::testing::StartsWith(AboutLinks::newIssue + "?template=bug_report.yml&versions="));
    EXPECT_THAT(urls.back(), ::testing::HasSubstr("%C2%B7%20macOS%2015.4%20%2824E248%29"));
    EXPECT_THAT(urls.back(), ::testing::EndsWith("&displays=Mixed%2C%20built-in%20plus%20external"));
    // The log file follows a moment later, in the file viewer, for the person to attach.
    EXPECT_TRUE(services.files.selectedFiles().empty());
    time.runFor(800ms);
    EXPECT_EQ(services.files.selectedFiles(), std::vector<std::string>{TrelisLog::fileURL().string()});
}

// The form's displays question, asked from the About tab as the user reaches it: on the laptop's
// own display alone, on external displays alone, on both.
TEST_F(AboutPaneTest, AProblemReportTellsWhetherTheScreensAreBuiltIn) {
    struct Case {
        std::vector<SimDisplaySpec> added;
        std::vector<std::uint32_t> removed;
        const char* displays;
    };
    const Case cases[] = {
        {{}, {}, "Built-in%20display%20only"},
        {{{2, Rect::make(1512, 0, 1920, 1080), 24, 1}}, {}, "Mixed%2C%20built-in%20plus%20external"},
        {{{3, Rect::make(3432, 0, 1920, 1080), 24, 1}}, {1}, "External%20display%28s%29"},
    };
    started();
    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(200ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.displays);
        for (const auto& display : c.added) desktop->addDisplay(display);
        for (auto display : c.removed) desktop->removeDisplay(display);
        time.runFor(200ms);
        auto report = button("Report an issue");
        ASSERT_TRUE(report);
        driver.press(*report);
        time.runFor(100ms);
        ASSERT_FALSE(services.urlOpener.openedURLs().empty());
        EXPECT_THAT(services.urlOpener.openedURLs().back(), ::testing::EndsWith(std::string("&displays=") + c.displays));
    }
}

TEST_F(AboutPaneTest, WithNoScreenAtAllTheScreensCountAsBuiltIn) {
    desktop->removeDisplay(1);
    EXPECT_EQ(problemReportDisplays(*desktop), "Built-in display only");
}

TEST_F(AboutPaneTest, WithUpdatesOffThereIsNoStatusOrUpdatesCardAndTheIntroReplays) {
    started();
    ASSERT_FALSE(UpdateController::publicKeyConfigured());
    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(200ms);
    EXPECT_TRUE(shows("Ambrel"));
    EXPECT_TRUE(shows("formerly Trelis"));
    EXPECT_FALSE(button("Check for updates"));
    EXPECT_FALSE(shows("Updates"));
    EXPECT_TRUE(button("Report an issue"));
    auto replay = button("Replay the intro");
    ASSERT_TRUE(replay);
    driver.press(*replay);
    time.runFor(200ms);
    ASSERT_TRUE(hub->onboarding);
    EXPECT_TRUE(hub->onboarding->isShowing());
    ASSERT_TRUE(hub->onboarding->flow());
    EXPECT_EQ(hub->onboarding->flow()->mode, OnboardingFlow::Mode::intro);
}

// The icon's frames draw the window as drawing it whole would at that moment: the trails stand
// elsewhere than at rest, and the window built again from its panes shows the same picture.
TEST_F(AboutPaneTest, TheIconsFramesShowWhatTheWholeWindowDrawnAtThatMomentShows) {
    started();
    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(1s);
    auto& controller = SettingsWindowController::shared();
    ASSERT_TRUE(controller.window());
    const WindowNumber window = controller.window()->window();
    const auto atRest = SimCompositor::composeWindow(*desktop, window);
    // Both trails on their way into the dot.
    time.runFor(2900ms);
    const auto moving = SimCompositor::composeWindow(*desktop, window);
    ASSERT_TRUE(atRest && moving);
    EXPECT_NE(*moving, *atRest);
    controller.scheduleRender();
    time.runUntilIdle();
    EXPECT_EQ(*SimCompositor::composeWindow(*desktop, window), *moving);
}

TEST_F(AboutPaneTest, NotesAskedForAnotherVersionShowNothingAndAreLogged) {
    started();
    UpdateController::shared().showReleaseNotes("9.9");
    time.runFor(200ms);
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::about);
    EXPECT_FALSE(UpdateController::shared().notesRequested());
    EXPECT_TRUE(loggedPrefix("settings: notes for 9.9 asked for, this is "));
}

// Updates off, the program's bundle in ~/Applications: its notes button shows the notes of the
// version that stands there, and follows an update put in its place while the program runs.
class AboutPaneInstalledNotesTest : public AboutPaneTest {
protected:
    void install(const std::string& version, const std::string& build, std::optional<std::string> notes) {
        std::filesystem::remove_all(folder);
        auto bundle = TestBundle::make(folder, {{"CFBundleIdentifier", "app.vesk9.Trelis"},
                                                {"CFBundleShortVersionString", version},
                                                {"CFBundleVersion", build}});
        if (notes) bundle.writeResource("ReleaseNotes.html", *notes);
    }
    // Away to General and back, as a person comes back to the tab.
    void showAboutAgain() {
        auto general = button("General");
        ASSERT_TRUE(general);
        driver.press(*general);
        time.runFor(200ms);
        auto about = button("About");
        ASSERT_TRUE(about);
        driver.press(*about);
        time.runFor(200ms);
    }

    std::filesystem::path folder = home.path() / "Applications" / "Ambrel.app";
    std::optional<SimMainBundle> mainBundle;
};

TEST_F(AboutPaneInstalledNotesTest, TheNotesButtonShowsTheInstalledVersionsNotesAndFollowsAnUpdateInItsPlace) {
    install("2.1", "21", std::nullopt);
    mainBundle.emplace(folder);
    started();
    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(200ms);
    EXPECT_TRUE(shows("Replay the intro"));
    EXPECT_FALSE(button("What's new in this version")) << "2.1 came without notes";

    const std::pair<const char*, const char*> updates[] = {{"2.2", "<p>A quieter bar.</p>"},
                                                           {"2.3", "<p>Even quieter.</p>"}};
    int build = 22;
    for (const auto& [version, notes] : updates) {
        SCOPED_TRACE(version);
        install(version, std::to_string(build++), notes);
        showAboutAgain();
        auto whatsNew = button("What's new in this version");
        ASSERT_TRUE(whatsNew);
        driver.press(*whatsNew);
        time.runFor(300ms);
        EXPECT_TRUE(shows(std::string("What's new in ") + version));
        ASSERT_FALSE(services.webViews.loadedPages().empty());
        EXPECT_THAT(services.webViews.loadedPages().back(), ::testing::EndsWith(notes));
        driver.press(*button("What's new in this version"));  // closes it
        time.runFor(300ms);
        EXPECT_FALSE(shows(std::string("What's new in ") + version));
    }
}

// The notes popover draws the notes themselves under its title row, set as a page is: a larger
// heading, the paragraph with its entity decoded, a bulleted item; read by Accessibility and by
// the pixels of the screen.
TEST_F(AboutPaneInstalledNotesTest, TheNotesPopoverDrawsTheNotesAsFormattedTextUnderItsTitle) {
    install("2.2", "22",
            "<h2>Ambrel 2.2</h2><p>A quieter bar, with <b>fewer</b> redraws &amp; less motion.</p>"
            "<ul><li>Menus open faster</li></ul><script>document.title = 'x'</script>");
    mainBundle.emplace(folder);
    started();
    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(200ms);
    auto whatsNew = button("What's new in this version");
    ASSERT_TRUE(whatsNew);
    driver.click({whatsNew->frame.midX(), whatsNew->frame.midY()});
    time.runFor(300ms);
    driver.waitForIdle();
    const auto title = driver.find("AXStaticText", "What's new in 2.2");
    const auto heading = driver.find("AXStaticText", "Ambrel 2.2");
    const auto paragraph = driver.find("AXStaticText", "A quieter bar, with fewer redraws & less motion.");
    const auto item = driver.find("AXStaticText", "Menus open faster");
    const auto bullet = driver.find("AXStaticText", "\u2022");
    ASSERT_TRUE(title && heading && paragraph && item && bullet);
    EXPECT_FALSE(shows("document.title = 'x'"));
    // Under the title row, one after the other; the heading in a larger type; the item indented
    // behind its bullet.
    EXPECT_GT(heading->frame.minY(), title->frame.maxY());
    EXPECT_GT(paragraph->frame.minY(), heading->frame.maxY());
    EXPECT_GT(item->frame.minY(), paragraph->frame.maxY());
    EXPECT_GT(heading->frame.height(), paragraph->frame.height() + 2);
    EXPECT_LT(bullet->frame.maxX(), item->frame.minX());
    EXPECT_GT(bullet->frame.minX(), paragraph->frame.minX());
    // The notes area is as tall as the page: its last line shows whole inside the popover's
    // window (the smallest window of the screen around the title).
    std::optional<Rect> around;
    for (const auto& info : desktop->windowServer().onScreenWindows().value_or(std::vector<WindowInfo>{}))
        if (info.bounds && info.bounds->contains({title->frame.midX(), title->frame.midY()}) &&
            (!around || info.bounds->width() * info.bounds->height() < around->width() * around->height()))
            around = info.bounds;
    ASSERT_TRUE(around);
    EXPECT_LE(item->frame.maxY(), around->maxY());

    // Drawn: each line of the notes has ink on the screen, and the heading's letters stand taller
    // than the paragraph's.
    const Screen display = desktop->services().displays->screens().front();
    const auto screen = test::screenPicture(*desktop, display.screenNumber.value_or(0));
    ASSERT_TRUE(screen);
    const double scale = screen->width / display.frame.width();
    const auto inkRows = [&](Rect frame) {
        int rows = 0;
        for (int y = static_cast<int>(frame.minY() * scale); y < static_cast<int>(frame.maxY() * scale); ++y) {
            const auto ground = screen->pixel(static_cast<int>(frame.minX() * scale) - 2, y);
            for (int x = static_cast<int>(frame.minX() * scale); x < static_cast<int>(frame.maxX() * scale); ++x) {
                const auto p = screen->pixel(x, y);
                if (std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 120) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    };
    const int headingInk = inkRows(heading->frame), paragraphInk = inkRows(paragraph->frame);
    EXPECT_GT(inkRows(item->frame), 0);
    EXPECT_GT(paragraphInk, 0);
    EXPECT_GT(headingInk, 0);
    // "Ambrel 2.2" has no descender, the paragraph has: still the heading's ink is taller.
    EXPECT_GT(headingInk, paragraphInk);

    // The title row's link opens the page of all releases, a secure one, in the browser.
    const auto allReleases = driver.find("AXLink", "All releases ↗");
    ASSERT_TRUE(allReleases);
    driver.press(*allReleases);
    time.runFor(100ms);
    ASSERT_EQ(services.urlOpener.openedURLs().size(), 1u);
    EXPECT_TRUE(ReleaseNotesNavigation::isOrdinarySecureLink(services.urlOpener.openedURLs().front()));
}

// Updates on: the running bundle, version 2.1, carries an update key, and
// the update framework's checks are answered by a script with version 2.4. The shared update
// controller outlives the test: it is told at the end that nothing is on offer.
class AboutPaneUpdatesTest : public AboutPaneTest {
protected:
    void SetUp() override {
        AboutPaneTest::SetUp();
        const auto folder = makeUpdatesOnBundle(home.path());
        TestBundle{folder}.writeResource("ReleaseNotes.html", "<p>Fixes in 2.1.</p>");
        mainBundle.emplace(folder);
        // The last run was build 20: this start tells of 2.1 with a notice.
        UserDefaults::standard()->set(UpdateController::lastLaunchedBuildKey, DefaultsValue(std::int64_t{20}));
        services.notifications.setAuthorizationStatus(NotificationAuthorization::authorized);
        services.updates.setResponder([this](const SimSoftwareUpdates::CheckRequest& request) {
            requests.push_back(request);
            return SimSoftwareUpdates::Answer{UpdateItem{"2.4", "24", "<p>Faster.</p>", "html", std::nullopt}};
        });
    }
    void TearDown() override {
        services.updates.setResponder(nullptr);
        UpdateController::shared().didNotFindUpdate();
        AboutPaneTest::TearDown();
    }

    std::optional<SimMainBundle> mainBundle;
    std::vector<SimSoftwareUpdates::CheckRequest> requests;
};

// Shown, the pane asks for update information and offers the update with its notes and the
// Updates card; "Get beta releases" is stored and checks again. The notice of the installed
// version brings that version's notes instead, until they close. (One test: the shared update
// controller keeps the first updater it starts for the rest of the process.)
TEST_F(AboutPaneUpdatesTest, ThePaneOffersTheUpdateItsNotesAndTheUpdatePreferences) {
    started();
    ASSERT_TRUE(UpdateController::publicKeyConfigured());
    hub->showSettingsWindow(SettingsTab::about);
    time.runFor(300ms);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().kind, SimSoftwareUpdates::CheckRequest::Kind::information);
    EXPECT_TRUE(button("Update to 2.4"));
    EXPECT_FALSE(button("Check for updates"));
    EXPECT_TRUE(shows("Updates"));
    EXPECT_TRUE(driver.find("AXCheckBox", "Download updates automatically"));
    EXPECT_TRUE(driver.find("AXCheckBox", "Notify me when an update is available"));

    // The offered version's notes, in a popover under their button.
    auto whatsNew = button("What's new");
    ASSERT_TRUE(whatsNew);
    driver.press(*whatsNew);
    time.runFor(300ms);
    EXPECT_TRUE(shows("What's new in 2.4"));

    // Beta releases: stored, and the channel that now applies asked again.
    const auto asked = requests.size();
    auto beta = driver.find("AXCheckBox", "Get beta releases");
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->number(), 0);
    driver.press(*beta);
    time.runFor(300ms);
    EXPECT_TRUE(hub->settings->betaUpdates);
    ASSERT_EQ(requests.size(), asked + 1);
    EXPECT_TRUE(requests.back().channels.contains("beta"));
    EXPECT_TRUE(button("Update to 2.4"));

    // The notice of the installed version, clicked: its notes open over the offered update, and
    // once they close the offered version's button is back. (The click on the switch above closed
    // the offered version's notes.)
    EXPECT_FALSE(shows("What's new in 2.4"));
    const auto pages = services.webViews.loadedPages().size();
    ASSERT_TRUE(services.notifications.click(UpdateController::installedNotificationID));
    time.runFor(300ms);
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::about);
    EXPECT_TRUE(shows("What's new in 2.1"));
    ASSERT_EQ(services.webViews.loadedPages().size(), pages + 1);
    EXPECT_THAT(services.webViews.loadedPages().back(), ::testing::EndsWith("<p>Fixes in 2.1.</p>"));
    EXPECT_TRUE(button("What's new in this version"));
    EXPECT_FALSE(button("What's new"));
    driver.press(*button("What's new in this version"));
    time.runFor(300ms);
    EXPECT_FALSE(shows("What's new in 2.1"));
    EXPECT_TRUE(button("What's new"));
    EXPECT_FALSE(button("What's new in this version"));
}

} // namespace
} // namespace trelis::test
