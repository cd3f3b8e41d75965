// The extras manager's refresh: which extra stands on the bar now and how it gets there (fades,
// attaching ahead of reveals and apply passes, live mode's hold, extras shown alone), the glyph of
// each kind with live state, and what the status sources' changes lead to.

#include "Trelis/extras/MediaControls.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/AppLauncher.h"
#include "Trelis/extras/CameraMicMonitor.h"
#include "Trelis/extras/ExtraAnimator.h"
#include "Trelis/extras/ExtraGlyphs.h"
#include "Trelis/live/LiveMirror.h"
#include "Trelis/relays/AudioVideoPress.h"
#include "Trelis/sources/ClockTimerStatus.h"
#include "Trelis/sources/FocusStatus.h"
#include "Trelis/sources/LiveActivityStatus.h"
#include "Trelis/sources/SharePlayStatus.h"
#include "Trelis/sources/StatusSources.h"
#include "Trelis/sources/TimeMachineBackup.h"
#include "Trelis/statusitem/StatusItemFader.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "core/model/Roster.h"
#include "platform/Captures.h"
#include "platform/EventSystem.h"
#include "platform/Images.h"
#include "platform/Sleep.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <chrono>

namespace trelis {

namespace {

// Decides which extras stand on the bar and carries out the change. refresh() walks the item
// table: sectionShown() answers for the placement, decide() weighs that against the kind's live
// state and redraws glyphs, and applyShown() fades the item and records the result in lastVisible.
// The hub is told of arrivals and departures by comparing with what the preceding pass recorded.
// preattach() and attachForApply() put transparent items on the bar beforehand, to be settled by a
// later refresh or by detachAttachedForApply(). The handlers for source changes redraw a glyph
// where that is enough and otherwise ask for a new refresh.
constexpr auto leadTime = std::chrono::milliseconds(600);

// The timer shows a title of changing length next to its symbol, so its width must follow the
// content, and the live activity extra is sized the same way. A null spec, as for an extra removed
// meanwhile, gives a square.
double lengthFor(const ExtraItemSpec* spec) {
    if (spec && (spec->kind == ExtraKind::timer || spec->kind == ExtraKind::liveActivity))
        return StatusItem::variableLength;
    return StatusItem::squareLength;
}

// A symbol picture, read out as `description` (an extra's symbols are described by its autosave name
// unless a glyph says otherwise).
StatusImage symbolImage(std::string name, std::string description, bool isTemplate = true) {
    return StatusImage{std::move(name), std::nullopt, isTemplate, std::move(description)};
}

} // namespace

// --- Announcements to the hub -----------------------------------------------------------------------

void MediaControls::lead(const ItemID& item) {
    // Tells the hub that an extra is coming out in a section that is shown, and restarts its lead
    // of 600 ms. Its counterpart await() is for an extra that becomes active while its section is
    // not shown, and forget() is sent once the reason for showing it has gone.
    if (auto hub = appState.lock()) hub->restartOwnItemLead(item, leadTime);
}

void MediaControls::await(const ItemID& item) {
    if (auto hub = appState.lock()) hub->markOwnItemAwaitingReveal(item);
}

void MediaControls::forget(const ItemID& item) {
    if (auto hub = appState.lock()) hub->forgetOwnItem(item);
}

// --- Live answers -------------------------------------------------------------------------------------

bool MediaControls::timerActive() const {
    // A finished timer is not idle, so it counts as active and keeps the extra out as long as it
    // stays in that state.
    return trelisTimer && trelisTimer->shownState().kind != TrelisTimer::State::Kind::idle;
}

bool MediaControls::backupRunning() const { return backupStatus() && backupStatus()->status().running; }

bool MediaControls::focusActive() const { return focusStatus() && focusStatus()->active().has_value(); }

bool MediaControls::liveActivityActive() const {
    return liveActivityStatus() && !liveActivityStatus()->activities().active.empty();
}

bool MediaControls::cameraOrMicLive() const {
    if (cameraMicMonitor && (cameraMicMonitor->cameraActive || cameraMicMonitor->micActive)) return true;
    // A SharePlay session without audio and video counts as live too.
    if (!sharePlayStatus()) return false;
    const auto& state = sharePlayStatus()->state();
    return state.controllerActive && state.avMode == 0;
}

bool MediaControls::audioVideoPillLive() const {
    if (!cameraOrMicLive()) return false;
    auto hub = appState.lock();
    if (!hub) return true;
    return hub->osTraits.get().answer(OSTraits::Trait::systemPillSurvivesAssertion);
}

// --- Refresh --------------------------------------------------------------------------------------------

bool MediaControls::sectionShown(const std::string& id, const ExtraItemSpec& spec,
                                 const std::map<ItemID, Section>& assignments, const std::set<Section>& revealed) const {
    // The place alone shows an extra if its section is Visible or revealed, or if the extra was
    // marked to be shown alone. Under live mode's hold the Hidden section joins too, but just for
    // extras that joinsUnderHold() admits; sections other than Hidden are not affected by the
    // hold.
    const Section section = Roster::section(identity(spec), assignments);
    if (section == Section::visible || revealed.contains(section) || shownAlone.contains(id)) return true;
    if (heldForLive && section == Section::hidden) return joinsUnderHold(spec);
    return false;
}

void MediaControls::refresh(const std::map<ItemID, Section>& assignments, const std::set<Section>& revealed,
                            bool systemIndicatorShown) {
    RunLoop::assertMainThread();
    std::erase_if(yielded, [&](const Yielded& entry) { return !specs.contains(entry.id); });
    const auto table = items;  // a refresh never changes the table, but its callees might
    for (const auto& [id, item] : table) {
        auto found = specs.find(id);
        // Extras attached for an apply pass are left alone until detachAttachedForApply() lets go
        // of them; a refresh in between could otherwise fade them out in the middle of the pass.
        if (found == specs.end() || attachedForApply.contains(id)) continue;
        const ExtraItemSpec spec = found->second;
        const bool shownSection = sectionShown(id, spec, assignments, revealed);
        bool shown = decide(id, spec, *item, shownSection, systemIndicatorShown);
        auto wasYielded = std::ranges::find_if(yielded, [&](const Yielded& entry) { return entry.id == id; });
        if (wasYielded != yielded.end()) {
            // A yielded extra stays off the bar whatever decide() said, until it has live content
            // again; that ends the yielding and lets the decision stand.
            if (hasLiveContent(spec)) yielded.erase(wasYielded);
            else shown = false;
        }
        // No frames for an extra off the bar.
        if (auto animator = animators.find(id); animator != animators.end() && animator->second->paused == shown) {
            animator->second->paused = !shown;
            animator->second->schedule();
        }
        applyShown(shown, id, item);
    }
    // Extras shown alone that left the bar by themselves go back to their section's rule.
    std::set<ItemID> left;
    // This runs after the loop above because it reads lastVisible as applyShown() has just left
    // it. An extra marked alone whose kind has nothing to show loses its mark in the same pass,
    // while one attached for apply keeps it.
    for (auto it = shownAlone.begin(); it != shownAlone.end();) {
        auto spec = specs.find(*it);
        auto last = lastVisible.find(*it);
        if (spec != specs.end() && (last == lastVisible.end() || !last->second) && !attachedForApply.contains(*it)) {
            left.insert(identity(spec->second).rosterKey());
            it = shownAlone.erase(it);
        } else {
            ++it;
        }
    }
    if (!left.empty())
        if (auto hub = appState.lock()) hub->noteItemsLeftBar(left);
}

bool MediaControls::decide(const std::string& id, const ExtraItemSpec& spec, StatusItem& item, bool shownSection,
                           bool systemIndicatorShown) {
    // Besides answering, this redraws glyphs and records the state seen, so a call has effects and
    // belongs to a refresh pass. lastVisible still holds the result of the pass before, since
    // applyShown() runs afterwards.
    const ItemID itemID = identity(spec);
    auto last = lastVisible.find(id);
    const bool wasVisible = last != lastVisible.end() && last->second;
    switch (spec.kind) {
    case ExtraKind::mediaControls: {
        if (cameraMicMonitor) {
            // With a monitor, mediaPlaying is overwritten here only when the audio output changes.
            // A click that has just set it to true therefore survives refreshes while output is
            // still off, until output starts or schedulePlayingCheck() takes the guess back.
            if (cameraMicMonitor->audioOutputActive != lastAudioOutputActive) {
                lastAudioOutputActive = cameraMicMonitor->audioOutputActive;
                mediaPlaying = lastAudioOutputActive;
            }
        } else if (lastAudioOutputActive) {
            lastAudioOutputActive = false;
            mediaPlaying = false;
        }
        applyMediaGlyph(item, spec);
        if (spec.showRule == ExtraShowRule::always) return shownSection;
        const bool playing = shownSection && (!cameraMicMonitor || cameraMicMonitor->mediaRelevant());
        if (playing && !wasVisible) lead(itemID);
        if (!playing && wasVisible) forget(itemID);
        return playing;
    }
    case ExtraKind::cameraMicIndicator:
        return cameraDecision(id, spec, item, systemIndicatorShown);
    case ExtraKind::airdrop:
        applyAirDropGlyph(item, spec);
        return shownSection;
    case ExtraKind::appLauncher: {
        const bool running = appRunning(spec.bundleID);
        bool shown = shownSection;
        if (spec.showRule == ExtraShowRule::whenActive) {
            shown = shownSection && running;
            auto before = lastRunning.find(id);
            const bool wasRunning = before != lastRunning.end() && before->second;
            if (!running && wasRunning) forget(itemID);
            if (running && !wasRunning) {
                if (shown) lead(itemID);
                else await(itemID);
            }
        }
        // Running states are kept per id, since there can be several launchers. The state is
        // recorded for those not bound to whenActive too, so a later switch to that rule does not
        // take a long-running application for one that has just started.
        lastRunning[id] = running;
        return shown;
    }
    case ExtraKind::timer: {
        const bool active = timerActive();
        // An active timer comes out whatever its section is. With whenActive the section does not
        // count at all; with another rule an idle timer follows its section, so it is shown in a
        // revealed section and stays off in one that is not.
        const bool shown = spec.showRule == ExtraShowRule::whenActive ? active : (shownSection || active);
        applyTimerGlyph(item, spec);
        if (!active && lastTimerActive) forget(itemID);
        if (active && !lastTimerActive) {
            if (shownSection) lead(itemID);
            else await(itemID);
        }
        lastTimerActive = active;
        return shown;
    }
    case ExtraKind::timeMachine: {
        applyTimeMachineGlyph(item);
        const bool running = backupRunning();
        bool shown = shownSection;
        // With onlyWhileActive set to true the section's answer is passed on as false, so just a
        // running backup brings the extra out. If the option is unset or false, either the section
        // or the backup is enough.
        if (spec.isConditionalTimeMachineOrFocus())
            shown = conditionalShow(id, spec, running, shownSection && spec.onlyWhileActive != true);
        lastBackupRunning = running;
        return shown;
    }
    case ExtraKind::focus: {
        const bool active = focusActive();
        bool shown = shownSection;
        if (spec.isConditionalTimeMachineOrFocus())
            shown = conditionalShow(id, spec, active, shownSection && spec.onlyWhileActive != true);
        applyFocusGlyph(item, spec);
        lastFocusActive = active;
        return shown;
    }
    case ExtraKind::liveActivity: {
        const bool active = liveActivityActive();
        applyLiveActivityGlyph(item, spec);
        if (active && !lastLiveActivityActive) {
            if (shownSection) lead(itemID);
            else await(itemID);
        }
        if (!active && lastLiveActivityActive) forget(itemID);
        lastLiveActivityActive = active;
        return active;
    }
    case ExtraKind::shortcut:
    case ExtraKind::userSwitching:
    case ExtraKind::shortcutsMenu:
    case ExtraKind::siri:
    case ExtraKind::quickNote:
        return shownSection;
    }
    return shownSection;
}

bool MediaControls::conditionalShow(const std::string& id, const ExtraItemSpec& spec, bool active, bool shownSection) {
    // Either reason is enough. Example: a backup starts while the section is not shown and the
    // extra is off the bar, so active is true, shownSection false and wasVisible false; the result
    // is true and await() is sent. In the next pass wasVisible is true and nothing more is sent.
    const bool result = active || shownSection;
    auto last = lastVisible.find(id);
    const bool wasVisible = last != lastVisible.end() && last->second;
    if (!result && wasVisible) forget(identity(spec));
    if (active && !shownSection && !wasVisible) await(identity(spec));
    return result;
}

bool MediaControls::cameraDecision(const std::string& id, const ExtraItemSpec& spec, StatusItem& item,
                                   bool systemIndicatorShown) {
    (void)id;
    const ItemID itemID = identity(spec);
    const bool live = cameraOrMicLive();
    bool shown = false;
    // Once nothing is live, the grace is reset for the next use; a leftover cameraGracePassed
    // would let the extra come out then without waiting for the system's indicator.
    if (!live) {
        cameraShowGrace.cancel();
        cameraShowGrace = {};
        cameraGracePassed = false;
    } else if (!systemIndicatorShown) {
        auto hub = appState.lock();
        if (hub && hub->systemIndicatorShown()) {
            shown = false;
        } else if (cameraGracePassed || lastCameraIndicatorVisible) {
            shown = true;
        } else if (hub && !hub->osTraits.get().answer(OSTraits::Trait::systemPillSurvivesAssertion)) {
            shown = true;
        } else if (!cameraShowGrace.isValid()) {
            // The system's indicator gets 700 ms to appear before the extra steps in. Only one
            // such wait runs at a time, and this pass still answers no; the refresh at the end of
            // the wait finds cameraGracePassed set and shows the extra if the other conditions
            // still hold.
            cameraShowGrace = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
                co_await sleepFor(std::chrono::milliseconds(700));
                if (isCancelled()) co_return;
                auto self = weak.lock();
                if (!self) co_return;
                self->cameraGracePassed = true;
                self->cameraShowGrace = {};
                // The system's own indicator may have come out during the grace: ask Control Center
                // afresh rather than take the answer cached before it.
                if (auto hub = self->appState.lock(); hub && hub->audioVideoPress) hub->audioVideoPress->forgetVisibilityAnswer();
                self->refreshFromAppState();
            });
        }
    }
    applyCameraGlyph(item, spec);
    // Only changes get past these two tests. Coming out starts a 500 ms delay before the lead is
    // announced, and going away cancels it, so an indicator that is out for 300 ms is not led at
    // all. The delayed task also checks the flag, which is set below long before the delay ends.
    if (!shown && lastCameraIndicatorVisible) {
        cameraPlacementDebounce.cancel();
        forget(itemID);
        lastCameraIndicatorVisible = false;
    } else if (shown && !lastCameraIndicatorVisible) {
        cameraPlacementDebounce.cancel();
        cameraPlacementDebounce = spawn(RunLoop::main(), [weak = weak_from_this(), itemID]() -> Task<void> {
            co_await sleepFor(std::chrono::milliseconds(500));
            if (isCancelled()) co_return;
            auto self = weak.lock();
            if (self && self->lastCameraIndicatorVisible) self->lead(itemID);
        });
        lastCameraIndicatorVisible = true;
    }
    return shown;
}

