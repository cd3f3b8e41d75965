// The screen-recording pill: when a recording starts its pill is let onto the bar through an
// adoption window of the engine and, while sections are kept grouped, moved to Visible by an
// apply pass of its own; the bar is walked again when the recording's items change or the
// screen-capture application quits. The watcher that tells all this is the hub's own.

#include "Trelis/AppState.h"

#include "Trelis/apply/ApplyPass.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/ghosts/HeldBarPanel.h"
#include "Trelis/sources/RecordingPill.h"
#include "Trelis/sources/StatusSources.h"
#include "Trelis/transitions/BlinkCover.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/EventMonitors.h"
#include "platform/EventSystem.h"
#include "platform/Sleep.h"
#include "platform/WindowServer.h"

#include <limits>

namespace trelis {

using namespace std::chrono_literals;

namespace {

const std::string screenCaptureBundle = "com.apple.screencaptureui";

// The engine of a hub still there; the walk holds the engine, not the hub.
std::shared_ptr<AgentBarEngine> engineOf(const std::weak_ptr<AppState>& weak) {
    // The lock on the hub ends when this returns, so a coroutine that awaits the engine does not
    // keep the hub alive for the length of a walk. Null means the hub is gone, and the callers
    // then skip the walk.
    auto self = weak.lock();
    return self ? self->engine : nullptr;
}

} // namespace

void AppState::installStatusSources() {
    statusSources = std::make_shared<StatusSources>(StatusSources::Services{
        env.log, env.defaults, env.desktop.workspace, env.desktop.preferences});
    recordingPill = std::make_shared<RecordingPill>(env.log, env.desktop.workspace, env.desktop.accessibility);
    // The hub owns the watcher and the watcher keeps these callbacks, so they hold the hub weakly;
    // a strong capture would be a cycle that frees neither.
    recordingPill->onRecordingStarted = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->recordingStarted();
    };
    recordingPill->onIconsChanged = [weak = weak_from_this()](int count) {
        if (auto self = weak.lock()) self->recordingIconsChanged(count);
    };
    recordingPill->onEnded = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->recordingEnded();
    };
}

void AppState::watchRecordingPill(const RunningApplication& app) {
    RunLoop::assertMainThread();
    // Other applications stop here, and so does a call that comes before installStatusSources has
    // built the watcher.
    if (app.bundleIdentifier != screenCaptureBundle || !recordingPill) return;
    recordingPill->start(app);
}

void AppState::recordingStarted() {
    log("recording: started, adopting the pill");
    // Two starts in a row run two adoptions; each holds the hub until it ends.
    spawnDetached(RunLoop::main(), [self = shared_from_this()]() -> Task<void> { co_await self->adoptRecordingPill(); });
}

Task<void> AppState::adoptRecordingPill() {
    auto keep = shared_from_this();
    auto& coordinator = transitions();
    const bool grouping = SectionGrouper::isEnabled(*env.defaults);
    // With grouping on, this raises the flag for the length of the adoption; with grouping off, it
    // clears one still raised. The held bar is checked only when the value changes.
    if (coordinator.heldBars.placingSectionless != grouping) {
        coordinator.heldBars.placingSectionless = grouping;
        coordinator.checkHeldBar(grouping ? "recording pill to place" : "recording pill placed");
    }

    bool seen = false;
    if (co_await engine->holdsAssertion()) {
        // While an assertion is held, the cover goes up before the window opens. A cover that did
        // not come is no obstacle: the window opens all the same and there is nothing to take
        // down.
        auto raising = coordinator.raiseBlinkCover("adopt", 6);
        auto cover = co_await std::move(raising);
        seen = co_await engine->openAdoptionWindow(screenCaptureBundle, std::nullopt);
        // Taken down in a task of its own, so that placing the pill does not wait for it. The task
        // holds the coordinator and the cover until it is done.
        if (cover)
            spawnDetached(RunLoop::main(), [coordinator = coordinator.shared_from_this(), cover]() -> Task<void> {
                co_await coordinator->takeCoverDown(cover, "adopt", nullptr);
            });
    } else {
        seen = co_await engine->openAdoptionWindow(screenCaptureBundle, std::nullopt);
    }

    if (seen) {
        processSnapshot(co_await engine->snapshot());
        if (grouping) co_await placeRecordingPill();
    }

    // Read again after the awaits, since an overlapping adoption may have cleared the flag
    // already; then no second check is made.
    if (coordinator.heldBars.placingSectionless) {
        coordinator.heldBars.placingSectionless = false;
        coordinator.checkHeldBar("recording pill placed");
    }
}

