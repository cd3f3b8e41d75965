// The extras manager's model: making and dropping the status items and status sources with the
// settings' list, the questions the hub asks about an item, and stepping aside for the chevron.

#include "Trelis/extras/MediaControls.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/extras/AppLauncher.h"
#include "Trelis/extras/CameraMicMonitor.h"
#include "Trelis/extras/ExtraAnimator.h"
#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/extras/UserSwitching.h"
#include "Trelis/press/ItemImageCache.h"
#include "Trelis/sources/ClockTimerStatus.h"
#include "Trelis/sources/FocusStatus.h"
#include "Trelis/sources/LiveActivityStatus.h"
#include "Trelis/sources/SharePlayStatus.h"
#include "Trelis/sources/StatusSources.h"
#include "Trelis/sources/TimeMachineBackup.h"
#include "core/bar/ChevronTrap.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/Captures.h"
#include "platform/Images.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

// Whole points as the log lines print them, cut toward zero.
std::string points(double value) {
    // Infinity and NaN print as 0, and the clamp keeps the cast within the range of long long.
    // 23.9 gives "23" and -0.5 gives "0".
    if (!std::isfinite(value)) return "0";
    return std::to_string(static_cast<long long>(std::trunc(std::clamp(value, -1e15, 1e15))));
}

bool takesVariableLength(ExtraKind kind) { return kind == ExtraKind::timer || kind == ExtraKind::liveActivity; }

} // namespace

// A shared_ptr owns the object from the start, which weak_from_this in the later callbacks relies
// on.
std::shared_ptr<MediaControls> MediaControls::make(std::weak_ptr<AppState> appState, Services services) {
    return std::shared_ptr<MediaControls>(new MediaControls(std::move(appState), std::move(services)));
}

MediaControls::MediaControls(std::weak_ptr<AppState> appState, Services services)
    : appState(std::move(appState)), services(std::move(services)) {
    RunLoop::assertMainThread();
}

MediaControls::~MediaControls() {
    // A token of 0 means that no observer is registered; reconcile sets it back to 0 after
    // removing one.
    if (runningAppsObservation && services.desktop.workspace)
        services.desktop.workspace->removeApplicationsObserver(runningAppsObservation);
    removalObservations.clear();
}

// The name used here is also the one makeStatusItem sets as the item's autosave name, so the
// identity and the item on the bar agree only while both come from spec.autosaveName().
ItemID MediaControls::identity(const ExtraItemSpec& spec) const {
    return ItemID::status(TrelisBundle::ownID(), spec.autosaveName());
}

// --- Reconcile ----------------------------------------------------------------------------------

