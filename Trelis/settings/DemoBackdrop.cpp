#include "Trelis/settings/DemoBackdrop.h"

#include <cstdint>

namespace trelis {

namespace {

std::uint32_t backdropLevel(double level) { return static_cast<std::uint32_t>(level * 255.0 + 0.5); }

std::uint32_t backdropColour(double red, double green, double blue) {
    return 0xFF000000u | backdropLevel(red) << 16 | backdropLevel(green) << 8 | backdropLevel(blue);
}

// A glow of `colour` fading to clear over `radius` points from `centre`.
View backdropGlow(std::uint32_t colour, UnitPoint centre, double radius) {
    return Views::radialGradient({{ViewColour::fixed(colour), 0}, {ViewColour::fixed(colour & 0x00FFFFFFu), 1}}, centre, 0, radius);
}

} // namespace

View demoBackdrop(ColourScheme scheme) {
    const bool dark = scheme == ColourScheme::dark;
    const double base = dark ? 0.1 : 0.93;
    // Only a picture behind the demos: it takes taps where a stage asks, and nothing of it is read
    // by Accessibility.
    return Views::zStack({Views::rectangle(ViewColour::fixed(backdropColour(base, base, base))),
                          backdropGlow(dark ? backdropColour(0.24, 0.31, 0.61) : backdropColour(0.73, 0.80, 1.0), UnitPoint{0.18, 0.08}, 380),
                          backdropGlow(dark ? backdropColour(0.49, 0.24, 0.49) : backdropColour(0.96, 0.77, 0.86), UnitPoint{0.88, 0.26}, 340)});
}

} // namespace trelis