bool MediaControls::joinsUnderHold(const ExtraItemSpec& spec) const {
    // Answers whether a Hidden extra would stand on the bar for its section alone, apart from live
    // content. The camera indicator, the live activities and an active timer are refused, since
    // decide() brings those out by their own state whatever the section is.
    switch (spec.kind) {
    case ExtraKind::mediaControls:
        return spec.showRule == ExtraShowRule::always;
    case ExtraKind::cameraMicIndicator:
    case ExtraKind::liveActivity:
        return false;
    case ExtraKind::appLauncher:
        return spec.showRule != ExtraShowRule::whenActive || appRunning(spec.bundleID);
    case ExtraKind::timer:
        if (timerActive()) return false;
        return spec.showRule != ExtraShowRule::whenActive;
    case ExtraKind::timeMachine:
    case ExtraKind::focus:
        return spec.onlyWhileActive != true;
    default:
        return true;
    }
}

bool MediaControls::stillCurrent(const std::string& id, bool shown) const {
    // Asked on behalf of a fade whether its result is still wanted. A later applyShown() with the
    // opposite answer, or a new preattach(), makes this false.
    auto last = lastVisible.find(id);
    return last != lastVisible.end() && last->second == shown && !preattached.contains(id);
}

void MediaControls::applyShown(bool shown, const std::string& id, const std::shared_ptr<StatusItem>& item) {
    auto last = lastVisible.find(id);
    const bool wasVisible = last != lastVisible.end() && last->second;
    if (!shown && !wasVisible && preattached.erase(id)) {
        // Attached ahead of a reveal that did not bring it out: it leaves without a word.
        item->setVisible(false);
        return;
    }
    // An unchanged answer ends here, so a fade under way is not started again by the next refresh.
    // An extra with no entry yet gets through even when it is to be hidden, which gives it a first
    // recorded state.
    if (last != lastVisible.end() && last->second == shown) return;
    lastVisible[id] = shown;
    if (shown) shownAt[id] = WallClock::now();
    else shownAt.erase(id);
    auto hub = appState.lock();
    if (shown && hub && hub->engineStarted.get()) hub->noteOwnItemsShownToEngine();
    // This must come before the fade begins, because stillCurrent() answers false while the id is
    // in preattached.
    const bool attachedAhead = preattached.erase(id) > 0;
    auto spec = specs.find(id);
    const std::string name = spec == specs.end() ? "?" : spec->second.autosaveName();
    services.log("extras: " + name + " → " + (!shown ? "hide (ghost)" : attachedAhead ? "fade (attached ahead)" : "show"));
    FadeCondition current = [weak = weak_from_this(), id, shown] {
        auto self = weak.lock();
        return !self || self->stillCurrent(id, shown);
    };
    if (shown && attachedAhead) {
        fadeSlow(item, std::move(current), 1);
        return;
    }
    if (shown) fadeInStatusItem(item, lengthFor(spec == specs.end() ? nullptr : &spec->second), 1, std::move(current));
    else fadeOutStatusItem(item, std::move(current));
}

