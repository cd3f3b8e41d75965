// Putting a display's cover up: the one routine that builds a cover from the side's picture over a
// stretch of bar, keeps it, ends it in place or replaces it, retiring the old one just after; and
// the two rules of where a cover must end.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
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

} // namespace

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
    if (barlessDisplays.contains(side.id)) {
        if (side.cover) {
            side.cover->finish();
            side.cover.reset();
            log("livemirror: display " + display + " no cover (" + why + ") — no bar drawn there");
        }
        return false;
    }
    const bool hasOverlay = side.cover && !side.cover->overlays.empty();
    if (side.showsAll && oneOf(why, {"settled", "chevron moved", "strays", "strays slid"}) && side.cover &&
        near(from, side.coverMinX) && near(to, side.coverMaxX))
        return true;

    // The end moves left in place: the cover keeps its start and its window.
    if (oneOf(why, {"settled", "chevron moved", "hidden out", "strays"}) && hasOverlay && near(from, side.coverMinX) &&
        to < side.coverMaxX - 0.5 && to > side.coverMinX + 40) {
        const auto& first = side.cover->overlays.front();
        first->trimEnd(to);
        side.coverMaxX = first->frame().maxX();
        side.endArrives.reset();
        layOutMirrors(side);
        if (why != "enter")
            log("livemirror: cover #" + std::to_string(first->id) + " on display " + display + " " + whole(side.coverMinX) +
                ".." + whole(side.coverMaxX) + " (" + why + ", ended in place)");
        return true;
    }

    if (to - from < 12) {
        log("livemirror: cover on display " + display + " can't be built for " + whole(from) + ".." + whole(to) + " (" + why +
            ") — too narrow");
        return false;
    }
    const double shift = side.screen.frame.maxX() - firstScreenMaxX();
    const auto pieces = BarSnapshot::cropped({*side.picture}, from - shift + 6, to - shift - 6);
    auto made = pieces.empty() ? std::nullopt : ConcealGhostOverlay::coverUnder(pieces, false, true, 3600);
    if (!made || made->overlays.empty() || !made->overlays.front()) {
        log("livemirror: cover on display " + display + " can't be built for " + whole(from) + ".." + whole(to) + " (" +
            why + "); picture " + whole(side.picture->windowFrame.minX()) + ".." + whole(side.picture->windowFrame.maxX()));
        return false;
    }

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
    }
    side.cover = std::move(made);
    const auto& fresh = side.cover->overlays.front();
    fresh->isLiveCover = true;
    side.coverMinX = fresh->frame().minX();
    side.coverMaxX = fresh->frame().maxX();
    if (fresh->catcher) {
        fresh->catcher->clickHook = [weak = weak_from_this(), id = side.id](Point at, const WindowMouseEvent& event) {
            if (auto live = weak.lock(); live && live->hasSide(id)) live->routeClick(id, event, at);
        };
        auto self = hub();
        auto* server = self ? self->environment().desktop.windowServer : nullptr;
        if (pressPassesClicks && server) server->setIgnoresMouseEvents(fresh->catcher->id(), true);
    }
    side.gapAttached.reset();
    // The mirrors and the icons shown on their own go onto the new cover at the next layout.
    for (auto& mirror : side.mirrors) mirror.attached = false;
    side.aloneAttached = false;
    layOutMirrors(side);
    if (why != "enter")
        log("livemirror: cover #" + std::to_string(fresh->id) + " on display " + display + " " + whole(side.coverMinX) + ".." +
            whole(side.coverMaxX) + " (" + why + ")");
    if (coverLifted) fresh->setShown(false);
    else (void)fresh->orderOverBar();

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
    return true;
}

} // namespace trelis
