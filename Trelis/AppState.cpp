// The hub's fields, its observed hooks, the settings document and the reveal steps the chevron and
// the launch pass drive.

#include "Trelis/AppState.h"

#include "Trelis/live/LiveMirror.h"

#include "Trelis/DistantPast.h"
#include "Trelis/bookkeeping/HelperHosts.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"

#include "Trelis/press/DisplayUUID.h"
#include "Trelis/bookkeeping/SectionDividerOverlay.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/reveal/MenuBarBandMonitor.h"
#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "Trelis/settings/SettingsWindowController.h"
#include "Trelis/settings/ShowRules.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "Trelis/sources/RecordingPill.h"
#include "Trelis/sources/StatusSources.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/TrelisLog.h"
#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "core/model/Roster.h"
#include "core/model/SettingsStoreKept.h"
#include "core/model/TrelisBundle.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cstring>

namespace trelis {

namespace {

std::set<std::string> ownLessStringSet(const UserDefaults& defaults, std::string_view key) {
    std::set<std::string> result;
    auto list = defaults.stringArray(key);
    if (!list) return result;
    auto own = TrelisBundle::allOwnBundleIDs();
    for (auto& bundle : *list)
        if (!own.contains(bundle)) result.insert(bundle);
    return result;
}

OSTraits pinnedTraits(const UserDefaults& defaults, const LogSink& log) {
    OSTraits traits;
    constexpr std::string_view key = "trelis.debug.osTrait.systemPillSurvivesAssertion";
    if (auto pinned = defaults.boolValue(key)) {
        traits.pin(OSTraits::Trait::systemPillSurvivesAssertion, *pinned);
        log(std::string("ostraits: systemPillSurvivesAssertion pinned to ") + (*pinned ? "true" : "false") + " by " +
            std::string(key));
    }
    return traits;
}

// The stored settings value as it stands (its bytes, or a property list of a value of another
// kind) in a file of its own beside the defaults; where it went, or why it could not be written.
std::expected<std::filesystem::path, std::string> keepDamagedSettingsAside(const UserDefaults& defaults) {
    const auto stored = defaults.object(SettingsStore::defaultsKey);
    if (!stored) return std::unexpected("nothing is stored");
    std::string bytes;
    if (const auto* data = stored->get<DefaultsValue::Data>()) {
        bytes.assign(data->begin(), data->end());
    } else if (auto encoded = PropertyList::encodeBinary(*stored)) {
        bytes = std::move(*encoded);
    } else {
        return std::unexpected(encoded.error());
    }
    const auto aside = unusedNameBeside(defaults.fileURL().parent_path() / SettingsStore::defaultsKey, "damaged");
    if (auto written = writeFileAtomically(aside, bytes); !written) return std::unexpected(std::strerror(written.error()));
    return aside;
}

LogSink sinkOf(const AppEnvironment& env) { return env.log ? env.log : programLog(); }

std::shared_ptr<UserDefaults> defaultsOf(const AppEnvironment& env) {
    return env.defaults ? env.defaults : UserDefaults::standard();
}

} // namespace

AppState::AppState(AppEnvironment environment)
    : engine(std::make_shared<AgentBarEngine>(environment.desktop, sinkOf(environment))), env(std::move(environment)) {
    RunLoop::assertMainThread();
    if (!env.log) env.log = programLog();
    env.defaults = defaultsOf(env);

    DefaultsSettingsStorage storage(env.defaults);
    auto loaded = SettingsStore::load(storage);
    settings.set(std::move(loaded.settings));
    kept = std::make_unique<SettingsStore::Kept>(std::move(loaded.kept));
    // Settings replaced by defaults are never replaced silently: the log says which file, why,
    // and where the old one is.
    if (auto damage = env.defaults->damageReport()) log(*damage);
    if (auto hardLink = env.defaults->takeSetAsideOnSave()) log(*hardLink);
    if (kept->holdsUnreadableDocument) {
        // The damaged document is copied aside before anything can save over it.
        std::string where;
        if (auto aside = keepDamagedSettingsAside(*env.defaults)) {
            where = "the damaged document is kept as " + aside->string();
        } else {
            damagedSettingsUnkept = true;
            where = "it could not be kept aside (" + aside.error() + "), so nothing is saved over it";
        }
        log("settings: the value \"" + std::string(SettingsStore::defaultsKey) + "\" in " +
            env.defaults->fileURL().string() + " could not be read (" + kept->unreadableReason +
            ") — using the defaults; " + where);
    }

    accessibilityGranted.set(env.desktop.accessibility && env.desktop.accessibility->isProcessTrusted());
    // The preflight never prompts; the developer key is read only when it said yes.
    screenRecordingGranted.set(screenRecordingPreflight());
    debugForceChevronRehost.set(env.defaults->boolValue("trelis.debug.forceChevronRehost").value_or(false));
    panelOpenedAt.set(distantPast());
    osTraits.set(pinnedTraits(*env.defaults, env.log));
    bundlelessHosts.set(ownLessStringSet(*env.defaults, "trelis.bundlelessHosts"));
    immovableBundles = ownLessStringSet(*env.defaults, "trelis.immovableBundles");

    // Every change of the settings hands the section assignments to the grouper.
    settings.afterStore = [this] {
        if (weak_from_this().expired()) return;
        rosterToGrouper();
    };

    // Leaving the Menu Bar tab or closing the window drops the last apply report (the apply pass
    // keeps it) and the closed window hands the bar back to the pointer's display.
    settingsWindowVisible.observe([this, wasVisible = false]() mutable {
        bool visible = settingsWindowVisible.get();
        if (wasVisible && !visible) {
            applyReport.set(std::nullopt);
            revealAtPointer();
        }
        wasVisible = visible;
    });
    settingsTab.observe([this, was = settingsTab.get()]() mutable {
        if (was == SettingsTab::menuBar && settingsTab.get() != SettingsTab::menuBar) applyReport.set(std::nullopt);
        was = settingsTab.get();
    });
}

AppState::~AppState() {
    SettingsWindowController::shared().detach(this);
    for (auto& remove : chevronHostObservers) remove();
    for (auto& remove : workspaceObservers) remove();
    for (auto [center, token] : developerObservers) center->removeObserver(token);
    // The ghost overlay's facilities name this hub's desktop and log: they go with it.
    ConcealGhostOverlay::stopWatchingScreens();
    ConcealGhostOverlay::install({});
}

void AppState::log(std::string_view line) const { env.log(line); }

void AppState::saveSettings() {
    if (damagedSettingsUnkept) return;
    DefaultsSettingsStorage storage(env.defaults);
    auto saved = SettingsStore::save(settings.get(), storage, *kept);
    if (auto aside = env.defaults->takeSetAsideOnSave()) log(*aside);
    if (saved) return;
    switch (saved.error()) {
    case SettingsStore::SaveError::encodingFailed:
        log("settings: not saved — the document could not be encoded (a number that is not finite, or text that "
            "is not UTF-8); the stored settings stay as they were");
        break;
    case SettingsStore::SaveError::writeFailed:
        if (auto why = env.defaults->writeFailure()) log(*why);
        log("settings: not saved — the user defaults refused the document; trying again every 30 seconds");
        retryUnwrittenDefaults();
        break;
    }
}

void AppState::retryUnwrittenDefaults() {
    if (defaultsRetry.isValid()) return;
    defaultsRetry = RunLoop::main().addTimer(std::chrono::seconds(30), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->env.defaults->retryWrite()) {
            self->log("defaults: " + self->env.defaults->fileURL().string() + " written after an earlier failure");
        } else {
            self->defaultsRetry.restart(std::chrono::seconds(30));
        }
    });
}

