// The program's assembly of the hub: every place the hub keeps for another owner, and who fills it.
// The start step runs this first, before anything reads a place. A place whose owner is not built
// yet stays empty and answers as the program does without that owner:
//
//   place                                   owner
//   --------------------------------------  -----------------------------------------------------
//   ghost overlay facilities and hooks      the ghost overlay (ConcealGhostOverlay)      filled here
//   coordinator's settle callbacks          the transition coordinator                   filled here
//   closeCapturesAndWait                    the ghost overlay's open captures            filled here
//   captures' requestScreenRecordingAccess  the access prompt (once per installation)    filled here
//   captures' windowServerBarHeight         the bar-height rule (panel/)                 filled here
//   update controller's hooks               the update controller                        filled here
//   pressNeighbours.ghostsIgnoreMouse       the ghost overlay                            filled here
//   pressNeighbours.expandOverflowForPress  the system overflow toggle                   filled here
//   pressNeighbours.collapseOverflow        the system overflow toggle                   filled here
//   pressNeighbours.stackedBehindOverflow   the apply pass's misplaced items             filled here
//   itemPictures                            the kept item pictures                       filled here
//   panelPresenter, panelIsOpen, panelTileDragInFlight, panelPlaceAndShow,
//   panelMakeDeliberate, panelKeepsHoverOpen the hidden-icons panel (panel/)             filled here
//   pressNeighbours.repictureAfterPress     the panel's picture pass                     filled here
//   commandBarIsOpen                        the command bar                              filled here
//   editorItemsBuilder, editorDragInFlight  the layout editor (editor/)                  filled here
//   settingsWindowHold.window, .isKey       the settings window (settings/), while it is
//                                           open; the assembly hands it the hub          filled here
//   onboarding, onboardingShowing           onboarding (onboarding/)                     filled here
//   liveMirror, liveMirrorFacts, livePendingReveal, dropLivePendingReveal, liftHoldsBar,
//   pressNeighbours.letPressClickThrough, pressNeighbours.livePressDone
//                                           live mode (live/LiveMirror)                  filled here
//   livePills.isActive, .handingOver        live mode (live/LiveMirror)                  filled here
//   livePills.namesOnBar, .countOnMainDisplay, .press
//                                           live mode's pill mirrors                     filled here
//   livePills.setCoverLifted                live mode's covers                           filled here
//   relayClockClick, clockRelayMouseDownDisplay, pressNeighbours.clockShortcut,
//   clockRelay                              the clock click relay (relays/)              filled here
//   openControlCenterFromHotkey             the Control Center hot key                   filled here
//   audioVideoPress                         the camera and microphone relay (relays/)    filled here
//   setAppleStatusMenuVisible, isSiriStatusMenuVisible
//                                           the Apple extras' toggles (relays/)          filled here
//   extras, attachExtrasForApply, detachExtrasForApply, pressNeighbours.extraClickHandling,
//   .isVisibleExtra, .pressExtra            the extras manager (AppStateExtras)          filled here
//   showRules                               the show-when rules (made by the launch step) filled here
//   recordingPill (its start step and the launch observer's hand-over), statusSources
//                                           the status sources (sources/) and the
//                                           recording pill's handlers                    filled here
//   sectionDivider, its coveredByLiveMode   the section divider (bookkeeping/), its
//                                           cover test live mode's covers on screen      filled here
//
// Owners made by the start step itself (the status item, the helper hosts and separators, the
// band monitor, the hot keys, the grouper) are made there in their order.

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/SectionDividerOverlay.h"
#include "Trelis/editor/EditorAssembly.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/ghosts/OpenCaptures.h"
#include "Trelis/live/LiveMirror.h"
#include "Trelis/panel/WindowServerBarHeight.h"
#include "Trelis/press/ItemPictures.h"
#include "Trelis/press/ItemPress.h"
#include "Trelis/relays/AppleExtras.h"
#include "Trelis/relays/AudioVideoPress.h"
#include "Trelis/relays/ClockClickRelay.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/settings/ShowRules.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "Trelis/updates/UpdateController.h"
#include "platform/ProcessTable.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <utility>

