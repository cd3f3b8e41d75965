// Laying, renewing and taking down the held covers: one picture of each held display's bare bar
// (kept, cut from the idle picture, or captured), shown over the run where revealed icons appear.

#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/transitions/HeldBarRules.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;

namespace {

using CoverMove = AnimationRecipe::Move;
using Run = TransitionCoordinator::Run;
using bararithmetic::whole;

// A fade keeps its own duration, while a slide becomes a fade capped at 0.3: a slide of 0.5 fades
// for 0.3, one of 0.2 for 0.2. A pop ends the set without a fade.
void takeDown(const TransitionCoordinator::GhostSet& set, const CoverMove& exit) {
    switch (exit.kind) {
    case CoverMove::Kind::fade: set.fadeOut(exit.duration); break;
    // A held cover never slides: it fades, and never for long.
    case CoverMove::Kind::slide: set.fadeOut(std::min(exit.duration, 0.3)); break;
    case CoverMove::Kind::pop: set.finish(); break;
    }
}

// The display whose screen holds the centre of a picture's window frame.
std::optional<std::uint32_t> displayOf(const Rect& frame, const std::vector<Screen>& screens) {
    for (const auto& screen : screens)
        if (screen.frame.contains({frame.midX(), frame.midY()})) return screen.screenNumber;
    // A centre on no screen gives nullopt, and the callers then leave that picture out.
    return std::nullopt;
}

// An unavailable window list counts as closed. The owner's process ID is tried first when the
// service supplies one, and the owner name also matches, so a missing ID does not hide an open
// panel.
bool notificationCenterOpen(const std::optional<std::vector<WindowInfo>>& windowList) {
    if (!windowList) return false;
    const auto& services = ConcealGhostOverlay::services;
    const auto centrePID = services.notificationCenterPID ? services.notificationCenterPID() : std::nullopt;
    return std::ranges::any_of(*windowList, [&](const WindowInfo& window) {
        if (centrePID && window.ownerPID == centrePID) return true;
        return window.ownerName && *window.ownerName == "Notification Center";
    });
}

// The run less the holes, each hole widened by 6 pt; pieces of 8 pt or less are left out.
std::vector<Run> pieces(const Run& run, const std::vector<Run>& holes) {
    // Holes must come in ascending order, since start only moves right; overlapping ones are fine.
    // A run of 100..200 with a hole at 140..150 gives 100..134 and 156..200. A hole at 105..120
    // gives only 126..200, because nothing usable is left before it.
    std::vector<Run> out;
    double start = run.lowerBound;
    for (const auto& hole : holes) {
        const double end = std::min(hole.lowerBound - 6, run.upperBound);
        if (end - start > 8) out.push_back({start, end});
        start = std::max(start, hole.upperBound + 6);
    }
    if (run.upperBound - start > 8) out.push_back({start, run.upperBound});
    return out;
}

} // namespace

// Crops each picture to a horizontal span given in the first screen's coordinates. Pictures
// without an image, without a matching screen or outside the span are left out, so the result can
// be shorter than the input and its indexes need not match.
std::vector<TransitionCoordinator::BarSnapshot> TransitionCoordinator::cutToSpan(
    const std::vector<BarSnapshot>& pictures, double minX, double maxX) {
    std::vector<BarSnapshot> cut;
    const auto* displays = ConcealGhostOverlay::services.desktop.displays;
    if (!(maxX - minX > 8) || !displays) return cut;
    const auto screens = displays->screens();
    if (screens.empty()) return cut;
    for (const auto& picture : pictures) {
        const Rect& frame = picture.windowFrame;
        if (!picture.image || !(frame.width() > 0)) continue;
        auto screen = std::ranges::find_if(
            screens, [&](const Screen& each) { return bararithmetic::intersects(each.frame, frame); });
        if (screen == screens.end()) continue;
        // The span is carried to another screen by its distance from the right edge. If the first
        // screen ends at 1440 and this one at 3360, the shift is 1920 and a span of 1000..1200
        // becomes 2920..3120.
        const double shift = screen->frame.maxX() - screens.front().frame.maxX();
        const double from = std::max(minX + shift, frame.minX());
        const double to = std::min(maxX + shift, frame.maxX());
        const double scale = bararithmetic::pixelsPerPoint(picture.image->width, frame.width());
        auto column = [&](double x) {
            return static_cast<int>(std::clamp<std::int64_t>(bararithmetic::rounded((x - frame.minX()) * scale), 0,
                                                             picture.image->width));
        };
        // The clamp in column keeps both ends inside the image, so the crop never reads past its
        // width; a span that falls to no whole pixel column is skipped just below.
        const int lo = column(from);
        const int hi = column(to);
        if (hi <= lo) continue;
        Bitmap part = picture.image->cropped(lo, 0, hi - lo, picture.image->height);
        if (part.isEmpty()) continue;
        // The frame is worked out again from the whole pixel columns, not from the requested span,
        // so image and frame agree exactly. At scale 2 with frame.minX() 0, columns 201 to 401
        // give a frame 100 pt wide starting at 100.5.
        cut.push_back({std::make_shared<const Bitmap>(std::move(part)),
                       Rect::make(frame.minX() + lo / scale, frame.minY(), (hi - lo) / scale, frame.height()),
                       picture.takenAt});
    }
    return cut;
}

