#pragma once

// How a view moves from what it showed to what it shows now: a timing (a cubic curve over a
// duration, a spring, or key frames) and, for views that appear or leave, a transition (fade,
// slide in from an edge). Values only; `ViewAnimator` plays them on the media clock, so on virtual
// time an animation plays as the test advances the clock.
//
//   host.setRoot(panel(expanded), Animation::easeInOut(0.35), [] { settle(); });
//   Views::text("Saved").transition(Transition::opacity())
//   row.animation(Animation::spring(), std::to_string(selection))

#include "platform/Layers.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelis {

// One key frame of a key-frame timing: at `at` (0…1 of the duration) the change has gone
// `progress` of the way (values beyond 0…1 overshoot). Frames are joined linearly from progress 0
// at the start; after the last frame its progress holds until the duration is over, and then the
// view stands at its new value (so a last frame short of 1 ends with a step).
struct Keyframe {
    double at = 0;
    double progress = 0;
    bool operator==(const Keyframe&) const = default;
};

class Animation {
public:
    enum class Kind { curve, spring, keyframes };

    Animation() = default;  // linear, 0.35 s

    static Animation linear(double duration = 0.35);
    static Animation easeIn(double duration = 0.35);
    static Animation easeOut(double duration = 0.35);
    static Animation easeInOut(double duration = 0.35);
    static Animation timingCurve(TimingCurve curve, double duration = 0.35);
    // A damped spring: `response` is the period of the undamped spring in seconds,
    // `dampingFraction` 1 for critical damping, below 1 to overshoot. It lasts until it has
    // settled within a thousandth of the change.
    static Animation spring(double response = 0.55, double dampingFraction = 0.825);
    static Animation keyframes(std::vector<Keyframe> frames, double duration = 0.35);

    // The same timing, started `seconds` later.
    Animation delay(double seconds) const;

    Kind kind() const { return timing; }
    // Seconds from the start to the end, delay included.
    double totalDuration() const;
    // How far the change has gone `elapsed` seconds after the start: 0 before (and during the
    // delay), 1 once the animation is over.
    double progressAt(double elapsed) const;
    bool operator==(const Animation&) const = default;

private:
    Kind timing = Kind::curve;
    TimingCurve curve = TimingCurve::linear();
    double duration = 0.35;
    double response = 0.55;
    double dampingFraction = 0.825;
    std::vector<Keyframe> frames;
    double delaySeconds = 0;
};

enum class ViewEdge { top, leading, bottom, trailing };

// A point in a view's frame as fractions of its size, from the top left.
struct UnitPoint {
    double x = 0.5, y = 0.5;
    bool operator==(const UnitPoint&) const = default;
    static const UnitPoint top, bottom, leading, trailing, center;
};
inline constexpr UnitPoint UnitPoint::top{0.5, 0}, UnitPoint::bottom{0.5, 1}, UnitPoint::leading{0, 0.5},
    UnitPoint::trailing{1, 0.5}, UnitPoint::center{0.5, 0.5};

// How a view comes in when its identity appears in the tree and goes out when it leaves: faded
// from or to clear, moved in from or out to an edge by its own size, scaled up from or down to a
// size about an anchor, or several of these at once (`combined`). A transition plays with its own
// animation if it has one, otherwise with the animation of the update that inserted or removed
// the view; an update without an animation shows or drops the view at once.
struct Transition {
    bool fades = false;
    std::optional<ViewEdge> edge;
    std::optional<Animation> timing;

    static Transition opacity() { return {true, std::nullopt, std::nullopt}; }
    static Transition move(ViewEdge edge) { return {false, edge, std::nullopt}; }
    // Moves in from the edge while it fades in.
    static Transition slide(ViewEdge edge) { return {true, edge, std::nullopt}; }
    // Grows in from `from` times its size and shrinks out to it, about `anchor` (a point of its
    // frame as fractions), everything inside with it.
    static Transition scale(double from = 0, UnitPoint anchor = UnitPoint::center) {
        Transition with;
        with.scaledBy = from;
        with.anchor = anchor;
        return with;
    }
    // Both transitions at once; where both move, scale or time the view, this one's way counts.
    Transition combined(const Transition& other) const {
        Transition with = *this;
        with.fades = fades || other.fades;
        if (!with.edge) with.edge = other.edge;
        if (!with.timing) with.timing = other.timing;
        if (!with.inFrom) with.inFrom = other.inFrom;
        if (!with.outTo) with.outTo = other.outTo;
        if (!with.scaledBy) {
            with.scaledBy = other.scaledBy;
            with.anchor = other.anchor;
        }
        if (!with.removal) with.removal = other.removal;
        return with;
    }
    Transition animation(Animation animation) const {
        Transition with = *this;
        with.timing = std::move(animation);
        return with;
    }
    // Moved by a fixed distance rather than to an edge, one way in and another out: where the
    // view comes in from and where it goes out to, relative to where it stands.
    std::optional<Point> inFrom{};
    std::optional<Point> outTo{};
    // The scale it comes in from and goes out to, about `anchor`.
    std::optional<double> scaledBy{};
    UnitPoint anchor{};
    // Comes in from `in` and goes out to `out` while it fades.
    static Transition shifted(Point in, Point out) {
        Transition with = opacity();
        with.inFrom = in;
        with.outTo = out;
        return with;
    }
    // The way out where it differs from the way in (moved in from an edge, faded out where it
    // stands); none: the same way both in and out.
    std::shared_ptr<const Transition> removal{};
    static Transition asymmetric(Transition insertion, Transition removal) {
        insertion.removal = std::make_shared<const Transition>(std::move(removal));
        return insertion;
    }
    bool operator==(const Transition& other) const {
        const bool sameRemoval =
            removal == other.removal || (removal && other.removal && *removal == *other.removal);
        return fades == other.fades && edge == other.edge && timing == other.timing && inFrom == other.inFrom &&
               outTo == other.outTo && scaledBy == other.scaledBy && anchor == other.anchor && sameRemoval;
    }
};

} // namespace trelis
