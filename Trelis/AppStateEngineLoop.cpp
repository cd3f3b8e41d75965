// The hub's side of the engine: the event loop, the launch task with the own-item adoption and the
// launch pass, the registration of newly seen bundles, the drawn order, four queries about the bar,
// and the stop step.

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirror.h"
#include "Trelis/bookkeeping/HelperHosts.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/press/DisplayUUID.h"
#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/reveal/MenuBarBandMonitor.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "Trelis/relays/AudioVideoPress.h"
#include "Trelis/sources/RecordingPill.h"
#include "Trelis/sources/StatusSources.h"
#include "Trelis/updates/UpdateController.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/EngineEvent.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/model/MenuBarPolicy.h"
#include "core/panel/PanelModel.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Entries come out in the set's sorted order with a comma only between them, so {"b", "a"} gives
// "a, b" and an empty set gives an empty string.
std::string joined(const std::set<std::string>& texts) {
    std::string text;
    for (const auto& each : texts) text += (text.empty() ? "" : ", ") + each;
    return text;
}

// Truncates toward zero rather than rounding, so 1511.9 reads "1511" and -3.7 reads "-3". Used for
// log text, where the fraction would only be noise.
std::string wholeNumber(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

// Wall-clock time for the rehide machine's events. Waiting with a deadline uses MonotonicClock
// instead, as in adoptOwnItemsAtStart.
Instant nowInstant() { return Instant(Seconds(WallClock::secondsSince2001())); }

} // namespace

// --- Event loop -------------------------------------------------------------------------------

Task<void> AppState::runEngineEventLoop() {
    // Taken from the engine before the first suspension. After that the loop touches only this
    // local stream and the weak pointer, so it can outlast the hub without reaching through a dead
    // `this`.
    AsyncStream<EngineEvent> stream = engine->events();
    // While it waits the loop never keeps the hub alive: only this weak reference stays.
    std::weak_ptr<AppState> weak = weak_from_this();
    co_await yieldNow();
    // Ends when the stream yields no further event. The strong reference lasts for one handler
    // call only, and an event that arrives after the hub is gone is simply dropped.
    while (auto event = co_await stream.next()) {
        if (auto self = weak.lock()) self->handleEngineEvent(*event);
    }
}

// Runs to its end without suspending. Work that has to await the engine is spawned as a detached
// task, so the next event is not held up, and two such tasks may interleave at their awaits.
void AppState::handleEngineEvent(const EngineEvent& event) {
    RunLoop::assertMainThread();
    if (auto* availability = std::get_if<EngineEvent::AvailabilityChanged>(&event.value)) {
        engineCanHide.set(availability->available);
    } else if (event.is<EngineEvent::ConvergeFailed>()) {
        // Nothing: the engine retries by itself and logs why.
    } else if (const auto* changed = std::get_if<EngineEvent::ItemsChanged>(&event.value)) {
        // launchTask sets this flag right after the engine starts and then takes its own snapshot,
        // so item changes from before that point need no refresh of their own.
        if (!engineStarted.get()) return;
        // Uses the walk carried by the event, and does so before the refresh is spawned, because
        // the refresh works from later snapshots.
        rememberFirstSightings(changed->walk);
        spawnDetached(RunLoop::main(), [self = shared_from_this()]() -> Task<void> { co_await self->itemsChangedRefresh(); });
    } else if (event.is<EngineEvent::MirrorAtRest>()) {
        if (!engineStarted.get()) return;
        spawnDetached(RunLoop::main(), [self = shared_from_this()]() -> Task<void> { co_await self->restRefresh(); });
    } else if (event.is<EngineEvent::AssertionTornDown>()) {
        // Both candidate lists are emptied before the retake is spawned, so nothing gathered
        // before the teardown carries over to the next assertion.
        unhideableTracker.modify([](UnhideableTracker& tracker) { tracker.candidates.clear(); });
        collateralTracker.modify([](CollateralTracker& tracker) { tracker.candidates.clear(); });
        spawnDetached(RunLoop::main(), [self = shared_from_this()]() -> Task<void> { co_await self->assertionRetake(); });
    }
}

