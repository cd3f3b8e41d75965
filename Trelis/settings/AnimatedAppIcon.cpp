#include "Trelis/settings/AnimatedAppIcon.h"

#include "platform/RunLoop.h"

#include <cmath>

namespace trelis {

namespace {

constexpr std::uint32_t white = 0xFFFFFFFF;

struct DesignRect {
    double x, y, width, height;
};

// A shape placed in the design square, scaled to the icon.
View placed(View shape, DesignRect rect, double scale) {
    return shape.frame(rect.width * scale, rect.height * scale).offset(rect.x * scale, rect.y * scale);
}

View circleAt(double centreX, double centreY, double radius, std::uint32_t colour, double scale) {
    return placed(Views::circle(ViewColour::fixed(colour)), {centreX - radius, centreY - radius, 2 * radius, 2 * radius},
                  scale);
}

// One crescent: a dot-sized circle bitten by a larger circle one step to its right. The bite is
// painted in the tile's colour inside the same group, so over the tile only the crescent shows.
View trail(double centreX, double shift, double opacity, double scale) {
    const std::uint32_t tile = 0xFF000000u | AnimatedAppIcon::tileColour;
    return Views::zStack({circleAt(centreX + shift, 512, 50.4, white, scale),
                          circleAt(centreX + AnimatedAppIcon::step + shift, 512, 73.8, tile, scale)},
                         Alignment::topLeading)
        .opacity(opacity);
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
    const double scale = size / designSize;
    const std::uint32_t tile = 0xFF000000u | tileColour;
    // The bracket: two bars joined on the right by a rounded end, its mouth cut out in the tile's
    // colour; the trails slide inside the mouth, over the cut-out and under the dot.
    std::vector<View> layers{
        placed(Views::rectangle(ViewColour::fixed(white)), {294.4, 324.35, 239.141, 375.3}, scale),
        placed(Views::roundedRectangle(187.65 * scale, ViewColour::fixed(white)), {333.5, 324.35, 400.1, 375.3}, scale),
        placed(Views::rectangle(ViewColour::fixed(tile)), {290, 432.8, 243.541, 158.4}, scale),
        placed(Views::roundedRectangle(79.2 * scale, ViewColour::fixed(tile)), {458.0, 432.8, 159.148, 158.4}, scale),
        trail(344.8, 193.148 * phases.d2, (1 - phases.d2) * 0.3, scale),
        trail(441.374, step * phases.d1, (1 - phases.d1) * 0.65, scale),
        circleAt(537.948, 512, 50.4, white, scale),
    };
    return Views::zStack({Views::roundedRectangle(cornerRadius(), ViewColour::fixed(tile)).frame(size, size),
                          Views::zStack(std::move(layers), Alignment::topLeading).frame(size, size, Alignment::topLeading)})
        .frame(size, size)
        .clipShape(ShapeKind::roundedRectangle, cornerRadius())
        .accessibilityLabel("Ambrel");
}

View AnimatedAppIcon::body(double seconds) const { return face(reduceMotion ? DotPhases{} : phasesAt(seconds)); }

} // namespace trelis