void MediaControls::reconcile(const std::vector<ExtraItemSpec>& newSpecs) {
    // The order matters: extras that left the list are dropped, the rest are updated or made, then
    // the observers and sources follow the new specs, and the refresh comes last. An extra that
    // stays keeps its status item; only its spec, picture and, after a change of style, its glyph
    // are renewed.
    RunLoop::assertMainThread();
    // Applications may have moved or changed their icons since.
    AppLauncher::clearIconCache();
    std::set<std::string> wanted;
    for (const auto& spec : newSpecs) wanted.insert(spec.id);

    // The identifiers are collected first, because erasing from items inside the loop over it
    // would invalidate the loop's iterator.
    std::vector<std::string> gone;
    for (const auto& [id, item] : items)
        if (!wanted.contains(id)) gone.push_back(id);
    for (const auto& id : gone) {
        if (services.statusBar) services.statusBar->removeStatusItem(*items.at(id));
        shownAlone.erase(id);
        items.erase(id);
        glyphKeys.erase(id);
        if (auto animator = animators.find(id); animator != animators.end()) {
            animator->second->stop();
            animators.erase(animator);
        }
        specs.erase(id);
        lastVisible.erase(id);
        shownAt.erase(id);
        lastRunning.erase(id);
        removalObservations.erase(id);
    }

    for (const auto& spec : newSpecs) {
        // The old style has to be compared before the next statement overwrites the stored spec. A
        // newly added extra has no earlier spec and counts as unchanged, since makeStatusItem
        // gives it its first picture.
        auto before = specs.find(spec.id);
        const bool styleChanged = before != specs.end() && before->second.style != spec.style;
        specs[spec.id] = spec;
        auto found = items.find(spec.id);
        if (found == items.end()) found = items.emplace(spec.id, makeStatusItem(spec)).first;
        // Repeated at each reconcile and not just for new extras, since the style, symbol or
        // application behind the same name may be a different one now.
        registerPicture(spec);
        StatusItem& item = *found->second;
        if (styleChanged) {
            glyphKeys.erase(spec.id);
            // An animator belongs to the style it was made for.
            if (auto animator = animators.find(spec.id); animator != animators.end()) {
                animator->second->stop();
                animators.erase(animator);
            }
            switch (spec.kind) {
            case ExtraKind::mediaControls: applyMediaGlyph(item, spec); break;
            case ExtraKind::cameraMicIndicator: applyCameraGlyph(item, spec); break;
            case ExtraKind::airdrop: applyAirDropGlyph(item, spec); break;
            case ExtraKind::timer: applyTimerGlyph(item, spec); break;
            case ExtraKind::timeMachine: applyTimeMachineGlyph(item); break;
            case ExtraKind::focus: applyFocusGlyph(item, spec); break;
            case ExtraKind::liveActivity: applyLiveActivityGlyph(item, spec); break;
            default: break;
            }
        }
        // Their symbol or application may have changed.
        if (spec.kind == ExtraKind::shortcut || spec.kind == ExtraKind::appLauncher) setButtonImage(item, spec);
    }

    // Launchers shown only while their application runs follow the running applications.
    const bool followRunning = std::ranges::any_of(newSpecs, [](const ExtraItemSpec& spec) {
        return spec.kind == ExtraKind::appLauncher && spec.showRule == ExtraShowRule::whenActive;
    });
    // One observer serves all such launchers. It is added when the first of them appears in the
    // list and removed when none is left, so repeated reconciles do not register it twice.
    if (auto* workspace = services.desktop.workspace) {
        if (followRunning && !runningAppsObservation) {
            runningAppsObservation = workspace->addRunningApplicationsObserver(
                [weak = weak_from_this()](const std::vector<RunningApplication>&, const std::vector<RunningApplication>&) {
                    spawnDetached(RunLoop::main(), [weak]() -> Task<void> {
                        if (auto self = weak.lock()) self->refreshFromAppState();
                        co_return;
                    });
                });
        } else if (!followRunning && runningAppsObservation) {
            workspace->removeApplicationsObserver(runningAppsObservation);
            runningAppsObservation = 0;
        }
    }

    // The sources are settled before the refresh, so that visibility is decided with the sources
    // the new list calls for.
    reconcileSources();
    refreshFromAppState();
}

std::shared_ptr<StatusItem> MediaControls::makeStatusItem(const ExtraItemSpec& spec) {
    auto item = services.statusBar->statusItem(takesVariableLength(spec.kind) ? StatusItem::variableLength
                                                                               : StatusItem::squareLength);
    item->setAutosaveName(spec.autosaveName());
    if (auto* button = item->button()) {
        setButtonImage(*item, spec);
        const std::string id = spec.id;
        // The handler holds the identifier and a weak pointer but no copy of the spec, because a
        // later reconcile may replace the spec while the status item and its handler stay.
        button->setAction(
            [weak = weak_from_this(), id](const StatusItemClick& click) {
                if (auto self = weak.lock()) self->clicked(id, click);
            },
            eventMaskBit(EventType::leftMouseUp) | eventMaskBit(EventType::rightMouseUp));
        button->setAccessibilityTitle(spec.autosaveName());
    }
    // Lets the user drag the item off the bar. The observer below reports changes of visibility
    // whatever their cause, so draggedOff has to tell a user's removal from our own hiding.
    item->setBehavior(StatusItem::removalAllowed);
    removalObservations[spec.id] = item->observeVisible([weak = weak_from_this(), spec](bool) {
        spawnDetached(RunLoop::main(), [weak, spec]() -> Task<void> {
            if (auto self = weak.lock()) self->draggedOff(spec);
            co_return;
        });
    });
    return item;
}