// Registers newcomers, sends the model to the engine if that is allowed now, then processes a
// fresh snapshot. The processing happens even when the model is not sent.
Task<void> AppState::itemsChangedRefresh() {
    auto taken = co_await engine->snapshot();
    auto newItems = registerSystemHosts(taken);
    bool transitioning = std::holds_alternative<RehideStateMachine::State::Transitioning>(rehide->state.value);
    // Newly registered items force a converge even in the middle of a transition or a clock blink.
    // Without any, either of the two is enough to hold it back: no new items while Transitioning
    // means no setModel here.
    bool converge = !newItems.empty() || (!transitioning && !clockBlinkInFlight.get());
    if (!converge && clockBlinkInFlight.get())
        log("items changed: no converge — a blink has the assertion down for its click");
    // Reads the model from settings at this point, so it includes whatever registerSystemHosts has
    // just stored.
    if (converge) co_await engine->setModel(settings->sectionModel);
    // The first snapshot may be out of date after setModel, so the bar is read again before it is
    // processed.
    taken = co_await engine->snapshot();
    processSnapshot(taken);
    // The state is read anew instead of reusing `transitioning`, since a transition can begin or
    // end during the awaits above. While one runs, the own items are left alone.
    if (!std::holds_alternative<RehideStateMachine::State::Transitioning>(rehide->state.value)) {
        const auto revealed = sectionsWithOwnItemsOut();
        if (extras) extras->refresh(settings->sectionModel.assignments, revealed, audioVideoPillShowing());
        if (separators) separators->updateVisibility(settings->sectionModel.assignments, revealed);
    }
}

// Only reads the bar: nothing is registered and no model is sent, unlike itemsChangedRefresh.
Task<void> AppState::restRefresh() {
    auto taken = co_await engine->snapshot();
    processSnapshot(taken);
}

// Sends the unchanged model again, which makes the engine converge anew after its assertion was
// torn down.
Task<void> AppState::assertionRetake() { co_await engine->setModel(settings->sectionModel); }

// Called by the engine through the companion set in launchTask. The revealed sections come from
// the engine as an argument rather than from the rehide state, and the own items are updated to
// match them.
void AppState::reflowCompanionFired(const std::set<Section>& revealed) {
    std::vector<std::string> names;
    for (auto section : revealed) names.emplace_back(toRaw(section));
    // Sorted by name so that the log line does not depend on the order of the enum.
    std::ranges::sort(names);
    log("companion: fired revealed=" + quotedList(names));
    if (extras) extras->refresh(settings->sectionModel.assignments, revealed, audioVideoPillShowing());
    if (separators) separators->updateVisibility(settings->sectionModel.assignments, revealed);
}

// --- Launch -----------------------------------------------------------------------------------

