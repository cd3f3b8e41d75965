/*
 * Runs the software-update framework and turns its callbacks into a status, release notes and user
 * notifications. The check operations call start() first; it creates the updater once, and they
 * return while it is still null. The framework then reports through the delegate methods, which
 * change the status, the pending notes and the staged installer in installNow; setStatus() and
 * setPendingNotes() call the observers only when a value really differs. Notices go out through
 * postNotice(), and a click on one comes back through didReceive(), which opens the hub. A
 * repeating timer posts the update notice again while the status is still available.
 */
#include "Trelis/updates/UpdateController.h"

#include "TrelisEngine/TrelisLog.h"
#include "platform/ApplicationRequests.h"
#include "platform/MainBundle.h"
#include "platform/UserDefaults.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace trelis {

namespace {

constexpr auto reminderInterval = std::chrono::seconds(86400);
// 4 << 20 is 4,194,304 bytes; a larger notes file is treated as if there were none.
constexpr std::uintmax_t maxNotesBytes = 4 << 20;

void log(const std::string& text) { TrelisLog::log("update: " + text); }

std::string shortVersion() { return MainBundle::infoString("CFBundleShortVersionString").value_or(""); }

} // namespace

UpdateController& UpdateController::shared() {
    RunLoop::assertMainThread();
    static UpdateController instance;
    return instance;
}

UpdateController::UpdateController() = default;

UpdateController::~UpdateController() {
    // Only gives up the delegate role if this object still holds it, so a delegate set later by
    // someone else stays in place.
    auto& center = UserNotificationCenter::current();
    if (center.delegate() == this) center.setDelegate(nullptr);
}

// std::from_chars takes a minus sign but no plus sign, so the sign is removed by hand and applied
// at the end. "+12" gives 12, "-7" gives -7, and "1.2" gives 0 because parsing stops at the dot.
std::int64_t UpdateController::buildNumber(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    std::string_view digits(*text);
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Without the second sign test "--7" would reach from_chars as "-7" and be negated into 7. A
    // lone sign leaves nothing to parse and also gives 0.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end pointer must reach the end of the text, which rejects trailing characters such as
    // the "a" in "12a"; an out-of-range number arrives here as an error code.
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return negative ? -value : value;
}

bool UpdateController::publicKeyConfigured() {
    auto key = MainBundle::infoString(publicKeyKey);
    // An entry that still starts with the placeholder word counts as no key, which keeps start()
    // from creating an updater.
    return key && !key->empty() && !key->starts_with("REPLACE");
}

const std::optional<std::string>& UpdateController::currentNotes() {
    const auto bundle = MainBundle::path();
    // The key joins bundle path, marketing version and build with newlines, so a change in one of
    // the three makes the cached notes stale.
    std::string installed = (bundle ? bundle->string() : std::string()) + '\n' + shortVersion() + '\n' +
                            MainBundle::infoString("CFBundleVersion").value_or("");
    if (installed != notesOf) {
        // Recorded before the file is read, so a missing, oversized or unreadable file is not
        // tried again on each call; the notes stay empty until the key changes.
        notesOf = std::move(installed);
        runningNotes.reset();
        if (auto file = MainBundle::resource("ReleaseNotes", "html")) {
            std::error_code error;
            const auto size = std::filesystem::file_size(*file, error);
            std::ifstream stream(*file, std::ios::binary);
            if (!error && size <= maxNotesBytes && stream) {
                std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
                if (!stream.bad()) runningNotes = std::move(text);
            }
        }
    }
    return runningNotes;
}

void UpdateController::changed() {
    if (onObservedChange) onObservedChange();
}

void UpdateController::setStatus(UpdateStatus status) {
    // UpdateStatus compares the version only for `available`, so a second `checking` is no change,
    // while a move from available 1.2 to available 1.3 is.
    if (status == currentStatus) return;
    // Stored before the callbacks run, so an observer that reads status() sees the new value.
    currentStatus = std::move(status);
    if (onStatusChange) onStatusChange(currentStatus);
    changed();
}

void UpdateController::setPendingNotes(std::optional<std::string> value) {
    if (value == notes) return;
    notes = std::move(value);
    changed();
}

