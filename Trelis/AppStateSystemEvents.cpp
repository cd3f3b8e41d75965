// The hub's wiring to what happens around the bar: System Settings' Menu Bar switches and the walk
// after leaving it, applications that launch and quit (and relaunched items the bar did not take
// back), the chevron's hosting after wake, display changes and unlock, the anchor check that
// follows, and the section divider's refresh.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/bookkeeping/SectionDividerOverlay.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/settings/ShowWhen.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Images.h"
#include "platform/PreferenceDomains.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;

namespace {

const std::string controlCenterDomain = "com.apple.controlcenter";
// System Settings still answers to the bundle identifier that System Preferences had, so this
// matches both.
const std::string systemSettingsBundle = "com.apple.systempreferences";
const std::string screenCaptureBundle = "com.apple.screencaptureui";

// Cuts toward zero rather than rounding: 12.9 gives "12" and -3.7 gives "-3". A caller that wants
// the nearest point rounds first.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

// The chevron's ink: the width of its button's picture, not of the window, which pads it. The
// drawn wide chevron is 8 pt wide; a system symbol is as wide as the system draws it.
std::optional<double> buttonImageWidth(const DesktopServices& desktop, StatusItem& item) {
    auto* button = item.button();
    // Only a picture with a symbol name can be measured. No button, no image or an unnamed image
    // gives nullopt, which means an unknown width, not zero.
    if (!button || !button->image() || button->image()->symbolName.empty()) return std::nullopt;
    const std::string& name = button->image()->symbolName;
    if (name.starts_with("trelis.wideChevron.")) return 8.0;
    if (!desktop.images) return std::nullopt;
    auto image = desktop.images->symbol(name);
    if (!image) return std::nullopt;
    return image->size.width;
}

bool isTransitioning(const RehideStateMachine& machine) {
    return std::holds_alternative<RehideStateMachine::State::Transitioning>(machine.state.value);
}

} // namespace

// --- System Settings ---------------------------------------------------------------------------

void AppState::readMenuBarSwitches() {
    // Rebuilds the whole map on each read and stores it only if it differs. A switch whose key is
    // missing or does not hold an integer has no entry, so a reader can tell "unknown" from "off".
    const ItemID& battery = batteryItemID();
    const ItemID& wifi = wifiItemID();
    auto* preferences = env.desktop.preferences;
    if (!preferences) return;
    // Another process writes this domain, so it is synchronized before the values are read.
    preferences->synchronize(controlCenterDomain);
    std::map<ItemID, bool> switches;
    for (const auto& [item, key] : {std::pair{battery, "Battery"}, std::pair{wifi, "WiFi"}}) {
        auto value = preferences->copyValue(controlCenterDomain, key);
        if (!value) continue;
        // Only the bit worth 2 decides. A stored 18 has it (16 + 2) and reads as on; a stored 8
        // does not and reads as off.
        if (const auto* number = value->get<std::int64_t>()) switches[item.rosterKey()] = (*number & 2) != 0;
    }
    // An unchanged map is neither set nor logged, so leaving System Settings without touching a
    // switch adds no line about them.
    if (switches == appleMenuBarSwitches.get()) return;
    appleMenuBarSwitches.set(switches);
    std::vector<std::string> entries;
    for (const auto& [item, on] : switches) entries.push_back(item.rawValue() + (on ? "=on" : "=off"));
    std::ranges::sort(entries);
    std::string line = "bar: System Settings › Menu Bar switches";
    for (const auto& entry : entries) line += " " + entry;
    log(line);
}

// The switches are read at once, while the walk waits a second. The walk's handle is kept in a
// member instead of being detached, so leaving System Settings again replaces the pending walk.
void AppState::systemSettingsDeactivated() {
    readMenuBarSwitches();
    systemSettingsWalk = spawnStep([](AppState& hub) { return hub.walkAfterSystemSettings(); });
}

Task<void> AppState::walkAfterSystemSettings() {
    std::weak_ptr<AppState> weak = weak_from_this();
    bool slept = co_await sleepFor(1s);
    // The hub may have gone during the sleep. The weak pointer, a local of the coroutine, is
    // tested before any member is touched.
    if (!slept || isCancelled() || weak.expired()) co_return;
    log("bar: left System Settings, walking for icons it added or removed");
    co_await engine->snapshot();  // the engine's own event reports the change
}

