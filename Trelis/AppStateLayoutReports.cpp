// Which items the bar draws now (the layout context of a snapshot), how many moves an Apply would
// still make and the one line that explains that number, the Apply button's steadied count, and
// the order check that notices Hidden icons stuck behind the system's overflow chevron.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/OverflowToggle.h"
#include "Trelis/extras/ExtrasManager.h"
#include "core/bar/ApplyCount.h"
#include "core/bar/PlacementGeometry.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"
#include "platform/Displays.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Cuts toward zero: 812.9 gives 812 and -3.7 gives -3. The value must be finite and fit the
// integer type.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

// Sorts by raw text so that equal sets give equal strings; pendingCount relies on this when it
// compares its line with the last one. An empty set gives an empty string.
std::string sortedJoined(const std::set<ItemID>& items, const std::string& separator) {
    std::vector<std::string> texts;
    for (const auto& item : items) texts.push_back(item.rawValue());
    std::ranges::sort(texts);
    std::string text;
    for (const auto& each : texts) text += (text.empty() ? "" : separator) + each;
    return text;
}

} // namespace

// --- The layout context and the apply count's tests -------------------------------------------

namespace {

// What the drawn test reads. The test asks it of every framed icon of a board, on every keystroke
// of a search, so it looks the roster key up by its pieces instead of making it.
struct DrawnFacts {
    // Both sets hold roster keys, because isDrawn searches them with a key view.
    std::set<ItemID> alone;
    std::set<ItemID> ownExtras;
    // Borrowed from the hub, not owned. When it is null, drawnFacts has left ownExtras empty as
    // well.
    const ExtrasManager* manager = nullptr;
    // The sections revealed when the facts were gathered; a later reveal needs a new test.
    std::set<Section> revealed;
};

// `assignments`: the sections filed by roster key; an icon filed under none is Visible.
bool isDrawn(const ItemID& item, const DrawnFacts& facts, const std::set<ItemID>& unhideable,
             const std::set<std::string>& hosts, const std::map<ItemID, Section>& assignments) {
    // The order of the checks matters: an icon shown alone, one that cannot be hidden or one of a
    // listed host is drawn whatever its section, and only the rest are judged by extra state and
    // section. The view is looked up directly in the sets and the map, so they must be keyed by
    // roster key.
    const ItemID::KeyView key = item.rosterKeyView();
    if (facts.alone.contains(key) || unhideable.contains(key)) return true;
    if (!hosts.empty())
        if (auto bundle = item.bundlePart(); bundle && hosts.contains(std::string(*bundle))) return true;
    // An own extra that is not visible is not drawn even when filed under Visible. A visible one
    // still has to pass the section check below.
    if (facts.ownExtras.contains(key) && (!facts.manager || !facts.manager->isVisibleExtra(item.rosterKey()))) return false;
    const auto filed = assignments.find(key);
    const Section section = filed == assignments.end() ? Section::visible : filed->second;
    return section == Section::visible || facts.revealed.contains(section);
}

// Returned as a shared pointer to const data, so that copying a test shares the sets instead of
// duplicating them.
std::shared_ptr<const DrawnFacts> drawnFacts(const AppState& hub, const EngineSnapshot& taken) {
    auto facts = std::make_shared<DrawnFacts>();
    for (const auto& id : taken.shownAlone) facts->alone.insert(id.rosterKey());
    if (hub.extras)
        for (const auto& id : hub.extras->ownItemIDs(hub.settings->extraItems)) facts->ownExtras.insert(id.rosterKey());
    // The manager lives as long as the hub; the test never outlives a pass of the hub.
    facts->manager = hub.extras.get();
    facts->revealed = hub.revealedSections();
    return facts;
}

} // namespace

// The test carries copies of the settings it reads, so a later change to assignments or hosts does
// not alter its answers. The visibility of extras is the exception, as it is asked of the manager
// at each call.
AppState::DrawnTest AppState::layoutContext(const EngineSnapshot& taken) const {
    return [facts = drawnFacts(*this, taken), unhideable = unhideableKeys.get(), hosts = bundlelessHosts.get(),
            assignments = settings->sectionModel.assignments](const ItemID& item) {
        return isDrawn(item, *facts, unhideable, hosts, assignments);
    };
}

