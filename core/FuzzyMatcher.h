#pragma once

// Decides whether a folded query matches a folded text, in which tier and with what score:
// exact, prefix, word prefix, acronym of word starts, or scattered (scored by a small alignment
// table for ordinary sizes, greedily beyond 48 query or 192 text scalars).

#include "core/FoldedText.h"
#include "core/FuzzyMatch.h"

#include <cstdint>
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

// Like `score`, but a scattered match of two or more scalars gives `scatteredCeiling` without
// running the alignment table: a bound for callers that need the exact value only when it could
// matter.
std::optional<Scored> scoreOrCeiling(const FoldedText& query, const FoldedText& text);

} // namespace trelis::FuzzyMatcher
