#pragma once

// Decides whether a folded query matches a folded text, in which tier and with what score:
// exact, prefix, word prefix, acronym of word starts, or scattered (scored by a small alignment
// table for ordinary sizes, greedily beyond 48 query or 192 text scalars).

#include "core/search/FoldedText.h"
#include "core/search/FuzzyMatch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace trelis::FuzzyMatcher {

inline constexpr std::size_t maxTableQuery = 48;
inline constexpr std::size_t maxTableText = 192;

std::optional<FuzzyMatch> match(std::span<const std::uint32_t> query, const FoldedText& text);

// Folds both texts first.
std::optional<FuzzyMatch> match(std::string_view query, std::string_view text);

// The tier and score that `match` gives, without working out the matched characters: what
// ranking needs for every candidate, where only the shown few need their ranges.
struct Scored {
    FuzzyMatch::Tier tier = FuzzyMatch::Tier::scattered;
    double score = 0;
    bool operator==(const Scored&) const = default;
};
std::optional<Scored> score(const FoldedText& query, const FoldedText& text);

// The highest score a scattered match can have.
inline constexpr double scatteredCeiling = 330;

inline constexpr std::size_t maxPositionsText = 64;

namespace positions {

// The positions below `at` (all 64 for 64 or more).
inline std::uint64_t below(std::size_t at) { return at >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << at) - 1; }

inline int highestBit(std::uint64_t bits) { return 63 - std::countl_zero(bits); }

// The first position at or after `from` among `bits`, or 64 where there is none.
inline std::size_t earliestFrom(std::uint64_t bits, std::size_t from) {
    const std::uint64_t left = from >= 64 ? 0 : bits & ~below(from);
    return left == 0 ? std::size_t{64} : static_cast<std::size_t>(std::countr_zero(left));
}

// Whether a place of `first`, a later one of `second` and a later one still of `third` are held:
// the walk that takes each at its earliest place after the one before finds them.
inline bool heldInOrder(std::uint64_t first, std::uint64_t second, std::uint64_t third) {
    const std::size_t i = earliestFrom(first, 0);
    const std::size_t j = i < 64 ? earliestFrom(second, i + 1) : 64;
    return j < 64 && earliestFrom(third, j + 1) < 64;
}

} // namespace positions

// What `scoreByPositions` gives a query of two scalars that a text of `textLength` (at most 64)
// holds in order but neither begins nor holds at a later word's start: an acronym, else the
// scattered alignment (over all its places, which bounds a longer query's scattered match).
// Where the text begins the two or a later word does, the best it holds apart from those.
[[gnu::always_inline]] inline Scored scoreTwoBelowWordPrefix(std::uint64_t first, std::uint64_t second,
                                                             std::uint64_t wordStarts, std::size_t textLength) {
    const std::size_t n = textLength;
    first &= positions::below(n);
    second &= positions::below(n);
    const double queryLength2 = 2;
    auto clamped = [](int raw) { return std::min(std::max(static_cast<double>(raw) + 100, 10.0), scatteredCeiling); };
    // The acronym walk takes the first word start holding the first scalar, then a later one
    // holding the second.
    if (const std::uint64_t startingFirst = wordStarts & first; startingFirst != 0) {
        const auto taken = static_cast<std::size_t>(std::countr_zero(startingFirst));
        if ((wordStarts & second & ~positions::below(taken + 1)) != 0) {
            double score = 350 + 40 * queryLength2 / static_cast<double>(std::popcount(wordStarts));
            if (taken == 0) {
                score += 10;
            }
            return Scored{FuzzyMatch::Tier::acronym, score};
        }
    }
    // The alignment table of two rows: the first scalar at i is worth its start bonus less i (32
    // or 0 at the text's first), the second at j after it 30 right after, else its start bonus
    // less 2 per scalar skipped. Before each j the best i is the last one, or the last at a
    // word start, or the first scalar.
    auto firstEntry = [&](std::size_t i) {
        const bool starts = ((wordStarts >> i) & 1) != 0;
        return i == 0 ? (starts ? 32 : 0) : (starts ? 24 : 0) - static_cast<int>(i);
    };
    auto startBonusAt = [&](std::size_t j) { return ((wordStarts >> j) & 1) != 0 ? 24 : 0; };
    int raw = std::numeric_limits<int>::min();
    for (std::uint64_t ends = second & ~std::uint64_t{1}; ends != 0; ends &= ends - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(ends));
        const std::uint64_t before = first & positions::below(j);
        if (before == 0) {
            continue;
        }
        int shifted = std::numeric_limits<int>::min();  // the best first entry plus 2 for its column
        for (const std::uint64_t among : {before, before & wordStarts, before & 1}) {
            if (among != 0) {
                const auto i = static_cast<std::size_t>(positions::highestBit(among));
                shifted = std::max(shifted, firstEntry(i) + 2 * static_cast<int>(i));
            }
        }
        int entry = shifted - 2 * static_cast<int>(j - 1) + startBonusAt(j);
        if (((first >> (j - 1)) & 1) != 0) {
            entry = std::max(entry, firstEntry(j - 1) + 30);
        }
        raw = std::max(raw, entry);
    }
    return Scored{FuzzyMatch::Tier::scattered, clamped(raw)};
}

