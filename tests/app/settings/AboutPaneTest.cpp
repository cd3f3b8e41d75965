// The About tab on the started program: the problem report it prefills, the intro it replays, and
// what it shows while updates are off; with the texts it builds from the bundle and the system.

#include "app/reveal/RevealFixture.h"

#include "Trelis/onboarding/OnboardingController.h"
#include "Trelis/settings/AboutPane.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/updates/UpdateController.h"
#include "TrelisEngine/TrelisLog.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "sim/SimFileViewer.h"
#include "sim/SimMainBundle.h"
#include "sim/SimSoftwareUpdates.h"
#include "support/SimDrawingCheck.h"
#include "support/TestBundle.h"
#include "support/ViewDriver.h"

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
        {30, "30 seconds ago"}, {60, "1 minute ago"},  {300, "5 minutes ago"}, {7200, "2 hours ago"},
        {86400 * 1.5, "yesterday"}, {86400 * 3, "3 days ago"}, {-7200, "in 2 hours"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(relativeDateText(seconds), text) << seconds;
}

class AboutPaneTest : public RevealFixture {
protected:
    AboutPaneTest() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) { driver.checkDrawings(drawingCheckOf(*desktop)); }

    std::optional<FoundView> button(std::string_view label) { return driver.find("AXButton", label); }

    bool shows(std::string_view text) {
        for (auto& view : driver.all())
            if (view.label == text) return true;
        return false;
    }

    ViewDriver driver;
    SimFileViewer files;
};

TEST_F(AboutPaneTest, AProblemReportNamesTheScreensAndThenShowsTheLogFile) {
    files.setBuiltinDisplay(1, true);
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
    // The log file follows a moment later, for the person to attach.
    EXPECT_TRUE(files.selectedFiles().empty());
    time.runFor(800ms);
    EXPECT_EQ(files.selectedFiles(), std::vector<std::string>{TrelisLog::fileURL().string()});
}

TEST_F(AboutPaneTest, ScreensAreNamedBuiltInOnlyOrExternalOnly) {
    EXPECT_EQ(problemReportDisplays(*desktop), "External display(s)");
    files.setBuiltinDisplay(1, true);
    EXPECT_EQ(problemReportDisplays(*desktop), "Built-in display only");
    desktop->removeDisplay(1);
    EXPECT_EQ(problemReportDisplays(*desktop), "Built-in display only");  // no screen at all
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

TEST_F(AboutPaneTest, NotesAskedForAnotherVersionShowNothingAndAreLogged) {
    started();
    UpdateController::shared().showReleaseNotes("9.9");
    time.runFor(200ms);
    EXPECT_EQ(hub->settingsTab.get(), SettingsTab::about);
    EXPECT_FALSE(UpdateController::shared().notesRequested());
    EXPECT_TRUE(loggedPrefix("settings: notes for 9.9 asked for, this is "));
}

// Updates on: the running bundle, version 2.1, carries an update key, and
// the update framework's checks are answered by a script with version 2.4. The shared update
// controller outlives the test: it is told at the end that nothing is on offer.
class AboutPaneUpdatesTest : public AboutPaneTest {
protected:
    void SetUp() override {
        AboutPaneTest::SetUp();
        const auto folder = home.path() / "Applications" / "Ambrel.app";
        TestBundle::make(folder, {{"CFBundleIdentifier", "app.vesk9.Trelis"},
                                                {"CFBundleShortVersionString", "2.1"},
                                                {"CFBundleVersion", "21"},
                                                {UpdateController::feedURLKey, "https://updates.example/appcast.xml"},
                                                {UpdateController::publicKeyKey, "p8Zc3kq0mN1x="}});
        mainBundle.emplace(folder);
        services.updates.setResponder([this](const SimSoftwareUpdates::CheckRequest& request) {
            requests.push_back(request);
            return SimSoftwareUpdates::Answer{UpdateItem{"2.4", "24", "<p>Faster.</p>", "html", std::nullopt}};
        });
    }
    void TearDown() override {
        services.updates.setResponder(nullptr);
        UpdateController::shared().didNotFindUpdate();
    }

    std::optional<SimMainBundle> mainBundle;
    std::vector<SimSoftwareUpdates::CheckRequest> requests;
};

// Shown, the pane asks for update information and offers the update with its notes and the
// Updates card; "Get beta releases" is stored and checks again.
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
}

} // namespace
} // namespace trelis::test