// Makes the held covers match the wanted displays: takes down the others, renews those whose run,
// holes or picture no longer fit, and leaves the rest alone. A missing picture comes from the idle
// picture if that still fits, otherwise from a capture, which is the one place this coroutine
// suspends.
Task<void> TransitionCoordinator::keepHeldBarsConcealed(std::set<DisplayID> wanted, AnimationRecipe::Move exit,
                                                        AnimationRecipe::Move entrance) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) co_return;
    auto& held = heldBars.held;
    // Stored before the capture can suspend, so the laying loop below follows the newest call's
    // wish and not this call's argument.
    heldBars.heldWant = wanted;

    const auto span = stripRect();
    // Without a strip or a wanted display, every cover goes and the shown state is cleared with
    // them.
    if (!span || wanted.empty()) {
        for (const auto& [display, set] : held) {
            takeDown(set, exit);
            hub->log("held: lifted " + set.idList() + " on display " + std::to_string(display));
        }
        held.clear();
        heldBars.clearShown();
        co_return;
    }
    for (auto display : liveHeldDisplays()) {
        if (wanted.contains(display)) continue;
        auto entry = held.extract(display);
        takeDown(entry.mapped(), exit);
        hub->log("held: lifted " + entry.mapped().idList() + " on display " + std::to_string(display));
    }

    auto* windows = hub->environment().desktop.windows;
    const auto windowList = windows ? windows->onScreenWindows() : std::nullopt;
    // The kept pictures are valid for one run and one backdrop. When they no longer fit they are
    // dropped together, and the new run and backdrop are recorded for the pictures stored next.
    if (!heldPicturesStill(windowList, *span)) {
        heldPictures.heldPictures.clear();
        heldPictures.heldPicturesRun = *span;
        heldPictures.heldPicturesBackdrop = heldbars::backdropKey(*span, windowList);
    }
    if (!heldPictures.heldPicturesRun) co_return;
    const Run picturesRun = *heldPictures.heldPicturesRun;
    // The pictures span picturesRun, while the cover may need only a part of it; run is the part
    // to be shown.
    const auto covered = heldbars::coveredRun(*span, picturesRun);
    if (!covered) co_return;
    const Run run = *covered;

    const auto holes = heldPlan(run);
    const auto live = liveHeldDisplays();
    // A display needs a new cover if it has no live one, has no kept picture, or the run or holes
    // differ from those last shown. The run and holes are shared by all displays, so a change in
    // either renews every wanted one.
    std::set<DisplayID> needs;
    for (auto display : wanted)
        if (!live.contains(display) || !heldPictures.heldPictures.contains(display) || heldBars.heldShownRun != run ||
            heldBars.heldShownHoles != holes)
            needs.insert(display);
    // Done before the early return below, so covers that need no renewal also get the longer
    // safety time while the bar is anchored.
    if (anchor.anchored)
        for (const auto& [display, set] : held) set.setSafetyEnd(86'400);
    if (needs.empty()) co_return;

    std::string source = "kept pictures";
    const auto screens = screensNow();
    // Evaluated afresh at each step, so the capture is asked only for displays the idle picture
    // did not fill.
    auto missing = [&] {
        std::set<DisplayID> out;
        for (auto display : needs)
            if (!heldPictures.heldPictures.contains(display)) out.insert(display);
        return out;
    };
    // Pictures are cut to the whole picturesRun, not to the run shown now, so a later call with
    // other holes can cut from them again without a capture.
    auto store = [&](const std::vector<BarSnapshot>& pictures) {
        for (const auto& cut : cutToSpan(pictures, picturesRun.lowerBound, picturesRun.upperBound))
            if (auto display = displayOf(cut.windowFrame, screens))
                heldPictures.heldPictures.insert_or_assign(*display, cut);
    };

    const auto& idle = revealCover.revealCoverSnapshot;
    if (auto wanting = missing(); !wanting.empty() && !idle.empty()) {
        // The first picture's time stands for the whole set, which must be under 900 s old. Its
        // backdrop and Notification Center state must also match the present, or the cover would
        // differ from the bar around it.
        const bool fresh = WallClock::now() - idle.front().takenAt < 900s;
        if (fresh && revealCover.revealCoverBackdrop == heldPictures.heldPicturesBackdrop &&
            revealCover.revealCoverUnderPanel == notificationCenterOpen(windowList)) {
            std::vector<BarSnapshot> onMissing;
            for (const auto& picture : idle)
                if (auto display = displayOf(picture.windowFrame, screens); display && wanting.contains(*display))
                    onMissing.push_back(picture);
            store(onMissing);
            source = "the idle picture";
        }
    }
    if (auto wanting = missing(); !wanting.empty()) {
        // The height comes from the last concealed strip, then from the live geometry, and is 24
        // if neither is known.
        double barHeight = 24;
        if (const auto& strip = revealCover.lastConcealedStripRect)
            barHeight = strip->maxY();
        else if (auto geometry = stripGeometry())
            barHeight = geometry->maxY();
        // Other calls can run during the capture. The epoch and the run are compared afterwards to
        // tell whether the pictures still belong to the present state.
        const auto epoch = heldBars.heldDropEpoch;
        ++heldPictures.heldCapturesInFlight;
        ConcealGhostOverlay::CaptureRequest request;
        request.zone =
            Rect::make(picturesRun.lowerBound, 0, picturesRun.upperBound - picturesRun.lowerBound, barHeight);
        request.displays = std::set<std::uint32_t>(wanting.begin(), wanting.end());
        request.bare = true;
        auto capture = ConcealGhostOverlay::captureBar(request);
        const auto captured = co_await std::move(capture);
        heldPictures.heldCapturesInFlight = std::max(0, heldPictures.heldCapturesInFlight - 1);
        // An overtaken capture stores nothing and leaves heldShownRun and heldShownHoles as they
        // are, so it cannot overwrite what a newer call has set.
        if (epoch != heldBars.heldDropEpoch || heldPictures.heldPicturesRun != picturesRun) {
            hub->log("held: overtaken during the capture — pictures dropped");
            co_return;
        }
        store(captured);
        source = "a capture of the bare bar";
    }

    // Recorded even if a display ends up with no picture below; the missing picture alone makes
    // the next call count that display as needing a cover.
    heldBars.heldShownRun = run;
    heldBars.heldShownHoles = holes;
    const auto shownPieces = pieces(run, holes);
    auto* server = hub->environment().desktop.windowServer;
    const double safety = anchor.anchored ? 86'400 : 600;
    for (auto display : needs) {
        auto picture = heldPictures.heldPictures.find(display);
        // A display may have been dropped from heldWant during the capture, or the capture may
        // have brought nothing for it. Either way no new cover is laid there.
        if (!heldBars.heldWant.contains(display) || picture == heldPictures.heldPictures.end()) continue;
        std::vector<BarSnapshot> shown;
        // The kept picture already fits when the whole run is shown without holes. Otherwise each
        // piece is cut separately, and front() is enough because one input picture gives at most
        // one cut.
        if (run == picturesRun && holes.empty()) {
            shown.push_back(picture->second);
        } else {
            for (const auto& piece : shownPieces)
                if (auto cut = cutToSpan({picture->second}, piece.lowerBound, piece.upperBound); !cut.empty())
                    shown.push_back(cut.front());
        }
        // Only a display without a live cover gets the entrance; a replacement appears without
        // one, since the old cover is still in place.
        const bool animateIn = entrance.kind != CoverMove::Kind::pop && !liveHeldDisplays().contains(display);
        auto cover = ConcealGhostOverlay::coverUnder(shown, animateIn, true, safety);
        if (!cover || cover->overlays.empty()) continue;
        for (const auto& ghost : cover->overlays) {
            if (animateIn) ghost->slide(entrance, true);
            // With heldPassClicks set, the cover's catcher window ignores the mouse, so it does
            // not take the clicks.
            if (heldBars.heldPassClicks && ghost->catcher && server)
                server->setIgnoresMouseEvents(ghost->catcher->id(), true);
        }
        if (auto old = held.extract(display); !old.empty()) {
            // The new cover is up before the old one goes, so the bar never shows between them.
            spawnDetached(RunLoop::main(), [set = std::move(old.mapped())]() -> Task<void> {
                (void)co_await sleepFor(50ms);
                // The task owns the old set, so held can take the new one at once without ending
                // the old one early.
                set.finish();
            });
        }
        held.insert_or_assign(display, std::move(*cover));
    }

    std::vector<std::string> holeTexts;
    for (const auto& hole : holes) holeTexts.push_back(spanText(hole));
    const auto& strip = revealCover.lastConcealedStripRect;
    const auto geometry = stripGeometry();
    const auto chevron = chevronMinX();
    hub->log("held: display(s) " + heldbars::displayList(needs) + " kept concealed — run " + whole(run.lowerBound) +
             ".." + whole(run.upperBound) + " of " + whole(picturesRun.lowerBound) + ".." +
             whole(picturesRun.upperBound) + " from " + source + " (strip " + (strip ? spanText(*strip, "..") : "-") +
             ", live " + (geometry ? spanText(*geometry, "..") : "-") + ", chevron " +
             (chevron ? whole(*chevron) : "-") + ")" +
             (holeTexts.empty() ? "" : ", in sight " + heldbars::joined(holeTexts)));
}

} // namespace trelis
