#pragma once

// A text reduced for search: case, accents and character width removed, punctuation and spaces
// dropped. Each kept scalar remembers the character of the input it came from (characters are
// extended grapheme clusters, counted from 0) and whether it starts a word, so a match can be
// highlighted in the original text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct FoldedText {
    std::vector<std::uint32_t> scalars;

    // Which scalars occur, one bit per group of scalars: lets a matcher refuse a text without
    // reading its lists. The text constructor sets it exactly; all bits set, the default, means
    // "not known" and refuses nothing, so lists filled in by hand stay safe. Code that edits the
    // lists of a folded text resets it and the bits below to `unknownPresence`. They all sit next
    // to `scalars`, whose length a bound also reads: one cache line.
    static constexpr std::uint64_t unknownPresence = ~std::uint64_t{0};
    std::uint64_t presence = unknownPresence;
    // The same bits for the scalars that begin a word; one bit per pair of neighbouring scalars
    // (hashed), and per such pair that begins a word; the low bytes of the first eight scalars,
    // first in the lowest byte, known when `startPresence` is. Enough to bound a text's best score
    // without reading its lists.
    std::uint64_t startPresence = unknownPresence;
    std::uint64_t pairs = unknownPresence;
    std::uint64_t startPairs = unknownPresence;
    std::uint64_t head = 0;

    std::vector<std::size_t> origin;  // strictly increasing
    std::vector<bool> wordStart;

    FoldedText() = default;
    explicit FoldedText(std::string_view text);

    // The three lists decide; the presence bits only follow from them.
    bool operator==(const FoldedText& other) const {
        return scalars == other.scalars && origin == other.origin && wordStart == other.wordStart;
    }

    static std::uint64_t pairBit(std::uint32_t first, std::uint32_t second) {
        const std::uint64_t mixed = (std::uint64_t{first} << 32 | second) * 0x9E3779B97F4A7C15u;
        return std::uint64_t{1} << (mixed >> 58);
    }

    static std::uint64_t headByte(std::uint32_t scalar, std::size_t index) {
        return index < 8 ? std::uint64_t{scalar & 0xFFu} << (8 * index) : 0;
    }

    static std::uint64_t presenceBit(std::uint32_t scalar) {
        if (scalar >= 'a' && scalar <= 'z') return std::uint64_t{1} << (scalar - 'a');
        if (scalar >= '0' && scalar <= '9') return std::uint64_t{1} << (26 + scalar - '0');
        return std::uint64_t{1} << (36 + scalar % 28);
    }

    std::size_t count() const { return scalars.size(); }
    bool isEmpty() const { return scalars.empty(); }

    // The stored and compared form of a query: the folded scalars as UTF-8, one space wherever
    // characters were dropped between two kept ones, no space at either end.
    static std::string normalized(std::string_view text);

    // The input split into its characters (extended grapheme clusters). Ill-formed UTF-8 never
    // fails: each bad byte stands for one replacement character.
    static std::vector<std::string_view> characters(std::string_view text);

    // The folded scalar of one character, or nothing when the character is dropped.
    static std::optional<std::uint32_t> foldCharacter(std::string_view character);
};

} // namespace trelis