// Saves the copies layoutContext makes by reading the hub's sets and assignments at each call.
// Such a test must not outlive the hub and follows changes to those values, while shown-alone
// icons, own extras and revealed sections stay as they were when it was made.
AppState::DrawnTest AppState::layoutContextInPlace(const EngineSnapshot& taken) const {
    return [facts = drawnFacts(*this, taken), this](const ItemID& item) {
        return isDrawn(item, *facts, unhideableKeys.get(), bundlelessHosts.get(), settings->sectionModel.assignments);
    };
}

// Despite the similar names, this test asks ApplyCount::isConcealed, while concealedTest asks
// ApplyCount::isWaiting.
AppState::DrawnTest AppState::trappedTest(const EngineSnapshot& taken) const {
    std::set<ItemID> concealed;
    for (const auto& id : taken.concealed) {
        // Both the id and its roster key go in, so a lookup by either form succeeds.
        concealed.insert(id);
        concealed.insert(id.rosterKey());
    }
    const ExtrasManager* manager = extras.get();
    return [drawn = layoutContext(taken), concealed = std::move(concealed), manager,
            assignments = settings->sectionModel.assignments, revealed = revealedSections()](const ItemID& item) {
        // Without an extras manager there is nothing to call inactive, so every key counts as
        // active.
        auto active = [manager](const ItemID& key) { return !manager || manager->isActive(key); };
        return ApplyCount::isConcealed(item, drawn, concealed, active, assignments, revealed);
    };
}

// Gathers what is listed, what is concealed and which own extras were shown at or after the last
// walk at rest, then leaves the verdict to ApplyCount::isWaiting. The result owns these sets, so
// it does not depend on the snapshot staying alive.
AppState::DrawnTest AppState::concealedTest(const EngineSnapshot& taken) const {
    std::set<ItemID> listed, concealed, shownSinceRest;
    for (const auto& item : taken.items) listed.insert(item.id.rosterKey());
    for (const auto& id : taken.concealed) {
        concealed.insert(id);
        concealed.insert(id.rosterKey());
    }
    if (extras) {
        // No walk at rest yet counts as the distant past.
        const auto since = lastRestWalkAt.get().value_or(WallClock::time_point::min());
        for (const auto& id : extras->ownItemIDs(settings->extraItems)) {
            auto extraID = extras->extraID(id);
            if (!extraID) continue;
            auto shown = extras->lastShownAt(*extraID);
            if (shown && *shown >= since) shownSinceRest.insert(id.rosterKey());
        }
    }
    return [drawn = layoutContext(taken), listed = std::move(listed), concealed = std::move(concealed),
            atRest = taken.itemsAtRest, shownSinceRest = std::move(shownSinceRest)](const ItemID& item) {
        return ApplyCount::isWaiting(item, drawn, listed, concealed, atRest, shownSinceRest);
    };
}

// --- The pending count ------------------------------------------------------------------------

MovePlan::Plan AppState::pendingPlan(const EngineSnapshot& taken) const {
    return ApplyPass::editsPlan(*this, taken, std::nullopt, false, std::nullopt, false);
}

// pendingCount and orderBehindChevron both take their stacked icons from here, so the count and
// the order check agree on which ones are stacked.
std::set<ItemID> AppState::stackedKeys(const EngineSnapshot& taken) const {
    return ApplyPass::trappedKeys(ApplyPass::leftmostFrames(taken, firstScreenWidth()), layoutContext(taken));
}

