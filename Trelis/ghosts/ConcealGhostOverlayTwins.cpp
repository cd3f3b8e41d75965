// Held-bar twins: the twin below a held bar cut down to the icons the real bar shows under it, kept
// in line with those icons, and shown over the window server's fade whenever the held bar comes
// back on screen; the watch of the held bars and of the menu-bar agent that drives it.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/BarArithmetic.h"
#include "core/model/TrelisBundle.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace trelis {

using bararithmetic::whole;

namespace {

// Below this opacity a held bar is hidden or fading, and its twin would show through it.
constexpr double fullyDrawn = 0.99;
constexpr double twinShowsForAfterBack = 0.4;
constexpr double calmWatchInterval = 0.1;
// While a held bar is off screen its return is caught within one frame at 125 Hz.
constexpr double offScreenWatchInterval = 0.008;
constexpr double destroyedWatchDelay = 3;
// Agent notifications come in bursts: the first check waits for the burst, and checks that act
// stay this far apart.
constexpr double agentCheckSpacing = 2;
constexpr double agentBurstWait = 0.5;
constexpr int cutRadius = 2;
constexpr const char* barWindowTitle = "Menubar";

std::string percentOf(double fraction) { return whole(fraction * 100); }

double firstScreenMaxX() {
    auto* displays = ConcealGhostOverlay::services.desktop.displays;
    if (!displays) return 0;
    const auto screens = displays->screens();
    return screens.empty() ? 0 : screens.front().frame.maxX();
}

} // namespace

// --- Layout and placement ----------------------------------------------------------------------------

std::optional<std::vector<std::int64_t>> ConcealGhostOverlay::currentLayout() {
    if (!itemFrames) return std::nullopt;
    return itemLayoutSignature(itemFrames);
}

std::string ConcealGhostOverlay::heldBarTag() const { return "ghost: held bar #" + std::to_string(id); }

double ConcealGhostOverlay::screenOffset() const {
    auto* windows = server();
    auto* displays = services.desktop.displays;
    if (!windows || !window || !displays) return 0;
    const auto display = windows->displayOf(window.id());
    if (!display) return 0;
    for (const auto& screen : displays->screens())
        if (screen.screenNumber == display) return screen.frame.maxX() - firstScreenMaxX();
    return 0;
}

bool ConcealGhostOverlay::isOnScreen() const {
    auto* list = services.desktop.windows;
    if (!list || !window) return false;
    auto entry = list->windowInfo(window.id());
    return entry && entry->isOnScreen.value_or(false);
}

// --- The twin's picture ------------------------------------------------------------------------------

void ConcealGhostOverlay::showTwinPicture(std::shared_ptr<const Bitmap> picture) {
    if (!twin || !twinPicture || !twinImage || !picture) return;
    const double scale = backingScale() > 0 ? backingScale() : 1;
    twinImage->setContents(std::move(picture));
    twinImage->setFrame(Rect::make(0, 0, twinPicture->width / scale, twinPicture->height / scale));
}

void ConcealGhostOverlay::makeTwinWhole() {
    if (!twinPicture) return;
    showTwinPicture(twinPicture);
    twinLayout.reset();
    twinCut.reset();
    twinCovers = false;
    updateTwinVisibility();
}

void ConcealGhostOverlay::keepTwin(std::string_view reason) {
    log(heldBarTag() + " twin " + (twinLayout ? "keeps its cut" : "stays whole") + " — " + std::string(reason));
    if (!twinLayout) return;
    followIcons();
    twinCovers = twinLayout.has_value();
    updateTwinVisibility();
}

