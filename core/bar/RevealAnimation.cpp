/*
 * Converts animations to their raw texts and back, with the switch in toRaw serving as the table
 * for both directions.
 */
#include "core/bar/RevealAnimation.h"

namespace trelis {

std::string_view toRaw(RevealAnimation animation) {
    switch (animation) {
    case RevealAnimation::instant: return "instant";
    case RevealAnimation::smooth: return "smooth";
    case RevealAnimation::fade: return "fade";
    }
    return {};
}

template <> std::optional<RevealAnimation> fromRaw<RevealAnimation>(std::string_view raw) {
    for (const auto animation : allRevealAnimations) {
        // The match is exact: "fade" is found, "Fade" is not.
        if (toRaw(animation) == raw) {
            return animation;
        }
    }
    return std::nullopt;
}

} // namespace trelis
