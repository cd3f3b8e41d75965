#include "sim/SimSoftwareUpdates.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace trelis {

// The responder, shared with the updaters so that one outliving the backend finds no network.
struct SimSoftwareUpdates::Network {
    std::mutex lock;
    Responder responder;

    Answer ask(const CheckRequest& request) {
        Responder answer;
        {
            std::lock_guard guard(lock);
            answer = responder;
        }
        if (!answer) return Failure{"no network"};
        return answer(request);
    }
};

SimSoftwareUpdates::SimSoftwareUpdates() : network(std::make_shared<Network>()) {}

SimSoftwareUpdates::~SimSoftwareUpdates() { setResponder(nullptr); }

std::unique_ptr<SoftwareUpdater> SimSoftwareUpdates::start(std::string feedURL, std::string publicKey,
                                                           SoftwareUpdaterDelegate* delegate) {
    return std::make_unique<SimSoftwareUpdater>(std::move(feedURL), std::move(publicKey), delegate, network);
}

void SimSoftwareUpdates::setResponder(Responder responder) {
    std::lock_guard guard(network->lock);
    network->responder = std::move(responder);
}

SimSoftwareUpdater::SimSoftwareUpdater(std::string feedURL, std::string publicKey, SoftwareUpdaterDelegate* delegate,
                                       std::shared_ptr<SimSoftwareUpdates::Network> network)
    : feed(std::move(feedURL)), key(std::move(publicKey)), delegate(delegate), network(std::move(network)) {}

SimSoftwareUpdater::~SimSoftwareUpdater() { *alive = false; }

void SimSoftwareUpdater::checkForUpdates() {
    ++windows;
    check(CheckRequest::Kind::userInitiated);
}

void SimSoftwareUpdater::checkForUpdateInformation() { check(CheckRequest::Kind::information); }

void SimSoftwareUpdater::runScheduledCheck() { check(CheckRequest::Kind::scheduled); }

void SimSoftwareUpdater::check(CheckRequest::Kind kind) {
    if (checkInFlight) return;
    checkInFlight = true;
    CheckRequest request{kind, feed, delegate ? delegate->allowedChannels() : std::set<std::string>{}};
    RunLoop::main().post([this, alive = alive, kind, request] {
        if (!*alive) return;
        deliver(kind, network->ask(request));
    });
}

void SimSoftwareUpdater::deliver(CheckRequest::Kind kind, Answer answer) {
    checkInFlight = false;
    lastCheck = WallClock::secondsSince1970();
    if (!delegate) return;
    if (const auto* item = std::get_if<UpdateItem>(&answer)) {
        if (kind == CheckRequest::Kind::scheduled) {
            const bool shows = delegate->standardUserDriverShouldHandleShowingScheduledUpdate(*item, false);
            delegate->standardUserDriverWillHandleShowingUpdate(shows, *item);
        } else if (kind == CheckRequest::Kind::userInitiated) {
            delegate->standardUserDriverWillHandleShowingUpdate(true, *item);
        }
        delegate->didFindValidUpdate(*item);
    } else if (std::holds_alternative<SimSoftwareUpdates::NoUpdate>(answer)) {
        delegate->didNotFindUpdate();
    } else {
        delegate->didAbortWithError(std::get<SimSoftwareUpdates::Failure>(answer).description);
    }
}

void SimSoftwareUpdater::stageForInstallOnQuit(const UpdateItem& item) {
    if (!delegate) return;
    auto install = [this, alive = alive, item] {
        if (!*alive) return;
        ++installs;
        if (delegate) delegate->willInstallUpdate(item);
    };
    delegate->willInstallUpdateOnQuit(item, install);
}

} // namespace trelis