void ConcealGhostOverlay::followIcons() {
    if (!twinLayout || finished || !twinCut || !twinPicture || !itemFrames) return;
    const auto frames = itemFrames();
    const auto layout = itemLayoutSignature([&] { return frames; });
    if (layout == *twinLayout) return;

    const double scale = backingScale();
    // Every follow is measured from the cut, not from the previous follow.
    const auto shifts =
        iconShifts(twinCut->frames, frames, *twinPicture, scale, screenOffset(), frame().minX(), scale);
    std::optional<IconCut> cut;
    if (twinCut->glyphs) cut = cutToIcons(*twinPicture, *twinCut->glyphs, cutRadius, shifts.moved, shifts.added);
    if (!cut) {
        makeTwinWhole();
        log(heldBarTag() + " twin whole — the icons moved past what its cut can follow");
        return;
    }
    const double kept = cut->kept;
    showTwinPicture(std::make_shared<const Bitmap>(std::move(cut->picture)));
    twinLayout = layout;
    log(heldBarTag() + " twin follows the icons — since the cut " + std::to_string(shifts.moved.size()) + " moved, " +
        std::to_string(shifts.added.size()) + " new, " + std::to_string(shifts.gone) + " gone (" + percentOf(kept) +
        "% of the picture)");
}

// --- Refresh -----------------------------------------------------------------------------------------

Task<void> ConcealGhostOverlay::refreshTwin() {
    RunLoop::assertMainThread();
    // The capture may outlast every other holder of the ghost.
    auto self = shared_from_this();
    if (!twin || finished || !twinPicture) co_return;
    const auto picture = twinPicture;
    if (!isOnScreen()) co_return;
    const auto layout = currentLayout();

    if (!capturedRecently() && (!itemFrames || (twinLayout && twinLayout != layout))) followIcons();
    if (twinLayout && twinLayout == layout) {
        twinCovers = true;
        updateTwinVisibility();
        co_return;
    }
    // Only a capture that has just run may be followed by one of the bar window: outside that
    // window the capture indicator would light up for the twin alone.
    if (!capturedRecently()) {
        keepTwin("the capture indicator is out");
        co_return;
    }

    auto glyphs = co_await captureWindowAsync(frame(), backingScale());
    // Replaced, finished or stripped of its twin meanwhile: the picture belongs to nobody.
    if (!twin || finished || twinPicture != picture) co_return;
    if (!glyphs) {
        keepTwin("no picture of the bar's icons");
        co_return;
    }
    const auto frames = itemFrames ? itemFrames() : std::vector<Rect>{};
    if (!layout || !itemFrames || itemLayoutSignature([&] { return frames; }) != *layout) {
        keepTwin("the icons moved while they were filmed");
        co_return;
    }
    auto cut = cutToIcons(*twinPicture, *glyphs, cutRadius, {}, {});
    if (!cut) {
        keepTwin("no icons under it");
        co_return;
    }
    const double kept = cut->kept;
    showTwinPicture(std::make_shared<const Bitmap>(std::move(cut->picture)));
    twinLayout = layout;
    twinCut = TwinCut{std::move(glyphs), frames};
    twinCovers = true;
    updateTwinVisibility();
    log(heldBarTag() + " twin cut to its icons (" + percentOf(kept) + "% of the picture), under it from now on");
}

Task<void> ConcealGhostOverlay::recheckTwin() {
    RunLoop::assertMainThread();
    auto self = shared_from_this();
    if (!twinLayout || finished) co_return;
    if (itemFrames && currentLayout() == twinLayout) co_return;
    co_await refreshTwin();
}

// --- The held-bar watch ------------------------------------------------------------------------------

void ConcealGhostOverlay::startHeldBarWatch(double interval) {
    RunLoop::assertMainThread();
    heldBarWatch.reset();
    heldBarWatch = RunLoop::main().addRepeatingTimer(waitOf(interval), [interval] { heldBarWatchTick(interval); },
                                                     {.tolerance = {}, .mode = RunLoop::Mode::common});
    watchAgent();
}

