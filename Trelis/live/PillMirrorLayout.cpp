// The pill mirrors on a display's cover: right-aligned in the room between the cover's start and
// its right limit (the chevron, the icons shown on their own, or the gap opened for the mirrors),
// spaced as the system spaced its pills, the oldest dropped when the room is too small; and each
// mirror's fade in and out with the motion of the user's reveal animation.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/live/MirrorLayout.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using livetext::whole;

// --- The arithmetic ------------------------------------------------------------------------------------

double MirrorLayout::spacing(const std::vector<Rect>& visuals) {
    // The rects must come left to right, since each gap is measured from the previous rect's right
    // edge. Gaps of 14, 6, 90 and 8 lose the 90 and sort to 6, 8, 14, giving 8; with just 6 and 10
    // the upper one, 10, is taken.
    std::vector<double> gaps;
    for (std::size_t i = 1; i < visuals.size(); ++i) {
        const double gap = visuals[i].minX() - visuals[i - 1].maxX();
        if (gap > 0 && gap < 60) gaps.push_back(gap);
    }
    if (gaps.empty()) return 8;
    std::ranges::sort(gaps);
    return gaps[gaps.size() / 2];
}

std::vector<bool> MirrorLayout::keep(const std::vector<double>& widths,
                                     const std::vector<WallClock::time_point>& firstSeen, double gap, double room) {
    // The flags keep their index for the caller, while count follows the number still true;
    // needed() relies on both being changed together.
    std::vector<bool> kept(widths.size(), true);
    auto count = static_cast<long>(widths.size());
    auto needed = [&] {
        double sum = 0;
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (kept[i]) sum += widths[i];
        return sum + gap * static_cast<double>(count - 1);
    };
    // Widths 100, 80 and 60 with a gap of 8 need 256. In a room of 200 one must go; if the middle
    // one is the oldest, the rest need 168 and the loop ends.
    while (count >= 2 && needed() > room) {
        std::optional<std::size_t> oldest;
        // The strict comparison leaves the left one chosen when two are equally old.
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (kept[i] && (!oldest || firstSeen[i] < firstSeen[*oldest])) oldest = i;
        kept[*oldest] = false;
        --count;
    }
    return kept;
}

// --- The mirror's layers ---------------------------------------------------------------------------------

LiveMirror::PillMirror::PillMirror() : container(Layer::make()), base(Layer::make()), firstSeen(WallClock::now()) {
    container->name = "pill mirror";
    base->name = "pill still";
    container->addSublayer(base);
    // A new mirror stays out of sight until fadeMirror shows it, after the layout has given it a
    // frame.
    container->setHidden(true);
}

AnimationRecipe LiveMirror::mirrorRecipe() const {
    auto self = hub();
    return AnimationRecipe::of(self ? self->settings->revealAnimation : RevealAnimation::smooth);
}

