// Putting a filmed gap on the cover: the cover is stretched over the strays and the icons beside
// them, the film showing those icons slid past the strays, so the Hidden run looks as if the strays
// were not there. When the cover cannot reach that far the gap is given up and the patch stays.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/live/LiveMirrorText.h"
#include "platform/RunLoop.h"

#include <cmath>

namespace trelis {

namespace {

using livetext::whole;

// The slid icons arrive from the blank's side with the covers' ease-out.
constexpr TimingCurve gapCurve{0.16, 1, 0.3, 1};
constexpr double gapSlide = 0.22;

// How long after now `at` lies, or nothing when it has passed.
Duration untilLater(const std::optional<WallClock::time_point>& at) {
    if (!at) return Duration::zero();
    const auto left = *at - WallClock::now();
    return left > WallClock::duration::zero() ? std::chrono::duration_cast<Duration>(left) : Duration::zero();
}

} // namespace

bool LiveMirror::closeGap(Side& side, bool animate) {
    if (!isActive || entering || exiting || handingOver || !assertionDropped || !side.cover) return false;
    const auto gap = currentGap(side);
    if (!gap || !lastChevron) return false;
    if (const auto wait = untilLater(side.endArrives); wait > Duration::zero()) {
        // Once the cover's end has arrived, unless another film replaced this one meanwhile.
        RunLoop::main().postAt(MonotonicClock::now() + wait + std::chrono::milliseconds(20),
                               [weak = weak_from_this(), id = side.id, layer = std::weak_ptr<Layer>(gap->layer), animate] {
                                   auto live = weak.lock();
                                   auto* s = live ? live->side(id) : nullptr;
                                   const auto held = layer.lock();
                                   if (s && held && s->gap && s->gap->layer == held) live->closeGap(*s, animate);
                               });
        return false;
    }
    const std::string display = "livemirror: display " + std::to_string(side.id);
    const double end = hiddenRunStart(side, *lastChevron) - 1;
    if (std::abs(side.coverMaxX - end) < 0.5) {
        layOutMirrors(side);
        return false;
    }
    if (buildCover(side, "strays slid", false, side.coverMinX, end) && side.coverMaxX >= gap->plan.run.upper - 1.5) {
        if (animate) {
            if (side.gapAttached) {
                auto slide = LayerAnimation::basic(LayerKeyPath::positionX, -gap->plan.width, 0, gapSlide, gapCurve);
                slide.additive = true;
                side.gapAttached->addAnimation(std::move(slide), "trelisGap");
            }
            log(display + " the blank closed — cover to " + whole(side.coverMaxX) + ", the icons from " +
                whole(gap->plan.run.lower) + " drawn " + whole(gap->plan.width) + "pt right");
        } else {
            log(display + " the bar moved beneath the closed gap — cover to " + whole(side.coverMaxX) +
                ", the slid icons with it");
        }
        return true;
    }
    side.gapFailed = SeenPlan{gap->plan, WallClock::now()};
    side.gap.reset();
    log(display + " the cover can't reach past the slid icons (to " + whole(end) + ") — the patch stays, nothing moves");
    // Back to just left of the Hidden run.
    const double back = hiddenRunStart(side, *lastChevron) - 1;
    if (side.coverMaxX > back + 0.5) buildCover(side, "strays", false, side.coverMinX, back);
    else layOutMirrors(side);
    return true;
}

void LiveMirror::schedulePatch(Side& side) {
    const auto delay = std::chrono::milliseconds(20) + untilLater(side.endArrives);
    RunLoop::main().postAt(MonotonicClock::now() + delay, [weak = weak_from_this(), id = side.id] {
        auto live = weak.lock();
        auto* s = live ? live->side(id) : nullptr;
        if (s && live->isActive && (s->gapShrink || s->gapMoved)) live->patchStrays(*s, false);
    });
}

} // namespace trelis
