// The start step: repairs and one-time migrations of the settings, the own items, the monitors and
// the two long-lived tasks (the engine event loop and the launch task).

#include "Trelis/AppState.h"

#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/onboarding/AccessibilityMonitor.h"
#include "Trelis/onboarding/OnboardingController.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/reveal/MenuBarBandMonitor.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "Trelis/updates/UpdateController.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/EngineEvent.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "platform/Workspace.h"
#include "core/model/TrelisBundle.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <random>

namespace trelis {

namespace {

constexpr std::array<double, 6> rehideDelayChoices{0, 0.5, 1, 2, 3, 5};

// The allowed value nearest to `value`; the smaller wins a tie.
double nearestChoice(double value, std::vector<double> choices) {
    if (choices.empty()) return value;
    std::ranges::sort(choices);
    double best = choices.front();
    for (double choice : choices)
        if (std::abs(choice - value) < std::abs(best - value)) best = choice;
    return best;
}

// A double as the platform writes it by default: "3.0", "0.5", "1.25".
std::string decimalText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15) {
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
        if (error == std::errc()) return std::string(buffer, end);
    }
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

std::string freshUUID() {
    static std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<unsigned> nibble(0, 15);
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        unsigned value = nibble(generator);
        if (i == 12) value = 4;
        if (i == 16) value = 8 | (value & 3);
        if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
        text += digits[value];
    }
    return text;
}

ItemID ownItem(std::string_view title) { return ItemID::status(TrelisBundle::ownID(), title).rosterKey(); }

std::string sectionList(const std::vector<Section>& sections) {
    std::string text = "[";
    for (std::size_t i = 0; i < sections.size(); ++i)
        text += (i ? ", \"" : "\"") + std::string(toRaw(sections[i])) + "\"";
    return text + "]";
}

} // namespace

void AppState::start() {
    RunLoop::assertMainThread();

    // Every place the hub keeps for another owner is filled first, before any effect runs.
    installOwners();

    // Stored settings are repaired and migrated before anything reads them.
    runRepairsAndMigrations();
    // Edits a link's apply pass carried when the last run ended mid-pass are not the user's.
    dropEditsALinkLeft();

    // The rehide policy, what the engine can do, and the update controller.
    rehide.modify([&](RehideStateMachine& machine) { machine.policy = settings->rehidePolicy(); });
    engineCanHide.set(engine->capabilities().canHide);
    log(std::string("start: axTrusted=") + (accessibilityGranted.get() ? "true" : "false") +
        " canHide=" + (engineCanHide.get() ? "true" : "false") +
        " assignments=" + std::to_string(settings->sectionModel.assignments.size()));
    UpdateController::shared().start();

    // A first run gets the intro; a completed one whose Accessibility grant went gets the way back.
    if (onboarding && !settings->onboardingCompleted)
        onboarding->show(*this, OnboardingFlow::Mode::intro);
    else if (onboarding && !accessibilityGranted.get())
        onboarding->show(*this, OnboardingFlow::Mode::accessRecovery);

    // Own items: the status item, the helpers' hosts and separators, their slots.
    if (settings->showStatusItem) statusItem.set(TrelisStatusItem::make(*this));
    ConcealGhostOverlay::startWatchingScreens();
    makeHelperHostsAndSeparators();
    repairOwnItemSlots();
    // The extras manager reconciles its items here, then own-item edits apply: those of own items
    // removed since they were made go first.
    reconcileExtras();
    dropEditsOfRemovedOwnItems();

    // Monitors. The Accessibility grant is polled every 2 s.
    accessibility().start(std::chrono::seconds(2));
    bandMonitor = std::make_unique<MenuBarBandMonitor>(weak_from_this());
    bandMonitor->startTaps();
    startClockRelay();
    registerHotkeysAtStart();
    if (env.desktop.workspace) {
        auto agents = coreServicesBundleIDs(env.desktop.workspace->runningApplications());
        learnedSystemHosts.insert(agents.begin(), agents.end());
        log("policy: " + std::to_string(agents.size()) + " system agent(s) registered from " +
            "/System/Library/CoreServices/");
    }
    installWorkspaceObservers();
    readMenuBarSwitches();
    // A recording may already run: its screen-capture application is watched from the start.
    if (env.desktop.workspace)
        for (const auto& app : env.desktop.workspace->runningApplications()) watchRecordingPill(app);
    installSystemObservers();
    grouper().start();

    // The engine's event loop and the launch task; they begin once start has returned the main
    // thread.
    eventTask = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto* hub = self.get();
        self.reset();
        // The hub outlives this loop: its teardown cancels it before the hub is gone.
        co_await hub->runEngineEventLoop();
    });
    spawnDetached(RunLoop::main(), [self = shared_from_this()]() -> Task<void> { co_await self->launchTask(); });

    // The developer triggers, heard only while their switches are set.
    installDeveloperTriggers();
}