// The item must be given as a roster key, since it is compared without being reduced. In the text,
// listed=no means absent from the snapshot, noframe means listed without a position, and a number
// is the left edge of the first match.
std::string AppState::listsReport(const ItemID& item, const EngineSnapshot& taken) const {
    const bool set = std::ranges::any_of(taken.concealed, [&](const ItemID& id) { return id.rosterKey() == item; });
    std::string listed = "no";
    for (const auto& each : taken.items) {
        if (each.id.rosterKey() != item) continue;
        listed = each.frame ? whole(each.frame->minX()) : "noframe";
        break;
    }
    std::string remembered = "none";
    if (auto found = frameMemory->frames.find(item); found != frameMemory->frames.end())
        remembered = whole(found->second.minX());
    return " [" + item.rawValue() + " set=" + (set ? "true" : "false") + " listed=" + listed +
           " remembered=" + remembered + "]";
}

// Returns the total and logs how it came about. The text is built on every call, but
// lastPendingLine keeps an unchanged one out of the log, and that write is why the method is not
// const.
int AppState::pendingCount() {
    const auto& current = snapshot.get();
    if (!current) return 0;
    const EngineSnapshot& taken = *current;
    auto plan = pendingPlan(taken);
    auto stacked = stackedKeys(taken);
    auto count = ApplyCount::count(plan.moves, plan.skipped, plan.placements, settings->orderEdits, stacked,
                                   layoutContext(taken), trappedTest(taken), concealedTest(taken),
                                   trappedHiddenItems(taken));

    const int moves = static_cast<int>(plan.moves.size());
    const int trapped = static_cast<int>(count.trapped.size());
    const int concealed = static_cast<int>(count.concealed.size());
    // What the total holds beyond its three named parts. A total of 5 with 2 moves, 1 trapped and
    // 1 concealed leaves 1, logged as a floor; zero or less is left out.
    const int floor = count.total - moves - trapped - concealed;
    std::string line = std::to_string(moves) + " move(s) + " + std::to_string(trapped) + " trapped + " +
                       std::to_string(concealed) + " concealed";
    if (floor >= 1) line += " + " + std::to_string(floor) + " floor";
    line += " = " + std::to_string(count.total) + " — ";
    bool first = true;
    for (const auto& move : plan.moves) {
        if (!first) line += "; ";
        first = false;
        line += move.item.rawValue() + " after=" + (move.after ? move.after->rawValue() : "-") +
                " before=" + (move.before ? move.before->rawValue() : "-");
    }
    line += " | trapped=" + sortedJoined(count.trapped, ",") + " concealed=" + sortedJoined(count.concealed, ",");
    std::vector<std::string> details;
    for (const auto& item : count.concealed) details.push_back(listsReport(item, taken));
    // Sorted so that the same state always yields the same line.
    std::ranges::sort(details);
    for (const auto& detail : details) line += detail;

    // The whole line is compared, so a changed neighbour or left edge is logged even when the
    // number stays the same.
    if (line != lastPendingLine.get()) {
        lastPendingLine.set(line);
        log("apply: pending " + line);
    }
    return count.total;
}

// --- The order check behind the « ---------------------------------------------------------------

void AppState::orderBehindChevron(const EngineSnapshot& taken) {
    if (!taken.itemsAtRest) return;
    auto frames = ApplyPass::leftmostFrames(taken, firstScreenWidth());
    auto stacked = stackedKeys(taken);
    const auto assignments = settings->sectionModel.assignments;
    // Icons with a fixed place cannot be put in order, so the geometry is told to treat them
    // apart; icons of immovable bundles are taken out of its result below.
    auto fixed = [](const ItemID& id) {
        auto system = systemItem(id);
        return MenuBarPolicy::isSystemUIServer(id.bundleID()) ||
               (system && (*system == SystemItem::clock || *system == SystemItem::primaryBentoBox));
    };
    auto behind = PlacementGeometry::hiddenLeftOfAlwaysHidden(
        frames, stacked, fixed, [&](const ItemID& id) { return Roster::section(id, assignments); });
    std::erase_if(behind, [&](const ItemID& id) {
        auto bundle = id.bundleID();
        return bundle && immovableBundles.contains(*bundle);
    });
    // Stops only if there is neither something to report nor something to clear. An empty result
    // with an older list remembered goes on, so that the list can be emptied.
    if (behind.empty() && hiddenBehindOverflow->empty()) return;

    Rect mainBounds;
    if (env.desktop.displays) {
        auto displays = env.desktop.displays->activeDisplays();
        if (!displays.empty()) mainBounds = displays.front().bounds;
    }
    // The task gets copies because the snapshot may be gone when it runs, and it is mutable
    // because it may clear its own list.
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), behind, mainBounds]() mutable -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        if (!behind.empty()) {
            // An empty or failed read of the overflow area counts as nothing behind the «.
            if (OverflowToggle::frames(self->overflowContext(), mainBounds).empty()) behind.clear();
        }
        // The state may have changed since the snapshot. During a pass, or with neither Hidden nor
        // Always Hidden revealed, the remembered list is left as it was.
        if (self->applying.get()) co_return;
        auto revealed = self->revealedSections();
        if (!revealed.contains(Section::hidden) && !revealed.contains(Section::alwaysHidden)) co_return;
        // An unchanged list is neither stored nor logged again, so repeated snapshots of the same
        // order stay quiet.
        if (behind == self->hiddenBehindOverflow.get()) co_return;
        self->hiddenBehindOverflow.set(behind);
        self->log("order: behind the «, left of Always Hidden [" + sortedJoined(behind, ", ") + "] — left to Apply");
    });
}