namespace trelis {

namespace {

// The ghost overlay's facilities: the desktop's, the program's own process, its log, and
// Notification Center's process as the running applications tell it.
ConcealGhostOverlay::Services ghostServices(const AppEnvironment& env) {
    ConcealGhostOverlay::Services services;
    services.desktop = env.desktop;
    services.defaults = env.defaults;
    services.ownPID = env.desktop.workspace ? env.desktop.workspace->currentProcessID() : ProcessTable::currentProcessID();
    services.log = env.log;
    services.notificationCenterPID = [workspace = env.desktop.workspace]() -> std::optional<std::int32_t> {
        if (!workspace) return std::nullopt;
        for (const auto& app : workspace->runningApplications())
            if (app.bundleIdentifier == "com.apple.notificationcenterui") return app.processIdentifier;
        return std::nullopt;
    };
    return services;
}

} // namespace

void AppState::installOwners() {
    RunLoop::assertMainThread();

    // The ghost overlay, and the transition coordinator's settle callbacks, which must be in place
    // before any effect runs.
    ConcealGhostOverlay::install(ghostServices(env));
    installGhostHooks();
    // The divider's panels go on the window server; where a live-mode cover lies over the bar,
    // the bar the line would mark is not what shows.
    sectionDivider = std::make_unique<SectionDividerOverlay>(env.desktop.displays, env.desktop.windows,
                                                             env.desktop.windowServer, env.log);
    sectionDivider->coveredByLiveMode = &ConcealGhostOverlay::liveCoverOver;
    auto& coordinator = transitions();
    coordinator.onRevealSettled = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->handleRevealSettled();
    };
    coordinator.onConcealSettled = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->concealSettled();
    };
    coordinator.onNothingRevealed = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->handleNothingRevealed();
    };
    installCaptures();
    installUpdateHooks();
    installOverflowPressHooks();
    installRelays();
    // The extras manager starts and stops the sources its extras need.
    installStatusSources();
    installExtras();
    installCommandBar();
    installLiveMirror();
    installPanel();
    installLayoutEditor(*this);
    installOnboarding();
    SettingsWindowController::shared().attach(weak_from_this().lock());

    // The kept item pictures, read from the last launch's file at once; until the panel presenter
    // owns them, the hub keeps them for the divider's ink widths. They are handed out only while
    // pictures of the bar may be taken.
    itemPictures = ItemPictures::make({env.desktop, env.defaults, env.log, ItemPictures::keptFile()});
    itemPictures->canRetake = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self && self->screenRecordingGranted.get();
    };
}

void AppState::installCaptures() {
    // The count of open captures, and the queue their frames arrive on, live as long as the quit
    // wait that closes them.
    auto openCaptures = std::make_shared<OpenCaptures>();
    ConcealGhostOverlay::CaptureServices captures;
    captures.openCaptures = openCaptures;
    captures.requestScreenRecordingAccess = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->requestScreenRecordingAccess();
    };
    captures.windowServerBarHeight = [desktop = env.desktop, log = env.log](
                                         const Screen& screen,
                                         const std::optional<std::vector<WindowInfo>>& windowList) -> std::optional<double> {
        auto measured = trelis::windowServerBarHeight(desktop, screen, false, windowList, log);
        if (measured.fellBack) return std::nullopt;
        return measured.height;
    };
    ConcealGhostOverlay::installCaptures(std::move(captures));
    closeCapturesAndWait = [openCaptures](double seconds) { return openCaptures->closeAndWait(seconds); };
}

void AppState::installUpdateHooks() {
    auto& updates = UpdateController::shared();
    updates.notifyOnUpdates = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->settings->notifyOnUpdates : true;
    };
    updates.betaUpdates = [weak = weak_from_this()] {
        auto self = weak.lock();
        return self ? self->settings->betaUpdates : false;
    };
    updates.openUpdateHub = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->settingsFocusRow.set(std::nullopt);
        self->showSettingsWindow(SettingsTab::about);
    };
    updates.onStatusChange = [weak = weak_from_this()](const UpdateController::UpdateStatus& status) {
        auto self = weak.lock();
        if (!self) return;
        if (auto item = self->statusItem.get())
            item->setUpdateDot(status.kind == UpdateController::UpdateStatus::Kind::available);
    };
}

