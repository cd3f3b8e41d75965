#pragma once

// The look every onboarding view shares: a dark palette, two springs and the two button kinds,
// the filled amber one for the way forward and the plain ghost one beside it. The accent colour is
// the person's, read each time a view is built, so a new accent redraws the onboarding.

#include "platform/view/View.h"

#include <cstdint>
#include <functional>
#include <string>

namespace trelis::OnboardingLook {

inline constexpr std::uint32_t background = 0xFF0E0D0B;
inline constexpr std::uint32_t card = 0xFF1A1817;
inline constexpr std::uint32_t ink = 0xFFF5F2ED;

ViewColour inkColour(double opacity = 1);
ViewColour softInk();
// The person's accent colour in its dark tone, the onboarding's scheme, opaque (the store gives
// the tone without an alpha byte).
std::uint32_t accentARGB();
ViewColour accent(double opacity = 1);

// Step changes, button presses, grant dots, the demo bar's icons.
Animation quickSpring();
// A step's content coming in, the progress bar.
Animation softSpring();

} // namespace trelis::OnboardingLook

namespace trelis {

// The filled primary button: the label on an accent capsule.
struct AmberButtonStyle {
    static View button(std::string title, std::function<void()> action);
};

// The plain secondary button: the label alone, in soft ink.
struct GhostButtonStyle {
    static View button(std::string title, std::function<void()> action);
};

} // namespace trelis
