/*
 * Takes pictures of menu bar icons in one coroutine on the main thread, then puts the bar back as
 * it found it. A PassRun carries the facts of the pass from step to step: entry checks, bar hold,
 * empty bar, cover, reveal, wait for icons, first cut, batches, restore, lift of the cover. Three
 * starting states steer the branches: a concealed bar, an anchored bar with sections already out,
 * and a bar under live mode's cover, which the pass neither covers nor reveals. State that others
 * can change during an await is noted at the start and compared again before pictures are handed
 * out.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/transitions/PicturePassRun.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/model/Roster.h"
#include "core/pictures/PicturePassBatches.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <chrono>

namespace trelis {

namespace {

using namespace std::chrono_literals;

// The hook may be unset, and default facts then stand in. Its change counter is compared at three
// points of a pass, so all of them read it through here.
AppState::LiveMirrorFacts liveFacts(const AppState& hub) {
    return hub.liveMirrorFacts ? hub.liveMirrorFacts() : AppState::LiveMirrorFacts{};
}

std::set<Section> unionOf(std::set<Section> a, const std::set<Section>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Reduces ids to their roster key, the form in which candidates, pictures and readings are
// compared throughout the pass.
std::set<ItemID> rosterKeys(const std::vector<ObservedItem>& items) {
    std::set<ItemID> keys;
    for (const auto& item : items) keys.insert(item.id.rosterKey());
    return keys;
}

// The first skip that applies, in the order the checks are made.
std::optional<std::string> skipReason(bool nothingOut, bool iconOut, bool held, int pressHolds, bool granted,
                                      bool liveChanging) {
    // This flag reads the other way round from its neighbours: true means the bar is free of
    // revealed sections, so its negation is what skips.
    if (!nothingOut) return "pass: bar is revealed, skipped";
    if (iconOut) return "pass: an icon is out on the bar, skipped";
    if (held) return "pass: one is running, skipped";
    if (pressHolds > 0) return "pass: an item press holds the bar, deferred";
    if (!granted) return "pass: no Screen Recording, skipped";
    if (liveChanging) return "pass: live mode is changing the bar, skipped";
    return std::nullopt;
}

// The bar counts as ready once an icon of the pass's sections is drawn, every awaited item is
// listed, and nothing moved since the last read.
bool barReady(const EngineSnapshot& current, const EngineSnapshot& previous, const std::set<ItemID>& waitFor,
              const std::set<Section>& sections, const std::map<ItemID, Section>& sectionMap,
              const std::set<ItemID>& skip) {
    // Icons in skip are those a show rule keeps on the bar although their section is hidden. They
    // are drawn before any reveal, so counting them would make the bar look ready at once.
    const bool drawn = std::ranges::any_of(current.items, [&](const ObservedItem& item) {
        return item.frame && sections.contains(Roster::section(item.id, sectionMap)) &&
               !skip.contains(item.id.rosterKey());
    });
    if (!drawn) return false;
    const auto keys = rosterKeys(current.items);
    // An empty waitFor passes this test, which is how a pass under live mode's cover avoids
    // waiting for particular items.
    if (!std::ranges::all_of(waitFor, [&](const ItemID& item) { return keys.contains(item.rosterKey()); }))
        return false;
    // Compares frames pairwise in list order, so an icon that moved, appeared or went away since
    // the last reading makes the bar unready for one more round.
    return std::ranges::equal(current.items, previous.items,
                              [](const ObservedItem& a, const ObservedItem& b) { return a.frame == b.frame; });
}

} // namespace

void TransitionCoordinator::PassRun::log(const std::string& line) const { hub->log(line); }

// Gives nullopt when the pass was skipped, when no icon of its sections was drawn, or when live
// mode interfered. An engaged result may still hold no pictures. onMissing, if set, is called
// early, before the cuts, while the missing set is also part of the result.
Task<std::optional<TransitionCoordinator::PassResult>> TransitionCoordinator::runPicturePass(
    std::set<Section> sections, std::set<ItemID> items, bool dump, std::function<void(std::set<ItemID>)> onMissing) {
    RunLoop::assertMainThread();
    // This strong reference keeps AppState alive across the awaits below.
    auto hub = appState.lock();
    if (!hub) co_return std::nullopt;
    auto owner = engine;

    PassRun run;
    run.hub = hub;
    run.dump = dump || (hub->environment().defaults &&
                        hub->environment().defaults->boolValue("trelis.debug.dumpPass").value_or(false));
    run.passStart = MonotonicClock::now();
    // Kept as it stood at the start, because the shared flag can flip during an await. The
    // branches follow this value, and the end of the pass compares it with the live one.
    run.liveCoversUp = ConcealGhostOverlay::liveCoversUp;
    run.anchoredAtStart = anchor.anchored;

    // Entry checks; a skipped or deferred pass changes nothing and nothing retries it.
    const auto liveAtStart = liveFacts(*hub);
    // There is no await between these checks and takeBarHold, so on the main thread no second pass
    // can slip in between the test for a hold and the taking of it.
    if (auto skip = skipReason(nothingOut(), !hub->itemsInBar.empty(), barHold.has_value(), pressHolds,
                               hub->screenRecordingGranted.get(), liveAtStart.changingBar())) {
        hub->log(*skip);
        co_return std::nullopt;
    }

    // From here on every path gives the hold back exactly once: through the cover's lift, or at
    // once when there is no cover.
    run.changesAtStart = liveAtStart.changes;
    takeBarHold(BarHold::picturePass);

    run.sectionMap = hub->settings->sectionModel.assignments;
    run.ruleShownHidden = ruleShownHidden();
    // Notes where show-rule icons stand before anything is revealed. The empty bar is pictured
    // with them on it, so those spots are later left out of the cut.
    if (const auto& last = hub->snapshot.get())
        for (const auto& item : last->items)
            if (item.frame && run.ruleShownHidden.contains(item.id.rosterKey())) run.ruleIcons.push_back(*item.frame);
    // Held by pointer so the set can be narrowed in place further down, when an anchored bar gets
    // no cover.
    run.passSections = std::make_shared<std::set<Section>>(sections);
    {
        auto sharper = sharperDisplay();
        run.display = co_await std::move(sharper);
    }

    // The empty bar.
    const auto displays = filmDisplays(run.display);
    // A stored picture is considered just for a concealed start. With an anchor the sections are
    // already on the bar, and under live mode the empty bar comes with each film.
    const auto kept =
        run.anchoredAtStart || run.liveCoversUp ? std::vector<BarSnapshot>{} : pictureUsable(false);
    std::string kind;
    if (run.liveCoversUp) {
        kind = "bare, with each film";
    } else if (!kept.empty()) {
        run.emptyBar = kept;
        kind = "precaptured";
    } else {
        // Has to finish before the reveal below, since afterwards the bar no longer shows its
        // empty state. An anchored start asks for a bare capture because its sections are already
        // out.
        ConcealGhostOverlay::CaptureRequest request;
        request.zone = changingBarRect();
        request.displays = displays;
        request.bare = run.anchoredAtStart;
        auto capture = ConcealGhostOverlay::captureBar(request);
        run.emptyBar = co_await std::move(capture);
        kind = run.anchoredAtStart ? "captured bare" : "captured";
    }
    run.log("pass: empty bar " + kind + run.at() +
            (run.liveCoversUp ? "" : " (" + std::to_string(run.emptyBar.size()) + " display(s))"));
    run.primaryWidth = primaryScreenMaxX();
    run.coverStart = MonotonicClock::now();

    // The cover, and the sections out under it.
    std::set<Section> added;
    // Under live mode's cover no second one is raised. An anchored pass needs one just for
    // sections not yet out: asked for A and B with A anchored, added is B; asked for A alone,
    // added is empty and the bar stays uncovered.
    if (!run.liveCoversUp) {
        if (run.anchoredAtStart) {
            std::ranges::set_difference(sections, anchor.anchoredSections, std::inserter(added, added.end()));
            if (!added.empty()) {
                auto raising = raiseBlinkCover("pass", 2.5);
                run.cover = co_await std::move(raising);
            }
        } else {
            auto raising = raiseBlinkCover("pass", 2.5);
            run.cover = co_await std::move(raising);
        }
    }
    // True both when no cover was needed and when raising one failed. The failed case still has
    // sections in added, and these are given up here so they do not appear in plain view.
    run.uncoveredAnchor = !run.cover && run.anchoredAtStart && !run.liveCoversUp;
    if (run.uncoveredAnchor && !added.empty()) {
        run.log("pass: no cover, anchored — Always Hidden stays in");
        *run.passSections = anchor.anchoredSections;
        added.clear();
    }
    // Remembers whether this pass brings sections out itself, because the restore step has to undo
    // just that.
    const bool sectionsRevealed = !run.liveCoversUp && (!run.anchoredAtStart || !added.empty());
    std::string note;
    if (run.anchoredAtStart && !run.liveCoversUp)
        note = " (anchored, adds " + std::to_string(added.size()) + " section(s))";
    else if (run.liveCoversUp)
        note = " (live mode's is over the bar)";
    run.log(std::string("pass: cover ") + (run.cover ? "up" : "none") + note + run.at());
    if (!run.liveCoversUp) {
        // Names the anchored sections along with the new ones: with A anchored and B added, the
        // reveal is asked for A and B.
        const auto out = run.anchoredAtStart ? unionOf(*run.passSections, anchor.anchoredSections) : sections;
        hub->picturePassSections = out;
        hub->scheduleDividerRefresh(std::nullopt);
        if (sectionsRevealed) {
            auto revealing = owner->reveal(out);
            co_await std::move(revealing);
        }
    }

    // The candidates, and the wait for their icons.
    std::set<std::string> running;
    if (auto* workspace = hub->environment().desktop.workspace)
        for (const auto& app : workspace->runningApplications())
            if (app.bundleIdentifier) running.insert(*app.bundleIdentifier);
    const auto candidates = ItemFilters::passCandidates(items, *run.passSections, run.sectionMap,
                                                        run.ruleShownHidden, running, run.liveCoversUp);
    // Under live mode's cover this pass reveals nothing, so it waits for no listed item. The
    // candidates are still used below to find the missing ones.
    const auto waitFor = run.liveCoversUp ? std::set<ItemID>{} : candidates;
    {
        auto quiet = hub->waitUntil(2.0, 0.03, 0.2);
        co_await std::move(quiet);
    }
    auto previous = co_await owner->snapshot();
    EngineSnapshot current = previous;
    // Takes up to twelve readings with 50 ms of sleep before each, so at least 600 ms pass before
    // it gives up. Running out is no failure: the last reading is used as it is.
    for (int attempt = 0; attempt < 12; ++attempt) {
        co_await sleepFor(50ms);
        current = co_await owner->snapshot();
        if (barReady(current, previous, waitFor, *run.passSections, run.sectionMap, run.ruleShownHidden)) break;
        previous = current;
    }

    // The revealed bar.
    hub->processSnapshot(current);
    hub->noteDrawnOrder(current, run.anchoredAtStart && !run.liveCoversUp
                                     ? unionOf(*run.passSections, anchor.anchoredSections)
                                     : sections);
    const auto revealed =
        ItemFilters::revealedItems(current.items, *run.passSections, run.sectionMap, run.ruleShownHidden);
    std::vector<ObservedItem> onPrimary;
    // Reads each frame without a test, so revealedItems must hand back framed items.
    for (const auto& item : revealed)
        if (MenuBarGeometry::isOnBar(*item.frame, run.primaryWidth)) onPrimary.push_back(item);
    run.log("pass: revealed" + run.at() + " (" + std::to_string(revealed.size()) + " drawn, " +
            std::to_string(onPrimary.size()) + " on the primary bar)");

    std::set<ItemID> missing;
    // Judged just when something was drawn. On a bar that showed none of the icons, the absence of
    // a candidate says nothing about that item.
    if (!revealed.empty()) {
        const auto keys = rosterKeys(current.items);
        for (const auto& candidate : candidates)
            if (!keys.contains(candidate.rosterKey())) missing.insert(candidate);
    }
    if (!missing.empty()) run.log("pass: no icon on the bar for " + quotedList(missing));
    if (!revealed.empty()) {
        const auto live = liveFacts(*hub);
        // Live mode may have altered the bar during the awaits above, and absences read from such
        // a bar are not reported.
        if (live.changes == run.changesAtStart && ConcealGhostOverlay::liveCoversUp == run.liveCoversUp && onMissing)
            onMissing(missing);
        // Engaging the map marks that icons were seen. It may stay empty, and the pass then still
        // ends in a result instead of nullopt.
        run.pictures.emplace();
    }

    // Takes in each framed icon on the primary bar, not just those of the pass's sections.
    std::vector<std::pair<ItemID, Rect>> readings;
    for (const auto& item : current.items)
        if (item.frame && MenuBarGeometry::isOnBar(*item.frame, run.primaryWidth))
            readings.emplace_back(item.id.rosterKey(), *item.frame);
    std::vector<Rect> toggles;
    if (!revealed.empty()) {
        auto reading = nativeToggleFrames(run.primaryWidth);
        toggles = co_await std::move(reading);
    }
    if (!toggles.empty())
        run.log("pass: the native « is on the bar at " + quotedList(spanTexts(toggles)) + " (read" + run.at() + ")");
    // Solid icons go on to the cut, while phantoms lie behind the native toggle and have no pixels
    // of their own to crop.
    const auto drawn = PicturePassBatches::drawn(rosterKeys(onPrimary), readings, toggles);
    run.firstReadingSolid = !drawn.solid.empty();
    if (!drawn.phantoms.empty())
        run.log("pass: " + std::to_string(drawn.phantoms.size()) + " behind the «, not cropped");
    const auto unmoved = unmovedItems(readings, drawn.solid);
    // An icon standing where a rule's icon sat in the empty bar has no empty background to be cut
    // against. With 9 unmoved and 2 of them on such spots, 7 go on and the log says 2.
    const auto croppable = itemsClear(unmoved, run.ruleIcons);
    if (croppable.size() < unmoved.size())
        run.log("pass: " + std::to_string(unmoved.size() - croppable.size()) +
                " where a show rule's icon sits on the empty bar, not cropped");

    // The first cut.
    std::set<ItemID> notCut;
    bool hadEmptyBar = false;
    if (!croppable.empty()) {
        auto filming = filmStrip(croppable, run.emptyBar, run.dump, run.liveCoversUp, run.display, run.clock());
        auto film = co_await std::move(filming);
        for (auto& [key, picture] : film.pictures) run.pictures->insert_or_assign(key, std::move(picture));
        run.log("pass: " + std::to_string(run.pictures->size()) + " of " + std::to_string(onPrimary.size()) +
                " pictures" + run.at());
        // Icons that were filmed but not cut get a second chance in the batches below.
        notCut = std::move(film.notCut);
        hadEmptyBar = film.hadEmptyBar;
    }

    // What did not fit, or was not cut, comes out in batches.
    std::set<ItemID> batchItems;
    // Batches serve items asked for by name. A pass with an empty item set ends with its first
    // cut.
    if (run.pictures && !items.empty()) {
        const auto asked = itemsOfSections(items, *run.passSections, run.sectionMap, run.ruleShownHidden);
        std::vector<PicturePassBatches::ObservedItem> observed;
        for (const auto& item : current.items) observed.push_back({item.id.rosterKey(), item.frame});
        batchItems = PicturePassBatches::leftover(asked, observed, toggles, run.primaryWidth);
        for (const auto& item : asked)
            if (notCut.contains(item)) batchItems.insert(item);
    }
    // Batch rounds would move the bar under live mode's cover, so these items are booked as owed.
    // That also keeps them out of the unpictured set at the end.
    if (run.liveCoversUp && !batchItems.empty()) {
        run.log("pass: " + std::to_string(batchItems.size()) + " left for after live mode");
        run.owed.insert(batchItems.begin(), batchItems.end());
        batchItems.clear();
    }
    if (!batchItems.empty()) {
        auto rounds = runBatchRounds(run, batchItems);
        co_await std::move(rounds);
    }

    // The bar back as the pass found it.
    hub->picturePassSections.reset();
    hub->scheduleDividerRefresh(std::nullopt);
    // A concealed start conceals again. An anchored one reveals its own sections anew if batch
    // rounds rearranged the bar, or narrows to them if sections were merely added. Otherwise, as
    // under live mode's cover, there is nothing to undo.
    if (!run.anchoredAtStart && !run.liveCoversUp) {
        auto concealing = owner->conceal();
        co_await std::move(concealing);
    } else if (run.roundStarted) {
        auto back = owner->reveal(anchor.anchoredSections);
        co_await std::move(back);
    } else if (sectionsRevealed) {
        auto narrowing = owner->narrowReveal(anchor.anchoredSections);
        co_await std::move(narrowing);
    }
    {
        // Replaces the reading of the revealed bar that the hub was given earlier with one of the
        // restored bar.
        auto final = co_await owner->snapshot();
        hub->processSnapshot(final);
    }
    run.log(std::string("pass: ") +
            (run.liveCoversUp ? "done under live mode's cover" : run.anchoredAtStart ? "back to the anchor" : "concealed") +
            run.at());

    // The cover and the hold.
    if (run.anchoredAtStart && !run.liveCoversUp && run.cover) {
        run.cover->fade(2.5);
        {
            auto quiet = hub->waitUntil(2.0, 0.03, 0.15);
            co_await std::move(quiet);
        }
        // The held bars are worked out from a reading taken after the bar has had time to settle,
        // so it is processed before displaysToHold is asked.
        auto settled = co_await owner->snapshot();
        hub->processSnapshot(settled);
        std::optional<std::vector<WindowInfo>> windowList;
        const auto wanted = hub->displaysToHold(windowList);
        auto holding = keepHeldBarsConcealed(wanted, AnimationRecipe::Move::pop(), AnimationRecipe::Move::pop());
        co_await std::move(holding);
        run.log("pass: held bars back" + run.at());
    }
    if (run.cover) {
        // The take-down runs on after the pass has returned; the hold goes back when it lifts.
        std::weak_ptr<AppState> weakHub = hub;
        // Both captures are weak because the lift can come after their owners are gone. With the
        // coordinator gone but the hub alive, just the log line is left to write.
        std::function<void()> lifted = [weak = weak_from_this(), weakHub, start = run.passStart] {
            if (auto coordinator = weak.lock()) coordinator->liftPassCover(start);
            else if (auto gone = weakHub.lock())
                gone->log("pass: cover lifted at " +
                          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start).count()) +
                          "ms");
        };
        // The task takes its own copy of the cover handle, since run ends with this coroutine
        // while the take-down is still going on.
        spawn(RunLoop::main(), [weak = weak_from_this(), cover = run.cover, lifted]() -> Task<void> {
            auto self = weak.lock();
            if (!self) co_return;
            auto down = self->takeCoverDown(cover, "pass", lifted);
            co_await std::move(down);
        }).detach();
    } else {
        releaseBarHold();
    }

    // The result.
    const auto liveAtEnd = liveFacts(*hub);
    // Checked after the restore and the release of the hold, so the bar is put right even when the
    // pictures are thrown away.
    if (liveAtEnd.changes != run.changesAtStart || ConcealGhostOverlay::liveCoversUp != run.liveCoversUp) {
        run.log("pass: live mode changed the bar mid-pass, its pictures dropped");
        co_return std::nullopt;
    }
    if (!run.pictures) co_return std::nullopt;
    // Lists asked items of the pass's sections that have neither a picture nor a place among the
    // owed: of a, b and c with a pictured and c owed, b remains. It reads run.pictures by
    // reference, so it must run before the map is moved out.
    auto unpictured = [&] {
        std::set<ItemID> none;
        for (const auto& item : ItemFilters::inSections(items, *run.passSections, run.sectionMap))
            if (!run.pictures->contains(item.rosterKey()) && !run.owed.contains(item)) none.insert(item);
        return none;
    };
    PassResult result;
    if (run.liveCoversUp) {
        // Filled before unpictured is called, so the program's own items count as owed and not as
        // failures.
        for (const auto& item : ItemFilters::ownItems(items))
            if (!run.pictures->contains(item.rosterKey())) run.owed.insert(item);
        if (hadEmptyBar) result.unpictured = unpictured();
    } else if (!run.emptyBar.empty()) {
        result.unpictured = unpictured();
    }
    // The film cuts every icon the sections brought out, the program's own separators among them:
    // their pictures go back too, for the divider reads a separator's ink width from its picture.
    result.pictures = std::move(*run.pictures);
    result.missing = std::move(missing);
    co_return result;
}

} // namespace trelis