// What `score` gives a query of one scalar, or of two, in a text of at most 64 scalars, from where
// they stand alone: bit i of `first` and `second` set where the text's scalar i is the query's
// first and second scalar, of `wordStarts` where a word starts; `second` is ignored for one
// scalar. A few bit operations instead of walks over the text's lists, for the shortest queries,
// which match most of a long list. Inlined: ranking calls it for most texts of a list.
[[gnu::always_inline]] inline std::optional<Scored> scoreByPositions(std::size_t queryLength, std::uint64_t first,
                                                                     std::uint64_t second, std::uint64_t wordStarts,
                                                                     std::size_t textLength) {
    const std::size_t m = queryLength;
    const std::size_t n = textLength;
    first &= positions::below(n);
    second &= positions::below(n);
    if (m == 0 || m > 2 || m > n || n > maxPositionsText || first == 0) {
        return std::nullopt;
    }
    const std::uint64_t laterStarts = wordStarts & ~std::uint64_t{1};
    // The word starts after the first up to and including `at`, as the walks count them.
    auto wordsUpTo = [&](std::size_t at) {
        return static_cast<std::size_t>(std::popcount(laterStarts & positions::below(at + 1)));
    };
    auto clamped = [](int raw) { return std::min(std::max(static_cast<double>(raw) + 100, 10.0), scatteredCeiling); };
    if (m == 1) {
        // As `evaluateOne`: the first occurrence, else the first at a word start, else the first.
        if ((first & 1) != 0) {
            return n == 1 ? Scored{FuzzyMatch::Tier::exact, 1000} : Scored{FuzzyMatch::Tier::prefix, 700 + 100 / static_cast<double>(n)};
        }
        if (const std::uint64_t starting = first & laterStarts; starting != 0) {
            const auto at = static_cast<std::size_t>(std::countr_zero(starting));
            const double penalty = 8.0 * static_cast<double>(std::min<std::size_t>(wordsUpTo(at), 5));
            return Scored{FuzzyMatch::Tier::wordPrefix, 500 + 60 / static_cast<double>(n) - penalty};
        }
        return Scored{FuzzyMatch::Tier::scattered, clamped(-std::countr_zero(first))};
    }
    const double queryLength2 = static_cast<double>(m);
    const double textLength2 = static_cast<double>(n);
    if ((first & 1) != 0 && (second & 2) != 0) {
        return m == n ? Scored{FuzzyMatch::Tier::exact, 1000} : Scored{FuzzyMatch::Tier::prefix, 700 + 100 * queryLength2 / textLength2};
    }
    // A subsequence: the second somewhere after the first's earliest.
    if ((second & ~positions::below(static_cast<std::size_t>(std::countr_zero(first)) + 1)) == 0) {
        return std::nullopt;
    }
    if (const std::uint64_t wordPrefixes = laterStarts & first & (second >> 1); wordPrefixes != 0) {
        const auto at = static_cast<std::size_t>(std::countr_zero(wordPrefixes));
        const double penalty = 8.0 * static_cast<double>(std::min<std::size_t>(wordsUpTo(at), 5));
        return Scored{FuzzyMatch::Tier::wordPrefix, 500 + 60 * queryLength2 / textLength2 - penalty};
    }
    return scoreTwoBelowWordPrefix(first, second, wordStarts, n);
}