void AppState::installOverflowPressHooks() {
    // The toggle a press expanded, kept until that press collapses it again.
    auto expanded = std::make_shared<std::optional<OverflowToggle::Toggle>>();
    pressNeighbours.expandOverflowForPress = [weak = weak_from_this(), expanded]() -> Task<bool> {
        auto self = weak.lock();
        if (!self) co_return false;
        auto context = self->overflowContext();
        self.reset();
        *expanded = co_await OverflowToggle::expandForPass(std::move(context));
        co_return expanded->has_value();
    };
    pressNeighbours.collapseOverflow = [weak = weak_from_this(), expanded]() -> Task<void> {
        auto toggle = std::exchange(*expanded, std::nullopt);
        auto self = weak.lock();
        if (!self || !toggle) co_return;
        auto context = self->overflowContext();
        self.reset();
        co_await OverflowToggle::collapseAfterPass(std::move(context), *toggle);
    };
    pressNeighbours.stackedBehindOverflow = [weak = weak_from_this()](const EngineSnapshot& taken) {
        auto self = weak.lock();
        return self ? self->stackedKeys(taken) : std::set<ItemID>{};
    };
}

void AppState::installRelays() {
    // The clock relay is made here and started by the start step; its click goes to the clock's
    // handling in a task of its own, which holds the hub while it runs.
    clockRelay = std::make_shared<ClockClickRelay>(
        ClockClickRelay::Services{env.desktop, env.defaults, env.log},
        [weak = weak_from_this()](Point target, Point location, bool option) {
            auto self = weak.lock();
            if (!self) return;
            spawnDetached(RunLoop::main(), [self, target, location, option]() -> Task<void> {
                co_await self->relayClockClickAt(target, option, location, false);
            });
        });
    // Any thread: the relay answers under its own lock.
    clockRelayMouseDownDisplay = [relay = std::weak_ptr<ClockClickRelay>(clockRelay)]() -> std::optional<std::uint32_t> {
        auto held = relay.lock();
        return held ? held->lastMouseDownDisplay() : std::nullopt;
    };
    relayClockClick = [weak = weak_from_this()](Point target, std::optional<Point> restore) {
        auto self = weak.lock();
        if (!self) return;
        const Point location = restore.value_or(Point{-1, -1});
        spawnDetached(RunLoop::main(), [self, target, location]() -> Task<void> {
            co_await self->relayClockClickAt(target, false, location, true);
        });
    };
    openControlCenterFromHotkey = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        spawnDetached(RunLoop::main(), [self]() -> Task<void> { co_await self->openControlCenterWithHotkey(); });
    };
    audioVideoPress = std::make_shared<AudioVideoPress>(AudioVideoPress::Services{env.desktop, env.log});
    // The system's own Siri and Time Machine menus, through their private frameworks.
    auto apple = std::make_shared<AppleExtras>(env.desktop.dynamicRuntime, env.log);
    setAppleStatusMenuVisible = [apple](bool visible, ExtraKind kind) {
        return apple->setAppleStatusMenuVisible(visible, kind == ExtraKind::siri);
    };
    isSiriStatusMenuVisible = [apple] { return apple->isSiriStatusMenuVisible(); };
    pressNeighbours.clockShortcut = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return false;
        self->clockShortcut();
        return true;
    };
}

