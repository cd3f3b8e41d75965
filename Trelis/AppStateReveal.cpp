// The hub's reveal control: the entries every reveal and conceal request goes through, the effects
// of the rehide state machine, the rehide timer and its deferral, the rehide triggers, the
// per-display choice, and the readings of which sections are out.

#include "Trelis/AppState.h"
#include "Trelis/extras/ExtrasJoinReveal.h"
#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/panel/PanelPresenter.h"
#include "Trelis/panel/WindowServerBarHeight.h"
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/bookkeeping/SectionGrouper.h"
#include "Trelis/live/LiveMirror.h"
#include "Trelis/press/DisplayUUID.h"
#include "Trelis/press/ItemPress.h"
#include "Trelis/reveal/MenuBarBandMonitor.h"
#include "Trelis/relays/AudioVideoPress.h"
#include "Trelis/reveal/PerfTrace.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/RehideText.h"
#include "core/bar/RevealRouting.h"
#include "core/model/Roster.h"
#include "platform/Sleep.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace trelis {

namespace {

using State = RehideStateMachine::State;

// Feed and toggle stamp the state machine's events with this wall-clock time, so rearmRehideTimer
// has to subtract the same clock from the instant it is given. The hover measure in toggle uses
// the monotonic clock and must not be mixed with it.
Instant nowInstant() { return Instant(Seconds(WallClock::secondsSince2001())); }

// Cuts towards zero and does not round: 12.9 becomes "12". A caller that wants rounding does it
// first, as heldRightClick does.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

std::string reasonName(std::optional<RevealReason> reason) {
    return reason ? std::string(toRaw(*reason)) : std::string("no reason");
}

bool holdsAll(const std::set<Section>& held, const std::set<Section>& wanted) {
    // An empty wanted set is held by whatever is out, even by nothing; callers that pass sections
    // on unchecked get true for it.
    return std::ranges::all_of(wanted, [&](Section section) { return held.contains(section); });
}

// The reason of the transition under way: the target's when it is a reveal.
std::optional<RevealReason> transitionReason(const State& state) {
    // Empty both for a conceal under way and for a state that is not moving. A queued target is
    // not looked at.
    if (const auto* moving = std::get_if<State::Transitioning>(&state.value))
        if (const auto* reveal = moving->target.asReveal()) return reveal->reason;
    return std::nullopt;
}

const State::Revealed* revealedState(const State& state) { return std::get_if<State::Revealed>(&state.value); }

bool hasEffect(const std::vector<RehideEffect>& effects, auto test) { return std::ranges::any_of(effects, test); }

} // namespace

// --- Small readings ---------------------------------------------------------------------------

bool AppState::coordinatorAnchored() const { return transitionsObject && transitionsObject->anchor.anchored; }
std::set<Section> AppState::anchoredSections() const {
    // Reads the object directly, so a reading made before there is a coordinator gives no sections
    // instead of asking for one.
    return transitionsObject ? transitionsObject->anchor.anchoredSections : std::set<Section>{};
}
bool AppState::pressRelayHoldsOpen() const { return ItemPress::holdsOverflowOpen; }

DisplayBehavior AppState::pointerDisplayBehavior() const {
    // Nothing is remembered here: the answer goes with the pointer, so two calls can differ when
    // the pointer crosses to another display between them.
    return settings->displayBehavior(DisplayUUID::displayUUID(env.desktop, displayUnderPointer()));
}

BarPresenter& AppState::barPresenter() {
    if (!barPresenterInstance) {
        // Built on first use. The hub owns the presenter, so its two callbacks hold the hub
        // weakly. They send a reveal and a dismissal on the bar to the coordinator, and the
        // dismissal drops the sections it is given.
        std::weak_ptr<AppState> weak = weak_from_this();
        barPresenterInstance = std::make_shared<BarPresenter>(BarPresenter::Transitions{
            [weak](std::set<Section> sections, std::shared_ptr<PerfTrace> trace) {
                if (auto self = weak.lock()) self->transitions().startRevealTask(std::move(sections), std::move(trace));
            },
            [weak](std::shared_ptr<PerfTrace> trace, std::set<Section>) {
                if (auto self = weak.lock()) self->transitions().dismissOnBar(std::move(trace));
            }});
    }
    return *barPresenterInstance;
}

void AppState::feed(const RehideEvent& event) {
    std::vector<RehideEffect> effects;
    // Effects are only collected inside modify and carried out after it. Perform therefore sees
    // the machine's new state, which is where it reads the reason of a reveal, and it can feed
    // further events.
    rehide.modify([&](RehideStateMachine& machine) { effects = machine.handle(event, nowInstant()); });
    perform(effects);
}

// --- Entries ----------------------------------------------------------------------------------

bool AppState::anchorCovers(const std::set<Section>& sections, RevealReason source) const {
    // True when a pointer-based request asks for nothing beyond what the anchor already keeps out.
    // With the anchor on {hidden}, a request for {hidden} is covered, while {hidden, alwaysHidden}
    // is not and goes on to the machine.
    return coordinatorAnchored() && rehide->state.isConcealed() && RevealRouting::followsPointer(source) &&
           holdsAll(anchoredSections(), sections) && pointerDisplayBehavior() == DisplayBehavior::alwaysShowAll;
}

void AppState::reveal(const std::set<Section>& sections, RevealReason source) {
    RunLoop::assertMainThread();
    // Live mode is asked before anything else, and a true answer ends the request here. The last
    // argument tells it which entry the request came through; toggle and toggleAll do the same
    // with their own value.
    if (liveMirror && liveMirror->revealAsked(source, sections, LiveMirror::Replay::reveal)) return;
    const auto& state = rehide->state;
    if (anchorCovers(sections, source)) return;
    // Off the anchor, a bar that the display policy brought out may have to give way to the panel
    // this display is set to. The conceal is fed first, so the request further down starts from a
    // presenter that has been let go.
    if (!coordinatorAnchored() && pointerDisplayBehavior() == DisplayBehavior::alwaysShowAll &&
        revealPresenter && revealPresenter.get() == &barPresenter())
        if (const auto* out = revealedState(state);
            out && RevealRouting::replacesPolicyBar(out->sections, out->reason, sections, source,
                                                    displayRevealChoice(source).target)) {
            log("reveal(" + std::string(toRaw(source)) + ") — replace the policy's bar with the configured panel");
            concealNow();
        }
    PerfTrace::noteTrigger(std::string(toRaw(source)));
    // The opposite case: a policy reason arrives while the panel is out. The panel is sent away
    // through the machine before the policy's own reveal is asked for.
    if (panelPresenter && revealPresenter == panelPresenter && revealedState(rehide->state) &&
        RevealRouting::isPolicyReason(source))
        feed(RehideEvent::concealRequested());
    feed(RehideEvent::revealRequested(sections, source));
    // Done after the feed, because the feed may be what puts the panel up. A hover leaves the
    // panel as it is; other reasons mark it as deliberate.
    if (source != RevealReason::hover && panelPresenter && revealPresenter == panelPresenter && panelMakeDeliberate)
        panelMakeDeliberate();
}

