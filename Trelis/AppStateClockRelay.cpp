// The hub's handling of a clock click the relay swallowed (or the clock shortcut's press): a replay
// as it was when the click is not the clock's or closes the open panel; otherwise a blink — a cover
// over the bar, the assertion dropped, the clock pressed (or the click replayed where pressing is
// known not to work), the panel watched, the assertion taken back and the cover lowered. Every
// wait here treats a cancellation as the time having passed.

#include "Trelis/AppState.h"

#include "Trelis/DistantPast.h"
#include "Trelis/relays/ClockClickRelay.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/Sleep.h"

#include <chrono>

namespace trelis {

namespace {

using namespace std::chrono_literals;

} // namespace

// Enables the relay each time but starts it only when it has no tap yet, so repeated calls are
// harmless.
void AppState::startClockRelay() {
    RunLoop::assertMainThread();
    if (!clockRelay) return;
    clockRelay->setEnabled(true);
    if (!clockRelay->hasTap()) clockRelay->start();
}

// Sorts the click into one of three ends: passed on as it was, used to close an open panel, or
// turned into a blink. The first two return before the in-flight flag is set. In a blink the press
// is tried first where it can work, and a replayed click is the fallback.
Task<void> AppState::relayClockClickAt(Point target, bool option, Point location, bool viaShortcut) {
    RunLoop::assertMainThread();
    auto keep = shared_from_this();
    auto relay = clockRelay;
    const auto element = relay ? relay->clockElement(target) : std::nullopt;
    // The panel also counts as open for one second after it was last marked so, which covers a
    // second click that arrives before its window can be seen.
    const bool panelOpen = (relay && !relay->notificationCenterIsOpen().empty()) ||
                           WallClock::now() - panelOpenedAt.get() < 1s;
    const std::uint64_t flags = option ? EventFlags::option : 0;
    auto pointerNow = [&] { return relay ? relay->pointer(location) : location; };
    auto replay = [&](bool anywhereInZone) -> Task<void> {
        const Point pointer = pointerNow();
        // Clicks where the pointer is now if that is still over the clock, otherwise at the
        // original target, so a pointer that has moved away does not click something else.
        const Point at = relay && relay->isOverClock(pointer, anywhereInZone) ? pointer : target;
        if (relay) co_await relay->replayClick(at, flags, pointer);
    };

    // Another bar item under the click: it was not the clock's.
    if (!element && !viaShortcut && relay)
        if (auto other = relay->otherBarItem(location)) {
            co_await relay->waitWhileButtonDown(0.6);
            co_await relay->replayClick(location, flags, pointerNow());
            log("clock: click landed on " + *other + ", not the clock — replayed as is, no blink");
            co_return;
        }

    // The panel is open: this click closes it.
    if (panelOpen && !option) {
        if (relay) co_await relay->waitWhileButtonDown(0.6);
        co_await replay(true);
        // Clearing the time stamp keeps the next click from being read as closing the panel under
        // the one-second rule. The later check also relies on this value to see that nothing has
        // opened the panel since.
        panelOpenedAt.set(distantPast());
        log("clock: panel open — click replayed, no blink");
        auto coordinator = transitions().shared_from_this();
        spawnDetached(RunLoop::main(), [coordinator]() -> Task<void> { co_await coordinator->retakeAfterPanelClick(); });
        spawnDetached(RunLoop::main(), [keep]() -> Task<void> { co_await keep->confirmClockPanelClosed(); });
        co_return;
    }

    if (clockBlinkInFlight.get()) {
        log("clock: blink in flight — press ignored");
        co_return;
    }
    clockBlinkInFlight.set(true);

    auto& coordinator = transitions();
    // The picture pass holds the bar, so the blink announces itself as a waiter before suspending.
    // The in-flight flag is already set, and further clicks are ignored meanwhile.
    if (coordinator.barHold) {
        coordinator.passHasWaiter = true;
        log("clock: waits for the picture pass");
        co_await coordinator.waitForPicturePass();
    }
    // An option-click is not expected to open the panel, so it leaves no time stamp.
    if (!option) panelOpenedAt.set(WallClock::now());
    auto raising = coordinator.raiseBlinkCover("clock", 2.5);
    auto cover = co_await std::move(raising);
    bool dropped = co_await engine->beginClockBlink("clock");
    auto shade = [&] {
        if (!cover) return;
        spawnDetached(RunLoop::main(), [keep, cover]() -> Task<void> { co_await keep->shadeClockCoverAfterDelay(cover); });
    };

    std::optional<WallClock::time_point> pressedAt;
    // Option-clicks are always replayed, never pressed, because the accessibility press carries no
    // modifier.
    if (option) {
        if (relay) co_await relay->waitWhileButtonDown(0.6);
        co_await pauseFor(120ms);
        co_await replay(false);
        log(std::string("clock: ⌥-click replayed") + (dropped ? " with the assertion down" : ""));
    } else if (relay && relay->pressDeadOnThisBuild()) {
        co_await relay->waitWhileButtonDown(0.6);
        co_await replay(false);
        shade();
        log("clock: click replayed — the press does not open the panel on this macOS");
    } else if (!element) {
        log("clock: no clock element under the target, replaying the click");
        co_await replay(false);
        shade();
    } else {
        if (relay) co_await relay->waitWhileButtonDown(0.6);
        co_await pauseFor(120ms);
        // With this default on, no action is performed but the attempt counts as sent, so the path
        // for a press that opens nothing can be exercised.
        const bool pretend = env.defaults && env.defaults->boolValue("trelis.debug.clockPressNoop").value_or(false);
        auto* ax = env.desktop.accessibility;
        int deadPresses = 0;
        bool replayAfter = true;
        // At most two presses, each watched for up to 600 ms. The first time the panel is seen
        // open ends the loop, whatever the hold check then decides.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const auto pressed = WallClock::now();
            const bool sent = pretend || (ax && ax->performAction(*element, "AXPress") == AXErrorCode::success);
            if (attempt == 1 && sent) shade();
            const auto deadline = MonotonicClock::now() + 600ms;
            bool open = false;
            while (true) {
                open = relay && !relay->notificationCenterIsOpen().empty();
                if (open || MonotonicClock::now() >= deadline) break;
                co_await pauseFor(30ms);
            }
            log("clock: press " + std::to_string(attempt) + " " + (sent ? "sent" : "refused") + " - NC " +
                (open ? "open" : "not open"));
            if (open) {
                pressedAt = pressed;
                // The hold check: does the panel stay?
                if (relay && relay->pressHoldsOnThisBuild()) {
                    replayAfter = false;
                    break;
                }
                // The watch runs to 800 ms after the press, not after the panel appeared: a panel
                // first seen at 200 ms is watched for 600 ms more.
                const auto watchEnd = MonotonicClock::now() + (800ms - (WallClock::now() - pressed));
                bool stillOpen = true;
                while (true) {
                    stillOpen = relay && !relay->notificationCenterIsOpen().empty();
                    if (!stillOpen || MonotonicClock::now() >= watchEnd) break;
                    co_await pauseFor(30ms);
                }
                if (stillOpen) {
                    if (relay) relay->markPressHolds();
                    replayAfter = false;
                } else if (relay && relay->userActed(pressed)) {
                    log("clock: the panel left after the press, closed by the user — not counted, no replay");
                    replayAfter = false;
                } else {
                    log("clock: the panel left on its own after the press");
                    if (relay) relay->notePanelLeftOnItsOwn();
                    // Clears the time so the check after the re-acquire does not run for a panel
                    // already gone; replayAfter stays true and the click is replayed below.
                    pressedAt.reset();
                }
                break;
            }
            // Counts only presses that were sent, opened nothing and ended with the assertion
            // still down. If it had come back, it may be what kept the panel shut, so the press is
            // not blamed.
            if (sent && !co_await engine->holdsAssertion()) ++deadPresses;
        }
        if (replayAfter) {
            pressedAt.reset();
            // The replayed click needs the assertion down as well. Either drop obliges the end of
            // the blink to take it back, hence the combined flag.
            if (co_await engine->holdsAssertion()) {
                log("clock: assertion back during the presses — dropped again for the click");
                const bool again = co_await engine->beginClockBlink("clock");
                dropped = dropped || again;
            }
            // Marked only once the presses have been given up, so later clicks go straight to the
            // replay branch.
            if (deadPresses > 0 && relay) relay->markPressDead();
            co_await replay(false);
            shade();
        }
    }

