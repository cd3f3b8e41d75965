/*
 * Renders rehide states and effect lists as single-line text. The overloads build on each other: a
 * state describes its targets, and these describe their section sets and append the raw reason.
 */
#include "core/bar/RehideText.h"

#include <algorithm>
#include <cstdio>

namespace trelis {

namespace {

std::string describe(const RehideStateMachine::State::Target& target) {
    if (const auto* reveal = target.asReveal())
        return "reveal(" + describe(reveal->sections) + ", " + std::string(toRaw(reveal->reason)) + ")";
    return "conceal";
}

} // namespace

std::string describe(const std::set<Section>& sections) {
    std::vector<std::string> names;
    for (auto section : sections) names.emplace_back(toRaw(section));
    // Sorting by name makes the text independent of the order in which the sections are declared.
    std::ranges::sort(names);
    std::string text = "[";
    // Names a and b give ["a", "b"], and an empty set gives [].
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
    return text + "]";
}

std::string describe(const RehideStateMachine::State& state) {
    using State = RehideStateMachine::State;
    if (const auto* revealed = std::get_if<State::Revealed>(&state.value))
        return "revealed(" + describe(revealed->sections) + ", " + std::string(toRaw(revealed->reason)) + ")";
    // The queue is printed even when empty, as "none", which keeps it distinct from a queued
    // "conceal".
    if (const auto* moving = std::get_if<State::Transitioning>(&state.value))
        return "transitioning(" + describe(moving->target) +
               ", queued: " + (moving->queued ? describe(*moving->queued) : std::string("none")) + ")";
    return "concealed";
}

std::string describe(const std::vector<RehideEffect>& effects, Instant now) {
    std::string text = "[";
    bool first = true;
    for (const auto& effect : effects) {
        if (!first) text += ", ";
        first = false;
        std::visit(
            [&](const auto& value) {
                using E = std::decay_t<decltype(value)>;
                // The last branch takes whatever the tests before it leave, which is CancelTimer
                // alone; a new effect type needs its own test or it would print as cancelTimer.
                if constexpr (std::is_same_v<E, RehideEffect::Reveal>) text += "reveal(" + describe(value.sections) + ")";
                else if constexpr (std::is_same_v<E, RehideEffect::Narrow>)
                    text += "narrow(" + describe(value.sections) + ")";
                else if constexpr (std::is_same_v<E, RehideEffect::ArmTimer>) {
                    char delay[32];
                    // The absolute time is shown relative to now, with its sign: a timer 0.75 s
                    // ahead reads armTimer(+0.75s), and one already due shows a minus.
                    std::snprintf(delay, sizeof delay, "%+.2fs", std::chrono::duration<double>(value.at - now).count());
                    text += std::string("armTimer(") + delay + ")";
                } else if constexpr (std::is_same_v<E, RehideEffect::None>) text += "none";
                else if constexpr (std::is_same_v<E, RehideEffect::Conceal>) text += "conceal";
                else text += "cancelTimer";
            },
            effect.value);
    }
    return text + "]";
}

} // namespace trelis