// The shown flag holds the wanted state and flips when a move starts, not when it ends. That lets
// the layout ask for a fade-in on every pass: a mirror already shown returns at once and its
// animation is not restarted. A given move replaces the recipe's own.
void LiveMirror::fadeMirror(PillMirror& mirror, bool in, std::optional<AnimationRecipe::Move> move) {
    using Kind = AnimationRecipe::Move::Kind;
    auto& layer = *mirror.container;
    const auto recipe = mirrorRecipe();
    const auto how = move.value_or(in ? recipe.entrance : recipe.exit);
    if (in) {
        if (mirror.shown) return;
        mirror.shown = true;
        // A fade-in during a fade-out goes on from where the fade-out stands.
        const bool leaving = layer.hasAnimation("trelisOutFade");
        // Read before the animations are removed below, because afterwards the layer would report
        // its resting values and the fade-in would jump.
        const auto now = layer.presentation();
        const double fromOpacity = leaving ? now.opacity : 0;
        const double fromOffset = leaving ? now.translationX : how.dx;
        {
            // The layer takes its final values at once with implicit actions off; the animations
            // added afterwards only play towards them. A kind that is neither fade nor slide
            // therefore appears immediately.
            LayerTransaction transaction;
            transaction.setDisableActions(true);
            layer.removeAnimation("trelisOutFade");
            layer.removeAnimation("trelisOut");
            layer.setHidden(false);
            layer.setOpacity(1);
            layer.setTranslationX(0);
        }
        if (how.kind == Kind::fade) {
            layer.addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, fromOpacity, 1, how.duration, MirrorLayout::fadeCurve),
                               "trelisInFade");
        } else if (how.kind == Kind::slide) {
            layer.addAnimation(LayerAnimation::basic(LayerKeyPath::translationX, fromOffset, 0, how.duration, MirrorLayout::slideCurve),
                               "trelisIn");
            // The opacity is done after at most 0.14 s, so in a longer slide the mirror is already
            // solid for the rest of the way.
            layer.addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, fromOpacity, 1, std::min(how.duration, 0.14),
                                                     MirrorLayout::slideCurve),
                               "trelisInFade");
        }
        return;
    }
    if (!mirror.shown) {
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        layer.setHidden(true);
        return;
    }
    mirror.shown = false;
    if (how.kind == Kind::pop) {
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        layer.setHidden(true);
        return;
    }
    // The fade-out starts from what is on screen now, so a fade-in cut short at half opacity
    // leaves from there.
    const auto now = layer.presentation();
    const TimingCurve curve = how.kind == Kind::fade ? MirrorLayout::fadeCurve : MirrorLayout::leaveCurve;
    LayerTransaction transaction;
    transaction.setDisableActions(true);
    // Once the fade-out is over, the container waits hidden at full opacity for the next fade-in;
    // a fade-in meanwhile has the mirror shown and leaves it be.
    transaction.setCompletion([weak = weak_from_this(), held = std::weak_ptr<Layer>(mirror.container)] {
        // Held weakly, so a pending fade-out keeps neither the live mirror nor a removed layer
        // alive.
        auto live = weak.lock();
        auto container = held.lock();
        if (!live || !container) return;
        // The mirror is searched for again by its container, since the lists may have changed
        // during the fade and a reference taken at the start could dangle.
        for (const auto& side : live->sides)
            for (const auto& m : side.mirrors)
                if (m.container == container && !m.shown) {
                    LayerTransaction finish;
                    finish.setDisableActions(true);
                    container->removeAnimation("trelisOutFade");
                    container->removeAnimation("trelisOut");
                    container->setHidden(true);
                    container->setOpacity(1);
                    container->setTranslationX(0);
                    return;
                }
    });
    layer.removeAnimation("trelisInFade");
    layer.removeAnimation("trelisIn");
    // The resting opacity is already 0 when the animation ends, so the mirror does not flash back
    // before the completion hides it.
    layer.setOpacity(0);
    if (how.kind == Kind::slide) layer.setTranslationX(how.dx);
    layer.addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, now.opacity, 0, how.duration, curve), "trelisOutFade");
    if (how.kind == Kind::slide)
        layer.addAnimation(LayerAnimation::basic(LayerKeyPath::translationX, now.translationX, how.dx, how.duration, curve),
                           "trelisOut");
}

// --- The layout ------------------------------------------------------------------------------------------

void LiveMirror::layOutMirrors(Side& side) { layOutMirrors(side, std::nullopt, 0); }