void UpdateController::start() {
    RunLoop::assertMainThread();
    if (updater) {
        // The framework runs once per process, but the notification centre may be another one
        // than the first start found (the system's was replaced, as a second desktop of one
        // process does): the clicks on its notifications still come here.
        auto& center = UserNotificationCenter::current();
        if (center.delegate() != this) listenToNotifications(center);
        return;
    }
    if (!publicKeyConfigured()) {
        log("no EdDSA public key in Info.plist — updater disabled");
        return;
    }
    auto feed = MainBundle::infoString(feedURLKey);
    // Dereferencing the key entry relies on the publicKeyConfigured() test above; a missing feed
    // entry is passed on as an empty string.
    updater = SoftwareUpdater::start(feed.value_or(""), *MainBundle::infoString(publicKeyKey), this);
    if (!updater) return;  // no update framework on this system
    // controller() has just gone from null to an updater, which observers may want to show.
    changed();

    auto& center = UserNotificationCenter::current();
    listenToNotifications(center);
    center.removeDeliveredNotifications({updateNotificationID});
    // Reached only by the start that creates the updater, so the build comparison happens once per
    // controller and not on each operation that calls start().
    checkInstalledBuild();
    log("updater started, feed=" + feed.value_or("?"));
}

void UpdateController::listenToNotifications(UserNotificationCenter& center) {
    center.setDelegate(this);
    center.setCategories({NotificationCategory{updateNotificationID, {{installActionID, "Update", true}}}});
}

void UpdateController::checkForUpdates() {
    start();
    if (!updater) return;
    if (installNow) {
        log("installing the staged update now");
        // Called through a copy because the installation may lead to willInstallUpdate(), which
        // clears installNow; that would destroy the function object while it is running.
        auto install = installNow;
        install();
        return;
    }
    ApplicationRequests::activateIgnoringOtherApps();
    updater->checkForUpdates();
}

void UpdateController::refreshStatus() {
    start();
    if (!updater) return;
    const auto kind = currentStatus.kind;
    // An `available` status is left alone, so a quiet refresh can't replace a known update with
    // `checking`, and a running check isn't started twice.
    if (kind != UpdateStatus::Kind::unknown && kind != UpdateStatus::Kind::upToDate) return;
    if (!updater->canCheckForUpdates()) return;
    setStatus(UpdateStatus::checking());
    updater->checkForUpdateInformation();
}

void UpdateController::checkForUpdateInformation() {
    start();
    if (!updater || currentStatus.kind == UpdateStatus::Kind::checking || !updater->canCheckForUpdates()) return;
    // Cleared only after the guards have passed; if the check can't run, a staged update remains
    // installable.
    installNow = nullptr;
    setStatus(UpdateStatus::checking());
    updater->checkForUpdateInformation();
}

void UpdateController::showReleaseNotes(std::optional<std::string> version) {
    UserNotificationCenter::current().removeDeliveredNotifications({installedNotificationID});
    auto requested = version ? version : MainBundle::infoString("CFBundleShortVersionString");
    // Asking again for the same version causes no change callback, but the hub is still opened
    // below.
    if (requested != requestedNotes) {
        requestedNotes = std::move(requested);
        changed();
    }
    openUpdateHub();
}

void UpdateController::clearNotesRequest() {
    if (!requestedNotes) return;
    requestedNotes.reset();
    changed();
}

void UpdateController::checkInstalledBuild() {
    const auto current = buildNumber(MainBundle::infoString("CFBundleVersion"));
    auto defaults = UserDefaults::standard();
    const auto last = defaults->integer(lastLaunchedBuildKey).value_or(0);
    // The build is stored before the early return below, so each new build is announced at most
    // once, even when the notice is skipped.
    defaults->set(lastLaunchedBuildKey, DefaultsValue(current));
    // With last 41 and current 42 the notice is posted. A first launch reads 0 and stays silent,
    // as do an equal or older build, a bundle without notes and switched-off notices.
    if (last < 1 || last >= current || !currentNotes() || !notifyOnUpdates()) return;
    const auto version = shortVersion();
    NotificationContent content;
    content.title = "Ambrel " + version + " is installed";
    content.body = "See what's new";
    content.userInfo["version"] = version;
    postNotice(installedNotificationID, content,
               "installed notification for " + version + " (was build " + std::to_string(last) + ")");
}

void UpdateController::postUpdateNotice(const std::string& version, bool isStaged) {
    NotificationContent content;
    content.title = "Update available";
    content.body = isStaged ? "Ambrel " + version + " is ready. Click here to install it now."
                            : "Click here to update Ambrel to " + version + ".";
    content.categoryIdentifier = updateNotificationID;
    postNotice(updateNotificationID, content, "update notification for " + version);
}

