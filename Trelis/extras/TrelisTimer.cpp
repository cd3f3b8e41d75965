/*
 * Counts down to a fire date rather than decrementing a counter, so late or missed ticks do not
 * make the time drift. State changes go through one setter, which stores the state, mirrors it to
 * the user defaults and then tells the owner. A quick repeating tick refreshes the title and
 * notices the end, upon which a second, slower timer repeats the sound until the limit or a
 * dismissal. While the own timer is idle, the Clock phase set by the owner is shown instead,
 * through the same title and tick. The object must be held by a shared pointer, since both timers
 * reach it through a weak one.
 */
#include "Trelis/extras/TrelisTimer.h"

#include "core/model/TimerText.h"
#include "platform/Clock.h"
#include "platform/SystemSounds.h"
#include "platform/Task.h"
#include "platform/UserNotificationCenter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trelis {

namespace {

constexpr auto tickInterval = std::chrono::milliseconds(250);
constexpr auto ringInterval = std::chrono::seconds(3);
constexpr int ringsAtMost = 8;

double now() { return WallClock::secondsSince1970(); }

// Whole seconds as the log writes them, toward zero.
std::string whole(double seconds) {
    if (!std::isfinite(seconds)) return "0";
    // The clamp keeps the cast inside the range of long long; 89.9 gives "89" and -0.5 gives "0".
    return std::to_string(static_cast<long long>(std::trunc(std::clamp(seconds, -9e15, 9e15))));
}

// Alerts only, no sound: the timer rings itself. Denied, or undecided and then refused: nothing.
void postTimerNotification() {
    auto& center = UserNotificationCenter::current();
    if (center.authorizationStatus() == NotificationAuthorization::notDetermined) (void)center.requestAuthorization();
    // Read again, because the request above may have changed it.
    const auto status = center.authorizationStatus();
    if (status != NotificationAuthorization::authorized && status != NotificationAuthorization::provisional) return;
    NotificationRequest request;
    request.identifier = std::string(TrelisTimer::notificationID);
    request.content.title = "Timer done";
    request.content.body = "Click the timer in the menu bar to dismiss it.";
    (void)center.add(request);
}

// A repeating timer in the common modes (it fires while a menu is open); each firing runs `step`
// in a main-thread task while the timer object still exists.
RunLoop::Timer repeating(Duration interval, std::weak_ptr<TrelisTimer> weak, void (TrelisTimer::*step)()) {
    return RunLoop::main().addRepeatingTimer(
        interval,
        [weak = std::move(weak), step] {
            // The weak pointer is locked inside the task, not at the firing, so a timer released
            // in between is skipped, and one that is found stays alive until its step returns.
            spawnDetached(RunLoop::main(), [weak, step]() -> Task<void> {
                if (auto self = weak.lock()) ((*self).*step)();
                co_return;
            });
        },
        {.tolerance = {}, .mode = RunLoop::Mode::common});
}

void playGlass() {
    if (!SystemSounds::play("Glass")) SystemSounds::beep();
}

} // namespace

bool TrelisTimer::State::operator==(const State& other) const {
    // Only the payload that belongs to the kind is compared; idle and done carry none.
    if (kind != other.kind) return false;
    if (kind == Kind::running) return fireDate == other.fireDate;
    if (kind == Kind::paused) return remaining == other.remaining;
    return true;
}

TrelisTimer::TrelisTimer(std::shared_ptr<UserDefaults> defaults, LogSink log)
    : defaults(std::move(defaults)), log(std::move(log)) {}

TrelisTimer::State TrelisTimer::shownState() const {
    if (current.kind != State::Kind::idle || !clock) return current;
    switch (clock->kind) {
    case ClockTimers::Phase::Kind::running:
        // The Clock's end is counted from the reference date; the offset turns it into seconds
        // since 1970, the scale now() uses.
        return State::running(clock->ends.time_since_epoch().count() + WallClock::referenceDateOffset);
    case ClockTimers::Phase::Kind::paused:
        return State::paused(clock->left);
    case ClockTimers::Phase::Kind::rang:
        return State::done();
    }
    return current;
}

bool TrelisTimer::isShowingClockTimer() const { return current.kind == State::Kind::idle && clock.has_value(); }

std::optional<std::string> TrelisTimer::title() const {
    const auto shown = shownState();
    switch (shown.kind) {
    case State::Kind::idle:
        return std::nullopt;
    case State::Kind::running:
        // The fire date can be slightly past before the next tick notices it, so the rest is held
        // at zero.
        return TimerText::title(std::max(shown.fireDate - now(), 0.0));
    case State::Kind::paused:
        return TimerText::title(shown.remaining);
    case State::Kind::done:
        return TimerText::title(0);
    }
    return std::nullopt;
}

// The only place that changes `current`. The new state is in place and written before onChange
// runs, so a listener reads the new values; an equal state causes neither a write nor a call.
void TrelisTimer::setState(State state) {
    if (state == current) {
        current = state;
        return;
    }
    current = state;
    writeDefaults();
    onChange();
}

