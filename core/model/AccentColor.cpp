/*
 * Does the arithmetic behind an accent colour: mixing, contrast, HSB conversion and hexadecimal
 * text. accentTonePair mixes one colour step by step toward black for a light surface and toward
 * white for a dark one, and packs the first mix of each walk that has enough contrast. Of the two
 * parsers, parseHexColor accepts looser input, while storedAccentHex accepts bare digits and masks
 * the result to 24 bits.
 */
#include "core/model/AccentColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trelis {

namespace {

constexpr std::uint32_t lightSurface = 0xF2F2F4;
constexpr std::uint32_t darkSurface = 0x2A2A2C;
constexpr double contrastTarget = 3.0;
constexpr int mixSteps = 50;

// Undoes the sRGB transfer curve; the weights in luminance apply to linear light, not to the
// stored bytes.
double linear(int byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t rgb) {
    return 0.2126 * linear((rgb >> 16) & 0xFF) + 0.7152 * linear((rgb >> 8) & 0xFF) + 0.0722 * linear(rgb & 0xFF);
}

// The first mix of `hex` toward `target` that reaches the contrast target against `surface`.
std::uint32_t walkToward(std::uint32_t hex, std::uint32_t target, std::uint32_t surface) {
    const double surfaceLuminance = luminance(surface);
    // Step 0 tests the colour itself, so one with enough contrast comes back unchanged; step 50
    // tests the target.
    for (int k = 0; k <= mixSteps; ++k) {
        const auto candidate = mixRGB(hex, target, static_cast<double>(k) / mixSteps);
        const double l = luminance(candidate);
        const double ratio = (std::max(l, surfaceLuminance) + 0.05) / (std::min(l, surfaceLuminance) + 0.05);
        if (ratio >= contrastTarget) return candidate;
    }
    return target;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

std::uint32_t mixRGB(std::uint32_t a, std::uint32_t b, double fraction) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double x = (a >> shift) & 0xFF;
        const double y = (b >> shift) & 0xFF;
        // Halfway from 0x00 to 0xFF is 127.5, which rounds to 128.
        const auto channel = static_cast<std::uint32_t>(std::lround(x + fraction * (y - x)));
        out |= (channel & 0xFF) << shift;
    }
    return out;
}

double contrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::uint64_t accentTonePair(std::uint32_t hex) {
    return tonePair(walkToward(hex, 0x000000, lightSurface), walkToward(hex, 0xFFFFFF, darkSurface));
}

int colorByte(double fraction) { return static_cast<int>(std::lround(fraction * 255.0)); }

std::uint32_t AccentHSB::rgb() const {
    const double h = hue, s = saturation, v = brightness;
    const double a = 6.0 * h;
    // The modulo brings hue 1.0 back to sector 0, so it gives the same red as hue 0.
    const int i = static_cast<int>(std::fmod(std::trunc(a), 6.0));
    const double f = a - std::floor(a);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = p, b = q;
    // Sector 5 takes the default and keeps the initial r = v, g = p, b = q. With full saturation
    // and brightness, hue 0.5 gives a = 3 and f = 0, so q = v and the result is cyan.
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: break;
    }
    return static_cast<std::uint32_t>(colorByte(r) << 16 | colorByte(g) << 8 | colorByte(b));
}

AccentHSB AccentHSB::fromRGB(std::uint32_t rgb) {
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double d = max - min;
    double h = 0;
    // A grey has no hue: h stays 0 and the division by a zero d is avoided.
    if (d != 0) {
        if (max == r) h = (g - b) / d;
        else if (max == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
    }
    // Hues between magenta and red come out negative: 0xFF0080 gives h of about -0.5, and adding 1
    // before the modulo turns that into about 0.916.
    return {std::fmod(h / 6 + 1, 1.0), max == 0 ? 0 : d / max, max};
}

std::optional<std::uint32_t> parseHexColor(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (text.starts_with('#')) text.remove_prefix(1);
    std::string digits(text);
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) return std::nullopt;
        // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11. This relies on
        // the isHexDigit test above.
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::optional<std::uint32_t> storedAccentHex(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!isHexDigit(c)) return std::nullopt;
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value << 4 | static_cast<std::uint64_t>(digit);
        // Testing after each digit keeps the 64-bit value from overflowing, while leading zeros
        // may run to any length.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value) & 0xFFFFFF;
}

std::string hexText(std::uint32_t rgb) {
    // "#", six digits and the terminator fill the eight bytes exactly, so the mask below is
    // needed.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%06X", rgb & 0xFFFFFF);
    return buffer;
}

} // namespace trelis
