#include "Trelis/updates/UpdateController.h"

#include "TrelisEngine/TrelisLog.h"
#include "platform/ApplicationRequests.h"
#include "platform/MainBundle.h"
#include "platform/UserDefaults.h"
#include "platform/VirtualTime.h"
#include "sim/SimMainBundle.h"
#include "sim/SimSoftwareUpdates.h"
#include "sim/SimUserNotificationCenter.h"
#include "support/TempHome.h"
#include "support/TestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace trelis;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using Status = UpdateController::UpdateStatus;

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

UpdateItem item(std::string version, std::string notes = "<p>New</p>", std::optional<std::string> format = "html") {
    return UpdateItem{version, "99", std::move(notes), std::move(format), std::nullopt};
}

class UpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrelisLog::open(home.path());
        ApplicationRequests::setActivateHandler([this] { ++activations; });
        notifications.emplace();
        center().setAuthorizationStatus(NotificationAuthorization::authorized);
        writeBundle({});
        updates.setResponder([this](const SimSoftwareUpdates::CheckRequest& request) {
            requests.push_back(request);
            return answer;
        });
    }
    void TearDown() override {
        updates.setResponder(nullptr);
        notifications.reset();
        ApplicationRequests::setActivateHandler(nullptr);
        TrelisLog::open(home.path());
    }

    SimUserNotificationCenter& center() { return *notifications; }
    // The running bundle: version 2.1, build 21, updates on, with release notes, unless changed.
    void writeBundle(std::map<std::string, std::optional<std::string>> changes, bool withNotes = true) {
        std::map<std::string, std::optional<std::string>> entries{
            {"CFBundleIdentifier", "app.vesk9.Trelis"},
            {"CFBundleShortVersionString", "2.1"},
            {"CFBundleVersion", "21"},
            {UpdateController::feedURLKey, "https://updates.example/appcast.xml"},
            {UpdateController::publicKeyKey, "p8Zc3kq0mN1x="},
        };
        for (auto& [key, value] : changes) entries[key] = value;
        std::map<std::string, std::string> info;
        for (auto& [key, value] : entries)
            if (value) info[key] = *value;
        const auto folder = home.path() / "Applications" / "Ambrel.app";
        std::filesystem::remove_all(folder);
        auto bundle = test::TestBundle::make(folder, info);
        if (withNotes) bundle.writeResource("ReleaseNotes.html", "<h2>2.1</h2><p>Fixes.</p>");
        mainBundle.setPath(folder);
    }

    std::string log() {
        TrelisLog::open(home.path());  // writes what is queued first
        std::ifstream in(home.path() / "Library" / "Logs" / "Ambrel" / "ambrel.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    const NotificationRequest* delivered(const std::string& id) {
        for (const auto& request : center().deliveredNotifications())
            if (request.identifier == id) return &request;
        return nullptr;
    }

    test::TempHome home;
    VirtualTime time;
    SimMainBundle mainBundle{std::nullopt};
    SimSoftwareUpdates updates;
    std::optional<SimUserNotificationCenter> notifications;
    int activations = 0;
    std::vector<SimSoftwareUpdates::CheckRequest> requests;
    SimSoftwareUpdates::Answer answer = SimSoftwareUpdates::NoUpdate{};
};

TEST_F(UpdateControllerTest, AMissingOrPlaceholderKeyTurnsUpdatesOff) {
    struct Case {
        std::optional<std::string> key;
        bool on;
    };
    for (const auto& [key, on] : std::vector<Case>{{std::nullopt, false},
                                                   {"", false},
                                                   {"REPLACE_WITH_YOUR_KEY", false},
                                                   {"REPLACE", false},
                                                   {"p8Zc3kq0mN1x=", true},
                                                   {"key-REPLACE", true}}) {
        writeBundle({{UpdateController::publicKeyKey, key}});
        EXPECT_EQ(UpdateController::publicKeyConfigured(), on) << key.value_or("<none>");
    }

    writeBundle({{UpdateController::publicKeyKey, "REPLACE_ME"}});
    UserDefaults::standard()->set(UpdateController::lastLaunchedBuildKey, 20);
    UpdateController controller;
    controller.start();
    controller.start();
    controller.checkForUpdates();
    controller.refreshStatus();
    controller.checkForUpdateInformation();
    time.runUntilIdle();

    EXPECT_EQ(controller.controller(), nullptr);
    EXPECT_EQ(controller.status(), Status::unknown());
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(activations, 0);
    // Every start says so; the installed-build check never runs.
    EXPECT_EQ(count(log(), "update: no EdDSA public key in Info.plist — updater disabled"), 5u);
    EXPECT_EQ(UserDefaults::standard()->integer(UpdateController::lastLaunchedBuildKey), 20);
    EXPECT_TRUE(center().deliveredNotifications().empty());
    EXPECT_EQ(center().delegate(), nullptr);
}