// At least `scoreByPositions`, or -1 where it finds no match: the score itself where it is cheap,
// else the highest its tier allows (the same expressions).
[[gnu::always_inline]] inline double ceilingByPositions(std::size_t queryLength, std::uint64_t first, std::uint64_t second,
                                                       std::uint64_t wordStarts, std::size_t textLength) {
    const std::size_t m = queryLength;
    const std::size_t n = textLength;
    if (m != 2 || n > maxPositionsText) {
        const auto scored = scoreByPositions(m, first, second, wordStarts, n);
        return scored ? scored->score : -1;
    }
    first &= positions::below(n);
    second &= positions::below(n);
    if (m > n || first == 0) {
        return -1;
    }
    const double queryLength2 = static_cast<double>(m);
    const double textLength2 = static_cast<double>(n);
    if ((first & 1) != 0 && (second & 2) != 0) {
        return m == n ? 1000 : 700 + 100 * queryLength2 / textLength2;
    }
    if ((second & ~positions::below(static_cast<std::size_t>(std::countr_zero(first)) + 1)) == 0) {
        return -1;
    }
    // A word prefix past the first word has at least one word before it.
    if ((wordStarts & ~std::uint64_t{1} & first & (second >> 1)) != 0) {
        return 500 + 60 * queryLength2 / textLength2 - 8.0;
    }
    // An acronym of two scalars takes at least two words.
    if (const std::uint64_t startingFirst = wordStarts & first; startingFirst != 0) {
        const auto taken = static_cast<std::size_t>(std::countr_zero(startingFirst));
        if ((wordStarts & second & ~positions::below(taken + 1)) != 0) {
            return 400;
        }
    }
    // Scattered: at most 32 at the text's first word start and 30 for the second right after.
    return 162;
}

