/*
 * Moves a menu-bar item by posting a ⌘-drag, or clicks one, through synthetic events on the HID
 * tap. A drag and a click take the same path: hop to the background executor, create a tagged
 * event source, raise a `DragShield`, post the events, warp the cursor back to where it was and
 * lower the shield. The tag ties the parts together, since the shield's tap lets only events that
 * carry it through and swallows the user's own pointer events. The drag first waits for a quiet
 * pointer; the click first makes sure that no full-width bar window lies over its target.
 */
#include "TrelisEngine/ItemMover.h"

#include "TrelisEngine/SyntheticInput.h"
#include "platform/Accessibility.h"
#include "platform/Displays.h"
#include "platform/DynamicRuntime.h"
#include "platform/SerialExecutor.h"
#include "platform/Sleep.h"
#include "platform/WindowList.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <semaphore>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// Pointer events only. Keys are not in the mask, so typing and the ⌘ key-up posted after a drag do
// not go through the shield's filter.
constexpr EventMask shieldMask =
    eventMaskBit(EventType::mouseMoved) | eventMaskBit(EventType::leftMouseDown) | eventMaskBit(EventType::leftMouseUp) |
    eventMaskBit(EventType::leftMouseDragged) | eventMaskBit(EventType::rightMouseDown) |
    eventMaskBit(EventType::rightMouseUp) | eventMaskBit(EventType::rightMouseDragged) |
    eventMaskBit(EventType::otherMouseDown) | eventMaskBit(EventType::otherMouseUp) |
    eventMaskBit(EventType::otherMouseDragged) | eventMaskBit(EventType::scrollWheel);

constexpr std::int64_t commandKeyCode = 55;

// Computed once per process, before the first shield hides the cursor; it serves only the log.
std::once_flag backgroundCursorOnce;

// Both functions are looked up at run time, and a missing one costs only the hidden cursor while
// in the background. That early return still counts as done for `call_once`, so the lookup is not
// retried and the line is logged once.
void computeBackgroundCursor(const ItemMover::Context& context) {
    std::call_once(backgroundCursorOnce, [&] {
        auto connection = context.services.dynamicRuntime->lookUpFunction("CGSMainConnectionID");
        auto setProperty = context.services.dynamicRuntime->lookUpFunction("CGSSetConnectionProperty");
        if (!connection || !setProperty) {
            context.log("mover: CGS cursor SPI unresolved — cursor stays visible in background");
            return;
        }
        DynamicValue id = (*connection)({});
        DynamicValue result = (*setProperty)({id, id, DynamicValue{std::string("SetsCursorInBackground")},
                                              DynamicValue{std::int64_t{1}}});
        // An answer that is not an integer counts as -1 and is logged as a refusal.
        std::int64_t code = result.integer() ? *result.integer() : -1;
        if (code != 0)
            context.log("mover: SetsCursorInBackground refused (" + std::to_string(code) +
                        ") — cursor stays visible in background");
    });
}

// Swallows the user's pointer input and hides the cursor while a drag or click is posted. One per
// operation, raised once and lowered once.
class DragShield {
public:
    // With `keepAssociation` the mouse stays tied to the cursor, as the click wants it; the drag
    // passes false, so that hand movement cannot shift the cursor under it.
    DragShield(const ItemMover::Context& context, bool keepAssociation)
        : context(context), events(*context.services.events), keepAssociation(keepAssociation) {}
    // Covers a coroutine that ends early; after an explicit `lower()` it does nothing, because
    // `active` is already false.
    ~DragShield() { lower(); }
    DragShield(const DragShield&) = delete;
    DragShield& operator=(const DragShield&) = delete;

