// The user's own ⌘-drags on the bar, adopted into the stored layout: one adoption at a time (a drop
// that arrives meanwhile waits, the latest wins), deferred while the bar is busy, waiting until the
// dropped icon shows; the core decides zones and order, this side reconciles the result with the
// pending edits and writes it back. Also the applications whose icons the bar will not let move.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/LogList.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/BarAdoption.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace trelis {

namespace {

using namespace std::chrono_literals;

// The ten waits of 300 ms come to about three seconds. A busy bar, an empty snapshot and a missing
// icon share this one count, because the retry number runs on from one reason to the next.
constexpr int retryBudget = 9;  // retry numbers 0…9 may wait; the attempt numbered 10 no longer does
constexpr double fallbackSlack = 24;

std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

std::vector<std::pair<ItemID, std::optional<Rect>>> pairsOf(const std::vector<ObservedItem>& frames) {
    std::vector<std::pair<ItemID, std::optional<Rect>>> pairs;
    for (const auto& item : frames) pairs.emplace_back(item.id, item.frame);
    return pairs;
}

bool isTransitioning(const RehideStateMachine& machine) {
    return std::holds_alternative<RehideStateMachine::State::Transitioning>(machine.state.value);
}

} // namespace

// Retry 0 is a new request and has to claim adoptionInFlight; higher numbers come from the waiting
// attempt itself, which already holds the claim and so skips the test.
void AppState::adoptUserDrag(int retry, std::optional<double> dropX, std::optional<Rect> display,
                             std::optional<std::string> bundle) {
    RunLoop::assertMainThread();
    if (retry == 0) {
        if (dropX) {
            lastUserDragEndedAt.set(WallClock::now());
            dropAdoptionInFlight.set(true);
        }
        // A drop at x=900 and then one at x=1200 during a running adoption leave 1200 in the
        // queue. A request without a drop is let go here.
        if (adoptionInFlight.get()) {
            if (dropX) {
                queuedDragEndX.set(dropX);
                queuedDropDisplay.set(display);
                queuedDraggedBundle.set(bundle);
            }
            return;
        }
        adoptionInFlight.set(true);
        // The retries pass no bundle, so each attempt reads this field instead. A queued drop has
        // returned above and can't replace the bundle of the adoption still running.
        if (dropX) lastDropBundle.set(bundle);
    }
    auto attempt = spawnStep([retry, dropX, display](AppState& hub) { return hub.adoptionAttempt(retry, dropX, display); });
    attempt.detach();
}

Task<void> AppState::adoptionAttempt(int retry, std::optional<double> dropX, std::optional<Rect> display) {
    std::weak_ptr<AppState> weak = weak_from_this();
    // A coroutine lambda reads its captures from the lambda object, so it has to be awaited here,
    // while this frame keeps `later` alive. Detached, it would wake after they are gone.
    auto later = [weak, retry, dropX, display]() -> Task<void> {
        co_await sleepFor(300ms);
        if (auto self = weak.lock()) self->adoptUserDrag(retry + 1, dropX, display, std::nullopt);
    };

    if (isTransitioning(rehide.get()) || applying.get()) {
        if (retry > retryBudget) {
            log("adopt: gave up after " + std::to_string(retry) + " deferrals");
            // Both flags fall before the replay: with adoptionInFlight still set, adoptUserDrag
            // would put the drop straight back in the queue.
            adoptionInFlight.set(false);
            dropAdoptionInFlight.set(false);
            if (auto x = queuedDragEndX.get()) {
                queuedDragEndX.set(std::nullopt);
                adoptUserDrag(0, x, queuedDropDisplay.get(), queuedDraggedBundle.get());
            }
            co_return;
        }
        co_await later();
        co_return;
    }

    auto read = engine->snapshot();
    auto taken = co_await std::move(read);
    auto self = weak.lock();
    if (!self) co_return;
    // With the budget spent an empty snapshot goes through, so that the attempt still reaches
    // finishAdoption and releases the flags.
    if (taken.items.empty() && retry <= retryBudget) {
        log("adopt: empty snapshot — deferring (retry=" + std::to_string(retry) + ")");
        // The strong reference is given up before the sleep, so that a waiting attempt does not
        // keep the hub alive.
        self.reset();
        co_await later();
        co_return;
    }

    std::map<ItemID, std::vector<Rect>> copies;
    if (display) {
        self.reset();
        auto fetched = engine->barCopies();
        copies = co_await std::move(fetched);
        self = weak.lock();
        if (!self) co_return;
    }
    auto frames = screenFramesForItems(taken, copies, display);

    // This search gives no slack; for a drop on a known display adoptFromBar searches again with
    // fallbackSlack. From retry 10 on the pass runs even if nothing was found here.
    if (dropX && !BarAdoption::droppedItem(pairsOf(frames), lastDropBundle.get(), true, std::nullopt, *dropX) &&
        retry <= retryBudget) {
        log("adopt: nothing under the drop yet — waiting (retry=" + std::to_string(retry) + ")");
        self.reset();
        co_await later();
        co_return;
    }

    processSnapshot(taken);
    std::string line = "adopt: pass (retry=" + std::to_string(retry) + ", items=" + std::to_string(taken.items.size()) + ")";
    if (display) line += " on the drop's display x=" + whole(display->minX()) + "…" + whole(display->maxX());
    log(line);
    adoptFromBar(taken, frames, dropX, display.has_value());
    finishAdoption();
}

