#pragma once

// The software-update framework as the program's update wrapper drives it: an updater started
// with a feed address and a public key, user-started checks (with the framework's own window),
// quiet checks that report through the delegate, the framework's own scheduled checks, an update
// staged for installation on quit, release channels, automatic downloads and the last check's
// date. The updater comes from the backend the program's entry installed (SystemService.h);
// without one there is no updater. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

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
    // What starts updaters on this system.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual std::unique_ptr<SoftwareUpdater> start(std::string feedURL, std::string publicKey,
                                                       SoftwareUpdaterDelegate* delegate) = 0;
    };

    // The standard controller with its updater started at once; none without a backend. The
    // delegate outlives it.
    static std::unique_ptr<SoftwareUpdater> start(std::string feedURL, std::string publicKey,
                                                  SoftwareUpdaterDelegate* delegate);

    virtual ~SoftwareUpdater() = default;

    // False while a check runs.
    virtual bool canCheckForUpdates() const = 0;
    // The user asked: the framework's own window shows the outcome.
    virtual void checkForUpdates() = 0;
    // A quiet check whose outcome arrives only through the delegate.
    virtual void checkForUpdateInformation() = 0;

    bool automaticallyDownloadsUpdates = false;
    virtual std::optional<double> lastUpdateCheckDate() const = 0;  // seconds since 1970
    virtual const std::string& feedURL() const = 0;
};

} // namespace trelis