TEST_F(UpdateControllerTest, AnUnreadableInformationFileTurnsUpdatesOff) {
    const auto info = home.path() / "Applications" / "Ambrel.app" / "Contents" / "Info.plist";
    for (const std::string& damaged : {std::string("not a property list"), std::string("<plist><dict><key>"),
                                      std::string("bplist00\xff\xff\xff", 11), std::string()}) {
        {
            std::ofstream out(info, std::ios::trunc | std::ios::binary);
            out << damaged;
        }
        EXPECT_FALSE(UpdateController::publicKeyConfigured());
        UpdateController controller;
        controller.start();
        EXPECT_EQ(controller.controller(), nullptr);
    }
}

TEST_F(UpdateControllerTest, StartsOnceAndSetsUpItsNotifications) {
    center().add({UpdateController::updateNotificationID, {"old", "", "", {}}});
    UpdateController controller;
    controller.start();
    controller.start();
    ASSERT_NE(controller.controller(), nullptr);
    EXPECT_EQ(controller.controller()->feedURL(), "https://updates.example/appcast.xml");
    EXPECT_EQ(center().delegate(), &controller);
    EXPECT_EQ(center().categories(),
              (std::vector<NotificationCategory>{
                  {"app.vesk9.Trelis.update", {{"app.vesk9.Trelis.update.install", "Update", true}}}}));
    EXPECT_EQ(delivered(UpdateController::updateNotificationID), nullptr);
    EXPECT_EQ(count(log(), "update: updater started, feed=https://updates.example/appcast.xml"), 1u);

    writeBundle({{UpdateController::feedURLKey, std::nullopt}});
    UpdateController withoutFeed;
    withoutFeed.start();
    EXPECT_THAT(log(), HasSubstr("update: updater started, feed=?\n"));
}

TEST_F(UpdateControllerTest, TheInstalledNoticeComesOnceAfterAnUpgrade) {
    struct Case {
        std::optional<std::int64_t> stored;
        std::optional<std::string> build;
        bool notes;
        bool notify;
        bool posts;
        std::int64_t storedAfter;
    };
    const std::vector<Case> cases{
        {std::nullopt, "21", true, true, false, 21},  // first launch
        {20, "21", true, true, true, 21},             // upgrade
        {21, "21", true, true, false, 21},            // same build again
        {30, "21", true, true, false, 21},            // downgrade
        {20, "21", false, true, false, 21},           // no notes of the running version
        {20, "21", true, false, false, 21},           // the user turned notices off
        {20, "+21", true, true, true, 21},            // a sign is allowed
        {20, "21b", true, true, false, 0},            // not a number: 0
        {20, std::nullopt, true, true, false, 0},     // missing: 0
        {0, "21", true, true, false, 21},             // a stored 0 is no earlier launch
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build.value_or("<none>") + " after " + std::to_string(c.stored.value_or(-1)));
        writeBundle({{"CFBundleVersion", c.build}}, c.notes);
        auto defaults = UserDefaults::standard();
        if (c.stored) defaults->set(UpdateController::lastLaunchedBuildKey, DefaultsValue(*c.stored));
        else defaults->remove(UpdateController::lastLaunchedBuildKey);
        notifications.emplace();
        center().setAuthorizationStatus(NotificationAuthorization::authorized);

        UpdateController controller;
        controller.notifyOnUpdates = [&c] { return c.notify; };
        controller.start();
        EXPECT_EQ(defaults->integer(UpdateController::lastLaunchedBuildKey), c.storedAfter);
        const auto* notice = delivered(UpdateController::installedNotificationID);
        ASSERT_EQ(notice != nullptr, c.posts);
        if (notice) {
            EXPECT_EQ(notice->content.title, "Ambrel 2.1 is installed");
            EXPECT_EQ(notice->content.body, "See what's new");
            EXPECT_EQ(notice->content.userInfo, (std::map<std::string, std::string>{{"version", "2.1"}}));
        }
    }
    EXPECT_EQ(count(log(), "update: posted installed notification for 2.1 (was build 20)"), 2u);
}

