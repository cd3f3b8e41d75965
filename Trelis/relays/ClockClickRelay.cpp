/*
 * Catches clicks on the menu bar clock with an event tap and hands them to a callback on the main
 * thread. The main thread sets the zone, the display list and the enabled flag; the tap's handler
 * reads them under the same lock and passes or swallows each event. The rest serves whoever
 * handles the click: detecting Notification Center's panel, finding the clock element, replaying a
 * marked click, and remembering per system version whether a press works. The object must be owned
 * by a shared pointer before the tap is started, since the tap reaches it through a weak one.
 */
#include "Trelis/relays/ClockClickRelay.h"

#include "TrelisEngine/SyntheticInput.h"
#include "platform/Displays.h"
#include "platform/EventMonitors.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace trelis {

namespace {

using namespace std::chrono_literals;

constexpr const char* clockIdentifier = "com.apple.menuextra.clock";
constexpr const char* notificationCenterBundle = "com.apple.notificationcenterui";
constexpr const char* pressDeadKey = "trelis.clockPressDeadOnBuild";
constexpr const char* pressHoldsKey = "trelis.clockPressHoldsOnBuild";
// Left down, left up and right down; the right press only tells the display of the last press.
constexpr EventMask relayMask = eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp) |
                                eventMaskBit(EventType::rightMouseDown);
constexpr std::uint64_t shiftControlCommand = 0x160000;
// The mask above plus one more bit, 0x080000, so masked flags that equal the Option flag mean
// Option is held without the other three.
constexpr std::uint64_t modifierFlags = 0x1e0000;

std::string windowDescription(const WindowInfo& entry) {
    // Drops the fraction instead of rounding: 12.9 is written as 12.
    auto whole = [](double value) { return std::to_string(static_cast<long long>(std::trunc(value))); };
    const Rect bounds = entry.bounds.value_or(Rect{});
    char alpha[16];
    std::snprintf(alpha, sizeof alpha, "%.2f", entry.alpha.value_or(1.0));
    return "window " + (entry.number ? std::to_string(*entry.number) : std::string("?")) + " layer " +
           std::to_string(entry.layer.value_or(-1)) + " at " + whole(bounds.minX()) + "," + whole(bounds.minY()) + " " +
           whole(bounds.width()) + "x" + whole(bounds.height()) + " alpha " + alpha + " \"" + entry.name.value_or("") +
           "\"";
}

std::optional<std::string> textAttribute(Accessibility& ax, AXElement element, std::string_view name) {
    auto value = ax.copyAttribute(element, name);
    if (!value) return std::nullopt;
    const auto* text = std::get_if<std::string>(&*value);
    if (!text) return std::nullopt;
    return *text;
}

} // namespace

ClockClickRelay::ClockClickRelay(Services services, OnClick onClick)
    : services(std::move(services)), onClick(std::move(onClick)) {}

// The tap is invalidated before its executor goes away.
ClockClickRelay::~ClockClickRelay() {
    if (tap) tap->invalidate();
    tapThread.reset();
}

void ClockClickRelay::log(const std::string& line) const {
    if (services.log) services.log(line);
}

// Option clicks in the zone are taken whatever this says; it governs the plain ones.
void ClockClickRelay::setEnabled(bool on) {
    std::lock_guard guard(lock);
    enabled = on;
}

// --- The tap --------------------------------------------------------------------------------------

void ClockClickRelay::start() {
    RunLoop::assertMainThread();
    // Repeated starts do nothing once a tap exists. After a failed attempt the member is still
    // empty, so a later call tries again.
    if (tap) return;
    // The handler looks displays up in this list, so it is filled before the first event can
    // arrive.
    refreshDisplays();
    auto* events = services.desktop.events;
    std::weak_ptr<ClockClickRelay> weak = weak_from_this();
    // The tap holds the relay weakly: the relay owns the tap, and a verdict after the relay is
    // gone lets the event pass.
    std::shared_ptr<EventTap> made =
        events ? events->createTap(TapLocation::session, relayMask, false,
                                   [weak](const InputEvent& event) -> std::optional<InputEvent> {
                                       auto self = weak.lock();
                                       if (!self) return event;
                                       return self->handle(event);
                                   })
               : nullptr;
    if (!made) {
        log("clock: relay tap unavailable — clock clicks stay native");
        return;
    }
    tap = made;
    tapThread = std::make_unique<SerialExecutor>("trelis.clock-relay");
    // The queued job holds the tap weakly, so it does not prolong the tap's life if the relay goes
    // first.
    tapThread->post([weakTap = std::weak_ptr<EventTap>(tap)] {
        if (auto held = weakTap.lock()) held->setEnabled(true);
    });
}