// --- The Apply button's count -------------------------------------------------------------------

int AppState::updateApplyButtonCount(MonotonicInstant now) {
    const bool wasHolding = applyCountHold.isHolding();
    const int raw = pendingCount();
    const bool pending = !settings->orderEdits.order.empty() || !settings->orderEdits.previousSection.empty();
    const int shown = applyCountHold.show(raw, pending, now.time_since_epoch());
    const bool holding = applyCountHold.isHolding();
    if (!wasHolding && holding) log("apply: button holds (" + std::to_string(shown) + ") over a count of 0");
    if (wasHolding && !holding)
        log("apply: button hold over — shows " + (shown > 0 ? "Apply (" + std::to_string(shown) + ")" : "Apply"));

    std::optional<MonotonicInstant> due;
    if (applyCountHold.due) due = MonotonicInstant(*applyCountHold.due);
    // The due time is unchanged, so the recount already scheduled, or the lack of one, still fits
    // and is left alone.
    if (due == applyCountCommitDue) return shown;
    // Ends the earlier recount before its due time is replaced, so no more than one is waiting.
    applyCountCommit = {};
    applyCountCommitDue = due;
    if (due) {
        applyCountCommit = spawn(RunLoop::main(), [weak = weak_from_this(), at = *due]() -> Task<void> {
            co_await sleepUntil(at);
            if (isCancelled()) co_return;
            auto self = weak.lock();
            if (!self) co_return;
            // The field still holds this task: detach before replacing so it is not cancelled mid-run.
            self->applyCountCommit.detach();
            self->applyCountCommit = {};
            // Cleared before the recount, so that the nested call compares against no due time and
            // can schedule a further task if the hold gives one.
            self->applyCountCommitDue.reset();
            // The later of the two times is used, so a wake slightly early cannot hand the hold a
            // moment before its due time and leave it unresolved.
            self->updateApplyButtonCount(std::max(at, MonotonicClock::now()));
            // The number returned by the recount is dropped here; the raised tick is what tells
            // observers to read it anew.
            self->applyCountTick.set(self->applyCountTick.get() + 1);
        });
    }
    return shown;
}

// The task and its due time must go together. A due time left behind could equal the next one, and
// updateApplyButtonCount would then return without scheduling a recount. The new hold starts with
// 300 ms.
void AppState::resetApplyCount() {
    applyCountCommit = {};
    applyCountCommitDue.reset();
    applyCountHold = ApplyCountHold(std::chrono::milliseconds(300));
}

// Recorded edits answer first and spare the planning behind pendingCount. They count as work even
// when no move would result, and stale section separators count when nothing else does.
bool AppState::applyHasWork() {
    const auto& edits = settings->orderEdits;
    if (!edits.order.empty() || !edits.previousSection.empty()) return true;
    if (pendingCount() > 0) return true;
    return separators && separators->hostedSectionsStale();
}

} // namespace trelis
