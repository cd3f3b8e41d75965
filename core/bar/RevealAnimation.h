/*
 * Declares the animation choices, the array that parsing walks, and the conversions to and from
 * raw text.
 */
#pragma once

// How reveals and conceals are animated.

#include "core/model/JSONTypes.h"

#include <array>
#include <optional>
#include <string_view>

namespace trelis {

enum class RevealAnimation { instant, smooth, fade };

// fromRaw searches this array, so a value left out would not parse.
inline constexpr std::array<RevealAnimation, 3> allRevealAnimations{
    RevealAnimation::instant,
    RevealAnimation::smooth,
    RevealAnimation::fade,
};

std::string_view toRaw(RevealAnimation animation);
template <> std::optional<RevealAnimation> fromRaw<RevealAnimation>(std::string_view raw);

} // namespace trelis