void ConcealGhostOverlay::heldBarWatchTick(double interval) {
    RunLoop::assertMainThread();
    std::vector<std::shared_ptr<ConcealGhostOverlay>> held;
    for (auto& ghost : liveOverlays())
        if (ghost->twin && !ghost->finished && ghost->isVisible()) held.push_back(std::move(ghost));
    if (held.empty()) {
        // The agent watch stays: the next held bar uses it again.
        heldBarWatch.reset();
        offScreenHeldBars.clear();
        return;
    }

    auto* workspace = services.desktop.workspace;
    if (agentObserver && workspace && !workspace->processExists(agentPID)) {
        agentObserver->removeFromRunLoop();
        agentObserver.reset();
        agentPID = 0;
        watchAgent();
    }

    std::erase_if(offScreenHeldBars, [&](int id) {
        return std::none_of(held.begin(), held.end(), [id](const auto& ghost) { return ghost->id == id; });
    });
    for (const auto& ghost : held) {
        if (ghost->isOnScreen()) {
            if (offScreenHeldBars.erase(ghost->id)) ghost->heldBarBack();
            continue;
        }
        if (!offScreenHeldBars.insert(ghost->id).second) continue;
        if (auto* windows = server(); windows && ghost->twin) windows->setAlpha(ghost->twin.id(), 0);
        log(ghost->heldBarTag() + " off screen (Mission Control or the like)" +
            (ghost->twinCovers ? " — its twin covered the bar's fade, now clear" : ""));
    }

    const double wanted = offScreenHeldBars.empty() ? calmWatchInterval : offScreenWatchInterval;
    if (wanted != interval) startHeldBarWatch(wanted);
}

void ConcealGhostOverlay::heldBarBack() {
    // A held bar that is itself hidden or fading is not helped.
    if (!twin || !imageView || imageView->opacity() <= fullyDrawn) return;
    bool madeWhole = false;
    if (twinLayout && (!itemFrames || currentLayout() != twinLayout)) {
        followIcons();
        madeWhole = !twinLayout;
    }
    if (auto* windows = server(); windows && window) {
        windows->orderBelow(twin.id(), window.id());
        windows->setAlpha(twin.id(), 1);
    }
    const char* what = twinLayout ? "its twin, cut to the icons,"
                       : madeWhole ? "its whole twin (the icons moved past its cut)"
                                   : "its whole twin";
    log(heldBarTag() + " back — " + what + " covers the window server's fade");
    after(twinShowsForAfterBack, [weak = weak_from_this()] {
        if (auto ghost = weak.lock()) ghost->updateTwinVisibility();
    });
}

void ConcealGhostOverlay::forgetTwinWatches() {
    heldBarWatch.reset();
    offScreenHeldBars.clear();
    if (agentObserver) agentObserver->removeFromRunLoop();
    agentObserver.reset();
    agentPID = 0;
    destroyedWatchArmedFor.reset();
    agentCheckPending = false;
    lastLayoutChangeAt.reset();
}

// --- The agent watch ---------------------------------------------------------------------------------

void ConcealGhostOverlay::watchAgent() {
    RunLoop::assertMainThread();
    if (agentObserver) {
        armDestroyedWatch();
        return;
    }
    auto* workspace = services.desktop.workspace;
    auto* accessibility = services.desktop.accessibility;
    if (!workspace || !accessibility) return;
    std::optional<std::int32_t> pid;
    for (const auto& application : workspace->runningApplications())
        if (application.bundleIdentifier == TrelisBundle::menuBarAgentID) {
            pid = application.processIdentifier;
            break;
        }
    if (!pid) return;

    // Both notifications reach this handler, on the main loop.
    auto observer = accessibility->createObserver(*pid, [](AXElement element, const std::string&) {
        auto* ax = services.desktop.accessibility;
        agentChanged(ax ? ax->pid(element).value_or(0) : 0);
    });
    // Refused now, tried again at the next start of the held-bar watch.
    if (!observer || !*observer) return;
    if ((*observer)->addNotification(accessibility->applicationElement(*pid), AXNotification::layoutChanged) !=
        AXErrorCode::success)
        return;
    // The default mode holds notifications back while a menu is tracked.
    (*observer)->addToRunLoop(RunLoop::main(), RunLoop::Mode::defaultMode);
    agentObserver = std::move(*observer);
    agentPID = *pid;
    armDestroyedWatch();
}