    void raise() {
        if (active) return;
        // Set before anything can fail, so `lower()` gives the cursor back even when no tap could
        // be made.
        active = true;
        computeBackgroundCursor(context);
        if (!keepAssociation) events.associateMouseAndCursor(false);
        events.hideCursor(mainDisplay());
        hideCount = 1;
        std::shared_ptr<EventTap> created = events.createTap(
            TapLocation::hid, shieldMask, false, [](const InputEvent& event) -> std::optional<InputEvent> {
                // Disabled notices pass on, and the shield does not enable itself again.
                if (event.type == EventType::tapDisabledByTimeout || event.type == EventType::tapDisabledByUserInput)
                    return event;
                // `post` stamps this tag on each event. Without the exception the shield would
                // swallow the very drag or click it protects.
                if (event.sourceUserData == SyntheticInput::tag) return event;
                return std::nullopt;
            });
        if (!created) {
            context.log("mover: shield tap unavailable — degraded shield");
            return;
        }
        tap = created;
        tapThread = std::make_unique<SerialExecutor>("trelis.drag-shield");
        // The semaphore is shared with the task, so a task that runs after the 300 ms wait has
        // given up still releases a live object.
        auto signal = armed;
        // Held weakly, so a task still queued does not keep the tap alive; once `lower()` has
        // dropped the tap, it does nothing.
        tapThread->post([weakTap = std::weak_ptr<EventTap>(tap), signal] {
            auto held = weakTap.lock();
            if (!held) return;
            held->setEnabled(true);
            signal->release();
        });
        // Waits until the tap is enabled, so that normally no event is posted before the user's
        // input is blocked. After a timeout the operation goes on regardless.
        if (!armed->try_acquire_for(300ms)) context.log("mover: shield tap never armed — degraded shield");
    }

    // Called after posted events and between pauses, in case the cursor has been shown or tied
    // again meanwhile. Each call adds one hide that `lower()` must undo.
    void reassert() {
        if (!active) return;
        if (!keepAssociation) events.associateMouseAndCursor(false);
        events.hideCursor(mainDisplay());
        ++hideCount;
    }

    void lower() {
        if (!active) return;
        active = false;
        if (tap) {
            tap->setEnabled(false);
            tap->invalidate();
        }
        tap.reset();
        tapThread.reset();
        // Hides are counted by the system, so each needs its own show. A drag of 10 steps makes 1
        // hide in `raise()`, 3 around the press and 10 along the path: 14 shows.
        for (; hideCount > 0; --hideCount) events.showCursor(mainDisplay());
        events.associateMouseAndCursor(true);
    }

private:
    std::uint32_t mainDisplay() const { return context.services.displays->mainDisplayID(); }

    ItemMover::Context context;
    EventSystem& events;
    bool keepAssociation;
    bool active = false;
    int hideCount = 0;
    std::shared_ptr<EventTap> tap;
    std::unique_ptr<SerialExecutor> tapThread;
    std::shared_ptr<std::counting_semaphore<>> armed = std::make_shared<std::counting_semaphore<>>(0);
};

void post(EventSystem& events, const EventSource& source, EventType type, Point at, std::uint64_t flags,
          MouseButton button, std::int64_t keyCode = 0) {
    events.post(TapLocation::hid, source, InputEvent{.type = type, .location = at, .flags = flags, .button = button, .keyCode = keyCode, .sourceUserData = SyntheticInput::tag});
}

Task<void> waitForQuietPointer(const ItemMover::Context& context, Duration timeout) {
    // Bounded on the monotonic clock, so a wall-clock jump can neither stretch nor skip the wait.
    MonotonicInstant deadline = MonotonicClock::now() + timeout;
    EventSystem& events = *context.services.events;
    while (true) {
        if (MonotonicClock::now() >= deadline) {
            context.log("mover: pointer never went quiet — dragging shielded anyway");
            co_return;
        }
        // The smallest idle time over the listed types decides: a move 0.1 s ago and a click 5 s
        // ago give 0.1, so the loop sleeps and asks again.
        double idle = std::numeric_limits<double>::max();
        for (EventType type : {EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp,
                               EventType::leftMouseDragged, EventType::rightMouseDown, EventType::scrollWheel})
            idle = std::min(idle, events.secondsSinceLastEvent(EventSourceState::hidSystem, type));
        if (idle >= 0.25) co_return;
        co_await sleepFor(50ms);
    }
}