// Returning the event lets it pass; returning nothing swallows it. State shared with the main
// thread is read under the lock, and the lock is released before work is posted.
std::optional<InputEvent> ClockClickRelay::handle(const InputEvent& event) {
    if (event.type == EventType::tapDisabledByTimeout || event.type == EventType::tapDisabledByUserInput) {
        // The system switches a tap off when it answers too slowly, and it stays off until enabled
        // again.
        if (auto held = tap) held->setEnabled(true);
        std::lock_guard guard(lock);
        // The matching mouse-up may have gone by while the tap was off, so no later one may be
        // swallowed in its place.
        swallowUpUntil.reset();
        return event;
    }
    // Clicks posted by replayClick carry this marker. Without the test a replay inside the zone
    // would be caught again and loop.
    if (event.sourceUserData == SyntheticInput::tag) return event;
    const Point location = event.location;
    std::unique_lock guard(lock);
    if (event.type == EventType::leftMouseUp) {
        if (!swallowUpUntil) return event;
        // The up is swallowed only within a second of its down. The mark is cleared either way, so
        // one down accounts for at most one up.
        const bool swallow = MonotonicClock::now() < *swallowUpUntil;
        swallowUpUntil.reset();
        guard.unlock();
        if (swallow) return std::nullopt;
        return event;
    }
    if (event.type != EventType::leftMouseDown && event.type != EventType::rightMouseDown) return event;
    // A new press ends any swallowing still pending from the one before.
    swallowUpUntil.reset();
    // Recorded before the zone test, so presses anywhere count. A point on no known display leaves
    // the earlier value in place.
    if (const auto* display = displayAt(location)) lastDownDisplay = display->id;
    // Right presses end here, as do clicks with Shift, Control or Command, which keep their system
    // meaning.
    if (event.type != EventType::leftMouseDown || !zoneContains(location) || (event.flags & shiftControlCommand) != 0)
        return event;
    const bool option = (event.flags & modifierFlags) == EventFlags::option;
    if (!option && !enabled) return event;
    swallowUpUntil = MonotonicClock::now() + 1s;
    guard.unlock();
    guard.lock();
    // A click in the margin to the right of the clock is moved to the clock's centre; one on the
    // clock keeps its own position.
    const Point target = clickTarget(location).value_or(location);
    guard.unlock();
    // The callback runs later on the main thread, so its work does not delay the verdict the
    // system is waiting for.
    RunLoop::main().post([weak = weak_from_this(), target, location, option] {
        if (auto self = weak.lock(); self && self->onClick) self->onClick(target, location, option);
    });
    return std::nullopt;
}

// --- The zone -------------------------------------------------------------------------------------

void ClockClickRelay::refreshDisplays() {
    // The list is gathered without the lock, which is then held just for the swap, so the handler
    // is not kept waiting on the display query.
    std::vector<DisplayBand> now;
    if (services.desktop.displays)
        for (const auto& display : services.desktop.displays->activeDisplays())
            now.push_back({display.displayID, display.bounds});
    std::lock_guard guard(lock);
    displays = std::move(now);
}

// The caller holds the lock, and the pointer is valid only while it does, since a refresh replaces
// the whole list.
const ClockClickRelay::DisplayBand* ClockClickRelay::displayAt(Point point) const {
    for (const auto& display : displays)
        if (display.bounds.contains(point)) return &display;
    return nullptr;
}

