#pragma once

// The accent colour's arithmetic. A colour is a 24-bit sRGB value 0xRRGGBB in an unsigned 32-bit
// integer; a tone pair packs the dark-appearance tone in the upper 32 bits and the light-appearance
// tone in the lower 32 bits of one unsigned 64-bit value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelis {

// The colour `fraction` of the way from `a` to `b`, channel by channel, halves rounded away from zero.
std::uint32_t mixRGB(std::uint32_t a, std::uint32_t b, double fraction);
// The contrast ratio of two colours by their relative luminance: 1.0 to 21.0, symmetric.
double contrastRatio(std::uint32_t a, std::uint32_t b);
// A user colour's light tone (darkened until it reads on light surfaces) and dark tone (lightened
// until it reads on dark surfaces).
std::uint64_t accentTonePair(std::uint32_t hex);

inline std::uint32_t darkTone(std::uint64_t pair) { return static_cast<std::uint32_t>(pair >> 32); }
inline std::uint32_t lightTone(std::uint64_t pair) { return static_cast<std::uint32_t>(pair & 0xFFFFFFFFu); }
inline std::uint64_t tonePair(std::uint32_t light, std::uint32_t dark) {
    return (static_cast<std::uint64_t>(dark) << 32) | light;
}

// A fraction 0…1 as a byte: times 255, halves away from zero.
int colorByte(double fraction);

// A colour as hue, saturation and brightness, each 0…1.
struct AccentHSB {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    bool operator==(const AccentHSB&) const = default;

    std::uint32_t rgb() const;
    static AccentHSB fromRGB(std::uint32_t rgb);
};

// "#7E5FF2", "7e5ff2", "abc" (each digit twice) with whitespace around; none otherwise.
std::optional<std::uint32_t> parseHexColor(std::string_view text);
// "#" and six upper-case hexadecimal digits.
std::string hexText(std::uint32_t rgb);
// The custom accent as the defaults keep it: hexadecimal digits of a 32-bit number, an optional
// leading "+", nothing else (no "#", no spaces); the colour is its low 24 bits. None otherwise.
std::optional<std::uint32_t> storedAccentHex(std::string_view text);

} // namespace trelis