void AppState::toggle(const std::set<Section>& sections, RevealReason source) {
    RunLoop::assertMainThread();
    if (liveMirror && liveMirror->revealAsked(source, sections, LiveMirror::Replay::toggle)) return;
    std::string name(toRaw(source));
    // One reading of the pointer's display serves both the behavior and the reveal target, so the
    // two cannot come from different displays.
    auto identity = DisplayUUID::displayUUID(env.desktop, displayUnderPointer());
    auto behavior = settings->displayBehavior(identity);
    // toggleAll can come back here with both sections, so togglesAll has to answer false for that
    // pair; otherwise the two methods would call each other without end.
    if (RevealRouting::togglesAll(source, sections, behavior)) {
        log("toggle(" + name + ") on a display that shows all icons — Always Hidden too");
        toggleAll(source);
        return;
    }
    if (RevealRouting::ignoresToggle(source, sections, behavior, settings->revealTarget(identity))) {
        log("toggle(" + name + ") ignored — this display shows these icons already");
        return;
    }
    if (anchorCovers(sections, source)) return;
    PerfTrace::noteTrigger(name);

    // A click that lands within half a second of a hover reveal keeps it out.
    const auto& state = rehide->state;
    std::optional<std::set<Section>> hoverSections;
    // Sections brought out by hover, either settled or still on their way. A transition with
    // something queued behind it does not count, since its target is not where the bar will end
    // up.
    if (const auto* out = revealedState(state); out && out->reason == RevealReason::hover) hoverSections = out->sections;
    if (const auto* moving = std::get_if<State::Transitioning>(&state.value); moving && !moving->queued)
        if (const auto* target = moving->target.asReveal(); target && target->reason == RevealReason::hover)
            hoverSections = target->sections;
    // Applies only if the hover shows all the sections that were asked for. At 0.3 s the log says
    // 300ms and the reveal is kept; at exactly 0.5 s the click toggles as usual. The start time is
    // set by perform when a hover reveal is carried out.
    if (hoverSections && holdsAll(*hoverSections, sections) && hoverRevealStartedAt.get()) {
        double elapsed = Seconds(MonotonicClock::now() - *hoverRevealStartedAt.get()).count();
        if (elapsed < 0.5) {
            log("toggle(" + name + ") " + std::to_string(static_cast<long long>(elapsed * 1000)) +
                "ms into a hover reveal — taken as the same reveal");
            // The hover's own sections are asked for again, not the click's, so none of them is
            // dropped. What changes is the reason, which is now the click's.
            feed(RehideEvent::revealRequested(*hoverSections, source));
            if (panelPresenter && revealPresenter == panelPresenter && panelMakeDeliberate) panelMakeDeliberate();
            return;
        }
    }

    // With the anchor holding sections out, only the others toggle (unless that leaves none).
    std::set<Section> toggled = sections;
    if (const auto* out = revealedState(state); coordinatorAnchored() && out && !out->sections.empty()) {
        std::set<Section> rest;
        // With the anchor on {hidden}, a toggle of {hidden, alwaysHidden} becomes {alwaysHidden}.
        // A toggle of {hidden} alone leaves nothing over and keeps its own set. Both inputs are
        // std::set, which gives set_difference the sorted order it needs.
        std::ranges::set_difference(sections, anchoredSections(), std::inserter(rest, rest.end()));
        if (!rest.empty()) toggled = rest;
    }
    std::vector<RehideEffect> effects;
    auto now = nowInstant();
    // Done by hand and not through feed, because the effects are needed afterwards for the log
    // line and for the test whether this toggle conceals.
    rehide.modify([&](RehideStateMachine& machine) { effects = machine.handle(RehideEvent::toggleRequested(toggled, source), now); });
    log("toggle(" + name + ") state=" + describe(rehide->state) + " effects=" + describe(effects, now));
    perform(effects);
    if (panelPresenter && revealPresenter == panelPresenter && panelMakeDeliberate) panelMakeDeliberate();
    bool conceals = hasEffect(effects, [](const RehideEffect& e) { return std::holds_alternative<RehideEffect::Conceal>(e.value); });
    // The pointer is still in the band after a click that conceals, so a pending hover would bring
    // the icons straight back. Hover is held off until the pointer leaves, and the timer that may
    // already be running is stopped.
    if (conceals && bandMonitor && bandMonitor->pointerInBand) {
        bandMonitor->hoverSuppressedUntilExit = true;
        bandMonitor->hoverTimer.invalidate();
    }
}

void AppState::toggleAll(RevealReason source) {
    RunLoop::assertMainThread();
    const std::set<Section> both{Section::hidden, Section::alwaysHidden};
    if (liveMirror && liveMirror->revealAsked(source, both, LiveMirror::Replay::toggleAll)) return;
    const auto& state = rehide->state;
    const auto* out = revealedState(state);
    // With both sections out on the bar of a display that shows all icons, toggling off means
    // going back to Hidden alone, not to an empty bar. Away from this case the method ends in
    // reveal or toggle.
    if (!coordinatorAnchored() && pointerDisplayBehavior() == DisplayBehavior::alwaysShowAll && revealPresenter &&
        revealPresenter.get() == &barPresenter() && out && holdsAll(out->sections, both)) {
        feed(RehideEvent::narrowRequested({Section::hidden}, RevealReason::displayPolicy));
        log("toggleAll(" + std::string(toRaw(source)) + ") off the anchor — narrowed to the policy's reveal, state=" +
            describe(rehide->state));
        return;
    }
    // With {hidden} out, Always Hidden is added by a reveal; with both out, the toggle below puts
    // them away. From a concealed bar this stays false and the toggle decides. For a transition
    // with nothing queued, its reveal target is tested in place of the settled state.
    bool widens = out && !out->sections.contains(Section::alwaysHidden);
    if (const auto* moving = std::get_if<State::Transitioning>(&state.value); moving && !moving->queued)
        if (const auto* target = moving->target.asReveal()) widens = !target->sections.contains(Section::alwaysHidden);
    if (widens) return reveal(both, source);
    toggle(both, source);
}

void AppState::revealOrToggle(const std::set<Section>& sections, RevealReason source) {
    // Sections that are all out are toggled, whatever the display. If some are missing, a display
    // that shows all icons gets a reveal, which asks for them and does not conceal; other displays
    // toggle.
    if (holdsAll(revealedSections(), sections)) return toggle(sections, source);
    if (pointerDisplayBehavior() == DisplayBehavior::alwaysShowAll) return reveal(sections, source);
    toggle(sections, source);
}

