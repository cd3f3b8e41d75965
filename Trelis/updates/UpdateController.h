#pragma once

// The program's one object around the software-update framework. It decides when the framework
// may run, reports the update status to the rest of the program (the status item's accent dot,
// the About pane), tells the user about updates found by the framework's own schedule with its own
// notifications (and a daily reminder) instead of the framework's window, and notices at start
// that a newer build was installed since the last launch, offering its release notes.
//
// Updates are off when the bundle's information file has no usable public key; then every
// operation does nothing. It is also the application's one delegate of the user-notification
// centre, so it sees clicks on other parts' notifications too (logged and ignored). Main thread.

#include "platform/RunLoop.h"
#include "platform/SoftwareUpdater.h"
#include "platform/UserNotificationCenter.h"

#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>

namespace trelis {

class UpdateController final : public SoftwareUpdaterDelegate, public UserNotificationDelegate {
public:
    struct UpdateStatus {
        enum class Kind { available, unknown, checking, upToDate };
        Kind kind = Kind::unknown;
        std::string version;  // only for `available`

        static UpdateStatus available(std::string version) { return {Kind::available, std::move(version)}; }
        static UpdateStatus unknown() { return {Kind::unknown, {}}; }
        static UpdateStatus checking() { return {Kind::checking, {}}; }
        static UpdateStatus upToDate() { return {Kind::upToDate, {}}; }
        bool operator==(const UpdateStatus& other) const {
            return kind == other.kind && (kind != Kind::available || version == other.version);
        }
    };

    // The information-file entries of the update feed and the update public key.
    static inline const std::string feedURLKey = "AmbrelUpdateFeedURL";
    static inline const std::string publicKeyKey = "AmbrelUpdatePublicEDKey";
    static inline const std::string lastLaunchedBuildKey = "app.vesk9.Trelis.lastLaunchedBuild";
    static inline const std::string updateNotificationID = "app.vesk9.Trelis.update";
    static inline const std::string installedNotificationID = "app.vesk9.Trelis.installed";
    static inline const std::string installActionID = "app.vesk9.Trelis.update.install";

    // The shared instance, created on first use on the main thread.
    static UpdateController& shared();

    UpdateController();
    ~UpdateController() override;
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // Observed state for the About pane and the status item.
    const UpdateStatus& status() const { return currentStatus; }
    SoftwareUpdater* controller() const { return updater.get(); }
    const std::optional<std::string>& pendingNotes() const { return notes; }
    const std::optional<std::string>& notesRequested() const { return requestedNotes; }

    // Called with the new status whenever it changes to a different value.
    std::function<void(const UpdateStatus&)> onStatusChange;
    // Called whenever `status`, `controller`, `pendingNotes` or `notesRequested` changed.
    std::function<void()> onObservedChange;

    // Set while an update is staged for installation on quit: installs it now and relaunches.
    std::function<void()> installNow;

    // Hooks filled in by the hub before `start()`.
    std::function<bool()> notifyOnUpdates = [] { return true; };
    std::function<bool()> betaUpdates = [] { return false; };
    std::function<void()> openUpdateHub = [] {};

    // Starts the framework once; every operation below calls it first.
    void start();
    // The user asked (status menu, command bar): installs a staged update, else the framework's
    // own check with its window.
    void checkForUpdates();
    // Quiet check; nothing while a check runs or an update is known.
    void refreshStatus();
    // Quiet check that also drops a staged installation.
    void checkForUpdateInformation();
    // Whether updates are turned on: a public key that is a non-empty string not starting "REPLACE".
    static bool publicKeyConfigured();
    // The build number "CFBundleVersion" holds: a decimal integer with an optional sign; 0 for
    // anything else (also when out of range).
    static std::int64_t buildNumber(const std::optional<std::string>& text);
    // Asks the hub to show the notes of `version`, the running version when none is given.
    void showReleaseNotes(std::optional<std::string> version = std::nullopt);
    // The settings window took the notes request.
    void clearNotesRequest();

    // The release notes of the installed version (the "ReleaseNotes.html" resource), read once
    // per version: an update put in the bundle's place brings its own notes.
    const std::optional<std::string>& currentNotes();

    bool reminderScheduled() const { return reminderTimer.isValid(); }
    bool reminderStaged() const { return staged; }

    // SoftwareUpdaterDelegate
    std::set<std::string> allowedChannels() override;
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) override;
    void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item) override;
    void standardUserDriverDidReceiveUserAttention(const UpdateItem& item) override;
    void standardUserDriverWillFinishUpdateSession() override;
    void didFindValidUpdate(const UpdateItem& item) override;
    void didNotFindUpdate() override;
    bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) override;
    void willInstallUpdate(const UpdateItem& item) override;
    void didAbortWithError(const std::string& description) override;

    // UserNotificationDelegate
    NotificationPresentation willPresent(const NotificationRequest& request) override;
    void didReceive(const NotificationResponse& response, std::function<void()> completion) override;

private:
    // Becomes the centre's delegate and registers the update notice's category with it.
    void listenToNotifications(UserNotificationCenter& center);
    void setStatus(UpdateStatus status);
    void setPendingNotes(std::optional<std::string> value);
    void checkInstalledBuild();
    void postUpdateNotice(const std::string& version, bool staged);
    void postNotice(const std::string& identifier, const NotificationContent& content, const std::string& logText);
    void scheduleReminder(bool staged);
    void dropReminder();
    void changed();

    UpdateStatus currentStatus;
    std::unique_ptr<SoftwareUpdater> updater;
    std::optional<std::string> notes;
    std::optional<std::string> requestedNotes;
    RunLoop::Timer reminderTimer;
    bool staged = false;
    // The bundle, marketing version and build whose notes `runningNotes` holds; none: not read yet.
    std::optional<std::string> notesOf;
    std::optional<std::string> runningNotes;
};

} // namespace trelis