std::optional<std::int32_t> ownerPID(const DesktopServices& services, Point at) {
    Accessibility& ax = *services.accessibility;
    AXElement systemWide = ax.systemWideElement();
    // Limits how long an unresponsive application can hold up the click, which may ask about
    // several points in one polling round.
    ax.setMessagingTimeout(systemWide, 0.1);
    auto element = ax.elementAtPosition(systemWide, static_cast<float>(at.x), static_cast<float>(at.y));
    if (!element) return std::nullopt;
    auto pid = ax.pid(*element);
    if (!pid) return std::nullopt;
    return *pid;
}

} // namespace

std::vector<Point> ItemMover::dragPath(Point from, Point to, bool jump) {
    // A jump goes straight to the target, then rocks one point left and right so that there is
    // still movement there, and ends exactly on it.
    if (jump) return {to, {to.x - 1, to.y}, {to.x + 1, to.y}, {to.x - 1, to.y}, {to.x + 1, to.y}, {to.x - 1, to.y}, to};
    double distance = std::abs(to.x - from.x) + std::abs(to.y - from.y);
    // One step per 40 points of horizontal plus vertical distance, within 6 to 24. From (1000, 12)
    // to (600, 12) is 400 points: 10 steps, the first at x = 960. A distance of 100 gives 2,
    // raised to 6.
    int count = std::clamp(static_cast<int>(distance / 40), 6, 24);
    std::vector<Point> path;
    for (int k = 1; k <= count; ++k) {
        // The last point is `to` itself, not a computed value that rounding could shift. `from` is
        // left out, as the press already happened there.
        if (k == count) {
            path.push_back(to);
        } else {
            path.push_back({from.x + (to.x - from.x) * k / count, from.y + (to.y - from.y) * k / count});
        }
    }
    return path;
}

Task<void> ItemMover::cmdDrag(Context context, Point from, Point to, bool ownItem, bool jump) {
    co_await on(backgroundExecutor());
    EventSystem& events = *context.services.events;
    auto source = events.createSource(EventSourceState::hidSystem);
    // Nothing has been posted or hidden yet, so leaving here needs no cleanup.
    if (!source) co_return;
    source->userData = SyntheticInput::tag;
    auto start = events.currentPointerLocation();
    co_await waitForQuietPointer(context, ownItem ? Duration(300ms) : Duration(1500ms));

    DragShield shield(context, false);
    shield.raise();
    post(events, *source, EventType::leftMouseDown, from, EventFlags::command, MouseButton::left);
    shield.reassert();
    // Cancellation cuts a pause short and the next step follows: buttons and ⌘ are always released.
    co_await sleepFor(60ms);
    shield.reassert();
    co_await sleepFor(60ms);
    shield.reassert();
    co_await sleepFor(60ms);

    bool visible = true;
    if (auto isVisible = context.services.dynamicRuntime->lookUpFunction("CGCursorIsVisible")) {
        auto answer = (*isVisible)({});
        // No integer answer counts as visible; the result goes only to the log.
        visible = !answer.integer() || *answer.integer() != 0;
    }
    context.log(std::string("mover: mid-drag cursor ") + (visible ? "VISIBLE" : "hidden"));

    for (Point point : dragPath(from, to, jump)) {
        post(events, *source, EventType::leftMouseDragged, point, EventFlags::command, MouseButton::left);
        shield.reassert();
        co_await sleepFor(30ms);
    }
    co_await sleepFor(120ms);
    post(events, *source, EventType::leftMouseUp, to, 0, MouseButton::left);
    // ⌘ was carried only as a flag on the mouse events, with no key-down. This key-up with empty
    // flags ends it, and the flags read below check that it did.
    post(events, *source, EventType::keyUp, to, 0, MouseButton::left, commandKeyCode);
    co_await sleepFor(60ms);
    if (start) events.warpCursor(*start);
    std::uint64_t flags = events.flagsState(EventSourceState::hidSystem);
    if (flags & EventFlags::command) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(flags));
        context.log(std::string("mover: ⌘ still down after the drag (flags 0x") + hex + ")");
    }
    shield.lower();
}