void AppState::heldClick(std::optional<std::uint32_t> display, int count) {
    log("held: click ×" + std::to_string(count) + " on display " + (display ? std::to_string(*display) : "?"));
    // This setting governs both counts; the double click needs a second one as well. Any count
    // other than 1 takes the double-click branch, so 3 does the same as 2.
    if (!settings->revealTriggers.clickEnabled) return;
    if (count == 1) toggle({Section::hidden}, RevealReason::click);
    else if (settings->revealTriggers.doubleClickForAlwaysHidden)
        reveal({Section::hidden, Section::alwaysHidden}, RevealReason::doubleClick);
}

void AppState::heldRightClick(Point at) {
    if (!settings->wantsBarRightClickMenu()) return;
    log("held: right click, the bar's menu at " + whole(std::round(at.x)) + "," + whole(std::round(at.y)));
    popUpStatusMenu(at);
}

std::vector<Rect> AppState::heldPassThroughFrames() const {
    std::vector<Rect> frames;
    // The hub's own status button comes first, then the items of the last snapshot that have a
    // frame. Before the first snapshot only the button can be in the list.
    if (auto item = statusItem.get())
        if (auto frame = item->buttonScreenFrame()) frames.push_back(*frame);
    if (const auto& taken = snapshot.get())
        for (const auto& item : taken->items)
            if (item.frame) frames.push_back(*item.frame);
    return frames;
}

Task<void> AppState::refreshAfterHeldCover() {
    if (std::holds_alternative<State::Transitioning>(rehide->state.value)) co_return;
    auto taken = co_await engine->freshSnapshot();
    processSnapshot(taken);
}

void AppState::revealBySource(RevealReason source) {
    // A press on an item in the bar only ever asks for a reveal, so repeating it does not put
    // Hidden away; other sources toggle.
    if (source == RevealReason::itemInBar) reveal({Section::hidden}, RevealReason::itemInBar);
    else toggle({Section::hidden}, source);
}

void AppState::clockShortcut() {
    std::optional<Rect> clock;
    if (const auto& taken = snapshot.get())
        for (const auto& item : taken->items)
            if (item.id.rawValue().ends_with("::com.apple.menuextra.clock")) {
                clock = item.frame;
                break;
            }
    if (!clock) {
        log("clock: shortcut — no clock in the walk, nothing to press");
        return;
    }
    Point target{clock->midX(), clock->midY()};
    Point pointer{-1, -1};
    if (env.desktop.events)
        if (auto at = env.desktop.events->currentPointerLocation()) pointer = *at;
    auto displayAt = [&](Point point) -> std::optional<Display> {
        if (!env.desktop.displays) return std::nullopt;
        for (const auto& display : env.desktop.displays->activeDisplays())
            if (display.bounds.contains(point)) return display;
        return std::nullopt;
    };
    auto clockElementAt = [&](Point point) {
        auto* ax = env.desktop.accessibility;
        if (!ax) return false;
        // Asks accessibility what really stands at the point. No service, no element, no
        // identifier or one that is not text all count as no clock, so a click is not sent on a
        // guess.
        auto element = ax->elementAtPosition(ax->systemWideElement(), static_cast<float>(point.x), static_cast<float>(point.y));
        if (!element) return false;
        auto identifier = ax->copyAttribute(*element, "AXIdentifier");
        const auto* text = identifier ? std::get_if<std::string>(&*identifier) : nullptr;
        return text && *text == "com.apple.menuextra.clock";
    };
    auto clockDisplay = displayAt(target);
    auto pointerDisplay = displayAt(pointer);
    if (clockDisplay && pointerDisplay && clockDisplay->displayID != pointerDisplay->displayID) {
        // The clock keeps its distance from the right and top edges. With the clock at (1400, 12)
        // on a display spanning x 0 to 1440, and the pointer on one spanning 1440 to 3360, both
        // with their top at 0, the point becomes (3360 - 40, 12) = (3320, 12).
        Point moved{pointerDisplay->bounds.maxX() - (clockDisplay->bounds.maxX() - target.x),
                    pointerDisplay->bounds.minY() + (target.y - clockDisplay->bounds.minY())};
        if (clockElementAt(moved)) target = moved;
        else
            log("clock: shortcut — no clock at " + whole(moved.x) + "," + whole(moved.y) + " on display " +
                std::to_string(pointerDisplay->displayID) + ", pressing the main bar's");
    }
    // Tests whichever point was chosen. The frame may be stale or the bar out of sight, and then a
    // click would land on whatever else is there.
    if (!clockElementAt(target)) {
        log("clock: shortcut — nothing to press at " + whole(target.x) + "," + whole(target.y) + ", no click replayed");
        return;
    }
    // Only the clock relay replays the click; without it nothing is pressed, and the log says so.
    if (!relayClockClick) {
        log("clock: shortcut — no click relay, nothing pressed at " + whole(target.x) + "," + whole(target.y));
        return;
    }
    log("clock: shortcut → press at " + whole(target.x) + "," + whole(target.y));
    // The relay is told where to put the pointer back only when the press happens somewhere else.
    std::optional<Point> restore;
    if (!(pointer == target)) restore = pointer;
    relayClockClick(target, restore);
}

void AppState::controlCenterShortcut() {
    if (!openControlCenterFromHotkey) {
        log("hotkey: Control Center — no relay opens it, nothing done");
        return;
    }
    openControlCenterFromHotkey();
}

// --- Effects ----------------------------------------------------------------------------------

