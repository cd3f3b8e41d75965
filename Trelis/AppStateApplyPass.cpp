// The apply pass as the hub runs it: reveal when the moves need it, prepare and read the bar,
// plan with the scope's planner, decide whether it may drag now, expand the system's « for icons
// stacked behind it, drag, and hand back what happened. Every obstacle ends the pass early with a
// log line and a report that says so; the end steps always run.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/bookkeeping/OverflowToggle.h"
#include "Trelis/bookkeeping/SeparatorManager.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/ItemMover.h"
#include "core/model/Roster.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <limits>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// The settles are fixed sleeps with no early exit, whereas the extras wait is a poll that ends as
// soon as every frame is there. The extras deadline counts from before the first wait, so after
// the initial 150 ms about 1050 ms are left for polling every 45 ms.
constexpr auto revealSettle = 1200ms;
constexpr auto separatorSettle = 1200ms;
constexpr auto extrasFirstWait = 150ms;
constexpr auto extrasPoll = 45ms;
constexpr auto extrasDeadline = 1200ms;
constexpr auto liveWaitStep = 100ms;
// One hundred steps of 100 ms cap the wait for a pending reveal at about ten seconds of sleep.
constexpr int liveWaitSteps = 100;
constexpr double quietPointerLimit = 0.5;
constexpr double pointerLimit = 8;
constexpr double inputIdleNeeded = 1.5;
constexpr auto seedReadSleep = 150ms;
// A seed pass sleeps 150 ms after each read that is not at rest, so ten reads add at most 1.5 s of
// sleep.
constexpr int seedReads = 10;
constexpr int floatingWindowLevel = 3;

using Kind = ApplyPass::Scope::Kind;

const std::set<Section> concealedSections{Section::hidden, Section::alwaysHidden};

// Keeps the plan's order and any repeats; the one caller puts the result in a set.
std::vector<ItemID> moveItems(const MovePlan::Plan& plan) {
    std::vector<ItemID> items;
    for (const auto& move : plan.moves) items.push_back(move.item);
    return items;
}

// Whether a move names an item or anchor outside Visible.
bool touchesConcealed(const MovePlan::Plan& plan, const std::map<ItemID, Section>& assignments) {
    // Neighbours count as well as the moved item: a visible icon going next to a hidden one still
    // makes this true.
    return std::ranges::any_of(plan.moves, [&](const Move& move) {
        return ApplyPass::anyConcealed(ApplyPass::presentIDs({move.item, move.after, move.before}), assignments);
    });
}

std::string anchor(const std::optional<ItemID>& id) { return id ? id->rawValue() : "-"; }

// Each text ends in an open parenthesis that the group log line closes after naming the two
// neighbours, so the two must be changed together. An item without a placement entry reads as not
// drawn.
std::string placementText(const MovePlan::Plan& plan, const ItemID& item) {
    auto found = plan.placements.find(item);
    if (found != plan.placements.end()) {
        if (found->second == MovePlan::Placement::drawn) return " → its drawn slot (";
        if (found->second == MovePlan::Placement::drawnUnavailable)
            return " drawn slot unavailable (no drawn neighbour on screen) → chevron end (";
    }
    return " not drawn → chevron end (";
}

} // namespace

// Gives an empty list when there are no extras or no attach hook, and the caller then skips the
// wait for frames.
std::vector<ItemID> AppState::preattachOwnItems() {
    if (!extras || !attachExtrasForApply) return {};
    return attachExtrasForApply();
}

// Undoes only a reveal this pass asked for, so sections the user had open stay open. A reveal
// still pending is dropped only if its reason is the settings preview; one pending for another
// reason is left to go through.
void AppState::endPassReveal(bool revealedByPass) {
    if (!revealedByPass) return;
    if (livePendingReveal && dropLivePendingReveal && livePendingReveal() == RevealReason::settingsPreview)
        dropLivePendingReveal();
    displaysPassOver();
}

