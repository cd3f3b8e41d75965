// The covers as one stack per display: the cover's window over the bar, the stray patches directly
// beneath it, each with its click catcher above it and its twin below. Lifting the covers orders
// them all out so the real bar shows (a Live Activity opened from the extra), and they come back by
// hand or by themselves after 10 s.

#include "Trelis/live/LiveMirror.h"

#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/WindowServer.h"

namespace trelis {

using namespace std::chrono_literals;

namespace {

// Out of sight without standing down: the window and catcher ordered out, the twin clear.
void orderOut(ConcealGhostOverlay& overlay) {
    if (overlay.finished) return;
    overlay.setShown(false);
}

} // namespace

void LiveMirror::checkCoverOrder(ConcealGhostOverlay& overlay, const std::string& why) {
    std::optional<ConcealGhostOverlay::OverBarEntry> below;
    if (!overlay.finished) below = overlay.orderOverBar();
    if (below)
        log("livemirror: cover order — below " + below->label + " " + std::to_string(below->number) + " (" + why + ")");
    else
        log("livemirror: cover order — in front, no foreign surface over the strip (" + why + ")");
}

void LiveMirror::orderCovers(bool shown, const std::string& why) {
    for (const auto& side : sides) {
        if (!side.cover || side.cover->overlays.empty() || !side.cover->overlays.front()) continue;
        auto& front = *side.cover->overlays.front();
        if (shown) {
            if (!front.finished) (void)front.orderOverBar();
            checkCoverOrder(front, why);
        } else {
            orderOut(front);
        }
        if (!side.patch) continue;
        for (const auto& patch : side.patch->overlays) {
            if (!patch || patch->finished) continue;
            if (!shown) {
                orderOut(*patch);
                continue;
            }
            // Over the bar like the cover first, so that a foreign window over the strip stays on
            // top; then directly beneath the cover, whose picture the patch mends.
            (void)patch->orderOverBar();
            if (!patch->finished && !front.finished) patch->orderBelow(front);
        }
    }
}

void LiveMirror::toggleCoverLifted(const std::string& why) {
    coverLifted = !coverLifted;
    liftedReturn.cancel();
    liftedReturn = {};
    log(coverLifted ? "livemirror: cover lifted — the real bar shows (" + why + ")"
                    : "livemirror: cover back (" + why + ")");
    orderCovers(!coverLifted, "cover back (" + why + ")");
    if (!coverLifted) return;
    liftedReturn = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        // A sleep ended by cancellation reaches the same test: a toggle meanwhile cleared the lift.
        (void)co_await sleepFor(10s);
        auto live = weak.lock();
        if (isCancelled() || !live || !live->coverLifted) co_return;
        live->toggleCoverLifted("10s");
    });
}

} // namespace trelis