Task<void> AppState::launchTask() {
    if (helperHosts) {
        // Each helper with items to host is started (or already is) and announces itself; the
        // rest of the launch waits for them a short while only.
        for (auto section : {Section::hidden, Section::alwaysHidden}) helperHosts->syncHost(section);
        auto hosted = helperHosts->waitUntilHosted(3.0);
        co_await std::move(hosted);
    }
    // The own items are waited for before the first setModel below, while this launch has not yet
    // hidden anything that could take them off the bar.
    co_await adoptOwnItemsAtStart();
    co_await engine->start();
    // From here on handleEngineEvent acts on item changes, so its refreshes can run between the
    // remaining awaits of this task.
    engineStarted.set(true);
    // A named value, not a converted temporary: g++ 12 destroys a temporary argument of a
    // coroutine twice.
    AgentBarEngine::ReflowCompanion companion = [weak = weak_from_this()](std::set<Section> revealed) {
        if (auto self = weak.lock()) self->reflowCompanionFired(revealed);
    };
    co_await engine->setReflowCompanion(companion);
    // Can be true although the user's hideSystemExtras setting is off; the log line below records
    // that case.
    const bool steady = settings->holdsSystemExtrasHidden();
    co_await engine->setSteadyExtras(steady);
    if (!settings->hideSystemExtras && steady) log("extras: system extras held hidden — a Trelis item replaces one");
    // Taken before setModel conceals anything. The registration, the drawn order, the boot picture
    // and launchPass all rely on this earlier view.
    auto first = co_await engine->snapshot();
    // The returned newcomers are not needed, because the setModel below is sent in any case and
    // carries them.
    registerSystemHosts(first);
    // Has to happen before the conceal, while the icons of both hidden sections can still be read
    // in their drawn order.
    noteDrawnOrder(first, {Section::hidden, Section::alwaysHidden});
    // The bar as it stands before the assertion hides anything: the hidden run's picture.
    auto boot = transitions().bootPictureStart(first);
    co_await std::move(boot);
    co_await engine->setModel(settings->sectionModel);
    auto second = co_await engine->snapshot();
    launchPass(second, first);
}

// Polls snapshots until every wanted own item stands on a bar, or gives up after about eight
// seconds. A timeout is logged and the launch goes on. Each way out sets ownItemsAdoptedAt.
Task<void> AppState::adoptOwnItemsAtStart() {
    std::set<ItemID> wanted;
    const auto& assignments = settings->sectionModel.assignments;
    for (const auto& separator : settings->separators) {
        auto id = ItemID::status(TrelisBundle::ownID(), separator.autosaveName());
        // A separator assigned to a hidden section is not waited for.
        if (Roster::section(id, assignments) == Section::visible) wanted.insert(id);
    }
    // A media-controls extra is waited for only while it shows: an idle one stands on no bar.
    if (extras)
        for (const auto& extra : settings->extraItems) {
            if (extra.kind != ExtraKind::mediaControls) continue;
            auto id = ItemID::status(TrelisBundle::ownID(), extra.autosaveName());
            if (Roster::section(id, assignments) == Section::visible && extras->isVisibleExtra(id)) wanted.insert(id);
        }
    // Hosted items are waited for whatever their section, without the visibility test applied to
    // separators and extras.
    if (helperHosts)
        for (const auto& id : helperHosts->hostedItemIDs()) wanted.insert(id);

    if (wanted.empty()) {
        log("start: own items adopted (none to wait for)");
        ownItemsAdoptedAt.set(MonotonicClock::now());
        co_return;
    }

    // On the monotonic clock: a wall clock set back meanwhile must not hold the launch.
    auto deadline = MonotonicClock::now() + std::chrono::seconds(8);
    std::vector<Rect> displays;
    if (env.desktop.displays)
        for (const auto& display : env.desktop.displays->activeDisplays()) displays.push_back(display.bounds);

    // Outlives the rounds, so the side-display line is logged once per item although `adopted` is
    // rebuilt at each look.
    std::set<ItemID> loggedSide;
    std::map<ItemID, std::optional<Rect>> frames;
    std::set<ItemID> missing;
    while (true) {
        auto taken = co_await engine->snapshot();
        frames.clear();
        for (const auto& item : taken.items) frames[item.id] = item.frame;
        // Starts empty in each round, so all wanted items must be found in the same snapshot; one
        // that was there earlier and has gone counts as missing again.
        std::set<ItemID> adopted;
        for (const auto& item : taken.items)
            if (item.frame && MenuBarGeometry::isAtBarHeight(*item.frame)) adopted.insert(item.id);
        // Second chance for items that failed the bar-height test: a frame lying on the bar of any
        // active display is accepted too. An item without a frame stays missing.
        for (const auto& id : wanted) {
            if (adopted.contains(id)) continue;
            auto found = frames.find(id);
            if (found == frames.end() || !found->second) continue;
            const Rect& frame = *found->second;
            if (std::ranges::any_of(displays, [&](const Rect& d) { return MenuBarGeometry::isOnBar(frame, d); })) {
                adopted.insert(id);
                if (loggedSide.insert(id).second)
                    log("start: " + id.rawValue() + " drawn on a side display's bar at x=" + wholeNumber(frame.minX()) +
                        " y=" + wholeNumber(frame.minY()) + " — adopted, the built-in copy overflowed");
            }
        }
        missing.clear();
        // set_difference needs both ranges sorted, which the two sets guarantee. Foreign items in
        // `adopted` do no harm, as only wanted ones can end up in `missing`.
        std::ranges::set_difference(wanted, adopted, std::inserter(missing, missing.end()));
        if (missing.empty()) {
            log("start: own items adopted (" + std::to_string(wanted.size()) + ")");
            ownItemsAdoptedAt.set(MonotonicClock::now());
            co_return;
        }
        co_await sleepFor(std::chrono::milliseconds(500));  // a cancelled sleep counts as finished
        // Checked after the sleep, so the pause that reaches the deadline is not followed by
        // another look. If snapshots took no time, the looks would fall at 0, 0.5 and so on up to
        // 7.5 seconds.
        if (MonotonicClock::now() >= deadline) break;
    }
    ownItemsAdoptedAt.set(MonotonicClock::now());
    std::vector<std::string> described;
    // Sorted by the set, without duplicates.
    for (const auto& id : missing) described.push_back(itemStateWords(id, frames));
    log("start: own-item adoption timeout — continuing without " + quotedList(described));
}

