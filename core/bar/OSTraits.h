#pragma once

// What the application has learned at run time about behaviour that differs between system
// versions: an answer per trait, observed or pinned by a developer setting, and the log line to
// write when an answer is first learned or changes. The hub keeps the one value.

#include "core/model/JSONTypes.h"

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace trelis {

struct OSTraits {
    enum class Trait {
        // The system's Live Activity pill stays visible while the concealing assertion hides the
        // other status items.
        systemPillSurvivesAssertion,
    };
    static constexpr std::array<Trait, 1> allTraits{Trait::systemPillSurvivesAssertion};

    std::map<Trait, bool> answers;
    std::set<Trait> pinned;  // answers that observation may not change
    bool operator==(const OSTraits&) const = default;

    void pin(Trait trait, bool value);
    bool isPinned(Trait trait) const;
    // The known answer, or true when none is known.
    bool answer(Trait trait) const;
    std::optional<bool> known(Trait trait) const;
    // Records an observation; returns the log line when the answer was learned or changed.
    std::optional<std::string> record(Trait trait, bool observed, std::string_view reason);
};

std::string_view toRaw(OSTraits::Trait trait);

} // namespace trelis

template <>
struct std::hash<trelis::OSTraits::Trait> {
    std::size_t operator()(trelis::OSTraits::Trait trait) const noexcept {
        return std::hash<std::string_view>{}(trelis::toRaw(trait));
    }
};