// --- Observers ---------------------------------------------------------------------------------

void AppState::installWorkspaceObservers() {
    // The callbacks hold the hub weakly, so a registration does not keep it alive. Without a
    // workspace service nothing is registered.
    auto* workspace = env.desktop.workspace;
    if (!workspace) return;
    std::weak_ptr<AppState> weak = weak_from_this();
    int deactivation = workspace->addDeactivationObserver([weak](const RunningApplication& app) {
        if (app.bundleIdentifier != systemSettingsBundle) return;
        if (auto self = weak.lock()) self->systemSettingsDeactivated();
    });
    int running = workspace->addRunningApplicationsObserver(
        [weak](const std::vector<RunningApplication>& added, const std::vector<RunningApplication>& removed) {
            if (auto self = weak.lock()) self->observeRunningApps(added, removed);
        });
    // Each entry is a closure that undoes one registration. It carries the workspace and the
    // observer's number, so it needs nothing from the hub when it runs.
    workspaceObservers.push_back([workspace, deactivation] { workspace->removeApplicationsObserver(deactivation); });
    workspaceObservers.push_back([workspace, running] { workspace->removeApplicationsObserver(running); });
}

void AppState::installSystemObservers() {
    std::weak_ptr<AppState> weak = weak_from_this();
    // Registers a handler that takes no notification details and stores its removal. The weak
    // pointer is locked only inside the posted block, because the hub can go between the post and
    // its turn on the main queue. A missing center is skipped.
    auto watch = [&](NotificationCenter* center, const std::string& name, std::function<void(AppState&)> handler) {
        if (!center) return;
        auto token = center->addObserver(name, [weak, handler] {
            // Delivered on the poster's thread; the hub answers on the main queue.
            RunLoop::main().post([weak, handler] {
                if (auto self = weak.lock()) handler(*self);
            });
        });
        chevronHostObservers.push_back([center, token] { center->removeObserver(token); });
    };
    // A wake may post both this and the next notification. Each calls afterWake, and the later one
    // replaces the pending checks, so they run once, four seconds after the last event.
    watch(env.desktop.workspaceCenter, SessionNotification::didWake, [](AppState& hub) { hub.afterWake("wake"); });
    watch(env.desktop.workspaceCenter, SessionNotification::screensDidWake,
          [](AppState& hub) { hub.afterWake("displays woke"); });
    watch(env.desktop.defaultCenter, screenParametersChanged,
          [](AppState& hub) { hub.afterDisplayChange(); });
    watch(env.desktop.workspaceCenter, "NSWorkspaceActiveSpaceDidChangeNotification",
          [](AppState& hub) { hub.afterSpaceChange(); });
    watch(env.desktop.distributedCenter, SessionNotification::screenIsUnlocked,
          [](AppState& hub) { hub.afterScreenUnlock(); });
    // This one does not go through watch, because its handler must know which window changed. Only
    // the notice's object is copied into the posted block, since the notice is a reference that
    // need not outlive the callback.
    if (auto* center = env.desktop.defaultCenter) {
        auto token = center->addNotificationObserver(
            WindowNotification::didChangeOcclusionState, [weak](const Notification& notice) {
                RunLoop::main().post([weak, window = notice.object] {
                    if (auto self = weak.lock()) self->statusItemOcclusionChanged(window);
                });
            });
        chevronHostObservers.push_back([center, token] { center->removeObserver(token); });
    }
}

// --- Running applications ----------------------------------------------------------------------

