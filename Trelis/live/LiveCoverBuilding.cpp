// Putting a display's cover up: the one routine that builds a cover from the side's picture over a
// stretch of bar, keeps it, ends it in place or replaces it, retiring the old one just after; and
// the two rules of where a cover must end.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LivePictures.h"
#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/statusitem/StatusItemFader.h"
#include "platform/LayerDrawing.h"
#include "platform/Layers.h"
#include "platform/RunLoop.h"
#include "platform/WindowServer.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

bool near(double a, double b) { return std::abs(a - b) < 0.5; }

using livetext::whole;

void afterSeconds(double seconds, std::function<void()> step) {
    RunLoop::main().postAt(MonotonicClock::now() + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)),
                           std::move(step));
}

bool oneOf(const std::string& why, std::initializer_list<std::string_view> reasons) {
    return std::ranges::find(reasons, why) != reasons.end();
}

constexpr TimingCurve easeInOut{0.42, 0, 0.58, 1};
constexpr TimingCurve easeIn{0.55, 0, 0.8, 0.4};

// A strip of the gap's film on a new cover fades away over `duration` and is removed at its end.
void fadeGapStrip(ConcealGhostOverlay& overlay, const LiveMirror::ShownGap& gap, double duration, const TimingCurve& curve) {
    auto strip = LiveMirror::gapStripLayer(gap, overlay.frame());
    overlay.insertLayerAbovePicture(strip);
    LayerTransaction transaction;
    transaction.setDisableActions(true);
    transaction.setCompletion([strip] { strip->removeFromSuperlayer(); });
    strip->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, duration, curve), "trelisGapOut");
    strip->setOpacity(0);
}

} // namespace

std::optional<LiveMirror::MirrorShift> LiveMirror::openForHiddenBack(Side& side, ConcealGhostOverlay& fresh, double oldMinX,
                                                                     double oldMaxX) {
    const auto motion = iconsMotion(false);
    const Rect window = fresh.frame();
    if (!motion || !near(window.minX(), oldMinX) || !(window.minX() + 40 < oldMaxX) || !(oldMaxX < window.maxX() - 0.5))
        return std::nullopt;
    std::optional<ShownGap> kept;
    if (side.gapAttached && side.gap && side.gap->layer == side.gapAttached) kept = side.gap;
    const auto fadeIn = [&](double duration, const TimingCurve& curve) {
        return fresh.animateEnd(0, false, AnimationRecipe::Move::fade(duration), curve, oldMaxX, 1);
    };
    if (!motion->slide) {
        const double arrives = fadeIn(motion->duration, motion->curve);
        if (arrives > 0 && kept) fadeGapStrip(fresh, *kept, arrives, motion->curve);
        return std::nullopt;
    }
    const double from = kept ? kept->plan.run.lower - 1 : oldMaxX;
    const double until =
        side.alone && side.aloneRun && side.coverMinX + 40 < side.aloneRun->lower ? side.aloneRun->lower : window.maxX();
    auto icons = iconsLayer(side, fresh, from, until);
    if (!icons) {
        (void)fadeIn(motion->duration, easeInOut);
        if (kept) fadeGapStrip(fresh, *kept, motion->duration, easeInOut);
        return std::nullopt;
    }
    auto moving = icons;
    if (kept) {
        moving = LivePictures::iconsRider(icons, gapStripLayer(*kept, window), kept->plan.run.upper, window);
    }
    fresh.insertLayerAbovePicture(moving);
    if (side.leavingIcons) side.leavingIcons->removeFromSuperlayer();
    side.leavingIcons = moving;
    LayerTransaction transaction;
    transaction.setDisableActions(true);
    transaction.setCompletion([weak = weak_from_this(), moving, display = side.id] {
        if (auto live = weak.lock()) live->dropLeavingIcons(moving, display);
        else moving->removeFromSuperlayer();
    });
    const double x = moving->position().x;
    moving->addAnimation(LayerAnimation::basic(LayerKeyPath::positionX, x, x + motion->distance, motion->duration, motion->curve),
                         "trelisOut");
    moving->addAnimation(LayerAnimation::basic(LayerKeyPath::opacity, 1, 0, motion->duration, motion->curve), "trelisOutFade");
    moving->setOpacity(0);
    return MirrorShift{motion->duration, motion->curve};
}

std::optional<LiveMirror::ShownGap> LiveMirror::currentGap(const Side& side) const {
    const bool hiddenShows = side.showsAll || (hiddenOut && hiddenOut->displays.contains(side.id));
    if (!side.gap || !hiddenShows || !side.runEdge) return std::nullopt;
    if (std::abs(*side.runEdge - side.gap->plan.run.lower) >= 1) return std::nullopt;
    return side.gap;
}

double LiveMirror::hiddenRunStart(const Side& side, const Rect& chevron) const {
    const bool hiddenShows = side.showsAll || (hiddenOut && hiddenOut->displays.contains(side.id));
    if (hiddenShows && side.runEdge) {
        if (auto gap = currentGap(side)) return gap->plan.run.upper;
        return *side.runEdge;
    }
    return chevronOn(side, chevron);
}