// Runs one pass for one scope. Seed scopes leave before planning and drag nothing; the other kinds
// plan from a snapshot, pass the gates, and share the overflow and drag steps at the end. The
// function suspends many times, so state read before a wait may be stale after it, which is why
// the bar is read again at several points.
Task<ApplyReport> AppState::runApplyPass(ApplyPass::Scope scope, std::set<ItemID> behindOverflow, bool quiet) {
    RunLoop::assertMainThread();
    // The caller keeps the hub alive for the pass (it awaits it); the engine is kept here too.
    auto keepEngine = engine;
    const Kind kind = scope.kind();
    ApplyReport report;

    // --- Entry ---------------------------------------------------------------------------------
    const double barRight = firstScreenWidth();
    // The working set is what this pass means to move: the items in the plan made from the stored
    // snapshot, plus those the caller named as stacked behind the «. Without a stored snapshot
    // only the caller's items are in it.
    std::set<ItemID> workingSet;
    std::set<ItemID> leftBehind;
    if (kind == Kind::edits) {
        if (const auto& stored = snapshot.get()) {
            for (const auto& item : moveItems(ApplyPass::editsPlan(*this, *stored, settings->orderEdits, true,
                                                                   std::nullopt, false)))
                workingSet.insert(item);
        }
        workingSet.insert(behindOverflow.begin(), behindOverflow.end());
        // Works on a copy, so the hub's own set is unchanged. With A, B and C behind the overflow,
        // A passed in by the caller and C among the dropped edits, only B goes on to the hidden
        // check and may be reported as left behind.
        std::set<ItemID> behind = hiddenBehindOverflow.get();
        for (const auto& id : behindOverflow) behind.erase(id);
        for (const auto& id : settings->orderEdits.dropped) behind.erase(id);
        leftBehind = ApplyPass::inHidden(behind, *this);
    }

    // --- Reveal --------------------------------------------------------------------------------
    bool revealedByPass = false;
    // With both concealed sections already showing, nothing is revealed and revealedByPass stays
    // false, so the end steps will not conceal what someone else opened.
    if (!ApplyPass::containsAll(revealedSections(), {Section::hidden, Section::alwaysHidden})) {
        bool wants = false;
        const auto& assignments = settings->sectionModel.assignments;
        switch (kind) {
        case Kind::ownItem: break;
        case Kind::edits: wants = true; break;
        // A seed needs the reveal only if it covers a section other than Visible, since the order
        // is then read from icons that must be on the bar.
        case Kind::seed: {
            const auto& sections = std::get<ApplyPass::Scope::Seed>(scope.value).sections;
            wants = std::ranges::any_of(sections, [](Section s) { return s != Section::visible; });
            break;
        }
        case Kind::group: {
            const auto& items = std::get<ApplyPass::Scope::Group>(scope.value).items;
            // Without a stored snapshot there is nothing to plan against, so a group pass goes on
            // without asking for a reveal.
            if (const auto& stored = snapshot.get()) {
                const auto& pending = settings->orderEdits.order;
                // First and cheaper test: a group item in a concealed section that also has a
                // place in that section's pending order.
                wants = std::ranges::any_of(items, [&](const ItemID& id) {
                    auto section = Roster::section(id, assignments);
                    if (section == Section::visible) return false;
                    auto list = pending.find(section);
                    return list != pending.end() && std::ranges::find(list->second, id) != list->second.end();
                });
                // Second test: plan with every item outside the group excluded, and reveal if a
                // remaining move or one of its neighbours is concealed. This catches a visible
                // item whose new place is beside a hidden one.
                if (!wants) {
                    auto full = applyScope(*stored, true, items);
                    std::set<ItemID> excluded;
                    for (const auto& key : full.order)
                        if (!items.contains(key)) excluded.insert(key);
                    auto plan = MovePlan::plan(full.order, full.assignments, full.chevron, full.pinned, excluded,
                                               settings->orderEdits);
                    wants = touchesConcealed(plan, assignments);
                }
            }
            break;
        }
        case Kind::order: {
            const auto& items = std::get<ApplyPass::Scope::Order>(scope.value).items;
            if (const auto& stored = snapshot.get()) {
                wants = std::ranges::any_of(items, [&](const ItemID& id) {
                    return Roster::section(id, assignments) != Section::visible;
                });
                // Even when all the named items are visible, the stored order may put one next to
                // a concealed neighbour, so the trial plan is checked too.
                if (!wants) wants = touchesConcealed(ApplyPass::orderPlan(*this, *stored, items, true), assignments);
            }
            break;
        }
        }
        if (wants) {
            // The reveal and its settle come before any frames are read for the plan, because the
            // icons shift while the sections open.
            reveal(concealedSections, RevealReason::settingsPreview);
            revealedByPass = true;
            co_await sleepFor(revealSettle);
        }
    }

    // --- Preparation ---------------------------------------------------------------------------
    if (kind == Kind::edits) {
        // The settle is paid only when a separator really moved; otherwise the pass goes straight
        // on.
        if (separators && separators->syncFromAppState()) {
            log("apply: separator host(s) moved to their drawn section");
            co_await sleepFor(separatorSettle);
        }
        auto attached = preattachOwnItems();
        if (!attached.empty()) {
            log("apply: " + std::to_string(attached.size()) + " idle extra(s) attached for the pass");
            const auto noted = MonotonicClock::now();
            co_await sleepFor(extrasFirstWait);
            // Waits until every attached extra has a live frame, looked up by its roster key.
            // Running out of time is not an error: the pass carries on with whatever the bar
            // shows.
            while (MonotonicClock::now() - noted < extrasDeadline) {
                auto fresh = co_await engine->freshSnapshot();
                auto frames = ApplyPass::liveFrames(fresh, *this);
                if (!frames.empty() && std::ranges::all_of(attached, [&](const ItemID& id) {
                        return frames.contains(id.rosterKey());
                    }))
                    break;
                co_await sleepFor(extrasPoll);
            }
        }
    }

    // Declared ahead of the end steps because they capture it by reference and must see the value
    // set later, just before the drags.
    bool settingsHeld = false;
    std::optional<OverflowToggle::Toggle> expanded;
    // The steps every exit after the entry runs, in this order.
    auto finish = [&]() {
        ApplyPass::releaseSettingsHold(*this, settingsHeld);
        if (kind == Kind::edits && detachExtrasForApply) detachExtrasForApply();
        endPassReveal(revealedByPass);
    };

    // --- Read the bar --------------------------------------------------------------------------
    EngineSnapshot current = co_await engine->snapshot();

    MovePlan::Plan plan;
    std::set<ItemID> trappedMoves;
    std::optional<OrderEdits> ownEdits;
    // Used for the first plan and again after the « is expanded, so both follow the same rules.
    // The own item case dereferences ownEdits, which must be filled in first. A seed yields an
    // empty plan.
    auto planNow = [&](const EngineSnapshot& taken) -> MovePlan::Plan {
        switch (kind) {
        case Kind::edits: return ApplyPass::editsPlan(*this, taken, std::nullopt, false, std::nullopt, false);
        case Kind::ownItem:
            return ApplyPass::ownItemPlan(taken, *this, *ownEdits,
                                          std::get<ApplyPass::Scope::OwnItem>(scope.value).item.rosterKey());
        case Kind::group:
            return ApplyPass::groupPlan(taken, *this, std::get<ApplyPass::Scope::Group>(scope.value).items);
        case Kind::order:
            return ApplyPass::orderPlan(*this, taken, std::get<ApplyPass::Scope::Order>(scope.value).items, false);
        case Kind::seed: break;
        }
        return {};
    };
    // Works out which icons are misplaced, leaving out pinned ones and the app's own, and hands
    // that set on with the snapshot.
    auto slotLanded = [&](const EngineSnapshot& taken) {
        auto now = applyScope(taken, false);
        std::set<ItemID> leftOut = now.pinned;
        auto own = ApplyPass::ownKeys(now.order);
        leftOut.insert(own.begin(), own.end());
        auto misplaced = MovePlan::misplacedItems(now.order, now.assignments, now.chevron, {}, leftOut);
        slotLandedItems(taken, std::set<ItemID>(misplaced.begin(), misplaced.end()));
    };

    // --- Scope branches ------------------------------------------------------------------------
    switch (kind) {
    case Kind::edits: {
        // Only a reveal started by this pass is waited for; the loop stops as soon as nothing is
        // pending.
        if (revealedByPass && livePendingReveal)
            for (int step = 0; step < liveWaitSteps && livePendingReveal(); ++step) co_await sleepFor(liveWaitStep);
        current = co_await ApplyPass::waitForBar(current, *this);
        const bool walksEmpty = co_await engine->convergeDeferred();
        // An empty bar, a deferred walk that came back empty, or a reveal still pending would each
        // give a plan built on missing icons. Among the early exits here only this one also sets
        // barUnread, which lets the caller tell it from a pass put off by the user's input.
        if (current.items.empty() || walksEmpty || (livePendingReveal && livePendingReveal())) {
            log("apply: the bar can't be read — the edits wait");
            report.abandoned = true;
            report.barUnread = true;
            finish();
            co_return report;
        }
        processSnapshot(current);
        plan = planNow(current);
        trappedMoves = ApplyPass::trappedForApply(current, *this, workingSet, leftBehind);
        break;
    }
    case Kind::seed: {
        processSnapshot(current);
        // Stops at the first snapshot whose items are at rest. If none of the ten is, the last one
        // is used all the same.
        for (int read = 0; read < seedReads; ++read) {
            current = co_await engine->freshSnapshot();
            if (current.itemsAtRest) break;
            co_await sleepFor(seedReadSleep);
        }
        processSnapshot(current);
        slotLanded(current);
        seedOrderFromBar(std::get<ApplyPass::Scope::Seed>(scope.value).sections, current);
        finish();
        co_return report;
    }
    case Kind::ownItem: {
        processSnapshot(current);
        const ItemID key = std::get<ApplyPass::Scope::OwnItem>(scope.value).item.rosterKey();
        // A copy, so the fallback order below serves this plan alone and is not written to the
        // settings.
        OrderEdits edits = settings->orderEdits;
        const Section section = Roster::section(key, settings->sectionModel.assignments);
        // The planner needs an order for the item's section. A pending edit wins, then the stored
        // order, and last the list from pendingEditItemIDs.
        if (!edits.order.contains(section)) {
            const auto& stored = settings->sectionModel.order;
            if (auto list = stored.find(section); list != stored.end()) edits.order[section] = list->second;
            else edits.order[section] = pendingEditItemIDs(section);
        }
        ownEdits = std::move(edits);
        plan = planNow(current);
        break;
    }
    case Kind::group:
    case Kind::order:
        processSnapshot(current);
        // Only an order pass records landed slots here, and it does so before planning from the
        // same snapshot.
        if (kind == Kind::order) slotLanded(current);
        plan = planNow(current);
        break;
    }

    // --- Plan ----------------------------------------------------------------------------------
    if (kind == Kind::ownItem && plan.moves.empty() && plan.skipped.empty()) {
        const ItemID key = std::get<ApplyPass::Scope::OwnItem>(scope.value).item.rosterKey();
        log("apply: " + key.rawValue() + " already in its slot (own)");
        report.applied.push_back(key);
        finish();
        co_return report;
    }
    // Overwrites the planned count and the skips instead of adding to them: a first plan of 3
    // moves replanned to 5 reports 5, not 8.
    auto takePlan = [&](const EngineSnapshot& taken) {
        report.planned = static_cast<int>(plan.moves.size());
        report.skipped = ApplyReport::Skipped::list(plan.skipped);
        ApplyPass::dropAbsentEdits(report, taken, kind, settings->orderEdits.created, *this);
        ApplyPass::pruneSkips(report, leftBehind);
    };
    log("apply: plan " + std::to_string(plan.moves.size()) + " move(s), " + std::to_string(plan.skipped.size()) +
        " skipped");
    for (const auto& [item, why] : plan.skipped)
        log("apply: skip " + item.rawValue() + " (" + skipName(why) + ")");
    if (kind == Kind::group)
        for (const auto& move : plan.moves)
            log("group: " + move.item.rawValue() + placementText(plan, move.item) + "after " + anchor(move.after) +
                ", before " + anchor(move.before) + ")");
    if (kind == Kind::order)
        for (const auto& move : plan.moves)
            log("order: " + move.item.rawValue() + " → its stored slot (after " + anchor(move.after) + ", before " +
                anchor(move.before) + ")");
    if (kind == Kind::ownItem) {
        const auto& own = std::get<ApplyPass::Scope::OwnItem>(scope.value);
        // An own item may cause the « to be expanded only when the user added it. Group and order
        // passes leave trappedMoves empty and so never expand it.
        if (own.addedByUser) trappedMoves = ApplyPass::trappedItem(current, *this, own.item.rosterKey());
    }
    takePlan(current);
    // An empty plan is not enough to stop: trapped icons have no usable frame yet, and expanding
    // the « may turn them into moves.
    if (plan.moves.empty() && trappedMoves.empty()) {
        finish();
        co_return report;
    }

    // --- Gate before dragging ------------------------------------------------------------------
    if (kind == Kind::ownItem || kind == Kind::edits) {
        // Under a quiet apply hold the pointer wait gets the limit 0.5 in place of 8, so a quiet
        // pass gives way much sooner.
        const bool quietHold = transitions().barHold == TransitionCoordinator::BarHold::quietApply;
        if (!co_await ApplyPass::waitPointerIdle(*this, kind == Kind::edits, quiet,
                                                 quietHold ? quietPointerLimit : pointerLimit)) {
            log("apply: a mouse button is held — the drag is put off");
            report.abandoned = true;
            finish();
            co_return report;
        }
    } else {
        // Group and order passes do not wait for the user to finish; they give up at once. The
        // held button is tested first, then the idle time: 0.9 s since the last input abandons the
        // pass, exactly 1.5 s lets it run.
        std::optional<std::string> reason;
        if (auto* pointer = env.desktop.pointer; pointer && pointer->pressedMouseButtons() != 0)
            reason = "a mouse button is held";
        else if (ApplyPass::inputIdleSeconds(*this) < inputIdleNeeded)
            reason = "input";
        if (reason) {
            log(std::string(kind == Kind::group ? "group: " : "order: ") + "pass abandoned — " + *reason);
            report.abandoned = true;
            finish();
            co_return report;
        }
    }

    if (env.desktop.displays) {
        auto displays = env.desktop.displays->activeDisplays();
        if (!displays.empty()) {
            const Rect bounds = displays.front().bounds;
            // Probes the top of the first display at its middle, 12 points down. With no display
            // service or an empty list the check is skipped and the pass goes on.
            if (ItemMover::hiddenBarCovers(env.desktop, {bounds.midX(), 12})) {
                log("apply: the bar is hidden over a full-screen app — the drags wait");
                report.abandoned = true;
                finish();
                co_return report;
            }
        }
    }

    if (settingsWindowVisible.get()) {
        // The window is held only if the app is active and the window exists and is key, so a
        // settings window in the background is not lifted over other apps. The flag also tells the
        // end steps whether there is a hold to release.
        settingsHeld = env.application && env.application->isActive() && settingsWindowHold.window &&
                       settingsWindowHold.isKey;
        log(std::string("apply: Settings ") + (settingsHeld ? "held above the drag" : "left where it is, not in front"));
        if (settingsHeld) {
            ++settingsWindowHold.dragHolds;
            if (env.desktop.windowServer) env.desktop.windowServer->setLevel(*settingsWindowHold.window, floatingWindowLevel);
        }
    }

    if (!trappedMoves.empty()) {
        log("apply: " + std::to_string(trappedMoves.size()) + " icon(s) to move behind the « — expanding it");
        // Comes after every gate, so a pass that is put off never opens the «.
        expanded = co_await OverflowToggle::expandForPass(overflowContext());
        if (!expanded) {
            // Not a reason to stop: the moves already planned are still dragged. Only ids the
            // caller asked for are reported, so with A and B trapped and B in behindOverflow just
            // B lands in stillBehind.
            log("apply: « not expanded — trapped icons stay skipped");
            for (const auto& id : trappedMoves)
                if (behindOverflow.contains(id)) report.stillBehind.insert(id);
        } else {
            // Expanding shifts the bar and gives trapped icons frames, so the earlier snapshot and
            // plan are replaced. The framed count serves the log only.
            current = co_await engine->snapshot();
            processSnapshot(current);
            plan = planNow(current);
            takePlan(current);
            int framed = 0;
            for (const auto& id : trappedMoves)
                if (ApplyPass::hasLiveFrame(id, current, *this)) ++framed;
            log("apply: « expanded — " + std::to_string(framed) + "/" + std::to_string(trappedMoves.size()) +
                " framed, replanned " + std::to_string(plan.moves.size()) + " move(s), " +
                std::to_string(plan.skipped.size()) + " skipped");
        }
    } else if (kind == Kind::edits) {
        // Nothing is trapped, but an earlier expansion may still be open; it is closed before the
        // drags because it would move the icons the plan relies on.
        co_await OverflowToggle::collapseIfLeftExpanded(overflowContext());
    }

    const bool touchedHidden = co_await ApplyPass::drags(plan.moves, *this, *engine, report, barRight);

    // --- After the drags -----------------------------------------------------------------------
    if (expanded) co_await OverflowToggle::collapseAfterPass(overflowContext(), *expanded);
    if (touchedHidden) rememberFrames(co_await engine->freshSnapshot());
    finish();
    co_return report;
}