// What `score` gives a query of three scalars in a text of at most 64, from where they stand:
// bit i of `first`, `second` and `third` set where the text's scalar i is the query's first,
// second and third. The alignment table keeps, row by row, only the columns holding the row's
// scalar, as the walks' table does, here taken from the bits.
[[gnu::always_inline]] inline std::optional<Scored> scoreThreeByPositions(std::uint64_t first, std::uint64_t second,
                                                                          std::uint64_t third, std::uint64_t wordStarts,
                                                                          std::size_t textLength) {
    const std::size_t n = textLength;
    if (n < 3 || n > maxPositionsText) {
        return std::nullopt;
    }
    first &= positions::below(n);
    second &= positions::below(n);
    third &= positions::below(n);
    const double textLength3 = static_cast<double>(n);
    if ((first & 1) != 0 && (second & 2) != 0 && (third & 4) != 0) {
        return n == 3 ? Scored{FuzzyMatch::Tier::exact, 1000} : Scored{FuzzyMatch::Tier::prefix, 700 + 300 / textLength3};
    }
    if (!positions::heldInOrder(first, second, third)) {
        return std::nullopt;
    }
    const std::uint64_t laterStarts = wordStarts & ~std::uint64_t{1};
    if (const std::uint64_t wordPrefixes = laterStarts & first & (second >> 1) & (third >> 2); wordPrefixes != 0) {
        const auto at = static_cast<std::size_t>(std::countr_zero(wordPrefixes));
        const auto words = static_cast<std::size_t>(std::popcount(laterStarts & positions::below(at + 1)));
        const double penalty = 8.0 * static_cast<double>(std::min<std::size_t>(words, 5));
        return Scored{FuzzyMatch::Tier::wordPrefix, 500 + 180 / textLength3 - penalty};
    }
    // The acronym walk takes the first word start holding each scalar in turn.
    if (positions::heldInOrder(wordStarts & first, wordStarts & second, wordStarts & third)) {
        double score = 350 + 40 * 3.0 / static_cast<double>(std::popcount(wordStarts));
        if ((wordStarts & first & 1) != 0) {
            score += 10;
        }
        return Scored{FuzzyMatch::Tier::acronym, score};
    }
    struct Entry {
        int column = 0;
        int score = 0;
    };
    std::array<Entry, maxPositionsText> rowA;
    std::array<Entry, maxPositionsText> rowB;
    Entry* previous = rowA.data();
    Entry* current = rowB.data();
    std::size_t previousCount = 0;
    // The first row leaves room for the other two.
    for (std::uint64_t at = first & positions::below(n - 2); at != 0; at &= at - 1) {
        const int c = std::countr_zero(at);
        const bool starts = ((wordStarts >> c) & 1) != 0;
        previous[previousCount++] = Entry{c, c == 0 ? (starts ? 32 : 0) : (starts ? 24 : 0) - c};
    }
    constexpr int gap = 2;
    const std::array<std::uint64_t, 2> rows{second, third};
    for (std::size_t r = 1; r < 3; ++r) {
        if (previousCount == 0) {
            return std::nullopt;
        }
        std::size_t currentCount = 0;
        std::size_t k = 0;
        int bestShifted = std::numeric_limits<int>::min();
        const std::uint64_t columns = rows[r - 1] & positions::below(n - 2 + r) &
                                      ~positions::below(static_cast<std::size_t>(previous[0].column) + 1);
        for (std::uint64_t at = columns; at != 0; at &= at - 1) {
            const int c = std::countr_zero(at);
            for (; k < previousCount && previous[k].column < c; ++k) {
                bestShifted = std::max(bestShifted, previous[k].score + gap * previous[k].column);
            }
            int e = bestShifted - gap * (c - 1) + (((wordStarts >> c) & 1) != 0 ? 24 : 0);
            if (previous[k - 1].column == c - 1) {
                e = std::max(e, previous[k - 1].score + 30);
            }
            current[currentCount++] = Entry{c, e};
        }
        std::swap(previous, current);
        previousCount = currentCount;
    }
    int raw = std::numeric_limits<int>::min();
    for (std::size_t k = 0; k < previousCount; ++k) {
        raw = std::max(raw, previous[k].score);
    }
    return Scored{FuzzyMatch::Tier::scattered, std::min(std::max(static_cast<double>(raw) + 100, 10.0), scatteredCeiling)};
}

// At least `scoreThreeByPositions`, or -1 where it finds no match: the score itself for the tiers
// above a scattered match, which take a few bit operations, and for a scattered one the alignment
// bounded step by step without its table: the best start of the first scalar, then 30 for each
// next scalar where it may follow right after the one before, else at most 22 (a word's start less
// a skipped scalar) or -2.
[[gnu::always_inline]] inline double ceilingThreeByPositions(std::uint64_t first, std::uint64_t second,
                                                            std::uint64_t third, std::uint64_t wordStarts,
                                                            std::size_t textLength) {
    const std::size_t n = textLength;
    if (n < 3 || n > maxPositionsText) {
        return -1;
    }
    first &= positions::below(n);
    second &= positions::below(n);
    third &= positions::below(n);
    if ((first & 1) != 0 && (second & 2) != 0 && (third & 4) != 0) {
        return n == 3 ? 1000 : 700 + 300 / static_cast<double>(n);
    }
    if (!positions::heldInOrder(first, second, third)) {
        return -1;
    }
    const std::uint64_t laterStarts = wordStarts & ~std::uint64_t{1};
    if ((laterStarts & first & (second >> 1) & (third >> 2)) != 0 ||
        positions::heldInOrder(wordStarts & first, wordStarts & second, wordStarts & third)) {
        // A word prefix or an acronym, scored before any alignment.
        const auto scored = scoreThreeByPositions(first, second, third, wordStarts, n);
        return scored ? scored->score : -1;
    }
    // The first scalar's best start: 32 at the text's first word start, else 24 at a later one
    // less its place, else its earliest place below none.
    int lead = -static_cast<int>(std::countr_zero(first));
    if ((first & wordStarts & 1) != 0) {
        lead = 32;
    } else if (const std::uint64_t starting = first & laterStarts; starting != 0) {
        lead = std::max(lead, 24 - static_cast<int>(std::countr_zero(starting)));
    }
    auto step = [&](std::uint64_t before, std::uint64_t bits) {
        return (before & (bits >> 1)) != 0 ? 30 : (bits & laterStarts) != 0 ? 22 : -2;
    };
    const int raw = lead + step(first, second) + step(second, third);
    return std::min(std::max(static_cast<double>(raw) + 100, 10.0), scatteredCeiling);
}