// Applies the starting state from two views of the bar: `first` from before the conceal, `second`
// from after it. The older one is remembered before the newer one is processed.
void AppState::launchPass(const EngineSnapshot& second, const EngineSnapshot& first) {
    rememberPreAssertionFrames(first);
    processSnapshot(second);
    if (transitions().seedStrip(first)) transitions().schedulePrecapture(true);
    std::vector<RehideEffect> effects;
    // The machine only returns its effects; they are performed after modify has finished, when the
    // new state is already stored.
    rehide.modify([&](RehideStateMachine& machine) { effects = machine.handle(RehideEvent::concealRequested(), nowInstant()); });
    perform(effects);
    installShowRules();
    // With an anchor screen, updateAnchor takes over. Otherwise only the display under the pointer
    // counts, and if it always shows all, the hidden section is revealed again after the conceal
    // above; the always-hidden one is not part of it.
    if (anchorScreenAvailable()) {
        updateAnchor("launch");
    } else {
        auto identity = DisplayUUID::displayUUID(env.desktop, displayUnderPointer());
        if (settings->displayBehavior(identity) == DisplayBehavior::alwaysShowAll)
            reveal({Section::hidden}, RevealReason::displayPolicy);
    }
    // Fills in the starting display only if none was noted yet. Without a pointer position or
    // matching geometry the field stays empty.
    if (bandMonitor && !bandMonitor->lastDisplayUUID) {
        std::optional<Point> pointer;
        if (env.desktop.events) pointer = env.desktop.events->currentPointerLocation();
        if (auto entry = pointer ? bandMonitor->geometry(*pointer) : std::nullopt) bandMonitor->lastDisplayUUID = entry->uuid;
    }
    launchBaselineApplied = true;
}

