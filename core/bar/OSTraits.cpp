/*
 * Stores one answer per trait and limits how observation may change it: unknown can become true or
 * false, false can become true, and true stays. Pinned traits ignore observation altogether.
 */
#include "core/bar/OSTraits.h"

namespace trelis {

std::string_view toRaw(OSTraits::Trait trait) {
    switch (trait) {
    case OSTraits::Trait::systemPillSurvivesAssertion: return "systemPillSurvivesAssertion";
    }
    return "systemPillSurvivesAssertion";
}

// Overwrites an answer already learned, and from then on `record` returns early for this trait.
void OSTraits::pin(Trait trait, bool value) {
    answers[trait] = value;
    pinned.insert(trait);
}

bool OSTraits::isPinned(Trait trait) const { return pinned.contains(trait); }

// An unknown trait reads as true here; callers that must tell unknown from true need `known`.
bool OSTraits::answer(Trait trait) const { return known(trait).value_or(true); }

std::optional<bool> OSTraits::known(Trait trait) const {
    auto found = answers.find(trait);
    if (found == answers.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> OSTraits::record(Trait trait, bool observed, std::string_view reason) {
    if (isPinned(trait)) return std::nullopt;
    const std::optional<bool> current = known(trait);
    const std::string head = "ostraits: " + std::string(toRaw(trait)) + " is ";
    if (observed) {
        // A pill seen surviving once proves the trait; only a pin can take it back.
        if (current == true) return std::nullopt;
        answers[trait] = true;
        return head + "true" + " on this macOS — " + std::string(reason);
    }
    // A negative observation counts only while nothing is known, so repeating it neither changes
    // the answer nor yields a second log line.
    if (current) return std::nullopt;
    answers[trait] = false;
    return head + "false" + " on this macOS — " + std::string(reason) + " (assumed true)";
}

} // namespace trelis