// What a bound needs of a folded query: its length, presence bits and head (as `FoldedText` keeps
// them), and for the alignment table's sizes each scalar's presence bit and the pair bit it makes
// with the scalar before it.
struct Probe {
    std::size_t length = 0;
    std::uint64_t wanted = 0;
    std::uint64_t head = 0;
    std::uint64_t headMask = 0;  // the bytes of `head` that the query fills
    std::array<std::uint64_t, maxTableQuery> bits{};
    std::array<std::uint64_t, maxTableQuery> pairs{};  // from the second scalar on
    std::uint64_t allPairs = 0;                         // all of `pairs`
    std::array<std::uint8_t, maxTableQuery> lowBytes{};  // of the scalars, as far as the table's sizes go
    static Probe of(const FoldedText& query);
};

// False when the query's scalars certainly do not occur in order in a text whose scalars' low
// bytes are `bytes`: equal scalars have equal low bytes, so the query's first scalars (up to the
// table's size) must occur in order among them. Every match needs that, so a caller that keeps
// the bytes apart can refuse most texts that only their bits let through. The bytes are read
// eight at a time, so seven more must be readable past their end.
inline bool mayHoldInOrder(const Probe& query, std::span<const std::uint8_t> bytes) {
    static_assert(std::endian::native == std::endian::little, "the first byte read is the word's lowest");
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const std::size_t wanted = std::min(query.length, maxTableQuery);
    std::size_t at = 0;
    for (std::size_t next = 0; next < wanted; ++next) {
        const std::uint64_t spread = ones * query.lowBytes[next];
        for (;; at += 8) {
            if (at >= bytes.size()) {
                return false;
            }
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, sizeof word);
            const std::uint64_t differs = word ^ spread;
            // The lowest byte flagged is the first equal one; those above it may be flagged wrongly.
            if (const std::uint64_t equal = (differs - ones) & ~differs & highs; equal != 0) {
                at += static_cast<std::size_t>(std::countr_zero(equal)) / 8;
                if (at >= bytes.size()) {
                    return false;
                }
                ++at;
                break;
            }
        }
    }
    return true;
}

// What a bound reads of a folded text: its length and summary bits (as `FoldedText` keeps them),
// which a caller can keep apart from the text's lists, side by side with other texts'.
struct TextBits {
    std::uint64_t presence = FoldedText::unknownPresence;
    std::uint64_t startPresence = FoldedText::unknownPresence;
    std::uint64_t pairs = FoldedText::unknownPresence;
    std::uint64_t startPairs = FoldedText::unknownPresence;
    std::uint64_t head = 0;
    std::size_t length = 0;

    static TextBits of(const FoldedText& text) {
        return TextBits{text.presence, text.startPresence, text.pairs, text.startPairs, text.head, text.count()};
    }
    bool operator==(const TextBits&) const = default;
};