// Records bundles seen for the first time and returns the items that belong to them. It edits a
// copy of the model and stores it once; nothing suspends in between, so the copy cannot go stale
// on the main thread.
std::vector<ItemID> AppState::registerSystemHosts(const EngineSnapshot& taken) {
    std::vector<ItemID> ids;
    for (const auto& item : taken.items) ids.push_back(item.id);
    auto candidates = manageableForeignItems(ids, learnedSystemHosts);
    SectionModel model = settings->sectionModel;
    // Copied before the two calls below, which may both add to the known bundles.
    auto before = model.knownBundles;
    auto newHosts = markSystemHostsKnown(candidates, model, learnedSystemHosts);
    bool changed = model.registerObservedItems(candidates, learnedSystemHosts);
    // With nothing new, settings are neither modified nor saved.
    if (!changed && newHosts.empty()) return {};
    if (!newHosts.empty()) log("register: system host(s) " + joined(newHosts) + " known — not routed");
    std::set<std::string> newBundles;
    // With A known before, and A, B and the new system host H known now, only B counts as a new
    // bundle.
    for (const auto& bundle : model.knownBundles)
        if (!before.contains(bundle) && !newHosts.contains(bundle)) newBundles.insert(bundle);
    if (changed) {
        if (!before.empty())
            log("register: new " + joined(newBundles) + " → " + std::string(toRaw(model.newItemsDestination)));
        else
            log("register: baseline " + std::to_string(model.knownBundles.size()) + " bundle(s)");
    }
    settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
    saveSettings();
    std::vector<ItemID> result;
    // When no bundle was known before, everything found is the baseline and nothing is reported as
    // new. Otherwise each item of a new bundle is returned, so one bundle can contribute several.
    if (changed && !before.empty())
        for (const auto& id : candidates)
            if (auto bundle = id.bundleID(); bundle && newBundles.contains(*bundle)) result.push_back(id);
    return result;
}

void AppState::rememberPreAssertionFrames(const EngineSnapshot& first) {
    // The only look at put-away icons where they stand before the first conceal takes them off
    // the bar: without it the grouper learns their places at the first reveal, which then shows
    // them among the visible icons.
    const auto [frames, chevronMidX] = readableFrames(first);
    frameMemory.modify([&](FrameMemory& memory) { memory.update(frames, chevronMidX, first.itemsAtRest); });
}

// Remembers, per requested section, the left-to-right order in which its items are drawn. Results
// go to lastDrawnOrder only; the model's stored order is read but not changed.
void AppState::noteDrawnOrder(const EngineSnapshot& taken, const std::set<Section>& sections) {
    // Every placed item counts as standing where the plan wants it until the apply pass can name
    // the misplaced ones.
    auto placed = placedItems(taken.items);
    sortLeftToRight(placed);
    std::vector<ItemID> drawn;
    for (const auto& item : placed) drawn.push_back(item.id.rosterKey());
    const auto& model = settings->sectionModel;
    for (auto section : sections) {
        // The visible section is skipped even if a caller asks for it.
        if (section == Section::visible) continue;
        std::vector<ItemID> inSection;
        for (const auto& id : drawn)
            if (Roster::section(id, model.assignments) == section) inSection.push_back(id);
        // A section with nothing drawn keeps the order remembered earlier.
        if (inSection.empty()) continue;
        std::vector<ItemID> previous;
        // The order noted during this run takes precedence over the one in the model; with
        // neither, the comparison starts from an empty list.
        if (auto last = lastDrawnOrder.find(section); last != lastDrawnOrder.end()) previous = last->second;
        else if (auto stored = model.order.find(section); stored != model.order.end()) previous = stored->second;
        lastDrawnOrder[section] = PanelModel::diff(previous, inSection);
    }
}

// --- Queries ----------------------------------------------------------------------------------

bool AppState::isRevealed() const {
    // Live mode can have the hidden items out without the rehide machine being involved, so it
    // answers first.
    if (liveMirror && liveMirror->hiddenOut) return true;
    const auto& state = rehide->state.value;
    // A Revealed state with no sections counts as not revealed.
    if (auto* revealed = std::get_if<RehideStateMachine::State::Revealed>(&state)) return !revealed->sections.empty();
    if (auto* moving = std::get_if<RehideStateMachine::State::Transitioning>(&state)) {
        // During a transition the answer is where the bar is heading, and a queued target outranks
        // the current one: revealing now with a conceal queued gives false.
        const auto& target = moving->queued ? *moving->queued : moving->target;
        if (auto* show = target.asReveal()) return !show->sections.empty();
        return false;
    }
    return false;
}

