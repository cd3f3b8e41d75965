#pragma once

// The outcome of one successful fuzzy match: how the query matched (five tiers whose scores never
// overlap), the score, and the matched characters of the candidate's text for highlighting.

#include <cstddef>
#include <optional>
#include <vector>

namespace trelis {

// Half-open range of character indices (extended grapheme clusters) of a text.
struct CharacterRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;
    bool operator==(const CharacterRange&) const = default;
};

struct FuzzyMatch {
    // Ordered by raw value: a later tier is a better kind of match.
    enum class Tier {
        scattered = 0,
        acronym = 1,
        wordPrefix = 2,
        prefix = 3,
        exact = 4,
    };

    Tier tier = Tier::scattered;
    double score = 0;
    std::vector<CharacterRange> ranges;  // ascending, adjacent indices merged

    bool operator==(const FuzzyMatch&) const = default;
};

inline int toRaw(FuzzyMatch::Tier tier) { return static_cast<int>(tier); }

inline std::optional<FuzzyMatch::Tier> tierFromRaw(long long raw) {
    if (raw < 0 || raw > 4) {
        return std::nullopt;
    }
    return static_cast<FuzzyMatch::Tier>(raw);
}

} // namespace trelis
