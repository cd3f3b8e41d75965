// A ghost's windows and life: creation over the bar, the click catcher and twin of a held bar,
// stand-down, ghost sets and the class-level state every cover shares.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/BarArithmetic.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trelis {

using bararithmetic::whole;

namespace {

// Holds weak pointers, so being listed here does not keep a ghost alive; dead entries are dropped
// when liveOverlays walks the list.
std::vector<std::weak_ptr<ConcealGhostOverlay>>& liveSet() {
    static std::vector<std::weak_ptr<ConcealGhostOverlay>> set;
    return set;
}

constexpr std::uint32_t heldBarCollection =
    WindowCollection::canJoinAllSpaces | WindowCollection::transient | WindowCollection::ignoresCycle;
constexpr std::uint32_t twinCollection =
    WindowCollection::canJoinAllSpaces | WindowCollection::stationary | WindowCollection::ignoresCycle;

// What all of a ghost's windows share: clear, at the status-window level, ignoring the mouse,
// without shadow; the held bar's three windows are non-activating panels that stay when the
// program deactivates.
WindowSpec ghostWindowSpec(const Rect& frame, bool panel) {
    WindowSpec spec;
    spec.level = WindowLevel::status;
    spec.frame = frame;
    spec.alpha = 1;
    // The held bar's click catcher overrides this after the call, since it is there to receive
    // clicks.
    spec.ignoresMouseEvents = true;
    spec.opaque = false;
    spec.hasShadow = false;
    spec.backgroundColour = std::nullopt;
    if (panel) {
        spec.isPanel = true;
        spec.styleMask = WindowStyle::nonActivatingPanel;
        spec.hidesOnDeactivate = false;
    }
    return spec;
}

// A plain layer the size of the frame holding one picture layer shown at the frame's size.
std::pair<std::shared_ptr<Layer>, std::shared_ptr<Layer>> pictureLayers(const std::shared_ptr<const Bitmap>& picture,
                                                                        const Rect& frame) {
    // Two layers let the picture be made transparent on its own while the window's content layer
    // stays as it is.
    auto content = Layer::make();
    content->setFrame(Rect::make(0, 0, frame.width(), frame.height()));
    auto image = Layer::make();
    image->setContents(picture);
    image->setFrame(Rect::make(0, 0, frame.width(), frame.height()));
    content->addSublayer(image);
    return {content, image};
}

} // namespace

WindowServer* ConcealGhostOverlay::server() { return services.desktop.windowServer; }

// Makes any number a usable wait: not-a-number and negative values give zero, and infinity gives
// 1e9 seconds. That is 1e18 nanoseconds, which still fits a signed 64-bit count.
Duration ConcealGhostOverlay::waitOf(double seconds) {
    constexpr double longest = 1e9;
    return std::chrono::duration_cast<Duration>(
        Seconds(std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest)));
}

// Prunes and collects in one pass. The result holds strong pointers in a list of its own, so the
// ghosts stay alive while a caller loops, even if a new ghost is added to the live set meanwhile.
std::vector<std::shared_ptr<ConcealGhostOverlay>> ConcealGhostOverlay::liveOverlays() {
    std::vector<std::shared_ptr<ConcealGhostOverlay>> alive;
    std::erase_if(liveSet(), [&](const std::weak_ptr<ConcealGhostOverlay>& weak) {
        auto ghost = weak.lock();
        if (!ghost) return true;
        alive.push_back(std::move(ghost));
        return false;
    });
    return alive;
}

bool ConcealGhostOverlay::liveCoverOver(const Rect& screenRect) {
    for (const auto& ghost : liveOverlays()) {
        if (!ghost->isLiveCover || ghost->finished || !ghost->isVisible()) continue;
        const Rect frame = ghost->frame();
        // Strict comparisons leave out touching edges: a frame that ends at x=1440 does not cover
        // a screen that starts at 1440.
        if (frame.minX() < screenRect.maxX() && screenRect.minX() < frame.maxX() && frame.minY() < screenRect.maxY() &&
            screenRect.minY() < frame.maxY())
            return true;
    }
    return false;
}

// --- Creation and stand-down ----------------------------------------------------------------------

