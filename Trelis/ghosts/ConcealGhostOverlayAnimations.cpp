// How ghosts come and go unseen: fades and slides with the coordinator's recipe, the wipe of the
// picture pass, the safety fade of a forgotten ghost, and the end fades, trims and riders of live
// mode.

#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/BarArithmetic.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace trelis {

namespace {

// Entering moves fast at first and settles at rest; leaving starts slowly and speeds up, so the
// two are not mirror images. The symmetric fade curve serves moves that only change opacity.
constexpr TimingCurve enteringCurve{0.16, 1, 0.3, 1};
constexpr TimingCurve leavingCurve{0.55, 0, 0.8, 0.4};
constexpr TimingCurve fadeCurve{0.42, 0, 0.58, 1};
constexpr const char* slideKey = "trelisSlide";
// As in Core Animation, an animation added under a key already in use replaces the one there, so
// all opacity fades of the picture share this key and a later fade takes over from an earlier one.
constexpr const char* alphaFadeKey = "trelisAlphaFade";
constexpr const char* wipeKey = "trelisWipe";
constexpr const char* endKey = "trelisEnd";
constexpr LayerColour opaqueBlack = 0xFF000000;
// A ghost its holder forgot to finish wakes at least this often to see whether it was extended.
constexpr double longestSafetyWait = 60;
constexpr double safetyFade = 0.16;

// The opacity as drawn at this moment, which in mid-animation differs from the layer's own value.
// Fades start from it so that an interrupted one goes on without a jump.
double currentOpacity(const Layer& layer) { return layer.presentation().opacity; }

} // namespace

void ConcealGhostOverlay::after(double delay, std::function<void()> step) {
    RunLoop::main().postAt(MonotonicClock::now() + waitOf(delay), std::move(step));
}

// The completion keeps the ghost alive until the fade is over.
void ConcealGhostOverlay::fadeToEnd(double duration, const TimingCurve& curve) {
    // Without a picture there is nothing to fade, so the window goes at once. Callers set
    // `finished` and drop the companions before they come here.
    if (!imageView) {
        standDown();
        return;
    }
    LayerTransaction transaction;
    transaction.setCompletion([self = shared_from_this()] { self->standDown(); });
    imageView->addAnimation(
        LayerAnimation::basic(LayerKeyPath::opacity, currentOpacity(*imageView), 0, duration, curve), alphaFadeKey);
    // An animation overrides the layer's value only while it runs. Without this line the picture
    // would return to its old opacity when the fade is removed.
    imageView->setOpacity(0);
}

void ConcealGhostOverlay::slide(const AnimationRecipe::Move& move, bool entering) {
    if (finished || !imageView) return;
    // A pop changes nothing here: an entering ghost keeps its opacity and a leaving one is not
    // marked finished.
    if (move.kind == AnimationRecipe::Move::Kind::pop) return;
    if (entering) imageView->setOpacity(0);
    const double d = move.duration;
    if (move.kind == AnimationRecipe::Move::Kind::fade) {
        if (entering) {
            LayerTransaction transaction;
            imageView->addAnimation(
                LayerAnimation::basic(LayerKeyPath::opacity, currentOpacity(*imageView), 1, d, fadeCurve), alphaFadeKey);
            imageView->setOpacity(1);
        } else {
            // `finished` is set before the fade so that a safety check, trim or second slide
            // arriving meanwhile leaves the ghost alone. The catcher and twin do not fade with the
            // picture, so they go first.
            finished = true;
            dropCompanions();
            fadeToEnd(d, fadeCurve);
        }
        return;
    }

    // The resting place, read before anything moves it. With x 100 and dx 20 an entering picture
    // runs from 120 to 100 and a leaving one from 100 to 120.
    const Point position = imageView->position();
    LayerTransaction transaction;
    if (entering) {
        imageView->addAnimation(
            LayerAnimation::basic(LayerKeyPath::positionX, position.x + move.dx, position.x, d, enteringCurve), slideKey);
        // The fade-in is capped at 0.14 s, so in a 0.3 s slide the picture is already opaque for
        // the second half.
        imageView->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, currentOpacity(*imageView), 1,
                                                      std::min(d, 0.14), enteringCurve),
                                alphaFadeKey);
        imageView->setOpacity(1);
    } else {
        imageView->addAnimation(
            LayerAnimation::basic(LayerKeyPath::positionX, position.x, position.x + move.dx, d, leavingCurve), slideKey);
        imageView->setPosition({position.x + move.dx, position.y});
        finished = true;
        dropCompanions();
        // The fade lasts as long as the slide, and its completion stands the ghost down, so the
        // window stays up until the picture has finished moving.
        fadeToEnd(d, leavingCurve);
    }
}