void AppState::perform(const std::vector<RehideEffect>& effects) {
    RunLoop::assertMainThread();
    // Only effects that move icons drop the right-click claim. Arming or cancelling the timer
    // leaves it standing.
    bool movesBar = hasEffect(effects, [](const RehideEffect& e) {
        return std::holds_alternative<RehideEffect::Reveal>(e.value) || std::holds_alternative<RehideEffect::Narrow>(e.value) ||
               std::holds_alternative<RehideEffect::Conceal>(e.value);
    });
    if (movesBar && bandMonitor) bandMonitor->clearRightClickClaim();

    for (const auto& effect : effects) {
        if (const auto* show = std::get_if<RehideEffect::Reveal>(&effect.value)) {
            // An empty set of sections means a reveal of single items. They are taken from
            // itemsInBar, which showItemAlone has filled beforehand, and they go out on the bar
            // without touching the presenter or the reveal decision.
            if (show->sections.empty()) {
                auto trace = std::make_shared<PerfTrace>("reveal", RevealReason::itemInBar, env.log);
                revealItemsOnBar(itemsInBar, true, std::move(trace));
                continue;
            }
            // The effect carries the sections but not the reason, so it is read from the
            // transition the machine has just entered. A hover's start is noted here for the
            // half-second test in toggle.
            auto reason = transitionReason(rehide->state);
            if (reason == RevealReason::hover) hoverRevealStartedAt.set(MonotonicClock::now());
            auto trace = std::make_shared<PerfTrace>("reveal", reason, env.log);
            auto display = targetDisplay(RevealRouting::followsPointer(reason));
            auto number = display ? std::optional<std::uint32_t>(display->displayID) : std::nullopt;
            auto identity = DisplayUUID::displayUUID(env.desktop, number);
            auto target = settings->revealTarget(identity);
            std::shared_ptr<RevealPresenter> bar = barPresenterInstance;
            if (!bar) {
                // Called only to have the presenter built; the shared pointer is then read from
                // the member, because the call returns a plain reference.
                barPresenter();
                bar = barPresenterInstance;
            }
            bool policy = RevealRouting::isPolicyReason(reason);
            // The panel is a candidate only with a reason that wants it, a display set to
            // something other than the menu bar, and a panel that exists. Failing any of these,
            // the bar is used.
            std::shared_ptr<RevealPresenter> candidate =
                reason && RevealRouting::wantsConfiguredPanel(*reason, target != RevealTarget::menuBar) && panelPresenter
                    ? panelPresenter
                    : bar;
            std::shared_ptr<RevealPresenter> chosen = candidate;
            // A presenter already out keeps the reveal, whatever the candidate is, so widening a
            // reveal does not make it jump between bar and panel. The exception is a policy reason
            // while the panel is out: the panel is dismissed and the candidate stands.
            if (revealPresenter == bar) chosen = bar;
            else if (revealPresenter && revealPresenter == panelPresenter && !policy) chosen = panelPresenter;
            else if (revealPresenter && revealPresenter == panelPresenter) panelPresenter->dismiss(trace);
            // While the presenter stays the same, the decision keeps its display and target and
            // only its flags are lowered. No reason lowers both; a policy reason lowers
            // followsChoice, and holdsOthers too unless it is the display policy. A user's reason
            // changes nothing.
            if (chosen == revealPresenter && revealDecision) {
                if (!reason) revealDecision->followsChoice = revealDecision->holdsOthers = false;
                else if (policy) {
                    revealDecision->followsChoice = false;
                    if (*reason != RevealReason::displayPolicy) revealDecision->holdsOthers = false;
                }
            } else {
                bool user = !policy;
                // The target recorded is the one really used: menuBar when the bar was chosen,
                // even on a display set to a panel. displaysToHold relies on this.
                revealDecision = RevealDecision{number, identity, chosen == bar ? RevealTarget::menuBar : target, user,
                                                user || reason == RevealReason::displayPolicy};
                std::string where = chosen == bar ? "bar" : std::string(toRaw(target));
                log("reveal: " + where + " from display " + (number ? std::to_string(*number) : "?") + " (" +
                    reasonName(reason) + ")");
            }
            revealPresenter = chosen;
            chosen->present(show->sections, reason, trace);
        } else if (const auto* narrow = std::get_if<RehideEffect::Narrow>(&effect.value)) {
            auto trace = std::make_shared<PerfTrace>("narrow", transitionReason(rehide->state), env.log);
            auto& coordinator = transitions();
            // Raised before the task is spawned, as in revealItemsOnBar, so the waiter is already
            // known when the narrowing begins to run.
            if (coordinator.barHold) coordinator.passHasWaiter = true;
            coordinator.lift.liftRequestedAt.reset();
            // The lifted flag is taken and cleared now, not when the task gets to run. The
            // narrowing receives the old value, and nothing in between can see a lift that is
            // already spoken for.
            const bool wasLifted = std::exchange(coordinator.lift.lifted, false);
            running.push_back(spawn(RunLoop::main(), [coordinator = transitionsObject, sections = narrow->sections,
                                                      wasLifted, trace]() -> Task<void> {
                auto narrowing = coordinator->narrow(sections, wasLifted, trace);
                co_await std::move(narrowing);
            }));
        } else if (const auto* arm = std::get_if<RehideEffect::ArmTimer>(&effect.value)) {
            // A timer armed by the machine starts a new wait, so a deferral may be logged again.
            // The retries in rehideTimerFired do not pass here and stay silent.
            rehideDeferLogged.set(false);
            rearmRehideTimer(arm->at);
        } else if (std::holds_alternative<RehideEffect::Conceal>(effect.value)) {
            auto trace = std::make_shared<PerfTrace>("conceal", std::nullopt, env.log);
            // Items, presenter and decision are taken out of the hub before anything is dismissed.
            // Code called back from the dismissal finds nothing out, and releaseHeldItems at the
            // end does not let the same items go twice.
            auto held = std::exchange(itemsInBar, {});
            auto presenter = std::exchange(revealPresenter, nullptr);
            revealDecision.reset();
            bool onBar = presenter && presenter == barPresenterInstance;
            // The bar takes its items along in one dismissal, and it is also used when neither
            // presenter nor items are left. A panel is dismissed by itself and its items are
            // concealed on the bar separately. Items without a presenter are simply concealed.
            if (onBar || (!presenter && held.empty())) {
                transitions().dismissOnBar(trace, held);
            } else if (presenter) {
                presenter->dismiss(trace);
                if (!held.empty())
                    concealItemsOnBar(held, std::make_shared<PerfTrace>("conceal", RevealReason::itemInBar, env.log));
            } else {
                concealItemsOnBar(held, std::move(trace));
            }
            if (presenter && presenter == panelPresenter) panelClosedOnAllIconsDisplay();
        } else if (std::holds_alternative<RehideEffect::CancelTimer>(effect.value)) {
            rehideTimer.invalidate();
        }
    }
    // Finished tasks are dropped from the list here, at the end of each perform, so the list does
    // not grow with every reveal.
    std::erase_if(running, [](const TaskHandle<void>& task) { return task.isDone(); });
    scheduleDividerRefresh(std::nullopt);
    refreshOwnItemsFaces();
    // Comes last, when the machine's state and the effects are settled: items that were waiting
    // for a reveal that is no longer coming are let go.
    releaseHeldItems();
}

void AppState::revealItemsOnBar(std::set<ItemID> items, bool settles, std::shared_ptr<PerfTrace> trace) {
    // The task holds the coordinator strongly, so it outlives the pass. The settles argument is
    // true for the machine's own effect and false when showItemAlone brings an item out directly.
    auto coordinator = transitions().shared_from_this();
    if (coordinator->barHold) coordinator->passHasWaiter = true;
    running.push_back(spawn(RunLoop::main(), [coordinator, items = std::move(items), settles, trace]() -> Task<void> {
        auto revealing = coordinator->revealItems(items, settles, trace);
        co_await std::move(revealing);
    }));
}

void AppState::concealItemsOnBar(std::set<ItemID> items, std::shared_ptr<PerfTrace> trace) {
    auto coordinator = transitions().shared_from_this();
    running.push_back(spawn(RunLoop::main(), [coordinator, items = std::move(items), trace]() -> Task<void> {
        auto concealing = coordinator->concealItems(items, true, trace);
        co_await std::move(concealing);
    }));
}