void AppState::observeRunningApps(const std::vector<RunningApplication>& added,
                                  const std::vector<RunningApplication>& removed) {
    // Sorts one change of the application list into work for the engine, items that left the bar
    // and relaunches to adopt. Applications without a bundle identifier play no part in any of
    // these.
    auto* workspace = env.desktop.workspace;
    if (!workspace) return;
    std::set<std::string> quit;
    for (const auto& app : removed)
        if (app.bundleIdentifier) quit.insert(*app.bundleIdentifier);
    // The full list is asked for again instead of being worked out from the two changes. That way
    // an application which quit while another instance runs on still counts as running.
    std::set<std::string> running;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier) running.insert(*app.bundleIdentifier);

    // The task holds the engine itself and not the hub, so it can finish even if the hub goes
    // away.
    spawnDetached(RunLoop::main(), [engine = engine, running]() -> Task<void> {
        auto bundles = running;
        co_await engine->setRunningBundles(std::move(bundles));
    });

    // Launched system agents become system hosts at once (the launch notification's part).
    learnedSystemHosts.merge(coreServicesBundleIDs(added));

    auto capture = std::ranges::find_if(added, [](const RunningApplication& app) {
        return app.bundleIdentifier == screenCaptureBundle;
    });
    if (capture != added.end()) watchRecordingPill(*capture);

    // Gone means quit with no instance left. With quit {a, b} and running {b, c}, only a is gone,
    // and b's items stay.
    std::set<std::string> gone;
    std::ranges::set_difference(quit, running, std::inserter(gone, gone.end()));
    if (!gone.empty()) {
        spawnDetached(RunLoop::main(), [weak = weak_from_this(), gone]() -> Task<void> {
            auto self = weak.lock();
            if (!self || self->itemsInBar.empty()) co_return;
            std::set<ItemID> left;
            for (const auto& id : self->itemsInBar) {
                // Items the extras manager has an ID for are passed over here, even when their
                // bundle is among those gone.
                if (self->extras && self->extras->extraID(id)) continue;
                if (auto bundle = id.bundleID(); bundle && gone.contains(*bundle)) left.insert(id);
            }
            if (!left.empty()) self->noteItemsLeftBar(left);
        });
    }

    std::vector<std::string> launched;
    // A bundle that also appears among the removed ones is left out: with added {a, b} and removed
    // {b}, only a is launched. Processes that do not run their bundle's own executable do not
    // count either.
    for (const auto& app : added)
        if (app.bundleIdentifier && runsBundleExecutable(app) && !quit.contains(*app.bundleIdentifier))
            launched.push_back(*app.bundleIdentifier);
    if (!launched.empty()) {
        spawnDetached(RunLoop::main(), [weak = weak_from_this(), launched]() -> Task<void> {
            for (const auto& bundle : launched) {
                // The hub is locked anew for each bundle and the loop ends as soon as it is gone.
                auto self = weak.lock();
                if (!self) co_return;
                self->queueRelaunchAdoption(bundle);
            }
        });
    }
}

void AppState::queueRelaunchAdoption(const std::string& bundle) {
    const auto& model = settings->sectionModel;
    // A launch matters only if the section model has items for this owner. For other applications
    // nothing is recorded and no task starts.
    if (itemsOfOwner(bundle, model.assignments, model.knownBundles, learnedSystemHosts).empty()) return;
    const auto now = MonotonicClock::now();
    // Several launches of one bundle in quick succession lead to one adoption. A dropped launch
    // does not renew the stamp: with launches at 0, 2 and 4 seconds, the second is dropped and the
    // third is queued, being 4 seconds after the first. The monotonic clock keeps this right when
    // the wall clock is set.
    if (auto found = lastRelaunchQueue->find(bundle);
        found != lastRelaunchQueue->end() && Seconds(now - found->second).count() < 3)
        return;
    lastRelaunchQueue.modify([&](auto& queue) { queue[bundle] = now; });
    // The adoption compares the relaunch with the application's launch date: wall time.
    spawnStep([bundle, noted = WallClock::now()](AppState& hub) { return hub.adoptWindow(bundle, noted); }).detach();
}

