// The held bar's twin: a second copy of its picture directly below it, cut down to the icons the
// real bar shows, that keeps those icons covered while the window server does not draw the cover
// (Mission Control and the like). Also the watch of held bars going off screen and coming back,
// and the Accessibility watch of the menu-bar agent that re-checks the cut after a layout change.

#include "Trelis/ghosts/ConcealGhostOverlay.h"


namespace trelis {

namespace {

constexpr const char* agentBundle = "com.apple.MenuBarAgent";

struct Watches {
    std::optional<RunLoop::Timer> heldBarWatch;
    double interval = 0;
    // Counts starts of the watch; a step posted for an earlier start does nothing.
    std::uint64_t generation = 0;
    bool stopping = false;
    std::shared_ptr<AXObserver> agentObserver;
    std::weak_ptr<AXObserver> destroyedWatchArmedFor;
};

Watches& watches() {
    static Watches state;
    return state;
}

std::string percent(double fraction) { return std::to_string(static_cast<long>(fraction * 100)); }

Duration seconds(double value) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(std::max(value, 0.0)));
}

std::optional<std::vector<std::int64_t>> currentLayout() {
    if (!ConcealGhostOverlay::itemFrames) return std::nullopt;
    return ConcealGhostOverlay::itemLayoutSignature(ConcealGhostOverlay::itemFrames);
}

bool processGone(std::int32_t pid) {
    const auto* workspace = ConcealGhostOverlay::services().workspace;
    return pid <= 0 || (workspace && !workspace->processExists(pid));
}

} // namespace

void ConcealGhostOverlay::resetWatches() {
    auto& state = watches();
    state.heldBarWatch.reset();
    state.interval = 0;
    ++state.generation;
    state.stopping = false;
    if (state.agentObserver) state.agentObserver->removeFromRunLoop();
    state.agentObserver.reset();
    state.destroyedWatchArmedFor.reset();
    agentPID = 0;
}

// --- Refresh, follow, keep ------------------------------------------------------------------------

Task<void> ConcealGhostOverlay::refreshTwin() {
    if (!twin || finished || !twinPicture) co_return;
    const BarPicture remembered = twinPicture;
    if (!isOnScreen()) co_return;
    const auto layout = currentLayout();
    if (!capturedRecently() && (!itemFrames || (twinLayout && twinLayout != layout))) followIcons();
    if (twinLayout && twinLayout == layout) {
        twinCovers = true;
        updateTwinVisibility();
        co_return;
    }
    if (!capturedRecently()) {
        keepTwin("the capture indicator is out");
        co_return;
    }
    auto self = shared_from_this();
    auto picture = co_await captureWindowAsync(frame(), backingScale());
    if (!twin || finished || twinPicture != remembered) co_return;
    if (!picture) {
        keepTwin("no picture of the bar's icons");
        co_return;
    }
    if (!layout || !itemFrames || currentLayout() != layout) {
        keepTwin("the icons moved while they were filmed");
        co_return;
    }
    auto frames = itemFrames();
    auto cut = cutToIcons(twinPicture, picture, 2, {}, {});
    if (!cut) {
        keepTwin("no icons under it");
        co_return;
    }
    showTwinPicture(cut->picture);
    twinLayout = layout;
    twinCut = TwinCut{picture, std::move(frames)};
    twinCovers = true;
    updateTwinVisibility();
    log("ghost: held bar #" + std::to_string(id) + " twin cut to its icons (" + percent(cut->kept) +
        "% of the picture), under it from now on");
}

Task<void> ConcealGhostOverlay::recheckTwin() {
    if (!twinLayout || finished) co_return;
    if (itemFrames && currentLayout() == twinLayout) co_return;
    auto self = shared_from_this();
    co_await refreshTwin();
}

void ConcealGhostOverlay::keepTwin(const std::string& reason) {
    log("ghost: held bar #" + std::to_string(id) + " twin " + (twinLayout ? "keeps its cut" : "stays whole") + " — " +
        reason);
    if (!twinLayout) return;
    followIcons();
    twinCovers = twinLayout.has_value();
    updateTwinVisibility();
}