void MediaControls::attachAhead(const ExtraItemSpec& spec, StatusItem& item) {
    // The item takes up its real width while its button is fully transparent, so the bar makes
    // room for it before it can be seen.
    item.setVisible(true);
    item.setLength(lengthFor(&spec));
    if (auto* button = item.button()) button->setAlpha(0);
}

std::vector<ItemID> MediaControls::preattach(const std::map<ItemID, Section>& assignments,
                                             const std::set<Section>& sections) {
    RunLoop::assertMainThread();
    std::vector<ItemID> attached;
    for (const auto& [id, item] : items) {
        auto spec = specs.find(id);
        if (spec == specs.end()) continue;
        auto last = lastVisible.find(id);
        // Extras already out, and those that joinsUnderHold() leaves to their live content, are
        // skipped. The ids returned are the newly attached ones, and preattached remembers them so
        // that applyShown() can fade them in or take them off quietly.
        if ((last != lastVisible.end() && last->second) || !joinsUnderHold(spec->second)) continue;
        if (!sections.contains(Roster::section(identity(spec->second), assignments))) continue;
        attachAhead(spec->second, *item);
        preattached.insert(id);
        attached.push_back(identity(spec->second));
    }
    return attached;
}

std::vector<ItemID> MediaControls::attachForApply(const std::function<bool(const ItemID&)>& places) {
    RunLoop::assertMainThread();
    std::vector<ItemID> attached;
    for (const auto& [id, item] : items) {
        auto last = lastVisible.find(id);
        if (last != lastVisible.end() && last->second) continue;
        // An extra attached ahead of a reveal, or one that has yielded, is left to those rules. In
        // contrast to preattach() there is no test of joinsUnderHold(), so an extra with nothing
        // to show is attached too if places accepts it. An empty places attaches none.
        if (preattached.contains(id)) continue;
        if (std::ranges::any_of(yielded, [&](const Yielded& entry) { return entry.id == id; })) continue;
        auto spec = specs.find(id);
        if (spec == specs.end()) continue;
        const ItemID itemID = identity(spec->second);
        if (!places || !places(itemID)) continue;
        attachAhead(spec->second, *item);
        attachedForApply.insert(id);
        attached.push_back(itemID);
    }
    return attached;
}

