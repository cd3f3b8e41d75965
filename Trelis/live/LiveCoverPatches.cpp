// Patches over Always Hidden icons that the system draws right of a cover's end: small ghost
// windows showing the matching spans of the bar's picture, so the bar there looks as it did while
// concealed. The same run carries out what a walk asked of a shown gap and tells the section
// grouper which Always Hidden icons came out of place.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/live/LiveMirrorText.h"
#include "platform/RunLoop.h"
#include "platform/WindowServer.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using livetext::whole;

namespace {

// A patch narrower than this would not hide an icon's shadow and antialiased edge.
constexpr double minimumPatchWidth = 24;

void afterDelay(double seconds, std::function<void()> step) {
    RunLoop::main().postAt(MonotonicClock::now() + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)),
                           std::move(step));
}

std::string spansText(const std::vector<LiveMirror::ClosedSpan>& spans) {
    std::string text;
    for (const auto& span : spans) text += (text.empty() ? "" : ", ") + whole(span.lower) + ".." + whole(span.upper);
    return text;
}

} // namespace

std::vector<LiveMirror::ClosedSpan> LiveMirror::strayPatchSpans(const std::vector<Rect>& drawn, double coverMaxX) {
    std::vector<Rect> past;
    for (const auto& frame : drawn)
        if (frame.maxX() > coverMaxX + 4) past.push_back(frame);
    std::ranges::sort(past, {}, [](const Rect& frame) { return frame.minX(); });
    std::vector<ClosedSpan> spans;
    for (const auto& frame : past) {
        if (!spans.empty() && frame.minX() < spans.back().upper + 2)
            spans.back().upper = std::max(spans.back().upper, frame.maxX());
        else
            spans.push_back({frame.minX(), frame.maxX()});
    }
    for (auto& span : spans)
        if (const double missing = minimumPatchWidth - (span.upper - span.lower); missing > 0) {
            span.lower -= missing / 2;
            span.upper += missing / 2;
        }
    return spans;
}

void LiveMirror::patchStrays(Side& side, bool force) {
    if (!force && (exiting || handingOver)) return;
    if (std::ranges::none_of(sides, [&](const Side& s) { return &s == &side; })) return;
    const bool hiddenShows = side.cover && assertionDropped &&
                             (side.showsAll || (hiddenOut && hiddenOut->displays.contains(side.id)));
    const std::string display = std::to_string(side.id);

    // What the last walk asked of a shown gap.
    if (side.gapShrink) {
        side.gapShrink = false;
        side.gapMoved = false;
        if (hiddenShows && !force && lastChevron) {
            const double end = hiddenRunStart(side, *lastChevron) - 1;
            if (side.coverMaxX > end + 0.5) {
                buildCover(side, "strays", false, side.coverMinX, end);
                return;
            }
        }
    } else if (side.gapMoved) {
        side.gapMoved = false;
        if (hiddenShows && !force && !entering && currentGap(side) && lastChevron) {
            if (std::abs(side.coverMaxX - (hiddenRunStart(side, *lastChevron) - 1)) < 0.5) layOutMirrors(side);
            else if (closeGap(side, false)) return;
        }
    }

    std::vector<ClosedSpan> spans = hiddenShows ? strayPatchSpans(side.alwaysDrawn, side.coverMaxX) : std::vector<ClosedSpan>{};
    if (hiddenShows && !entering && side.toldWalk != side.walks && side.drawnHiddenEdge) {
        side.toldWalk = side.walks;
        if (auto self = hub()) self->grouper().noteLiveModeSightings(strayIDs(side, *side.drawnHiddenEdge), side.id);
    }
    // A steady plan on a display that shows all its icons is filmed; the patch stands meanwhile.
    if (hiddenShows && side.showsAll && !force && !retaking && !entering && !side.gap && side.gapWanted &&
        gapIsSteady(side, *side.gapWanted) && side.runEdge && std::abs(*side.runEdge - side.gapWanted->run.lower) < 1) {
        side.gapFilming = true;
        spawnDetached(RunLoop::main(), [weak = weak_from_this(), id = side.id, plan = *side.gapWanted] {
            return filmGap(weak, id, plan);
        });
    }

    // The pieces of the picture, placed from this display onto the picture's.
    const auto all = screens();
    const double shift = side.screen.frame.maxX() - (all.empty() ? 0 : all.front().frame.maxX());
    std::vector<BarSnapshot> pieces;
    if (side.picture)
        for (const auto& span : spans)
            for (auto& piece : BarSnapshot::cropped({*side.picture}, span.lower - shift + 6, span.upper - shift - 6))
                pieces.push_back(std::move(piece));
    const std::string text = spansText(spans);
    if (spans.size() > pieces.size() && text != side.strayNote)
        log("livemirror: display " + display + " Always Hidden past the cover's end " + text + " — " +
            std::to_string(spans.size() - pieces.size()) + " past the picture too, left as it is");
    side.strayNote = text;
    if (pieces.empty()) spans.clear();

    // The same spans cut from the same picture: the patch stands as it is.
    if (side.patch && !spans.empty() && side.patchPictureAt == side.pictureAt && side.patchSpans.size() == spans.size() &&
        std::ranges::equal(side.patchSpans, spans, [](const ClosedSpan& a, const ClosedSpan& b) {
            return std::abs(a.lower - b.lower) <= 0.5 && std::abs(a.upper - b.upper) <= 0.5;
        }))
        return;

    const auto old = std::exchange(side.patch, std::nullopt);
    side.patchSpans.clear();
    if (!spans.empty())
        if (auto made = ConcealGhostOverlay::coverUnder(pieces, false, true, 3600)) {
            side.patch = std::move(made);
            side.patchSpans = spans;
            side.patchPictureAt = side.pictureAt;
            auto self = hub();
            auto* server = self ? self->environment().desktop.windowServer : nullptr;
            self.reset();
            const auto front = side.cover && !side.cover->overlays.empty() ? side.cover->overlays.front() : nullptr;
            for (const auto& overlay : side.patch->overlays) {
                if (!overlay) continue;
                overlay->isLiveCover = true;
                if (overlay->catcher) {
                    overlay->catcher->clickHook = [weak = weak_from_this(), id = side.id](Point at, const WindowMouseEvent& event) {
                        if (auto live = weak.lock(); live && live->hasSide(id)) live->routeClick(id, event, at);
                    };
                    if (pressPassesClicks && server) server->setIgnoresMouseEvents(overlay->catcher->id(), true);
                }
                // Directly beneath the cover whose picture it mends, its catcher and twin following.
                if (front && !overlay->finished) {
                    overlay->orderBelow(*front);
                    overlay->updateTwinVisibility();
                }
                if (coverLifted && !overlay->finished) overlay->setShown(false);
            }
            log("livemirror: display " + display + " Always Hidden past the cover's end " + text + " — patched (" +
                side.patch->idList() + ")");
        }

    if (!old) return;
    if (!side.cover) {
        old->finish();
        return;
    }
    afterDelay(side.patch || side.showsAll ? 0.12 : 0.6, [old] { old->finish(); });
}

} // namespace trelis