void ConcealGhostOverlay::followIcons() {
    if (!twinLayout || finished || !twinCut || !twinPicture || !itemFrames) return;
    auto frames = itemFrames();
    auto layout = itemLayoutSignature([&] { return frames; });
    if (layout == *twinLayout) return;
    double offset = 0;
    if (auto own = screen(); own && services().displays) {
        auto screens = services().displays->screens();
        offset = own->frame.maxX() - (screens.empty() ? 0 : screens.front().frame.maxX());
    }
    const double scale = backingScale();
    auto shifts = iconShifts(twinCut->frames, frames, twinPicture, scale, offset, frame().minX(), scale);
    auto cut = cutToIcons(twinPicture, twinCut->glyphs, 2, shifts.moved, shifts.added);
    if (cut) {
        showTwinPicture(cut->picture);
        twinLayout = layout;
        log("ghost: held bar #" + std::to_string(id) + " twin follows the icons — since the cut " +
            std::to_string(shifts.moved.size()) + " moved, " + std::to_string(shifts.added.size()) + " new, " +
            std::to_string(shifts.gone) + " gone (" + percent(cut->kept) + "% of the picture)");
    } else {
        makeTwinWhole();
        log("ghost: held bar #" + std::to_string(id) + " twin whole — the icons moved past what its cut can follow");
    }
}

void ConcealGhostOverlay::makeTwinWhole() {
    if (!twinPicture) return;
    showTwinPicture(twinPicture);
    twinLayout.reset();
    twinCut.reset();
    twinCovers = false;
    updateTwinVisibility();
}

void ConcealGhostOverlay::showTwinPicture(const BarPicture& picture) {
    if (!twin || !twinPicture || !twinImage) return;
    // Every picture of the twin is drawn over exactly the area of the held bar's own picture.
    const double scale = std::max(backingScale(), 1e-6);
    LayerTransaction transaction;
    transaction.setDisableActions(true);
    twinImage->setContents(picture);
    twinImage->setFrame(Rect::make(0, 0, twinPicture->width / scale, twinPicture->height / scale));
}

bool ConcealGhostOverlay::isOnScreen() const {
    const auto& svc = services();
    if (!svc.windows || !window) return false;
    auto info = svc.windows->windowInfo(window.id());
    return info && info->isOnScreen.value_or(false);
}

// --- The held-bar watch ---------------------------------------------------------------------------

bool ConcealGhostOverlay::heldBarWatchRunning() {
    const auto& state = watches();
    return state.heldBarWatch.has_value() && !state.stopping;
}

void ConcealGhostOverlay::startHeldBarWatch(double interval) {
    auto& state = watches();
    state.heldBarWatch.reset();
    state.interval = interval;
    state.stopping = false;
    ++state.generation;
    state.heldBarWatch = RunLoop::main().addRepeatingTimer(
        seconds(interval), [interval] { heldBarWatchTick(interval); }, {.tolerance = {}, .mode = RunLoop::Mode::common});
    watchAgent();
}

void ConcealGhostOverlay::heldBarWatchTick(double interval) {
    std::vector<std::shared_ptr<ConcealGhostOverlay>> held;
    for (auto& ghost : liveOverlays())
        if (ghost->twin && !ghost->finished && ghost->isVisible()) held.push_back(std::move(ghost));
    auto& state = watches();
    if (held.empty()) {
        // The timer ends after this tick has returned, unless a new held bar started it again.
        state.stopping = true;
        state.interval = 0;
        RunLoop::main().post([generation = state.generation] {
            auto& now = watches();
            if (now.generation == generation && now.stopping) now.heldBarWatch.reset();
        });
        offScreenHeldBars.clear();
        return;
    }
    if (state.agentObserver && processGone(agentPID)) {
        state.agentObserver->removeFromRunLoop();
        state.agentObserver.reset();
        agentPID = 0;
        watchAgent();
    }
    std::set<int> stillHeld;
    for (const auto& ghost : held)
        if (offScreenHeldBars.contains(ghost->id)) stillHeld.insert(ghost->id);
    offScreenHeldBars = std::move(stillHeld);
    for (const auto& ghost : held) {
        if (ghost->isOnScreen()) {
            if (offScreenHeldBars.erase(ghost->id)) ghost->heldBarBack();
        } else if (!offScreenHeldBars.contains(ghost->id)) {
            offScreenHeldBars.insert(ghost->id);
            if (auto* windows = server(); windows && ghost->twin) windows->setAlpha(ghost->twin.id(), 0);
            log("ghost: held bar #" + std::to_string(ghost->id) + " off screen (Mission Control or the like)" +
                (ghost->twinCovers ? " — its twin covered the bar's fade, now clear" : ""));
        }
    }
    const double wanted = offScreenHeldBars.empty() ? 0.1 : 0.008;
    if (wanted != interval)
        RunLoop::main().post([wanted, generation = state.generation] {
            if (watches().generation == generation && !watches().stopping) startHeldBarWatch(wanted);
        });
}

