#pragma once

// The look a view inherits from its surroundings: alignment values, colours that follow the light
// or dark scheme and the accent colour, fonts, line limits and truncation. `EnvironmentPatch` is
// what a modifier changes; `ViewEnvironment` is what a view sees after every patch above it.

#include <compare>
#include <cstdint>
#include <optional>

namespace trelis {

enum class HorizontalAlignment { leading, center, trailing };
// `firstTextBaseline` lines a horizontal stack's children up on their first baselines; elsewhere
// (frames, layered stacks) it places as `top`.
enum class VerticalAlignment { top, center, bottom, firstTextBaseline };

struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    bool operator==(const Alignment&) const = default;

    static const Alignment center, leading, trailing, top, bottom, topLeading, topTrailing, bottomLeading,
        bottomTrailing;
};

inline constexpr Alignment Alignment::center{HorizontalAlignment::center, VerticalAlignment::center};
inline constexpr Alignment Alignment::leading{HorizontalAlignment::leading, VerticalAlignment::center};
inline constexpr Alignment Alignment::trailing{HorizontalAlignment::trailing, VerticalAlignment::center};
inline constexpr Alignment Alignment::top{HorizontalAlignment::center, VerticalAlignment::top};
inline constexpr Alignment Alignment::bottom{HorizontalAlignment::center, VerticalAlignment::bottom};
inline constexpr Alignment Alignment::topLeading{HorizontalAlignment::leading, VerticalAlignment::top};
inline constexpr Alignment Alignment::topTrailing{HorizontalAlignment::trailing, VerticalAlignment::top};
inline constexpr Alignment Alignment::bottomLeading{HorizontalAlignment::leading, VerticalAlignment::bottom};
inline constexpr Alignment Alignment::bottomTrailing{HorizontalAlignment::trailing, VerticalAlignment::bottom};

enum class ColourScheme { light, dark };

enum class Material;

// A colour as a view names it: a fixed colour, or a role the scheme and the accent decide.
struct ViewColour {
    enum class Role {
        fixed,             // `argb` as it stands
        label,             // primary text
        secondaryLabel,    // less important text
        tertiaryLabel,     // hints, disabled text
        accent,            // the person's accent colour
        separator,         // dividers, outlines
        controlFill,       // the face of a bordered button, an off switch
        windowBackground,  // behind the content
    };
    Role role = Role::fixed;
    std::uint32_t argb = 0xFF000000;  // 0xAARRGGBB, not premultiplied; for `fixed`
    double opacity = 1;               // multiplies the alpha
    bool operator==(const ViewColour&) const = default;
    auto operator<=>(const ViewColour&) const = default;

    static ViewColour fixed(std::uint32_t argb) { return {Role::fixed, argb, 1}; }
    static ViewColour of(Role role) { return {role, 0, 1}; }
    ViewColour withOpacity(double value) const {
        ViewColour copy = *this;
        copy.opacity *= value;
        return copy;
    }
};

enum class FontWeight { light, regular, medium, semibold, bold, heavy };

// A system font: its size, its weight (`bold`, or any other weight named by `weight`) and whether
// its digits all take one width, so counting numbers do not jitter.
struct Font {
    double size = 13;
    bool bold = false;
    std::optional<FontWeight> weight = std::nullopt;  // when set, this weight whatever `bold` says
    bool monospacedDigits = false;
    bool operator==(const Font&) const = default;
    auto operator<=>(const Font&) const = default;

    static constexpr Font of(double size, FontWeight weight, bool monospacedDigits = false) {
        return Font{size, false, weight, monospacedDigits};
    }
    constexpr FontWeight resolvedWeight() const { return weight ? *weight : bold ? FontWeight::bold : FontWeight::regular; }
};

enum class Truncation { head, middle, tail };

struct EnvironmentPatch {
    std::optional<Font> font;
    std::optional<bool> bold;  // after `font`
    std::optional<FontWeight> weight;  // after `bold`
    std::optional<bool> monospacedDigits;
    std::optional<ViewColour> foreground;
    std::optional<int> lineLimit;  // 0: no limit
    std::optional<Truncation> truncation;
    std::optional<bool> disabled;  // true disables everything inside; false does not re-enable
    std::optional<ColourScheme> scheme;
    std::optional<std::uint32_t> accent;
    bool operator==(const EnvironmentPatch&) const = default;
};

struct ViewEnvironment {
    Font font;
    ViewColour foreground = ViewColour::of(ViewColour::Role::label);
    int lineLimit = 0;
    Truncation truncation = Truncation::tail;
    bool disabled = false;
    ColourScheme scheme = ColourScheme::light;
    std::uint32_t accent = 0xFF007AFF;  // the person's accent colour
    // The system's accessibility wish for less motion: the window's host keeps it current, and
    // what would slide or fly fades instead (or stays still).
    bool reduceMotion = false;
    bool operator==(const ViewEnvironment&) const = default;

    ViewEnvironment patched(const EnvironmentPatch& patch) const;
    // The colour to draw with in this scheme and accent, 0xAARRGGBB not premultiplied.
    std::uint32_t resolve(const ViewColour& colour) const;
    // The flat stand-in of a translucent material in this scheme.
    std::uint32_t resolve(Material material) const;
};

} // namespace trelis
