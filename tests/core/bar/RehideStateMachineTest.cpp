/*
 * Drives the rehide state machine, mostly through tables of state, policy and event, and checks
 * the next state together with the effects handed back to the caller. A reveal or conceal first
 * becomes a transition; requests arriving meanwhile change its target or its one queued follow-up,
 * and transitionSettled then starts that follow-up or lands in a resting state. Timers are armed
 * on landing, and re-armed or cancelled while revealed. A final sweep crosses states with events
 * to check the shape of the effect lists.
 */
#include "core/bar/RehideStateMachine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace trelis {

namespace {

using State = RehideStateMachine::State;
using Target = State::Target;
using Effects = std::vector<RehideEffect>;
using Ev = RehideEvent;
using Fx = RehideEffect;
using R = RevealReason;

// A fixed instant passed to handle() as the current time, so armed timers can be compared exactly.
const Instant now = JSONCoding::instantFromReferenceSeconds(800'000'000);

Instant at(double seconds) { return now + ReferenceDateClock::duration(seconds); }

// Short names for the section sets: E is empty, H and A do not overlap, and HA covers both.
const std::set<Section> E{};
const std::set<Section> H{Section::hidden};
const std::set<Section> A{Section::alwaysHidden};
const std::set<Section> HA{Section::hidden, Section::alwaysHidden};

// Baseline policy; the ones below change one field each, so a different result can be traced to
// that field.
const RehidePolicy standard{.autoRehide = true, .delay = 5, .rehideOnClickElsewhere = true};
const RehidePolicy zeroDelay{.autoRehide = true, .delay = 0, .rehideOnClickElsewhere = true};
const RehidePolicy oneSecond{.autoRehide = true, .delay = 1, .rehideOnClickElsewhere = true};
const RehidePolicy halfSecond{.autoRehide = true, .delay = 0.5, .rehideOnClickElsewhere = true};
const RehidePolicy manual{.autoRehide = false, .delay = 5, .rehideOnClickElsewhere = true};
const RehidePolicy noClickRehide{.autoRehide = true, .delay = 5, .rehideOnClickElsewhere = false};

State concealed() { return State::concealed(); }
State revealed(std::set<Section> s, R r) { return State::revealed(std::move(s), r); }
// Leaving queued out builds a transition with nothing to run after it, which is not the same as
// one with a conceal queued.
State moving(Target target, std::optional<Target> queued = std::nullopt) {
    return State::transitioning(std::move(target), std::move(queued));
}
Target show(std::set<Section> s, R r) { return Target::reveal(std::move(s), r); }
Target hide() { return Target::conceal(); }

std::string sectionsText(const std::set<Section>& s) {
    std::string out = "{";
    for (Section x : s) {
        if (out.size() > 1) out += ",";
        out += x == Section::visible ? "V" : x == Section::hidden ? "H" : "A";
    }
    return out + "}";
}

std::string targetText(const Target& t) {
    if (auto* r = t.asReveal()) return "reveal(" + sectionsText(r->sections) + "," + std::string(toRaw(r->reason)) + ")";
    return "conceal";
}

// One step of the machine: where it starts, what it is given, and the state and full effect list
// expected. Effects are compared in order.
struct Row {
    const char* name;
    State from;
    RehidePolicy policy;
    RehideEvent event;
    State to;
    Effects effects;
};

void runRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RehideStateMachine machine(row.policy);
        // Written straight into the machine, which reaches a state in one step without replaying
        // the events that lead there. The machine is new for this row, so rows can be reordered.
        machine.state = row.from;
        const Effects effects = machine.handle(row.event, now);
        EXPECT_EQ(machine.state, row.to);
        EXPECT_EQ(effects, row.effects);
    }
}

} // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace nested in the type's own, so the two overloads sit between the unnamed blocks.
void PrintTo(const State& s, std::ostream* os) {
    if (s.isConcealed()) {
        *os << "concealed";
    } else if (auto* r = std::get_if<State::Revealed>(&s.value)) {
        *os << "revealed(" << sectionsText(r->sections) << "," << toRaw(r->reason) << ")";
    } else {
        // std::get throws on the wrong alternative, so concealed and revealed have to be ruled out
        // before this branch.
        auto& t = std::get<State::Transitioning>(s.value);
        *os << "transitioning(" << targetText(t.target) << ", "
            << (t.queued ? targetText(*t.queued) : std::string("absent")) << ")";
    }
}

