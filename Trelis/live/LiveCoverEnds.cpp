// A cover's end moving left in place: the cover keeps its start and its window, its right part goes.
// When Hidden comes out with a reveal animation, the end moves with the icons' motion and a picture
// of the icons under the cover slides in with it (or the end fades when there is none).

#include "Trelis/live/LiveMirror.h"

#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/live/LivePictures.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using livetext::whole;

namespace {

// Half a point apart already counts as different: 100 and 100.4 are near, 100 and 100.5 are not.
bool near(double a, double b) { return std::abs(a - b) < 0.5; }

constexpr TimingCurve easeInOut{0.42, 0, 0.58, 1};
constexpr TimingCurve easeOut{0.16, 1, 0.3, 1};

} // namespace

// Gives the gap's picture a second layer, so the gap's own layer stays where it is. The frame is
// in window coordinates and leaves out the blank's width on the left: a run of 1000..1120 with a
// width of 30, in a window starting at 200, gives x 830 and width 90.
std::shared_ptr<Layer> LiveMirror::gapStripLayer(const ShownGap& gap, const Rect& windowFrame) {
    auto strip = Layer::make();
    strip->name = "gap strip";
    if (gap.layer) strip->setContents(gap.layer->contents());
    const auto& plan = gap.plan;
    strip->setFrame(Rect::make(plan.run.lower + plan.width - windowFrame.minX(), 0,
                               plan.run.upper - (plan.run.lower + plan.width), windowFrame.height()));
    return strip;
}

// Needs a cover with at least one overlay. Without a motion the overlay is trimmed at once; with
// one, coverMaxX jumps to the new end while the layer is still on its way, and endArrives tells
// closeGap and schedulePatch how long to wait.
void LiveMirror::endCoverInPlace(Side& side, const std::string& why, double to) {
    const auto first = side.cover->overlays.front();
    std::string suffix;
    const auto motion = why == "hidden out" ? iconsMotion(true) : std::nullopt;
    if (!motion) {
        first->trimEnd(to);
        // Read back from the overlay after the trim, so it holds the end the overlay really has.
        side.coverMaxX = first->frame().maxX();
        side.endArrives.reset();
        if (why == "hidden out") {
            layOutMirrors(side, MirrorShift{0, easeOut}, 0);
        } else {
            layOutMirrors(side);
            scheduleIconFilming(side, false);
        }
    } else {
        if (side.leavingIcons) {
            side.leavingIcons->removeFromSuperlayer();
            side.leavingIcons.reset();
        }
        // A gap shown right of the new end keeps showing the slid icons while the end moves.
        std::optional<ShownGap> kept;
        // The gap counts when its run stops one point past the new end: a run up to 1120 is kept
        // for an end at 1119.
        if (auto gap = currentGap(side); gap && near(gap->plan.run.upper - 1, to)) kept = gap;
        // Emptying this also disarms a release posted by an earlier reveal, which compares its own
        // deadline with it.
        side.gapHeldUntil.reset();
        double arrives = 0;
        double slid = 0;
        const auto fadeEnd = [&](double duration, const TimingCurve& curve) {
            return first->animateEnd(1, true, AnimationRecipe::Move::fade(duration), curve, to, 0);
        };
        if (!motion->slide) {
            arrives = fadeEnd(motion->duration, motion->curve);
            if (arrives > 0) suffix = ", faded";
        } else {
            // With a kept gap the picture starts at the gap's run, one point early, so it spans
            // the stretch the slid icons cover.
            const double from = kept ? kept->plan.run.lower - 1 : to;
            // coverMaxX is still the old end here. With the cover starting at 900, a lone run from
            // 941 ends the picture there, while one from 940 is too close and the old end is used.
            const double until = side.alone && side.aloneRun && side.coverMinX + 40 < side.aloneRun->lower
                                     ? side.aloneRun->lower
                                     : side.coverMaxX;
            auto icons = iconsLayer(side, *first, from, until);
            if (!icons) {
                arrives = fadeEnd(motion->duration, easeInOut);
                scheduleIconFilming(side, true);
                suffix = ", faded for want of the icons' picture";
            } else {
                auto moving = icons;
                if (kept) {
                    // Only the icons right of the gap's run show; the gap's slid icons ride along.
                    const Rect window = first->frame();
                    moving = LivePictures::iconsRider(icons, gapStripLayer(*kept, window), kept->plan.run.upper, window);
                }
                first->insertLayerAbovePicture(moving);
                // The layer already rests at its final x, so nothing has to be set when the
                // animation ends: with x 300 and a distance of 20 it runs from 320 to 300.
                const double x = moving->position().x;
                moving->addAnimation(LayerAnimation::basic(LayerKeyPath::positionX, x + motion->distance, x, motion->duration,
                                                           motion->curve),
                                     "trelisIn");
                moving->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 0, 1, std::min(motion->duration, 0.14),
                                                           motion->curve),
                                     "trelisInFade");
                first->attachEndRider(moving, to, motion->duration);
                if (kept) {
                    const auto until = WallClock::now() + std::chrono::duration_cast<WallClock::duration>(
                                                              std::chrono::duration<double>(motion->duration));
                    // The deadline doubles as the ticket of this hold: if another reveal has
                    // cleared or replaced it, the posted block leaves the gap alone.
                    side.gapHeldUntil = until;
                    RunLoop::main().postAt(MonotonicClock::now() + std::chrono::duration_cast<Duration>(
                                                                       std::chrono::duration<double>(motion->duration)),
                                           [weak = weak_from_this(), display = side.id, until] {
                                               auto live = weak.lock();
                                               auto* s = live ? live->side(display) : nullptr;
                                               if (!s || s->gapHeldUntil != until) return;
                                               s->gapHeldUntil.reset();
                                               if (!s->gapAttached) return;
                                               LayerTransaction transaction;
                                               transaction.setDisableActions(true);
                                               s->gapAttached->setHidden(false);
                                           });
                }
                arrives = motion->duration;
                slid = motion->duration;
                suffix = ", slid";
            }
        }
        // Set after the pictures are chosen, because the picture's right limit above may be the
        // old end.
        side.coverMaxX = to;
        side.endArrives = arrives > 0 ? std::optional(WallClock::now() + std::chrono::duration_cast<WallClock::duration>(
                                                                              std::chrono::duration<double>(arrives)))
                                      : std::nullopt;
        layOutMirrors(side, MirrorShift{slid, motion->curve}, arrives);
        // Needed for the fades alone; in a slide the rider already carries the gap's icons.
        if (arrives > 0 && kept && slid == 0 && side.gapAttached)
            side.gapAttached->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 0, 1, arrives, easeInOut), "trelisGapIn");
        if (kept) suffix += ", the blank closed";
    }
    if (why != "enter")
        log("livemirror: cover #" + std::to_string(first->id) + " on display " + std::to_string(side.id) + " " +
            whole(side.coverMinX) + ".." + whole(side.coverMaxX) + " (" + why + ", ended in place" + suffix + ")");
}

} // namespace trelis
