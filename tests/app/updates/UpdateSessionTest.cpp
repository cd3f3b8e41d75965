// The started program with updates on, and the update framework acting on its own: its daily look
// at the feed finds a version, the program tells the user with its notice, and the user deals with
// the update through the About tab and the framework's window.

#include "app/reveal/RevealFixture.h"
#include "app/updates/UpdatesOnBundle.h"

#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/updates/UpdateController.h"
#include "platform/UserDefaults.h"
#include "platform/view/ViewWindow.h"
#include "sim/SimAccessibility.h"
#include "sim/SimEventSystem.h"
#include "sim/SimMainBundle.h"
#include "sim/SimSoftwareUpdates.h"
#include "support/SimDrawingCheck.h"
#include "support/TestBundle.h"
#include "support/ViewDriver.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Window = SimSoftwareUpdates::WindowButton;

// Version 2.1 runs with an update key; the feed offers `feedVersion` when there is one. The shared
// update controller outlives the test: it is told at the end that nothing is on offer.
class UpdateSessionTest : public RevealFixture {
protected:
    UpdateSessionTest() : driver(desktop->accessibility(), desktop->events(), time, desktop->ownPID()) {
        driver.checkDrawings(drawingCheckOf(*desktop));
    }
    void SetUp() override {
        RevealFixture::SetUp();
        mainBundle.emplace(makeUpdatesOnBundle(home.path()));
        UserDefaults::standard()->set(UpdateController::lastLaunchedBuildKey, DefaultsValue(std::int64_t{21}));
        services.notifications.setAuthorizationStatus(NotificationAuthorization::authorized);
        // A day of the running program costs too much real time: here the framework looks every ten minutes.
        services.updates.setScheduledCheckInterval(scheduledCheck);
        services.updates.setResponder([this](const SimSoftwareUpdates::CheckRequest&) -> SimSoftwareUpdates::Answer {
            if (!feedVersion) return SimSoftwareUpdates::NoUpdate{};
            return UpdateItem{*feedVersion, "24", "<p>Faster.</p>", "html", std::nullopt};
        });
    }
    void TearDown() override {
        if (auto* window = SettingsWindowController::shared().window()) {
            window->close();
            time.runFor(100ms);
        }
        services.updates.setResponder(nullptr);
        UpdateController::shared().didNotFindUpdate();
        RevealFixture::TearDown();
    }

    // The program started and the user looked at the About tab once (the feed had nothing then).
    void startedAndAboutSeen() {
        started();
        hub->showSettingsWindow(SettingsTab::about);
        time.runFor(300ms);
        ASSERT_EQ(UpdateController::shared().status(), UpdateController::UpdateStatus::upToDate());
    }

    std::optional<std::string> noticeBody() {
        for (const auto& request : services.notifications.deliveredNotifications())
            if (request.identifier == UpdateController::updateNotificationID) return request.content.body;
        return std::nullopt;
    }

    // The user clicks the update notice, which brings the About tab, and there "Update to …".
    void clickNoticeThenUpdateButton(const std::string& version) {
        ASSERT_TRUE(services.notifications.click(UpdateController::updateNotificationID));
        time.runFor(300ms);
        ASSERT_EQ(hub->settingsTab.get(), SettingsTab::about);
        auto update = driver.find("AXButton", "Update to " + version);
        ASSERT_TRUE(update);
        driver.press(*update);
        time.runFor(300ms);
    }

    static constexpr std::chrono::minutes scheduledCheck{10};
    ViewDriver driver;
    std::optional<SimMainBundle> mainBundle;
    std::optional<std::string> feedVersion;
};

// The update found by the schedule is announced; bringing it up in the framework's window takes
// the notice away.
TEST_F(UpdateSessionTest, DealingWithTheUpdateInTheFrameworksWindowTakesTheNoticeAway) {
    startedAndAboutSeen();
    feedVersion = "2.4";
    time.runFor(scheduledCheck + 1min);
    ASSERT_EQ(noticeBody(), "Click here to update Ambrel to 2.4.");

    // The user, still on the About tab, presses "Update to 2.4" without touching the notice.
    auto update = driver.find("AXButton", "Update to 2.4");
    ASSERT_TRUE(update);
    driver.press(*update);
    time.runFor(300ms);
    ASSERT_TRUE(services.updates.windowShows());
    EXPECT_EQ(services.updates.windowShows()->displayVersion, "2.4");
    EXPECT_EQ(noticeBody(), std::nullopt) << "the user is at the update in its window";

    // The user skips the version: the window goes, nothing is installed, and the schedule's next
    // looks find nothing to announce.
    ASSERT_TRUE(services.updates.press(Window::skipThisVersion));
    time.runFor(scheduledCheck + 1min);
    EXPECT_FALSE(services.updates.windowShows());
    EXPECT_EQ(noticeBody(), std::nullopt);
    EXPECT_TRUE(services.updates.installed().empty());
}

// With automatic downloads switched on in the About tab, the update the schedule finds is
// downloaded and staged: the notice says it is ready, and "Update to …" installs it at once
// instead of opening the framework's window.
TEST_F(UpdateSessionTest, AnUpdateDownloadedOnItsOwnIsReadyAndInstallsWhenTheUserAsks) {
    startedAndAboutSeen();
    auto automatic = driver.find("AXCheckBox", "Download updates automatically");
    ASSERT_TRUE(automatic);
    driver.press(*automatic);
    time.runFor(300ms);
    feedVersion = "2.4";
    time.runFor(scheduledCheck + 1min);
    ASSERT_EQ(noticeBody(), "Ambrel 2.4 is ready. Click here to install it now.");

    clickNoticeThenUpdateButton("2.4");
    ASSERT_EQ(services.updates.installed().size(), 1u);
    EXPECT_EQ(services.updates.installed().front().displayVersion, "2.4");
    EXPECT_EQ(services.updates.windowsShown(), 0);
    EXPECT_EQ(noticeBody(), std::nullopt);
    EXPECT_FALSE(UpdateController::shared().reminderScheduled());
}

// A staged update the user never asked for installs when the program quits.
TEST_F(UpdateSessionTest, AStagedUpdateInstallsWhenTheProgramQuits) {
    startedAndAboutSeen();
    auto automatic = driver.find("AXCheckBox", "Download updates automatically");
    ASSERT_TRUE(automatic);
    driver.press(*automatic);
    feedVersion = "2.5";
    time.runFor(scheduledCheck + 1min);
    ASSERT_EQ(noticeBody(), "Ambrel 2.5 is ready. Click here to install it now.");
    EXPECT_TRUE(services.updates.installed().empty());

    application->terminate();
    time.runFor(3s);
    ASSERT_TRUE(application->hasTerminated());
    ASSERT_EQ(services.updates.installed().size(), 1u);
    EXPECT_EQ(services.updates.installed().front().displayVersion, "2.5");
    EXPECT_FALSE(UpdateController::shared().installNow);
}

} // namespace
} // namespace trelis::test