void AppState::runRepairsAndMigrations() {
    auto& defaults = *env.defaults;
    // The settings as stored, to tell at the end whether a repair changed them.
    const SettingsStore stored = settings.get();

    // Hover delay 0.2 → 0.1, once.
    if (!defaults.boolValue("trelis.migratedHoverDelay01").value_or(false)) {
        if (std::abs(settings->revealTriggers.hoverDelay - 0.2) <= 0.011) {
            settings.modify([](SettingsStore& s) { s.revealTriggers.hoverDelay = 0.1; });
            saveSettings();
        }
        defaults.set("trelis.migratedHoverDelay01", true);
    }

    // Beta opt-in, pre-release builds only.
    if (isPrereleaseVersion() && !defaults.boolValue("trelis.seededBetaOptIn").value_or(false)) {
        if (!settings->betaUpdates) {
            settings.modify([](SettingsStore& s) { s.betaUpdates = true; });
            saveSettings();
            log("start: beta build, Get beta releases turned on");
        }
        defaults.set("trelis.seededBetaOptIn", true);
    }

    // Hover delay bounds.
    {
        double delay = settings->revealTriggers.hoverDelay;
        double bounded = delay <= 0.1 ? 0.1 : std::round(std::min(delay, 0.5) * 10) / 10;
        if (bounded != delay) settings.modify([&](SettingsStore& s) { s.revealTriggers.hoverDelay = bounded; });
    }

    // Rehide delay snapped to the menu's choices.
    {
        double old = settings->rehideDelay;
        double snapped = nearestChoice(old, {rehideDelayChoices.begin(), rehideDelayChoices.end()});
        if (snapped != old) {
            log("start: Hide again " + decimalText(old) + "s snapped to the menu's " + decimalText(snapped) + "s");
            settings.modify([&](SettingsStore& s) { s.rehideDelay = snapped; });
        }
    }

    // Show-rule meaning, once.
    if (!defaults.boolValue("trelis.migratedShowRuleMeaning").value_or(false)) {
        settings.modify([&](SettingsStore& s) {
            for (auto& extra : s.extraItems) {
                if (extra.kind != ExtraKind::timeMachine && extra.kind != ExtraKind::focus) continue;
                if (extra.showRule != ExtraShowRule::whenActive) continue;
                auto id = ownItem(extra.autosaveName());
                auto section = Roster::section(id, s.sectionModel.assignments);
                if (section != Section::visible) {
                    extra.showRule = ExtraShowRule::always;
                } else {
                    s.sectionModel.place(id, Section::hidden);
                    section = Section::hidden;
                }
                log("start: " + extra.autosaveName() + " rule now only brings it out, " + std::string(toRaw(section)) +
                    " " + std::string(toRaw(extra.effectiveShowRule())));
            }
        });
        defaults.set("trelis.migratedShowRuleMeaning", true);
    }

    // Focus keeps its bar, once.
    if (!defaults.boolValue("trelis.migratedFocusKeepsBar032").value_or(false)) {
        std::vector<Section> changed;
        settings.modify([&](SettingsStore& s) { changed = s.migrateFocusExtraRules(); });
        if (!changed.empty()) {
            saveSettings();
            defaults.set("trelis.migratedFocusKeepsBar032", true);
            log("migrate: focus keeps its bar — Focus in " + sectionList(changed) +
                " now shows while a Focus is on (whenActive)");
        } else {
            defaults.set("trelis.migratedFocusKeepsBar032", true);
            log("migrate: focus keeps its bar — nothing to change");
        }
    }

    // Edit shortcuts never belong to an icon.
    {
        std::vector<std::string> dropped;
        settings.modify([&](SettingsStore& s) {
            for (auto it = s.itemHotkeys.begin(); it != s.itemHotkeys.end();) {
                if (it->second.isStandardEditShortcut()) {
                    dropped.push_back(it->first + " " + it->second.display);
                    it = s.itemHotkeys.erase(it);
                } else {
                    ++it;
                }
            }
        });
        if (!dropped.empty()) {
            std::ranges::sort(dropped);
            std::string joined;
            for (const auto& entry : dropped) joined += (joined.empty() ? "" : ", ") + entry;
            log("start: dropped edit shortcuts from icons: " + joined);
        }
    }

    // The section model reconciled with itself, then saved with every repair above. Settings that
    // no repair changed stay as stored: writing them again would cost a pass over the whole
    // document, and a large one's write, at every start.
    settings.modify([this](SettingsStore& s) { s.sectionModel.reconcile(learnedSystemHosts); });
    if (!(settings.get() == stored)) saveSettings();
}