void AppState::installLiveMirror() {
    liveMirror = std::make_shared<LiveMirror>(weak_from_this());
    liveMirrorFacts = [live = std::weak_ptr<LiveMirror>(liveMirror)] {
        auto held = live.lock();
        if (!held) return LiveMirrorFacts{};
        return LiveMirrorFacts{held->entering, held->exiting, held->handingOver, held->retaking, held->changes};
    };
    livePendingReveal = [live = std::weak_ptr<LiveMirror>(liveMirror)]() -> std::optional<RevealReason> {
        auto held = live.lock();
        if (!held || !held->pendingReveal) return std::nullopt;
        return held->pendingReveal->reason;
    };
    dropLivePendingReveal = [live = std::weak_ptr<LiveMirror>(liveMirror)] {
        if (auto held = live.lock()) held->dropPendingReveal();
    };
    liftHoldsBar = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return false;
        const auto& lift = self->transitions().lift;
        return lift.lifted || lift.liftEnding || (self->liveMirror && self->liveMirror->isActive);
    };
    pressNeighbours.letPressClickThrough = [live = std::weak_ptr<LiveMirror>(liveMirror)]() -> Task<bool> {
        auto held = live.lock();
        if (!held) co_return false;
        co_return co_await held->letPressClickThrough();
    };
    pressNeighbours.livePressDone = [live = std::weak_ptr<LiveMirror>(liveMirror)] {
        if (auto held = live.lock()) held->pressDone();
    };
    // The Live Activity lift asks whether live mode runs or hands the bar over; the pills' reads,
    // press and the covers' lift switch belong to the covers and pill mirrors.
    livePills.isActive = [live = std::weak_ptr<LiveMirror>(liveMirror)] {
        auto held = live.lock();
        return held && held->isActive;
    };
    livePills.handingOver = [live = std::weak_ptr<LiveMirror>(liveMirror)] {
        auto held = live.lock();
        return held && held->handingOver;
    };
    livePills.namesOnBar = [live = std::weak_ptr<LiveMirror>(liveMirror)]() -> Task<std::vector<std::string>> {
        auto held = live.lock();
        if (!held) co_return std::vector<std::string>{};
        co_return co_await held->pillNamesOnBar();
    };
    livePills.countOnMainDisplay = [live = std::weak_ptr<LiveMirror>(liveMirror)]() -> Task<int> {
        auto held = live.lock();
        if (!held) co_return 0;
        co_return co_await held->pillCountOnMainDisplay();
    };
    livePills.press = [live = std::weak_ptr<LiveMirror>(liveMirror)](std::optional<std::string> name) -> Task<std::string> {
        auto held = live.lock();
        if (!held) co_return "no pill found";
        co_return co_await held->pressPillOnMainDisplay(std::move(name));
    };
    livePills.setCoverLifted = [live = std::weak_ptr<LiveMirror>(liveMirror)](std::string reason) {
        if (auto held = live.lock()) held->toggleCoverLifted(reason);
    };
}

void AppState::installShowRules() {
    if (showRules) return;
    ShowRules::Services services{env.desktop, env.defaults, [weak = weak_from_this()](std::string_view line) {
                                     if (auto self = weak.lock()) self->log(line);
                                 }};
    showRules = ShowRules::make(std::move(services), [weak = weak_from_this()](const std::set<ItemID>& items) {
        if (auto self = weak.lock()) self->transitions().showRuleChanged(items);
    });
    showRules->update(settings->showRules);
}

void AppState::requestScreenRecordingAccess() {
    RunLoop::assertMainThread();
    auto* captures = env.desktop.captures;
    const bool without = env.defaults->boolValue("trelis.debug.withoutScreenRecording").value_or(false);
    if (captures && captures->preflightScreenCaptureAccess() && !without) return;
    constexpr std::string_view prompted = "trelis.screenRecordingPrompted";
    if (env.defaults->boolValue(prompted).value_or(false)) return;
    env.defaults->set(prompted, true);
    if (captures) captures->requestScreenCaptureAccess();
    log("screen: recording access prompted (grant needs a relaunch)");
}

bool AppState::screenRecordingPreflight() const {
    auto* captures = env.desktop.captures;
    if (!captures || !captures->preflightScreenCaptureAccess()) return false;
    return !env.defaults->boolValue("trelis.debug.withoutScreenRecording").value_or(false);
}

void AppState::refreshScreenRecordingGranted() {
    RunLoop::assertMainThread();
    const bool granted = screenRecordingPreflight();
    if (granted == screenRecordingGranted.get()) return;
    screenRecordingGranted.set(granted);
    log(std::string("screen: recording granted=") + (granted ? "true" : "false"));
    if (std::ranges::any_of(settings->extraItems, [](const ExtraItemSpec& e) { return e.kind == ExtraKind::liveActivity; }))
        applySettings();
    if (extras) extras->updateLiveActivitySource();
    if (launchBaselineApplied) updateAnchor(std::string("screen recording ") + (granted ? "granted" : "lost"));
}

} // namespace trelis
