#include "Trelis/settings/DemoBackdrop.h"

#include <cstdint>

namespace trelis {

namespace {

std::uint32_t grey(double level) {
    const auto v = static_cast<std::uint32_t>(level * 255.0 + 0.5);
    return 0xFF000000u | v << 16 | v << 8 | v;
}

// A wash of `colour` fading to clear away from `from`. The view layer draws linear gradients
// only, so each wash runs from its centre to the far corner of the area.
View wash(std::uint32_t colour, UnitPoint from) {
    const UnitPoint to{from.x < 0.5 ? 1.0 : 0.0, from.y < 0.5 ? 1.0 : 0.0};
    return Views::linearGradient({{ViewColour::fixed(colour), 0}, {ViewColour::fixed(colour & 0x00FFFFFFu), 0.6}},
                                 from, to);
}

} // namespace

View demoBackdrop(ColourScheme scheme) {
    const bool dark = scheme == ColourScheme::dark;
    return Views::zStack({Views::rectangle(ViewColour::fixed(grey(dark ? 0.1 : 0.93))),
                          wash(dark ? 0xFF3D4F9Bu : 0xFFBACCFFu, UnitPoint{0.18, 0.08}),
                          wash(dark ? 0xFF7D3D7Du : 0xFFF5C4DBu, UnitPoint{0.88, 0.26})});
}

} // namespace trelis