void AppState::panelClosedOnAllIconsDisplay() {
    // Tested here and once more inside the task, since the anchor or the display under the pointer
    // may have changed by the time it runs.
    if (coordinatorAnchored() || pointerDisplayBehavior() != DisplayBehavior::alwaysShowAll) return;
    spawnDetached(RunLoop::main(), [weak = weak_from_this()]() -> Task<void> {
        auto self = weak.lock();
        if (!self || self->coordinatorAnchored() || self->pointerDisplayBehavior() != DisplayBehavior::alwaysShowAll)
            co_return;
        const auto& state = self->rehide->state;
        // A conceal on its way with nothing queued counts as concealed. If a reveal is out, under
        // way or queued, the policy's request would interfere with it, so the task ends.
        bool settling = false;
        if (const auto* moving = std::get_if<State::Transitioning>(&state.value))
            settling = moving->target.isConceal() && !moving->queued;
        if (!state.isConcealed() && !settling) co_return;
        self->log("displays: panel closed on a display that shows all icons — back to the policy's reveal");
        self->reveal({Section::hidden}, RevealReason::displayPolicy);
    });
}

void AppState::transitionFollowUps() {
    // Read once, so that extras and separators are laid out for the same set of sections.
    const auto revealed = sectionsWithOwnItemsOut();
    if (extras) {
        // Whether Control Center shows the camera and microphone indicator is read afresh.
        if (audioVideoPress) audioVideoPress->forgetVisibilityAnswer();
        extras->refresh(settings->sectionModel.assignments, revealed, audioVideoPillShowing());
    }
    if (separators) separators->updateVisibility(settings->sectionModel.assignments, revealed);
}

void AppState::handleRevealSettled() {
    // A notice that comes late or twice finds no transition and is dropped, so the machine is told
    // of a settling only while it waits for one. concealSettled has the same guard.
    if (!std::holds_alternative<State::Transitioning>(rehide->state.value)) return;
    feed(RehideEvent::transitionSettled());
    transitionFollowUps();
    passOwnItemsAfterReveal();
    // The pointer may have left the band while the hover reveal was still moving. Its leaving is
    // told again now that the reveal is out, so that the icons do not stay up with no pointer over
    // them.
    if (const auto* out = revealedState(rehide->state);
        out && out->reason == RevealReason::hover && bandMonitor && !bandMonitor->pointerInBand)
        pointerBandEvent(RehideEvent::pointerLeft());
}

void AppState::concealSettled() {
    if (!std::holds_alternative<State::Transitioning>(rehide->state.value)) return;
    feed(RehideEvent::transitionSettled());
    transitionFollowUps();
    // updateAnchor only logs while something is out, so a change of anchor that had to wait is
    // applied here. Before the launch baseline is in place the anchor is left alone.
    if (launchBaselineApplied) updateAnchor("conceal settled");
    if (rehide->state.isConcealed() && bandMonitor) bandMonitor->rearmHoverIfInZone();
    if (liveMirror) liveMirror->kickLoop();
}

void AppState::handleNothingRevealed() {
    feed(RehideEvent::nothingCameOut());
    transitionFollowUps();
    if (rehide->state.isConcealed() && bandMonitor) bandMonitor->rearmHoverIfInZone();
}

void AppState::updateAnchor(const std::string& reason) {
    bool wanted = anchorScreenAvailable();
    auto& coordinator = transitions();
    // A change still pending counts as already made. With the anchor off, a pending on and on
    // wanted, nothing is asked for a second time.
    bool current = coordinator.anchor.pendingAnchor.value_or(coordinator.anchor.anchored);
    if (wanted == current) return;
    // The anchor is switched only from a concealed bar. Otherwise the wish is just logged and not
    // stored; it is worked out afresh when concealSettled calls again.
    if (rehide->state.isConcealed()) {
        log(std::string("anchor: ") + (wanted ? "on" : "off") + " — " + reason);
        coordinator.setAnchor(wanted);
    } else {
        log(std::string("anchor: ") + (wanted ? "on" : "off") + " waits for the conceal — " + reason);
    }
}

void AppState::concealNow() {
    RunLoop::assertMainThread();
    log("concealNow state=" + describe(rehide->state));
    feed(RehideEvent::concealRequested());
}

void AppState::putAway(const std::set<Section>& sections) {
    feed(RehideEvent::sectionsPutAway(sections));
    log("put away " + describe(sections) + " state=" + describe(rehide->state));
}

// --- The rehide timer -------------------------------------------------------------------------

void AppState::rearmRehideTimer(Instant at) {
    // An instant already past gives a delay of 0 and not a negative one: 1.2 s late fires at once.
    // Assigning the new timer replaces the one held before.
    double delay = std::max(0.0, std::chrono::duration<double>(at - nowInstant()).count());
    rehideTimer = RunLoop::main().addTimer(toDuration(Seconds(delay)), [weak = weak_from_this()] {
        // The callback only posts. rehideTimerFired may assign a new timer to the same member, and
        // that should not happen inside the callback of the timer being replaced.
        RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->rehideTimerFired();
        });
    });
}

void AppState::rehideTimerFired() {
    // Five things can hold the icons out past the delay: the pointer band, a panel kept open by
    // hover, the settings window, the display policy and an apply pass. The machine hears of the
    // expiry only when none of them does.
    auto band = bandMonitor ? bandMonitor->holdsReveal() : std::nullopt;
    bool panel = panelPresenter && revealPresenter == panelPresenter && panelKeepsHoverOpen && panelKeepsHoverOpen();
    bool editor = applyingInSettingsWindow();
    auto behavior = pointerDisplayBehavior();
    // The settings window defers by itself, so the policy is not asked while it applies; the log
    // then shows which of the two it was.
    bool policy = !editor && RevealRouting::rehideWaits(behavior, coordinatorAnchored(),
                                                        panelPresenter && revealPresenter == panelPresenter,
                                                        revealedSections());
    if (!editor && !policy && !panel && !applying.get() && !band) {
        rehideTrigger(RehideTrigger::delayExpired);
        return;
    }
    if (!rehideDeferLogged.get()) {
        rehideDeferLogged.set(true);
        auto flag = [](bool value) { return value ? "true" : "false"; };
        log(std::string("rehide: deferred — editor=") + flag(editor) + " policy=" + std::string(toRaw(behavior)) +
            " apply=" + flag(applying.get()) + " panel=" + flag(panel) +
            " band=" + (band ? std::string(toRaw(*band)) : std::string("none")));
    }
    // Looks again in 1.5 s without telling the machine, which still believes its delay is running.
    // This repeats until no holder is left.
    rearmRehideTimer(nowInstant() + std::chrono::duration<double>(1.5));
}

// --- Rehide triggers --------------------------------------------------------------------------