// At least the score `score` gives, or -1 when the text certainly does not match; read from the
// text's length and summary bits alone, so a caller can skip texts that could not matter without
// touching their lists. The same expressions as the scores they bound, so a bound is never below
// its score.
inline double ceiling(const Probe& query, const TextBits& text) {
    const std::size_t m = query.length;
    const std::size_t n = text.length;
    if (m == 0 || m > n || (query.wanted & ~text.presence) != 0) {
        return -1;
    }
    const double queryLength = static_cast<double>(m);
    const double textLength = static_cast<double>(n);
    const bool known = text.startPresence != FoldedText::unknownPresence;
    if (!known || ((text.head ^ query.head) & query.headMask) == 0) {
        return m == n ? 1000 : 700 + 100 * queryLength / textLength;
    }
    // Not a prefix; the first scalar of a text begins a word, so whatever starts at a word start
    // starts further in. The acronym walk starts at a word start too, so otherwise only a scattered
    // match is left, whose first scalar is off every word start (a point less per position before
    // it).
    int raw = -1;
    if ((text.startPresence & query.bits[0]) != 0) {
        // A word prefix holds the whole query, so the text has each of its pairs.
        if (m == 1 || ((text.startPairs & query.pairs[1]) != 0 && (query.allPairs & ~text.pairs) == 0)) {
            return 500 + 60 * queryLength / textLength - 8.0;
        }
        // An acronym, which has no more scalars than words, needs each scalar at a word start.
        if ((query.wanted & ~text.startPresence) == 0) {
            return 400;
        }
        // Scattered, starting at best at a word start: 32 at the text's first scalar, which the
        // head shows, else 24 less a point for each position before it.
        raw = ((text.head ^ query.head) & 0xFFu) == 0 ? 32 : 23;
    } else if (m == 1) {
        return 100;
    }
    // Each later scalar earns 30 only after its neighbour in the query, else 24 at a word start
    // less 2 for the gap.
    if (m > maxTableQuery || n > maxTableText) {
        return scatteredCeiling;
    }
    auto step = [&](std::size_t r) {
        return (text.pairs & query.pairs[r]) != 0 ? 30 : (text.startPresence & query.bits[r]) != 0 ? 22 : -2;
    };
    // The first scalar at a word start is followed there by the second only where that pair
    // begins a word; else the start's bonus and the pair's 30 exclude each other.
    if ((text.startPresence & query.bits[0]) != 0 && (text.startPairs & query.pairs[1]) == 0) {
        raw = std::max(raw + ((text.startPresence & query.bits[1]) != 0 ? 22 : -2), -1 + step(1));
    } else {
        raw += step(1);
    }
    for (std::size_t r = 2; r < m; ++r) {
        raw += step(r);
    }
    return std::min(std::max(static_cast<double>(raw) + 100, 10.0), scatteredCeiling);
}

inline double ceiling(const Probe& query, const FoldedText& text) { return ceiling(query, TextBits::of(text)); }

// At least `ceiling` for a query of `m` scalars and a text of `n` or more, knowing only whether
// the text's first scalar may be the query's: what a short summary of the text can tell, so a
// caller can pass over texts without reading them at all.
inline double roughCeiling(std::size_t m, std::size_t n, bool mayBePrefix) {
    const double queryLength = static_cast<double>(m);
    const double textLength = static_cast<double>(n);
    if (mayBePrefix) {
        return m == n ? 1000 : 700 + 100 * queryLength / textLength;
    }
    // A word prefix is the best left; an acronym or a scattered match scores below either.
    return std::max(500 + 60 * queryLength / textLength - 8.0, 400.0);
}

// The word-start and pair bits of several texts together, each folded to 32 bits (its halves
// or-ed), their word-start pair bits as they are (folded, a few words' pairs would set most of
// them), and a bit per pair of first low bytes (hashed) of those at least two long: a superset of
// what each of the texts holds, so a bound read from it bounds every one of them.
struct JoinedBits {
    std::uint32_t startPresence = ~std::uint32_t{0};
    std::uint32_t pairs = ~std::uint32_t{0};
    std::uint64_t startPairs = ~std::uint64_t{0};
    std::uint64_t beginnings = ~std::uint64_t{0};

    static std::uint32_t fold(std::uint64_t bits) {
        return static_cast<std::uint32_t>(bits) | static_cast<std::uint32_t>(bits >> 32);
    }
    static std::uint64_t beginningBit(std::uint64_t head) {
        return std::uint64_t{1} << ((static_cast<std::uint32_t>(head & 0xFFFFu) * 0x9E3779B1u) >> 26);
    }
    // Adds a text's bits; a text whose bits are not known, or too long for the alignment table's
    // bound, sets them all, which refuses nothing.
    void add(const FoldedText& text) {
        if (text.startPresence == FoldedText::unknownPresence || text.count() > maxTableText) {
            *this = JoinedBits{};
            return;
        }
        startPresence |= fold(text.startPresence);
        pairs |= fold(text.pairs);
        startPairs |= text.startPairs;
        if (text.count() >= 2) {
            beginnings |= beginningBit(text.head);
        }
    }
    static JoinedBits none() { return JoinedBits{0, 0, 0, 0}; }
    bool operator==(const JoinedBits&) const = default;
};