    // Finishing the blink.
    if (dropped) {
        // The click or press gets 120 ms to land before the assertion returns. The cover is taken
        // down in a detached task, so the in-flight flag does not wait for it.
        co_await pauseFor(120ms);
        co_await engine->endClockBlink();
        if (cover)
            spawnDetached(RunLoop::main(), [coordinator = coordinator.shared_from_this(), cover]() -> Task<void> {
                co_await coordinator->takeCoverDown(cover, "clock", nullptr);
            });
        // Set only when a press opened the panel and it was not seen leaving on its own; replayed
        // clicks are not checked.
        if (pressedAt)
            spawnDetached(RunLoop::main(), [keep, at = *pressedAt]() -> Task<void> {
                co_await keep->checkClockPanelAfterReacquire(at);
            });
    } else if (cover) {
        cover->dismiss();
    }
    clockBlinkInFlight.set(false);
}

// Gives the panel 600 ms to close, then has the relay mark windows that still read as open, so
// they do not make the next click look like a close. Another opening in the meantime changes the
// time stamp and cancels this.
Task<void> AppState::confirmClockPanelClosed() {
    co_await pauseFor(600ms);
    if (panelOpenedAt.get() != distantPast() || !clockRelay) co_return;
    const auto marked = clockRelay->markPhantoms();
    if (marked.empty()) co_return;
    std::string numbers;
    for (auto number : marked) numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
    log("clock: panel still reads open after a close — window(s) " + numbers + " marked phantom");
}

Task<void> AppState::shadeClockCoverAfterDelay(std::shared_ptr<BlinkCover> cover) {
    // A later turn of the main thread: the press or replay is on its way first.
    co_await pauseFor(0ms);
    if (cover) cover->shadeClock();
}

// Looks once, 800 ms after the assertion is taken back. A panel that is gone counts against the
// press only if the user did nothing since it was sent.
Task<void> AppState::checkClockPanelAfterReacquire(WallClock::time_point pressedAt) {
    co_await pauseFor(800ms);
    if (!clockRelay) co_return;
    if (!clockRelay->notificationCenterIsOpen().empty()) {
        log("clock: panel still up after the re-acquire");
    } else if (clockRelay->userActed(pressedAt)) {
        log("clock: panel closed by the user after the re-acquire — not counted");
    } else {
        log("clock: the panel left on its own after the re-acquire");
        clockRelay->notePanelLeftOnItsOwn();
    }
}

} // namespace trelis