// AirDrop gets its drawn picture. A launcher uses its own symbol if it names one, else its
// application's icon. The other kinds, and a launcher without a symbol whose icon cannot be found,
// fall through to the default symbol at the end.
void MediaControls::setButtonImage(StatusItem& item, const ExtraItemSpec& spec) {
    auto* button = item.button();
    if (!button) return;
    if (spec.kind == ExtraKind::airdrop) {
        button->setImage(ExtraGlyphs::airDropPicture(services.desktop.viewGraphics));
        return;
    }
    if (spec.kind == ExtraKind::appLauncher) {
        constexpr double launcherImageSize = 18;
        if (spec.symbol) {
            // Without an image service the symbol cannot be looked up and is taken to exist. When
            // the lookup fails, the button is left without an image; the icon and the default
            // symbol are not tried. The size comes to 0.82 × 18 = 14.76 pt.
            const bool exists = !services.desktop.images || services.desktop.images->symbol(*spec.symbol);
            // The launcher's symbol at 0.82 of the 18 pt button image, in the regular weight.
            button->setImage(exists ? std::optional<StatusImage>(StatusImage{*spec.symbol, std::nullopt, true,
                                                                             spec.appName.value_or(""),
                                                                             0.82 * launcherImageSize, FontWeight::regular})
                                    : std::nullopt);
            return;
        }
        if (auto icon = AppLauncher::appIcon(spec, launcherImageSize, services.desktop)) {
            button->setImage(AppLauncher::iconPicture(*icon, launcherImageSize, services.desktop));
            return;
        }
    }
    button->setImage(StatusImage{ExtraGlyphs::symbolName(spec, services.desktop), std::nullopt, true, spec.autosaveName()});
}

// Records under the autosave name how the item lists picture this extra: as an image in ownImages
// or as a symbol name in ownSymbols. An extra that changes from an image to a symbol has its
// stored image forgotten first, as when a launcher is given a symbol of its own.
void MediaControls::registerPicture(const ExtraItemSpec& spec) {
    const std::string name = spec.autosaveName();
    auto& images = ItemImageCache::ownImages();
    auto& symbols = ItemImageCache::ownSymbols();
    std::optional<Image> picture;
    if (spec.kind == ExtraKind::appLauncher && !spec.symbol) {
        // When the application cannot be found, picture stays empty and the launcher is registered
        // by its symbol name below.
        if (auto path = appPath(spec)) picture = ItemImageCache::fileIcon(services.desktop, *path);
    } else if (spec.kind == ExtraKind::mediaControls && spec.style == ExtraStyle::animated) {
        picture = ExtraGlyphs::mediaBarsAtRest();
    } else if (spec.kind == ExtraKind::airdrop) {
        picture = ExtraGlyphs::airDropGlyph();
    }
    if (picture) {
        images[name] = *picture;
        return;
    }
    ItemImageCache::forgetImage(name);
    symbols[name] = ExtraGlyphs::symbolName(spec, services.desktop);
}