TEST_F(UpdateControllerTest, QuietChecksMoveTheStatus) {
    UpdateController controller;
    std::vector<Status> changes;
    controller.onStatusChange = [&](const Status& status) { changes.push_back(status); };
    controller.start();

    answer = item("2.2", "<p>Faster</p>");
    controller.refreshStatus();
    EXPECT_EQ(controller.status(), Status::checking());
    time.runUntilIdle();
    EXPECT_EQ(controller.status(), Status::available("2.2"));
    EXPECT_EQ(controller.pendingNotes(), "<p>Faster</p>");
    EXPECT_EQ(changes, (std::vector<Status>{Status::checking(), Status::available("2.2")}));
    EXPECT_THAT(log(), HasSubstr("update: update available 2.2"));

    // Known update: the plain refresh does nothing, the information check asks again.
    controller.refreshStatus();
    time.runUntilIdle();
    EXPECT_EQ(requests.size(), 1u);
    controller.installNow = [] {};
    answer = SimSoftwareUpdates::NoUpdate{};
    controller.checkForUpdateInformation();
    EXPECT_FALSE(controller.installNow);
    time.runUntilIdle();
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(controller.status(), Status::upToDate());
    EXPECT_EQ(controller.pendingNotes(), std::nullopt);

    // A failed check that was checking goes back to unknown.
    answer = SimSoftwareUpdates::Failure{"offline"};
    controller.refreshStatus();
    time.runUntilIdle();
    EXPECT_EQ(controller.status(), Status::unknown());
    EXPECT_EQ(requests.back().kind, SimSoftwareUpdates::CheckRequest::Kind::information);
}

TEST_F(UpdateControllerTest, NotesAreKeptOnlyWhenTheyAreHTML) {
    struct Case {
        UpdateItem found;
        std::optional<std::string> notes;
    };
    for (const auto& [found, notes] : std::vector<Case>{{item("3", "<p>a</p>", "html"), "<p>a</p>"},
                                                        {item("3", "<p>a</p>", std::nullopt), "<p>a</p>"},
                                                        {item("3", "a", "plain-text"), std::nullopt},
                                                        {item("3", "", "html"), std::nullopt}}) {
        UpdateController controller;
        controller.didFindValidUpdate(found);
        EXPECT_EQ(controller.pendingNotes(), notes);
    }
}

TEST_F(UpdateControllerTest, AFailureOutsideACheckKeepsTheStatus) {
    UpdateController controller;
    controller.start();
    controller.didFindValidUpdate(item("2.2"));
    controller.didAbortWithError("offline");
    EXPECT_EQ(controller.status(), Status::available("2.2"));
}

TEST_F(UpdateControllerTest, BetaReleasesAreAskedForOnlyWhenWanted) {
    UpdateController controller;
    bool beta = false;
    controller.betaUpdates = [&] { return beta; };
    controller.start();
    controller.refreshStatus();
    time.runUntilIdle();
    beta = true;
    controller.checkForUpdateInformation();
    time.runUntilIdle();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].channels, std::set<std::string>{});
    EXPECT_EQ(requests[1].channels, std::set<std::string>{"beta"});
}

TEST_F(UpdateControllerTest, AScheduledFindPostsTheNoticeAndRemindsDaily) {
    UpdateController controller;
    bool notify = false;
    controller.notifyOnUpdates = [&] { return notify; };
    controller.start();
    answer = item("2.2");
    // The framework's own schedule looks at the feed a day after it started.
    time.runFor(SimSoftwareUpdates::defaultScheduledCheckInterval);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.back().kind, SimSoftwareUpdates::CheckRequest::Kind::scheduled);
    // Notices are off: none now, but the reminder runs and asks again each day.
    EXPECT_EQ(delivered(UpdateController::updateNotificationID), nullptr);
    EXPECT_TRUE(controller.reminderScheduled());
    time.runFor(24h);
    EXPECT_EQ(delivered(UpdateController::updateNotificationID), nullptr);

    notify = true;
    time.runFor(24h);
    const auto* notice = delivered(UpdateController::updateNotificationID);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->content.title, "Update available");
    EXPECT_EQ(notice->content.body, "Click here to update Ambrel to 2.2.");
    EXPECT_EQ(notice->content.categoryIdentifier, "app.vesk9.Trelis.update");
    const auto text = log();
    EXPECT_EQ(count(text, "update: daily reminder for 2.2"), 1u);
    EXPECT_EQ(count(text, "update: posted update notification for 2.2"), 1u);

    // Nothing found any more: the reminder ends.
    answer = SimSoftwareUpdates::NoUpdate{};
    controller.checkForUpdateInformation();
    time.runUntilIdle();
    EXPECT_FALSE(controller.reminderScheduled());
}

