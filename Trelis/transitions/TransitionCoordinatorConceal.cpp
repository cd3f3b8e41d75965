/*
 * Puts revealed icons away and narrows a reveal to fewer sections. conceal lets earlier lifts and
 * anchoring end, hands an anchored bar to concealAnchored, and otherwise prepares its pictures
 * before the engine call, because the icons must still be drawn when they are captured. After the
 * engine has answered, the pictures play their exit, the hub takes in the new bar, and detached
 * tasks see to the cover's end. The helpers below supply the chevron's place, the items to cover
 * and the cut or punched pictures, which are cached under a text key made from their inputs.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/ExtrasJoinReveal.h"
#include "Trelis/extras/ExtrasManager.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/bar/RehideText.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <utility>

namespace trelis {

namespace {

constexpr double coverSafety = 2.5;

// Released with the conceal, own extras shown alone go back to their section's rule; the
// follow-ups of the settle refresh them.
void forgetShownAlone(AppState& hub, const std::set<ItemID>& items) {
    const auto own = ownExtrasAmong(hub, items);
    if (hub.extras && !own.empty()) hub.extras->unmarkShownAlone(own);
}

std::string word(bool value) { return value ? "true" : "false"; }

// A text that changes whenever the pictures or the runs change: each picture's pixels by identity,
// frame and time, then the runs.
std::string cacheKey(std::initializer_list<const std::vector<ConcealGhostOverlay::BarSnapshot>*> sets,
                     const std::vector<ClosedRange<double>>& runs, const std::string& tail = {}) {
    // Pixels are told apart by their address, so copies that share one image give the same key.
    // The bar after each set keeps a picture moved from one set to the next from producing the
    // same text. Edges are written to two decimals, so runs closer than that can share a key.
    std::string key;
    char buffer[160];
    for (const auto* set : sets) {
        for (const auto& picture : *set) {
            std::snprintf(buffer, sizeof buffer, "%p@%.2f,%.2f,%.2f,%.2f#%lld;", static_cast<const void*>(picture.image.get()),
                          picture.windowFrame.minX(), picture.windowFrame.minY(), picture.windowFrame.width(),
                          picture.windowFrame.height(),
                          static_cast<long long>(picture.takenAt.time_since_epoch().count()));
            key += buffer;
        }
        key += '|';
    }
    for (const auto& run : runs) {
        std::snprintf(buffer, sizeof buffer, "%.2f..%.2f;", run.lowerBound, run.upperBound);
        key += buffer;
    }
    return key + tail;
}

std::vector<ConcealGhostOverlay::ClearSpan> clearSpans(const std::vector<ClosedRange<double>>& runs) {
    std::vector<ConcealGhostOverlay::ClearSpan> spans;
    for (const auto& run : runs) spans.push_back({run.lowerBound, run.upperBound});
    return spans;
}

} // namespace

// --- The conceal ------------------------------------------------------------------------------

Task<void> TransitionCoordinator::conceal(std::set<ItemID> items, bool wasLifted, std::shared_ptr<PerfTrace> trace) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) co_return;
    co_await waitForLastLift();
    // Awaited before anchor.anchored is read, so the branch below is chosen on a finished
    // anchoring.
    if (anchor.anchorTask.isValid() && !anchor.anchorTask.isDone()) co_await anchor.anchorTask;
    std::optional<GhostSet> reHideCover;
    if (wasLifted) {
        // The raised generation later goes to holdReHideCover with the cover, and so names the
        // lift that this call has ended.
        lift.liftEnding = true;
        ++lift.liftEndGeneration;
        reHideCover = reHideCoverForLift();
    }
    // Called at both exits of conceal and does nothing unless a lift was ended. The hold runs as a
    // detached task, so the conceal settles without waiting for the cover to go.
    const auto holdReHide = [&] {
        if (!wasLifted) return;
        spawnDetached(RunLoop::main(), [self = shared_from_this(), generation = lift.liftEndGeneration,
                                        cover = reHideCover]() -> Task<void> {
            auto holding = self->holdReHideCover(generation, cover);
            co_await std::move(holding);
        });
    };
    // The anchored way is complete in itself: it settles, finishes the trace and schedules the
    // next capture. None of the steps below may follow it, or they would happen twice.
    if (anchor.anchored) {
        co_await concealAnchored(hub, items, trace);
        holdReHide();
        co_return;
    }

    const auto animation = hub->settings->revealAnimation;
    const auto recipe = AnimationRecipe::of(animation);
    const auto exit = recipe.exit;
    // Has to come before the engine call, as the strip can be measured only while its icons are
    // out.
    auto measuring = measureRevealedStrip();
    const auto strip = co_await std::move(measuring);
    auto reading = engine->snapshot();
    const auto engineSnapshot = co_await std::move(reading);
    if (trace) trace->mark("strip", hub->snapshot.get() == engineSnapshot ? "walked" : "mirror");
    checkIdlePictureReach();
    // The stored strip picture is renewed only if exactly the hidden section was revealed, no
    // single items are being released and a reason for staleness is found. This is the last chance
    // for it, since the icons are still drawn here.
    if (lastRevealedSections == std::set<Section>{Section::hidden} && items.empty())
        if (auto reason = stripPictureStaleReason()) co_await takeStripPicture("conceal (" + *reason + ")");
    const auto idle = pictureUsable(true);

    std::optional<GhostSet> cover;
    std::optional<GhostSet> stripOverlay;
    const auto goingRight = itemsRightOfChevron();
    // In this case neither cover nor stripOverlay gets a value, so the exit move, the cover's lift
    // and the hold for the fade further down are all skipped.
    if (!goingRight.empty()) {
        const bool one = goingRight.size() == 1;
        hub->log("cover: " + itemsText(goingRight) + (one ? " goes" : " go") + " away right of the « and " +
                 (one ? "moves" : "move") + " the icons beside it — no pictures, macOS's own animation");
    } else {
        // Without a measured strip the answer is an empty list and no capture is made. The
        // program's own windows are left out, so that a cover still on screen doesn't end up in
        // the new picture.
        const auto captureStrip = [&]() -> Task<std::vector<BarSnapshot>> {
            if (!strip) co_return std::vector<BarSnapshot>{};
            auto capturing = ConcealGhostOverlay::captureBar({.zone = *strip, .leaveOutOwnWindows = true});
            co_return co_await std::move(capturing);
        };
        switch (exit.kind) {
        // A fade needs no idle picture: the strip as it looks now is laid over the bar and fades
        // once the real icons are gone.
        case AnimationRecipe::Move::Kind::fade: {
            auto capturing = captureStrip();
            stripOverlay = raiseCover(co_await std::move(capturing));
            break;
        }
        case AnimationRecipe::Move::Kind::slide: {
            // A slide needs two layers, the idle picture of the bar and, above it, the icons cut
            // out of the live strip. Each break leaves before anything is raised, so a missing
            // idle picture, strip, capture or cut-out means no layer at all, never half of the
            // pair.
            if (idle.empty()) break;
            auto capturing = captureStrip();
            const auto live = co_await std::move(capturing);
            if (live.empty() || !strip) break;
            std::vector<Run> runs;
            // The chevron's columns are cleared from the cut-out, as far as they lie within the
            // strip, so the chevron doesn't slide away with the icons.
            if (auto run = chevronRun(strip->maxX())) runs.push_back(*run);
            auto icons = cutOut(live, idle, runs, strip->minX(), strip->maxX(), true);
            if (!icons) break;
            cover = raiseCover(idle);
            stripOverlay = raiseCover(*icons);
            break;
        }
        // Nothing moves in a pop: the idle picture is put up at once and only its lift remains.
        case AnimationRecipe::Move::Kind::pop: cover = raiseCover(idle); break;
        }
    }
    if (trace)
        trace->mark("cover", std::string(idle.empty() ? "none" : "precaptured") +
                                 (stripOverlay ? ", strip captured live" : ""));
    std::vector<ItemID> released(items.begin(), items.end());
    hub->log("effect conceal → engine (anim=" + animationName(animation) + ", cover=" + word(cover.has_value()) +
             ", strip=" + word(stripOverlay.has_value()) + (items.empty() ? "" : ", releasing " + itemsText(released)) +
             ")");

    // The pictures are up by now, so the engine changes the bar beneath them. Own extras are
    // filtered out of the engine's set and returned to their section's rule instead.
    auto concealing = engine->conceal(forEngine(*hub, items));
    forgetShownAlone(*hub, items);
    co_await std::move(concealing);
    auto marking = markEngine(trace);
    co_await std::move(marking);
    // The exit begins only after the engine has answered. A fade started sooner would uncover real
    // icons still standing in the bar.
    if (stripOverlay)
        for (const auto& ghost : stripOverlay->overlays)
            if (ghost) ghost->slide(exit, false);
    handOffHeldFade(hub);
    auto settled = engine->snapshot();
    // The hub takes in the concealed bar before onConcealSettled is called and before the next
    // capture is scheduled, so both find the new state.
    hub->processSnapshot(co_await std::move(settled));

    if (cover) {
        // The lift gets a deadline 0.42 seconds from this point and runs detached. The count is
        // raised before the spawn, so no code on this thread can see the task pending without also
        // seeing it counted.
        const auto deadline = MonotonicClock::now() + toDuration(Seconds(0.42));
        ++liftsInFlight;
        spawnDetached(RunLoop::main(), [self = shared_from_this(), cover = *cover, deadline, trace]() -> Task<void> {
            auto lifting = self->liftConcealCover(cover, deadline, trace);
            co_await std::move(lifting);
        });
    } else if (exit.kind == AnimationRecipe::Move::Kind::fade && stripOverlay) {
        // A fade has no cover to lift, but its overlay counts as a lift in flight too, held for
        // the duration of the exit.
        ++liftsInFlight;
        spawnDetached(RunLoop::main(), [self = shared_from_this(), seconds = exit.duration]() -> Task<void> {
            auto holding = self->holdLiftForFade(seconds);
            co_await std::move(holding);
        });
    }
    hub->log("effect conceal settled");
    holdReHide();
    if (onConcealSettled) onConcealSettled();
    // With a cover the trace stays open here, because it went along to liftConcealCover.
    if (trace) {
        trace->mark("settled");
        if (!cover) trace->finish("uncovered");
    }
    if (!items.empty()) endPressHold();
    schedulePrecapture(true);
}

std::set<ItemID> TransitionCoordinator::forEngine(const AppState& hub, const std::set<ItemID>& items) {
    // The program's own extras never went out through the engine: their manager shows them alone.
    const auto own = ownExtrasAmong(hub, items);
    std::set<ItemID> others;
    // Both inputs must be sorted alike, as the algorithm walks them side by side. Items a, b, c
    // with b as an own extra leave a and c.
    std::ranges::set_difference(items, own, std::inserter(others, others.end()));
    return others;
}


Task<void> TransitionCoordinator::concealAnchored(std::shared_ptr<AppState> hub, std::set<ItemID> items,
                                                  std::shared_ptr<PerfTrace> trace) {
    const auto recipe = AnimationRecipe::of(hub->settings->revealAnimation);
    // The held displays are seen to before the engine calls below change the bar.
    co_await keepHeldBarsConcealed(displaysToHold(*hub), recipe.exit, recipe.entrance);
    const auto others = forEngine(*hub, items);
    forgetShownAlone(*hub, items);
    bool engineCalled = false;
    // A wider reveal, such as hidden together with always-hidden, is narrowed to hidden alone
    // while the bar stays anchored. The new set is stored before the await, so code that runs
    // during the suspension already reads it. Released items get an engine call of their own only
    // when no narrowing is needed, and with neither to do the engine isn't called.
    if (anchor.anchoredSections != std::set<Section>{Section::hidden}) {
        anchor.anchoredSections = {Section::hidden};
        auto narrowing = engine->narrowReveal({Section::hidden});
        co_await std::move(narrowing);
        engineCalled = true;
    } else if (!others.empty()) {
        auto releasing = engine->concealItems(others);
        co_await std::move(releasing);
        engineCalled = true;
    }
    if (engineCalled) {
        auto marking = markEngine(trace);
        co_await std::move(marking);
    }
    // Must agree with the 420 milliseconds slept below: if this time were the longer one, the
    // check would wake while the fade still counted as running.
    heldBars.heldFadeEnds = MonotonicClock::now() + toDuration(Seconds(0.42));
    // A held-bar check that came inside the fade was put off: it runs once the fade is over.
    spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        // Only a weak reference is held during the sleep, so a waiting check doesn't keep the
        // coordinator alive and is dropped if the coordinator is gone.
        co_await sleepFor(std::chrono::milliseconds(420));
        if (auto self = weak.lock()) self->checkHeldBar("the conceal's fade ran");
    });
    std::vector<ItemID> released(items.begin(), items.end());
    hub->log("effect conceal anchored — held " + heldDisplaysText() +
             (items.empty() ? "" : ", releasing " + itemsText(released)));
    if (onConcealSettled) onConcealSettled();
    if (trace) {
        trace->mark("settled");
        trace->finish("anchored");
    }
    if (!items.empty()) endPressHold();
    schedulePrecapture(true);
}

// --- The narrowing ----------------------------------------------------------------------------

Task<void> TransitionCoordinator::narrow(std::set<Section> to, bool wasLifted, std::shared_ptr<PerfTrace> trace) {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    if (!hub) co_return;
    // A picture pass that is still running may finish before the sections change under it.
    co_await waitForPicturePass();
    co_await waitForLastLift();
    std::optional<GhostSet> reHideCover;
    if (wasLifted) {
        lift.liftEnding = true;
        ++lift.liftEndGeneration;
        reHideCover = reHideCoverForLift();
    }
    // Stored before the engine is asked. A later conceal compares this set with hidden alone to
    // decide whether a strip picture may be taken.
    lastRevealedSections = to;
    hub->log("effect narrow to " + describe(to) + " → engine");
    auto narrowing = engine->narrowReveal(to);
    co_await std::move(narrowing);
    // Comes after the engine's answer, so that it is the narrowed bar that gets taken in.
    auto takingIn = takeInMovedBar(hub, to, trace);
    co_await std::move(takingIn);
    hub->log("effect narrow settled");
    if (wasLifted)
        spawnDetached(RunLoop::main(), [self = shared_from_this(), generation = lift.liftEndGeneration,
                                        cover = reHideCover]() -> Task<void> {
            auto holding = self->holdReHideCover(generation, cover);
            co_await std::move(holding);
        });
    if (onRevealSettled) onRevealSettled();
    if (trace) {
        trace->mark("settled");
        trace->finish("uncovered");
    }
    // Started only when no lift was ended; otherwise the hold of the re-hide cover above is what
    // follows.
    if (!wasLifted) startSettleCheck();
}

// --- Cover items ------------------------------------------------------------------------------

std::optional<Rect> TransitionCoordinator::chevronFrame() const {
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) return std::nullopt;
    // The first item recognised as the program's own chevron decides. If that item has no frame,
    // the result is empty and the search doesn't go on.
    for (const auto& item : hub->snapshot.get()->items)
        if (MenuBarPolicy::isOwnChevron(item.id, TrelisBundle::ownID())) return item.frame;
    return std::nullopt;
}

std::vector<ItemID> TransitionCoordinator::coverItems(const std::set<Section>& sections) const {
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) return {};
    std::optional<Rect> chevron = chevronFrame();
    // The chevron counts on the bar of the screen the user works on, the key window's.
    const auto* displays = hub->environment().desktop.displays;
    const auto mainScreen = displays ? displays->mainScreen() : std::nullopt;
    const double mainRight = mainScreen ? mainScreen->frame.maxX() : 0;
    // A chevron that isn't on this screen's bar is passed on as none, so that its position on
    // another display isn't used to tell the sides apart.
    if (chevron && !MenuBarGeometry::isOnBar(*chevron, mainRight)) chevron.reset();
    const auto& assignments = hub->settings->sectionModel.assignments;
    // Candidates are chosen by the section their item belongs to, not by where they are drawn. The
    // frame memory then narrows them with the launch frames from the boot and the chevron.
    std::vector<ItemID> candidates;
    for (const auto& item : hub->snapshot.get()->items)
        if (sections.contains(Roster::section(item.id, assignments))) candidates.push_back(item.id);
    return hub->frameMemory->visibleSideItems(candidates, boot.launchFrames, chevron);
}

std::optional<TransitionCoordinator::Run> TransitionCoordinator::chevronRun(std::optional<double> limit) const {
    auto frame = chevronFrame();
    if (!frame) return std::nullopt;
    // The limit can only shorten the run. A chevron at 970..990 with a limit of 980 gives
    // 970..980, and a limit of 960 leaves no width, so there is no run.
    const double right = limit ? std::min(frame->maxX(), *limit) : frame->maxX();
    if (right <= frame->minX()) return std::nullopt;
    return Run{frame->minX(), right};
}

std::vector<TransitionCoordinator::BarSnapshot> TransitionCoordinator::punchedCover(
    const std::vector<BarSnapshot>& pictures, const std::vector<Run>& runs) {
    auto key = cacheKey({&pictures}, runs);
    auto& cache = coverCaches.punchedCoverCache;
    // Only the latest result is remembered, and a different key replaces it. Without runs the
    // pictures pass through unchanged and are cached all the same.
    if (cache && cache->key == key) return cache->snaps;
    auto punched = runs.empty() ? pictures : ConcealGhostOverlay::clearingColumns(pictures, clearSpans(runs));
    cache = CoverCaches::Punched{std::move(key), punched};
    return punched;
}

std::optional<std::vector<TransitionCoordinator::BarSnapshot>> TransitionCoordinator::cutOut(
    const std::vector<BarSnapshot>& strip, const std::vector<BarSnapshot>& background, const std::vector<Run>& runs,
    double minX, double maxX, bool spanGiven) {
    // The leading 1 or 0 belongs in the key because the same edges mean different cuts: they bound
    // the result only when spanGiven is true.
    char span[64];
    std::snprintf(span, sizeof span, "%d:%.2f..%.2f", spanGiven ? 1 : 0, minX, maxX);
    auto key = cacheKey({&strip, &background}, runs, span);
    auto& cache = coverCaches.cutOutCache;
    if (cache && cache->key == key) return cache->picture;
    std::optional<ConcealGhostOverlay::ClearSpan> keep;
    if (spanGiven) keep = ConcealGhostOverlay::ClearSpan{minX, maxX};
    auto cut = ConcealGhostOverlay::cutOut(strip, background, clearSpans(runs), keep);
    // A failed or empty cut isn't remembered, so equal inputs are tried again the next time, and
    // the entry from before stays in place.
    if (cut && !cut->empty()) cache = CoverCaches::CutOut{std::move(key), *cut};
    return cut;
}

std::optional<TransitionCoordinator::BarShift> TransitionCoordinator::barShiftSincePicture() const {
    auto hub = appState.lock();
    // The anchor item is preferred. If none was recorded, or it has left the snapshot or has no
    // frame, the chevron's left edge serves instead. An anchor recorded at 1000 and now at 1012
    // gives both values and the item's id; the subtraction is left to the caller.
    if (const auto& anchorItem = stripPicture.revealedStripAnchor; anchorItem && hub && hub->snapshot.get())
        for (const auto& item : hub->snapshot.get()->items)
            if (item.id == anchorItem->id && item.frame)
                return BarShift{anchorItem->minX, item.frame->minX(), item.id.rawValue()};
    const auto then = stripPicture.revealedStripChevronX;
    const auto now = chevronFrame();
    if (!then || !now) return std::nullopt;
    return BarShift{*then, now->minX(), "«"};
}

} // namespace trelis
