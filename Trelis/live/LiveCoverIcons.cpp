// Pictures of the Hidden icons under a cover. While live mode runs the concealing assertion is down,
// so the Hidden icons stand on the real bar beneath the cover, which still shows the bar as it was
// concealed. When Hidden comes out on a display with the smooth reveal animation, the cover's end
// moves back and a picture of those icons slides in with it; this keeps that picture per display,
// films it again when it went stale, and serves the stretch the cover building asks for.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;
using livetext::whole;

namespace {

Duration secondsOf(double seconds) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)); }

const char* flag(bool value) { return value ? "true" : "false"; }

// Halves away from zero.
long long roundedAway(double value) { return std::llround(value); }

} // namespace

// Gate for filming the gap on a display whose Hidden icons are in. filmGapIfReady asks it again
// after each suspension, because any of these flags may flip meanwhile. Displays with showsAll are
// refused here; patchStrays starts their gap film itself.
bool LiveMirror::mayFilmGap(const Side& side) const {
    if (side.showsAll) return false;
    if (hiddenOut && hiddenOut->displays.contains(side.id)) return false;
    if (!isActive || !assertionDropped || entering || exiting || handingOver || coverLifted) return false;
    return side.cover && side.gapWanted && !side.gapFilming && !side.gap;
}

void LiveMirror::scheduleIconFilming(Side& side, bool out) {
    // A filming past its wait is not interrupted: the new request is dropped, not queued.
    if (side.filming) return;
    // Replacing the handle cancels the filming that waited: requests within 1.2 s make one.
    side.iconsTask = spawn(RunLoop::main(), [weak = weak_from_this(), display = side.id, out] {
        // The task gets a weak pointer and the display's id, not the Side, since the mirror or the
        // side may be gone when the pause ends.
        return iconFilmingTask(weak, display, out);
    });
}

Task<void> LiveMirror::iconFilmingTask(std::weak_ptr<LiveMirror> weak, DisplayID display, bool out) {
    // A cancelled pause does not end the task by itself: the check after it does.
    if (!out) (void)co_await sleepFor(1200ms);
    if (isCancelled()) co_return;
    auto live = weak.lock();
    if (!live) co_return;
    auto* side = live->side(display);
    if (!side) co_return;
    // Set only after the pause, so a waiting request can still be replaced while a running one
    // turns newcomers away.
    side->filming = true;
    co_await live->filmIcons(display, out);
    // Looked up afresh, because the sides may have changed while filmIcons was suspended. Its
    // early returns come back here too, so giving up also clears the flag.
    if (auto* still = live->side(display)) still->filming = false;
    co_await live->filmGapIfReady(display);
}