// Waits for the application to register its item by itself, then rules out the cases with nothing
// to adopt, and only then opens an adoption window. There are at most two rounds: the first after
// 3 seconds, the second 15 seconds after the first fails.
Task<void> AppState::adoptWindow(std::string bundle, WallClock::time_point noted) {
    std::weak_ptr<AppState> weak = weak_from_this();
    bool retried = false;
    co_await sleepFor(3s);  // a cancelled sleep goes on as if it had run out
    while (true) {
        auto self = weak.lock();
        if (!self) co_return;
        auto taken = co_await engine->snapshot();
        // One item of this bundle in the walk is enough; the application registered without help.
        if (std::ranges::any_of(taken.items, [&](const ObservedItem& item) { return item.id.bundleID() == bundle; }))
            co_return;
        auto* workspace = env.desktop.workspace;
        // With a recorded process number the question is whether that very process still lives. If
        // it is dead, or the number now belongs to another application, this was a real relaunch
        // and the code goes on to the adoption.
        if (auto pid = lastSeenPID->find(bundle); pid != lastSeenPID->end()) {
            if (workspace && workspace->processExists(pid->second)) {
                // The number may have been reused: only the same application counts as the owner.
                auto owner = workspace->runningApplication(pid->second);
                if (owner && owner->bundleIdentifier == bundle) {
                    bool first = !siblingLaunchLogged->contains(bundle);
                    siblingLaunchLogged.modify([&](auto& logged) { logged.insert(bundle); });
                    if (first)
                        log("adoptWindow: " + bundle + " owner pid=" + std::to_string(pid->second) +
                            " still running — sibling launch, nothing to adopt (logged once)");
                    co_return;
                }
            }
        } else if (workspace) {
            // No process number was recorded, so launch dates decide instead. An instance that
            // started before the launch was noted means the new process is a second one beside it.
            for (const auto& app : workspace->runningApplications()) {
                if (app.bundleIdentifier != bundle || !runsBundleExecutable(app)) continue;
                // A missing launch date counts as now, so such a process is not taken for an older
                // instance.
                double launched = app.launchDate.value_or(WallClock::secondsSince1970());
                double notedAt = Seconds(noted.time_since_epoch()).count();
                // The second of slack absorbs the delay between the launch and its notice. With
                // the launch noted at 1000, a process started at 999.5 is the relaunch itself, and
                // one started at 998 is an older instance.
                if (launched < notedAt - 1) {
                    bool first = !siblingLaunchLogged->contains(bundle);
                    siblingLaunchLogged.modify([&](auto& logged) { logged.insert(bundle); });
                    if (first)
                        log("adoptWindow: " + bundle +
                            " an older instance is still running — sibling launch, nothing to adopt (logged once)");
                    co_return;
                }
            }
        }
        // System hosts end here without an adoption window, whether their item is concealed or
        // absent. The two cases differ only in the log.
        if (MenuBarPolicy::isSystemHost(bundle, learnedSystemHosts)) {
            bool concealed = std::ranges::any_of(taken.concealed, [&](const ItemID& id) { return id.bundleID() == bundle; });
            log("adoptWindow: " + bundle +
                (concealed ? " registered and concealed — nothing to adopt" : " restarted without its item — nothing to adopt"));
            co_return;
        }
        // The cover is raised only while the engine holds its assertion, and it is up before the
        // adoption window opens. Otherwise the pointer stays empty and there is nothing to take
        // down.
        bool asserting = co_await engine->holdsAssertion();
        std::shared_ptr<BlinkCover> cover;
        if (asserting) {
            auto raising = transitions().raiseBlinkCover("adopt", 6.0);
            cover = co_await std::move(raising);
        }
        auto adopting = engine->openAdoptionWindow(bundle, std::nullopt);
        bool seen = co_await std::move(adopting);
        if (!weak.lock()) co_return;
        // The take-down owns the cover from here.
    if (cover) spawnDetached(RunLoop::main(), [coordinator = transitionsObject, cover = std::move(cover)] { return coordinator->takeCoverDown(cover, "adopt", nullptr); });
        if (seen) {
            // The earlier walk was taken before the window opened and lacks the item, so the hub
            // is given a new one.
            auto fresh = co_await engine->snapshot();
            if (!weak.lock()) co_return;
            processSnapshot(fresh);
            co_return;
        }
        if (retried) {
            log("adoptWindow: " + bundle + " never registered — giving up");
            co_return;
        }
        retried = true;
        // The strong reference is dropped before the long sleep so that this task does not keep
        // the hub alive for 15 seconds. The top of the loop locks it again and ends if it is gone.
        self.reset();
        co_await sleepFor(15s);
    }
}

// --- The chevron's hosting ----------------------------------------------------------------------

void AppState::scheduleChevronHostCheck(const std::string& reason) {
    // Storing the new task replaces a pending one, whose sleep then reports cancellation and ends
    // it. A burst of events thus leads to a single check, made for the last reason.
    chevronHostCheck = spawn(RunLoop::main(), [weak = weak_from_this(), reason]() -> Task<void> {
        if (!co_await sleepFor(4s)) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        auto* hub = self.get();
        self.reset();
        auto check = hub->checkChevronHosting(reason);
        co_await std::move(check);
    });
}