// Keeps at most one of the two keys, so that a later restore finds either a fire date or a paused
// rest.
void TrelisTimer::writeDefaults() {
    if (!defaults) return;
    switch (current.kind) {
    case State::Kind::running:
        defaults->set(fireDateKey, current.fireDate);
        defaults->remove(pausedRemainingKey);
        break;
    case State::Kind::paused:
        defaults->set(pausedRemainingKey, current.remaining);
        defaults->remove(fireDateKey);
        break;
    case State::Kind::idle:
    case State::Kind::done:
        defaults->remove(fireDateKey);
        defaults->remove(pausedRemainingKey);
        break;
    }
}

void TrelisTimer::start(double seconds) {
    RunLoop::assertMainThread();
    // The timer may still be ringing from its last run; this also sets the ring count back to
    // zero.
    stopRinging();
    setState(State::running(now() + seconds));
    startTick();
    log("timer: start " + whole(seconds) + "s");
}

void TrelisTimer::pause() {
    if (current.kind != State::Kind::running) return;
    // With a fire date of 1000 and a time of 940, 60 seconds are kept; resuming at 2000 gives a
    // fire date of 2060.
    setState(State::paused(std::max(current.fireDate - now(), 0.0)));
    tick.invalidate();
}

void TrelisTimer::resume() {
    if (current.kind != State::Kind::paused) return;
    setState(State::running(now() + current.remaining));
    startTick();
}

void TrelisTimer::addMinute() {
    // Moving the fire date is enough, as the tick already under way reads it afresh. Idle and done
    // are left as they are.
    if (current.kind == State::Kind::running) setState(State::running(current.fireDate + 60));
    else if (current.kind == State::Kind::paused) setState(State::paused(current.remaining + 60));
}

void TrelisTimer::cancel() {
    tick.invalidate();
    stopRinging();
    setState(State::idle());
    log("timer: cancelled");
}

void TrelisTimer::dismiss() {
    if (current.kind != State::Kind::done) return;
    stopRinging();
    UserNotificationCenter::current().removeDeliveredNotifications({std::string(notificationID)});
    setState(State::idle());
}

// A positive paused rest wins over a fire date and needs no tick. A fire date that passed while
// the program was not running is just removed, without ringing or a notification.
void TrelisTimer::restore() {
    if (!defaults) return;
    if (auto paused = defaults->doubleValue(pausedRemainingKey); paused && *paused > 0) {
        setState(State::paused(*paused));
        return;
    }
    auto fireDate = defaults->doubleValue(fireDateKey);
    if (!fireDate) return;
    if (*fireDate > now()) {
        setState(State::running(*fireDate));
        startTick();
        log("timer: restored, " + whole(*fireDate - now()) + "s left");
        return;
    }
    defaults->remove(fireDateKey);
}

void TrelisTimer::clockDidChange(const std::optional<ClockTimers::Phase>& previous) {
    if (clock == previous) return;
    // Only starting is handled here: when the Clock timer pauses or ends, the next tick step sees
    // that nothing is running and stops the tick.
    if (shownState().kind == State::Kind::running) startTick();
    onChange();
}

void TrelisTimer::stopRinging() {
    ringer.invalidate();
    ringCount = 0;
}

void TrelisTimer::startTick() {
    tick.invalidate();
    tick = repeating(tickInterval, weak_from_this(), &TrelisTimer::tickStep);
}

void TrelisTimer::tickStep() {
    // Only the own timer fires. A Clock timer that reaches zero stays at the zero title until the
    // owner sets another phase.
    if (current.kind == State::Kind::running && current.fireDate - now() <= 0) {
        fire();
        return;
    }
    if (shownState().kind != State::Kind::running) {
        tick.invalidate();
        return;
    }
    auto shown = title();
    // The tick comes four times a second, but the owner is told only when the text differs from
    // the last one seen here.
    if (shown == lastShown) return;
    lastShown = std::move(shown);
    onChange();
}

void TrelisTimer::fire() {
    tick.invalidate();
    setState(State::done());
    log("timer: done");
    playGlass();
    // The sound just played is the first ring, so the repeating steps count on from two.
    ringCount = 1;
    ringer = repeating(ringInterval, weak_from_this(), &TrelisTimer::ringStep);
    spawnDetached(RunLoop::main(), []() -> Task<void> {
        postTimerNotification();
        co_return;
    });
}

void TrelisTimer::ringStep() {
    // A step already queued when the timer is dismissed or started again finds another state and
    // stays silent.
    if (current.kind != State::Kind::done) return;
    ++ringCount;
    // Rings two to eight come 3 to 21 seconds after the first; the step at 24 seconds counts nine
    // and stops the ringer, while the state stays done until it is dismissed.
    if (ringCount <= ringsAtMost) playGlass();
    else stopRinging();
}

} // namespace trelis