bool ClockClickRelay::zoneContains(Point point) const {
    if (!insetFromRight || width <= 0 || bandHeight <= 0) return false;
    const auto* display = displayAt(point);
    if (!display) return false;
    const Rect& d = display->bounds;
    // There is no right-hand limit besides the display's edge. With a right edge at 1440, an inset
    // of 10 and a width of 60, the zone runs from x 1370 to 1440 and so includes the margin.
    return point.y >= d.minY() && point.y < d.minY() + bandHeight && point.x >= d.maxX() - *insetFromRight - width;
}

std::optional<Point> ClockClickRelay::clickTarget(Point point) const {
    if (!zoneContains(point)) return std::nullopt;
    const Rect& d = displayAt(point)->bounds;
    // In the same example, x 1400 is on the clock and gives none, while x 1435 is in the margin
    // and gives a target at x 1400.
    if (point.x < d.maxX() - *insetFromRight) return std::nullopt;
    return Point{d.maxX() - *insetFromRight - width * 0.5, d.minY() + bandHeight * 0.5};
}

void ClockClickRelay::setZone(std::optional<Rect> clockFrame) {
    RunLoop::assertMainThread();
    // A missing frame leaves the old zone standing; removing it is clearZone's task.
    if (!clockFrame || !services.desktop.displays) return;
    const auto screens = services.desktop.displays->screens();
    if (screens.empty()) return;
    // Must come before the lock below, because it takes the same lock itself.
    refreshDisplays();
    const Point centre{clockFrame->midX(), clockFrame->midY()};
    // Used when the clock's centre lies on no active display: the first screen's size, placed at
    // the origin.
    Rect display = Rect::make(0, 0, screens.front().frame.width(), screens.front().frame.height());
    for (const auto& candidate : services.desktop.displays->activeDisplays())
        if (candidate.bounds.contains(centre)) {
            display = candidate.bounds;
            break;
        }
    // Screen frames count y upwards, so the gap between the two top edges is the bar: 900 less 876
    // gives 24.
    const double barThickness = screens.front().frame.maxY() - screens.front().visibleFrame.maxY();
    std::lock_guard guard(lock);
    // Stored as a distance from the right edge and not as a position, so the zone can be tested on
    // whichever display the point is on.
    insetFromRight = display.maxX() - clockFrame->maxX();
    width = clockFrame->width();
    // The larger value lets the band reach the bar's lower edge even when the clock's frame is
    // shorter than the bar.
    bandHeight = std::max(clockFrame->maxY() - display.minY(), barThickness);
}

void ClockClickRelay::clearZone() {
    RunLoop::assertMainThread();
    bool existed = false;
    {
        std::lock_guard guard(lock);
        // Noted under the lock and logged after it. Clearing a zone that is already gone logs
        // nothing.
        existed = insetFromRight.has_value();
        insetFromRight.reset();
        width = 0;
    }
    if (existed) log("clock: hidden — click zone cleared, clicks there stay native");
}

std::optional<std::uint32_t> ClockClickRelay::lastMouseDownDisplay() const {
    std::lock_guard guard(lock);
    return lastDownDisplay;
}

bool ClockClickRelay::isOverClock(Point point, bool includingMargin) const {
    std::lock_guard guard(lock);
    if (!zoneContains(point)) return false;
    if (includingMargin) return true;
    const auto* display = displayAt(point);
    if (!insetFromRight || !display) return true;
    // Without the margin, the clock's right edge is the limit: with a right edge at 1440 and an
    // inset of 10, x 1435 gives false.
    return point.x < display->bounds.maxX() - *insetFromRight;
}

// --- Notification Center's panel -------------------------------------------------------------------

std::optional<std::int32_t> ClockClickRelay::notificationCenterProcessID() const {
    if (!services.desktop.workspace) return std::nullopt;
    for (const auto& app : services.desktop.workspace->runningApplications())
        if (app.bundleIdentifier == notificationCenterBundle) return app.processIdentifier;
    return std::nullopt;
}

bool ClockClickRelay::isNotificationCenterWindow(const WindowInfo& entry, std::optional<std::int32_t> pid) {
    // The owner's name is compared only when the process was not found among the running
    // applications.
    if (pid) return entry.ownerPID == *pid;
    return entry.ownerName == "Notification Center";
}