std::shared_ptr<ConcealGhostOverlay> ConcealGhostOverlay::make(const BarSnapshot& snapshot, bool startsHidden,
                                                               std::optional<WindowNumber> beneath, bool heldBar,
                                                               double safety) {
    // Builds the windows from the bottom of the design up: the ghost's own window first, then for
    // a held bar the click catcher above it and the twin below it, because both are ordered
    // relative to the ghost's window. A strip gets only the one window and is counted instead.
    // Without a window server the object is still made and registered, but the ordering steps are
    // skipped.
    RunLoop::assertMainThread();
    std::shared_ptr<ConcealGhostOverlay> ghost(new ConcealGhostOverlay());
    // A provisional value; the real end is set last, so the time spent building the windows does
    // not shorten the safety period.
    ghost->safetyEnd = MonotonicClock::now();
    ghost->id = ++idCounter;
    ghost->beneathID = beneath;
    ghost->countsAsStrip = !heldBar;

    auto* windows = server();
    const Rect frame = snapshot.windowFrame;
    WindowSpec spec = ghostWindowSpec(frame, heldBar);
    if (heldBar) spec.collectionBehavior = heldBarCollection;
    auto [content, image] = pictureLayers(snapshot.image, frame);
    // Only the picture is clear; the window is still ordered in below.
    if (startsHidden) image->setOpacity(0);
    ghost->contentLayer = content;
    ghost->imageView = image;
    spec.contentLayer = content;
    ghost->window = OwnedWindow(windows, spec);

    if (heldBar) {
        WindowSpec catcherSpec = ghostWindowSpec(frame, true);
        catcherSpec.collectionBehavior = heldBarCollection;
        catcherSpec.ignoresMouseEvents = coversPassClicks;
        // The hooks are read when the function is called, not copied now, so a hook installed
        // later is used too.
        ghost->catcher = std::make_unique<HeldBarPanel>(windows, catcherSpec, [] {
            return HeldBarPanel::Fallbacks{onHeldBarClick, onHeldBarRightClick};
        });
        // A cover that goes up while the covers pass a click must pass it too.
        if (coversPassClicks) log("ghost: a cover went up while the covers pass a click, it passes too");
    }

    if (windows && ghost->window) {
        if (beneath)
            windows->orderBelow(ghost->window.id(), *beneath);
        else
            windows->orderFront(ghost->window.id());
        // The catcher must lie above the ghost's window, which ignores the mouse itself.
        if (ghost->catcher) windows->orderAbove(ghost->catcher->id(), ghost->window.id());
    }

    if (heldBar) {
        WindowSpec twinSpec = ghostWindowSpec(frame, true);
        twinSpec.collectionBehavior = twinCollection;
        // The twin starts fully clear and is shown only once updateTwinVisibility finds that it
        // should cover.
        twinSpec.alpha = 0;
        auto [twinContent, twinImage] = pictureLayers(snapshot.image, frame);
        twinSpec.contentLayer = twinContent;
        ghost->twin = OwnedWindow(windows, twinSpec);
        ghost->twinImage = twinImage;
        if (windows && ghost->twin) windows->orderBelow(ghost->twin.id(), ghost->window.id());
        ghost->twinPicture = snapshot.image;
        ghost->scheduleTwinRefresh();
    } else {
        // Taken back once, by standDown or, failing that, by the destructor.
        ++openStripCount;
    }

    // Registered before the hook runs, so code called from it finds this ghost among the live
    // ones.
    liveSet().push_back(ghost);
    if (onCoverUp) onCoverUp();
    // One watch serves all held bars, so it is started only when none is running.
    if (heldBar && !heldBarWatch) startHeldBarWatch(0.1);

    log(std::string("ghost: ") + (heldBar ? "held bar" : "strip") + " #" + std::to_string(ghost->id) + " up " +
        whole(frame.width()) + "×" + whole(frame.height()) + " @x=" + whole(frame.minX()) + " safety " +
        whole(safety * 1000) + "ms");
    ghost->safetyEnd = MonotonicClock::now() + waitOf(safety);
    ghost->scheduleSafetyCheck(safety);
    return ghost;
}

// A ghost let go before it stood down leaves the strip count too; its windows close with it.
ConcealGhostOverlay::~ConcealGhostOverlay() {
    if (!stoodDown && countsAsStrip) --openStripCount;
}

// May be called repeatedly: the window is ordered out each time, but stoodDown makes sure the
// strip count drops just once, also with regard to the destructor.
void ConcealGhostOverlay::standDown() {
    if (auto* windows = server(); windows && window) windows->orderOut(window.id());
    if (stoodDown) return;
    stoodDown = true;
    if (countsAsStrip) --openStripCount;
}

