#pragma once

// The simulated desktop's software-update framework. It never reaches a network: every check is
// answered by a scripted responder (tests and the demo set it; without one a check fails with
// "no network"), one main-loop turn later. A test drives what the framework does on its own: its
// schedule fires a check, or it stages a downloaded update for installation on quit. The backend
// is installed while it lives; its updaters may outlive it (they then answer "no network").

#include "platform/SoftwareUpdater.h"
#include "sim/SimInstallation.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>

namespace trelis {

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

    SimSoftwareUpdates();
    ~SimSoftwareUpdates() override;

    std::unique_ptr<SoftwareUpdater> start(std::string feedURL, std::string publicKey,
                                           SoftwareUpdaterDelegate* delegate) override;
    void setResponder(Responder responder);

    struct Network;

private:
    std::shared_ptr<Network> network;
    SimInstallation<SoftwareUpdater::Backend> installation{this};  // last: uninstalls first
};

class SimSoftwareUpdater final : public SoftwareUpdater {
public:
    using CheckRequest = SimSoftwareUpdates::CheckRequest;
    using Answer = SimSoftwareUpdates::Answer;

    SimSoftwareUpdater(std::string feedURL, std::string publicKey, SoftwareUpdaterDelegate* delegate,
                       std::shared_ptr<SimSoftwareUpdates::Network> network);
    ~SimSoftwareUpdater() override;

    bool canCheckForUpdates() const override { return !checkInFlight; }
    void checkForUpdates() override;
    void checkForUpdateInformation() override;
    std::optional<double> lastUpdateCheckDate() const override { return lastCheck; }
    const std::string& feedURL() const override { return feed; }

    // The framework's own schedule fires a check.
    void runScheduledCheck();
    // The framework downloaded `item` and will install it when the application quits.
    void stageForInstallOnQuit(const UpdateItem& item);
    int windowsShown() const { return windows; }
    int installations() const { return installs; }

private:
    void check(CheckRequest::Kind kind);
    void deliver(CheckRequest::Kind kind, Answer answer);

    std::string feed;
    std::string key;
    SoftwareUpdaterDelegate* delegate;
    std::shared_ptr<SimSoftwareUpdates::Network> network;
    bool checkInFlight = false;
    std::optional<double> lastCheck;
    int windows = 0;
    int installs = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace trelis