// A chevron is re-hosted only after two looks agree, 3 seconds apart, so a bar still settling
// after a wake does not cost it its status item.
Task<void> AppState::checkChevronHosting(std::string reason) {
    std::weak_ptr<AppState> weak = weak_from_this();
    if (!settings->showStatusItem || !statusItem.get() || !engineStarted.get() || rehostingChevron.get()) co_return;
    // While the bar is busy or a rehide is in transition, the check is put off by another four
    // seconds, again and again until the bar is free.
    if (barBusyReason() || isTransitioning(rehide.get())) {
        // A fresh check replaces this one; it must not cancel the task it runs in.
        chevronHostCheck.detach();
        scheduleChevronHostCheck(reason);
        co_return;
    }
    auto first = chevronHostingVerdict();
    auto verdict = co_await std::move(first);
    if (!weak.lock()) co_return;
    if (verdict.verdict.kind == ChevronHosting::Verdict::Kind::rehost) {
        log("chevron: not on any bar after " + reason + " (" + verdict.detail + ") — looking once more");
        co_await sleepFor(3s);
        if (isCancelled() || !weak.lock()) co_return;
        // The setting, the status item and the re-hosting flag may all have changed during the
        // sleep, so they are tested once more before the second look.
        if (!settings->showStatusItem || !statusItem.get() || rehostingChevron.get()) co_return;
        auto second = chevronHostingVerdict();
        verdict = co_await std::move(second);
        if (!weak.lock()) co_return;
    }
    switch (verdict.verdict.kind) {
    case ChevronHosting::Verdict::Kind::rehost:
        // Detached, so that a later event replacing chevronHostCheck does not cancel a re-hosting
        // halfway.
        spawnStep([reason, detail = verdict.detail](AppState& hub) { return hub.rehostChevron(reason, detail); })
            .detach();
        break;
    case ChevronHosting::Verdict::Kind::wait: {
        std::string note = "chevron: not on any bar after " + reason + ", not re-hosted: " + verdict.verdict.reason;
        // The detail is kept out of the comparison. The same event and reason are logged once,
        // even if the coordinates or item counts in the detail differ next time.
        if (note != chevronHostNote) log(note + " (" + verdict.detail + ")");
        chevronHostNote = note;
        break;
    }
    case ChevronHosting::Verdict::Kind::hosted:
        // The flag is cleared before the step starts, so one setting of it forces one re-hosting.
        if (debugForceChevronRehost.get()) {
            debugForceChevronRehost.set(false);
            spawnStep([reason, detail = verdict.detail + ", forced by trelis.debug.forceChevronRehost"](AppState& hub) {
                return hub.rehostChevron(reason, detail);
            }).detach();
        } else if (chevronHostNote) {
            log("chevron: on the bar again after " + reason + " (" + verdict.detail + ")");
            chevronHostNote.reset();
        }
        break;
    }
}

// Gathers what the verdict weighs: the chevron's window frame, the screens, the walk's item count,
// whether the walk found the chevron, and how many recent re-hostings there were.
Task<AppState::HostingVerdict> AppState::chevronHostingVerdict() {
    auto taken = co_await engine->snapshot();
    auto window = chevronWindowFrame();
    const auto now = MonotonicClock::now();
    // Re-hostings older than the window are dropped before counting, so old attempts do not weigh
    // against a new one.
    chevronRehosts.modify([&](auto& dates) {
        std::erase_if(dates, [&](const auto& date) { return Seconds(now - date).count() > ChevronHosting::rehostWindow; });
    });
    std::vector<Rect> screens;
    if (env.desktop.displays)
        for (const auto& display : env.desktop.displays->activeDisplays())
            screens.push_back(env.desktop.displays->screenRect(display.bounds));
    bool found = ownStatusItemInSnapshot(taken).has_value();
    auto verdict = ChevronHosting::verdict(window, screens, static_cast<int>(taken.items.size()), found,
                                           static_cast<int>(chevronRehosts->size()));
    std::string detail = window ? "window at x=" + whole(window->minX()) + " y=" + whole(window->minY()) : "no window";
    detail += ", walk " + std::to_string(taken.items.size()) + " item(s), " + std::to_string(screens.size()) + " display(s)";
    co_return HostingVerdict{verdict, detail};
}