// Walks the bar for fresh positions, captures it with and without icons, checks that the « stood
// still meanwhile, and stores the difference with the positions it belongs to. With out set, it
// films although Hidden is out on this display.
Task<void> LiveMirror::filmIcons(DisplayID display, bool out) {
    // Keeps the mirror alive across the suspensions below; the lambda also reads members through
    // this.
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s) co_return;
    // Only the smooth animation uses this picture, so the other settings skip the captures.
    // Without a hub the filming goes on.
    if (auto app = hub(); app && app->settings->revealAnimation != RevealAnimation::smooth) co_return;
    auto hiddenOutHere = [&] { return hiddenOut && hiddenOut->displays.contains(display); };
    if (s->showsAll || (!out && hiddenOutHere())) co_return;
    const std::string line = "livemirror: display " + std::to_string(display) + " ";
    if (!isActive || !assertionDropped || entering || exiting || handingOver || missionControlUp || coverLifted ||
        !s->picture) {
        log(line + "icons under the cover not filmed — active " + flag(isActive) + ", assertion down " +
            flag(assertionDropped) + ", entering " + flag(entering) + ", exiting " + flag(exiting) + ", handing over " +
            flag(handingOver) + ", Mission Control " + flag(missionControlUp) + ", lifted " + flag(coverLifted));
        co_return;
    }
    // Taken before the first suspension, so a backdrop change during the walk or the captures
    // shows as a mismatch further down.
    const int generation = backdropGeneration;
    const auto index = static_cast<std::size_t>(s - sides.data());
    co_await walk(index, true, true);
    s = side(display);
    // The walk suspended, so the side and the mode's state are checked again, and the walk must
    // have left an edge to measure from.
    if (isCancelled() || !s || !isActive || exiting || handingOver || (!out && hiddenOutHere()) || !s->runEdge) co_return;
    const double edge = *s->runEdge;
    const auto first = chevronFrame();
    if (!first) co_return;
    const double x0 = first->minX();
    const auto spans = strayPatchSpans(s->alwaysDrawn, edge);
    // A picture filmed with Hidden in, under 5 s old and of the same backdrop is kept if the
    // distance from edge to « is unchanged. Positions may differ, as iconsLayer shifts the
    // picture: edge 1200 with « 1300 still matches 1170 with 1270.
    if (const auto& icons = s->icons; icons && !icons->out && icons->generation == generation &&
                                      std::abs((icons->edge - icons->chevron) - (edge - x0)) < 0.5 &&
                                      WallClock::now() - icons->picture.takenAt < 5s)
        co_return;
    if (!s->picture) co_return;

    // With this display's right edge at 3360 and the first screen's at 1440, shift is 1920, so a
    // picture frame starting at 2400 gives a zone starting at 480.
    const double shift = s->screen.frame.maxX() - firstScreenMaxX();
    const Rect zone = Rect::make(s->picture->windowFrame.minX() - shift, 0, s->picture->windowFrame.width(), 40);
    // Our own windows are left out because the cover lies over the very icons to be filmed.
    auto strip = [&] {
        return ConcealGhostOverlay::captureBar(
            {.zone = zone, .leaveOutOwnWindows = true, .displays = std::set<DisplayID>{display}, .forLiveMode = true});
    };
    auto strips = co_await strip();
    auto bareStill = ConcealGhostOverlay::captureBar(
        {.zone = zone, .displays = std::set<DisplayID>{display}, .bare = true, .forLiveMode = true});
    // The pause that follows gives the bar time to react to the capture before the « is read a
    // second time.
    auto bare = co_await std::move(bareStill);
    (void)co_await sleepFor(350ms);

    double moved = 0;
    double chevron = x0;
    if (const auto second = chevronFrame(); second && std::abs(second->minX() - x0) > 0.5) {
        // The screen-capture indicator came into the bar and pushed the icons along: once they
        // stand still again they are filmed where they now are.
        const double x1 = second->minX();
        // Only the strip with the icons is taken again; the bare one is reused.
        strips = co_await strip();
        const auto third = chevronFrame();
        // Two readings in a row must agree within half a point. Giving up here leaves an earlier
        // picture in place, and iconsLayer judges whether it still fits.
        if (!third || std::abs(third->minX() - x1) >= 0.5) {
            log(line + "icons under the cover not filmed — the « was still moving (" + whole(x0) + " → " + whole(x1) + ")");
            co_return;
        }
        log(line + "the « moved " + whole(x0) + " → " + whole(x1) + " with the film (capture indicator) — icons filmed again");
        // The edge and the stray spans were measured before the push, so they move by the same
        // amount: « from 1300 to 1270 gives -30, and an edge of 1200 is stored as 1170.
        moved = x1 - x0;
        chevron = x1;
    }

    s = side(display);
    std::optional<std::vector<BarSnapshot>> cuts;
    // If anything changed during the captures, cuts stays empty and the branch below reports that
    // there is no picture.
    if (!isCancelled() && s && isActive && assertionDropped && !exiting && !handingOver && !missionControlUp &&
        backdropGeneration == generation)
        cuts = ConcealGhostOverlay::cutOut(strips, bare, {}, std::nullopt);
    if (!s) co_return;
    if (!cuts || cuts->empty() || !cuts->front().image) {
        log(line + "has no picture of the icons under its cover (" + std::to_string(strips.size()) + " strip, " +
            std::to_string(bare.size()) + " bare) — Smooth fades until one is taken");
        co_return;
    }
    std::vector<ConcealGhostOverlay::ClearSpan> strays;
    for (const auto& span : spans) strays.push_back({span.lower + moved, span.upper + moved});
    // Always Hidden icons drawn past the edge are wiped from the picture, or they would slide in
    // together with the Hidden ones.
    const auto picture = ConcealGhostOverlay::clearingRects(cuts->front(), strays);
    s->icons = IconsPicture{picture, edge + moved, chevron, generation, out};
    log(line + "icons under the cover filmed " + whole(picture.windowFrame.minX()) + ".." +
        whole(picture.windowFrame.maxX()) + ", Hidden from " + whole(edge + moved) + ", « at " + whole(chevron) +
        (out ? " (Hidden out)" : ""));
}