std::vector<WindowInfo> ClockClickRelay::notificationCenterIsOpen() {
    RunLoop::assertMainThread();
    if (!services.desktop.windows) return {};
    auto list = services.desktop.windows->onScreenWindows();
    if (!list) return {};
    // Numbers no longer on screen are forgotten, so a later window that gets the same number is
    // not passed over as a phantom.
    if (!phantomWindows.empty()) {
        std::set<std::uint32_t> still;
        for (const auto& entry : *list)
            if (entry.number && phantomWindows.contains(*entry.number)) still.insert(*entry.number);
        phantomWindows = std::move(still);
    }
    const auto pid = notificationCenterProcessID();
    std::vector<WindowInfo> kept;
    for (const auto& entry : *list) {
        if (!isNotificationCenterWindow(entry, pid)) continue;
        // A window of exactly 300 in height is still too low to be the panel, and one of unknown
        // layer or bounds is skipped.
        if (!entry.layer || *entry.layer < 0 || !entry.bounds || entry.bounds->height() <= 300) continue;
        // A window that reports no alpha counts as visible.
        if (entry.alpha && *entry.alpha <= 0.01) continue;
        if (entry.number && phantomWindows.contains(*entry.number)) continue;
        kept.push_back(entry);
    }
    if (kept.empty()) {
        // Forgetting the last list makes the next opening log again, even with the same window
        // numbers.
        lastLoggedPanelWindows.clear();
        return kept;
    }
    std::vector<std::uint32_t> numbers;
    for (const auto& entry : kept)
        if (entry.number) numbers.push_back(*entry.number);
    // Repeated calls while the same windows stay up log once; a change in the numbers or their
    // order logs again.
    if (numbers != lastLoggedPanelWindows) {
        lastLoggedPanelWindows = numbers;
        std::string described;
        for (const auto& entry : kept) described += (described.empty() ? "" : "; ") + windowDescription(entry);
        log("clock: NC reads open — " + described);
    }
    return kept;
}

// Takes whatever reads as open now and has a number. The open check then ignores those windows
// until they leave the screen.
std::vector<std::uint32_t> ClockClickRelay::markPhantoms() {
    std::vector<std::uint32_t> marked;
    for (const auto& entry : notificationCenterIsOpen())
        if (entry.number) {
            phantomWindows.insert(*entry.number);
            marked.push_back(*entry.number);
        }
    return marked;
}

// --- Elements, the button, the replay ---------------------------------------------------------------

std::optional<AXElement> ClockClickRelay::clockElement(Point point) const {
    auto* ax = services.desktop.accessibility;
    if (!ax) return std::nullopt;
    auto element = ax->elementAtPosition(ax->systemWideElement(), static_cast<float>(point.x), static_cast<float>(point.y));
    if (!element) return std::nullopt;
    // An element without an identifier is unequal as well, so it does not pass for the clock.
    if (textAttribute(*ax, *element, "AXIdentifier") != clockIdentifier) return std::nullopt;
    return *element;
}

std::optional<std::string> ClockClickRelay::otherBarItem(Point point) const {
    auto* ax = services.desktop.accessibility;
    if (!ax) return std::nullopt;
    auto element = ax->elementAtPosition(ax->systemWideElement(), static_cast<float>(point.x), static_cast<float>(point.y));
    if (!element || textAttribute(*ax, *element, "AXRole") != "AXMenuBarItem") return std::nullopt;
    auto identifier = textAttribute(*ax, *element, "AXIdentifier");
    if (identifier == clockIdentifier) return std::nullopt;
    // An item without an identifier is reported by its role name, so the caller can tell it from
    // no item at all.
    if (!identifier || identifier->empty()) return "AXMenuBarItem";
    return identifier;
}

Task<void> ClockClickRelay::waitWhileButtonDown(double seconds) const {
    const auto deadline = WallClock::now() + toDuration(std::chrono::duration<double>(seconds));
    auto* pointerState = services.desktop.pointer;
    // Bit 0 is the left button. The wait ends at release, at the deadline, or at once when there
    // is no pointer service.
    while (WallClock::now() < deadline && pointerState && (pointerState->pressedMouseButtons() & 1) != 0)
        co_await pauseFor(10ms);
}

