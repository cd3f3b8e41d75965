// Starting an apply pass of the pending edits and completing it: the one door to the pass for the
// user's edits (`startApply`), the task that chooses between the coordinator's quiet pass and the
// normal one, and the completion that settles or clears the pending edits. Also the scoped passes
// the grouper asks for, and moves asked outside the editor.

#include "Trelis/AppState.h"
#include "Trelis/transitions/TransitionCoordinator.h"

#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

} // namespace

// --- Starting a pass ----------------------------------------------------------------------------

std::optional<TaskHandle<ApplyReport>> AppState::startApply(bool quiet, bool overflowed, bool fromAutomation) {
    RunLoop::assertMainThread();
    if (applying.get()) return std::nullopt;
    if (!applyHasWork()) return std::nullopt;
    applying.set(true);
    applyReport.set(std::nullopt);
    log("apply: starting");
    // A link starts its pass only on edits of its own (it joins the user's otherwise, and no edit
    // is taken while a pass runs): marked as the link's before the pass moves anything.
    if (fromAutomation && !settings->orderEdits.byLink) {
        settings.modify([](SettingsStore& s) { s.orderEdits.byLink = true; });
        saveSettings();
    }
    auto handle = spawn(RunLoop::main(), [weak = weak_from_this(), quiet, overflowed, fromAutomation]() -> Task<ApplyReport> {
        auto self = weak.lock();
        if (!self) co_return ApplyReport{};
        auto task = self->applyTask(quiet, overflowed, fromAutomation);
        self.reset();
        co_return co_await std::move(task);
    });
    // Callers may drop the handle: the pass runs to its end either way.
    handle.detach();
    return handle;
}

Task<ApplyReport> AppState::applyTask(bool quiet, bool overflowed, bool fromAutomation) {
    std::weak_ptr<AppState> weak = weak_from_this();
    std::optional<ApplyReport> report;
    const bool panelShows = panelPresenter && revealPresenter == panelPresenter &&
                            std::holds_alternative<RehideStateMachine::State::Revealed>(rehide->state.value) &&
                            panelIsOpen && panelIsOpen();
    if (quiet && panelShows) {
        // The panel shows the icons: the coordinator runs the pass under a cover and the panel's
        // tiles follow once the bar is back.
        auto coordinator = transitions().shared_from_this();
        auto quietPass = coordinator->runQuietApply({Section::hidden, Section::alwaysHidden}, overflowed, fromAutomation,
                                                    [weak] {
                                                        if (auto self = weak.lock()) self->refreshOpenPanel();
                                                    });
        report = co_await std::move(quietPass);
        if (!weak.lock()) co_return report.value_or(ApplyReport{});
    }
    if (!report) {
        auto tail = applyPassTail(overflowed, fromAutomation);
        report = co_await std::move(tail);
    }
    auto self = weak.lock();
    if (!self) co_return *report;
    // The pass ended: what it left pending waits like any pending edit.
    if (settings->orderEdits.byLink) {
        settings.modify([](SettingsStore& s) { s.orderEdits.byLink = false; });
        saveSettings();
    }
    applyReport.set(*report);
    applying.set(false);
    const bool clean = report->failed.empty() &&
                       std::ranges::none_of(report->skipped, [](const ApplyReport::Skipped& skip) {
                           return skip.why == MovePlan::Skip::notOnScreen;
                       });
    if (!clean && !settingsWindowVisible.get()) revealAtPointer();
    co_return *report;
}