// Walks up to twice until the planned gap is steady, then hands the plan to a detached film. If it
// is still unsteady, nothing is filmed until a later call.
Task<void> LiveMirror::filmGapIfReady(DisplayID display) {
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s || !mayFilmGap(*s)) co_return;
    auto steady = [&](const Side& side) { return side.gapWanted && gapIsSteady(side, *side.gapWanted); };
    if (!steady(*s)) {
        for (int walkCount = 0; walkCount < 2; ++walkCount) {
            // Keeps walks at least about a second apart: a walk 0.3 s old means a wait of 0.75 s.
            const double age = livetext::seconds(WallClock::now() - s->walkedAt);
            // A cancelled pause goes on: the checks after it decide.
            if (age < 1) (void)co_await sleepFor(secondsOf(1 - age + 0.05));
            s = side(display);
            if (isCancelled() || !s || !mayFilmGap(*s)) co_return;
            co_await walk(static_cast<std::size_t>(s - sides.data()), true, true);
            s = side(display);
            if (isCancelled() || !s || !mayFilmGap(*s)) co_return;
            if (steady(*s)) break;
        }
    }
    // The plan must also agree with the latest walk: its run has to start within one point of the
    // measured edge.
    if (!steady(*s) || !s->runEdge || std::abs(*s->runEdge - s->gapWanted->run.lower) >= 1) co_return;
    // Set before the task is spawned, so mayFilmGap refuses a second film from here on. The task
    // gets its own copy of the plan, which later walks cannot alter.
    s->gapFilming = true;
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), display, plan = *s->gapWanted] {
        return filmGap(weak, display, plan);
    });
}

// Cuts the stretch from..to, given in today's positions, out of the stored picture and places it
// in the cover's window. Null means there is no usable picture.
std::shared_ptr<Layer> LiveMirror::iconsLayer(Side& side, const ConcealGhostOverlay& cover, double from, double to) {
    if (!side.icons) return nullptr;
    const auto chevron = chevronFrame();
    if (!chevron) return nullptr;
    const auto& icons = *side.icons;
    const double c = chevron->minX();
    // How far the « has moved since the film. Today's position minus d is the place in the
    // picture: with « 1300 then and 1270 now, 1169 is looked up at 1199.
    const double d = c - icons.chevron;
    const Rect& frame = icons.picture.windowFrame;
    // The cover ends one point left of the first Hidden icon, so from should be near edge + d - 1:
    // edge 1200 and d -30 expect 1169, and 1171 is already stale. The stretch must also lie within
    // the picture and be wider than 8 points. The width test guards the division below.
    const bool stale = icons.generation != backdropGeneration || std::abs(icons.edge + d - 1 - from) >= 1.5 ||
                       frame.minX() > from - d || to - d > frame.maxX() + 1 || to - from <= 8 || frame.width() <= 0;
    if (stale) {
        log("livemirror: display " + std::to_string(side.id) + " picture of the icons is stale (Hidden from " +
            whole(icons.edge) + ", « " + whole(icons.chevron) + " → " + whole(c) + ", wanted " + whole(from) + ".." +
            whole(to) + ") — this one fades");
        // Dropped, so the next filming cannot take it for a recent picture and skip its work.
        side.icons.reset();
        return nullptr;
    }
    const auto& image = icons.picture.image;
    if (!image || image->width <= 0) return nullptr;
    // Pixels per point. At 2 with the frame starting at 1000, the stretch 1169..1270 with d -30
    // becomes pixels 398..600. The right end is capped because the check above lets it overshoot
    // by a point.
    const double s = image->width / frame.width();
    const long long left = roundedAway(s * (from - d - frame.minX()));
    const long long right = std::min<long long>(roundedAway(s * (to - d - frame.minX())), image->width);
    const long long width = right - left;
    if (width <= 8 || left < 0) return nullptr;
    auto part = image->cropped(static_cast<int>(left), 0, static_cast<int>(width), image->height);
    if (part.isEmpty()) return nullptr;
    // The layer is placed from the rounded pixel edges, not from the requested points, so the cut
    // piece is not stretched.
    const Rect window = cover.frame();
    auto layer = Layer::make();
    layer->name = "icons under the cover";
    layer->setContents(std::make_shared<const Bitmap>(std::move(part)));
    // Layers place their frames from the window's top.
    layer->setFrame(Rect::make(d + static_cast<double>(left) / s + frame.minX() - window.minX(), window.maxY() - frame.maxY(),
                               static_cast<double>(width) / s, frame.height()));
    return layer;
}