void ConcealGhostOverlay::GhostSet::fadeOut(double duration) const {
    for (const auto& ghost : overlays) {
        // A finished ghost may already be fading out; starting again would prolong its end.
        if (!ghost || ghost->finished) continue;
        ghost->finished = true;
        ghost->dropCompanions();
        ghost->fadeToEnd(duration, leavingCurve);
    }
}

// Works by pushing one wide gradient mask leftwards across the content: clear before the ramp,
// opaque after it. With the screen's right edge at 1440, the window at 0, a feather of 40 and an
// edge of 100, the offset is 1320, so the ramp covers 1320 to 1360, centred on 1340. Fewer than
// two edges give no movement and leave the ghost unmasked.
void ConcealGhostOverlay::wipe(const std::vector<double>& edges, double step, double delay, double feather) {
    if (finished || edges.size() < 2 || !contentLayer) return;
    const Rect windowFrame = frame();
    std::optional<Screen> screen;
    if (auto* displays = services.desktop.displays)
        for (const auto& candidate : displays->screens())
            if (bararithmetic::intersects(candidate.frame, windowFrame)) {
                screen = candidate;
                break;
            }
    if (!screen) return;

    // The ramp from clear to opaque is `feather` wide and centred on the screen x of each edge.
    auto offset = [&](double edge) { return screen->frame.maxX() - edge - windowFrame.minX() - feather / 2; };
    // Two window widths of opaque mask follow the ramp, so the window's right end stays covered
    // even when the ramp has moved past its left end.
    const double maskWidth = feather + 2 * windowFrame.width();
    const double middle = std::min(maskWidth <= 1 ? feather : feather / maskWidth, 1.0);
    auto mask = Layer::makeGradient({{0x00000000, opaqueBlack, opaqueBlack}, {0, middle, 1}, {0, 0.5}, {1, 0.5}});
    mask->setFrame(Rect::make(0, 0, maskWidth, windowFrame.height()));

    std::vector<double> offsets;
    offsets.reserve(edges.size());
    for (double edge : edges) offsets.push_back(offset(edge));

    LayerTransaction transaction;
    transaction.setDisableActions(true);
    mask->setTranslationX(offsets.front());
    // This mask sits on the content layer, while the end fades mask the picture layer, so neither
    // replaces the other.
    contentLayer->setMask(mask);
    // The steps lie between the edges: five edges at 0.1 s take 0.4 s.
    auto animation =
        LayerAnimation::keyframes(LayerKeyPath::translationX, offsets, step * static_cast<double>(edges.size() - 1));
    animation.beginTime = Layer::currentTime() + delay;
    // During the delay the first offset has to show. Without this the mask would stand at the last
    // offset, set below, and the ghost would show its final state before the wipe began.
    animation.fillsBackwards = true;
    mask->addAnimation(std::move(animation), wipeKey);
    mask->setTranslationX(offsets.back());
}

// The check holds its ghost weakly: a ghost its holders let go closes its window then, while the
// desktop that holds the window still stands, not when the run loop's pending timers are dropped.
void ConcealGhostOverlay::scheduleSafetyCheck(double delay) {
    // `safetyEnd` is read again at each wake, so an extension needs no new timer. An end 150 s
    // away is reached in waits of 60, 60 and 30 s.
    after(std::min(delay, longestSafetyWait), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->safetyCheck();
    });
}

void ConcealGhostOverlay::safetyCheck() {
    if (finished) return;
    const double left = Seconds(safetyEnd - MonotonicClock::now()).count();
    // Up to 10 ms early counts as passed, which avoids another timer for a sliver of time.
    if (left > 0.01) {
        scheduleSafetyCheck(left);
        return;
    }
    log("ghost: strip #" + std::to_string(id) + " safety fade");
    finished = true;
    dropCompanions();
    fadeToEnd(safetyFade, leavingCurve);
}

