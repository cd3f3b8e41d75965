// The press of one of the application's own extras: handed to the extras manager, which runs the
// extra's own click handler, after bringing its section out when the extra must be on the bar.

#include "Trelis/press/ItemPress.h"

#include "Trelis/AppState.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/Sleep.h"

namespace trelis {

// Runs the click on one of the application's own extras through the `pressExtra` hook, with `mode`
// setting what must hold first. Mode 0 goes straight to the hook. Mode 1 reveals a hidden extra,
// waits for the last lift and stops if a newer press has made this one yield. From mode 2 on
// nothing is revealed, and the press ends when the extra is not shown.
Task<void> ItemPress::ownAction(std::string key, std::uint8_t mode, Button click, MonotonicInstant startedAt,
                                std::shared_ptr<Run> run) {
    auto hub = appState.lock();
    if (!hub) co_return;
    const ItemID item(key);
    const bool alternate = click == Button::secondary;
    auto shown = [&] {
        auto owner = appState.lock();
        return owner && owner->pressNeighbours.isVisibleExtra && owner->pressNeighbours.isVisibleExtra(item);
    };
    auto ms = [&] { return std::to_string(elapsedMilliseconds(startedAt)); };
    bool onBar = true;
    if (mode == 1 && !shown()) {
        if (hub->applying.get()) {
            log("press: " + key + " refused — an Apply pass has the bar");
            co_return;
        }
        // Dropped before the wait so that a suspended press does not keep the hub alive; later
        // steps lock the weak reference again.
        hub.reset();
        auto settling = showAndSettle(item, run);
        co_await std::move(settling);
        if (auto lifts = appState.lock()) {
            auto coordinator = lifts->transitions().shared_from_this();
            lifts.reset();
            auto lifting = coordinator->waitForLastLift();
            co_await std::move(lifting);
        }
        if (run->hasYielded()) {
            log("press: " + key + " — superseded before it started, " + ms() + "ms");
            co_return;
        }
        // A reveal that failed to bring the extra out does not end the press: the hook still runs
        // and only the log line differs.
        onBar = shown();
    } else if (mode >= 2) {
        if (!shown()) {
            log("press: " + key + " — not live, nothing to open, " + ms() + "ms");
            co_return;
        }
    }
    log("press: " + key + " (" + buttonName(click) + ") own action at " + ms() + "ms" +
        (onBar ? "" : ", not on the bar: menu at the pointer"));
    bool found = false;
    // With the hub gone or no hook set, `found` stays false and the press is logged as not found.
    if (auto owner = appState.lock(); owner && owner->pressNeighbours.pressExtra)
        found = owner->pressNeighbours.pressExtra(item, alternate);
    log("press: " + key + " own action " + (found ? "returned" : "not found") + " at " + ms() + "ms");
}

} // namespace trelis