void MediaControls::detachAttachedForApply() {
    RunLoop::assertMainThread();
    for (const auto& id : attachedForApply)
        if (auto found = items.find(id); found != items.end()) {
            found->second->setLength(0);
            found->second->setVisible(false);
        }
    // Cleared before the refresh, which skips the ids in this set; otherwise the extras would miss
    // the very pass that decides on them again.
    attachedForApply.clear();
    refreshFromAppState();
}

void MediaControls::setHeldForLive(bool held) {
    if (held == heldForLive) return;
    heldForLive = held;
    services.log(held ? "extras: Hidden's extras join the bar under live mode's covers" : "extras: live mode's hold ends");
    refreshFromAppState();
}

void MediaControls::markShownAlone(const std::set<ItemID>& itemIDs) {
    for (const auto& each : itemIDs)
        if (auto id = extraID(each)) shownAlone.insert(*id);
    refreshFromAppState();
}

void MediaControls::unmarkShownAlone(const std::set<ItemID>& itemIDs) {
    for (const auto& each : itemIDs)
        if (auto id = extraID(each)) shownAlone.erase(*id);
}

// --- Glyphs -------------------------------------------------------------------------------------------------

void MediaControls::applyGlyph(StatusItem& item, const std::string& id, const std::string& key, StatusImage image) {
    auto* button = item.button();
    if (!button) return;
    auto known = glyphKeys.find(id);
    // The key stands for the picture, so it must contain whatever changes it; a change missing
    // from the key would not reach the button. The image is tested as well, so a button without a
    // picture gets one even when the key is unchanged.
    if (known != glyphKeys.end() && known->second == key && button->image()) return;
    button->setImage(std::move(image));
    glyphKeys[id] = key;
}