// Splits the picture's mask at `at` into a left part that stays opaque and a right part whose
// opacity is animated. The time is scaled by the distance left: turning back to 1 from 0.4 with a
// 0.3 s move takes 0.18 s.
double ConcealGhostOverlay::animateEnd(double from, bool continuing, const AnimationRecipe::Move& move,
                                       const TimingCurve& timing, double at, double to) {
    if (finished) return 0;
    double start = from;
    // Must come before `movingEnd` is cleared below. With no fade under way the start is taken as
    // the opposite end, so 1 when fading to 0.
    if (continuing) start = movingEnd ? currentOpacity(*movingEnd) : 1 - to;
    const double speed = move.kind == AnimationRecipe::Move::Kind::pop ? 0 : move.duration;
    // The new number makes the completion of an earlier fade and the pending trim of an earlier
    // rider return without acting.
    const auto generation = ++endGeneration;
    movingEnd = nullptr;
    if (endRider) {
        endRider->removeFromSuperlayer();
        endRider = nullptr;
    }
    const double duration = std::abs(to - start) * speed;
    const Rect windowFrame = frame();

    if (duration > 0.02) {
        // The cut lands on a whole device pixel.
        const double scale = std::max(backingScale(), 1.0);
        // At scale 2, a cut 100.3 pt into the window becomes 201 pixels, or 100.5 pt.
        const double cut = std::round((at - windowFrame.minX()) * scale) / scale;
        const double rest = windowFrame.width() - cut;
        if (cut > 0 && rest > 0.5 && imageView) {
            // The catcher and twin give up the fading stretch at the start: a twin left there
            // would show through the fading picture.
            if (to == 0) trimCompanions(at);
            auto mask = Layer::make();
            mask->setFrame(imageView->bounds());
            auto left = Layer::make();
            left->setBackgroundColour(opaqueBlack);
            left->setFrame(Rect::make(0, 0, cut, windowFrame.height()));
            auto right = Layer::make();
            right->setBackgroundColour(opaqueBlack);
            right->setFrame(Rect::make(cut, 0, rest, windowFrame.height()));
            mask->addSublayer(left);
            mask->addSublayer(right);

            LayerTransaction transaction;
            transaction.setDisableActions(true);
            transaction.setCompletion([weak = weak_from_this(), generation, to, at, mask] {
                auto self = weak.lock();
                if (!self || self->endGeneration != generation || self->finished) return;
                self->movingEnd = nullptr;
                if (to == 0) {
                    // The window is cut first and the mask goes 0.1 s later; lifted together, the
                    // faded part could flash up at full opacity before the smaller frame takes
                    // effect.
                    self->trimEnd(at);
                    self->dropMask(mask, 0.1);
                } else {
                    self->dropMask(mask, 0);
                }
            });
            right->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, start, to, duration, timing), endKey);
            right->setOpacity(to);
            imageView->setMask(mask);
            movingEnd = right;
            return duration;
        }
    }

    // Too short, nothing to cut or no picture: the end state at once.
    auto present = imageView ? imageView->mask() : nullptr;
    // An earlier fade's completion no longer acts once the generation has moved on, so the mask it
    // left on the picture has to be dropped here.
    if (endGeneration == generation && !finished) {
        movingEnd = nullptr;
        if (to == 0) {
            trimEnd(at);
            dropMask(present, 0.1);
        } else {
            dropMask(present, 0);
        }
    }
    return 0;
}

