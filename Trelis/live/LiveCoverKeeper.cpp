// The order keeper: while live mode is set up, a steady check that the covers still lie above every
// other window on the bar, quicker while anything moves and while the user is at work, and the watch
// for Mission Control, under which the mirrors step aside while the covers stay.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "platform/EventSystem.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <limits>

namespace trelis {

using namespace std::chrono_literals;

namespace {

std::size_t liveOverlayCount() {
    return static_cast<std::size_t>(std::ranges::count_if(ConcealGhostOverlay::liveOverlays(),
                                                          [](const auto& overlay) { return !overlay->finished; }));
}

} // namespace

bool LiveMirror::isMissionControlWindow(const WindowInfo& window) {
    return window.ownerName == "WindowManager" && (window.name == "Spaces Bar" || window.name == "ExposeShieldWindow");
}

void LiveMirror::startOrderKeeper() {
    if (orderKeeper.isValid() && !orderKeeper.isDone()) return;
    ConcealGhostOverlay::onCoverUp = [weak = weak_from_this()] {
        if (auto live = weak.lock()) live->checkNewCoverOrder();
    };
    orderKeeper = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> { co_await orderKeeperTask(weak); });
}

Task<void> LiveMirror::orderKeeperTask(std::weak_ptr<LiveMirror> weak) {
    auto lastCheck = MonotonicClock::now() - 3600s;  // the distant past for this task
    while (!isCancelled()) {
        auto live = weak.lock();
        if (!live) co_return;
        const auto overlays = liveOverlayCount();
        const bool busy = overlays > 1 || live->entering || live->exiting || live->handingOver;
        const auto interval = busy ? 40ms : live->isActive ? 1190ms : 990ms;
        const auto now = MonotonicClock::now();
        const bool orderDue = overlays > 0 && now - lastCheck >= interval && !(live->coverLifted && overlays < 2);
        if (orderDue) lastCheck = now;
        live->keeperChecks(orderDue, busy ? "transition" : "keeper");
        auto self = live->hub();
        EventSystem* events = self ? self->environment().desktop.events : nullptr;
        self.reset();
        const bool active = live->isActive;
        live.reset();
        if (busy) {
            (void)co_await sleepFor(50ms);
        } else if (active && secondsSinceAnyInput(events) < 3) {
            (void)co_await sleepFor(80ms);
        } else {
            // The long wait, cut short by input so that the user's next move is met quickly.
            for (int slice = 0; slice < 4; ++slice) {
                if (!co_await sleepFor(100ms)) break;
                if (secondsSinceAnyInput(events) < 0.3) break;
            }
        }
    }
}

void LiveMirror::keeperChecks(bool orderDue, const std::string& reason) {
    if (!isActive && !orderDue) return;
    auto self = hub();
    auto* windows = self ? self->environment().desktop.windows : nullptr;
    self.reset();
    // Both checks look at the same moment of the window list: it is read once.
    const auto list = windows ? windows->onScreenWindows() : std::nullopt;
    if (isActive) checkMissionControl(list);
    if (orderDue) keepCoverOrder(reason, list);
}

void LiveMirror::checkMissionControl(const std::optional<std::vector<WindowInfo>>& list) {
    const bool up = list && std::ranges::any_of(*list, isMissionControlWindow);
    if (up == missionControlUp || exiting || handingOver) return;
    missionControlUp = up;
    log(std::string("livemirror: Mission Control ") +
        (up ? "is up — the mirrors step aside, the covers stay" : "is gone — the mirrors are back"));
    if (entering && !retaking) return;
    // The mirrors leave at once and come back with a short fade of their own, whatever the reveal
    // animation; a mirror whose still was never drawn stays hidden rather than fading in empty.
    for (auto& side : sides)
        for (auto& mirror : side.mirrors) {
            if (up) {
                fadeMirror(mirror, false, AnimationRecipe::Move::pop());
                continue;
            }
            const bool drawn = mirror.base && mirror.base->contents();
            fadeMirror(mirror, !mirror.dropped && !mirror.hidden && drawn, AnimationRecipe::Move::fade(0.12));
        }
}

} // namespace trelis