void AppState::rehideTrigger(RehideTrigger trigger) {
    std::string line = "rehideTrigger(" + std::string(toRaw(trigger)) + ") state=" + describe(rehide->state);
    const auto* out = revealedState(rehide->state);
    // On a display that shows all icons, the end of the delay must not empty the bar. With
    // {hidden, alwaysHidden} out it goes back to {hidden}. The other triggers and cases go to the
    // machine unchanged.
    if (trigger == RehideTrigger::delayExpired && rehide->policy.autoRehide && !coordinatorAnchored() &&
        pointerDisplayBehavior() == DisplayBehavior::alwaysShowAll && revealPresenter &&
        revealPresenter == barPresenterInstance && out && out->sections.contains(Section::alwaysHidden)) {
        log(line + " — narrow to the policy's bar");
        feed(RehideEvent::narrowRequested({Section::hidden}, RevealReason::displayPolicy));
        return;
    }
    log(line);
    feed(RehideEvent::trigger(trigger));
}

void AppState::pointerBandEvent(const RehideEvent& event) {
    feed(event);
    scheduleDividerRefresh(std::nullopt);
}

// --- Displays ---------------------------------------------------------------------------------

std::optional<Display> AppState::targetDisplay(bool pointerBased) const {
    if (!env.desktop.displays) return std::nullopt;
    auto screens = env.desktop.displays->activeDisplays();
    if (screens.empty()) return std::nullopt;
    // With a single display there is nothing to choose, so neither the pointer nor the bar heights
    // are read.
    if (screens.size() < 2) return screens.front();
    std::optional<Display> underPointer;
    if (auto number = displayUnderPointer())
        for (const auto& screen : screens)
            if (screen.displayID == *number) underPointer = screen;
    // The clock relay remembers the display of the last mouse-down.
    std::optional<Display> lastClick;
    if (clockRelayMouseDownDisplay)
        if (auto number = clockRelayMouseDownDisplay())
            for (const auto& screen : screens)
                if (screen.displayID == *number) lastClick = screen;
    // A display shows a bar when the window server draws its bar window there now.
    auto showsBar = [this](const Display& display) {
        Screen screen;
        screen.screenNumber = display.displayID;
        auto measured = windowServerBarHeight(env.desktop, screen, false, std::nullopt, env.log);
        // A height that was only fallen back on does not show that a bar is drawn, so it is not
        // counted.
        return !measured.fellBack && measured.height > 0;
    };
    return RevealRouting::pickDisplay<Display>(pointerBased, underPointer, lastClick, screens.front(), showsBar);
}

RevealDecision AppState::displayRevealChoice(RevealReason reason) const {
    auto display = targetDisplay(RevealRouting::followsPointer(reason));
    auto number = display ? std::optional<std::uint32_t>(display->displayID) : std::nullopt;
    auto identity = DisplayUUID::displayUUID(env.desktop, number);
    // What a user's reveal would decide right now, worked out without storing it. Reveal uses only
    // the target, to see whether the policy's bar has to make way.
    return RevealDecision{number, identity, settings->revealTarget(identity), true, true};
}

void AppState::displaysPassOver() {
    const auto* out = revealedState(rehide->state);
    // Hidden and more on the policy's bar needs only narrowing, which keeps Hidden in place. With
    // {hidden} alone out the test fails, and the sections are concealed and asked for again below.
    if (!coordinatorAnchored() && pointerDisplayBehavior() == DisplayBehavior::alwaysShowAll && revealPresenter &&
        revealPresenter == barPresenterInstance && out && out->sections.contains(Section::hidden) && out->sections.size() > 1) {
        feed(RehideEvent::narrowRequested({Section::hidden}, RevealReason::displayPolicy));
        log("displays: pass over — narrowed to the policy's reveal, state=" + describe(rehide->state));
        return;
    }
    concealNow();
    // An anchor keeps its sections out by itself, so no policy reveal follows the conceal.
    if (coordinatorAnchored()) return;
    if (pointerDisplayBehavior() == DisplayBehavior::alwaysShowAll) {
        reveal({Section::hidden}, RevealReason::displayPolicy);
        log("displays: pass over — back to the policy's reveal, state=" + describe(rehide->state));
    }
}

void AppState::displayBehaviorEdited() {
    auto behavior = pointerDisplayBehavior();
    log("displays: behavior edited, pointer display=" + std::string(toRaw(behavior)));
    // With no anchor in force and none possible, a reveal does the work of showing the icons.
    // Otherwise the anchor carries them, and the held bars are checked after it has been brought
    // up to date.
    if (!anchorScreenAvailable() && !coordinatorAnchored()) {
        if (behavior == DisplayBehavior::alwaysShowAll) reveal({Section::hidden}, RevealReason::displayPolicy);
        return;
    }
    updateAnchor("behavior edited");
    transitions().checkHeldBar("behavior edited");
}

// --- What is out ------------------------------------------------------------------------------

std::set<Section> AppState::revealedSections() const {
    auto anchored = coordinatorAnchored() ? anchoredSections() : std::set<Section>{};
    // During a picture pass its own set replaces every other reading, the anchor's included.
    if (picturePassSections) return *picturePassSections;
    // A panel shows its icons away from the bar, so only what the anchor holds counts as out on
    // the bar.
    if (panelPresenter && revealPresenter == panelPresenter) return anchored;
    const auto& state = rehide->state;
    std::set<Section> out = anchored;
    // A reveal counts as soon as it starts moving, a conceal adds nothing. With the anchor on
    // {hidden} and a reveal of {alwaysHidden} under way, both are returned.
    if (const auto* revealed = revealedState(state)) out.insert(revealed->sections.begin(), revealed->sections.end());
    if (const auto* moving = std::get_if<State::Transitioning>(&state.value))
        if (const auto* target = moving->target.asReveal()) out.insert(target->sections.begin(), target->sections.end());
    return out;
}

std::set<Section> AppState::sectionsWithOwnItemsOut() const {
    // Hidden brought out under live mode's covers counts as revealed here: its extras and
    // separators show beside its icons, and go again when it goes back.
    auto out = revealedSections();
    if (liveMirror && liveMirror->hiddenOut) out.insert(Section::hidden);
    return out;
}

std::set<Section> AppState::sectionsOut() const {
    const auto& state = rehide->state;
    if (const auto* out = revealedState(state)) return out->sections;
    if (const auto* moving = std::get_if<State::Transitioning>(&state.value)) {
        // Tells where the machine is heading, without the anchor, and so differs from
        // revealedSections. Moving to {hidden} with a conceal queued gives an empty set here,
        // while revealedSections still names Hidden.
        if (moving->queued) {
            if (const auto* queued = moving->queued->asReveal()) return queued->sections;
            return {};
        }
        if (const auto* target = moving->target.asReveal()) return target->sections;
    }
    return {};
}

// --- Press and show ---------------------------------------------------------------------------

