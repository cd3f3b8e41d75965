#pragma once

// The software-update framework as the program's update wrapper drives it: an updater started
// with a feed address and a public key, user-started checks (with the framework's own window),
// quiet checks that report through the delegate, the framework's own scheduled checks, an update
// staged for installation on quit, release channels, automatic downloads and the last check's
// date. This stand-in never reaches a network: every check is answered by a scripted responder
// (tests and the demo set it; without one a check fails with "no network"), one main-loop turn
// later. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace trelis {

struct UpdateItem {
    std::string displayVersion;
    std::string versionString;  // the build
    std::string itemDescription;
    std::optional<std::string> descriptionFormat;  // "html", "plain-text" or none
    std::optional<std::string> channel;
    bool operator==(const UpdateItem&) const = default;
};

class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    virtual std::set<std::string> allowedChannels() = 0;
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // Whether the framework shows an update that its own schedule found in its window.
    virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
    virtual void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item) = 0;
    virtual void standardUserDriverDidReceiveUserAttention(const UpdateItem& item) = 0;
    virtual void standardUserDriverWillFinishUpdateSession() = 0;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
    // True: the delegate takes care of installing on quit and keeps `installNow`.
    virtual bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> installNow) = 0;
    virtual void willInstallUpdate(const UpdateItem& item) = 0;
    virtual void didAbortWithError(const std::string& description) = 0;
};

class SoftwareUpdater {
public:
    struct CheckRequest {
        enum class Kind { userInitiated, information, scheduled } kind = Kind::information;
        std::string feedURL;
        std::set<std::string> channels;
        bool operator==(const CheckRequest&) const = default;
    };
    struct NoUpdate {
        bool operator==(const NoUpdate&) const = default;
    };
    struct Failure {
        std::string description;
        bool operator==(const Failure&) const = default;
    };
    using Answer = std::variant<UpdateItem, NoUpdate, Failure>;
    using Responder = std::function<Answer(const CheckRequest&)>;

    // The standard controller with its updater started at once. The delegate outlives it.
    SoftwareUpdater(std::string feedURL, std::string publicKey, SoftwareUpdaterDelegate* delegate);
    ~SoftwareUpdater();
    SoftwareUpdater(const SoftwareUpdater&) = delete;
    SoftwareUpdater& operator=(const SoftwareUpdater&) = delete;

    // False while a check runs.
    bool canCheckForUpdates() const { return !checkInFlight; }
    // The user asked: the framework's own window shows the outcome.
    void checkForUpdates();
    // A quiet check whose outcome arrives only through the delegate.
    void checkForUpdateInformation();
    // The framework's own schedule fires a check.
    void runScheduledCheck();
    // The framework downloaded `item` and will install it when the application quits.
    void stageForInstallOnQuit(const UpdateItem& item);

    bool automaticallyDownloadsUpdates = false;
    std::optional<double> lastUpdateCheckDate() const { return lastCheck; }  // seconds since 1970
    const std::string& feedURL() const { return feed; }
    int windowsShown() const { return windows; }
    int installations() const { return installs; }

    // The one responder of the process.
    static void setResponder(Responder responder);

private:
    void check(CheckRequest::Kind kind);
    void deliver(CheckRequest::Kind kind, Answer answer);

    std::string feed;
    std::string key;
    SoftwareUpdaterDelegate* delegate;
    bool checkInFlight = false;
    std::optional<double> lastCheck;
    int windows = 0;
    int installs = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
