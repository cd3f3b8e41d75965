/*
 * Describes animations and turns elapsed seconds into progress from 0, the old state, to 1, the
 * new one. The factories clamp their input and settle the duration up front, which for a spring is
 * worked out from its response and damping. `progressAt` takes off the delay, then evaluates
 * curves and keyframes by the fraction of the duration but springs by seconds. An underdamped
 * spring passes 1 on its way.
 */
#include "platform/view/ViewAnimation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trelis {

namespace {

// A spring counts as settled once it stays within this share of the change.
constexpr double settledWithin = 0.001;

// Progress of a unit step through a damped spring released at rest, `t` seconds in.
double springProgress(double response, double damping, double t) {
    const double omega = 2 * std::numbers::pi / std::max(response, 0.01);
    // Damping above 1 is treated as critical; the formula below would take the root of a negative
    // number, and at exactly 1 divide by zero.
    if (damping >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double decay = damping * omega;
    const double damped = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

// The envelope bounds the oscillation, so the spring has settled once the envelope is below the
// threshold (for critical damping the polynomial factor is folded in by stepping).
double springDuration(double response, double damping) {
    const double omega = 2 * std::numbers::pi / std::max(response, 0.01);
    if (damping >= 1) {
        // Steps by a millisecond, for at most 60 seconds: a response of 0.5 settles after about
        // 0.735.
        double t = 0;
        while (std::exp(-omega * t) * (1 + omega * t) > settledWithin && t < 60) t += 0.001;
        return t;
    }
    // The floor keeps an undamped spring from dividing by zero and gives it a finite duration.
    const double decay = std::max(damping, 0.01) * omega;
    const double damped = omega * std::sqrt(1 - damping * damping);
    const double amplitude = std::sqrt(1 + (decay / damped) * (decay / damped));
    // Solves amplitude * exp(-decay * t) = settledWithin for t. Response 0.5 and damping 0.5 give
    // an amplitude of about 1.155 and a decay of 6.28, so about 1.12 seconds.
    return std::min(60.0, std::log(amplitude / settledWithin) / decay);
}

} // namespace

Animation Animation::linear(double duration) { return timingCurve(TimingCurve::linear(), duration); }
Animation Animation::easeIn(double duration) { return timingCurve({0.42, 0, 1, 1}, duration); }
Animation Animation::easeOut(double duration) { return timingCurve({0, 0, 0.58, 1}, duration); }
Animation Animation::easeInOut(double duration) { return timingCurve({0.42, 0, 0.58, 1}, duration); }

Animation Animation::timingCurve(TimingCurve curve, double duration) {
    Animation animation;
    animation.timing = Kind::curve;
    animation.curve = curve;
    animation.duration = std::max(0.0, duration);
    return animation;
}

Animation Animation::spring(double response, double dampingFraction) {
    Animation animation;
    animation.timing = Kind::spring;
    animation.response = std::max(response, 0.01);
    animation.dampingFraction = std::max(dampingFraction, 0.0);
    animation.duration = springDuration(animation.response, animation.dampingFraction);
    return animation;
}

Animation Animation::keyframes(std::vector<Keyframe> frames, double duration) {
    Animation animation;
    animation.timing = Kind::keyframes;
    for (auto& frame : frames) frame.at = std::clamp(frame.at, 0.0, 1.0);
    std::ranges::stable_sort(frames, {}, &Keyframe::at);
    // With frames at both 0 and 1, the search in `progressAt` finds one for any fraction. A single
    // frame {0.5, 1} becomes {0, 0}, {0.5, 1}, {1, 1}.
    if (frames.empty() || frames.front().at > 0) frames.insert(frames.begin(), Keyframe{0, 0});
    if (frames.back().at < 1) frames.push_back(Keyframe{1, frames.back().progress});
    animation.frames = std::move(frames);
    animation.duration = std::max(0.0, duration);
    return animation;
}

Animation Animation::delay(double seconds) const {
    Animation later = *this;
    // Replaces an earlier delay and does not add to it.
    later.delaySeconds = std::max(0.0, seconds);
    return later;
}

double Animation::totalDuration() const { return delaySeconds + duration; }

double Animation::progressAt(double elapsed) const {
    const double t = elapsed - delaySeconds;
    if (t <= 0) return 0;
    // Also catches a duration of zero before the division, and drops what is left of a spring's
    // swing.
    if (t >= duration) return 1;
    const double fraction = t / duration;
    switch (timing) {
    case Kind::curve: return curve.valueAt(fraction);
    case Kind::spring: return springProgress(response, dampingFraction, t);
    case Kind::keyframes: {
        auto next = std::ranges::find_if(frames, [&](const Keyframe& frame) { return frame.at >= fraction; });
        if (next == frames.begin()) return next->progress;
        const Keyframe& before = *(next - 1);
        const double span = next->at - before.at;
        if (span <= 0) return next->progress;
        // Linear between neighbours: from {0, 0} to {0.5, 1}, a fraction of 0.25 gives 0.5.
        return before.progress + (next->progress - before.progress) * (fraction - before.at) / span;
    }
    }
    return 1;
}

} // namespace trelis