TEST_F(UpdateControllerTest, AStagedUpdateIsAnnouncedAsReadyAndInstalledOnRequest) {
    UpdateController controller;
    controller.start();
    // The framework's schedule finds 2.3 and, downloading on its own, stages it for the quit.
    controller.controller()->automaticallyDownloadsUpdates = true;
    answer = item("2.3");
    time.runFor(SimSoftwareUpdates::defaultScheduledCheckInterval + SimSoftwareUpdates::downloadTime + 1s);
    EXPECT_TRUE(controller.installNow);
    EXPECT_EQ(controller.status(), Status::available("2.3"));
    const auto* notice = delivered(UpdateController::updateNotificationID);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->content.body, "Ambrel 2.3 is ready. Click here to install it now.");
    EXPECT_TRUE(controller.reminderStaged());
    EXPECT_THAT(log(), HasSubstr("update: update 2.3 staged for quit"));

    // The reminder repeats the staged text.
    center().removeDeliveredNotifications({UpdateController::updateNotificationID});
    time.runFor(24h + 1s);
    ASSERT_NE(delivered(UpdateController::updateNotificationID), nullptr);
    EXPECT_EQ(delivered(UpdateController::updateNotificationID)->content.body,
              "Ambrel 2.3 is ready. Click here to install it now.");

    controller.checkForUpdates();
    EXPECT_THAT(log(), HasSubstr("update: installing the staged update now"));
    EXPECT_EQ(updates.installed(), std::vector<UpdateItem>{item("2.3")});
    EXPECT_EQ(updates.windowsShown(), 0);
    EXPECT_FALSE(controller.installNow);
    EXPECT_FALSE(controller.reminderScheduled());
    EXPECT_EQ(delivered(UpdateController::updateNotificationID), nullptr);
}

TEST_F(UpdateControllerTest, CheckForUpdatesShowsTheFrameworksWindowInFront) {
    UpdateController controller;
    controller.start();
    answer = item("2.2");
    controller.checkForUpdates();
    time.runUntilIdle();
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(updates.windowsShown(), 1);
    EXPECT_EQ(requests.back().kind, SimSoftwareUpdates::CheckRequest::Kind::userInitiated);
    // The framework's window shows it: no notice of ours, no reminder.
    EXPECT_EQ(delivered(UpdateController::updateNotificationID), nullptr);
    EXPECT_FALSE(controller.reminderScheduled());
    EXPECT_EQ(controller.status(), Status::available("2.2"));
}

TEST_F(UpdateControllerTest, ClicksOpenTheHubOrTheNotes) {
    UpdateController controller;
    int hubOpened = 0;
    controller.openUpdateHub = [&] { ++hubOpened; };
    controller.start();

    for (const auto& action : {UserNotificationCenter::defaultAction, UpdateController::installActionID}) {
        ASSERT_TRUE(center().add({UpdateController::updateNotificationID, {"Update available", "", "", {}}}));
        ASSERT_TRUE(center().click(UpdateController::updateNotificationID, action));
    }
    EXPECT_EQ(hubOpened, 2);

    ASSERT_TRUE(center().add({UpdateController::installedNotificationID, {"t", "b", "", {{"version", "2.0"}}}}));
    ASSERT_TRUE(center().click(UpdateController::installedNotificationID));
    EXPECT_EQ(controller.notesRequested(), "2.0");
    ASSERT_TRUE(center().add({UpdateController::installedNotificationID, {"t", "b", "", {}}}));
    ASSERT_TRUE(center().click(UpdateController::installedNotificationID));
    EXPECT_EQ(controller.notesRequested(), "2.1");
    EXPECT_EQ(hubOpened, 4);

    ASSERT_TRUE(center().add({"app.vesk9.Trelis.timer", {"Timer", "", "", {}}}));
    ASSERT_TRUE(center().click("app.vesk9.Trelis.timer"));
    EXPECT_EQ(hubOpened, 4);
    const auto text = log();
    EXPECT_EQ(count(text, "update: banner clicked app.vesk9.Trelis.update\n"), 2u);
    EXPECT_THAT(text, HasSubstr("update: banner clicked app.vesk9.Trelis.timer"));
    EXPECT_EQ(controller.willPresent({"app.vesk9.Trelis.timer", {}}), NotificationPresentation::banner);
}