// Decides by the kinds found in specs, so reconcile must have stored the new list already. If the
// hub's set of sources is gone, the shared sources are skipped, while the program's own timer and
// the camera and microphone monitor, which are held here, are still made and dropped.
void MediaControls::reconcileSources() {
    auto has = [&](ExtraKind kind) {
        return std::ranges::any_of(specs, [kind](const auto& entry) { return entry.second.kind == kind; });
    };
    const LogSink log = services.log;
    std::weak_ptr<MediaControls> weak = weak_from_this();

    // The sources live in the hub's one set, which stops them when the program quits.
    auto sources = services.sources.lock();
    if (has(ExtraKind::timer)) {
        if (!trelisTimer) {
            auto timer = std::make_shared<TrelisTimer>(services.defaults, log);
            // The timer is restored before onChange is set, so what it restores does not call
            // timerChanged halfway through a reconcile; the refresh at the end of reconcile takes
            // it into account.
            timer->restore();
            timer->onChange = [weak] {
                if (auto self = weak.lock()) self->timerChanged();
            };
            trelisTimer = std::move(timer);
            if (sources) sources->clockTimers.start([weak] {
                if (auto self = weak.lock()) self->clockTimersChanged();
            });
        }
    } else if (trelisTimer) {
        // The timer is cancelled before it is released, so removing the timer extra also ends a
        // timer that is still running.
        trelisTimer->cancel();
        trelisTimer.reset();
        if (sources) sources->clockTimers.stop();
    }

    if (sources) {
        if (has(ExtraKind::timeMachine))
            sources->timeMachine.start([weak] {
                if (auto self = weak.lock()) self->timeMachineChanged();
            });
        else
            sources->timeMachine.stop();

        if (has(ExtraKind::focus))
            sources->focus.start([weak] {
                if (auto self = weak.lock()) self->focusChanged();
            });
        else
            sources->focus.stop();
    }

    updateLiveActivitySource();

    if (sources) {
        if (has(ExtraKind::cameraMicIndicator))
            sources->sharePlay.start([weak] {
                if (auto self = weak.lock()) self->refreshFromAppState();
            });
        else
            sources->sharePlay.stop();
    }

    if (monitorWanted()) {
        if (!cameraMicMonitor) {
            cameraMicMonitor = CameraMicMonitor::make(services.desktop.mediaDevices, [weak] {
                if (auto self = weak.lock()) self->monitorChanged();
            });
            // Later changes reach the live activities through monitorChanged; this call covers the
            // moment at which the monitor comes into being.
            liveActivitiesChanged();
        }
    } else if (cameraMicMonitor) {
        cameraMicMonitor->stop();
        cameraMicMonitor.reset();
    }
}

bool MediaControls::monitorWanted() const {
    // The media controls and the camera indicator need the monitor by themselves. Without either
    // of them it is wanted only while the settings show live activities and the Screen Recording
    // grant is held. The preflight call reads the grant without prompting the user, and the debug
    // default makes the grant count as missing.
    if (std::ranges::any_of(specs, [](const auto& entry) {
            return entry.second.kind == ExtraKind::mediaControls || entry.second.kind == ExtraKind::cameraMicIndicator;
        }))
        return true;
    auto hub = appState.lock();
    return hub && hub->settings->showLiveActivities && services.desktop.captures &&
           services.desktop.captures->preflightScreenCaptureAccess() &&
           !(services.defaults && services.defaults->boolValue("trelis.debug.withoutScreenRecording").value_or(false));
}

void MediaControls::monitorChanged() {
    refreshFromAppState();
    liveActivitiesChanged();
}

void MediaControls::refreshFromAppState() {
    // The callbacks and the chevron steps refresh through here, so they work from the hub's
    // present assignments and revealed sections and not from values captured when a callback was
    // made. Once the hub is gone this does nothing.
    auto hub = appState.lock();
    if (!hub) return;
    refresh(hub->settings->sectionModel.assignments, hub->revealedSections(), hub->audioVideoPillShowing());
}

// --- Identities and queries ---------------------------------------------------------------------

std::vector<ItemID> MediaControls::ownItemIDs(const std::vector<ExtraItemSpec>& list) const {
    // Answers from the list passed in and not from specs, so it also covers extras that no
    // reconcile has made yet. The result keeps the order of the list.
    std::vector<ItemID> ids;
    ids.reserve(list.size());
    for (const auto& spec : list) ids.push_back(identity(spec));
    return ids;
}

