#pragma once

// How a cover comes and goes: the transition coordinator keeps an entrance and an exit for each
// cover and hands one move at a time to the ghosts.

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
};

} // namespace trelis
