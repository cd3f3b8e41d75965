// Which copy of an item the press clicks and where: the copy on the main bar, its recorded frame on
// the press display's bar, two agreeing reads of the bar before the click, or a copy on another
// display's bar; and what lies under a point.

#include "Trelis/press/ItemPress.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/MenuBarGeometry.h"
#include "platform/Displays.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <limits>

namespace trelis {
namespace {

// Works out which copy of an item to click and the rectangle to aim at. `settledCopy` drives the
// search: each round takes a fresh snapshot, picks a copy with `pickCopy`, turns it into a target
// with `aim` and compares that with the round before, ending early once two agree. `aimElsewhere`
// looks for a recorded copy on displays other than the main one and the one asked for. The
// remaining functions answer questions about recorded frames and the element under a point, or
// build log phrases.
constexpr auto walkLimit = std::chrono::seconds(1);
// Pause between rounds; with the one-second limit it allows roughly 33 rounds, fewer when the
// reads themselves are slow.
constexpr auto walkPoll = std::chrono::milliseconds(30);
constexpr double agreeWithin = 1;

// Screens without a number are left out because bounds are looked up by number; the order of
// `screens()` is kept, which decides the first match for callers.
std::vector<std::uint32_t> displayNumbers(const Displays& displays) {
    std::vector<std::uint32_t> numbers;
    for (const auto& screen : displays.screens())
        if (screen.screenNumber) numbers.push_back(*screen.screenNumber);
    return numbers;
}

} // namespace

// Prefers the first matching copy that lies on the bar and falls back to the first one with a
// frame at all, so a concealed copy can still be returned. Items match by roster key, not by their
// full id. The result is empty only when no match has a frame.
std::optional<ObservedItem> ItemPress::pickCopy(const ItemID& key, const EngineSnapshot& snapshot) const {
    double barWidth = std::numeric_limits<double>::max();
    if (const auto* services = desktop(); services && services->displays) {
        auto screens = services->displays->screens();
        if (!screens.empty()) barWidth = screens.front().frame.maxX();
    }
    std::optional<ObservedItem> first;
    for (const auto& item : snapshot.items) {
        if (item.id.rosterKey() != key || !item.frame) continue;
        if (MenuBarGeometry::isOnBar(*item.frame, barWidth)) return item;
        if (!first) first = item;
    }
    return first;
}

// Gives no answer without a framed copy. Without a display or a hub the copy's own frame is the
// target; otherwise `PressAim::make` chooses with the display's bounds and the recorded copies,
// and the same frame is handed in as well.
Task<std::optional<ItemPress::AimAnswer>> ItemPress::aim(std::optional<ObservedItem> copy,
                                                         std::optional<std::uint32_t> display) {
    if (!copy || !copy->frame) co_return std::nullopt;
    auto hub = appState.lock();
    if (!display || !hub) co_return AimAnswer{PressAim{*copy->frame, false}, false};
    auto engine = hub->engine;
    auto bounds = hub->environment().desktop.displays ? hub->environment().desktop.displays->bounds(*display)
                                                      : std::nullopt;
    hub.reset();
    auto recorded = co_await engine->barCopies();
    AimAnswer answer{PressAim::make(copy->id, bounds, recorded, *copy->frame), false};
    // Asks about copies of any item on that display's bar, not just this one, so it can be true
    // while this item has no copy there.
    answer.displayHasCopies = bounds && PressAim::hasFrame(recorded, *bounds);
    co_return answer;
}

// Returns `agreed` true only when two rounds in a row match. When time runs out, the run yields or
// the hub goes, the last round's copy comes back with `agreed` false, leaving the caller to decide
// whether to trust it.
Task<std::optional<ItemPress::SettledCopy>> ItemPress::settledCopy(ItemID key, std::optional<std::uint32_t> display,
                                                                   std::shared_ptr<Run> run) {
    const auto deadline = MonotonicClock::now() + toDuration(walkLimit);
    std::optional<SettledCopy> previous;
    int reads = 0;
    while (!run->hasYielded()) {
        auto hub = appState.lock();
        if (!hub) break;
        auto engine = hub->engine;
        hub.reset();
        auto snapshot = co_await engine->freshSnapshot();
        ++reads;
        // Overwritten on each read, so after the walk it describes the last snapshot only.
        lastWalkEmpty = snapshot.items.empty();
        auto copy = pickCopy(key, snapshot);
        if (!copy || !copy->frame) {
            // A round that misses the copy breaks the sequence: found, missing, found does not
            // count as agreement, and the third read starts a new comparison.
            previous.reset();
        } else {
            auto aiming = aim(copy, display);
            auto answer = co_await std::move(aiming);
            const bool mustBeOnDisplay =
                display && appState.lock() && answer && answer->displayHasCopies && !snapshot.itemsAtRest;
            PressAim current = answer ? answer->aim : PressAim{*copy->frame, false};
            if (previous && PressAim::holdsStill(previous->aim, current, mustBeOnDisplay, agreeWithin))
                co_return SettledCopy{*copy, std::move(snapshot), current, reads, true};
            previous = SettledCopy{*copy, std::move(snapshot), current, reads, false};
        }
        // Tested after the read, so a slow first snapshot still yields a result instead of running
        // into the limit with nothing.
        if (MonotonicClock::now() >= deadline) break;
        (void)co_await sleepFor(walkPoll);
    }
    // Empty when the last read missed the copy, even if an earlier read had found it.
    if (!previous) co_return std::nullopt;
    previous->reads = reads;
    previous->agreed = false;
    co_return previous;
}

Task<std::optional<ItemPress::AimElsewhere>> ItemPress::aimElsewhere(std::optional<ObservedItem> copy,
                                                                     std::optional<std::uint32_t> display) {
    auto hub = appState.lock();
    if (!hub) co_return std::nullopt;
    if (hub->environment().defaults && hub->environment().defaults->boolValue("trelis.debug.pressNoElsewhere").value_or(false))
        co_return std::nullopt;
    if (!copy || !copy->frame || !hub->environment().desktop.displays) co_return std::nullopt;
    const Displays& displays = *hub->environment().desktop.displays;
    auto engine = hub->engine;
    hub.reset();
    auto recorded = co_await engine->barCopies();
    const auto mainDisplay = displays.mainDisplayID();
    for (auto number : displayNumbers(displays)) {
        // With no display asked for, the second comparison is never true and only the main display
        // is skipped.
        if (number == mainDisplay || number == display) continue;
        auto aimed = PressAim::make(copy->id, displays.bounds(number), recorded, *copy->frame);
        // The first display in screen order with a usable copy wins; the rest are not compared.
        if (aimed.onPressDisplay) co_return AimElsewhere{aimed, number};
    }
    co_return std::nullopt;
}

// Lists the item's recorded frames on the bar of the display that holds the centre of `besides`,
// leaving out `besides` itself. An unknown display or an item without frames gives an empty list.
std::vector<Rect> ItemPress::otherCopies(const ItemID& item, const std::map<ItemID, std::vector<Rect>>& frames,
                                         const Rect& besides) const {
    const auto* services = desktop();
    if (!services || !services->displays) return {};
    const Point centre{besides.midX(), besides.midY()};
    std::optional<Rect> display;
    for (auto number : displayNumbers(*services->displays))
        if (auto bounds = services->displays->bounds(number); bounds && bounds->contains(centre)) {
            display = bounds;
            break;
        }
    if (!display) return {};
    std::vector<Rect> others;
    auto found = frames.find(item);
    if (found == frames.end()) return {};
    // Centres at most 1 pt apart horizontally count as the same copy: next to one at 500, a frame
    // at 500.6 is dropped and one at 530 is kept.
    for (const auto& frame : found->second)
        if (MenuBarGeometry::isOnBar(frame, *display) && std::abs(frame.midX() - besides.midX()) > 1)
            others.push_back(frame);
    return others;
}

// Compares the doubles exactly, so the point has to be the computed centre of one of these frames;
// a point half a unit off finds nothing.
std::optional<Rect> ItemPress::frame(Point centredAt, const std::vector<Rect>& frames) {
    for (const auto& frame : frames)
        if (frame.midX() == centredAt.x && frame.midY() == centredAt.y) return frame;
    return std::nullopt;
}

std::string ItemPress::axRole(Point at) const {
    const auto* services = desktop();
    if (!services || !services->accessibility) return "nothing";
    auto& ax = *services->accessibility;
    auto element = ax.elementAtPosition(ax.systemWideElement(), static_cast<float>(at.x), static_cast<float>(at.y));
    if (!element) return "nothing";
    auto pid = ax.pid(*element);
    if (!pid) return "nothing";
    // Checked before the role is read, so an element of this process is reported as such whatever
    // its role.
    if (services->workspace && *pid == services->workspace->currentProcessID()) return "our own window";
    auto roleValue = ax.copyAttribute(*element, "AXRole");
    const std::string* role = roleValue ? std::get_if<std::string>(&*roleValue) : nullptr;
    std::string owner = "pid " + std::to_string(*pid);
    if (services->workspace)
        if (auto app = services->workspace->runningApplication(*pid); app && app->bundleIdentifier)
            owner = *app->bundleIdentifier;
    // Gives text such as "AXMenuBarItem/pid 412", with the bundle identifier in place of the pid
    // when the application is known, and "?" when the role is absent or not a string.
    return (role ? *role : std::string("?")) + "/" + owner;
}

// Starts with a comma because it continues a sentence; display 3 with a copy gives ", on display
// 3's bar".
std::string ItemPress::displayPhrase(std::uint32_t display, bool onDisplay) {
    return onDisplay ? ", on display " + std::to_string(display) + "'s bar"
                     : ", on the main bar (display " + std::to_string(display) + "'s had no copy to click)";
}

std::string ItemPress::barCameDownPhrase(int milliseconds) {
    return ", after the hidden bar came down (" + std::to_string(milliseconds) + "ms)";
}

} // namespace trelis