void UpdateController::postNotice(const std::string& identifier, const NotificationContent& content,
                                  const std::string& logText) {
    RunLoop::assertMainThread();
    auto& center = UserNotificationCenter::current();
    auto authorization = center.authorizationStatus();
    if (authorization == NotificationAuthorization::notDetermined) {
        (void)center.requestAuthorization();
        // The status is read again after asking, since the first reading was taken before the user
        // could answer.
        authorization = center.authorizationStatus();
    }
    if (authorization != NotificationAuthorization::authorized &&
        authorization != NotificationAuthorization::provisional) {
        log("notification not authorized — About chip only");
        return;
    }
    if (auto added = center.add({identifier, content})) {
        log("posted " + logText);
    } else {
        // A banner that never showed must not read as shown in the log.
        log("could not post " + logText + " — " + added.error());
    }
}

void UpdateController::scheduleReminder(bool isStaged) {
    // Stops the earlier timer first, so two reminders never run side by side and the day is
    // counted from this update.
    reminderTimer.invalidate();
    staged = isStaged;
    // The timer lives in this object, so it never fires after the object is gone.
    reminderTimer = RunLoop::main().addRepeatingTimer(reminderInterval, [this] {
        // The timer keeps running when this test fails, so turning notices back on lets a later
        // tick post again.
        if (currentStatus.kind != UpdateStatus::Kind::available || !notifyOnUpdates()) return;
        log("daily reminder for " + currentStatus.version);
        postUpdateNotice(currentStatus.version, staged);
    });
}

void UpdateController::dropReminder() { reminderTimer = RunLoop::Timer(); }

std::set<std::string> UpdateController::allowedChannels() {
    if (betaUpdates()) return {"beta"};
    return {};
}

// Always declines, so the framework doesn't show its window for a scheduled update;
// standardUserDriverWillHandleShowingUpdate() posts the notice instead.
bool UpdateController::standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem&, bool) { return false; }

void UpdateController::standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item) {
    if (handleShowingUpdate) return;
    if (notifyOnUpdates()) postUpdateNotice(item.displayVersion, false);
    // Scheduled even when notices are off now, because the timer asks notifyOnUpdates() at each
    // tick.
    scheduleReminder(false);
}

void UpdateController::standardUserDriverDidReceiveUserAttention(const UpdateItem&) {
    UserNotificationCenter::current().removeDeliveredNotifications({updateNotificationID});
}

void UpdateController::standardUserDriverWillFinishUpdateSession() {
    UserNotificationCenter::current().removeDeliveredNotifications({updateNotificationID});
}

void UpdateController::didFindValidUpdate(const UpdateItem& item) {
    setStatus(UpdateStatus::available(item.displayVersion));
    // A description without a stated format counts as HTML; other formats leave the pending notes
    // empty.
    const bool html = !item.descriptionFormat || *item.descriptionFormat == "html";
    setPendingNotes(!item.itemDescription.empty() && html ? std::optional(item.itemDescription) : std::nullopt);
    log("update available " + item.displayVersion);
}

void UpdateController::didNotFindUpdate() {
    setStatus(UpdateStatus::upToDate());
    setPendingNotes(std::nullopt);
    // With no update on offer, a staged installer and its reminder would point at something that
    // is gone.
    installNow = nullptr;
    dropReminder();
}

bool UpdateController::willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> install) {
    installNow = std::move(install);
    setStatus(UpdateStatus::available(item.displayVersion));
    log("update " + item.displayVersion + " staged for quit");
    if (notifyOnUpdates()) postUpdateNotice(item.displayVersion, true);
    scheduleReminder(true);
    return true;
}

void UpdateController::willInstallUpdate(const UpdateItem&) {
    installNow = nullptr;
    dropReminder();
    UserNotificationCenter::current().removeDeliveredNotifications({updateNotificationID});
}

void UpdateController::didAbortWithError(const std::string&) {
    // Only a running check falls back to `unknown`, from which refreshStatus() may try again; an
    // update already found stays `available`.
    if (currentStatus.kind == UpdateStatus::Kind::checking) setStatus(UpdateStatus::unknown());
}

NotificationPresentation UpdateController::willPresent(const NotificationRequest&) {
    return NotificationPresentation::banner;
}

void UpdateController::didReceive(const NotificationResponse& response, std::function<void()> completion) {
    const auto& identifier = response.request.identifier;
    log("banner clicked " + identifier);
    if (identifier == updateNotificationID) {
        // The "Update" action does what a click on the banner does.
        openUpdateHub();
    } else if (identifier == installedNotificationID) {
        const auto& info = response.request.content.userInfo;
        auto version = info.find("version");
        // A notice without a version entry passes no value, and showReleaseNotes() then picks the
        // running version.
        showReleaseNotes(version != info.end() ? std::optional(version->second) : std::nullopt);
    }
    // Called last and for every identifier, so the centre also gets its answer for notifications
    // handled elsewhere.
    if (completion) completion();
}

} // namespace trelis
