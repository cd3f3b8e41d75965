#pragma once

// Where hidden icons appear when revealed: in the menu bar itself, in the panel, or in a row.

#include "core/model/JSONTypes.h"

#include <array>
#include <optional>
#include <string_view>

namespace trelis {

enum class RevealTarget { menuBar, panel, row };

inline constexpr std::array<RevealTarget, 3> allRevealTargets{
    RevealTarget::menuBar,
    RevealTarget::panel,
    RevealTarget::row,
};

std::string_view toRaw(RevealTarget target);
// Strict: only the exact raw texts.
template <> std::optional<RevealTarget> fromRaw<RevealTarget>(std::string_view raw);

// The lenient stored form: any text but "panel" or "row" is the menu bar. Only a value that is no
// text at all fails.
std::optional<RevealTarget> revealTargetFromJSON(const Json& value);

} // namespace trelis