std::optional<LiveMirror::IconsMotion> LiveMirror::iconsMotion(bool out) const {
    static const TimingCurve easeOut{0.16, 1, 0.3, 1};
    static const TimingCurve easeIn{0.55, 0, 0.8, 0.4};
    static const TimingCurve easeInOut{0.42, 0, 0.58, 1};
    if (coverLifted) return std::nullopt;
    const auto app = hub();
    const auto animation = app ? app->settings->revealAnimation : RevealAnimation::smooth;
    if (animation == RevealAnimation::instant) return std::nullopt;
    if (animation == RevealAnimation::fade) return IconsMotion{false, 0, out ? 0.26 : 0.34, easeInOut};
    return out ? IconsMotion{true, 96, 0.32, easeOut} : IconsMotion{true, 64, 0.24, easeIn};
}

void LiveMirror::dropLeavingIcons(const std::shared_ptr<Layer>& layer, DisplayID display) {
    if (layer) layer->removeFromSuperlayer();
    // Cleared only if it is still this layer; a newer one that took its place stays. The layer is
    // removed even when the display is gone.
    if (auto* s = side(display); s && s->leavingIcons == layer) s->leavingIcons.reset();
}

// Replaces the display's picture with a bare capture of the same zone. If the capture yields
// nothing, the previous picture and its time stay untouched.
Task<void> LiveMirror::standInPicture(DisplayID display) {
    auto keep = shared_from_this();
    auto* s = side(display);
    if (!s || !s->picture) co_return;
    const double shift = s->screen.frame.maxX() - firstScreenMaxX();
    const Rect zone = Rect::make(s->picture->windowFrame.minX() - shift, 0, s->picture->windowFrame.width(), 40);
    auto bareStill = ConcealGhostOverlay::captureBar(
        {.zone = zone, .displays = std::set<DisplayID>{display}, .bare = true, .forLiveMode = true});
    auto pictures = co_await std::move(bareStill);
    s = side(display);
    if (!s) co_return;
    const std::string line = "livemirror: display " + std::to_string(display) + " ";
    if (pictures.empty()) {
        log(line + "has no stand-in picture — the old cover stays up for the retake");
        co_return;
    }
    s->picture = pictures.front();
    // patchStrays compares this time with the one its patch was cut at, so a new value makes it
    // cut the patch again.
    s->pictureAt = WallClock::now();
    s->pictureGeneration = backdropGeneration;
    log(line + "stand-in picture " + whole(s->picture->windowFrame.minX()) + ".." + whole(s->picture->windowFrame.maxX()));
}

} // namespace trelis