bool AppState::applyingInSettingsWindow() const {
    return settingsWindowVisible.get() && settingsTab.get() == SettingsTab::menuBar && applying.get();
}

std::optional<std::uint32_t> AppState::displayUnderPointer() const {
    if (!env.desktop.events || !env.desktop.displays) return std::nullopt;
    auto pointer = env.desktop.events->currentPointerLocation();
    if (!pointer) return std::nullopt;
    for (const auto& display : env.desktop.displays->activeDisplays())
        if (display.bounds.contains(*pointer)) return display.displayID;
    return std::nullopt;
}

void AppState::revealAtPointer() {
    // While the coordinator holds the anchor, the display policy is its business.
    if (coordinatorAnchored()) {
        concealNow();
        return;
    }
    auto identity = DisplayUUID::displayUUID(env.desktop, displayUnderPointer());
    if (settings->displayBehavior(identity) == DisplayBehavior::alwaysShowAll)
        reveal({Section::hidden}, RevealReason::displayPolicy);
    else
        concealNow();
}

void AppState::showSettingsWindow(SettingsTab tab) {
    SettingsWindowController::shared().show(*this, tab);
}

void AppState::setRevealLayout(RevealTarget target, std::optional<std::uint32_t> display) {
    auto identity = DisplayUUID::displayUUID(env.desktop, display);
    settings.modify([&](SettingsStore& stored) {
        if (identity) stored.displayRevealTargets[*identity] = target;
        else stored.hiddenIconsIn = target;
    });
    saveSettings();
    applySettings();
}