void MediaControls::applyMediaGlyph(StatusItem& item, const ExtraItemSpec& spec) {
    auto animator = animators.find(spec.id);
    if (spec.style == ExtraStyle::animated) {
        if (!item.button()) return;
        auto held = items.find(spec.id);
        if (held == items.end()) return;
        if (animator == animators.end())
            animator = animators
                           .emplace(spec.id, ExtraAnimator::make(std::weak_ptr<StatusItem>(held->second),
                                                                 services.desktop.defaultCenter))
                           .first;
        auto& bars = *animator->second;
        const double target = mediaPlaying ? 1 : 0;
        // With less motion asked for, the bars stand still at the level they would swing at.
        if (services.desktop.workspace && services.desktop.workspace->accessibilityDisplayShouldReduceMotion()) {
            bars.stop();
            bars.targetLevel = target;
            bars.level = target;
            auto still = ExtraGlyphs::mediaBarsPicture(services.desktop.viewGraphics, false, 0, target);
            const std::string key = "bars:" + still.symbolName;
            applyGlyph(item, spec.id, key, std::move(still));
            return;
        }
        glyphKeys.erase(spec.id);  // the animator sets the image from here on
        if (bars.targetLevel != target) {
            bars.targetLevel = target;
            bars.schedule();
        }
        bars.start("bars", [graphics = services.desktop.viewGraphics](double time, double level) {
            return ExtraGlyphs::mediaBarsPicture(graphics, true, time, level);
        }, 12);
        return;
    }
    if (animator != animators.end()) animator->second->stop();
    applyGlyph(item, spec.id, std::string("media:") + (mediaPlaying ? "true" : "false"),
               symbolImage(mediaPlaying ? "pause.fill" : "play.fill", spec.autosaveName()));
}