// Runs a pass for a set of items, or for sections when seeding. Returns nothing if the mode is
// below relocate or another pass holds the applying flag; a pass that was put off does return a
// report, marked abandoned.
Task<std::optional<ApplyReport>> AppState::applyPassForItems(std::set<ItemID> items, int mode,
                                                             std::set<Section> sections) {
    RunLoop::assertMainThread();
    if (mode < ApplyPass::relocate || applying.get()) co_return std::nullopt;
    // Set with no suspension after the check above, so two calls on the main thread cannot both
    // get through.
    applying.set(true);
    std::weak_ptr<AppState> weak = weak_from_this();
    auto self = weak.lock();
    // The drags can leave a dragged application frontmost in place of the one the user works in.
    std::optional<RunningApplication> front;
    if (env.desktop.workspace) front = env.desktop.workspace->frontmostApplication();
    // The mode is compared with the thresholds from the top down, so the order of these tests
    // matters. Seeding uses the sections and the other two use the items.
    ApplyPass::Scope scope = mode >= ApplyPass::seedOrder  ? ApplyPass::Scope::seed(std::move(sections))
                             : mode >= ApplyPass::keepOrder ? ApplyPass::Scope::order(std::move(items))
                                                            : ApplyPass::Scope::group(std::move(items));
    auto report = co_await runApplyPass(std::move(scope));
    if (!report.applied.empty() && engine) co_await engine->writeOrderHint();
    groupEditSatisfied(report.applied);
    const std::int32_t own = env.desktop.workspace ? env.desktop.workspace->currentProcessID() : 0;
    // Focus is handed back only after a pass that was not abandoned, and not when this app itself
    // was in front.
    if (front && !report.abandoned && front->processIdentifier != own) {
        std::set<ItemID> handled;
        for (const auto& item : report.applied) handled.insert(item.rosterKey());
        // Failed items count too, because a drag that missed its slot may still have brought its
        // application forward.
        for (const auto& item : report.failed) handled.insert(item.rosterKey());
        std::set<std::int32_t> dragged{own};
        if (const auto& taken = snapshot.get())
            for (const auto& item : taken->items)
                if (item.pid > 0 && handled.contains(item.id.rosterKey())) dragged.insert(item.pid);
        co_await handFocusBack(*front, std::move(dragged));
    }
    // Lowered only after the focus is back, so no other pass starts dragging in between.
    applying.set(false);
    clearSatisfiedEdits();
    co_return report;
}

} // namespace trelis
