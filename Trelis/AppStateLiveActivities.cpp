// Live Activities on the real bar: a pill chosen from the own Live Activity extra is lifted onto
// the bar (everything revealed, the concealing assertion dropped) and pressed so that its card
// opens; a lift that brings no pill back has the source drop what it carried over from before
// this launch. Beside it, the OS trait of the system's own pill and the pill names that live mode
// reads, handed on to the extras.

#include "Trelis/AppState.h"

#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/sources/StatusSources.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/Accessibility.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

using namespace std::chrono_literals;

namespace {

// A missing name stands for a press that livePressStep lets through only when exactly one pill is
// counted.
std::string pillWords(const std::optional<std::string>& name) { return name ? *name : std::string("the only pill"); }

} // namespace

// --- OS traits and pill names ------------------------------------------------------------------

void AppState::noteSystemPillSurvivesAssertion(bool answer, const std::string& reason) {
    std::optional<std::string> line;
    // The trait's record hands back a line only when there is something to tell, and it is logged
    // after modify has returned, outside the change itself.
    osTraits.modify([&](OSTraits& traits) { line = traits.record(OSTraits::Trait::systemPillSurvivesAssertion, answer, reason); });
    if (line) log(*line);
}

void AppState::setLiveMirrorsSystemPill(bool mirrors) {
    if (mirrors == liveMirrorsSystemPill.get()) return;
    liveMirrorsSystemPill.set(mirrors);
    // Only a start of mirroring counts as evidence for the trait; an end of mirroring records
    // nothing.
    if (mirrors) noteSystemPillSurvivesAssertion(true, "live mode is mirroring it");
    if (extras) extras->refresh(settings->sectionModel.assignments, revealedSections(), audioVideoPillShowing());
}

void AppState::learnLiveActivityNames(const std::vector<std::string>& names) {
    // The vectors are compared in order, so the same names in another sequence count as a change
    // and are passed on again.
    if (names == liveActivityNames.get()) return;
    liveActivityNames.set(names);
    if (extras) extras->learnLiveActivityNames(names);
}

// --- Lift and press ----------------------------------------------------------------------------

void AppState::requestOpenLiveActivity(std::optional<std::string> name) {
    RunLoop::assertMainThread();
    const bool liveActive = livePills.isActive && livePills.isActive();
    // With live mode active or a lift in flight this presses straight away. Going through
    // openLiveActivity instead would conceal a lifted bar, since that method treats a second click
    // as a toggle.
    if (!liveActive && !transitions().liftInFlight()) {
        openLiveActivity({.press = true, .name = std::move(name)});
        return;
    }
    // The pills are on the bar already.
    spawnDetached(RunLoop::main(), [self = shared_from_this(), name]() -> Task<void> {
        co_await self->pressLiveActivityPill(name);
    });
}

void AppState::openLiveActivity(LiveActivityPressTarget target) {
    RunLoop::assertMainThread();
    if (livePills.isActive && livePills.isActive()) {
        // In live mode there is nothing to lift, so the click only moves the cover, and not even
        // that during a handover.
        const bool handingOver = livePills.handingOver && livePills.handingOver();
        if (!handingOver && livePills.setCoverLifted) livePills.setCoverLifted("item");
        return;
    }
    if (transitions().liftInFlight()) {
        log("liveactivity: click with the bar lifted — concealing");
        concealNow();
        return;
    }
    if (liftStarting.get()) {
        log("liveactivity: click while the lift starts — left to it");
        return;
    }
    // Set before the task is spawned, because the lift suspends before it shows up as in flight. A
    // second click in that gap meets this flag and is left alone instead of starting a second
    // lift; liftLiveActivities clears it.
    liftStarting.set(true);
    spawnDetached(RunLoop::main(), [self = shared_from_this(), target]() -> Task<void> {
        std::set<Section> sections{Section::hidden, Section::alwaysHidden};
        co_await self->liftLiveActivities(std::move(sections), target);
    });
}

Task<void> AppState::liftLiveActivities(std::set<Section> sections, LiveActivityPressTarget target) {
    auto keep = shared_from_this();
    auto& coordinator = transitions();
    // This suspends, so the rehide state, the presenter and the revealed sections are read only
    // afterwards. Read earlier, they could describe a bar that has changed since.
    co_await coordinator.prepareLiftPicture();
    const auto* revealed = std::get_if<RehideStateMachine::State::Revealed>(&rehide->state.value);
    const bool inPanel = panelPresenter && revealPresenter == panelPresenter;
    const auto out = revealedSections();
    // std::ranges::includes needs sorted ranges, which std::set gives. With only the hidden
    // section out, the two requested sections are not both included and the full reveal below
    // runs. A reveal in the panel does not count as being out on the bar.
    if (revealed && !inPanel && std::ranges::includes(out, sections)) {
        log("liveactivity: lift — the bar is out, the assertion goes");
        coordinator.lift.lifted = true;
        co_await engine->reveal({}, true);
    } else {
        log("liveactivity: lift — everything out with the assertion down");
        reveal(sections, RevealReason::itemInBar);
        // This route does not set the lifted flag itself. It stamps the request, and
        // checkLiftBroughtPillBack allows the flag three seconds from that stamp.
        coordinator.lift.liftRequestedAt = MonotonicClock::now();
    }
    // The check runs for seconds, so it gets its own task, which drops its strong reference before
    // waiting. The lift does not wait for the verdict, and liftStarting is cleared right after.
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), target]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto check = self->checkLiftBroughtPillBack(target);
        self.reset();
        co_await std::move(check);
    });
    liftStarting.set(false);
}