// The checks are ordered by precedence: an active relay rules the pill out and a mirrored system
// pill confirms it, both before the lift and live-mode test or the readings of the bar are
// consulted.
bool AppState::audioVideoPillShowing() const {
    if (audioVideoRelayActive.get()) return false;
    if (liveMirrorsSystemPill.get()) return true;
    // While a Live Activities lift holds the bar or settles from it, the pill seen is the lift's;
    // while live mode has the bar, what shows there is its covers' and mirrors' business.
    if (transitionsObject &&
        (transitionsObject->lift.lifted || transitionsObject->lift.liftEnding || transitionsObject->liveModeActive))
        return false;
    if (audioVideoPress && audioVideoPress->controlCenterShowsAudioVideo()) return true;
    // Last resort: the most recent snapshot, if there is one. The item must have a frame, since
    // being listed alone does not mean it is drawn.
    if (const auto& taken = snapshot.get())
        for (const auto& item : taken->items)
            if (item.frame && item.id.rawValue().find("menuextra.audiovideo") != std::string::npos) return true;
    return false;
}

// Needs the screen recording grant, the debug switch off or unset, and at least one active display
// set to show all. launchPass uses it to choose between the anchor and a plain reveal.
bool AppState::anchorScreenAvailable() const {
    if (!screenRecordingGranted.get()) return false;
    if (env.defaults->boolValue("trelis.debug.noAnchor").value_or(false)) return false;
    std::vector<std::optional<std::string>> identities;
    if (env.desktop.displays)
        for (const auto& display : env.desktop.displays->activeDisplays())
            identities.push_back(DisplayUUID::displayUUID(env.desktop, display.displayID));
    return settings->anyDisplayShowsAll(identities);
}

// --- Stop -------------------------------------------------------------------------------------

void AppState::stop() {
    RunLoop::assertMainThread();
    // The helper hosts are told first, before anything here is taken down.
    if (helperHosts) helperHosts->quitting();
    // No child of the status sources outlives the program.
    if (recordingPill) recordingPill->stopWatching();
    if (statusSources) statusSources->stopAll();
    // Live mode's covers and mirrors go before the program ends, not with whatever still runs then.
    if (liveMirror) liveMirror->quit();
    rehideTimer.invalidate();
    eventTask.cancel();
    UserNotificationCenter::current().removeDeliveredNotifications({UpdateController::updateNotificationID});
    // Holds a strong reference, so the hub lives until the reply is sent.
    spawnDetached(RunLoop::main(), [self = shared_from_this()]() -> Task<void> { co_await self->awaitCapturesAndReply(); });
    // Starts alongside the task above and answers if that has not done so within two seconds. The
    // capture wait of 1.5 leaves about half a second for the engine's stop; if that takes longer,
    // this timer replies first.
    terminationFallback = RunLoop::main().addTimer(
        std::chrono::seconds(2),
        [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || self->terminationReplied.get()) return;
            self->replyToTermination();
        },
        {.tolerance = {}, .mode = RunLoop::Mode::common});
}

Task<void> AppState::awaitCapturesAndReply() {
    co_await engine->stop();
    bool allClosed = true;
    // Without a close function set, the captures count as closed.
    if (closeCapturesAndWait) allClosed = co_await closeCapturesAndWait(1.5);
    if (!allClosed) log("stop: a capture is still open, quitting anyway");
    // The fallback timer may have replied during the awaits; the flag keeps the answer from being
    // given twice.
    if (!terminationReplied.get()) replyToTermination();
}

// The flag is set before the reply goes out, so the other path finds it already set.
void AppState::replyToTermination() {
    terminationReplied.set(true);
    if (env.application) env.application->replyToApplicationShouldTerminate(true);
}

} // namespace trelis