void ConcealGhostOverlay::armDestroyedWatch() {
    if (!agentObserver || agentObserver == destroyedWatchArmedFor) return;
    destroyedWatchArmedFor = agentObserver;
    after(destroyedWatchDelay, [armed = std::weak_ptr<AXObserver>(agentObserver), pid = agentPID] {
        auto observer = armed.lock();
        auto* accessibility = services.desktop.accessibility;
        if (!observer || observer != agentObserver || !accessibility) return;
        const AXError result =
            observer->addNotification(accessibility->applicationElement(pid), AXNotification::elementDestroyed);
        if (result == AXErrorCode::success || result == AXErrorCode::notificationAlreadyRegistered) return;
        // The next set-up of the watch schedules the subscription again.
        destroyedWatchArmedFor.reset();
        log("ghost: agent watch refused a notification (AXError " + std::to_string(result) + ")");
    });
}

void ConcealGhostOverlay::agentChanged(std::int32_t pid) {
    RunLoop::assertMainThread();
    if (!agentObserver || pid != agentPID || agentCheckPending) return;
    agentCheckPending = true;
    double wait = agentBurstWait;
    if (lastLayoutChangeAt) {
        const double since = Seconds(MonotonicClock::now() - *lastLayoutChangeAt).count();
        wait = std::max(agentCheckSpacing - since, agentBurstWait);
    }
    after(wait, [] { agentCheck(); });
}

void ConcealGhostOverlay::agentCheck() {
    RunLoop::assertMainThread();
    agentCheckPending = false;
    const auto overlays = liveOverlays();
    if (std::none_of(overlays.begin(), overlays.end(),
                     [](const auto& ghost) { return ghost->twinLayout && !ghost->finished; }))
        return;
    lastLayoutChangeAt = MonotonicClock::now();
    spawnDetached(RunLoop::main(), []() -> Task<void> {
        // Held here, so that a hook installed anew meanwhile does not free the running one.
        if (auto refresh = refreshBar) co_await refresh();
        for (const auto& ghost : liveOverlays()) co_await ghost->recheckTwin();
    });
}

// --- Capture of the bar window -----------------------------------------------------------------------

Task<std::shared_ptr<const Bitmap>> ConcealGhostOverlay::captureWindowAsync(Rect rect, double scale) {
    RunLoop::assertMainThread();
    auto* captures = services.desktop.captures;
    if (!captures) co_return nullptr;
    auto content = co_await captures->shareableContent({.excludesDesktopWindows = false, .onScreenWindowsOnly = true});
    if (!content) co_return nullptr;

    // The window server counts from the top of the first screen, y down.
    const Rect turned = windowListRect(rect);
    const ShareableWindow* bar = nullptr;
    for (const auto& candidate : content->windows) {
        if (candidate.title != barWindowTitle) continue;
        if (candidate.owningApplication && !candidate.owningApplication->bundleIdentifier.empty()) continue;
        if (!bararithmetic::intersects(candidate.frame, turned)) continue;
        bar = &candidate;
        break;
    }
    if (!bar) co_return nullptr;

    CaptureConfiguration configuration;
    configuration.sourceRect = Rect::make(turned.minX() - bar->frame.minX(), turned.minY() - bar->frame.minY(),
                                          turned.width(), turned.height());
    configuration.width = static_cast<int>(bararithmetic::rounded(scale * rect.width()));
    configuration.height = static_cast<int>(bararithmetic::rounded(scale * rect.height()));
    configuration.showsCursor = false;
    configuration.pixelFormat = PixelFormat::bgra32;
    configuration.opaque = false;
    auto picture = co_await captureFirstFrame(ContentFilter::ofWindow(bar->windowID), configuration);
    if (picture) lastCaptureAt = MonotonicClock::now();
    co_return picture;
}

} // namespace trelis
