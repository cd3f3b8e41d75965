/*
 * Turns each event into a new state and the effects that go with it, branching first on whether
 * the sections are concealed, revealed or in transition. Starting a show or a hide enters a
 * transition, which lasts until the caller reports that it settled or, for a reveal of no
 * sections, that nothing came out. Requests arriving in between only rewrite the target or the
 * single queued target, and the settle step then acts on them. The rehide timer belongs to the
 * revealed state: it is armed there and cancelled by each step that leaves it.
 */
#include "core/bar/RehideStateMachine.h"

#include <algorithm>
#include <type_traits>

namespace trelis {

namespace {

using Sections = std::set<Section>;
using Target = RehideStateMachine::State::Target;
using State = RehideStateMachine::State;
using Effects = std::vector<RehideEffect>;

Instant addSeconds(Instant now, double seconds) { return now + ReferenceDateClock::duration(seconds); }

// std::includes needs sorted ranges, which sets provide. An empty part is a subset of everything,
// so a toggle without sections conceals whatever is out.
bool isSubset(const Sections& part, const Sections& whole) {
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

bool intersects(const Sections& a, const Sections& b) {
    return std::any_of(a.begin(), a.end(), [&](Section s) { return b.contains(s); });
}

Sections unite(const Sections& a, const Sections& b) {
    Sections result = a;
    result.insert(b.begin(), b.end());
    return result;
}

// The difference arrives in ascending order, which makes the end of the result the right insertion
// hint.
Sections subtract(const Sections& a, const Sections& b) {
    Sections result;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(),
                        std::inserter(result, result.end()));
    return result;
}

Effects just(RehideEffect effect) { return {std::move(effect)}; }
// The cancel goes first, so a timer from the old state is gone before the next change begins.
Effects cancelThen(RehideEffect effect) { return {RehideEffect::cancelTimer(), std::move(effect)}; }

// Clicking elsewhere has a switch of its own and can rehide even with autoRehide off; the other
// triggers follow autoRehide.
bool triggerEnabled(RehideTrigger trigger, const RehidePolicy& policy) {
    return trigger == RehideTrigger::clickedElsewhere ? policy.rehideOnClickElsewhere
                                                      : policy.autoRehide;
}

// Null means either an empty queue or a queued conceal. Code that must tell them apart has to look
// at t.queued itself.
const Target::Reveal* queuedReveal(const State::Transitioning& t) {
    return t.queued ? t.queued->asReveal() : nullptr;
}

} // namespace

std::string_view toRaw(RevealReason reason) {
    switch (reason) {
    case RevealReason::hover: return "hover";
    case RevealReason::displayPolicy: return "displayPolicy";
    case RevealReason::click: return "click";
    case RevealReason::doubleClick: return "doubleClick";
    case RevealReason::hotkey: return "hotkey";
    case RevealReason::statusItem: return "statusItem";
    case RevealReason::settingsPreview: return "settingsPreview";
    case RevealReason::barDrag: return "barDrag";
    case RevealReason::itemInBar: return "itemInBar";
    }
    return "hover";
}

std::string_view toRaw(RehideTrigger trigger) {
    switch (trigger) {
    case RehideTrigger::delayExpired: return "delayExpired";
    case RehideTrigger::clickedElsewhere: return "clickedElsewhere";
    case RehideTrigger::pointerLeftBand: return "pointerLeftBand";
    }
    return "delayExpired";
}

RehideEvent RehideEvent::revealRequested(std::set<Section> sections, RevealReason reason) {
    return {RevealRequested{std::move(sections), reason}};
}
RehideEvent RehideEvent::toggleRequested(std::set<Section> sections, RevealReason reason) {
    return {ToggleRequested{std::move(sections), reason}};
}
RehideEvent RehideEvent::trigger(RehideTrigger trigger) { return {Trigger{trigger}}; }
RehideEvent RehideEvent::sectionsPutAway(std::set<Section> sections) {
    return {SectionsPutAway{std::move(sections)}};
}
RehideEvent RehideEvent::narrowRequested(std::set<Section> sections, RevealReason reason) {
    return {NarrowRequested{std::move(sections), reason}};
}
RehideEvent RehideEvent::concealRequested() { return {ConcealRequested{}}; }
RehideEvent RehideEvent::transitionSettled() { return {TransitionSettled{}}; }
RehideEvent RehideEvent::pointerReturned() { return {PointerReturned{}}; }
RehideEvent RehideEvent::pointerLeft() { return {PointerLeft{}}; }
RehideEvent RehideEvent::nothingCameOut() { return {NothingCameOut{}}; }

RehideEffect RehideEffect::reveal(std::set<Section> sections) { return {Reveal{std::move(sections)}}; }
RehideEffect RehideEffect::narrow(std::set<Section> sections) { return {Narrow{std::move(sections)}}; }
RehideEffect RehideEffect::armTimer(Instant at) { return {ArmTimer{at}}; }
RehideEffect RehideEffect::none() { return {None{}}; }
RehideEffect RehideEffect::conceal() { return {Conceal{}}; }
RehideEffect RehideEffect::cancelTimer() { return {CancelTimer{}}; }

Target Target::reveal(std::set<Section> sections, RevealReason reason) {
    return {Reveal{std::move(sections), reason}};
}
Target Target::conceal() { return {Conceal{}}; }

State State::transitioning(Target target, std::optional<Target> queued) {
    return {Transitioning{std::move(target), std::move(queued)}};
}
State State::revealed(std::set<Section> sections, RevealReason reason) {
    return {Revealed{std::move(sections), reason}};
}
State State::concealed() { return {Concealed{}}; }

std::vector<RehideEffect> RehideStateMachine::settleEffects(RevealReason reason, Instant now,
                                                            const RehidePolicy& policy) {
    if (!policy.autoRehide) return just(RehideEffect::none());
    if (reason == RevealReason::itemInBar && policy.delay == 0)
        return just(RehideEffect::armTimer(addSeconds(now, 4)));
    if (reason == RevealReason::hotkey && policy.delay == 0) return just(RehideEffect::none());
    return just(RehideEffect::armTimer(addSeconds(now, std::max(policy.delay, 0.75))));
}

Target RehideStateMachine::toggleWhileTransitioning(const State::Transitioning& current,
                                                    const std::set<Section>& sections,
                                                    RevealReason reason) {
    const Target::Reveal* target = current.target.asReveal();
    const Target::Reveal* queued = queuedReveal(current);

    // A reveal of no sections is under way, so there is nothing to toggle away yet. The request is
    // queued as a reveal, unless it names no sections or a reveal with sections already waits;
    // then the toggle turns into a conceal.
    if (target && target->sections.empty()) {
        if (sections.empty() || (queued && !queued->sections.empty())) return Target::conceal();
        return Target::reveal(sections, reason);
    }

    // What will be out once the current transition and the queue have run.
    const Sections coming = queued ? queued->sections : target ? target->sections : Sections{};
    // With Hidden on its way out, toggling Hidden queues a conceal, and so does a click for any
    // other section. A hotkey for Always Hidden passes this test and queues a reveal instead.
    if (!coming.empty() && (isSubset(sections, coming) || reason == RevealReason::click))
        return Target::conceal();

    // Sections shown by displayPolicy stay out: the toggle adds to them, while for other reasons
    // the queued set is just the requested one.
    if (target && target->reason == RevealReason::displayPolicy)
        return Target::reveal(unite(target->sections, sections), reason);
    return Target::reveal(sections, reason);
}

std::vector<RehideEffect> RehideStateMachine::handle(const RehideEvent& event, Instant now) {
    // A list holding the none effect, not an empty list, so callers can count on at least one
    // entry.
    const Effects nothing = just(RehideEffect::none());

    // Only a reveal or a toggle leads out of the concealed state, and both do the same here. An
    // empty set is accepted too and starts a transition that nothingCameOut can end.
    if (state.isConcealed()) {
        if (auto* e = std::get_if<RehideEvent::RevealRequested>(&event.value)) {
            state = State::transitioning(Target::reveal(e->sections, e->reason));
            return just(RehideEffect::reveal(e->sections));
        }
        if (auto* e = std::get_if<RehideEvent::ToggleRequested>(&event.value)) {
            state = State::transitioning(Target::reveal(e->sections, e->reason));
            return just(RehideEffect::reveal(e->sections));
        }
        return nothing;
    }

    if (auto* revealed = std::get_if<State::Revealed>(&state.value)) {
        // Copies, because assigning state destroys the Revealed value that the pointer refers to,
        // while the branches below still use its sections and reason.
        const Sections V = revealed->sections;
        const RevealReason v = revealed->reason;
        auto concealNow = [&] {
            state = State::transitioning(Target::conceal());
            return cancelThen(RehideEffect::conceal());
        };

        return std::visit(
            [&](const auto& e) -> Effects {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, RehideEvent::RevealRequested>) {
                    // A hover adds no sections to a reveal. If some are out it falls through and
                    // only restarts the timer; over an empty reveal it is ignored.
                    if (e.reason == RevealReason::hover && V.empty()) return nothing;
                    if (e.reason != RevealReason::hover && !isSubset(e.sections, V)) {
                        // The reveal effect carries the complete set, so what is already out must
                        // be included or it would be dropped.
                        const Sections all = unite(V, e.sections);
                        state = State::transitioning(Target::reveal(all, e.reason));
                        return cancelThen(RehideEffect::reveal(all));
                    }
                    // Nothing new to show: a stronger reason takes over a hover reveal, and the
                    // timer starts again either way.
                    const RevealReason kept = v == RevealReason::hover ? e.reason : v;
                    state = State::revealed(V, kept);
                    return settleEffects(kept, now, policy);
                } else if constexpr (std::is_same_v<E, RehideEvent::ToggleRequested>) {
                    const Sections& S = e.sections;
                    // The revealed set is empty, so every toggle would pass as growth or subset
                    // below; whether the request names sections decides between reveal and
                    // conceal.
                    if (V.empty()) {
                        if (S.empty()) return concealNow();
                        state = State::transitioning(Target::reveal(S, e.reason));
                        return cancelThen(RehideEffect::reveal(S));
                    }
                    // A click closes whatever is out, even when it asks for a section that is not.
                    if (isSubset(S, V) || e.reason == RevealReason::click) return concealNow();
                    // The set can grow in place when the request contains everything that is out,
                    // or when displayPolicy put it out. Nothing has to be hidden first.
                    if (v == RevealReason::displayPolicy || isSubset(V, S)) {
                        const Sections all = unite(V, S);
                        state = State::transitioning(Target::reveal(all, e.reason));
                        return cancelThen(RehideEffect::reveal(all));
                    }
                    // The request would drop something that is out, so the hide runs first and the
                    // reveal waits in the queue. With Hidden out, a hotkey toggle for Always
                    // Hidden conceals, and the settle step then reveals Always Hidden alone.
                    state = State::transitioning(Target::conceal(), Target::reveal(S, e.reason));
                    return cancelThen(RehideEffect::conceal());
                } else if constexpr (std::is_same_v<E, RehideEvent::Trigger>) {
                    if (triggerEnabled(e.trigger, policy)) return concealNow();
                    return nothing;
                } else if constexpr (std::is_same_v<E, RehideEvent::SectionsPutAway>) {
                    const Sections rest = subtract(V, e.sections);
                    // Those sections are already away, so the state is corrected without a
                    // transition or a timer change. If nothing would remain, the revealed set is
                    // left as it was.
                    if (intersects(e.sections, V) && !rest.empty()) state = State::revealed(rest, v);
                    return nothing;
                } else if constexpr (std::is_same_v<E, RehideEvent::NarrowRequested>) {
                    const Sections& S = e.sections;
                    // Subset and smaller size together mean a proper subset. An empty or equal set
                    // is ignored, so narrowing cannot serve as a conceal.
                    if (!S.empty() && isSubset(S, V) && S.size() < V.size()) {
                        state = State::transitioning(Target::reveal(S, e.reason));
                        return cancelThen(RehideEffect::narrow(S));
                    }
                    return nothing;
                } else if constexpr (std::is_same_v<E, RehideEvent::ConcealRequested>) {
                    return concealNow();
                } else if constexpr (std::is_same_v<E, RehideEvent::PointerReturned>) {
                    // The state stays revealed; the countdown starts again with pointerLeft or
                    // another reveal request.
                    return just(RehideEffect::cancelTimer());
                } else if constexpr (std::is_same_v<E, RehideEvent::PointerLeft>) {
                    if (!policy.autoRehide) return nothing;
                    // Reveals by hover or displayPolicy wait at most 1 s once the pointer has
                    // left. A delay of 5 gives 1 s for hover but 5 s for click. The 0.75 s minimum
                    // of settleEffects does not apply here, so a delay of 0 is due at once.
                    const bool weak = v == RevealReason::hover || v == RevealReason::displayPolicy;
                    const double d = policy.delay > 1.0 && weak ? 1.0 : policy.delay;
                    return just(RehideEffect::armTimer(addSeconds(now, d)));
                } else {
                    return nothing;  // transitionSettled, nothingCameOut
                }
            },
            event.value);
    }

