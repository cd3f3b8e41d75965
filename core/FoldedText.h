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
    std::vector<std::size_t> origin;  // strictly increasing
    std::vector<bool> wordStart;

    // Which scalars occur, one bit per group of scalars: lets a matcher refuse a text without
    // reading its lists. The text constructor sets it exactly; all bits set, the default, means
    // "not known" and refuses nothing, so lists filled in by hand stay safe. Code that edits the
    // lists of a folded text resets it to `unknownPresence`.
    static constexpr std::uint64_t unknownPresence = ~std::uint64_t{0};
    std::uint64_t presence = unknownPresence;

    FoldedText() = default;
    explicit FoldedText(std::string_view text);

    // The three lists decide; `presence` only follows from them.
    bool operator==(const FoldedText& other) const {
        return scalars == other.scalars && origin == other.origin && wordStart == other.wordStart;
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