Task<void> AppState::checkLiftBroughtPillBack(LiveActivityPressTarget target) {
    // The check holds the hub only while it looks; its verdict is told even when the hub is gone.
    std::weak_ptr<AppState> weak = weak_from_this();
    const LogSink verdictLog = env.log;
    // The moment a look first found the bar lifted, not the moment the lift began; with one look
    // per second it can lag behind. The ten and three second limits below count from here.
    std::optional<MonotonicInstant> liftedAt;
    auto since = [](MonotonicInstant at) { return MonotonicClock::now() - at; };
    while (true) {
        co_await pauseFor(1s);
        auto self = weak.lock();
        if (!self) break;
        auto& coordinator = self->transitions();
        if (coordinator.lift.lifted) {
            if (!liftedAt) liftedAt = MonotonicClock::now();
            std::vector<std::string> names;
            if (self->livePills.namesOnBar) {
                auto reading = self->livePills.namesOnBar();
                names = co_await std::move(reading);
            }
            if (!names.empty()) {
                // Names are reduced to one each in the order first seen: A, B, A becomes A, B.
                // They go straight to the extras, so liveActivityNames stays as it was.
                std::vector<std::string> distinct;
                for (const auto& name : names)
                    if (std::ranges::find(distinct, name) == distinct.end()) distinct.push_back(name);
                if (self->extras) self->extras->learnLiveActivityNames(distinct);
                self->log("liveactivity: the lift brought a pill back");
                if (target.press) {
                    auto press = self->livePressStep(target.name);
                    const auto outcome = co_await std::move(press);
                    self->log("liveactivity: press " + pillWords(target.name) + " — " + outcome);
                }
                co_return;
            }
            // While the lift stands without a pill, looks go on until ten seconds after the first
            // sighting, then the verdict is due.
            if (since(*liftedAt) < 10s) continue;
            break;
        }
        // The bar is not lifted at this look: either the requested lift is still on its way or it
        // has ended. Only a request under three seconds old is worth another look.
        const bool requestedLately =
            coordinator.lift.liftRequestedAt && since(*coordinator.lift.liftRequestedAt) < 3s;
        if (!requestedLately) break;
        if (liftedAt && since(*liftedAt) >= 10s) break;
    }
    // A lift that was never seen, or that ended early, proves nothing about the pills. Requested
    // at 0 s, seen at 1 s and gone at 2 s, the loop ends at about 3 s, two seconds after the
    // sighting, and no verdict is given.
    if (!liftedAt || since(*liftedAt) < 3s) co_return;
    verdictLog("liveactivity: the lift brought no pill back");
    if (auto self = weak.lock()) self->dropLiveActivitiesFromBefore();
}

Task<void> AppState::pressLiveActivityPill(std::optional<std::string> name) {
    auto keep = shared_from_this();
    auto press = livePressStep(name);
    const auto outcome = co_await std::move(press);
    log("liveactivity: press " + pillWords(name) + " on the bar — " + outcome);
}

Task<std::string> AppState::livePressStep(std::optional<std::string> name) {
    auto keep = shared_from_this();
    // Without a name the press is only unambiguous when exactly one pill is up. An absent counter
    // leaves the count at 0, so it refuses as well. The returned text is what the callers log as
    // the outcome.
    if (!name) {
        int pills = 0;
        if (livePills.countOnMainDisplay) {
            auto counting = livePills.countOnMainDisplay();
            pills = co_await std::move(counting);
        }
        if (pills != 1) co_return "nothing names this one, and more than one pill is up";
    }
    if (!livePills.press) co_return "no pill found";
    auto pressing = livePills.press(name);
    co_return co_await std::move(pressing);
}

void AppState::dropLiveActivitiesFromBefore() {
    // An absent session skips the lock test, while an absent accessibility service refuses. What
    // was carried over is dropped only past both, so a locked screen or a missing permission does
    // not cost it.
    if (env.desktop.session && isScreenLocked(*env.desktop.session)) return;
    if (!env.desktop.accessibility || !env.desktop.accessibility->isProcessTrusted()) return;
    if (!statusSources) return;
    if (auto* source = statusSources->liveActivities.get()) source->dropFromBefore();
}

} // namespace trelis
