#pragma once

// Standard Base64 (RFC 4648 alphabet, "=" padding), the one encoding of byte strings in JSON
// documents and wire messages. Decoding is strict: only whole groups of four, padding only at the
// very end; anything else gives none.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelis::Base64 {

namespace detail {

inline constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline int value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace detail

inline std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t index = 0; index < bytes.size(); index += 3) {
        const std::size_t rest = bytes.size() - index;
        std::uint32_t triple = std::uint32_t{bytes[index]} << 16;
        if (rest > 1) triple |= std::uint32_t{bytes[index + 1]} << 8;
        if (rest > 2) triple |= std::uint32_t{bytes[index + 2]};
        out.push_back(detail::alphabet[(triple >> 18) & 63]);
        out.push_back(detail::alphabet[(triple >> 12) & 63]);
        out.push_back(rest > 1 ? detail::alphabet[(triple >> 6) & 63] : '=');
        out.push_back(rest > 2 ? detail::alphabet[triple & 63] : '=');
    }
    return out;
}

inline std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        const bool last = index + 4 == text.size();
        std::array<std::uint32_t, 4> values{};
        int padding = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            const char c = text[index + offset];
            if (c == '=') {
                // Padding only at the end of the last group, and at most two of it.
                if (!last || offset < 2) return std::nullopt;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;
            const int digit = detail::value(c);
            if (digit < 0) return std::nullopt;
            values[offset] = static_cast<std::uint32_t>(digit);
        }
        const std::uint32_t triple = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        out.push_back(static_cast<std::uint8_t>(triple >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(triple >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(triple));
    }
    return out;
}

} // namespace trelis::Base64
