// The application object as the simulated desktop runs it: requests arrive as posted jobs on the
// main run loop, menus wait as models until a test (or nobody) answers them.

#include "sim/SimApplication.h"

#include "sim/SimDesktop.h"
#include "sim/SimEventSystem.h"
#include "sim/SimMenuCard.h"
#include "sim/SimNotificationCenter.h"

#include <utility>

namespace trelis {

struct SimApplication::OpenMenu {
    Menu menu;
    Point at;
    std::optional<Continuation<void>> done;
    RunLoop::ModeScope tracking;
    // Where the pointer stood as the menu opened, and whether a button went down on it since:
    // the button coming up from the click that opened the menu chooses nothing.
    Point pointerAtOpening;
    bool pressedOnMenu = false;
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

bool isButtonDown(EventType type) {
    return type == EventType::leftMouseDown || type == EventType::rightMouseDown || type == EventType::otherMouseDown;
}
bool isButtonUp(EventType type) {
    return type == EventType::leftMouseUp || type == EventType::rightMouseUp || type == EventType::otherMouseUp;
}
bool isPointerMove(EventType type) {
    return type == EventType::mouseMoved || type == EventType::leftMouseDragged ||
           type == EventType::rightMouseDragged || type == EventType::otherMouseDragged;
}

// The entry the keys reach from `from` in this direction: the next one that can be chosen, the
// first (or last) when none is lit; none past the ends.
std::optional<std::size_t> stepTo(const Menu& menu, std::optional<std::size_t> from, bool down) {
    const auto choosable = [&](std::size_t index) {
        const auto& item = menu.items[index];
        return !item.isSeparator && !item.isSectionHeader && item.enabled;
    };
    const std::size_t count = menu.items.size();
    if (down) {
        for (std::size_t index = from ? *from + 1 : 0; index < count; ++index)
            if (choosable(index)) return index;
    } else {
        for (std::size_t index = from ? *from : count; index-- > 0;)
            if (choosable(index)) return index;
    }
    return from;
}

// The deepest open card the point stands on.
std::optional<std::size_t> cardAt(const std::vector<SimMenuCard::Card>& cards, Point at) {
    for (std::size_t level = cards.size(); level-- > 0;)
        if (cards[level].frame.contains(at)) return level;
    return std::nullopt;
}

constexpr std::int64_t leftArrowKey = 123, rightArrowKey = 124, downArrowKey = 125, upArrowKey = 126,
                       returnKey = 36, enterKey = 76, spaceKey = 49, escapeKey = 53;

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
    for (const auto& observer : terminationObservers) observer();
    if (onTerminate) onTerminate();
}

void SimApplication::addTerminationObserver(std::function<void()> observer) {
    terminationObservers.push_back(std::move(observer));
}

Task<void> SimApplication::popUpMenu(Menu shown, Point at) {
    // One menu at a time: a new one closes the old, as a second click would.
    dismissMenu();
    auto open = std::make_shared<OpenMenu>();
    open->menu = std::move(shown);
    open->at = at;
    open->tracking = loop.enterMode(RunLoop::Mode::eventTracking);
    if (screen) open->pointerAtOpening = screen->events().pointer();
    menu = open;
    ++menuCount;
    if (screen) {
        screen->setShownMenu(SimDesktop::ShownMenu{open->menu, at, {}, std::nullopt});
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

void SimApplication::showMenusOn(SimDesktop* desktop) {
    if (screen) screen->setMenuTracker({});
    screen = desktop;
    if (screen)
        screen->setMenuTracker([this, token = std::weak_ptr<bool>(alive)](const InputEvent& event) {
            return !token.expired() && track(event);
        });
}

bool SimApplication::choose(const std::vector<std::string>& titles) {
    if (!menu) return false;
    const MenuItem* found = findPath(menu->menu, titles);
    return found && chooseEntry(*found);
}

bool SimApplication::track(const InputEvent& event) {
    if (!menu || !screen) return false;
    auto shown = screen->shownMenu();
    if (!shown) return false;
    const auto cards = SimMenuCard::cards(*screen, *shown);
    // The pointer lights the entry it is over and opens the submenu of one that has it; off the
    // cards it lights nothing and leaves the open submenus standing.
    const auto follow = [&](Point at) {
        const auto level = cardAt(cards, at);
        if (!level) {
            shown->lit.reset();
            return;
        }
        shown->opened.resize(std::min(shown->opened.size(), *level));
        shown->lit = SimMenuCard::highlightedRow(cards[*level], at);
        const Menu* on = SimMenuCard::menuOnCard(*shown, *level);
        if (shown->lit && on && on->items[*shown->lit].submenu) {
            shown->opened.push_back(*shown->lit);
            shown->lit.reset();
        }
    };
    // The lit entry of the last card chosen, or its submenu opened with its first entry lit.
    const auto enter = [&](bool opensOnly) {
        const Menu* on = SimMenuCard::menuOnCard(*shown, shown->opened.size());
        if (!on || !shown->lit) return;
        const MenuItem& item = on->items[*shown->lit];
        if (item.submenu) {
            shown->opened.push_back(*shown->lit);
            shown->lit = stepTo(*item.submenu, std::nullopt, true);
        } else if (!opensOnly) {
            chooseEntry(item);
        }
    };
    if (isPointerMove(event.type)) {
        follow(event.location);
    } else if (isButtonDown(event.type)) {
        // A click off the menu closes it and goes nowhere else.
        if (!cardAt(cards, event.location)) {
            dismissMenu();
            return true;
        }
        menu->pressedOnMenu = true;
        follow(event.location);
    } else if (isButtonUp(event.type)) {
        follow(event.location);
        const bool openingClick = !menu->pressedOnMenu && event.location == menu->pointerAtOpening;
        if (!openingClick && cardAt(cards, event.location) == shown->opened.size()) enter(false);
    } else if (event.type == EventType::keyDown) {
        const Menu* on = SimMenuCard::menuOnCard(*shown, shown->opened.size());
        switch (event.keyCode) {
        case downArrowKey:
        case upArrowKey:
            if (on) shown->lit = stepTo(*on, shown->lit, event.keyCode == downArrowKey);
            break;
        case rightArrowKey: enter(true); break;
        case leftArrowKey:
            if (!shown->opened.empty()) {
                shown->lit = shown->opened.back();
                shown->opened.pop_back();
            }
            break;
        case returnKey:
        case enterKey:
        case spaceKey: enter(false); break;
        case escapeKey: dismissMenu(); break;
        default: break;
        }
    } else if (event.type != EventType::keyUp && event.type != EventType::flagsChanged &&
               event.type != EventType::scrollWheel) {
        return false;
    }
    // Still open (nothing chosen, not dismissed): the cards show what is lit now.
    if (menu) screen->setShownMenu(std::move(shown));
    return true;
}

bool SimApplication::chooseEntry(const MenuItem& found) {
    if (!found.enabled || found.isSeparator || found.isSectionHeader) return false;
    MenuItem chosen = found;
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