void AppState::releaseHeldItems() {
    // Runs at the end of each perform. Items stay held while a reveal is out or under way, or
    // while a reveal of single items, recognised by its empty set, is queued. In other states
    // nothing will bring them out.
    if (itemsInBar.empty()) return;
    const auto& state = rehide->state;
    if (revealedState(state)) return;
    if (const auto* moving = std::get_if<State::Transitioning>(&state.value)) {
        if (moving->target.asReveal()) return;
        if (moving->queued)
            if (const auto* queued = moving->queued->asReveal(); queued && queued->sections.empty()) return;
    }
    auto held = std::exchange(itemsInBar, {});
    log("press: show — " + std::to_string(held.size()) + " icon(s) held for a reveal that never ran, released");
    // The hub's own extras are handed back to the extras manager; only the remaining items are the
    // engine's to conceal.
    const auto own = ownExtrasAmong(*this, held);
    extrasJoinReveal(*this, own);
    std::erase_if(held, [&](const ItemID& item) { return own.contains(item); });
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), held]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        // The engine is kept and the hub let go, so the await does not prolong the hub's life. The
        // press hold taken in showItemAlone ends only after the items are concealed, and also when
        // there were none for the engine.
        auto engine = self->engine;
        self.reset();
        if (!held.empty()) co_await engine->concealItems(held);
        if (auto owner = weak.lock()) owner->transitions().endPressHold();
    });
}

void extrasJoinReveal(AppState& hub, const std::set<ItemID>& items) {
    if (!hub.extras || items.empty()) return;
    // The marks go first, so that the refresh lays these items out by their section again and no
    // longer as shown alone.
    hub.extras->unmarkShownAlone(items);
    hub.extras->refresh(hub.settings->sectionModel.assignments, hub.revealedSections(), hub.audioVideoPillShowing());
}

std::set<ItemID> ownExtrasAmong(const AppState& hub, const std::set<ItemID>& items) {
    std::set<ItemID> own;
    // Without an extras manager no item is the hub's own, and the callers pass all of them to the
    // engine.
    if (!hub.extras) return own;
    for (const auto& item : items)
        if (hub.extras->extraID(item)) own.insert(item);
    return own;
}

void AppState::showItemAlone(const ItemID& item, Section section, bool afterWait) {
    std::string prefix = "press: show " + item.rawValue();
    if (revealedSections().contains(section) || itemsInBar.contains(item)) {
        log(prefix + " — already out");
        return;
    }
    const auto& state = rehide->state;
    const auto* moving = std::get_if<State::Transitioning>(&state.value);
    // A section reveal on its way may bring this very item out, so the decision waits for it. The
    // task looks every 30 ms, for at most 2 s, letting the hub go between looks. It then calls
    // again with afterWait set, which prevents a second wait.
    if (!afterWait && moving && moving->target.asReveal()) {
        spawnDetached(RunLoop::main(), [weak = weak_from_this(), item, section]() -> Task<void> {
            double start = MonotonicClock::seconds();
            for (;;) {
                auto self = weak.lock();
                if (!self) co_return;
                if (!std::holds_alternative<State::Transitioning>(self->rehide->state.value) ||
                    MonotonicClock::seconds() - start >= 2.0)
                    break;
                self.reset();
                if (!co_await sleepFor(std::chrono::milliseconds(30))) co_return;
            }
            if (auto self = weak.lock()) self->showItemAlone(item, section, true);
        });
        return;
    }
    // Fed before the item is added, because a Conceal effect empties itemsInBar and would take the
    // new item with it.
    if (panelPresenter && revealPresenter == panelPresenter && revealedState(state)) feed(RehideEvent::concealRequested());
    log(prefix + " — on its own, " + std::string(toRaw(section)) + " stays concealed");
    // One hold of the bar for as long as any item is out on its own.
    if (itemsInBar.empty()) transitions().takePressHold();
    // The item has to be in the set before the reveal below, since perform takes the items of an
    // empty reveal from here. The hold above is tested first because it depends on the set still
    // being empty.
    itemsInBar.insert(item);
    // Read again, as the conceal fed above may have moved the machine.
    const auto& now = rehide->state;
    const auto* stillMoving = std::get_if<State::Transitioning>(&now.value);
    // From a concealed or concealing bar the machine runs the reveal with an empty set of
    // sections. In other states the item is brought out directly beside what is already there.
    if (now.isConcealed() || (stillMoving && stillMoving->target.isConceal())) {
        reveal({}, RevealReason::itemInBar);
        return;
    }
    if (revealedState(now)) feed(RehideEvent::revealRequested({}, RevealReason::itemInBar));
    revealItemsOnBar({item}, false, std::make_shared<PerfTrace>("reveal", RevealReason::itemInBar, env.log));
}

void AppState::noteItemsLeftBar(const std::set<ItemID>& items) {
    std::set<ItemID> left;
    // Compared by roster key, since the two identifiers of one item need not be equal. The held
    // identifier is the one collected, so the erase further down finds it.
    for (const auto& held : itemsInBar)
        if (std::ranges::any_of(items, [&](const ItemID& gone) { return gone.rosterKey() == held.rosterKey(); }))
            left.insert(held);
    if (left.empty()) return;
    std::vector<std::string> names;
    for (const auto& id : left) names.push_back(id.rawValue());
    std::string list = "[";
    // Two items give ["a", "b"]; the closing bracket is added in the log line.
    for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", \"" : "\"") + names[i] + "\"";
    log("press: show — " + list + "] left the bar by themselves");
    const auto& state = rehide->state;
    std::optional<std::set<Section>> out;
    if (const auto* revealed = revealedState(state)) out = revealed->sections;
    if (const auto* moving = std::get_if<State::Transitioning>(&state.value); moving && !moving->queued)
        if (const auto* target = moving->target.asReveal()) out = target->sections;
    // The reveal consisted of single items and all of them have left, so the machine conceals. The
    // set is left as it is: the Conceal effect takes it and clears it. The sizes can be compared
    // because the items that left are a subset of those held.
    if (out && out->empty() && left.size() == itemsInBar.size()) {
        feed(RehideEvent::concealRequested());
        return;
    }
    for (const auto& id : left) itemsInBar.erase(id);
    // Noted before the task starts: the press hold covers all items together and ends only with
    // the last of them.
    const bool lastOut = itemsInBar.empty();
    const auto own = ownExtrasAmong(*this, left);
    std::erase_if(left, [&](const ItemID& item) { return own.contains(item); });
    spawnDetached(RunLoop::main(), [weak = weak_from_this(), left, lastOut]() -> Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto engine = self->engine;
        self.reset();
        if (!left.empty()) co_await engine->concealItems(left);
        if (auto owner = weak.lock(); owner && lastOut) owner->transitions().endPressHold();
    });
}

