#include "Trelis/settings/AnimatedAppIcon.h"

#include "platform/RunLoop.h"

#include <cmath>
#include <numbers>

namespace trelis {

namespace {

constexpr std::uint32_t white = 0xFFFFFFFF;
constexpr double degreesPerRadian = 180 / std::numbers::pi;

// A bracket open to the left: two bars joined on the right by a rounded end.
Path makeBracket() {
    Path path;
    path.designSize = Size{AnimatedAppIcon::designSize, AnimatedAppIcon::designSize};
    path.move({294.4, 324.35})
        .line({533.541, 324.35})
        .curve({667.163, 324.35}, {733.6, 411.073}, {733.6, 512})
        .curve({733.6, 612.927}, {667.163, 699.65}, {533.541, 699.65})
        .line({294.4, 699.65})
        .line({294.4, 591.2})
        .line({533.541, 591.2})
        .curve({588.781, 591.2}, {617.148, 553.841}, {617.148, 512})
        .curve({617.148, 470.159}, {588.781, 432.8}, {533.541, 432.8})
        .line({294.4, 432.8})
        .close();
    return path;
}

Path makeDot() {
    Path path;
    path.designSize = Size{AnimatedAppIcon::designSize, AnimatedAppIcon::designSize};
    path.ellipse(Rect::make(487.548, 461.6, 100.8, 100.8));
    return path;
}

// A circle of radius 50.4 about (`centreX`, 512) less a circle of radius 73.8 one step to its
// right: the part of the first outside the second, outlined along both circles between the
// points where they cross.
Path makeCrescent(double centreX) {
    constexpr double r = 50.4, bite = 73.8, d = AnimatedAppIcon::step;
    const double along = (d * d + r * r - bite * bite) / (2 * d);  // from the small circle's centre
    const double across = std::sqrt(r * r - along * along);
    const double onSmall = std::atan2(across, along) * degreesPerRadian;
    const double onBite = std::atan2(across, along - d) * degreesPerRadian;
    Path path;
    path.designSize = Size{AnimatedAppIcon::designSize, AnimatedAppIcon::designSize};
    path.move({centreX + along, 512 - across})
        .arc({centreX, 512}, r, -onSmall, onSmall, false)  // round the left, outside the bite
        .arc({centreX + d, 512}, bite, onBite, 360 - onBite, true)  // back along the bite's edge
        .close();
    return path;
}

// The four shapes, made once and shared by every icon.
const Path& bracketPath() {
    static const Path shared = makeBracket();
    return shared;
}
const Path& dotPath() {
    static const Path shared = makeDot();
    return shared;
}
const Path& nearTrailPath() {
    static const Path shared = makeCrescent(441.374);
    return shared;
}
const Path& farTrailPath() {
    static const Path shared = makeCrescent(344.8);
    return shared;
}

} // namespace

std::vector<AnimatedAppIcon::Keyframe> AnimatedAppIcon::phaseTrack(double rest, double tail) {
    return {{0, rest}, {1, 0.45}, {1, 0.4}, {0, 0.45}, {0, tail}};
}

double AnimatedAppIcon::phaseAt(const std::vector<Keyframe>& track, double seconds) {
    double length = 0;
    for (const auto& keyframe : track) length += keyframe.duration;
    if (track.empty() || length <= 0) return 0;
    double t = std::fmod(seconds, length);
    if (t < 0) t += length;
    double from = track.back().value;  // a cycle starts where the last one ended
    for (const auto& keyframe : track) {
        if (t <= keyframe.duration) {
            const double u = keyframe.duration > 0 ? t / keyframe.duration : 1;
            // A cubic through both ends with no speed at either, so holds join moves smoothly.
            return from + (keyframe.value - from) * u * u * (3 - 2 * u);
        }
        t -= keyframe.duration;
        from = keyframe.value;
    }
    return track.back().value;
}

AnimatedAppIcon::DotPhases AnimatedAppIcon::phasesAt(double seconds) {
    static const auto near = phaseTrack(3.4, 1.0);
    static const auto far = phaseTrack(3.45, 0.95);
    return {phaseAt(near, seconds), phaseAt(far, seconds)};
}

View AnimatedAppIcon::face(DotPhases phases) const {
    RunLoop::assertMainThread();
    const double unit = size / designSize;
    const std::uint32_t tile = 0xFF000000u | tileColour;
    const auto mark = [&](const Path& path) { return Views::fillPath(path, ViewColour::fixed(white)).frame(size, size); };
    std::vector<View> layers{
        mark(bracketPath()),
        mark(dotPath()),
        mark(nearTrailPath()).offset(step * phases.d1 * unit, 0).opacity((1 - phases.d1) * 0.65),
        mark(farTrailPath()).offset(2 * step * phases.d2 * unit, 0).opacity((1 - phases.d2) * 0.3),
    };
    return Views::zStack({Views::roundedRectangle(cornerRadius(), ViewColour::fixed(tile)).frame(size, size),
                          Views::zStack(std::move(layers), Alignment::topLeading).frame(size, size, Alignment::topLeading)})
        .frame(size, size)
        .clipShape(ShapeKind::roundedRectangle, cornerRadius())
        .accessibilityLabel("Ambrel");
}

double AnimatedAppIcon::stillFor(double seconds) {
    // Both trails rest from the end of the far trail's way back until the near trail sets off.
    constexpr double setsOff = 3.4, backAtRest = 4.75;
    double t = std::fmod(seconds, cycle);
    if (t < 0) t += cycle;
    if (t < setsOff) return setsOff - t;
    if (t >= backAtRest) return cycle - t + setsOff;
    return 0;
}

View AnimatedAppIcon::body(double seconds) const { return face(reduceMotion ? DotPhases{} : phasesAt(seconds)); }

} // namespace trelis