    // A reference, so writes to target and queued below change the state itself. Assigning state
    // as a whole ends the life of this object and of the pointers taken from it.
    auto& current = std::get<State::Transitioning>(state.value);

    if (std::holds_alternative<RehideEvent::TransitionSettled>(event.value)) {
        const Target::Reveal* target = current.target.asReveal();
        const Target::Reveal* queued = queuedReveal(current);
        if (!target) {
            if (!queued) {
                state = State::concealed();
                return nothing;
            }
            // Copied before state is replaced, since the effect still needs the sections
            // afterwards.
            const Target::Reveal next = *queued;
            state = State::transitioning(Target::reveal(next.sections, next.reason));
            return just(RehideEffect::reveal(next.sections));
        }
        // Tests the queue itself, as the queued pointer is also null for a waiting conceal.
        if (!current.queued) {
            const Target::Reveal settled = *target;
            state = State::revealed(settled.sections, settled.reason);
            return settleEffects(settled.reason, now, policy);
        }
        if (!queued) {
            // No cancel is needed: the timer is not armed during a transition.
            state = State::transitioning(Target::conceal());
            return just(RehideEffect::conceal());
        }
        const Target::Reveal next = *queued;
        // A queued set that contains the current one can be revealed directly, as from Hidden to
        // Hidden plus Always Hidden.
        if (isSubset(target->sections, next.sections)) {
            state = State::transitioning(Target::reveal(next.sections, next.reason));
            return just(RehideEffect::reveal(next.sections));
        }
        // The queued reveal drops something that is out: put everything away first.
        state = State::transitioning(Target::conceal(), Target::reveal(next.sections, next.reason));
        return just(RehideEffect::conceal());
    }