void MediaControls::applyCameraGlyph(StatusItem& item, const ExtraItemSpec& spec) {
    const bool camera = cameraMicMonitor && cameraMicMonitor->cameraActive;
    const bool microphone = cameraMicMonitor && cameraMicMonitor->micActive;
    // The camera outranks the microphone: with both live the symbol is video.fill in green, with
    // the microphone alone it is mic.fill in orange and the key is "camera:mic.fill:false:true". A
    // SharePlay session without audio and video replaces the symbol but not the tint.
    std::string symbol = microphone && !camera ? "mic.fill" : "video.fill";
    if (sharePlayStatus() && sharePlayStatus()->state().controllerActive && sharePlayStatus()->state().avMode == 0)
        symbol = "shareplay";
    const std::string key = "camera:" + symbol + ":" + (camera ? "true" : "false") + ":" + (microphone ? "true" : "false");
    applyGlyph(item, spec.id, key, symbolImage(symbol, "Camera & Mic", !(camera || microphone)));
    if (auto* button = item.button()) {
        std::optional<std::string> tint;
        if (camera) tint = "systemGreen";
        else if (microphone) tint = "systemOrange";
        button->setContentTint(std::move(tint));
    }
}

void MediaControls::applyAirDropGlyph(StatusItem& item, const ExtraItemSpec& spec) {
    applyGlyph(item, spec.id, "airdrop", ExtraGlyphs::airDropPicture(services.desktop.viewGraphics));
}

void MediaControls::applyTimerGlyph(StatusItem& item, const ExtraItemSpec& spec) {
    const bool done = trelisTimer && trelisTimer->shownState().kind == TrelisTimer::State::Kind::done;
    applyGlyph(item, spec.id, std::string("timer:") + (done ? "true" : "false"), symbolImage(done ? "bell.fill" : "timer", spec.autosaveName()));
    auto* button = item.button();
    if (!button) return;
    // The title is set on each call, outside the key, because it can change while the symbol stays
    // the same. The space in front keeps the text off the symbol.
    std::optional<std::string> title = trelisTimer ? trelisTimer->title() : std::nullopt;
    button->setTitle(title ? " " + *title : std::string());
}