// The updater starts once, but a later start that finds another notification centre (the first
// one gone, as when a second desktop comes up in the same process) makes the controller that
// centre's delegate: a click on its update notice still opens the hub, and its action is there.
TEST_F(UpdateControllerTest, ASecondStartWithAnotherNotificationCentreStillHearsItsClicks) {
    UpdateController controller;
    int hubOpened = 0;
    controller.openUpdateHub = [&] { ++hubOpened; };
    controller.start();
    auto* first = controller.controller();
    ASSERT_NE(first, nullptr);

    notifications.emplace();
    center().setAuthorizationStatus(NotificationAuthorization::authorized);
    EXPECT_EQ(center().delegate(), nullptr);
    controller.start();
    EXPECT_EQ(controller.controller(), first) << "the framework is not started twice";
    EXPECT_EQ(center().delegate(), &controller);
    ASSERT_EQ(center().categories().size(), 1u);
    EXPECT_EQ(center().categories().front().identifier, UpdateController::updateNotificationID);
    ASSERT_TRUE(center().add({UpdateController::updateNotificationID, {"Update available", "", "", {}}}));
    ASSERT_TRUE(center().click(UpdateController::updateNotificationID, UpdateController::installActionID));
    EXPECT_EQ(hubOpened, 1);
}

TEST_F(UpdateControllerTest, ShowingTheNotesClearsTheInstalledNotice) {
    UpdateController controller;
    int hubOpened = 0;
    controller.openUpdateHub = [&] { ++hubOpened; };
    ASSERT_TRUE(center().add({UpdateController::installedNotificationID, {"t", "b", "", {}}}));
    controller.showReleaseNotes();
    EXPECT_EQ(controller.notesRequested(), "2.1");
    EXPECT_EQ(delivered(UpdateController::installedNotificationID), nullptr);
    controller.showReleaseNotes("1.9");
    EXPECT_EQ(controller.notesRequested(), "1.9");
    EXPECT_EQ(hubOpened, 2);
}

TEST_F(UpdateControllerTest, NoticesNeedPermissionAndAFailedPostIsNotLoggedAsPosted) {
    UpdateController controller;
    controller.start();

    center().setAuthorizationStatus(NotificationAuthorization::notDetermined);
    center().setAuthorizationAnswer(false);
    controller.standardUserDriverWillHandleShowingUpdate(false, item("2.2"));
    EXPECT_EQ(center().authorizationRequests(), 1);
    controller.standardUserDriverWillHandleShowingUpdate(false, item("2.2"));
    EXPECT_EQ(center().authorizationRequests(), 1);  // asked once only
    EXPECT_EQ(count(log(), "update: notification not authorized — About chip only"), 2u);
    EXPECT_TRUE(center().deliveredNotifications().empty());

    center().setAuthorizationStatus(NotificationAuthorization::provisional);
    center().failAdds("The notification center is unavailable");
    controller.standardUserDriverWillHandleShowingUpdate(false, item("2.2"));
    auto text = log();
    EXPECT_THAT(text, HasSubstr("update: could not post update notification for 2.2 — "
                                "The notification center is unavailable"));
    EXPECT_THAT(text, Not(HasSubstr("update: posted update notification")));

    center().failAdds(std::nullopt);
    controller.standardUserDriverWillHandleShowingUpdate(false, item("2.2"));
    EXPECT_THAT(log(), HasSubstr("update: posted update notification for 2.2"));
}

TEST_F(UpdateControllerTest, AttentionInTheFrameworksWindowRemovesOurNotice) {
    UpdateController controller;
    controller.start();
    controller.standardUserDriverWillHandleShowingUpdate(false, item("2.2"));
    ASSERT_NE(delivered(UpdateController::updateNotificationID), nullptr);
    controller.standardUserDriverDidReceiveUserAttention(item("2.2"));
    EXPECT_EQ(delivered(UpdateController::updateNotificationID), nullptr);
    EXPECT_TRUE(controller.allowedChannels().empty());
    EXPECT_FALSE(controller.standardUserDriverShouldHandleShowingScheduledUpdate(item("2.2"), true));
}

} // namespace