// What `nonPrefixCeiling` reads of a query, folded as `JoinedBits` folds, once per query.
struct JoinedProbe {
    static constexpr std::size_t walked = 8;  // longer queries bound a scattered match by its highest score
    std::size_t length = 0;
    std::uint64_t beginning = 0;
    std::uint32_t wanted = 0;
    std::uint32_t allPairs = 0;
    std::uint64_t firstPair = 0;  // unfolded, as `JoinedBits::startPairs`
    std::array<std::uint32_t, walked> bits{};
    std::array<std::uint32_t, walked> pairs{};

    static JoinedProbe of(const Probe& query) {
        JoinedProbe out;
        out.length = query.length;
        out.beginning = JoinedBits::beginningBit(query.head);
        out.wanted = JoinedBits::fold(query.wanted);
        out.allPairs = JoinedBits::fold(query.allPairs);
        out.firstPair = query.pairs[1];
        for (std::size_t r = 0; r < walked && r < maxTableQuery; ++r) {
            out.bits[r] = JoinedBits::fold(query.bits[r]);
            out.pairs[r] = JoinedBits::fold(query.pairs[r]);
        }
        return out;
    }
};

// False when no text of `joined` begins with the query's first two scalars, so none is a prefix
// of a query that long; true for a shorter query.
inline bool mayBeginLike(const JoinedProbe& query, const JoinedBits& joined) {
    return query.length < 2 || (joined.beginnings & query.beginning) != 0;
}

// At least `ceiling` of each of `joined`'s texts that the query does not begin: the acronym's or a
// scattered match's bound, from the texts' bits together; infinite when one of them may hold the
// query as a word prefix. The same steps as `ceiling`'s, each at least as high for bits that
// hold more; without branches on the bits, which differ from one candidate to the next.
[[gnu::always_inline]] inline double nonPrefixCeiling(const JoinedProbe& query, const JoinedBits& joined) {
    const std::size_t m = query.length;
    const bool startsAWord = (joined.startPresence & query.bits[0]) != 0;
    const bool wordPrefix = startsAWord && (m == 1 || ((joined.startPairs & query.firstPair) != 0 &&
                                                       (query.allPairs & ~joined.pairs) == 0));
    const bool acronym = startsAWord && (query.wanted & ~joined.startPresence) == 0;
    // Inlined as its caller is: a call per candidate would cost more than the step itself.
    auto step = [&](std::size_t r) __attribute__((always_inline)) {
        return (joined.pairs & query.pairs[r]) != 0 ? 30 : (joined.startPresence & query.bits[r]) != 0 ? 22 : -2;
    };
    // As in `ceiling`: a start's bonus and the first pair's 30 together need that pair to begin a word.
    const int apart = (joined.startPresence & query.bits[1]) != 0 ? 22 : -2;
    const bool startPairHeld = (joined.startPairs & query.firstPair) != 0;
    int raw = m < 2             ? 0
              : !startsAWord    ? -1 + step(1)
              : startPairHeld   ? 32 + step(1)
                                : std::max(32 + apart, -1 + step(1));
    const std::size_t walked = std::min(m, JoinedProbe::walked);
    for (std::size_t r = 2; r < walked; ++r) {
        raw += step(r);
    }
    const double scattered = m == 1                    ? 100.0
                             : m > JoinedProbe::walked ? scatteredCeiling
                                                       : std::min(std::max(static_cast<double>(raw) + 100, 10.0),
                                                                  scatteredCeiling);
    return wordPrefix ? std::numeric_limits<double>::infinity() : acronym ? 400.0 : scattered;
}

} // namespace trelis::FuzzyMatcher