// Asks the window server for the current frame rather than remembering the snapshot's; an empty
// rectangle means that there is no server, window or state to ask.
Rect ConcealGhostOverlay::frame() const {
    auto* windows = server();
    if (!windows || !window) return {};
    auto state = windows->window(window.id());
    return state ? state->spec.frame : Rect{};
}

bool ConcealGhostOverlay::isVisible() const {
    auto* windows = server();
    if (!windows || !window) return false;
    auto state = windows->window(window.id());
    return state && state->onScreen;
}

double ConcealGhostOverlay::backingScale() const {
    auto* windows = server();
    return windows && window ? windows->backingScale(window.id()) : 1;
}

// --- Showing, companions and the twin's visibility ------------------------------------------------

void ConcealGhostOverlay::setShown(bool shown) {
    // A finished ghost has lost its companions and cannot be brought back.
    if (finished) return;
    if (shown) {
        orderOverBar();
        return;
    }
    // Hidden, not stood down: the twin stays ordered in, clear, so the ghost can come back.
    auto* windows = server();
    if (!windows) return;
    if (window) windows->orderOut(window.id());
    if (catcher) windows->orderOut(catcher->id());
    if (twin) windows->setAlpha(twin.id(), 0);
}

void ConcealGhostOverlay::dropCompanions() {
    // Closing a window orders it out.
    catcher.reset();
    twin.reset();
    twinImage.reset();
    twinPicture.reset();
}

void ConcealGhostOverlay::updateTwinVisibility() {
    auto* windows = server();
    if (!twin || finished || !windows) return;
    // The twin shows only while it is meant to cover, the ghost's window is on screen and this bar
    // is not listed as off screen. It is ordered below the ghost before it turns opaque, so it
    // does not appear on top first.
    if (twinCovers && isVisible() && !offScreenHeldBars.contains(id)) {
        windows->orderBelow(twin.id(), window.id());
        windows->setAlpha(twin.id(), 1);
    } else {
        windows->setAlpha(twin.id(), 0);
    }
}

void ConcealGhostOverlay::scheduleTwinRefresh() {
    // Each call outdates the earlier ones. Scheduled at 0 and again at 0.4 seconds, the first task
    // wakes at 1.0, sees a newer generation and ends; the second goes on at 1.4.
    const auto generation = ++twinShapeGeneration;
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), generation]() -> Task<void> {
        // A cancelled sleep counts as over.
        co_await sleepFor(std::chrono::seconds(1));
        {
            // The strong pointer lives only in this block, so the task does not keep the ghost
            // alive during the refresh that follows.
            auto ghost = weak.lock();
            if (!ghost || ghost->twinShapeGeneration != generation) co_return;
        }
        // Held here, so that a hook installed anew meanwhile does not free the running one.
        if (auto refresh = refreshBar) co_await refresh();
        // The ghost may have gone during the refresh, so it is looked up again; from here on the
        // task holds it until the twin is done.
        auto ghost = weak.lock();
        if (!ghost) co_return;
        co_await ghost->refreshTwin();
    });
}

// --- Ghost sets -------------------------------------------------------------------------------------

void ConcealGhostOverlay::GhostSet::finish() const {
    for (const auto& ghost : overlays) {
        if (!ghost || ghost->finished) continue;
        // Set first, so that a second finish, or a later setShown or updateTwinVisibility, passes
        // this ghost by. The companions go before the stand-down, which settles the strip count.
        ghost->finished = true;
        if (auto* windows = server(); windows && ghost->window) windows->orderOut(ghost->window.id());
        ghost->dropCompanions();
        ghost->standDown();
    }
}

std::string ConcealGhostOverlay::GhostSet::idList() const {
    std::string text;
    for (const auto& ghost : overlays)
        if (ghost) text += (text.empty() ? "#" : " #") + std::to_string(ghost->id);
    // Ghosts 3 and 7 give "#3 #7"; empty pointers are skipped.
    return text;
}

// Can only lengthen the period: with 5 seconds left, a value of 2 changes nothing and 8 moves the
// end to 8 seconds from now. The end is worked out once, so the ghosts it moves share the same
// moment.
void ConcealGhostOverlay::GhostSet::setSafetyEnd(double after) const {
    const auto end = MonotonicClock::now() + waitOf(after);
    for (const auto& ghost : overlays)
        if (ghost && end > ghost->safetyEnd) ghost->safetyEnd = end;
}

} // namespace trelis
