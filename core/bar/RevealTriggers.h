#pragma once

// What reveals the hidden icons: resting the pointer on the bar, a click, a double click for the
// Always Hidden section, and what a middle click reveals.

#include "core/model/JSONTypes.h"
#include "core/model/Section.h"

#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace trelis {

enum class MiddleClickReveal { nothing, both, alwaysHiddenOnly };

inline constexpr std::array<MiddleClickReveal, 3> allMiddleClickReveals{
    MiddleClickReveal::nothing,
    MiddleClickReveal::both,
    MiddleClickReveal::alwaysHiddenOnly,
};

std::string_view toRaw(MiddleClickReveal reveal);
template <> std::optional<MiddleClickReveal> fromRaw<MiddleClickReveal>(std::string_view raw);

// The sections a middle click reveals; none (not an empty set) leaves middle clicks alone.
std::optional<std::set<Section>> sections(MiddleClickReveal reveal);

struct RevealTriggers {
    bool hoverEnabled = true;
    double hoverDelay = 0.1;  // seconds
    bool clickEnabled = true;
    bool doubleClickForAlwaysHidden = true;
    MiddleClickReveal middleClick = MiddleClickReveal::nothing;

    bool operator==(const RevealTriggers&) const = default;

    nlohmann::ordered_json toJSON() const;
    // Fails only when the value is not an object; each bad key falls back on its own.
    static std::optional<RevealTriggers> fromJSON(const Json& value);
};

} // namespace trelis
