#pragma once

// The simulated desktop's software-update framework. It never reaches a network: every check is
// answered by a scripted responder (tests and the demo set it; without one a check fails with
// "no network"), one main-loop turn later. Like the real one it acts on its own: its schedule
// checks the feed once a day; an update that schedule finds is downloaded and staged for
// installation on quit when automatic downloads are on, and otherwise left to the program to
// announce (gentle reminders) until the user brings it up in the framework's window; the person
// deals with it there (install, remind later, skip the version); and a staged update installs when
// the application quits. The backend is installed while it lives. Its updaters may outlive it:
// such an updater checks nothing and has no schedule until it is used again while another backend
// is installed, which then takes it over as a fresh machine would (nothing found, nothing staged,
// its own schedule).

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SoftwareUpdater.h"
#include "sim/SimInstallation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace trelis {

class SimApplication;
class SimSoftwareUpdater;

class SimSoftwareUpdates final : public SoftwareUpdater::Backend {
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

    // The buttons of the framework's update window.
    enum class WindowButton { installUpdate, remindMeLater, skipThisVersion };

    // How often the framework's own schedule checks by default, and how long an automatic
    // download takes.
    static constexpr std::chrono::hours defaultScheduledCheckInterval{24};
    static constexpr std::chrono::seconds downloadTime{5};

    SimSoftwareUpdates();
    ~SimSoftwareUpdates() override;

    std::unique_ptr<SoftwareUpdater> start(std::string feedURL, std::string publicKey,
                                           SoftwareUpdaterDelegate* delegate) override;
    void setResponder(Responder responder);
    // The framework installs what it staged when this application quits. The application outlives
    // neither this backend nor its use of it.
    void installOnQuitOf(SimApplication& application);
    // The schedule's interval, as an application's information file may set it; it applies to
    // updaters started (or taken over) afterwards.
    void setScheduledCheckInterval(Duration interval) { scheduledCheckInterval = interval; }

    // The update the framework's window shows now; none while the window is closed.
    std::optional<UpdateItem> windowShows() const;
    // The person presses a button of that window; false while the window is closed.
    bool press(WindowButton button);
    // Updates installed (on quit, on request or from the window), in order.
    const std::vector<UpdateItem>& installed() const { return installs; }
    // Update windows the framework opened.
    int windowsShown() const { return windows; }

    struct Network;

private:
    friend class SimSoftwareUpdater;
    SimSoftwareUpdater* updater() const;

    std::shared_ptr<Network> network;
    Duration scheduledCheckInterval = defaultScheduledCheckInterval;
    std::vector<UpdateItem> installs;
    int windows = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    SimInstallation<SoftwareUpdater::Backend> installation{this};  // last: uninstalls first
};

class SimSoftwareUpdater final : public SoftwareUpdater {
public:
    using CheckRequest = SimSoftwareUpdates::CheckRequest;
    using Answer = SimSoftwareUpdates::Answer;

    SimSoftwareUpdater(std::string feedURL, std::string publicKey, SoftwareUpdaterDelegate* delegate,
                       SimSoftwareUpdates& framework);
    ~SimSoftwareUpdater() override;

    bool canCheckForUpdates() const override { return !checkInFlight; }
    void checkForUpdates() override;
    void checkForUpdateInformation() override;
    std::optional<double> lastUpdateCheckDate() const override { return lastCheck; }
    const std::string& feedURL() const override { return feed; }

private:
    friend class SimSoftwareUpdates;
    // The framework of the machine this updater runs on now: a fresh start with its schedule.
    void runOn(SimSoftwareUpdates* framework);
    void check(CheckRequest::Kind kind);
    void deliver(CheckRequest::Kind kind, Answer answer);
    void foundOnSchedule(const UpdateItem& item);
    void stage(const UpdateItem& item);
    void showWindow(const UpdateItem& item);
    bool press(SimSoftwareUpdates::WindowButton button);
    void endSession();
    void install(const UpdateItem& item);
    void applicationWillTerminate();

    std::string feed;
    std::string key;
    SoftwareUpdaterDelegate* delegate;
    SimSoftwareUpdates* framework = nullptr;
    RunLoop::Timer schedule;
    bool checkInFlight = false;
    std::optional<double> lastCheck;
    // The update of the session under way (found and not yet dealt with), and whether the window
    // shows it.
    std::optional<UpdateItem> sessionItem;
    bool windowOpen = false;
    // An update on its way down, and one downloaded and waiting for the application to quit.
    bool downloading = false;
    std::optional<UpdateItem> staged;
    std::set<std::string> skippedVersions;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