std::optional<std::string> MediaControls::extraID(const ItemID& item) const {
    // Roster keys are compared here, whereas isVisibleExtra compares whole identities. An item
    // that differs from ours only outside its roster key is therefore still found.
    const auto key = item.rosterKey();
    for (const auto& [id, spec] : specs)
        if (identity(spec).rosterKey() == key) return id;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::shared_ptr<StatusItem>>> MediaControls::entry(const ItemID& asked) const {
    // Unlike extraID this also requires a status item. It is returned as a shared pointer, so it
    // stays alive for the caller even if a reconcile removes it from items.
    const auto key = asked.rosterKey();
    for (const auto& [id, item] : items) {
        auto spec = specs.find(id);
        if (spec == specs.end()) continue;
        if (identity(spec->second).rosterKey() == key) return std::make_pair(id, item);
    }
    return std::nullopt;
}

bool MediaControls::isVisibleExtra(const ItemID& asked) const {
    // Goes by the visibility recorded in lastVisible, without asking the status item itself.
    for (const auto& [id, spec] : specs) {
        auto last = lastVisible.find(id);
        if (last != lastVisible.end() && last->second && identity(spec) == asked) return true;
    }
    return false;
}

bool MediaControls::isActive(const ItemID& asked) const {
    auto id = extraID(asked);
    // This looks only at the extra's own rule, not at its section. An item that is not an own
    // extra counts as active, so callers who need the difference ask extraID first, as showCode
    // does.
    if (!id) return true;
    // The lookup cannot throw, because extraID takes its result from the keys of specs.
    const auto& spec = specs.at(*id);
    switch (spec.kind) {
    case ExtraKind::mediaControls:
        // Until there is a monitor to ask, the media controls count as active even under a
        // conditional rule.
        return spec.showRule == ExtraShowRule::always || !cameraMicMonitor || cameraMicMonitor->mediaRelevant();
    case ExtraKind::cameraMicIndicator:
        // This answer and the one for live activities are kept from an earlier decision and not
        // worked out anew here.
        return lastCameraIndicatorVisible;
    case ExtraKind::appLauncher:
        return spec.showRule != ExtraShowRule::whenActive || appRunning(spec.bundleID);
    case ExtraKind::timer:
        return spec.showRule != ExtraShowRule::whenActive || timerActive();
    case ExtraKind::timeMachine:
        return spec.onlyWhileActive != true || backupRunning();
    case ExtraKind::focus:
        return spec.onlyWhileActive != true || focusActive();
    case ExtraKind::liveActivity:
        return lastLiveActivityActive;
    default:
        return true;
    }
}

std::optional<WallClock::time_point> MediaControls::lastShownAt(const std::string& id) const {
    auto found = shownAt.find(id);
    if (found == shownAt.end()) return std::nullopt;
    return found->second;
}

bool MediaControls::hiddenBySection(const std::string& id, const ExtraItemSpec& spec) const {
    // Only conditional Time Machine and Focus extras can be hidden this way, and not while they
    // are shown alone. For the other kinds the answer is false whatever their section, and it is
    // false as well once the hub is gone.
    if (!spec.isConditionalTimeMachineOrFocus() || shownAlone.contains(id)) return false;
    auto hub = appState.lock();
    if (!hub) return false;
    const Section section = Roster::section(identity(spec), hub->settings->sectionModel.assignments);
    return section != Section::visible && !hub->revealedSections().contains(section);
}

std::uint8_t MediaControls::showCode(const ItemID& asked) const {
    auto id = extraID(asked);
    if (!id) return 3;
    auto spec = specs.find(*id);
    if (spec == specs.end()) return 3;
    auto last = lastVisible.find(*id);
    // A conditional Focus extra may be recorded as visible while its section is concealed. It then
    // gives 0, so that the section gets revealed, and gives 1 once that has happened. An extra not
    // recorded as visible gives 0 if its own rule would show it and 2 if not.
    if (last != lastVisible.end() && last->second) return hiddenBySection(*id, spec->second) ? 0 : 1;
    return isActive(asked) ? 0 : 2;
}

std::uint8_t MediaControls::clickHandling(const ItemID& asked, bool alternate) const {
    auto found = entry(asked);
    if (!found) return 3;
    const auto& spec = specs.at(found->first);
    switch (spec.kind) {
    case ExtraKind::mediaControls:
    case ExtraKind::siri:
    case ExtraKind::focus:
        return alternate ? 1 : 0;
    case ExtraKind::cameraMicIndicator:
        // The camera indicator is the other way round from the kinds above: its alternate press
        // acts at once, while the plain one works only with the item on the bar.
        return alternate ? 0 : 2;
    case ExtraKind::airdrop:
    case ExtraKind::shortcut:
    case ExtraKind::quickNote:
        return 0;
    case ExtraKind::appLauncher:
        // The whole chain of conditions chooses between 1 and 0: only an alternate press on a
        // launcher whose application is running wants a menu.
        return alternate && spec.bundleID && appRunning(spec.bundleID) ? 1 : 0;
    case ExtraKind::timer:
        if (!alternate && trelisTimer) {
            // A plain press acts at once on a finished timer and while a Clock timer is showing.
            // In other states, and for an alternate press, the menu is wanted.
            if (trelisTimer->state().kind == TrelisTimer::State::Kind::done) return 0;
            return trelisTimer->isShowingClockTimer() ? 0 : 1;
        }
        return 1;
    case ExtraKind::userSwitching:
    case ExtraKind::shortcutsMenu:
    case ExtraKind::timeMachine:
    case ExtraKind::liveActivity:
        return 1;
    }
    return 1;
}

bool MediaControls::press(const ItemID& asked, bool alternate) {
    RunLoop::assertMainThread();
    auto found = entry(asked);
    if (!found) return false;
    auto spec = specs.find(found->first);
    if (spec == specs.end()) return false;
    // The click gets a copy, which stays valid even if handling it ends in a reconcile that
    // overwrites or erases this entry of specs.
    const ExtraItemSpec copy = spec->second;
    handleClick(copy, found->first, found->second, alternate);
    return true;
}

std::shared_ptr<StatusItem> MediaControls::item(const std::string& id) const {
    auto found = items.find(id);
    return found == items.end() ? nullptr : found->second;
}

std::shared_ptr<ExtraAnimator> MediaControls::animator(const std::string& id) const {
    auto found = animators.find(id);
    return found == animators.end() ? nullptr : found->second;
}

ClockTimerStatus* MediaControls::clockTimerStatus() const {
    // The pointer is borrowed from the hub's set, here and in the four functions below. It is null
    // when the set is gone, and the local lock ends on return, so ask again each time instead of
    // storing it.
    auto sources = services.sources.lock();
    return sources ? sources->clockTimers.get() : nullptr;
}
TimeMachineBackup* MediaControls::backupStatus() const {
    auto sources = services.sources.lock();
    return sources ? sources->timeMachine.get() : nullptr;
}
FocusStatus* MediaControls::focusStatus() const {
    auto sources = services.sources.lock();
    return sources ? sources->focus.get() : nullptr;
}
SharePlayStatus* MediaControls::sharePlayStatus() const {
    auto sources = services.sources.lock();
    return sources ? sources->sharePlay.get() : nullptr;
}
LiveActivityStatus* MediaControls::liveActivityStatus() const {
    auto sources = services.sources.lock();
    return sources ? sources->liveActivities.get() : nullptr;
}

bool MediaControls::hasSource(std::string_view name) const {
    // The timer and the camera monitor are held by this object; the other names depend on the
    // hub's set and answer false without it. An unknown name gives false too.
    if (name == "timer") return trelisTimer != nullptr;
    if (name == "clockTimers") return clockTimerStatus() != nullptr;
    if (name == "timeMachine") return backupStatus() != nullptr;
    if (name == "focus") return focusStatus() != nullptr;
    if (name == "sharePlay") return sharePlayStatus() != nullptr;
    if (name == "liveActivities") return liveActivityStatus() != nullptr;
    if (name == "cameraMic") return cameraMicMonitor != nullptr;
    return false;
}

std::string MediaControls::visibleGlyphSignature() const {
    std::vector<std::string> ids;
    for (const auto& [id, visible] : lastVisible)
        if (visible) ids.push_back(id);
    // Sorting makes the text depend on nothing but the visible extras and their glyphs. With "b"
    // showing the key "sun" and "a" having no key yet, the result is "a:|b:sun".
    std::ranges::sort(ids);
    std::string signature;
    for (const auto& id : ids) {
        if (!signature.empty()) signature += "|";
        auto key = glyphKeys.find(id);
        signature += id + ":" + (key == glyphKeys.end() ? std::string() : key->second);
    }
    return signature;
}

// --- Launchers ------------------------------------------------------------------------------------

std::optional<std::string> MediaControls::appPath(const ExtraItemSpec& launcher) const {
    return AppLauncher::appURL(launcher, services.desktop);
}

bool MediaControls::appRunning(const std::optional<std::string>& bundleID) const {
    // A launcher without a bundle identifier never counts as running, so under the whenActive rule
    // isActive answers false for it.
    if (!bundleID || !services.desktop.workspace) return false;
    return std::ranges::any_of(services.desktop.workspace->runningApplications(),
                               [&](const RunningApplication& app) { return app.bundleIdentifier == bundleID; });
}

// --- Chevron room -----------------------------------------------------------------------------------

bool MediaControls::hasLiveContent(const ExtraItemSpec& spec) const {
    // Tells mayYield which extras have something current to show and must stay on the bar. Time
    // Machine and Focus count only when they are conditional, since their presence is then the
    // message; a Time Machine extra that is always shown may step aside even during a backup.
    switch (spec.kind) {
    case ExtraKind::timer:
        return timerActive();
    case ExtraKind::timeMachine:
        return spec.isConditionalTimeMachineOrFocus() && backupRunning();
    case ExtraKind::focus:
        return spec.isConditionalTimeMachineOrFocus() && focusActive();
    case ExtraKind::liveActivity:
        return liveActivityActive();
    default:
        return false;
    }
}

bool MediaControls::mayYield(const std::string& id) const {
    // An extra may step aside only if it is recorded as visible, belongs to the Visible section,
    // is not shown alone, is not out already and has no live content. The camera and microphone
    // indicator never yields.
    auto hub = appState.lock();
    if (!hub) return false;
    auto spec = specs.find(id);
    if (spec == specs.end()) return false;
    auto last = lastVisible.find(id);
    if (last == lastVisible.end() || !last->second) return false;
    if (shownAlone.contains(id)) return false;
    // A second entry for the same extra would leave it listed as out after restoreYielded had
    // taken the first one away.
    if (std::ranges::any_of(yielded, [&](const Yielded& entry) { return entry.id == id; })) return false;
    if (spec->second.kind == ExtraKind::cameraMicIndicator) return false;
    if (hasLiveContent(spec->second)) return false;
    return Roster::section(identity(spec->second), hub->settings->sectionModel.assignments) == Section::visible;
}

std::optional<std::string> MediaControls::yieldForChevron() {
    RunLoop::assertMainThread();
    std::optional<std::pair<std::string, Rect>> chosen;
    for (const auto& [id, item] : items) {
        if (!mayYield(id) || !item->button()) continue;
        auto frame = item->windowFrame();
        if (!frame || !(frame->width() > 0)) continue;
        // The leftmost candidate wins: of two extras starting at x 900 and 940, the one at 900
        // goes. Items without a button or a frame of positive width are passed over, as they free
        // no measurable room.
        if (!chosen || frame->minX() < chosen->second.minX()) chosen = std::make_pair(id, *frame);
    }
    if (!chosen) return std::nullopt;
    auto spec = specs.find(chosen->first);
    if (spec == specs.end()) return std::nullopt;
    // The width is measured while the item is still on the bar and kept, because restoreYielded
    // has to judge later whether the extra fits again. The entry is added before the refresh, so
    // that the refresh already sees the extra as yielded.
    yielded.push_back({chosen->first, chosen->second.width()});
    services.log("extras: " + spec->second.autosaveName() + " out to make room for the chevron (" +
                 points(chosen->second.width()) + "pt)");
    refreshFromAppState();
    return identity(spec->second).rawValue();
}

std::optional<std::string> MediaControls::yieldAnotherForChevron(double shortfall) {
    RunLoop::assertMainThread();
    // Reverses the latest restoreYielded when the room turned out too small: the same extra goes
    // out again with the width recorded the first time. Clearing lastRestored means a second call
    // gives none until another extra has been restored. The shortfall is used only for the log
    // line.
    if (!lastRestored) return std::nullopt;
    auto spec = specs.find(lastRestored->id);
    if (spec == specs.end() || !mayYield(lastRestored->id)) return std::nullopt;
    yielded.push_back(*lastRestored);
    lastRestored.reset();
    services.log("extras: " + spec->second.autosaveName() + " out again, " + points(shortfall) + "pt was short");
    refreshFromAppState();
    return identity(spec->second).rawValue();
}

std::optional<std::string> MediaControls::restoreYielded(double room, std::optional<double> shortRoom) {
    RunLoop::assertMainThread();
    // The widths are in the order of yielded, so the index that comes back can be applied to
    // yielded directly. When no extra qualifies, nothing changes.
    std::vector<double> widths;
    for (const auto& entry : yielded) widths.push_back(entry.width);
    auto index = ChevronTrap::restorableIndex(widths, shortRoom, room);
    if (!index) return std::nullopt;
    auto spec = specs.find(yielded[*index].id);
    if (spec == specs.end()) return std::nullopt;
    // Copied before the erase destroys the entry, so that yieldAnotherForChevron can put it back
    // with its width.
    lastRestored = yielded[*index];
    yielded.erase(yielded.begin() + static_cast<std::ptrdiff_t>(*index));
    services.log("extras: " + spec->second.autosaveName() + " back, the chevron has room (" + points(room) + "pt)");
    refreshFromAppState();
    return identity(spec->second).rawValue();
}

void MediaControls::restoreAllYielded() {
    RunLoop::assertMainThread();
    // Forgotten even when no extra is out, so a later yieldAnotherForChevron cannot act on a
    // restore that came before this reset.
    lastRestored.reset();
    if (yielded.empty()) return;
    yielded.clear();
    services.log("extras: back from making room for the chevron");
    refreshFromAppState();
}

std::vector<ItemID> MediaControls::yieldedItemIDs() const {
    std::vector<ItemID> ids;
    // An entry whose extra is no longer in specs has no identity to give and is left out.
    for (const auto& entry : yielded)
        if (auto spec = specs.find(entry.id); spec != specs.end()) ids.push_back(identity(spec->second));
    return ids;
}

// --- Dragged off the bar ------------------------------------------------------------------------------

void MediaControls::draggedOff(const ExtraItemSpec& spec) {
    auto found = items.find(spec.id);
    // Nothing is done if the extra has been dropped since or its item is visible again by the time
    // this runs.
    if (found == items.end() || found->second->isVisible()) return;
    auto last = lastVisible.find(spec.id);
    // Only an extra we last showed can be the user's removal; our own hiding never is.
    if (last == lastVisible.end() || !last->second) return;
    auto hub = appState.lock();
    if (!hub) return;
    services.log("extras: " + spec.autosaveName() + " dragged off the bar → off");
    hub->settings.modify([&](SettingsStore& settings) {
        // Matched by identifier alone, because the spec was copied when the item was made and its
        // other fields may have changed in the settings since. Only the settings are edited here;
        // items and specs keep the extra until a reconcile with the shortened list.
        std::erase_if(settings.extraItems, [&](const ExtraItemSpec& each) { return each.id == spec.id; });
    });
    hub->grouper().rosterChanged(Roster{hub->settings->sectionModel.assignments});
    hub->applySettings();
}

} // namespace trelis