bool LiveMirror::buildCover(Side& side, const std::string& why, bool fromExit, double from, double to) {
    if (!side.picture) return false;
    const std::string display = std::to_string(side.id);
    // Every way out but the end moved in place patches the strays at once rather than at the next walk.
    const auto patched = [&](bool built) {
        patchStrays(side, false);
        return built;
    };
    if (barlessDisplays.contains(side.id)) {
        if (side.cover) {
            side.cover->finish();
            side.cover.reset();
            log("livemirror: display " + display + " no cover (" + why + ") — no bar drawn there");
        }
        return patched(false);
    }
    const bool hasOverlay = side.cover && !side.cover->overlays.empty();
    if (side.showsAll && oneOf(why, {"settled", "chevron moved", "strays", "strays slid"}) && side.cover &&
        near(from, side.coverMinX) && near(to, side.coverMaxX))
        return patched(true);

    // The end moves left in place: the cover keeps its start and its window.
    if (oneOf(why, {"settled", "chevron moved", "hidden out", "strays"}) && hasOverlay && near(from, side.coverMinX) &&
        to < side.coverMaxX - 0.5 && to > side.coverMinX + 40) {
        endCoverInPlace(side, why, to);
        return true;
    }

    if (to - from < 12) {
        log("livemirror: cover on display " + display + " can't be built for " + whole(from) + ".." + whole(to) + " (" + why +
            ") — too narrow");
        return patched(false);
    }
    const double shift = side.screen.frame.maxX() - firstScreenMaxX();
    const auto pieces = BarSnapshot::cropped({*side.picture}, from - shift + 6, to - shift - 6);
    auto made = pieces.empty() ? std::nullopt : ConcealGhostOverlay::coverUnder(pieces, false, true, 3600);
    if (!made || made->overlays.empty() || !made->overlays.front()) {
        log("livemirror: cover on display " + display + " can't be built for " + whole(from) + ".." + whole(to) + " (" +
            why + "); picture " + whole(side.picture->windowFrame.minX()) + ".." + whole(side.picture->windowFrame.maxX()));
        return patched(false);
    }

    // Hidden goes back: the new cover reaches further right than the old one, and the stretch it
    // adds opens with the icons' motion.
    std::optional<MirrorShift> backShift;
    const double oldMinX = side.coverMinX;
    const double oldMaxX = side.coverMaxX;
    if (why == "hidden back" && hasOverlay && side.cover->overlays.front())
        backShift = openForHiddenBack(side, *made->overlays.front(), oldMinX, oldMaxX);

    // Install the new cover.
    const auto old = side.cover;
    // The old cover keeps a still of each mirror shown on it, as the mirrors move to the new one.
    if (old && !old->overlays.empty() && old->overlays.front()) {
        LayerTransaction transaction;
        transaction.setDisableActions(true);
        for (const auto& mirror : side.mirrors)
            if (mirror.shown && mirror.attached && !mirror.containerHidden())
                if (auto still = renderLayerImage(*mirror.container, side.screen.backingScale))
                    old->overlays.front()->addLayer(std::move(still));
        // So does the shown gap's strip, which the new cover gets at its next layout.
        if (!fromExit && side.gapAttached && !side.gapAttached->isHidden() && side.gap && side.gap->layer == side.gapAttached)
            old->overlays.front()->addLayer(gapStripLayer(*side.gap, old->overlays.front()->frame()));
    }
    side.cover = std::move(made);
    const auto& fresh = side.cover->overlays.front();
    fresh->isLiveCover = true;
    side.coverMinX = fresh->frame().minX();
    side.coverMaxX = fresh->frame().maxX();
    // Fading pictures of item buttons under the new cover go with the icons beneath it.
    if (const int faded = orderOutOverlayWindows(fresh->frame()); faded > 0)
        log("livemirror: " + std::to_string(faded) + " fading item ghost(s) under the cover go with the icons beneath it (" +
            why + ")");
    if (fresh->catcher) {
        fresh->catcher->clickHook = [weak = weak_from_this(), id = side.id](Point at, const WindowMouseEvent& event) {
            if (auto live = weak.lock(); live && live->hasSide(id)) live->routeClick(id, event, at);
        };
        auto self = hub();
        auto* server = self ? self->environment().desktop.windowServer : nullptr;
        if (pressPassesClicks && server) server->setIgnoresMouseEvents(fresh->catcher->id(), true);
    }
    if (fromExit) {
        // The icons shown on their own stay drawn on the cover that sees the exit through.
        if (side.alone && side.aloneRun) {
            auto copy = Layer::make();
            copy->setContents(side.alone->contents());
            copy->setFrame(Rect::make(side.aloneRun->lower - fresh->frame().minX(), 0, side.alone->bounds().width(),
                                      fresh->frame().height()));
            fresh->addLayer(std::move(copy));
        }
    } else {
        side.gapAttached.reset();
        // The mirrors and the icons shown on their own go onto the new cover at the next layout.
        for (auto& mirror : side.mirrors) mirror.attached = false;
        side.aloneAttached = false;
        if (why == "hidden back") layOutMirrors(side, backShift.value_or(MirrorShift{0, easeIn}), 0);
        else layOutMirrors(side);
    }
    if (why != "enter")
        log("livemirror: cover #" + std::to_string(fresh->id) + " on display " + display + " " + whole(side.coverMinX) + ".." +
            whole(side.coverMaxX) + " (" + why + ")");
    if (why != "exit") scheduleIconFilming(side, false);
    if (coverLifted) fresh->setShown(false);
    else checkCoverOrder(*fresh, "cover " + why);

    // Retire the old cover just after, under the new one (at exit, over it while the reveal fades).
    if (old && !old->overlays.empty() && old->overlays.front()) {
        const auto& previous = old->overlays.front();
        double after = 0.12;
        if (fromExit) {
            fresh->orderBelow(*previous);
            auto self = hub();
            const auto animation = self ? self->settings->revealAnimation : RevealAnimation::smooth;
            const double w = animation == RevealAnimation::instant ? 0 : animation == RevealAnimation::fade ? 0.34 : 0.24;
            after = w + 0.06;
        } else {
            previous->orderBelow(*fresh);
        }
        afterSeconds(after, [old] { old->finish(); });
    }
    return patched(true);
}

} // namespace trelis