void AppState::repairOwnItemSlots() {
    // Legacy media controls become an extra.
    if (settings->showMediaControls) {
        bool hasExtra = std::ranges::any_of(settings->extraItems,
                                            [](const ExtraItemSpec& e) { return e.kind == ExtraKind::mediaControls; });
        if (!hasExtra) {
            ExtraItemSpec spec;
            spec.id = freshUUID();
            spec.kind = ExtraKind::mediaControls;
            settings.modify([&](SettingsStore& s) {
                s.showMediaControls = false;
                s.extraItems.push_back(spec);
                s.sectionModel.place(ownItem(spec.autosaveName()), std::nullopt);
            });
            log("extras: add " + std::string(toRaw(spec.kind)));
            saveSettings();
        }
    }

    bool changed = false;
    settings.modify([&](SettingsStore& s) {
        auto& model = s.sectionModel;
        // Every extra keeps the section it has.
        for (const auto& extra : s.extraItems) changed = model.place(ownItem(extra.autosaveName()), std::nullopt) || changed;

        // Assignments of separators that no longer exist.
        std::set<ItemID> separators;
        for (const auto& separator : s.separators) separators.insert(ownItem(separator.autosaveName()));
        for (auto it = model.assignments.begin(); it != model.assignments.end();) {
            if (it->first.isSeparator() && !separators.contains(it->first)) {
                it = model.assignments.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }

        // Order slots of own items that are gone.
        std::set<ItemID> present;
        for (const auto& extra : s.extraItems) present.insert(ownItem(extra.autosaveName()));
        std::set<ItemID> fixed;
        for (auto kind : allExtraKinds) {
            if (kind == ExtraKind::shortcut || kind == ExtraKind::appLauncher) continue;
            ExtraItemSpec spec;
            spec.id = freshUUID();
            spec.kind = kind;
            fixed.insert(ownItem(spec.autosaveName()));
        }
        for (auto& [section, list] : model.order) {
            std::vector<ItemID> kept;
            for (const auto& id : list) {
                bool stays = !id.trelisItem() || id.isChevron() || separators.contains(id) || present.contains(id);
                if (stays) {
                    kept.push_back(id);
                } else if (!fixed.contains(id)) {
                    model.assignments.erase(id);
                }
            }
            if (kept.size() != list.size()) {
                list = std::move(kept);
                changed = true;
            }
        }
    });
    if (changed) {
        log("extras: order slots repaired");
        saveSettings();
    }
}

void AppState::accessibilityChanged(bool granted) {
    RunLoop::assertMainThread();
    accessibilityGranted.set(granted);
    log(std::string("ax: trusted=") + (granted ? "true" : "false"));
    if (auto item = statusItem.get(); item && item->warning == granted) {
        item->warning = !granted;
        item->applyImage();
    }
    if (!granted) return;
    // A tap that could not be made without the permission is made now.
    startClockRelay();
    if (bandMonitor) bandMonitor->restartTaps();
    spawnDetached(RunLoop::main(), [self = shared_from_this()]() -> Task<void> {
        auto taken = co_await self->engine->snapshot();
        self->processSnapshot(taken);
        co_await self->engine->setModel(self->settings->sectionModel);
        std::vector<RehideEffect> effects;
        self->rehide.modify([&](RehideStateMachine& machine) {
            effects = machine.handle(RehideEvent::concealRequested(), Instant(Seconds(WallClock::secondsSince2001())));
        });
        self->perform(effects);
    });
}

} // namespace trelis