void ConcealGhostOverlay::heldBarBack() {
    if (!twin || !imageView || imageView->opacity() <= 0.99) return;
    bool followed = false;
    if (twinLayout && (!itemFrames || currentLayout() != twinLayout)) {
        followIcons();
        followed = true;
    }
    if (auto* windows = server(); windows && twin && window) {
        windows->orderBelow(twin.id(), window.id());
        windows->setAlpha(twin.id(), 1);
    }
    std::string how = twinLayout ? "its twin, cut to the icons," : followed ? "its whole twin (the icons moved past its cut)"
                                                                           : "its whole twin";
    log("ghost: held bar #" + std::to_string(id) + " back — " + how + " covers the window server's fade");
    RunLoop::main().postAt(MonotonicClock::now() + std::chrono::milliseconds(400), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->updateTwinVisibility();
    });
}

// --- The agent watch ------------------------------------------------------------------------------------

void ConcealGhostOverlay::watchAgent() {
    auto& state = watches();
    if (state.agentObserver) {
        armDestroyedWatch();
        return;
    }
    const auto& svc = services();
    if (!svc.workspace || !svc.accessibility) return;
    std::optional<std::int32_t> pid;
    for (const auto& app : svc.workspace->runningApplications())
        if (app.bundleIdentifier == agentBundle) {
            pid = app.processIdentifier;
            break;
        }
    if (!pid) return;
    auto observer = svc.accessibility->createObserver(*pid, [](AXElement element, const std::string&) {
        auto* ax = services().accessibility;
        std::int32_t sender = 0;
        if (ax)
            if (auto owner = ax->pid(element)) sender = *owner;
        agentChanged(sender);
    });
    if (!observer) return;
    if ((*observer)->addNotification(svc.accessibility->applicationElement(*pid), AXNotification::layoutChanged) !=
        AXErrorCode::success)
        return;
    (*observer)->addToRunLoop(RunLoop::main(), RunLoop::Mode::defaultMode);
    state.agentObserver = *observer;
    agentPID = *pid;
    armDestroyedWatch();
}

void ConcealGhostOverlay::armDestroyedWatch() {
    auto& state = watches();
    if (!state.agentObserver || state.destroyedWatchArmedFor.lock() == state.agentObserver) return;
    state.destroyedWatchArmedFor = state.agentObserver;
    const std::weak_ptr<AXObserver> armed = state.agentObserver;
    const auto pid = agentPID;
    RunLoop::main().postAt(MonotonicClock::now() + std::chrono::seconds(3), [armed, pid] {
        auto& now = watches();
        auto observer = armed.lock();
        if (!observer || now.agentObserver != observer) return;
        auto* ax = services().accessibility;
        if (!ax) return;
        auto error = observer->addNotification(ax->applicationElement(pid), AXNotification::elementDestroyed);
        if (error == AXErrorCode::success || error == AXErrorCode::notificationAlreadyRegistered) return;
        now.destroyedWatchArmedFor.reset();
        log("ghost: agent watch refused a notification (AXError " + std::to_string(static_cast<int>(error)) + ")");
    });
}

void ConcealGhostOverlay::agentChanged(std::int32_t pid) {
    if (!watches().agentObserver || pid != agentPID || agentCheckPending) return;
    agentCheckPending = true;
    const double sinceLast =
        lastLayoutChangeAt ? std::chrono::duration<double>(MonotonicClock::now() - *lastLayoutChangeAt).count() : 2.0;
    const double delay = std::max(2.0 - sinceLast, 0.5);
    RunLoop::main().postAt(MonotonicClock::now() + seconds(delay), [] { agentCheck(); });
}

void ConcealGhostOverlay::agentCheck() {
    agentCheckPending = false;
    auto ghosts = liveOverlays();
    if (std::none_of(ghosts.begin(), ghosts.end(), [](const auto& ghost) { return ghost->twinLayout && !ghost->finished; }))
        return;
    lastLayoutChangeAt = MonotonicClock::now();
    spawnDetached(RunLoop::main(), []() -> Task<void> {
        if (refreshBar) co_await refreshBar();
        for (const auto& ghost : liveOverlays()) co_await ghost->recheckTwin();
    });
}

} // namespace trelis
