#pragma once

// How a cover comes and goes: the transition coordinator keeps an entrance and an exit for each
// cover and hands one move at a time to the ghosts. Every reveal and conceal on the bar derives its
// recipe from the user's reveal animation, read when the effect starts.

#include "core/bar/RevealAnimation.h"

namespace trelis {

struct AnimationRecipe {
    struct Move {
        enum class Kind { fade, slide, pop };
        Kind kind = Kind::pop;
        double dx = 0;        // points, for `slide`
        double duration = 0;  // seconds, for `fade` and `slide`

        static Move fade(double duration) { return {Kind::fade, 0, duration}; }
        static Move slide(double dx, double duration) { return {Kind::slide, dx, duration}; }
        static Move pop() { return {}; }
        bool operator==(const Move&) const = default;
    };
    Move entrance;
    Move exit;
    bool operator==(const AnimationRecipe&) const = default;

    // The icons slide in a little farther than a cover slides out: the entrance has more to show.
    static AnimationRecipe of(RevealAnimation animation) {
        switch (animation) {
        case RevealAnimation::instant: return {Move::pop(), Move::pop()};
        case RevealAnimation::smooth: return {Move::slide(96, 0.32), Move::slide(64, 0.24)};
        case RevealAnimation::fade: return {Move::fade(0.26), Move::fade(0.34)};
        }
        return {};
    }
    bool animates() const { return entrance.kind != Move::Kind::pop; }
};

} // namespace trelis
