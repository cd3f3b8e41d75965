// The application object as the simulated desktop runs it: requests arrive as posted jobs on the
// main run loop, menus wait as models until a test (or nobody) answers them.

#include "sim/SimApplication.h"

#include "sim/SimDesktop.h"
#include "sim/SimNotificationCenter.h"

#include <utility>

namespace trelis {

struct SimApplication::OpenMenu {
    Menu menu;
    Point at;
    std::optional<Continuation<void>> done;
    RunLoop::ModeScope tracking;
};

namespace {

const MenuItem* findPath(const Menu& menu, const std::vector<std::string>& titles, std::size_t index = 0) {
    if (index >= titles.size()) return nullptr;
    const MenuItem* item = menu.find(titles[index]);
    if (!item) return nullptr;
    if (index + 1 == titles.size()) return item;
    if (!item->submenu) return nullptr;
    return findPath(*item->submenu, titles, index + 1);
}

} // namespace

SimApplication::SimApplication(RunLoop& loop) : loop(loop) {
    onTerminate = [&loop] { loop.stop(); };
}

SimApplication::~SimApplication() { *alive = false; }

void SimApplication::setDelegate(ApplicationDelegate* newDelegate) { delegate = newDelegate; }

void SimApplication::finishLaunching() {
    loop.post([this, token = std::weak_ptr<bool>(alive)] {
        if (token.expired() || !delegate) return;
        delegate->applicationDidFinishLaunching();
    });
}

void SimApplication::openURLs(std::vector<std::string> urls) {
    loop.post([this, token = std::weak_ptr<bool>(alive), urls = std::move(urls)] {
        if (token.expired() || !delegate || terminated) return;
        delegate->applicationOpenURLs(urls);
    });
}

void SimApplication::reopen(bool hasVisibleWindows) {
    loop.post([this, token = std::weak_ptr<bool>(alive), hasVisibleWindows] {
        if (token.expired() || !delegate || terminated) return;
        delegate->applicationShouldHandleReopen(hasVisibleWindows);
    });
}

void SimApplication::terminate(std::optional<QuitRequestEvent> event) {
    loop.post([this, token = std::weak_ptr<bool>(alive), event] {
        if (token.expired() || terminated) return;
        // A second request while one is pending is folded into it, as the system does.
        if (pending) return;
        TerminateReply reply = TerminateReply::now;
        if (delegate) {
            currentEvent = event;
            reply = delegate->applicationShouldTerminate();
            currentEvent.reset();
        }
        switch (reply) {
        case TerminateReply::cancel:
            return;
        case TerminateReply::now:
            finishTermination();
            return;
        case TerminateReply::later:
            pending = true;
            replies = 0;
            return;
        }
    });
}

void SimApplication::replyToApplicationShouldTerminate(bool shouldTerminate) {
    ++replies;
    if (!pending) return;
    pending = false;
    if (shouldTerminate) finishTermination();
}

void SimApplication::finishTermination() {
    if (terminated) return;
    terminated = true;
    terminatedInstant = MonotonicClock::now();
    dismissMenu();
    if (delegate) delegate->applicationWillTerminate();
    if (onTerminate) onTerminate();
}

Task<void> SimApplication::popUpMenu(Menu shown, Point at) {
    // One menu at a time: a new one closes the old, as a second click would.
    dismissMenu();
    auto open = std::make_shared<OpenMenu>();
    open->menu = std::move(shown);
    open->at = at;
    open->tracking = loop.enterMode(RunLoop::Mode::eventTracking);
    menu = open;
    ++menuCount;
    if (screen) {
        screen->setShownMenu(SimDesktop::ShownMenu{open->menu, at});
        screen->defaultCenter().post(Notification{MenuNotification::didBeginTracking, std::nullopt, {}});
    }
    // `open` lives in this frame until the menu closed. The lambda holds only a plain pointer:
    // g++ 12 destroys temporaries of a co_await expression twice.
    OpenMenu* waiting = open.get();
    co_await withContinuation<void>([waiting](Continuation<void> done) { waiting->done.emplace(std::move(done)); });
}

const Menu* SimApplication::openMenu() const { return menu ? &menu->menu : nullptr; }

std::optional<Point> SimApplication::openMenuLocation() const {
    if (!menu) return std::nullopt;
    return menu->at;
}

bool SimApplication::choose(const std::vector<std::string>& titles) {
    if (!menu) return false;
    const MenuItem* found = findPath(menu->menu, titles);
    if (!found || !found->enabled) return false;
    MenuItem chosen = *found;
    dismissMenu();
    if (!chosen.perform) return false;
    // Like the platform: the action runs once the menu is gone.
    loop.post([token = std::weak_ptr<bool>(alive), chosen] {
        if (!token.expired()) chosen.perform(chosen);
    });
    return true;
}

void SimApplication::dismissMenu() {
    auto closing = std::move(menu);
    menu.reset();
    if (!closing) return;
    closing->tracking.end();
    if (screen) {
        screen->setShownMenu(std::nullopt);
        screen->defaultCenter().post(Notification{MenuNotification::didEndTracking, std::nullopt, {}});
    }
    if (closing->done) closing->done->resume();
}

} // namespace trelis