void AppState::adoptFromBar(const EngineSnapshot& taken, const std::vector<ObservedItem>& frames,
                            std::optional<double> dropX, bool onDisplay) {
    // A transition may have begun while the attempt awaited its snapshot. Returning here leaves
    // the remembered zones and positions untouched for the next adoption.
    if (isTransitioning(rehide.get())) return;
    const auto pairs = pairsOf(frames);

    std::optional<ItemID> dragged;
    if (dropX) {
        dragged = onDisplay ? BarAdoption::droppedItem(pairs, lastDropBundle.get(), true, fallbackSlack, *dropX)
                            : BarAdoption::droppedItem(pairs, lastDropBundle.get(), false, std::nullopt, *dropX);
        if (dragged) {
            log("adopt: dragged=" + dragged->rawValue());
            if (auto bundle = dragged->bundleID()) markImmovable(*bundle, false);
        }
    }

    BarAdoption::Input input;
    for (const auto& [id, frame] : pairs)
        input.bar.emplace_back(id, frame ? std::optional<double>(frame->minX()) : std::nullopt);
    input.model = settings->sectionModel;
    input.zones = lastAdoptionZones.get();
    // Positions read for one display are not compared with those remembered from the ordinary
    // frames, so such a drop neither reads them here nor overwrites them below.
    if (!onDisplay) {
        input.previousChevronX = lastAdoptionChevronX.get();
        input.previousPositions = lastAdoptionPositions.get();
    }
    input.pendingZones = lastAdoptionPending.get();
    input.afterDrop = dropX.has_value();
    input.ownBundle = TrelisBundle::ownID();
    input.droppedItem = dragged;
    auto result = BarAdoption::adopt(input);
    // The core answers with nothing to adopt as an unchanged result without log lines.
    for (const auto& each : result.log) log(each);

    const auto& assignments = settings->sectionModel.assignments;
    std::vector<std::pair<double, std::string>> live;
    for (const auto& [id, frame] : pairs) {
        if (!frame) continue;
        auto key = id.rosterKey();
        if (Roster::section(key, assignments) != Section::visible) continue;
        live.emplace_back(frame->minX(), key.rawValue() + "@" + whole(frame->minX()));
    }
    std::ranges::stable_sort(live, [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> liveTexts;
    for (const auto& [x, text] : live) liveTexts.push_back(text);
    std::vector<ItemID> storedVisible;
    if (auto found = settings->sectionModel.order.find(Section::visible); found != settings->sectionModel.order.end())
        storedVisible = found->second;
    log("adopt: visible live=" + quotedList(liveTexts) + " model=" + quotedList(storedVisible));

    // Remembered even when the result is unchanged and the method returns below, so that the next
    // pass starts from this one.
    lastAdoptionZones.set(result.zones);
    if (!onDisplay) {
        lastAdoptionChevronX.set(result.chevronX);
        lastAdoptionPositions.set(result.positions);
    }
    lastAdoptionPending.set(result.pendingZones);
    if (!result.changed) return;

    // The pending edits keep their meaning: a dragged item's pending place follows the bar, other
    // sections' drawings stay as the user drew them.
    OrderEdits edits = settings->orderEdits;
    SectionModel stored = settings->sectionModel;
    SectionModel adopted = result.model;
    std::optional<Section> draggedSection;
    if (dragged) {
        const ItemID key = dragged->rosterKey();
        draggedSection = Roster::section(key, adopted.assignments);
        auto holding = std::ranges::find_if(edits.order, [&](const auto& entry) {
            return std::ranges::find(entry.second, key) != entry.second.end();
        });
        // If the section the icon landed in also holds its pending place, that place is settled
        // from the bar's real order. Otherwise the pending lists keep it as it is and the note of
        // its former section goes.
        if (holding != edits.order.end() && holding->first == *draggedSection) {
            std::vector<ItemID> bar;
            if (onDisplay) bar = BarAdoption::keysByPosition(pairs);
            else bar = layoutBarOrder(layoutFullFrames(taken));
            edits.settle(key, bar);
        } else {
            edits.previousSection.erase(key);
        }
    }
    for (auto& [section, pending] : edits.order) {
        // The pending list takes the adopted order but gains no members: pending [a, b, c] with
        // adopted [c, x, a, b] becomes [c, a, b].
        if (draggedSection && section == *draggedSection && adopted.order.contains(section)) {
            const std::set<ItemID> members(pending.begin(), pending.end());
            std::vector<ItemID> kept;
            for (const auto& id : adopted.order[section])
                if (members.contains(id)) kept.push_back(id);
            pending = kept;
        } else if (auto found = stored.order.find(section); found != stored.order.end()) {
            // The other sections with pending edits get their stored order back, or none if none
            // was stored; otherwise the bar's order would replace what the user has drawn but not
            // applied.
            adopted.order[section] = found->second;
        } else {
            adopted.order.erase(section);
        }
    }
    settings.modify([&](SettingsStore& s) {
        s.orderEdits = edits;
        s.sectionModel = adopted;
    });
    saveSettings();
    if (separators) separators->sync(settings->separators);
    // The engine gets the core's own result, not `adopted`, whose order in the pending sections
    // was just put back to the drawing. The model has to be set before the order hint is written.
    spawnDetached(RunLoop::main(), [engine = engine, model = result.model]() mutable -> Task<void> {
        co_await engine->setModel(std::move(model));
        co_await engine->writeOrderHint();
    });
}

void AppState::finishAdoption() {
    adoptionInFlight.set(false);
    dropAdoptionInFlight.set(false);
    // The queued display and bundle are left in place: they are read together with a queued x, and
    // each queued drop sets all three.
    auto x = queuedDragEndX.get();
    if (!x) return;
    queuedDragEndX.set(std::nullopt);
    log("adopt: replaying queued drop x=" + whole(*x));
    adoptUserDrag(0, x, queuedDropDisplay.get(), queuedDraggedBundle.get());
}

// --- Bounces and immovable applications ------------------------------------------------------

bool AppState::noteBounce(const ItemID& item, double x) {
    auto bundle = item.bundleID();
    if (!bundle || !bouncesCount) return false;
    // Bounces are counted for each icon, but the mark falls on the whole application: two icons of
    // one application with two bounces each leave it movable, a third bounce of either marks it.
    const int count = ++bounces[item.rosterKey()];
    std::ostringstream where;
    where << x;
    // A whole number still shows its decimal point, as doubles print.
    if (std::isfinite(x) && x == std::trunc(x) && where.str().find('e') == std::string::npos) where << ".0";
    log("apply: " + item.rawValue() + " bounced both drags (x=" + where.str() + ") — " + std::to_string(count) + "/3");
    if (count < 3) return false;
    markImmovable(*bundle, true);
    // The program's own bundles never become immovable.
    return immovableBundles.contains(*bundle);
}

void AppState::markImmovable(const std::string& bundle, bool immovable) {
    if (TrelisBundle::allOwnBundleIDs().contains(bundle)) return;
    // Nothing is written or logged when the mark already stands as asked, so callers may repeat a
    // call freely.
    if (immovableBundles.contains(bundle) == immovable) return;
    if (immovable) immovableBundles.insert(bundle);
    else immovableBundles.erase(bundle);
    DefaultsValue::Array stored;
    for (const auto& each : immovableBundles) stored.emplace_back(each);
    env.defaults->set("trelis.immovableBundles", stored);
    log("editor: immovable " + quotedList(immovableBundles));
}

} // namespace trelis