Task<ApplyReport> AppState::applyPassTail(bool overflowed, bool fromAutomation) {
    std::weak_ptr<AppState> weak = weak_from_this();
    auto pass = runApplyPass(ApplyPass::Scope::edits(), overflowed ? hiddenBehindOverflow.get() : std::set<ItemID>{},
                             fromAutomation);
    ApplyReport report = co_await std::move(pass);
    auto self = weak.lock();
    if (!self) co_return report;
    if (overflowed && !report.abandoned) hiddenBehindOverflow.set(report.stillBehind);
    log("apply: done applied=" + std::to_string(report.applied.size()) + " failed=" + std::to_string(report.failed.size()) +
        " skipped=" + std::to_string(report.skipped.size()));
    // A pass that ended before dragging (unread bar, held button, full-screen app) leaves the bar
    // as it was: the drawing still waits for an Apply.
    if (report.barUnread || report.abandoned) co_return report;

    std::vector<ItemID> notOnScreen;
    for (const auto& skip : report.skipped)
        if (skip.why == MovePlan::Skip::notOnScreen) notOnScreen.push_back(skip.item);
    if (report.failed.empty()) {
        if (!notOnScreen.empty()) {
            std::vector<ItemID> bar;
            if (snapshot.get()) bar = ApplyPass::barOrder(ApplyPass::fullFrames(*snapshot.get(), *this));
            std::vector<ItemID> applied;
            for (const auto& item : report.applied) applied.push_back(item.rosterKey());
            OrderEdits edits = settings->orderEdits;
            auto cleared = edits.settleAll(applied, notOnScreen, bar);
            copyModelOrderToDrawnOrder(cleared);
            settings.modify([&](SettingsStore& s) { s.orderEdits = edits; });
            saveSettings();
        } else {
            std::vector<Section> edited;
            for (const auto& [section, list] : settings->orderEdits.order) edited.push_back(section);
            copyModelOrderToDrawnOrder(edited);
            settings.modify([&](SettingsStore& s) { s.orderEdits = OrderEdits{}; });
            saveSettings();
        }
    }
    if (!report.applied.empty()) {
        self.reset();
        co_await engine->writeOrderHint();
    }
    co_return report;
}

void AppState::refreshOpenPanel() {
    if (!panelIsOpen || !panelIsOpen()) return;
    if (panelTileDragInFlight && panelTileDragInFlight()) return;
    if (panelPlaceAndShow) panelPlaceAndShow();
}

// --- Moves asked outside the editor --------------------------------------------------------------

std::optional<TaskHandle<ApplyReport>> AppState::requestMove(const ItemID& item, Section to, bool quiet,
                                                             bool fromAutomation) {
    RunLoop::assertMainThread();
    std::optional<ItemID> anchor;
    if (to == Section::visible)
        for (const auto& each : editorItems(Section::visible))
            if (each.id != item) {
                anchor = each.id;
                break;
            }
    const auto& edits = settings->orderEdits;
    const bool joinsPending =
        fromAutomation ? (!edits.order.empty() || !edits.previousSection.empty()) : hasPendingWork();
    const bool wasApplying = applying.get();
    editorDrop(item, to, anchor, true);
    if (!wasApplying) moveInDrawnOrder(item, to);
    if (joinsPending) {
        log("editor: move of " + item.rawValue() + " joins pending edits, not applied");
        return std::nullopt;
    }
    return startApply(quiet, false, fromAutomation);
}

// --- A bar icon dropped on the panel --------------------------------------------------------------

void AppState::barDropFromDrag(BarDrop drop) {
    auto task = spawnStep([drop = std::move(drop)](AppState& hub) { return hub.barDropTask(drop); });
    task.detach();
}

Task<void> AppState::barDropTask(BarDrop drop) {
    std::weak_ptr<AppState> weak = weak_from_this();
    std::optional<ItemID> found;
    if (drop.item && (!drop.bundle || drop.item->bundleID() == drop.bundle)) {
        found = drop.item;
    } else {
        auto read = engine->snapshot();
        auto taken = co_await std::move(read);
        if (!weak.lock()) co_return;
        found = itemUnderPoint(drop.press, taken.items, drop.bundle);
    }
    if (found && MenuBarPolicy::isConcealable(*found, TrelisBundle::ownID(), learnedSystemHosts)) {
        const Section current = Roster::section(*found, settings->sectionModel.assignments);
        if (current == drop.section) {
            log("panel: bar drop " + found->rawValue() + " already in " + std::string(toRaw(current)));
            co_return;
        }
        log("panel: bar drop " + found->rawValue() + " → " + std::string(toRaw(drop.section)));
        requestMove(*found, drop.section, true, false);
        co_return;
    }
    log("panel: bar drop found no movable icon at x=" + whole(drop.press.x) + " (" +
        (found ? found->rawValue() : std::string("none")) + ")");
}

} // namespace trelis