// Works in four steps: choose the mirrors that may stand in the cover, find the right limit, drop
// the oldest until the rest fit, then place them from right to left. It can be called repeatedly,
// as layers are attached once and log lines are written only on a change. Without a cover that has
// a first overlay it does nothing.
void LiveMirror::layOutMirrors(Side& side, std::optional<MirrorShift> shift, double aloneHold) {
    if (!side.cover || side.cover->overlays.empty() || !side.cover->overlays.front()) return;
    auto& overlay = *side.cover->overlays.front();
    const Rect reference = overlay.frame();
    const auto self = hub();
    const Displays* displays = self ? self->environment().desktop.displays : nullptr;
    const auto now = WallClock::now();
    // During a handover or while the mirrors leave, frames are still updated but no fade or slide
    // is started here.
    const bool stillMoving = !handingOver && !mirrorsLeaving;

    // With Hidden out, a pill that stands past the cover's end shows on the bar itself: a mirror of
    // it in the cover would be a second copy beside it.
    const bool hiddenOutHere = hiddenOut && hiddenOut->displays.contains(side.id);
    const auto uncovered = [&](const PillMirror& mirror) {
        return hiddenOutHere && mirror.visual && mirror.visual->minX() >= side.coverMaxX;
    };
    // Indices into side.mirrors, in its order, which the spacing and the placing below take as
    // left to right. A mirror missed three times is no longer a candidate.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < side.mirrors.size(); ++i) {
        const auto& mirror = side.mirrors[i];
        if (mirror.visual && mirror.misses < 3 && !mirror.hidden && !uncovered(mirror)) candidates.push_back(i);
    }
    std::vector<Rect> visuals;
    for (auto i : candidates) visuals.push_back(*side.mirrors[i].visual);
    const double spacing = MirrorLayout::spacing(visuals);

    double rightLimit = side.coverMaxX;
    if (side.predictedRight) rightLimit = std::min(rightLimit, *side.predictedRight);
    auto gap = currentGap(side);
    // A gap counts only while the cover reaches its run's right end, give or take 1.5 pt.
    if (gap && side.coverMaxX < gap->plan.run.upper - 1.5) gap.reset();
    // With a run from 1000 to 1100 and a plan width of 40, the mirrors' limit is 1039 and the
    // gap's strip, placed below, fills 1040 to 1100.
    if (gap) rightLimit = std::min(rightLimit, gap->plan.run.lower + gap->plan.width - 1);

    // The icons shown on their own stand at the right limit; the mirrors end left of them unless
    // Hidden is out there, when they hide (after a hold, so that they leave with Hidden's arrival).
    bool aloneShown = false;
    if (side.alone) {
        const bool out = hiddenOutHere;
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        if (!side.aloneAttached) {
            side.alone->removeFromSuperlayer();
            overlay.addLayer(side.alone);
            side.aloneAttached = true;
        }
        bool held = false;
        if (out) {
            // A hold starts only when the icons are still visible; hidden ones have nothing to
            // delay.
            if (aloneHold > 0 && !side.alone->isHidden()) {
                side.aloneHeldUntil = now + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(aloneHold));
                RunLoop::main().postAt(
                    MonotonicClock::now() + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(aloneHold)),
                    [weak = weak_from_this(), id = side.id, layer = std::weak_ptr<Layer>(side.alone)] {
                        auto live = weak.lock();
                        auto held = layer.lock();
                        auto* s = live ? live->side(id) : nullptr;
                        // The side may have gone or been given another layer while the timer
                        // waited; this timer then has no say over the new one.
                        if (!s || !held || s->alone != held) return;
                        if (!live->hiddenOut || !live->hiddenOut->displays.contains(id)) return;
                        // A newer hold has moved the deadline on, and its own timer will do the
                        // hiding. Holds of 0.3 s begun at 0 and at 0.2 s end at 0.5 s: the first
                        // timer finds 0.3 below 0.48 and gives way. The 20 ms allow for a timer
                        // that fires slightly early.
                        if (s->aloneHeldUntil && WallClock::now() < *s->aloneHeldUntil - std::chrono::milliseconds(20)) return;
                        s->aloneHeldUntil.reset();
                        LayerTransaction hide;
                        hide.setDisableActions(true);
                        held->setHidden(true);
                    });
            }
            held = side.aloneHeldUntil && *side.aloneHeldUntil > now;
        } else {
            side.aloneHeldUntil.reset();
        }
        // While held, the icons keep their frame and stay visible, but they take no room from the
        // mirrors, because aloneShown remains false.
        if (!held) {
            const double width = side.alone->frame().width();
            side.alone->setHidden(out);
            side.alone->setFrame(Rect::make(rightLimit - width - reference.minX(), 0, width, reference.height()));
            if (!out) {
                rightLimit -= width;
                aloneShown = true;
            }
        }
    }

    {
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        // The old strip is taken off when the gap has ended or has a different layer; clearing the
        // field is what lets the new layer be attached just below.
        if (side.gapAttached && (!gap || gap->layer != side.gapAttached)) {
            side.gapAttached->removeFromSuperlayer();
            side.gapAttached.reset();
        }
        if (gap && gap->layer) {
            if (!side.gapAttached) {
                overlay.addLayer(gap->layer);
                side.gapAttached = gap->layer;
            }
            const auto& plan = gap->plan;
            gap->layer->setFrame(Rect::make(plan.run.lower + plan.width - reference.minX(), 0,
                                            plan.run.upper - plan.run.lower - plan.width, reference.height()));
            // A held strip is attached and placed all the same, just hidden.
            gap->layer->setHidden(side.gapHeldUntil && *side.gapHeldUntil > now);
        }
    }

    double limit = rightLimit - 3;
    if (aloneShown) {
        limit = rightLimit - spacing;
    } else if (!gap && !candidates.empty()) {
        // The rightmost mirror stays where the system draws its pill when that is near the limit.
        const double lastMaxX = side.mirrors[candidates.back()].visual->maxX();
        // With the cover ending at 1200 and a limit of 1197, a last pill ending at 1180 sets the
        // limit to 1180; one ending at 1160 is more than 30 pt away, so the mirrors move up to
        // 1197.
        if (lastMaxX <= side.coverMaxX && lastMaxX > limit - 30) limit = lastMaxX;
    }
    const double roomStart = side.coverMinX + 4;
    const double room = limit - roomStart;

    std::vector<double> widths;
    std::vector<WallClock::time_point> made;
    for (auto i : candidates) {
        widths.push_back(side.mirrors[i].visual->width());
        made.push_back(side.mirrors[i].firstSeen);
    }
    const auto kept = MirrorLayout::keep(widths, made, spacing, room);

    std::vector<std::string> droppedKeys, keptKeys;
    for (std::size_t c = 0; c < candidates.size(); ++c)
        (kept[c] ? keptKeys : droppedKeys).push_back(side.mirrors[candidates[c]].key);
    // Sorted, so that the same dropped set always gives the same note and is logged once, not on
    // every pass.
    std::ranges::sort(droppedKeys);
    std::string droppedNote, keptNote;
    for (const auto& key : droppedKeys) droppedNote += (droppedNote.empty() ? "" : ", ") + key;
    for (const auto& key : keptKeys) keptNote += (keptNote.empty() ? "" : ", ") + key;
    if (droppedNote != side.droppedNote) {
        side.droppedNote = droppedNote;
        if (!droppedNote.empty())
            log("livemirror: display " + std::to_string(side.id) + " no room for every mirror (" + whole(room) +
                "pt) — dropped [" + droppedNote + "], kept [" + keptNote + "]");
    }

    LayerTransaction transaction;
    transaction.setDisableActions(true);
    // Mirrors that are hidden or already visible on the bar lose their place. Clearing global
    // means that on their return they do not slide in from an outdated position.
    for (auto& mirror : side.mirrors) {
        if (!mirror.hidden && !uncovered(mirror)) continue;
        mirror.dropped = true;
        mirror.global.reset();
        if (stillMoving) fadeMirror(mirror, false);
    }
    // The right edge for the next mirror; it moves left by each placed mirror and one spacing,
    // while dropped ones leave no hole.
    double right = limit;
    for (std::size_t c = candidates.size(); c-- > 0;) {
        auto& mirror = side.mirrors[candidates[c]];
        mirror.dropped = !kept[c];
        if (mirror.dropped) {
            mirror.global.reset();
            if (stillMoving) fadeMirror(mirror, false);
            continue;
        }
        const Rect& visual = *mirror.visual;
        const auto before = mirror.global;
        // Only x comes from the layout; height and vertical position are those of the real pill.
        const Rect onScreen = Rect::make(right - visual.width(), visual.minY(), visual.width(), visual.height());
        const Rect global = displays ? displays->globalRect(onScreen) : onScreen;
        mirror.global = global;
        // The vertical offset is measured down from the overlay's top edge: with the overlay's
        // maxY at 900 and the mirror's at 895, the container's y is 5.
        mirror.container->setFrame(Rect::make(global.minX() - reference.minX(), reference.maxY() - global.maxY(),
                                              global.width(), global.height()));
        mirror.base->setFrame(mirror.container->bounds());
        mirror.base->setContents(mirror.still);
        if (!mirror.attached) {
            mirror.container->removeFromSuperlayer();
            overlay.addLayer(mirror.container);
            mirror.attached = true;
        }
        const bool animates = !shift || shift->duration > 0;
        const double moved = before ? before->minX() - global.minX() : 0;
        // Shifts of half a point or less are not worth animating, and those of 400 pt or more jump
        // instead of sweeping across the bar.
        if (before && mirror.shown && stillMoving && animates && std::abs(moved) > 0.5 && std::abs(moved) < 400) {
            auto slide = LayerAnimation::basic(LayerKeyPath::positionX, moved, 0, shift ? shift->duration : 0.22,
                                               shift ? shift->curve : MirrorLayout::slideCurve);
            // The frame is already the new one, so the slide adds an offset that shrinks to 0. A
            // mirror going from x 1000 to 950 starts 50 pt to the right of its new place.
            slide.additive = true;
            mirror.container->addAnimation(std::move(slide), "trelisShift");
        }
        // Without a still, or while Mission Control is up, the mirror keeps its place in the
        // layout but is faded out.
        if (stillMoving) fadeMirror(mirror, !missionControlUp && mirror.base->contents() != nullptr);
        right = global.minX() - spacing;
    }

    std::string placed;
    for (auto i : candidates) {
        const auto& mirror = side.mirrors[i];
        if (mirror.dropped || !mirror.global) continue;
        placed += (placed.empty() ? "" : ", ") + mirror.key + " " + whole(mirror.global->minX()) + ".." +
                  whole(mirror.global->maxX());
    }
    // Positions are compared as whole points, so movements that leave those numbers unchanged
    // write no new line.
    if (placed != side.placedNote) {
        side.placedNote = placed;
        log("livemirror: display " + std::to_string(side.id) + " mirrors [" + placed + "] in the cover " +
            whole(side.coverMinX) + ".." + whole(side.coverMaxX) + ", gap " + whole(spacing) + "pt");
    }
}

} // namespace trelis
