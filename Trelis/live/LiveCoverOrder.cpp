// Keeping live mode's overlays in front: a foreign window that comes above a cover leaves its strip
// of the bar uncovered, so the overlays are put back on top after new covers, after clicks and by
// the order keeper, with one summary line in the log per 5 s however many corrections it took.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

namespace trelis {

using namespace std::chrono_literals;

void LiveMirror::keepCoverOrder(const std::string& reason) { keepCoverOrder(reason, std::nullopt); }

void LiveMirror::keepCoverOrder(const std::string& reason, const std::optional<std::vector<WindowInfo>>& windowList) {
    const auto corrected = ConcealGhostOverlay::checkStackingOrder(windowList);
    if (corrected.empty()) return;
    orderFixes += static_cast<int>(corrected.size());
    const auto now = WallClock::now();
    if (now - orderLoggedAt < 5s) return;
    orderLoggedAt = now;
    log("livemirror: cover order — corrected " + std::to_string(orderFixes) + " time(s), last: " + corrected.back() +
        " (" + reason + ")");
    orderFixes = 0;
}

void LiveMirror::checkCoverOrderAfterClick(const std::weak_ptr<LiveMirror>& weak, int milliseconds) {
    if (auto live = weak.lock()) live->keepCoverOrder("click +" + std::to_string(milliseconds) + "ms");
}

void LiveMirror::checkNewCoverOrder() {
    if (!isActive && !entering && !handingOver) return;
    spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> { co_await newCoverOrderChecks(weak); });
}

Task<void> LiveMirror::newCoverOrderChecks(std::weak_ptr<LiveMirror> weak) {
    // A sleep cut short still counts as done: the check after it decides for itself.
    for (const auto wait : {0ms, 40ms, 80ms}) {
        if (wait > 0ms) (void)co_await sleepFor(wait);
        if (auto live = weak.lock()) live->keepCoverOrder("new cover");
    }
}

} // namespace trelis
