/*
 * Plays an update framework whose feed is a responder function. A check is posted to the main run
 * loop, asks the responder there, and `deliver` turns the answer into delegate calls, a window
 * session or a background download that ends staged. Backend and updater can each outlive the
 * other: updaters are found through a process-wide list, `runOn` attaches or detaches them, and
 * queued closures test an `alive` flag before they touch their object. An updater holds at most
 * one found item in `sessionItem`, and the window may be closed while it does.
 */
#include "sim/SimSoftwareUpdates.h"

#include "platform/Clock.h"
#include "platform/SystemService.h"
#include "sim/SimApplication.h"

#include <algorithm>

namespace trelis {

namespace {

// Every updater alive in the process, so that a backend can find the one it runs. Main thread.
std::vector<SimSoftwareUpdater*>& livingUpdaters() {
    static std::vector<SimSoftwareUpdater*> updaters;
    return updaters;
}

} // namespace

// The responder, shared with the updaters' pending checks.
struct SimSoftwareUpdates::Network {
    std::mutex lock;
    Responder responder;

    Answer ask(const CheckRequest& request) {
        Responder answer;
        {
            std::lock_guard guard(lock);
            // The copy is called without the lock, so a responder can replace itself while it
            // answers.
            answer = responder;
        }
        if (!answer) return Failure{"no network"};
        return answer(request);
    }
};

SimSoftwareUpdates::SimSoftwareUpdates() : network(std::make_shared<Network>()) {}

SimSoftwareUpdates::~SimSoftwareUpdates() {
    *alive = false;
    // A check already queued shares the network object and outlives this backend; with the
    // responder gone it ends in "no network". Updaters belong to whoever started them, so they are
    // detached, not destroyed.
    setResponder(nullptr);
    for (auto* running : livingUpdaters())
        if (running->framework == this) running->runOn(nullptr);
}

std::unique_ptr<SoftwareUpdater> SimSoftwareUpdates::start(std::string feedURL, std::string publicKey,
                                                           SoftwareUpdaterDelegate* delegate) {
    return std::make_unique<SimSoftwareUpdater>(std::move(feedURL), std::move(publicKey), delegate, *this);
}

void SimSoftwareUpdates::setResponder(Responder responder) {
    std::lock_guard guard(network->lock);
    network->responder = std::move(responder);
}

void SimSoftwareUpdates::installOnQuitOf(SimApplication& application) {
    // The observer may run after this backend is gone, so the flag is tested before `this` is
    // used.
    application.addTerminationObserver([this, alive = std::weak_ptr<bool>(alive)] {
        auto living = alive.lock();
        if (!living || !*living) return;
        if (auto* running = updater()) running->applicationWillTerminate();
    });
}

SimSoftwareUpdater* SimSoftwareUpdates::updater() const {
    for (auto* running : livingUpdaters())
        if (running->framework == this) return running;
    return nullptr;
}

std::optional<UpdateItem> SimSoftwareUpdates::windowShows() const {
    const auto* running = updater();
    // An item can be held while its window is closed, when the delegate chose to announce it
    // itself, so the item alone does not mean a window is up.
    if (!running || !running->windowOpen) return std::nullopt;
    return running->sessionItem;
}

bool SimSoftwareUpdates::press(WindowButton button) {
    auto* running = updater();
    return running && running->press(button);
}

SimSoftwareUpdater::SimSoftwareUpdater(std::string feedURL, std::string publicKey, SoftwareUpdaterDelegate* delegate,
                                       SimSoftwareUpdates& framework)
    : feed(std::move(feedURL)), key(std::move(publicKey)), delegate(delegate) {
    livingUpdaters().push_back(this);
    runOn(&framework);
}

// The queued check, the background download and the install closure hold their own share of the
// flag, and return on finding it false.
SimSoftwareUpdater::~SimSoftwareUpdater() {
    *alive = false;
    std::erase(livingUpdaters(), this);
}

// Attaching starts afresh: session, download, staged update and skipped versions are forgotten,
// while feed, key and delegate stay. With null the updater is left idle, without a schedule.
void SimSoftwareUpdater::runOn(SimSoftwareUpdates* machine) {
    framework = machine;
    checkInFlight = false;
    automaticallyDownloadsUpdates = false;
    sessionItem.reset();
    windowOpen = false;
    downloading = false;
    staged.reset();
    skippedVersions.clear();
    schedule = RunLoop::Timer();
    if (!framework) return;
    // The framework's own schedule: a quiet look at the feed at each interval, announced through the
    // delegate when it finds something.
    schedule = RunLoop::main().addRepeatingTimer(framework->scheduledCheckInterval, [this] {
        // An update under way (found, shown or downloaded) waits for the person; no new look.
        if (sessionItem || downloading || staged) return;
        check(CheckRequest::Kind::scheduled);
    });
}

void SimSoftwareUpdater::checkForUpdates() {
    // A detached updater joins the backend installed now. If that is absent or of another kind the
    // cast gives null, and the check ends in "no network".
    if (!framework) runOn(dynamic_cast<SimSoftwareUpdates*>(SystemService<SoftwareUpdater::Backend>::backend()));
    // An update found earlier and left for later comes up in the window at once.
    if (sessionItem) {
        showWindow(*sessionItem);
        return;
    }
    check(CheckRequest::Kind::userInitiated);
}

void SimSoftwareUpdater::checkForUpdateInformation() {
    if (!framework) runOn(dynamic_cast<SimSoftwareUpdates*>(SystemService<SoftwareUpdater::Backend>::backend()));
    check(CheckRequest::Kind::information);
}

void SimSoftwareUpdater::check(CheckRequest::Kind kind) {
    // One check at a time: a request made while another is under way is dropped, not queued, even
    // when a person asked for it.
    if (checkInFlight) return;
    checkInFlight = true;
    // The channels are read now, so a change made before the answer comes applies to the next
    // check.
    CheckRequest request{kind, feed, delegate ? delegate->allowedChannels() : std::set<std::string>{}};
    auto network = framework ? framework->network : nullptr;
    // Posted, not called directly, so the delegate does not hear the result from inside the call
    // that asked for it.
    RunLoop::main().post([this, alive = alive, kind, request, network] {
        if (!*alive) return;
        deliver(kind, network ? network->ask(request) : SimSoftwareUpdates::Failure{"no network"});
    });
}

void SimSoftwareUpdater::deliver(CheckRequest::Kind kind, Answer answer) {
    checkInFlight = false;
    // A failed check counts as a check too.
    lastCheck = WallClock::secondsSince1970();
    if (!delegate) return;
    // Points into `answer`, so replacing the answer below must clear this pointer in the same
    // step.
    const auto* item = std::get_if<UpdateItem>(&answer);
    // A version the person chose to skip counts as nothing new, unless they asked themselves.
    if (item && kind == CheckRequest::Kind::scheduled && skippedVersions.contains(item->displayVersion))
        answer = SimSoftwareUpdates::NoUpdate{}, item = nullptr;
    if (item) {
        if (kind == CheckRequest::Kind::scheduled) {
            foundOnSchedule(*item);
        } else if (kind == CheckRequest::Kind::userInitiated) {
            delegate->standardUserDriverWillHandleShowingUpdate(true, *item);
            delegate->didFindValidUpdate(*item);
            // Set before the window opens, since `press` and `windowShows` need both the item and
            // the open window.
            sessionItem = *item;
            showWindow(*item);
        } else {
            // A check for information only tells the delegate: it starts no session and opens no
            // window.
            delegate->didFindValidUpdate(*item);
        }
    } else if (std::holds_alternative<SimSoftwareUpdates::NoUpdate>(answer)) {
        delegate->didNotFindUpdate();
        // The window said "You're up to date", and the person closed it.
        if (kind == CheckRequest::Kind::userInitiated) delegate->standardUserDriverWillFinishUpdateSession();
    } else {
        delegate->didAbortWithError(std::get<SimSoftwareUpdates::Failure>(answer).description);
        if (kind == CheckRequest::Kind::userInitiated) delegate->standardUserDriverWillFinishUpdateSession();
    }
}

void SimSoftwareUpdater::foundOnSchedule(const UpdateItem& item) {
    delegate->didFindValidUpdate(item);
    if (automaticallyDownloadsUpdates) {
        // Downloaded in the background, then kept for the quit.
        RunLoop::main().postAt(MonotonicClock::now() + std::chrono::duration_cast<Duration>(SimSoftwareUpdates::downloadTime),
                               [this, alive = alive, machine = framework, item] {
                                   // The download is dropped if the updater has died or moved to
                                   // another backend, or if `runOn` has cleared the flag
                                   // meanwhile.
                                   if (!*alive || framework != machine || !downloading) return;
                                   downloading = false;
                                   stage(item);
                               });
        downloading = true;
        return;
    }
    // Kept even when the delegate declines the window: it holds off further scheduled looks, and
    // `checkForUpdates` brings it up at once.
    sessionItem = item;
    // Gentle reminders: the program may announce the update itself instead of the window.
    const bool shows = delegate->standardUserDriverShouldHandleShowingScheduledUpdate(item, false);
    delegate->standardUserDriverWillHandleShowingUpdate(shows, item);
    if (shows) showWindow(item);
}

void SimSoftwareUpdater::stage(const UpdateItem& item) {
    staged = item;
    // The delegate may keep this closure and call it at any later time. Installing clears
    // `staged`, so a second call does nothing.
    auto installNow = [this, alive = alive, item] {
        if (!*alive || !staged) return;
        install(item);
    };
    // A delegate that does not take the staged update leaves it for the quit all the same.
    (void)delegate->willInstallUpdateOnQuit(item, installNow);
}

void SimSoftwareUpdater::showWindow(const UpdateItem& item) {
    // Counts openings: bringing up a window that is already open adds nothing, but the delegate
    // still hears of the person's attention.
    if (!windowOpen && framework) ++framework->windows;
    windowOpen = true;
    delegate->standardUserDriverDidReceiveUserAttention(item);
}

bool SimSoftwareUpdater::press(SimSoftwareUpdates::WindowButton button) {
    if (!windowOpen || !sessionItem) return false;
    // A copy, because `endSession` clears the original.
    const UpdateItem item = *sessionItem;
    switch (button) {
    case SimSoftwareUpdates::WindowButton::installUpdate: install(item); break;
    // Only the session ends; nothing is remembered, so the next scheduled look can offer the same
    // version again.
    case SimSoftwareUpdates::WindowButton::remindMeLater: break;
    // Affects scheduled checks only; a person who asks is still shown this version.
    case SimSoftwareUpdates::WindowButton::skipThisVersion: skippedVersions.insert(item.displayVersion); break;
    }
    endSession();
    return true;
}

void SimSoftwareUpdater::endSession() {
    // Cleared before the delegate is told, so a check it starts from that call does not find the
    // old item.
    sessionItem.reset();
    windowOpen = false;
    if (delegate) delegate->standardUserDriverWillFinishUpdateSession();
}

void SimSoftwareUpdater::install(const UpdateItem& item) {
    staged.reset();
    if (framework) framework->installs.push_back(item);
    if (delegate) delegate->willInstallUpdate(item);
}

void SimSoftwareUpdater::applicationWillTerminate() {
    if (staged) install(*staged);
}

} // namespace trelis