void PrintTo(const RehideEffect& e, std::ostream* os) {
    std::visit(
        [&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            // The chain ends in a plain else that stands for cancelTimer, so a new effect type
            // needs a branch of its own before it.
            if constexpr (std::is_same_v<X, RehideEffect::Reveal>) *os << "reveal" << sectionsText(x.sections);
            else if constexpr (std::is_same_v<X, RehideEffect::Narrow>) *os << "narrow" << sectionsText(x.sections);
            else if constexpr (std::is_same_v<X, RehideEffect::ArmTimer>)
                *os << "armTimer(now+" << std::chrono::duration<double>(x.at - now).count() << "s)";
            else if constexpr (std::is_same_v<X, RehideEffect::None>) *os << "none";
            else if constexpr (std::is_same_v<X, RehideEffect::Conceal>) *os << "conceal";
            else *os << "cancelTimer";
        },
        e.value);
}

namespace {

// Doing nothing is spelled as a list with one None effect; an empty list would not compare equal.
const Effects none{Fx::none()};
// Timer first, so a pending delay is dropped before the conceal starts.
const Effects cancelConceal{Fx::cancelTimer(), Fx::conceal()};

TEST(RehideStateMachine, StartsConcealed) {
    RehideStateMachine machine(standard);
    EXPECT_TRUE(machine.state.isConcealed());
}

TEST(RehideStateMachine, FromConcealed) {
    // From rest, reveal and toggle are the two events that start something. An empty section set
    // still starts a transition when the reason is itemInBar.
    runRows({
        {"reveal", concealed(), standard, Ev::revealRequested(H, R::click), moving(show(H, R::click)), {Fx::reveal(H)}},
        {"toggle", concealed(), standard, Ev::toggleRequested(HA, R::hotkey), moving(show(HA, R::hotkey)), {Fx::reveal(HA)}},
        {"reveal of nothing for an item in the bar", concealed(), standard, Ev::revealRequested(E, R::itemInBar),
         moving(show(E, R::itemInBar)), {Fx::reveal(E)}},
        {"trigger", concealed(), standard, Ev::trigger(RehideTrigger::clickedElsewhere), concealed(), none},
        {"put away", concealed(), standard, Ev::sectionsPutAway(H), concealed(), none},
        {"narrow", concealed(), standard, Ev::narrowRequested(H, R::click), concealed(), none},
        {"conceal", concealed(), standard, Ev::concealRequested(), concealed(), none},
        {"settled", concealed(), standard, Ev::transitionSettled(), concealed(), none},
        {"pointer returned", concealed(), standard, Ev::pointerReturned(), concealed(), none},
        {"pointer left", concealed(), standard, Ev::pointerLeft(), concealed(), none},
        {"nothing came out", concealed(), standard, Ev::nothingCameOut(), concealed(), none},
    });
}

TEST(RehideStateMachine, RevealWhileRevealed) {
    // A wider request takes the union: H out plus A asked gives HA, and the timer is cancelled
    // because settling arms a new one. A request inside what is out moves nothing but arms the
    // timer again, and replaces the reason if the old one was hover. Hover itself does not widen:
    // HA asked over H leaves H. The last row yields none, since a hotkey reveal with zero delay
    // arms no timer on settling either.
    runRows({
        {"hover over an empty reveal", revealed(E, R::itemInBar), standard, Ev::revealRequested(H, R::hover),
         revealed(E, R::itemInBar), none},
        {"adds sections", revealed(H, R::click), standard, Ev::revealRequested(A, R::hotkey),
         moving(show(HA, R::hotkey)), {Fx::cancelTimer(), Fx::reveal(HA)}},
        {"stronger reason takes over a hover reveal", revealed(H, R::hover), standard,
         Ev::revealRequested(H, R::click), revealed(H, R::click), {Fx::armTimer(at(5))}},
        {"hover never widens", revealed(H, R::click), standard, Ev::revealRequested(HA, R::hover),
         revealed(H, R::click), {Fx::armTimer(at(5))}},
        {"nothing new keeps a non-hover reason", revealed(HA, R::click), standard,
         Ev::revealRequested(H, R::hotkey), revealed(HA, R::click), {Fx::armTimer(at(5))}},
        {"nothing new re-arms through the settle rules", revealed(H, R::hover), zeroDelay,
         Ev::revealRequested(H, R::hotkey), revealed(H, R::hotkey), none},
    });
}

TEST(RehideStateMachine, ToggleWhileRevealed) {
    // Toggle puts away when the asked sections are already out, as H within HA, or when nothing is
    // out and nothing asked; a click over H asking for A conceals too. A hotkey widens if the
    // current reveal came from displayPolicy or the request covers what is out. In the last row
    // neither holds: A does not cover H, so H is concealed first and show(A) waits in the queue.
    runRows({
        {"nothing out, nothing asked", revealed(E, R::itemInBar), standard, Ev::toggleRequested(E, R::click),
         moving(hide()), cancelConceal},
        {"nothing out", revealed(E, R::itemInBar), standard, Ev::toggleRequested(H, R::hotkey),
         moving(show(H, R::hotkey)), {Fx::cancelTimer(), Fx::reveal(H)}},
        {"sections already out", revealed(HA, R::hotkey), standard, Ev::toggleRequested(H, R::hotkey),
         moving(hide()), cancelConceal},
        {"a click always conceals", revealed(H, R::hotkey), standard, Ev::toggleRequested(A, R::click),
         moving(hide()), cancelConceal},
        {"widens a policy reveal", revealed(H, R::displayPolicy), standard, Ev::toggleRequested(A, R::hotkey),
         moving(show(HA, R::hotkey)), {Fx::cancelTimer(), Fx::reveal(HA)}},
        {"widens when it covers what is out", revealed(H, R::hotkey), standard, Ev::toggleRequested(HA, R::statusItem),
         moving(show(HA, R::statusItem)), {Fx::cancelTimer(), Fx::reveal(HA)}},
        {"other sections conceal first", revealed(H, R::hotkey), standard, Ev::toggleRequested(A, R::hotkey),
         moving(hide(), show(A, R::hotkey)), cancelConceal},
    });
}

TEST(RehideStateMachine, TriggersWhileRevealed) {
    const State out = revealed(H, R::click);
    // Two switches are at work: delayExpired and pointerLeftBand obey autoRehide, clickedElsewhere
    // obeys rehideOnClickElsewhere. The manual policy turns off just the first, so a click
    // elsewhere still conceals.
    runRows({
        {"click elsewhere", out, standard, Ev::trigger(RehideTrigger::clickedElsewhere), moving(hide()), cancelConceal},
        {"delay expired", out, standard, Ev::trigger(RehideTrigger::delayExpired), moving(hide()), cancelConceal},
        {"pointer left the band", out, standard, Ev::trigger(RehideTrigger::pointerLeftBand), moving(hide()), cancelConceal},
        {"click elsewhere switched off", out, noClickRehide, Ev::trigger(RehideTrigger::clickedElsewhere), out, none},
        {"delay expired without auto-rehide", out, manual, Ev::trigger(RehideTrigger::delayExpired), out, none},
        {"band left without auto-rehide", out, manual, Ev::trigger(RehideTrigger::pointerLeftBand), out, none},
        {"click elsewhere without auto-rehide", out, manual, Ev::trigger(RehideTrigger::clickedElsewhere),
         moving(hide()), cancelConceal},
    });
}

TEST(RehideStateMachine, OtherEventsWhileRevealed) {
    // sectionsPutAway subtracts quietly: HA less A leaves H with its reason and no effect, but a
    // subtraction that would leave nothing is ignored. narrowRequested acts on a non-empty, proper
    // part of what is out, takes the new reason and goes through a transition. pointerReturned
    // cancels the timer and changes no state.
    runRows({
        {"part put away", revealed(HA, R::hotkey), standard, Ev::sectionsPutAway(A), revealed(H, R::hotkey), none},
        {"all put away", revealed(HA, R::hotkey), standard, Ev::sectionsPutAway(HA), revealed(HA, R::hotkey), none},
        {"other section put away", revealed(H, R::hotkey), standard, Ev::sectionsPutAway(A), revealed(H, R::hotkey), none},
        {"narrow", revealed(HA, R::hotkey), standard, Ev::narrowRequested(H, R::click),
         moving(show(H, R::click)), {Fx::cancelTimer(), Fx::narrow(H)}},
        {"narrow to the same", revealed(HA, R::hotkey), standard, Ev::narrowRequested(HA, R::click),
         revealed(HA, R::hotkey), none},
        {"narrow to nothing", revealed(HA, R::hotkey), standard, Ev::narrowRequested(E, R::click),
         revealed(HA, R::hotkey), none},
        {"narrow to what is not out", revealed(H, R::hotkey), standard, Ev::narrowRequested(A, R::click),
         revealed(H, R::hotkey), none},
        {"conceal", revealed(H, R::hotkey), standard, Ev::concealRequested(), moving(hide()), cancelConceal},
        {"pointer returned", revealed(H, R::hover), standard, Ev::pointerReturned(), revealed(H, R::hover),
         {Fx::cancelTimer()}},
        {"settled", revealed(H, R::hover), standard, Ev::transitionSettled(), revealed(H, R::hover), none},
        {"nothing came out", revealed(H, R::hover), standard, Ev::nothingCameOut(), revealed(H, R::hover), none},
    });
}

TEST(RehideStateMachine, PointerLeftWhileRevealed) {
    // Hover and displayPolicy reveals wait at most one second after the pointer leaves: min(5, 1)
    // = 1, and a zero delay fires at now. Hotkey and click keep the full delay. The 0.75 floor
    // used on settling does not apply here, so 0.5 stays 0.5.
    runRows({
        {"hover, long delay", revealed(H, R::hover), standard, Ev::pointerLeft(), revealed(H, R::hover),
         {Fx::armTimer(at(1))}},
        {"policy, long delay", revealed(H, R::displayPolicy), standard, Ev::pointerLeft(),
         revealed(H, R::displayPolicy), {Fx::armTimer(at(1))}},
        {"hotkey, long delay", revealed(H, R::hotkey), standard, Ev::pointerLeft(), revealed(H, R::hotkey),
         {Fx::armTimer(at(5))}},
        {"hover, delay of one second", revealed(H, R::hover), oneSecond, Ev::pointerLeft(), revealed(H, R::hover),
         {Fx::armTimer(at(1))}},
        {"click, delay of one second", revealed(H, R::click), oneSecond, Ev::pointerLeft(), revealed(H, R::click),
         {Fx::armTimer(at(1))}},
        {"hover, no delay", revealed(H, R::hover), zeroDelay, Ev::pointerLeft(), revealed(H, R::hover),
         {Fx::armTimer(now)}},
        {"no floor here", revealed(H, R::hotkey), halfSecond, Ev::pointerLeft(), revealed(H, R::hotkey),
         {Fx::armTimer(at(0.5))}},
        {"without auto-rehide", revealed(H, R::hover), manual, Ev::pointerLeft(), revealed(H, R::hover), none},
    });
}

TEST(RehideStateMachine, RevealDuringTransition) {
    // Nothing is started mid-transition, so the effects are none while target or queue change. A
    // request beyond the target queues the union: H coming out plus A gives show(HA). After a
    // conceal it joins the queued reveal instead. A request within the target replaces a hover
    // reason on the target itself, but not when a conceal is queued; within the queue it changes
    // nothing, reason included.
    runRows({
        {"after a conceal", moving(hide()), standard, Ev::revealRequested(H, R::click),
         moving(hide(), show(H, R::click)), none},
        {"replaces a queued conceal", moving(hide(), hide()), standard, Ev::revealRequested(H, R::click),
         moving(hide(), show(H, R::click)), none},
        {"joins a queued reveal", moving(hide(), show(A, R::hotkey)), standard, Ev::revealRequested(H, R::click),
         moving(hide(), show(HA, R::click)), none},
        {"beyond the target", moving(show(H, R::hotkey)), standard, Ev::revealRequested(A, R::click),
         moving(show(H, R::hotkey), show(HA, R::click)), none},
        {"beyond the target replaces a queued conceal", moving(show(H, R::hotkey), hide()), standard,
         Ev::revealRequested(A, R::click), moving(show(H, R::hotkey), show(HA, R::click)), none},
        {"beyond target and queue", moving(show(H, R::hotkey), show(E, R::itemInBar)), standard,
         Ev::revealRequested(A, R::click), moving(show(H, R::hotkey), show(HA, R::click)), none},
        {"within the queue", moving(show(H, R::hotkey), show(A, R::statusItem)), standard,
         Ev::revealRequested(A, R::click), moving(show(H, R::hotkey), show(A, R::statusItem)), none},
        {"takes over a hover target", moving(show(H, R::hover)), standard, Ev::revealRequested(H, R::click),
         moving(show(H, R::click)), none},
        {"keeps a queued conceal", moving(show(H, R::hover), hide()), standard, Ev::revealRequested(H, R::click),
         moving(show(H, R::hover), hide()), none},
        {"nothing new", moving(show(H, R::hotkey)), standard, Ev::revealRequested(H, R::click),
         moving(show(H, R::hotkey)), none},
    });
}

TEST(RehideStateMachine, HoverDuringTransition) {
    // Hover gets a place in the queue in two cases: after a conceal with nothing queued, or by
    // filling an empty queued reveal behind a target that shows something. In the second the queue
    // becomes target plus request, HA, and keeps its itemInBar reason. A queued conceal, a queued
    // reveal with sections or an empty target leaves the hover without effect.
    runRows({
        {"a conceal is queued", moving(show(H, R::click), hide()), standard, Ev::revealRequested(A, R::hover),
         moving(show(H, R::click), hide()), none},
        {"after a conceal", moving(hide()), standard, Ev::revealRequested(H, R::hover),
         moving(hide(), show(H, R::hover)), none},
        {"widens an empty queued reveal", moving(show(H, R::click), show(E, R::itemInBar)), standard,
         Ev::revealRequested(A, R::hover), moving(show(H, R::click), show(HA, R::itemInBar)), none},
        {"within the target", moving(show(H, R::click), show(E, R::itemInBar)), standard,
         Ev::revealRequested(H, R::hover), moving(show(H, R::click), show(E, R::itemInBar)), none},
        {"nothing queued", moving(show(H, R::click)), standard, Ev::revealRequested(A, R::hover),
         moving(show(H, R::click)), none},
        {"reveal queued after a conceal", moving(hide(), show(H, R::click)), standard,
         Ev::revealRequested(A, R::hover), moving(hide(), show(H, R::click)), none},
        {"empty target", moving(show(E, R::itemInBar), show(E, R::click)), standard,
         Ev::revealRequested(A, R::hover), moving(show(E, R::itemInBar), show(E, R::click)), none},
    });
}

TEST(RehideStateMachine, ToggleDuringTransition) {
    // What counts as out is a queued reveal with sections, otherwise the target. Toggling A while
    // A is queued therefore queues a conceal, although H is the target. Behind an empty target, a
    // queued reveal is called off even when other sections are asked for. In the "other sections"
    // row the queue gets show(A) alone, not the union, so settling conceals H before showing A.
    runRows({
        {"empty target, nothing asked", moving(show(E, R::itemInBar)), standard, Ev::toggleRequested(E, R::hotkey),
         moving(show(E, R::itemInBar), hide()), none},
        {"empty target, reveal queued", moving(show(E, R::itemInBar), show(H, R::click)), standard,
         Ev::toggleRequested(A, R::hotkey), moving(show(E, R::itemInBar), hide()), none},
        {"empty target", moving(show(E, R::itemInBar)), standard, Ev::toggleRequested(H, R::hotkey),
         moving(show(E, R::itemInBar), show(H, R::hotkey)), none},
        {"what is coming out", moving(show(H, R::hotkey)), standard, Ev::toggleRequested(H, R::hotkey),
         moving(show(H, R::hotkey), hide()), none},
        {"a click puts it away", moving(show(H, R::hotkey)), standard, Ev::toggleRequested(A, R::click),
         moving(show(H, R::hotkey), hide()), none},
        {"the queue counts over the target", moving(show(H, R::hotkey), show(A, R::hotkey)), standard,
         Ev::toggleRequested(A, R::hotkey), moving(show(H, R::hotkey), hide()), none},
        {"an empty queue never conceals", moving(show(H, R::hotkey), show(E, R::itemInBar)), standard,
         Ev::toggleRequested(H, R::click), moving(show(H, R::hotkey), show(H, R::click)), none},
        {"widens a policy target", moving(show(H, R::displayPolicy)), standard, Ev::toggleRequested(A, R::hotkey),
         moving(show(H, R::displayPolicy), show(HA, R::hotkey)), none},
        {"other sections", moving(show(H, R::hotkey)), standard, Ev::toggleRequested(A, R::hotkey),
         moving(show(H, R::hotkey), show(A, R::hotkey)), none},
        {"during a conceal", moving(hide()), standard, Ev::toggleRequested(H, R::click),
         moving(hide(), show(H, R::click)), none},
        {"during a conceal with a reveal queued", moving(hide(), show(H, R::hotkey)), standard,
         Ev::toggleRequested(H, R::hotkey), moving(hide(), hide()), none},
    });
}

TEST(RehideStateMachine, OtherEventsDuringTransition) {
    const State t = moving(show(HA, R::hotkey));
    // A trigger that the policy allows queues a conceal rather than starting one. sectionsPutAway
    // may shrink the target, HA less A to H, but not with something queued and not down to
    // nothing. Narrowing and pointer events are ignored here.
    runRows({
        {"trigger", t, standard, Ev::trigger(RehideTrigger::delayExpired), moving(show(HA, R::hotkey), hide()), none},
        {"trigger switched off", t, manual, Ev::trigger(RehideTrigger::pointerLeftBand), t, none},
        {"click elsewhere switched off", t, noClickRehide, Ev::trigger(RehideTrigger::clickedElsewhere), t, none},
        {"conceal replaces a queued reveal", moving(show(H, R::hotkey), show(HA, R::click)), standard,
         Ev::concealRequested(), moving(show(H, R::hotkey), hide()), none},
        {"put away shrinks the target", t, standard, Ev::sectionsPutAway(A), moving(show(H, R::hotkey)), none},
        {"put away with a queue", moving(show(HA, R::hotkey), hide()), standard, Ev::sectionsPutAway(A),
         moving(show(HA, R::hotkey), hide()), none},
        {"put away everything", moving(show(H, R::hotkey)), standard, Ev::sectionsPutAway(H),
         moving(show(H, R::hotkey)), none},
        {"put away during a conceal", moving(hide()), standard, Ev::sectionsPutAway(H), moving(hide()), none},
        {"narrow", t, standard, Ev::narrowRequested(H, R::click), t, none},
        {"pointer returned", t, standard, Ev::pointerReturned(), t, none},
        {"pointer left", t, standard, Ev::pointerLeft(), t, none},
    });
}

TEST(RehideStateMachine, TransitionSettles) {
    // With nothing queued the target becomes the resting state, and a reveal arms the timer, 5
    // seconds under standard. A queued reveal that covers what came out starts directly. show(A)
    // after H does not cover it, so a conceal is put in front and show(A) stays queued, to be
    // picked up as in the third row. A conceal after a conceal collapses into concealed.
    runRows({
        {"conceal", moving(hide()), standard, Ev::transitionSettled(), concealed(), none},
        {"conceal, conceal queued", moving(hide(), hide()), standard, Ev::transitionSettled(), concealed(), none},
        {"conceal, reveal queued", moving(hide(), show(A, R::hotkey)), standard, Ev::transitionSettled(),
         moving(show(A, R::hotkey)), {Fx::reveal(A)}},
        {"reveal", moving(show(H, R::click)), standard, Ev::transitionSettled(), revealed(H, R::click),
         {Fx::armTimer(at(5))}},
        {"reveal, conceal queued", moving(show(H, R::click), hide()), standard, Ev::transitionSettled(),
         moving(hide()), {Fx::conceal()}},
        {"reveal, wider reveal queued", moving(show(H, R::click), show(HA, R::hotkey)), standard,
         Ev::transitionSettled(), moving(show(HA, R::hotkey)), {Fx::reveal(HA)}},
        {"reveal, other reveal queued", moving(show(H, R::click), show(A, R::hotkey)), standard,
         Ev::transitionSettled(), moving(hide(), show(A, R::hotkey)), {Fx::conceal()}},
        {"reveal of nothing", moving(show(E, R::itemInBar)), standard, Ev::transitionSettled(),
         revealed(E, R::itemInBar), {Fx::armTimer(at(5))}},
    });
}

TEST(RehideStateMachine, SettleEffects) {
    // How long a settled reveal stays depends on its reason. With zero delay a hotkey reveal gets
    // no timer, itemInBar gets 4 seconds and click 0.75. A delay of 0.5 is raised to 0.75, while 5
    // stays 5. Without autoRehide no timer is armed.
    runRows({
        {"hotkey without delay", moving(show(H, R::hotkey)), zeroDelay, Ev::transitionSettled(),
         revealed(H, R::hotkey), none},
        {"item in bar without delay", moving(show(E, R::itemInBar)), zeroDelay, Ev::transitionSettled(),
         revealed(E, R::itemInBar), {Fx::armTimer(at(4))}},
        {"click without delay gets the floor", moving(show(H, R::click)), zeroDelay, Ev::transitionSettled(),
         revealed(H, R::click), {Fx::armTimer(at(0.75))}},
        {"short delay gets the floor", moving(show(H, R::hotkey)), halfSecond, Ev::transitionSettled(),
         revealed(H, R::hotkey), {Fx::armTimer(at(0.75))}},
        {"item in bar with a delay", moving(show(H, R::itemInBar)), standard, Ev::transitionSettled(),
         revealed(H, R::itemInBar), {Fx::armTimer(at(5))}},
        {"no auto-rehide", moving(show(H, R::itemInBar)), manual, Ev::transitionSettled(),
         revealed(H, R::itemInBar), none},
    });
}

TEST(RehideStateMachine, NothingCameOut) {
    // The event counts when the target is an empty reveal: the machine goes straight on to a
    // queued reveal or rests as concealed. A queued conceal is dropped, as nothing is out to put
    // away. For a reveal with sections or a conceal the event is ignored and the transition goes
    // on.
    runRows({
        {"empty reveal, nothing queued", moving(show(E, R::itemInBar)), standard, Ev::nothingCameOut(), concealed(), none},
        {"empty reveal, reveal queued", moving(show(E, R::itemInBar), show(H, R::click)), standard,
         Ev::nothingCameOut(), moving(show(H, R::click)), {Fx::reveal(H)}},
        {"empty reveal, conceal queued", moving(show(E, R::itemInBar), hide()), standard, Ev::nothingCameOut(),
         concealed(), none},
        {"a real reveal", moving(show(H, R::click)), standard, Ev::nothingCameOut(), moving(show(H, R::click)), none},
        {"a conceal", moving(hide()), standard, Ev::nothingCameOut(), moving(hide()), none},
    });
}

// Follows one machine across three events, where the tables check single steps, to show that the
// queue left by one call is picked up by the next.
TEST(RehideStateMachine, ConcealDuringRevealRunsAfterIt) {
    RehideStateMachine machine(standard);
    machine.state = moving(show(H, R::hotkey));
    EXPECT_EQ(machine.handle(Ev::concealRequested(), now), none);
    // Settling ends the reveal and starts the queued conceal; no cancelTimer comes with it,
    // because no timer has been armed on this path.
    EXPECT_EQ(machine.handle(Ev::transitionSettled(), now), Effects{Fx::conceal()});
    EXPECT_EQ(machine.state, moving(hide()));
    EXPECT_EQ(machine.handle(Ev::transitionSettled(), now), none);
    EXPECT_TRUE(machine.state.isConcealed());
}

TEST(RehideStateMachine, NewPolicyTakesEffectWithTheNextEvent) {
    RehideStateMachine machine(standard);
    machine.state = revealed(H, R::hotkey);
    // Assigning the policy does not change the state; the next handle() call goes by it, and with
    // autoRehide off delayExpired is ignored.
    machine.policy = manual;
    EXPECT_EQ(machine.state, revealed(H, R::hotkey));
    EXPECT_EQ(machine.handle(Ev::trigger(RehideTrigger::delayExpired), now), none);
}

TEST(RehideStateMachine, AbsurdDelayDoesNotOverflowTheClock) {
    RehideStateMachine machine({.autoRehide = true, .delay = 1e300, .rehideOnClickElsewhere = true});
    machine.state = moving(show(H, R::click));
    const Effects effects = machine.handle(Ev::transitionSettled(), now);
    ASSERT_EQ(effects.size(), 1u);
    const auto* arm = std::get_if<RehideEffect::ArmTimer>(&effects[0].value);
    // Fatal on purpose: the next line dereferences arm, which is null if the effect is something
    // else.
    ASSERT_NE(arm, nullptr);
    // No exact instant is asserted, just that the timer lies ahead of now despite the huge delay.
    EXPECT_GT(arm->at, now);
}

// Every state against every event: one or two effects, and a pair is always cancelTimer first,
// followed by a transition; timer effects only where the machine's lifecycle allows them.
TEST(RehideStateMachine, EffectListsKeepTheirShape) {
    // Covers rest, reveals with and without sections, and transitions both ways with nothing, a
    // conceal or a reveal queued behind them.
    const std::vector<State> states = {
        concealed(), revealed(E, R::itemInBar), revealed(H, R::hover), revealed(HA, R::displayPolicy),
        moving(hide()), moving(hide(), hide()), moving(hide(), show(A, R::click)),
        moving(show(E, R::itemInBar)), moving(show(H, R::hover), show(E, R::click)),
        moving(show(HA, R::hotkey), hide()), moving(show(H, R::displayPolicy), show(A, R::hotkey)),
    };
    std::vector<RehideEvent> events;
    // Four sets times nine reasons times three requests, plus one sectionsPutAway per set, give
    // 112 events; the eight added below make 120.
    for (const auto& s : {E, H, A, HA}) {
        for (R r : {R::hover, R::displayPolicy, R::click, R::doubleClick, R::hotkey, R::statusItem,
                    R::settingsPreview, R::barDrag, R::itemInBar}) {
            events.push_back(Ev::revealRequested(s, r));
            events.push_back(Ev::toggleRequested(s, r));
            events.push_back(Ev::narrowRequested(s, r));
        }
        events.push_back(Ev::sectionsPutAway(s));
    }
    for (auto t : {RehideTrigger::delayExpired, RehideTrigger::clickedElsewhere, RehideTrigger::pointerLeftBand})
        events.push_back(Ev::trigger(t));
    for (auto e : {Ev::concealRequested(), Ev::transitionSettled(), Ev::pointerReturned(), Ev::pointerLeft(),
                   Ev::nothingCameOut()})
        events.push_back(e);

    // Four policies, eleven states and 120 events make 5280 steps, each on a fresh machine so that
    // no step inherits a queue from the last.
    for (const auto& policy : {standard, zeroDelay, manual, noClickRehide}) {
        for (const State& from : states) {
            for (const RehideEvent& event : events) {
                RehideStateMachine machine(policy);
                machine.state = from;
                const Effects effects = machine.handle(event, now);
                ASSERT_GE(effects.size(), 1u);
                ASSERT_LE(effects.size(), 2u);
                // Read from the starting state, because handle() may already have moved
                // machine.state on.
                const bool wasRevealed = std::holds_alternative<State::Revealed>(from.value);
                for (const auto& e : effects) {
                    const bool timer = std::holds_alternative<RehideEffect::ArmTimer>(e.value) ||
                                       std::holds_alternative<RehideEffect::CancelTimer>(e.value);
                    const bool settling = std::holds_alternative<RehideEvent::TransitionSettled>(event.value) ||
                                          std::holds_alternative<RehideEvent::NothingCameOut>(event.value);
                    if (timer) {
                        // A timer effect is allowed when the step began revealed or when the event
                        // settles a transition; a request arriving while concealed or
                        // mid-transition must leave the timer alone.
                        EXPECT_TRUE(wasRevealed || settling);
                    }
                }
                if (effects.size() == 2) {
                    // A lone effect is not held to this order: settling into a queued conceal
                    // returns conceal by itself.
                    EXPECT_TRUE(std::holds_alternative<RehideEffect::CancelTimer>(effects[0].value));
                    const auto& second = effects[1].value;
                    EXPECT_TRUE(std::holds_alternative<RehideEffect::Reveal>(second) ||
                                std::holds_alternative<RehideEffect::Narrow>(second) ||
                                std::holds_alternative<RehideEffect::Conceal>(second));
                }
            }
        }
    }
}

} // namespace

} // namespace trelis