std::set<std::uint32_t> AppState::displaysToHold(std::optional<std::vector<WindowInfo>>& windowList) const {
    std::optional<std::uint32_t> excluded;
    // With no reveal on the bar, other displays are held only on account of the anchor, and then
    // no display is left out for a reveal.
    if (!revealDecision || revealDecision->target != RevealTarget::menuBar) {
        if (!coordinatorAnchored()) return {};
    } else {
        if (!revealDecision->holdsOthers) return {};
        // The display the reveal belongs to shows the icons and is not held. An unknown one stays
        // empty, equals no display, and leaves none out.
        excluded = revealDecision->display;
    }
    if (!env.desktop.displays) return {};
    std::vector<Display> kept;
    const auto pressUnheld = transitionsObject ? transitionsObject->heldBars.pressUnheld : std::nullopt;
    for (const auto& display : env.desktop.displays->activeDisplays()) {
        if (display.displayID == excluded || display.displayID == pressUnheld) continue;
        // Only displays set to collapse need holding; the others may show what comes out.
        if (settings->displayBehavior(DisplayUUID::displayUUID(env.desktop, display.displayID)) == DisplayBehavior::collapse) kept.push_back(display);
    }
    if (kept.empty()) return {};
    // Fetched only once a display is left to test, and stored in the caller's variable, so a list
    // already there is used again.
    if (!windowList && env.desktop.windows) windowList = env.desktop.windows->onScreenWindows();
    std::set<std::uint32_t> held;
    for (const auto& display : kept) {
        // A display shows a bar when the window server's bar window stands at its top.
        bool bar = windowList && std::ranges::any_of(*windowList, [&](const WindowInfo& window) {
                       // Equal tops alone would also match the bar of a neighbouring display at
                       // the same height, so the middle has to lie inside as well. A 1440 by 24
                       // window at the origin has its middle at (720, 12), within the display it
                       // belongs to.
                       return window.layer == 24 && window.bounds && window.bounds->minY() == display.bounds.minY() &&
                              display.bounds.contains({window.bounds->midX(), window.bounds->midY()});
                   });
        if (bar) held.insert(display.displayID);
    }
    return held;
}

// --- Window probes ----------------------------------------------------------------------------

std::optional<std::string> AppState::menuWindowOwner() const {
    if (!env.desktop.windows) return std::nullopt;
    std::int32_t own = env.desktop.workspace ? env.desktop.workspace->currentProcessID() : 0;
    return openMenuOwner(*env.desktop.windows, own);
}

std::optional<std::string> AppState::tooltipWindowOwner() const {
    if (!env.desktop.windows || !env.desktop.displays) return std::nullopt;
    std::int32_t own = env.desktop.workspace ? env.desktop.workspace->currentProcessID() : 0;
    return barTooltipOwner(*env.desktop.windows, *env.desktop.displays, own);
}

} // namespace trelis

namespace trelis {

// --- Developer triggers -----------------------------------------------------------------------

void AppState::installDeveloperTriggers() {
    auto* center = env.desktop.distributedCenter;
    if (!center) return;
    auto& defaults = *env.defaults;
    std::weak_ptr<AppState> weak = weak_from_this();
    // Handlers run on the main loop with a hub that is still there; the notification is copied
    // into the post. The token is kept with its center for as long as the observer is needed.
    auto observe = [&](const std::string& name, std::function<void(AppState&, const Notification&)> handler) {
        auto token = center->addNotificationObserver(name, [weak, handler](const Notification& note) {
            RunLoop::main().post([weak, handler, note] {
                if (auto self = weak.lock()) handler(*self, note);
            });
        });
        developerObservers.emplace_back(center, token);
    };
    // Each trigger is installed only if its default is true, and a default that is not set counts
    // as off. They are read once, here, so a later change has no effect until the triggers are
    // installed again.
    if (defaults.boolValue("trelis.debug.openMenu").value_or(false)) {
        observe("app.vesk9.Trelis.debug.openMenu", [](AppState& self, const Notification& note) {
            // A missing key reads as an empty string, so a notification without extras means a
            // primary press and not a show.
            auto value = [&](const std::string& key) {
                auto found = note.userInfo.find(key);
                return found == note.userInfo.end() ? std::string() : found->second;
            };
            self.debugPress(note.object, value("button") == "secondary", value("action") == "show");
        });
        log("press: debug trigger on — app.vesk9.Trelis.debug.openMenu");
    }
    if (defaults.boolValue("trelis.debug.picturePass").value_or(false)) {
        observe("app.vesk9.Trelis.debug.picturePass", [](AppState& self, const Notification& note) {
            auto coordinator = self.transitions().shared_from_this();
            const bool always = note.object == "always";
            spawnDetached(RunLoop::main(), [coordinator, always]() -> Task<void> {
                auto passing = coordinator->debugPassStart(always);
                co_await std::move(passing);
            });
        });
        log("pass: debug trigger on — app.vesk9.Trelis.debug.picturePass");
    }
    if (defaults.boolValue("trelis.debug.toggle").value_or(false)) {
        observe("app.vesk9.Trelis.debug.toggle", [](AppState& self, const Notification& note) {
            // An object that is missing or not listed counts as a click.
            auto reason = note.object == "hover"    ? RevealReason::hover
                          : note.object == "hotkey" ? RevealReason::hotkey
                          : note.object == "bar"    ? RevealReason::itemInBar
                                                    : RevealReason::click;
            self.revealBySource(reason);
        });
        observe("app.vesk9.Trelis.debug.panelShot", [](AppState& self, const Notification&) {
            // Gives null when there is no panel, or when the presenter in use is of another type,
            // and the request is then dropped.
            auto panel = std::dynamic_pointer_cast<PanelPresenter>(self.panelPresenter);
            if (!panel) return;
            spawnDetached(RunLoop::main(), [panel]() -> Task<void> { co_await panel->debugShot(); });
        });
        log("panel: debug toggle on — app.vesk9.Trelis.debug.toggle, .panelShot");
    }
}

void AppState::debugPress(const std::optional<std::string>& name, bool secondary, bool show) {
    if (!name || name->empty()) {
        log("press: debug — no item named in the notification's object");
        return;
    }
    // Gathers what could be meant from the assignments, the last walk and the concealed items.
    // Snapshot identifiers are brought to their roster key, so the set keeps an item found in both
    // snapshot lists only once.
    std::set<ItemID> candidates;
    for (const auto& [key, section] : settings->sectionModel.assignments) candidates.insert(key);
    if (const auto& taken = snapshot.get()) {
        for (const auto& item : taken->items) candidates.insert(item.id.rosterKey());
        for (const auto& id : taken->concealed) candidates.insert(id.rosterKey());
    }
    std::vector<ItemID> matches;
    for (const auto& candidate : candidates)
        if (candidate.rawValue() == *name || candidate.bundleID() == *name) matches.push_back(candidate);
    if (matches.empty()) {
        log("press: debug — no item matches " + *name);
        return;
    }
    if (matches.size() > 1)
        log("press: debug — " + std::to_string(matches.size()) + " items match " + *name + ", taking " + matches.front().rawValue());
    // A show takes precedence, and the button is then ignored.
    if (show) showItem(matches.front(), false);
    else pressItem(matches.front(), secondary ? ItemPress::Button::secondary : ItemPress::Button::primary, std::nullopt);
}

} // namespace trelis