// Only the right edge moves: a ghost from 0 to 1440 trimmed at 900 becomes 900 wide. An `at` on or
// outside the frame's edges changes nothing, so a ghost is never widened or emptied.
void ConcealGhostOverlay::trimEnd(double at) {
    if (finished) return;
    const Rect windowFrame = frame();
    if (!(at > windowFrame.minX() && at < windowFrame.maxX())) return;
    if (movingEnd || endRider) {
        // A trim overrides a fade or rider still under way, whose later step must not run on the
        // shortened ghost. `movingEnd` is cleared before `dropMask`, which does nothing while it
        // is set.
        ++endGeneration;
        movingEnd = nullptr;
        dropMask(imageView ? imageView->mask() : nullptr, 0.1);
        if (endRider) {
            endRider->removeFromSuperlayer();
            endRider = nullptr;
        }
    }
    if (auto* windows = server(); windows && window)
        windows->setFrame(window.id(), Rect::make(windowFrame.minX(), windowFrame.minY(), at - windowFrame.minX(),
                                                  windowFrame.height()));
    trimCompanionFrames(at);
}

void ConcealGhostOverlay::trimCompanions(double at) {
    const Rect windowFrame = frame();
    if (!(at > windowFrame.minX() && at < windowFrame.maxX())) return;
    trimCompanionFrames(at);
}

// The width is counted from the ghost's left edge, which a trim leaves in place, so the result is
// the same before or after the ghost's own window is cut.
void ConcealGhostOverlay::trimCompanionFrames(double at) {
    auto* windows = server();
    if (!windows) return;
    const Rect windowFrame = frame();
    const Rect trimmed =
        Rect::make(windowFrame.minX(), windowFrame.minY(), at - windowFrame.minX(), windowFrame.height());
    if (catcher) windows->setFrame(catcher->id(), trimmed);
    if (twin) {
        windows->setFrame(twin.id(), trimmed);
        // Cleared before the visibility update, which reads it, so the twin disappears now and the
        // scheduled refresh deals with its new shape.
        twinCovers = false;
        updateTwinVisibility();
        scheduleTwinRefresh();
    }
}

void ConcealGhostOverlay::dropMask(std::shared_ptr<Layer> mask, double delay) {
    if (!mask) return;
    auto step = [weak = weak_from_this(), mask] {
        auto self = weak.lock();
        // By the time a delayed step runs, a new fade may have begun or another mask may have been
        // set; both must survive.
        if (!self || self->movingEnd || !self->imageView || self->imageView->mask() != mask) return;
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        self->imageView->setMask(nullptr);
    };
    if (delay > 0)
        after(delay, std::move(step));
    else
        step();
}

// Keeps the rider and later removes it, but does not insert it into a layer tree. The companions
// are trimmed at once, the ghost itself only after the delay.
void ConcealGhostOverlay::attachEndRider(std::shared_ptr<Layer> rider, double at, double delay) {
    if (finished) {
        if (rider) rider->removeFromSuperlayer();
        return;
    }
    const auto generation = ++endGeneration;
    movingEnd = nullptr;
    dropMask(imageView ? imageView->mask() : nullptr, 0);
    if (endRider) endRider->removeFromSuperlayer();
    endRider = std::move(rider);
    trimCompanions(at);
    after(delay, [weak = weak_from_this(), generation, at] {
        auto self = weak.lock();
        if (!self || self->endGeneration != generation || self->finished) return;
        // The rider stays where it is until just after the trim.
        auto riding = std::move(self->endRider);
        // `trimEnd` removes a rider it still finds in the field and raises the generation, so the
        // field is empty before the call and `riding` alone holds the layer.
        self->endRider = nullptr;
        self->trimEnd(at);
        // The layer is held strongly here, so it is taken off even if the ghost has gone by then.
        after(0.1, [riding] {
            if (riding) riding->removeFromSuperlayer();
        });
    });
}

void ConcealGhostOverlay::insertLayerAbovePicture(std::shared_ptr<Layer> layer) {
    if (!contentLayer || !layer) return;
    LayerTransaction transaction;
    transaction.setDisableActions(true);
    // The picture can serve as a reference only while it is a direct child of the content layer;
    // otherwise the new layer goes to the back, at index 0.
    if (imageView && imageView->superlayer() == contentLayer)
        contentLayer->insertSublayer(std::move(layer), imageView);
    else
        contentLayer->insertSublayer(std::move(layer), std::size_t{0});
}

void ConcealGhostOverlay::addLayer(std::shared_ptr<Layer> layer) {
    if (!contentLayer || !layer) return;
    LayerTransaction transaction;
    transaction.setDisableActions(true);
    contentLayer->addSublayer(std::move(layer));
}

} // namespace trelis