void MediaControls::applyTimeMachineGlyph(StatusItem& item) {
    auto* button = item.button();
    if (!button) return;
    std::string symbol = ExtraGlyphs::timeMachineSymbol(services.desktop);
    std::string description = "Time Machine";
    if (backupStatus() && backupStatus()->status().running) {
        symbol = ExtraGlyphs::timeMachineBackingUpSymbol(services.desktop);
        description.clear();  // the backing-up glyph goes undescribed
    } else if (backupStatus() && backupStatus()->status().failed) {
        symbol = ExtraGlyphs::timeMachineFailedSymbol(services.desktop);
    }
    auto image = symbolImage(symbol, std::move(description));
    if (button->image() != image) button->setImage(image);
}

void MediaControls::applyFocusGlyph(StatusItem& item, const ExtraItemSpec& spec) {
    std::string symbol = focusStatus() && focusStatus()->active() ? focusStatus()->active()->symbol : "moon";
    const std::string key = "focus:" + symbol;
    if (services.desktop.images && !services.desktop.images->symbol(symbol)) symbol = "moon.fill";
    applyGlyph(item, spec.id, key, symbolImage(symbol, spec.autosaveName()));
}

void MediaControls::applyLiveActivityGlyph(StatusItem& item, const ExtraItemSpec& spec) {
    const LiveActivities activities = liveActivityStatus() ? liveActivityStatus()->activities() : LiveActivities{};
    std::optional<LiveActivity> shown = activities.newest();
    // While the pills are on the bar the extra stands for the first activity they leave out.
    if (auto hub = appState.lock(); hub && shown) {
        const bool liveActive = hub->livePills.isActive && hub->livePills.isActive();
        if (liveActive || hub->transitions().liftInFlight()) {
            const auto beyond = activities.newestSplit(audioVideoPillLive()).second;
            if (!beyond.empty()) shown = beyond.front();
        }
    }
    const std::string key = "liveActivity:" + (shown ? shown->bundleID.value_or("") : std::string());
    StatusImage image = symbolImage("platter.filled.top.iphone", spec.autosaveName());
    if (shown)
        if (auto icon = AppLauncher::activityIcon(*shown, 18, services.desktop))
            image = AppLauncher::iconPicture(*icon, 18, services.desktop);
    applyGlyph(item, spec.id, key, std::move(image));
    if (auto* button = item.button()) button->setTitle("");
}

std::optional<std::pair<std::string, std::shared_ptr<StatusItem>>> MediaControls::firstOfKind(ExtraKind kind) const {
    // The first spec of the kind decides: if it has no item, the search ends empty and a second
    // one is not tried.
    for (const auto& [id, spec] : specs)
        if (spec.kind == kind) {
            auto found = items.find(id);
            if (found == items.end()) return std::nullopt;
            return std::make_pair(id, found->second);
        }
    return std::nullopt;
}

// --- Source changes --------------------------------------------------------------------------------------

void MediaControls::timerChanged() {
    // Going from idle to another state, or back, can change whether the extra is out, and that
    // takes a refresh. A title that counts down, or a step from running to done, leaves
    // timerActive() true, so redrawing the glyph is enough.
    if (timerActive() != lastTimerActive) {
        refreshFromAppState();
        return;
    }
    if (auto first = firstOfKind(ExtraKind::timer)) applyTimerGlyph(*first->second, specs.at(first->first));
}

void MediaControls::clockTimersChanged() {
    if (!trelisTimer) return;
    const auto previous = trelisTimer->clock;
    trelisTimer->clock = clockTimerStatus() ? clockTimerStatus()->timers().barPhase() : std::nullopt;
    trelisTimer->clockDidChange(previous);
}

void MediaControls::timeMachineChanged() {
    const bool running = backupRunning();
    const bool conditional = std::ranges::any_of(specs, [](const auto& entry) {
        return entry.second.kind == ExtraKind::timeMachine && entry.second.isConditionalTimeMachineOrFocus();
    });
    // Whether a backup runs affects the visibility of conditional extras only. Without one a
    // redraw is enough, and it goes to all extras of the kind that have an item, not just the
    // first.
    if (running != lastBackupRunning && conditional) {
        refreshFromAppState();
        return;
    }
    for (const auto& [id, spec] : specs)
        if (spec.kind == ExtraKind::timeMachine)
            if (auto found = items.find(id); found != items.end()) applyTimeMachineGlyph(*found->second);
}