Task<void> AppState::rehostChevron(std::string reason, std::string detail) {
    std::weak_ptr<AppState> weak = weak_from_this();
    if (rehostingChevron.get() || !settings->showStatusItem || !statusItem.get()) co_return;
    // Set before the first co_await, so a second call that arrives during the waits below turns
    // back at the check above.
    rehostingChevron.set(true);
    // The attempt is recorded before the line is logged, so the count includes it: the first one
    // reads 1/2.
    chevronRehosts.modify([](auto& dates) { dates.push_back(MonotonicClock::now()); });
    log("chevron: still not on any bar after " + reason + " (" + detail + ") — re-hosting (" +
        std::to_string(chevronRehosts->size()) + "/2)");
    statusItem.get()->remove();
    statusItem.set(TrelisStatusItem::make(*this));
    // The new item knows nothing of the old one's face. It takes the current reveal state first,
    // and the picture is applied after that, so that it shows it.
    statusItem.get()->revealedFace = isRevealed();
    statusItem.get()->applyImage();
    bool asserting = co_await engine->holdsAssertion();
    std::shared_ptr<BlinkCover> cover;
    if (asserting) {
        auto raising = transitions().raiseBlinkCover("adopt", 6.0);
        cover = co_await std::move(raising);
    }
    const std::string own = TrelisBundle::ownID();
    // The adoption is narrowed to the chevron's own item by name, whereas a relaunch passes no
    // name and asks for the bundle as a whole.
    const std::optional<ItemID> name = ItemID::status(own, TrelisStatusItem::autosaveName);
    auto adopting = engine->openAdoptionWindow(own, name);
    co_await std::move(adopting);
    if (!weak.lock()) co_return;
    // The take-down owns the cover from here.
    if (cover) spawnDetached(RunLoop::main(), [coordinator = transitionsObject, cover = std::move(cover)] { return coordinator->takeCoverDown(cover, "adopt", nullptr); });
    auto fresh = co_await engine->snapshot();
    if (!weak.lock()) co_return;
    processSnapshot(fresh);
    auto next = chevronHostingVerdict();
    auto verdict = co_await std::move(next);
    if (!weak.lock()) co_return;
    if (verdict.verdict.kind == ChevronHosting::Verdict::Kind::hosted) {
        chevronHostNote.reset();
        log("chevron: re-hosted — on the bar (" + verdict.detail + ")");
    } else {
        // Leaving a note here lets a later check that finds the chevron hosted log that it is on
        // the bar again.
        chevronHostNote = "re-hosted, still off";
        log("chevron: re-hosted — still not on any bar (" + verdict.detail + ")");
    }
    // Reached on both outcomes. The earlier exits after the flag was set are taken only when the
    // hub is gone, and the flag with it.
    rehostingChevron.set(false);
}

std::optional<Rect> AppState::chevronWindowFrame() const {
    auto item = statusItem.get();
    if (!item) return std::nullopt;
    return item->buttonScreenFrame();
}

std::optional<bool> AppState::chevronWindowVisible() const {
    auto item = statusItem.get();
    return item ? item->isOccluded() : std::nullopt;
}

// --- Follow-ups of system events ----------------------------------------------------------------

void AppState::afterWake(const std::string& reason) {
    // The two checks have separate handles and run independently, so the chevron's check being put
    // off does not delay the anchor's.
    scheduleChevronHostCheck(reason);
    scheduleAnchorCheck(reason);
}

void AppState::afterScreenUnlock() { afterWake("screen unlocked"); }

void AppState::afterDisplayChange() {
    auto& coordinator = transitions();
    coordinator.dropHeld("display change");
    // The flag is only ever raised here. A second display change that finds no new primary must
    // not cancel a walk the first one still owes; the anchor check lowers it.
    if (coordinator.stripPrimaryCheck()) rewalkForNewPrimary = true;
    chevronRoomCopies.reset();
    if (shortRoom) {
        // Rounded first because whole() cuts: 24.6 is logged as 25, not 24. The measured room
        // belonged to the old displays, so it is dropped and not adjusted.
        log("extras: displays changed, " + whole(std::round(shortRoom->room)) + "pt is read again");
        shortRoom.reset();
    }
    scheduleChevronHostCheck("display change");
    scheduleAnchorCheck("display change");
}

// With no snapshot given, the refresh uses the hub's last one.
void AppState::afterSpaceChange() { scheduleDividerRefresh(std::nullopt); }

