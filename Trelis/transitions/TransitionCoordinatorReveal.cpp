/*
 * Carries out a reveal: it waits for earlier picture, lift and anchor work, puts a cover over the
 * bar if it can, lets the engine move the items, and takes the moved bar into the app state. The
 * cover comes from the stored idle picture or a live capture, and some reveals run with none. A
 * finished picture of the revealed strip may be laid over it, and a detached task lifts both
 * afterwards. When the bar is anchored, a shorter path grows the set of anchored sections and
 * skips the engine if nothing new is asked for.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirror.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/RehideText.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trelis {

namespace {

// Goes into both the cover and the finished overlay, so the two are built with the same value.
constexpr double coverSafety = 2.5;

std::string word(bool value) { return value ? "true" : "false"; }

bool overlaps(const Rect& a, const Rect& b) {
    // The comparisons are strict, so frames that only share an edge do not overlap: 0…100 and
    // 100…200 give false.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

} // namespace

std::string TransitionCoordinator::animationName(RevealAnimation animation) { return std::string(toRaw(animation)); }

std::string TransitionCoordinator::itemsText(const std::vector<ItemID>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.rawValue());
    // Sorted so that the same items give the same log text, whatever order they came in.
    std::ranges::sort(names);
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
    return text + "]";
}

std::set<TransitionCoordinator::DisplayID> TransitionCoordinator::displaysToHold(const AppState& hub) {
    std::optional<std::vector<WindowInfo>> windowList;
    return hub.displaysToHold(windowList);
}

std::optional<TransitionCoordinator::GhostSet> TransitionCoordinator::raiseCover(
    const std::vector<BarSnapshot>& pictures) {
    auto cover = ConcealGhostOverlay::coverUnder(pictures, false, false, coverSafety);
    // A set without overlays counts as no cover. In `reveal`, a `cover` with a value therefore has
    // at least one overlay to lift.
    if (cover && cover->overlays.empty()) return std::nullopt;
    return cover;
}

Task<void> TransitionCoordinator::reveal(std::set<Section> sections, std::shared_ptr<PerfTrace> trace) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) co_return;
    // Taken before the first suspension, so the answer belongs to this call and not to a request
    // that arrives during the waits.
    const bool lifting = takeLiftRequest();
    // The order matters: `anchored` is tested only after the anchor task is done, because a task
    // still running could change it and send the reveal down the wrong path.
    co_await waitForPicturePass();
    co_await waitForLastLift();
    if (anchor.anchorTask.isValid() && !anchor.anchorTask.isDone()) co_await anchor.anchorTask;
    if (anchor.anchored) {
        co_await revealAnchored(hub, sections, lifting, trace);
        co_return;
    }

    const auto animation = hub->settings->revealAnimation;
    const auto recipe = AnimationRecipe::of(animation);
    checkBackdrop();
    const auto rightOfChevron = coverItems(sections);
    std::vector<BarSnapshot> picture;
    // With items coming out right of the chevron, `picture` stays empty and no cover is raised in
    // any branch below.
    if (rightOfChevron.empty()) {
        co_await retakeCoverAtReveal(animation);
        picture = pictureUsable(true);
    }
    // Copied before the next suspension, so the reason traced further down is the one from this
    // attempt.
    const auto miss = revealCover.lastCoverMiss;
    co_await keepHeldBarsConcealed(displaysToHold(*hub), AnimationRecipe::Move::pop(), AnimationRecipe::Move::pop());

    std::optional<GhostSet> cover;
    std::string coverText;
    if (!rightOfChevron.empty()) {
        const bool one = rightOfChevron.size() == 1;
        coverText = "none, " + std::to_string(rightOfChevron.size()) + " right of the «";
        hub->log("cover: " + itemsText(rightOfChevron) + (one ? " comes" : " come") + " out right of the « and " +
                 (one ? "moves" : "move") + " the icons beside it — no pictures, macOS's own slide shows");
    } else if (!picture.empty()) {
        coverText = "precaptured";
        std::vector<Run> runs;
        // Narrows the chevron's run by 6 pt on each side: 1000…1024 becomes 1006…1018. A run of 12
        // pt or less would leave nothing between the two bounds, so it is skipped.
        if (auto run = chevronRun(std::nullopt); run && run->upperBound - run->lowerBound > 12)
            runs.push_back({run->lowerBound + 6, run->upperBound - 6});
        cover = raiseCover(punchedCover(picture, runs));
    } else if (animation == RevealAnimation::smooth) {
        // The smooth animation takes no live capture. Without a stored picture it goes on
        // uncovered.
        coverText = "none";
    } else {
        coverText = "live capture";
        if (auto zone = concealedStripZone()) {
            auto capturing = ConcealGhostOverlay::captureBar({.zone = zone, .leaveOutOwnWindows = true});
            picture = co_await std::move(capturing);
            cover = raiseCover(picture);
        }
    }
    if (miss && rightOfChevron.empty()) coverText += ", " + *miss;
    if (trace) trace->mark("cover", coverText);
    lastRevealedSections = sections;

    std::optional<GhostSet> finished;
    // The finished picture is used only when exactly the hidden section is revealed; any other set
    // gets the cover alone.
    if (cover && sections == std::set<Section>{Section::hidden}) finished = finishedOverlay(*hub, picture, recipe);
    // Smooth does not run with a cover alone. The overlays are ended and the optional cleared, so
    // the rest of the method treats this reveal as uncovered.
    if (cover && animation == RevealAnimation::smooth && !finished) {
        cover->finish();
        cover.reset();
    }
    if (finished && trace) trace->mark("finished");
    const std::string engineLine = "effect reveal " + describe(sections) + " → engine (anim=" +
                                   animationName(animation) + ", cover=" + word(cover.has_value()) +
                                   ", finished=" + word(finished.has_value()) + (lifting ? ", lifting" : "") + ")";
    // Only an uncovered reveal does this step, and it must be over before the engine starts to
    // move the bar.
    if (!cover) {
        auto preattaching = hub->preattachOwnItemsAsync(sections);
        co_await std::move(preattaching);
        if (trace) trace->mark("preattach");
    }
    hub->log(engineLine);
    // Pairs with `revealLanded` below: the live mirror is told before the engine moves anything
    // and again once the moved bar has been taken in.
    if (auto live = hub->liveMirror) co_await live->revealTakesBar();

    auto revealing = engine->reveal(sections, lifting);
    co_await std::move(revealing);
    auto takingIn = takeInMovedBar(hub, sections, trace);
    co_await std::move(takingIn);
    if (auto live = hub->liveMirror) co_await live->revealLanded();

    if (cover) {
        // The 0.45 seconds count from here, after the engine and the snapshot are done, so a slow
        // engine does not eat into them.
        const auto deadline = MonotonicClock::now() + toDuration(Seconds(0.45));
        // Raised before the task is spawned, so the lift counts as in flight even before the task
        // gets to run.
        ++liftsInFlight;
        // The task outlives this call, so it holds the coordinator by `shared_from_this()` and has
        // its own copies of the cover, overlay and deadline.
        spawnDetached(RunLoop::main(), [self = shared_from_this(), cover = *cover, finished, exit = recipe.exit,
                                        deadline, trace]() -> Task<void> {
            auto lifting = self->liftCoverAt(cover, finished, exit, deadline, trace);
            co_await std::move(lifting);
        });
    }
    hub->log("effect reveal settled");
    if (onRevealSettled) onRevealSettled();
    if (trace) {
        trace->mark("settled");
        // A covered reveal leaves the trace open, since the lift task holds it too.
        if (!cover) trace->finish("uncovered");
    }
    if (!lifting) startSettleCheck();
}

Task<void> TransitionCoordinator::revealAnchored(std::shared_ptr<AppState> hub, std::set<Section> sections,
                                                 bool lifting, std::shared_ptr<PerfTrace> trace) {
    if (auto live = hub->liveMirror) co_await live->revealTakesBar();
    const auto recipe = AnimationRecipe::of(hub->settings->revealAnimation);
    lastRevealedSections = sections;
    // With {hidden} anchored, a reveal of {hidden} needs no engine run unless it is lifting. An
    // empty `sections` also counts as held.
    const bool held = std::ranges::all_of(sections, [&](Section s) { return anchor.anchoredSections.contains(s); });
    if (!held || lifting) {
        // The engine is given the union, not just the new sections, so the ones already anchored
        // stay revealed.
        anchor.anchoredSections.insert(sections.begin(), sections.end());
        // The held bars are brought up to date before the engine moves the bar, with a plain pop.
        // The call after this block repeats it with the recipe's own moves, and also runs when the
        // engine is skipped.
        co_await keepHeldBarsConcealed(displaysToHold(*hub), AnimationRecipe::Move::pop(),
                                       AnimationRecipe::Move::pop());
        auto revealing = engine->reveal(anchor.anchoredSections, lifting);
        co_await std::move(revealing);
        auto marking = markEngine(trace);
        co_await std::move(marking);
        auto reading = engine->snapshot();
        hub->processSnapshot(co_await std::move(reading));
    }
    co_await keepHeldBarsConcealed(displaysToHold(*hub), recipe.exit, recipe.entrance);
    hub->log("effect reveal " + describe(sections) + " anchored — held " + heldDisplaysText());
    if (onRevealSettled) onRevealSettled();
    if (trace) {
        trace->mark("settled");
        trace->finish("anchored");
    }
    if (auto live = hub->liveMirror) co_await live->revealLanded();
}

Task<void> TransitionCoordinator::markEngine(std::shared_ptr<PerfTrace> trace) {
    // Without a trace the engine is not asked for its timing either. With one, the mark must come
    // first, since the timing is attached to the latest mark.
    if (!trace) co_return;
    trace->mark("engine");
    auto timing = engine->lastConvergeTiming();
    trace->tagLastMark(co_await std::move(timing));
}

Task<void> TransitionCoordinator::takeInMovedBar(std::shared_ptr<AppState> hub, std::set<Section> sections,
                                                 std::shared_ptr<PerfTrace> trace) {
    // The mark comes before the snapshot, so the time spent reading the bar is not counted as
    // engine time. Both calls on `hub` below work from the same snapshot, so the items and their
    // drawn order agree.
    auto marking = markEngine(trace);
    co_await std::move(marking);
    auto reading = engine->snapshot();
    const auto taken = co_await std::move(reading);
    hub->processSnapshot(taken);
    hub->noteDrawnOrder(taken, sections);
}

std::string TransitionCoordinator::heldDisplaysText() const {
    std::string text = "[";
    bool first = true;
    for (const auto& [display, set] : heldBars.held) {
        // A display counts only while at least one of its ghosts exists and is unfinished, so
        // entries that have run out are not shown.
        if (std::ranges::none_of(set.overlays, [](const auto& ghost) { return ghost && !ghost->finished; })) continue;
        text += (first ? "" : ", ") + std::to_string(display);
        first = false;
    }
    return text + "]";
}

std::optional<TransitionCoordinator::GhostSet> TransitionCoordinator::finishedOverlay(
    const AppState& hub, const std::vector<BarSnapshot>& coverPicture, const AnimationRecipe& recipe) {
    // A stale or missing strip picture ends the attempt here, and `reveal` then works with the
    // cover alone or with none.
    if (auto reason = stripPictureStaleReason()) {
        hub.log("finished: " + *reason);
        return std::nullopt;
    }
    auto& strip = stripPicture;
    if (strip.revealedStripSnapshot.empty()) return std::nullopt;
    const auto& first = strip.revealedStripSnapshot.front().windowFrame;
    // The cut starts 6 pt left of the leftmost known edge. With the picture at 1200, the last
    // concealed strip at 1180 and the widest strip at 1190, the edge is 1180 and the cut starts at
    // 1174. A stored keep range replaces all of this.
    double leftEdge = first.minX();
    if (revealCover.lastConcealedStripRect) leftEdge = std::min(leftEdge, revealCover.lastConcealedStripRect->minX());
    if (stripMeasure.widestStripMinX) leftEdge = std::min(leftEdge, *stripMeasure.widestStripMinX);
    Run cut = strip.revealedStripKeep.value_or(Run{leftEdge - 6, first.maxX() + 6});

    std::optional<std::vector<BarSnapshot>> pictures;
    const auto shift = barShiftSincePicture();
    // A shift of up to 1 pt counts as no move. A larger one is used only when the chevron's place
    // in the picture is known.
    if (shift && std::abs(shift->now - shift->then) > 1 && strip.revealedStripChevronX) {
        // A chevron at 1300 then and 1288 now gives −12, so a picture at x 1100 is placed at 1088.
        // The cut is made first, in the picture's old coordinates, and only the result is moved.
        const double dx = shift->now - shift->then;
        pictures = cutOut(strip.revealedStripSnapshot, coverPicture, {}, cut.lowerBound, cut.upperBound, true);
        if (pictures)
            for (auto& picture : *pictures) picture.windowFrame.origin.x += dx;
        const auto whole = [](double x) { return std::to_string(static_cast<long long>(std::trunc(x))); };
        hub.log("finished: bar moved since the picture (chevron " + whole(shift->then) + " → " + whole(shift->now) +
                ", read off " + shift->from + ") — " +
                (pictures ? "icons cut out and shifted " + whole(dx) + "pt" : std::string("cut-out failed, cover only")));
    } else {
        const bool keptBackground = !strip.revealedStripBackground.empty();
        const bool kept = keptBackground || strip.revealedStripKeep.has_value();
        const auto& background = keptBackground ? strip.revealedStripBackground : coverPicture;
        // The full picture is used uncut only if the entrance is not a slide and there is neither
        // a kept background nor a keep range.
        if (recipe.entrance.kind == AnimationRecipe::Move::Kind::slide || kept)
            pictures = cutOut(strip.revealedStripSnapshot, background, {}, cut.lowerBound, cut.upperBound, true);
        else
            pictures = strip.revealedStripSnapshot;
        if (kept)
            hub.log(std::string(pictures ? "finished: cut out over the fresh cover" : "finished: cut-out failed, cover only") +
                    (strip.revealedStripKeep ? " (boot picture)" : ""));
        // A failed cut against the picture's own background drops the strip picture as well; a
        // failure against the cover picture leaves it in place.
        if (!pictures && keptBackground) dropStripPicture();
    }
    if (!pictures || pictures->empty()) return std::nullopt;

    // A picture is left out where an unfinished held ghost already covers part of its frame, so
    // the two are not stacked on the same bar.
    std::erase_if(*pictures, [&](const BarSnapshot& picture) {
        return std::ranges::any_of(heldBars.held, [&](const auto& entry) {
            const auto& [display, set] = entry;
            return std::ranges::any_of(set.overlays, [&](const auto& ghost) {
                return ghost && !ghost->finished && overlaps(ghost->frame(), picture.windowFrame);
            });
        });
    });
    if (pictures->empty()) return std::nullopt;
    dumpPictures(*pictures, "entrance", std::nullopt, {});
    GhostSet overlay;
    for (const auto& picture : *pictures) {
        auto ghost = ConcealGhostOverlay::make(picture, false, std::nullopt, false, coverSafety);
        // One picture without a ghost does not stop the others. Only if none yields a ghost is the
        // overlay given up.
        if (!ghost) continue;
        ghost->slide(recipe.entrance, true);
        overlay.overlays.push_back(std::move(ghost));
    }
    if (overlay.overlays.empty()) return std::nullopt;
    return overlay;
}

} // namespace trelis