void MediaControls::focusChanged() {
    if (focusActive() == lastFocusActive) {
        if (auto first = firstOfKind(ExtraKind::focus)) applyFocusGlyph(*first->second, specs.at(first->first));
        return;
    }
    refreshFromAppState();
}

void MediaControls::liveActivitiesChanged() {
    if (auto hub = appState.lock(); hub && hub->liveMirror) {
        // The audio and video pill counts as one more: two activities and a live pill give 3. This
        // is reported before the search for the extra, because the mirror is told the count even
        // when no such extra exists.
        const int count = static_cast<int>(liveActivityStatus() ? liveActivityStatus()->activities().active.size() : 0) +
                          (audioVideoPillLive() ? 1 : 0);
        hub->liveMirror->activityChanged(count > 0, count);
    }
    auto first = firstOfKind(ExtraKind::liveActivity);
    if (!first) return;
    if (liveActivityActive() != lastLiveActivityActive) refreshFromAppState();
    else applyLiveActivityGlyph(*first->second, specs.at(first->first));
}

void MediaControls::updateLiveActivitySource() {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    const bool showing = hub && hub->settings->showLiveActivities;
    if (showing && !hub->screenRecordingGranted.get()) {
        // One waiting task is enough, however often this method is called. The task does not end
        // by itself when the grant arrives; a later call that takes the other branch cancels it,
        // or it ends once the manager is gone.
        if (!grantWait.isValid()) {
            services.log("live activities: live mode waits for Screen Recording, re-reading the grant");
            grantWait = spawn(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
                while (true) {
                    co_await sleepFor(std::chrono::seconds(2));
                    const bool cancelled = isCancelled();
                    auto self = weak.lock();
                    if (!self) co_return;
                    if (auto owner = self->appState.lock()) {
                        self.reset();
                        owner->refreshScreenRecordingGranted();
                    }
                    if (cancelled) co_return;
                }
            });
        }
    } else {
        grantWait.cancel();
        grantWait = {};
    }
    const bool hasExtra = std::ranges::any_of(specs, [](const auto& entry) { return entry.second.kind == ExtraKind::liveActivity; });
    const bool captureGranted = services.desktop.captures && services.desktop.captures->preflightScreenCaptureAccess() &&
                                !(services.defaults && services.defaults->boolValue("trelis.debug.withoutScreenRecording").value_or(false));
    // The extra wants the source even without a Screen Recording grant; live mode by itself wants
    // it only with one.
    const bool wanted = hasExtra || (showing && captureGranted);
    auto sources = services.sources.lock();
    if (!sources) return;
    // The source is started or stopped only when its present state differs, so repeated calls
    // leave it alone. On a stop the mirror is told of zero activities directly, as it would
    // otherwise keep the last count reported.
    if (wanted && !sources->liveActivities.get()) {
        sources->liveActivities.start([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->liveActivitiesChanged();
        });
    } else if (!wanted && sources->liveActivities.get()) {
        sources->liveActivities.stop();
        if (auto hub = appState.lock(); hub && hub->liveMirror) hub->liveMirror->activityChanged(false, 0);
    }
    // Without the extra, decide() no longer updates this flag; once reset, it lets an extra added
    // later announce activities that are already running.
    if (!hasExtra) lastLiveActivityActive = false;
}

// --- Media keys ---------------------------------------------------------------------------------------------

void MediaControls::postMediaKey(MediaKey key) {
    auto* events = services.desktop.events;
    if (!events) return;
    auto source = events->createSource(EventSourceState::hidSystem);
    if (!source) return;
    // The user's own key: no marker of the program.
    source->userData = 0;
    // The key number sits above the lower 16 bits and the flags within them. For a key whose value
    // is 0, type is 16 and data1 is 0x100A00 in the first event and 0x100B00 in the second.
    const std::int64_t type = 16 + static_cast<std::int64_t>(key);
    for (const std::int64_t flags : {0x0A00, 0x0B00}) {
        InputEvent event;
        event.type = EventType::systemDefined;
        event.subtype = 8;
        event.flags = static_cast<std::uint64_t>(flags);
        event.data1 = (type << 16) | flags;
        event.data2 = -1;
        event.timestamp = 0;
        events->post(TapLocation::hid, *source, event);
    }
}

} // namespace trelis