void AppState::scheduleAnchorCheck(const std::string& reason) {
    anchorCheck = spawn(RunLoop::main(), [weak = weak_from_this(), reason]() -> Task<void> {
        if (!co_await sleepFor(4s)) co_return;
        auto self = weak.lock();
        // Before the launch baseline is applied there is no anchor work to do, and the check ends
        // without rescheduling itself.
        if (!self || !self->launchBaselineApplied) co_return;
        // If a rehide is in transition the walk is skipped but the flag stays up, so the next
        // anchor check makes it. The anchor is still updated this time.
        if (self->rewalkForNewPrimary && !isTransitioning(self->rehide.get())) {
            auto* hub = self.get();
            self.reset();
            auto taken = co_await hub->engine->freshSnapshot();
            self = weak.lock();
            if (!self || isCancelled()) co_return;
            // Lowered only once the walk is in hand and the task was not cancelled. A check
            // replaced in the middle of its walk leaves the request for its successor.
            self->rewalkForNewPrimary = false;
            self->processSnapshot(taken);
            if (self->transitions().seedStrip(taken)) self->transitions().schedulePrecapture(true);
        }
        self->updateAnchor(reason);
        self->transitions().checkHeldBar(reason);
    });
}

void AppState::statusItemOcclusionChanged(const std::optional<std::string>& window) {
    // Only the chevron's own window going behind the « (or coming out) says anything about a trap.
    const auto& chevron = statusItem.get();
    if (!window || !chevron || !chevron->item) return;
    // The notification names its window as text, so the chevron's number is turned into text to
    // compare. A chevron without a window number matches nothing.
    auto number = chevron->item->windowNumber();
    if (!number || std::to_string(*number) != *window) return;
    checkChevronTrap();
}

// --- The section divider --------------------------------------------------------------------------

void AppState::scheduleDividerRefresh(std::optional<EngineSnapshot> given) {
    // The pending refresh is dropped first, on every path. Otherwise an older task could draw the
    // divider again after it is hidden below.
    sectionDividerRefresh = {};
    if (!sectionDivider) return;
    auto revealed = revealedSections();
    // The divider shows only with both the hidden and the always-hidden section revealed, and not
    // during a transition or a picture pass.
    bool hold = !settings->showSectionDivider || isTransitioning(rehide.get()) || picturePassSections ||
                !(revealed.contains(Section::hidden) && revealed.contains(Section::alwaysHidden));
    // The panel as presenter also holds it, once the panel exists.
    std::optional<EngineSnapshot> taken = given ? given : snapshot.get();
    // Positions count only when the items are at rest. Without a snapshot, or with one taken in
    // motion, the divider is hidden rather than left at an old place.
    if (hold || !taken || !taken->itemsAtRest) {
        sectionDivider->hide();
        return;
    }
    sectionDividerRefresh = spawn(RunLoop::main(), [weak = weak_from_this(), taken = *taken]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto* hub = self.get();
        self.reset();
        // The strong reference was released before this wait. Afterwards a cancelled task must not
        // draw, since a newer refresh may already have hidden or moved the divider.
        auto copies = co_await hub->engine->barCopies();
        if (isCancelled() || weak.expired()) co_return;
        std::map<ItemID, std::vector<Rect>> remaining;
        for (const auto& [id, rects] : copies)
            if (!taken.concealed.contains(id) && !taken.shownAlone.contains(id)) remaining[id] = rects;
        std::optional<double> chevronInk;
        if (auto item = hub->statusItem.get(); item && item->item)
            chevronInk = buttonImageWidth(hub->env.desktop, *item->item);
        hub->sectionDivider->update(hub->settings->sectionModel.assignments, remaining,
                                    [hub, chevronInk](const ItemID& id) { return hub->inkWidth(id, chevronInk); });
    });
}

// The chevron's width is handed in, having been measured once for the whole refresh. Any other
// item goes by its kept picture, and nullopt means that no usable width is known.
std::optional<double> AppState::inkWidth(const ItemID& item, std::optional<double> chevronInk) const {
    if (MenuBarPolicy::isOwnChevron(item, TrelisBundle::ownID())) return chevronInk;
    if (!itemPictures) return std::nullopt;
    auto kept = itemPictures->picture(item.rosterKey());
    // A highlighted picture is not used for measuring.
    if (!kept || kept->isHighlighted) return std::nullopt;
    // Pictures serve for 15 minutes: one 899 seconds old is used, one of 900 seconds is not.
    if (WallClock::now() - kept->takenAt >= std::chrono::seconds(900)) return std::nullopt;
    return kept->size.width;
}

} // namespace trelis