    if (std::holds_alternative<RehideEvent::NothingCameOut>(event.value)) {
        const Target::Reveal* target = current.target.asReveal();
        // Only a reveal of no sections can end this way; for other targets the report is ignored
        // and the transition goes on.
        if (!target || !target->sections.empty()) return nothing;
        // Rewriting the target as a conceal lets the settle branch do the rest: it goes to
        // concealed, or starts the queued reveal if there is one.
        current.target = Target::conceal();
        return handle(RehideEvent::transitionSettled(), now);
    }

    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            const Target::Reveal* target = current.target.asReveal();
            const Target::Reveal* queued = queuedReveal(current);
            if constexpr (std::is_same_v<E, RehideEvent::RevealRequested>) {
                const Sections& S = e.sections;
                // A hover is the weakest request. It leaves a queued conceal alone, fills an empty
                // queue while a conceal runs, and otherwise can only enlarge a queued reveal that
                // has no sections, which keeps its own reason.
                if (e.reason == RevealReason::hover) {
                    if (current.queued && current.queued->isConceal()) return;
                    if (!target && !current.queued) {
                        current.queued = Target::reveal(S, RevealReason::hover);
                    } else if (target && !target->sections.empty() && queued &&
                               queued->sections.empty() && !isSubset(S, target->sections)) {
                        current.queued = Target::reveal(unite(target->sections, S), queued->reason);
                    }
                    return;
                }
                if (!target) {
                    // Reveals requested during a conceal add up, and the latest reason wins. A
                    // queued conceal gives way to the new request.
                    current.queued = Target::reveal(queued ? unite(queued->sections, S) : S, e.reason);
                    return;
                }
                const Sections coming = queued ? unite(target->sections, queued->sections)
                                               : target->sections;
                if (!isSubset(S, coming)) {
                    // Including the current target lets the settle step extend the reveal in
                    // place, where a smaller set would force a conceal first.
                    current.queued = Target::reveal(unite(coming, S), e.reason);
                } else if (target->reason == RevealReason::hover && !current.queued) {
                    // Nothing new to show, but the stronger reason replaces hover so that settling
                    // picks its timer by it.
                    current.target = Target::reveal(target->sections, e.reason);
                }
            } else if constexpr (std::is_same_v<E, RehideEvent::ToggleRequested>) {
                current.queued = toggleWhileTransitioning(current, e.sections, e.reason);
            } else if constexpr (std::is_same_v<E, RehideEvent::Trigger>) {
                // An enabled trigger also discards a queued reveal; the conceal runs once the
                // current transition settles.
                if (triggerEnabled(e.trigger, policy)) current.queued = Target::conceal();
            } else if constexpr (std::is_same_v<E, RehideEvent::ConcealRequested>) {
                current.queued = Target::conceal();
            } else if constexpr (std::is_same_v<E, RehideEvent::SectionsPutAway>) {
                // With an empty queue, the target shrinks to what is left, so settling does not
                // record sections that were put away. If none would be left, the target stays
                // unchanged.
                if (target && !current.queued && intersects(e.sections, target->sections)) {
                    Sections rest = subtract(target->sections, e.sections);
                    if (!rest.empty()) current.target = Target::reveal(std::move(rest), target->reason);
                }
            }
            // narrowRequested, pointerReturned, pointerLeft: nothing during a transition.
        },
        event.value);
    return nothing;
}

} // namespace trelis