Task<void> ClockClickRelay::replayClick(Point at, std::uint64_t flags, Point restoreTo) const {
    auto* events = services.desktop.events;
    auto source = events ? events->createSource(EventSourceState::combinedSession) : std::nullopt;
    // Without a source nothing would carry the marker, and an unmarked click in the zone would
    // come back to the relay as a new click of the user's: none is posted.
    if (!source) {
        log("clock: no event source — the click is not replayed");
        co_return;
    }
    source->userData = SyntheticInput::tag;
    InputEvent down{.type = EventType::leftMouseDown, .location = at, .flags = flags, .clickCount = 1};
    // The up copies the down, so place, modifiers and click count agree and the two read as one
    // click.
    InputEvent up = down;
    up.type = EventType::leftMouseUp;
    // Posted at the hardware level, which lies ahead of the session tap, so the relay sees its own
    // click and knows it by the marker.
    events->post(TapLocation::hid, *source, down);
    co_await pauseFor(60ms);
    events->post(TapLocation::hid, *source, up);
    // The cursor is moved back only after the up has been posted, and not at all when the click
    // was at the place to restore.
    if (!(restoreTo == at)) {
        events->warpCursor(restoreTo);
        events->associateMouseAndCursor(true);
    }
}

// The fallback is returned when there is no event service or it cannot tell the location.
Point ClockClickRelay::pointer(Point fallback) const {
    if (auto* events = services.desktop.events)
        if (auto at = events->currentPointerLocation()) return *at;
    return fallback;
}

// --- The build's memory -------------------------------------------------------------------------------

std::string ClockClickRelay::versionString() const {
    return services.desktop.workspace ? services.desktop.workspace->operatingSystemVersionString() : std::string();
}

bool ClockClickRelay::pressDeadOnThisBuild() const {
    // The stored value is the version string itself, so after a system update it no longer matches
    // and the verdict lapses without being cleared.
    return services.defaults && services.defaults->string(pressDeadKey) == versionString();
}

bool ClockClickRelay::pressHoldsOnThisBuild() const {
    return services.defaults && services.defaults->string(pressHoldsKey) == versionString();
}

void ClockClickRelay::markPressHolds() {
    // Already marked for this version means no second write and no second log line.
    if (pressHoldsOnThisBuild() || !services.defaults) return;
    services.defaults->set(pressHoldsKey, DefaultsValue(versionString()));
    log("clock: the press keeps the panel open on " + versionString());
}

void ClockClickRelay::markPressDead() {
    if (pressDeadOnThisBuild() || !services.defaults) return;
    services.defaults->set(pressDeadKey, DefaultsValue(versionString()));
    log("clock: the press does not keep the panel open on " + versionString() + " — clicks are replayed from now on");
}

void ClockClickRelay::notePanelLeftOnItsOwn() {
    ++leftOnItsOwnCount;
    // The first time is only logged; the second writes the verdict. The count itself is not stored
    // in the defaults.
    if (leftOnItsOwnCount >= 2) markPressDead();
    else log("clock: panel left on its own once on " + versionString() + " — marked after a second time");
}

bool ClockClickRelay::userActed(WallClock::time_point since) const {
    auto* events = services.desktop.events;
    if (!events) return false;
    // Compares ages: if the moment was 2 s ago, a key press 0.5 s ago counts as action since then
    // and one 5 s ago does not.
    const double sinceSeconds = std::chrono::duration<double>(WallClock::now() - since).count();
    // Only presses count. Releases and pointer movement are left out, so letting go of the button
    // that opened the panel is not taken for a new action.
    for (EventType type : {EventType::leftMouseDown, EventType::rightMouseDown, EventType::otherMouseDown, EventType::keyDown})
        if (events->secondsSinceLastEvent(EventSourceState::combinedSession, type) < sinceSeconds) return true;
    return false;
}

} // namespace trelis
