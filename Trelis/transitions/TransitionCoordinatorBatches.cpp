/*
 * Pictures menu bar items in rounds, for when more are out at once than the bar has room for. A
 * round reveals a batch of items on their own, puts the previous batch away, waits for the bar to
 * settle, then films the icons that are really drawn and clear of show-rule icons. Pictured items
 * leave the remaining set, and the counts from earlier rounds set the size of the next. The cover,
 * the owed items and the pictures live in the caller's PassRun, so they outlast the rounds.
 * Whatever the last batch revealed is concealed at the end.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/transitions/PicturePassRun.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/pictures/PicturePassBatches.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace trelis {

namespace {

// Seconds of cover time a round needs, and the cover time there is.
constexpr double roundNeeds = 2.0;
constexpr double coverBudget = 8.5;
// How long a started round keeps the cover up from its start.
constexpr double roundCoverTime = 3.5;

// Items in a that are not in b. The algorithm needs both inputs sorted the same way, which
// std::set provides.
std::set<ItemID> minus(const std::set<ItemID>& a, const std::set<ItemID>& b) {
    std::set<ItemID> rest;
    std::ranges::set_difference(a, b, std::inserter(rest, rest.end()));
    return rest;
}

// Half of a round: the larger of its size and 2, halved.
int half(int size) { return PicturePassBatches::nextBatchSize(size, false); }

} // namespace

// Adds to run.pictures and run.owed as it goes. Items that were asked for but got no picture stay
// out of both, so the caller finds them only by their absence.
Task<void> TransitionCoordinator::runBatchRounds(PassRun& run, std::set<ItemID> batchItems) {
    RunLoop::assertMainThread();
    auto owner = engine;
    auto hub = run.hub;

    // Items out on their own already are not batched; they are owed, not unpictured.
    std::set<ItemID> remaining;
    {
        const auto alone = co_await owner->itemsRevealedOnTheirOwn();
        for (const auto& item : batchItems) (alone.contains(item) ? run.owed : remaining).insert(item);
    }
    if (run.uncoveredAnchor && !remaining.empty()) {
        // The clock starts before the cover is raised, so the time spent raising it counts against
        // the cover time.
        run.coverStart = MonotonicClock::now();
        auto raising = raiseBlinkCover("pass", 2.5);
        // This may come back null; the rounds then see hasCover as false when their conditions are
        // checked.
        run.cover = co_await std::move(raising);
        run.log(std::string("pass: cover ") + (run.cover ? "up" : "none") + " for the rounds (anchored)" + run.at());
    }
    if (remaining.empty()) co_return;

    const int count = static_cast<int>(remaining.size());
    const int base = PicturePassBatches::firstBatchSize(count, count, run.firstReadingSolid);
    std::set<ItemID> asked, previousBatch, batch;
    std::vector<int> sizes, pictured;
    for (int k = 1;; ++k) {
        // Conditions are read afresh each round, because press holds and waiters can change during
        // the awaits. With barHold set, one hold is discounted: pressHolds of 1 is no other press
        // then, but it is one without barHold.
        const PicturePassBatches::Conditions conditions{
            .hasCover = run.cover != nullptr,
            .hasEmptyBarPicture = !run.emptyBar.empty(),
            .otherPressHoldsBar = barHold ? pressHolds > 1 : pressHolds > 0,
            .waiterPending = passHasWaiter,
        };
        // Measured from the start of the cover, not of the round, so earlier rounds use up the
        // same budget.
        const double coverTime = std::chrono::duration<double>(MonotonicClock::now() - run.coverStart).count();
        if (auto blocker = conditions.blocker(coverTime, roundNeeds, coverBudget)) {
            run.log("pass: batch skipped — " + std::string(PicturePassBatches::text(*blocker)) + " (batch " +
                    std::to_string(k) + ", " + std::to_string(remaining.size()) + " left)");
            // Only items no round has asked for are owed. An item that had its turn and was not
            // pictured is not added.
            for (const auto& item : remaining)
                if (!asked.contains(item)) run.owed.insert(item);
            break;
        }
        // Set only once the blocker has passed. A skip before the first round therefore leaves the
        // bar untouched.
        run.roundStarted = true;
        if (run.cover) run.cover->fade(roundCoverTime);

        // Sizes follow what earlier rounds achieved. If round 1 asked for 8 and pictured none,
        // round 2 asks for 4. If round 2 then pictures none either, round 3 asks for 2; if it
        // pictured some, round 3 takes half of round 1's size, 4 again. When both pictured
        // something, round 3 goes back to base.
        int size = base;
        if (k == 2 && pictured[0] == 0) size = half(sizes[0]);
        if (k == 3) size = pictured[1] == 0 ? half(sizes[1]) : pictured[0] == 0 ? half(sizes[0]) : base;
        batch = PicturePassBatches::firstItems(remaining, size);
        if (batch.size() < remaining.size())
            run.log("pass: batch " + std::to_string(k) + " asks for " + std::to_string(batch.size()) + " of " +
                    std::to_string(remaining.size()) + " — more out at once than the bar had room for");
        asked.insert(batch.begin(), batch.end());

        // This batch out on its own; the sections (first round) and the last batch away.
        if (auto fresh = minus(batch, previousBatch); !fresh.empty()) {
            auto out = owner->revealItems(std::move(fresh));
            co_await std::move(out);
        }
        if (k == 1) {
            // The hub is told that the pass shows no sections before they are concealed. This
            // happens in the first round only, as later rounds find them already away.
            hub->picturePassSections = std::set<Section>{};
            hub->scheduleDividerRefresh(std::nullopt);
            auto concealing = owner->conceal();
            co_await std::move(concealing);
        }
        if (auto away = minus(previousBatch, batch); !away.empty()) {
            auto back = owner->concealItems(std::move(away));
            co_await std::move(back);
        }
        const std::string label = "batch " + std::to_string(k);
        // The predicate takes its own copy of the batch, because the variable is reassigned in the
        // next round.
        BarPredicate stillThere = [sections = run.passSections, sectionMap = run.sectionMap,
                                   skip = run.ruleShownHidden, watched = batch](const EngineSnapshot& snapshot) {
            return barStillShows(snapshot, *sections, sectionMap, skip, watched);
        };
        auto settling = settleAfterPutAway({}, std::move(stillThere), label, hub, run.passSections, run.sectionMap,
                                           run.ruleShownHidden, run.passStart, batch);
        const auto settled = co_await std::move(settling);

        // Read and judge: only solid icons clear of show-rule icons are filmed.
        std::vector<std::pair<ItemID, Rect>> readings;
        // Items without a frame or off the bar give no reading; they show up below as "not on the
        // bar". Readings use the roster key, the same form the film's pictures are looked up by.
        for (const auto& item : settled.items)
            if (item.frame && MenuBarGeometry::isOnBar(*item.frame, run.primaryWidth))
                readings.emplace_back(item.id.rosterKey(), *item.frame);
        auto reading = nativeToggleFrames(run.primaryWidth);
        const auto toggles = co_await std::move(reading);
        const auto drawn = PicturePassBatches::drawn(batch, readings, toggles);
        if (!drawn.phantoms.empty())
            run.log("pass: " + label + " has " + std::to_string(drawn.phantoms.size()) + " behind the «, not cropped (« at " +
                    quotedList(spanTexts(toggles)) + ")");
        const auto croppable = unmovedItemsClear(readings, drawn.solid, run.ruleIcons);
        if (croppable.size() < batch.size()) {
            // The three counts are worked out separately for the log, so they need not add up to
            // the number left uncropped.
            std::set<ItemID> read;
            for (const auto& entry : readings) read.insert(entry.first);
            const auto behind = std::ranges::count_if(batch, [&](const ItemID& item) { return drawn.phantoms.contains(item); });
            const auto offBar = std::ranges::count_if(batch, [&](const ItemID& item) { return !read.contains(item); });
            const auto ruled = ItemFilters::overlapping(drawn.solid, run.ruleIcons).size();
            run.log("pass: " + label + " left " + std::to_string(batch.size() - croppable.size()) + " uncropped — " +
                    std::to_string(behind) + " behind the «, " + std::to_string(offBar) + " not on the bar, " +
                    std::to_string(ruled) + " under the rule");
        }

        int picturedNow = 0;
        if (!croppable.empty()) {
            auto filming = filmStrip(croppable, run.emptyBar, false, false, run.display, run.clock());
            auto film = co_await std::move(filming);
            picturedNow = static_cast<int>(film.pictures.size());
            // Success is judged by the pictures returned, not by what was croppable, so an icon
            // whose filming failed stays in remaining and can be asked for again.
            std::erase_if(remaining, [&](const ItemID& item) { return film.pictures.contains(item.rosterKey()); });
            for (auto& [key, picture] : film.pictures) run.pictures->insert_or_assign(key, std::move(picture));
        }
        run.log("pass: " + label + " revealed " + std::to_string(batch.size()) + ", pictured " +
                std::to_string(picturedNow) + ", left " + std::to_string(remaining.size()) + run.at());

        if (!PicturePassBatches::shouldContinue(k, remaining.size(), picturedNow, static_cast<int>(batch.size())))
            break;
        // Recorded only when another round follows, so index 0 is round 1 and index 1 is round 2
        // when the sizes are chosen above.
        sizes.push_back(static_cast<int>(batch.size()));
        pictured.push_back(picturedNow);
        previousBatch = batch;
    }

    // No icon stays out on its own after the rounds.
    if (run.roundStarted && !batch.empty()) {
        // After a skip in a later round, batch still holds the previous round's items, so those
        // are the ones put away.
        auto back = owner->concealItems(batch);
        co_await std::move(back);
    }
}

} // namespace trelis