Task<void> AppState::placeRecordingPill() {
    auto keep = shared_from_this();
    // Tested only at the top of a round, so a pass already started is not cut short. With 300 ms
    // slept in each round, 10 s gives at most about 33 tries.
    const auto deadline = MonotonicClock::now() + 10s;
    std::string reason = "no walk at rest";
    auto& coordinator = transitions();
    // Switches the flag and the catcher windows together. It has to be called with false after the
    // pass, or the catchers would go on ignoring the mouse.
    auto catchersIgnore = [&](bool ignore) {
        coordinator.heldBars.heldPassClicks = ignore;
        auto* server = env.desktop.windowServer;
        if (!server) return;
        for (const auto& [display, set] : coordinator.heldBars.held)
            for (const auto& ghost : set.overlays)
                if (ghost->catcher) server->setIgnoresMouseEvents(ghost->catcher->id(), ignore);
    };

    while (true) {
        if (MonotonicClock::now() >= deadline) {
            log("recording: pill left where it is — 10s with " + reason);
            co_return;
        }
        (void)co_await sleepFor(300ms);
        auto walk = co_await engine->freshSnapshot();

        std::set<ItemID> pills;
        for (const auto& [key, frame] : ApplyPass::liveFrames(walk, *this))
            if (key.bundleID() == screenCaptureBundle) pills.insert(key);
        // Each obstacle from here on leaves its reason behind, so the line logged at the deadline
        // names the last one met.
        if (!walk.itemsAtRest) {
            reason = "no walk at rest";
            continue;
        }
        if (pills.empty()) {
            reason = "no pill on the bar";
            continue;
        }
        if (ApplyPass::groupPlan(walk, *this, pills).moves.empty()) {
            log("recording: pill already in Visible");
            co_return;
        }
        if (env.desktop.pointer && env.desktop.pointer->pressedMouseButtons() != 0) {
            reason = "a mouse button held";
            continue;
        }
        // Input 0.9 s ago sends the loop round again; if nothing more is touched, about two rounds
        // of 300 ms later the 1.5 s are reached and the pass may run.
        if (trelis::secondsSinceAnyInput(env.desktop.events) < 1.5) {
            reason = "input";
            continue;
        }

        processSnapshot(walk);
        catchersIgnore(true);
        auto report = co_await applyPassForItems(pills, ApplyPass::relocate);
        catchersIgnore(false);
        // A missing or abandoned report sends the loop round again with a fresh walk and a new set
        // of pills. A finished report ends the work even when it applied nothing.
        if (report && !report->abandoned) {
            log(std::string("recording: pill ") + (report->applied.empty() ? "not moved" : "moved to Visible"));
            co_return;
        }
        reason = "input";
    }
}

void AppState::recordingIconsChanged(int count) {
    log(std::string("recording: pill ") + (count > 0 ? "up" : "gone") + ", walking");
    // The walks only let the engine report the changed items through its own events.
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), count]() -> Task<void> {
        if (auto engine = engineOf(weak)) (void)co_await engine->freshSnapshot();
        // A pill that is up needs one walk. One that is gone is walked again after a second, and
        // the hub is looked up anew for it, so a hub that went away meanwhile ends the task
        // quietly.
        if (count > 0) co_return;
        (void)co_await sleepFor(1s);
        if (auto engine = engineOf(weak)) (void)co_await engine->freshSnapshot();
    });
}

void AppState::recordingEnded() {
    log("recording: screencaptureui quit, walking");
    spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        if (auto engine = engineOf(weak)) (void)co_await engine->freshSnapshot();
    });
}

} // namespace trelis