Task<ItemMover::Click> ItemMover::shieldedClick(Context context, Point at, std::vector<Point> alternates,
                                                MouseButton button, std::optional<std::int32_t> owner) {
    co_await on(backgroundExecutor());
    EventSystem& events = *context.services.events;
    auto source = events.createSource(EventSourceState::hidSystem);
    if (!source) co_return Click{at, std::nullopt};
    source->userData = SyntheticInput::tag;
    auto start = events.currentPointerLocation();

    DragShield shield(context, true);
    shield.raise();
    bool covered = hiddenBarCovers(context.services, at);
    Point press = at;
    std::optional<int> waited;
    // False when no owner was given or the point's process cannot be read.
    auto ownedBy = [&](Point point) { return owner && ownerPID(context.services, point) == *owner; };
    if (!covered) {
        // The alternates are tried only when `at` belongs to another process; if none of them
        // fits, the press stays at `at`.
        if (owner && !alternates.empty() && !ownedBy(at)) {
            auto found = std::find_if(alternates.begin(), alternates.end(), ownedBy);
            press = found != alternates.end() ? *found : at;
        }
    } else {
        // Moves the pointer onto the target so that the bar lying over it can give way, which the
        // loop below polls for.
        post(events, *source, EventType::mouseMoved, at, 0, button);
        MonotonicInstant began = MonotonicClock::now();
        // `at` comes first, so it wins over the alternates when several points belong to the
        // owner.
        std::vector<Point> candidates{at};
        candidates.insert(candidates.end(), alternates.begin(), alternates.end());
        while (true) {
            co_await sleepFor(10ms);
            shield.reassert();
            std::optional<Point> ready;
            if (!hiddenBarCovers(context.services, at)) {
                if (!owner) {
                    ready = at;
                } else if (auto found = std::find_if(candidates.begin(), candidates.end(), ownedBy);
                           found != candidates.end()) {
                    ready = *found;
                }
            }
            if (ready) {
                press = *ready;
                break;
            }
            // After a second the click goes ahead at `at`, even if still covered or not owned by
            // the expected process.
            if (MonotonicClock::now() - began >= 1s) break;
        }
        waited = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - began).count());
    }

    // Recorded before the press is posted, so the time is already in place when the click arrives.
    SyntheticInput::setClickPostedAt(UptimeClock::seconds());
    bool right = button == MouseButton::right;
    post(events, *source, right ? EventType::rightMouseDown : EventType::leftMouseDown, press, 0, button);
    shield.reassert();
    co_await sleepFor(30ms);
    shield.reassert();
    co_await sleepFor(30ms);
    post(events, *source, right ? EventType::rightMouseUp : EventType::leftMouseUp, press, 0, button);
    if (start) {
        co_await sleepFor(60ms);
        events.warpCursor(*start);
        // Warping the cursor sends no event, so a move is posted as well to tell the revealed bar
        // that the pointer has left.
        if (covered) post(events, *source, EventType::mouseMoved, *start, 0, MouseButton::left);
    }
    shield.lower();
    co_return Click{press, waited};
}

bool ItemMover::hiddenBarCovers(const DesktopServices& services, Point point) {
    auto windows = services.windows->onScreenWindows();
    // An unreadable window list counts as not covered, and the click then goes ahead without
    // waiting.
    if (!windows) return false;
    std::optional<Rect> display;
    for (const auto& candidate : services.displays->activeDisplays())
        if (!display && candidate.bounds.contains(point)) display = candidate.bounds;
    // A point on no active display is measured against the main one. The width test below allows
    // one point of slack: on a display 1512 wide, a window of 1511 covers and one of 1500 does
    // not.
    double width = (display ? *display : services.displays->mainDisplayBounds()).width();
    return std::any_of(windows->begin(), windows->end(), [&](const WindowInfo& window) {
        return window.ownerName == "MenuBarAgent" && window.layer == 25 && window.bounds &&
               window.bounds->height() <= 60 && window.bounds->contains(point) && window.bounds->width() >= width - 1;
    });
}

} // namespace trelis
