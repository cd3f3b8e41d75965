#pragma once

// The one place that decides what reveal requests, toggles, rehide triggers, pointer reports and
// the end of a transition mean for the hidden sections. A pure value: the reveal control owns the
// only instance, feeds it events with the current wall-clock time and carries out the returned
// effects in order. The machine itself never shows, hides or times anything.

#include "core/model/JSONTypes.h"
#include "core/model/Section.h"

#include <optional>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

namespace trelis {

// Why a reveal was asked for. Declared order matters to nobody but is kept as listed.
enum class RevealReason {
    hover,
    displayPolicy,
    click,
    doubleClick,
    hotkey,
    statusItem,
    settingsPreview,
    barDrag,
    itemInBar,
};

// The case name, as log lines show it ("reveal(hotkey) — …").
std::string_view toRaw(RevealReason reason);

enum class RehideTrigger {
    delayExpired,
    clickedElsewhere,
    pointerLeftBand,
};

std::string_view toRaw(RehideTrigger trigger);

struct RehidePolicy {
    bool autoRehide = true;
    double delay = 0;  // seconds
    bool rehideOnClickElsewhere = true;
    bool operator==(const RehidePolicy&) const = default;
};

struct RehideEvent {
    struct RevealRequested {
        std::set<Section> sections;
        RevealReason reason;
        bool operator==(const RevealRequested&) const = default;
    };
    struct ToggleRequested {
        std::set<Section> sections;
        RevealReason reason;
        bool operator==(const ToggleRequested&) const = default;
    };
    struct Trigger {
        RehideTrigger trigger;
        bool operator==(const Trigger&) const = default;
    };
    struct SectionsPutAway {
        std::set<Section> sections;
        bool operator==(const SectionsPutAway&) const = default;
    };
    struct NarrowRequested {
        std::set<Section> sections;
        RevealReason reason;
        bool operator==(const NarrowRequested&) const = default;
    };
    struct ConcealRequested {
        bool operator==(const ConcealRequested&) const = default;
    };
    struct TransitionSettled {
        bool operator==(const TransitionSettled&) const = default;
    };
    struct PointerReturned {
        bool operator==(const PointerReturned&) const = default;
    };
    struct PointerLeft {
        bool operator==(const PointerLeft&) const = default;
    };
    struct NothingCameOut {
        bool operator==(const NothingCameOut&) const = default;
    };

    using Value = std::variant<RevealRequested, ToggleRequested, Trigger, SectionsPutAway,
                               NarrowRequested, ConcealRequested, TransitionSettled,
                               PointerReturned, PointerLeft, NothingCameOut>;
    Value value;
    bool operator==(const RehideEvent&) const = default;

    static RehideEvent revealRequested(std::set<Section> sections, RevealReason reason);
    static RehideEvent toggleRequested(std::set<Section> sections, RevealReason reason);
    static RehideEvent trigger(RehideTrigger trigger);
    static RehideEvent sectionsPutAway(std::set<Section> sections);
    static RehideEvent narrowRequested(std::set<Section> sections, RevealReason reason);
    static RehideEvent concealRequested();
    static RehideEvent transitionSettled();
    static RehideEvent pointerReturned();
    static RehideEvent pointerLeft();
    static RehideEvent nothingCameOut();
};

struct RehideEffect {
    // The complete set of sections that must be out afterwards.
    struct Reveal {
        std::set<Section> sections;
        bool operator==(const Reveal&) const = default;
    };
    struct Narrow {
        std::set<Section> sections;
        bool operator==(const Narrow&) const = default;
    };
    // Arm (or re-arm) the single rehide timer to fire at an absolute wall-clock date.
    struct ArmTimer {
        Instant at;
        bool operator==(const ArmTimer&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Conceal {
        bool operator==(const Conceal&) const = default;
    };
    struct CancelTimer {
        bool operator==(const CancelTimer&) const = default;
    };

    using Value = std::variant<Reveal, Narrow, ArmTimer, None, Conceal, CancelTimer>;
    Value value;
    bool operator==(const RehideEffect&) const = default;

    static RehideEffect reveal(std::set<Section> sections);
    static RehideEffect narrow(std::set<Section> sections);
    static RehideEffect armTimer(Instant at);
    static RehideEffect none();
    static RehideEffect conceal();
    static RehideEffect cancelTimer();
};

struct RehideStateMachine {
    struct State {
        // Where a transition is heading: reveal(S, r) or conceal.
        struct Target {
            struct Reveal {
                std::set<Section> sections;
                RevealReason reason;
                bool operator==(const Reveal&) const = default;
            };
            struct Conceal {
                bool operator==(const Conceal&) const = default;
            };
            std::variant<Reveal, Conceal> value;
            bool operator==(const Target&) const = default;

            static Target reveal(std::set<Section> sections, RevealReason reason);
            static Target conceal();
            const Reveal* asReveal() const { return std::get_if<Reveal>(&value); }
            bool isConceal() const { return std::holds_alternative<Conceal>(value); }
        };

        struct Transitioning {
            Target target;
            std::optional<Target> queued;  // starts when the current transition settles
            bool operator==(const Transitioning&) const = default;
        };
        struct Revealed {
            std::set<Section> sections;
            RevealReason reason;
            bool operator==(const Revealed&) const = default;
        };
        struct Concealed {
            bool operator==(const Concealed&) const = default;
        };

        std::variant<Transitioning, Revealed, Concealed> value;
        bool operator==(const State&) const = default;

        static State transitioning(Target target, std::optional<Target> queued = std::nullopt);
        static State revealed(std::set<Section> sections, RevealReason reason);
        static State concealed();
        bool isConcealed() const { return std::holds_alternative<Concealed>(value); }
    };

    State state = State::concealed();
    RehidePolicy policy;

    explicit RehideStateMachine(RehidePolicy policy) : policy(policy) {}
    bool operator==(const RehideStateMachine&) const = default;

    // Changes the state in place; the result holds one or two effects, to be carried out in order.
    std::vector<RehideEffect> handle(const RehideEvent& event,
                                     Instant now);

    // The effects of a reveal that has settled for reason `reason`.
    static std::vector<RehideEffect> settleEffects(RevealReason reason,
                                                   Instant now,
                                                   const RehidePolicy& policy);

    // The new queued target for a toggle that arrives while `current` is under way.
    static State::Target toggleWhileTransitioning(const State::Transitioning& current,
                                                  const std::set<Section>& sections,
                                                  RevealReason reason);
};

} // namespace trelis