void AppState::refreshOwnItemsFaces() {
    auto item = statusItem.get();
    if (!item) return;
    bool revealed = isRevealed();
    if (item->revealedFace == revealed) return;
    item->revealedFace = revealed;
    item->applyImage();
}

void AppState::applySettings() {
    settingsCommitConceals = true;
    commitSettings();
}

void AppState::applySettingsKeepingPanel() { commitSettings(); }

void AppState::commitSettings() {
    RunLoop::assertMainThread();
    rehide.modify([&](RehideStateMachine& machine) { machine.policy = settings->rehidePolicy(); });
    if (settings->showStatusItem) {
        if (!statusItem.get()) {
            statusItem.set(TrelisStatusItem::make(*this));
        } else {
            statusItem.get()->revealedFace = isRevealed();
            statusItem.get()->applyImage();
            statusItem.get()->installMiddleClickMonitors();
        }
    } else if (auto item = statusItem.get()) {
        item->remove();
        statusItem.set(nullptr);
    }
    reregisterChangedHotkeys();
    registerItemShortcuts();
    if (showRules) showRules->update(settings->showRules);
    const auto ownItemsBefore = ownItemIDs();
    if (liveMirror) liveMirror->pillsSettingChanged();
    if (separators) separators->sync(settings->separators);
    reconcileExtras();
    // Before the start step made the managers no own item is listed, and none counts as removed.
    if (separators) dropEditsOfRemovedOwnItems();
    // A new extra gets its placement pass a moment later; a new separator is placed by its helper.
    const auto ownItemsAfter = ownItemIDs();
    for (const auto& id : ownItemsAfter)
        if (!ownItemsBefore.contains(id) && !id.isSeparator()) restartOwnItemLead(id, std::chrono::milliseconds(600));

    // Every edit ends with the bar read again, the settings saved, the engine told whether the
    // system's extras stay hidden and given the stored sections, and the concealed state restored.
    // A newer edit cancels the commit of the one before.
    // Edits in quick succession (a slider, typing) are committed once, 0.3 s after the last.
    settingsApplyWork = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        co_await sleepFor(std::chrono::milliseconds(300));
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        auto taken = co_await self->engine->freshSnapshot();
        if (isCancelled()) co_return;
        self->processSnapshot(taken);
        self->saveSettings();
        const bool steadyExtras = self->settings->holdsSystemExtrasHidden();
        co_await self->engine->setSteadyExtras(steadyExtras);
        if (isCancelled()) co_return;
        co_await self->engine->setModel(self->settings->sectionModel);
        if (isCancelled()) co_return;
        // An edit the open panel made of itself keeps it open; any other edit since the last
        // commit conceals.
        if (!self->settingsCommitConceals) co_return;
        // A link's edit starts its apply pass before this commit comes: a conceal in the middle of
        // the pass would put the bar away under its drags (and bring live mode's cover up over
        // them while an activity shows). The conceal waits for the pass to end.
        if (self->applying.get()) {
            self->log("settings: the conceal after the edit waits for the apply pass");
            while (self->applying.get()) {
                self.reset();
                co_await sleepFor(std::chrono::milliseconds(100));
                if (isCancelled()) co_return;
                self = weak.lock();
                if (!self) co_return;
            }
        }
        self->settingsCommitConceals = false;
        self->log("settings: edit committed — conceal");
        self->feed(RehideEvent::concealRequested());
    });
    scheduleDividerRefresh(std::nullopt);
}

std::set<ItemID> AppState::ownItemIDs() const {
    std::set<ItemID> ids;
    if (extras)
        for (const auto& id : extras->ownItemIDs(settings->extraItems)) ids.insert(id);
    if (separators)
        for (const auto& id : separators->ownItemIDs()) ids.insert(id);
    return ids;
}


} // namespace trelis
