/*
 * Derives the environment a view is drawn in and turns symbolic colours and materials into 32-bit
 * ARGB values. A patch lays the fields it sets over a copy of the environment, and both resolve
 * overloads then read the scheme, and for colours the accent, of the environment they are called
 * on. The methods are const, so the environment a patch starts from stays as it was.
 */
#include "platform/view/ViewStyle.h"

#include "platform/view/View.h"

#include <algorithm>
#include <cmath>

namespace trelis {

ViewEnvironment ViewEnvironment::patched(const EnvironmentPatch& patch) const {
    ViewEnvironment next = *this;
    if (patch.font) next.font = *patch.font;
    // Setting bold either way clears an inherited weight. The patch's own weight is applied
    // afterwards, so it survives when both are given.
    if (patch.bold) {
        next.font.bold = *patch.bold;
        next.font.weight = std::nullopt;
    }
    if (patch.weight) next.font.weight = *patch.weight;
    if (patch.monospacedDigits) next.font.monospacedDigits = *patch.monospacedDigits;
    if (patch.foreground) next.foreground = *patch.foreground;
    if (patch.lineLimit) next.lineLimit = std::max(0, *patch.lineLimit);
    if (patch.truncation) next.truncation = *patch.truncation;
    // Disabling goes one way: a patch holding false leaves a disabled environment disabled.
    if (patch.disabled && *patch.disabled) next.disabled = true;
    if (patch.scheme) next.scheme = *patch.scheme;
    if (patch.accent) next.accent = *patch.accent;
    return next;
}

std::uint32_t ViewEnvironment::resolve(const ViewColour& colour) const {
    const bool dark = scheme == ColourScheme::dark;
    std::uint32_t argb = 0;
    switch (colour.role) {
    case ViewColour::Role::fixed: argb = colour.argb; break;
    case ViewColour::Role::label: argb = dark ? 0xFFFFFFFF : 0xD9000000; break;
    case ViewColour::Role::secondaryLabel: argb = dark ? 0x8CFFFFFF : 0x80000000; break;
    case ViewColour::Role::tertiaryLabel: argb = dark ? 0x40FFFFFF : 0x40000000; break;
    case ViewColour::Role::accent: argb = accent; break;
    case ViewColour::Role::separator: argb = dark ? 0x1AFFFFFF : 0x1A000000; break;
    case ViewColour::Role::controlFill: argb = dark ? 0x40FFFFFF : 0xFFFFFFFF; break;
    case ViewColour::Role::windowBackground: argb = dark ? 0xFF323232 : 0xFFECECEC; break;
    }
    // Opacity scales the colour's own alpha: the light label's 0xD9 (217) at 0.5 gives 108.5,
    // rounded to 109 (0x6D). The clamp keeps the result within the top byte.
    const double alpha = std::clamp(static_cast<double>(argb >> 24) * colour.opacity, 0.0, 255.0);
    return (static_cast<std::uint32_t>(std::lround(alpha)) << 24) | (argb & 0x00FFFFFF);
}

std::uint32_t ViewEnvironment::resolve(Material material) const {
    // A see-through white over the light scheme's window, a see-through grey over the dark one;
    // thicker materials hide more of what is behind them.
    const bool dark = scheme == ColourScheme::dark;
    // The tint's top byte is zero so that the alpha can be ORed in: the light menu gives
    // 0xE6F6F6F6.
    const std::uint32_t tint = dark ? 0x00282828 : 0x00F6F6F6;
    std::uint32_t alpha = 0;
    switch (material) {
    case Material::ultraThin: alpha = 0x66; break;
    case Material::thin: alpha = 0x99; break;
    case Material::regular: alpha = 0xBF; break;
    case Material::thick: alpha = 0xD9; break;
    case Material::ultraThick: alpha = 0xF2; break;
    case Material::bar: alpha = 0xCC; break;
    case Material::menu: alpha = 0xE6; break;
    }
    return (alpha << 24) | tint;
}

} // namespace trelis
