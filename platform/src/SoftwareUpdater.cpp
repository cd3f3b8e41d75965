#include "platform/SoftwareUpdater.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <mutex>

namespace trelis {

namespace {

std::mutex responderLock;
SoftwareUpdater::Responder& sharedResponder() {
    static SoftwareUpdater::Responder responder;
    return responder;
}

SoftwareUpdater::Answer ask(const SoftwareUpdater::CheckRequest& request) {
    SoftwareUpdater::Responder responder;
    {
        std::lock_guard guard(responderLock);
        responder = sharedResponder();
    }
    if (!responder) return SoftwareUpdater::Failure{"no network"};
    return responder(request);
}

} // namespace

SoftwareUpdater::SoftwareUpdater(std::string feedURL, std::string publicKey, SoftwareUpdaterDelegate* delegate)
    : feed(std::move(feedURL)), key(std::move(publicKey)), delegate(delegate) {}

SoftwareUpdater::~SoftwareUpdater() { *alive = false; }

void SoftwareUpdater::setResponder(Responder responder) {
    std::lock_guard guard(responderLock);
    sharedResponder() = std::move(responder);
}

void SoftwareUpdater::checkForUpdates() {
    ++windows;
    check(CheckRequest::Kind::userInitiated);
}

void SoftwareUpdater::checkForUpdateInformation() { check(CheckRequest::Kind::information); }

void SoftwareUpdater::runScheduledCheck() { check(CheckRequest::Kind::scheduled); }

void SoftwareUpdater::check(CheckRequest::Kind kind) {
    if (checkInFlight) return;
    checkInFlight = true;
    CheckRequest request{kind, feed, delegate ? delegate->allowedChannels() : std::set<std::string>{}};
    RunLoop::main().post([this, alive = alive, kind, request] {
        if (!*alive) return;
        deliver(kind, ask(request));
    });
}

void SoftwareUpdater::deliver(CheckRequest::Kind kind, Answer answer) {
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
    } else if (std::holds_alternative<NoUpdate>(answer)) {
        delegate->didNotFindUpdate();
    } else {
        delegate->didAbortWithError(std::get<Failure>(answer).description);
    }
}

void SoftwareUpdater::stageForInstallOnQuit(const UpdateItem& item) {
    if (!delegate) return;
    auto install = [this, alive = alive, item] {
        if (!*alive) return;
        ++installs;
        if (delegate) delegate->willInstallUpdate(item);
    };
    delegate->willInstallUpdateOnQuit(item, install);
}

} // namespace trelis
