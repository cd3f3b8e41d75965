#pragma once

// What ranking reads of a list of candidates before it scores any, laid out compactly and in list
// order: per candidate one cache line with its texts' summary, weight and section, and per text
// its length and summary bits. A keystroke's passes over a large list then stream through these
// tables instead of fetching a line or two of every candidate from wherever the candidate lies.

#include "core/search/FuzzyMatcher.h"
#include "core/search/SearchCandidate.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace trelis {

struct SearchBounds {
    struct alignas(64) Candidate {
        SearchCandidate::Summary summary;
        // The candidate's texts, in summary order, run from `texts[firstText]` to the next
        // candidate's first.
        std::uint32_t firstText = 0;
        std::uint16_t textCount = 0;  // `textCountLimit` for that many or more
        bool hidden = false;          // in the Hidden or Always Hidden section
        bool bounded = false;         // a positive finite weight, under which a bound bounds its score
        double weight = 1;
        bool operator==(const Candidate&) const = default;
    };

    std::vector<Candidate> candidates;
    std::vector<FuzzyMatcher::TextBits> texts;
    // The low byte of every scalar of every text, text after text, and 64 more bytes; a
    // candidate's start at `firstByte`, in its texts' order.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> firstByte;
    // Per text, in the order of `texts`, what scores a query of one or two scalars from where they
    // stand in its bytes: its word starts, one bit per scalar, and which field it is. `byBytes`
    // when its bytes are its scalars and it has at most 64 (else it is scored from its lists);
    // a text that ranking leaves out (an alias or keyword the candidate's plain fields lack) is
    // `skipped`.
    struct ShortText {
        enum class Field : std::uint8_t { title, alias, subtitle, keyword, skipped };
        std::uint64_t wordStarts = 0;
        std::uint32_t firstByte = 0;
        std::uint8_t length = 0;
        Field field = Field::title;
        bool byBytes = false;
        bool operator==(const ShortText&) const = default;
    };
    // What a match in each field is worth against one in the title, as ranking weighs it.
    static constexpr double aliasFactor = 1.1;
    static constexpr double keywordFactor = 0.9;
    static constexpr double subtitleFactor = 0.6;
    static constexpr double fieldFactor(ShortText::Field field) {
        return field == ShortText::Field::title     ? 1.0
               : field == ShortText::Field::alias   ? aliasFactor
               : field == ShortText::Field::keyword ? keywordFactor
                                                    : subtitleFactor;
    }
    // Hidden icons are what a search is most often for.
    static constexpr double sectionFactor(bool hidden) { return hidden ? 1.2 : 1.0; }
    std::vector<ShortText> shortTexts;
    // Per byte, the candidates with a text of `shortTexts` beginning with it, in list order.
    std::array<std::vector<std::uint32_t>, 256> candidatesBeginningWith;
    // Where each candidate's texts start in `texts` and `shortTexts`, and where they end after
    // the last.
    std::vector<std::uint32_t> textsFrom;
    // Per candidate, the narrowed presence bits of all its texts together; all bits for one that
    // ranking scores whatever its bounds (a weight that is not positive and finite). A query
    // whose bits these lack matches none of the candidate's texts, so the first pass refuses it
    // from this small table without fetching the candidate's line.
    std::vector<std::uint32_t> anyPresence;
    // Per candidate, the bits of all its texts together that tell whether any may begin like a
    // query or hold it as a word prefix: most candidates that hold a short query's scalars hold it
    // only scattered, far below what their summary alone would allow.
    std::vector<FuzzyMatcher::JoinedBits> joined;
    // How many texts begin with each scalar, begin with each pair of scalars, and hold each pair
    // at the start of a later word: what tells, once per query, whether the joined bits are worth
    // reading.
    std::unordered_map<std::uint32_t, std::uint32_t> textsBeginningWith;
    std::unordered_map<std::uint64_t, std::uint32_t> textsBeginningWithPair;
    std::unordered_map<std::uint64_t, std::uint32_t> laterWordsBeginningWithPair;

    static std::uint64_t pairKey(std::uint32_t first, std::uint32_t second) {
        return std::uint64_t{first} << 32 | second;
    }

    // Whether the summary's bounds for a query of the scalars `first` then `second` are mostly
    // false, so that the joined bits pay their read over the whole list: most texts that begin
    // with `first` do not begin with both, or fewer than a few pages of `shown` results hold the
    // two at a word start, where the summary alone allows a word prefix in every text holding them.
    bool summaryOverbounds(std::uint32_t first, std::uint32_t second, std::size_t shown) const;
    // Whether fewer than a few pages of `shown` results hold `first` then `second` at a word start
    // (a text's first included): the best the query finds is then mostly scattered.
    bool fewWordStartsHold(std::uint32_t first, std::uint32_t second, std::size_t shown) const;

    static constexpr std::uint16_t textCountLimit = 0xFFFF;

    // The texts of the candidate at `index`.
    std::span<const FuzzyMatcher::TextBits> textsOf(std::size_t index) const {
        const Candidate& record = candidates[index];
        if (record.textCount != textCountLimit) {
            return std::span(texts).subspan(record.firstText, record.textCount);
        }
        const std::size_t end = index + 1 < candidates.size() ? candidates[index + 1].firstText : texts.size();
        return std::span(texts).subspan(record.firstText, end - record.firstText);
    }

    static SearchBounds of(std::span<const SearchCandidate> list);

    // A one-letter query matches most of a long list, where its scores, apart from the history's
    // boost, are the same at every keystroke: per letter, each candidate holding it with its best
    // field score, highest score under its weight and section first. A query then reads down its
    // letter's list only until the boost can no longer lift one past the last shown.
    struct LetterBest {
        double best = 0;     // the field's score times the field's factor, as ranking weighs it
        double weight = 1;   // the candidate's
        std::uint32_t index = 0;
        std::uint16_t text = 0;  // the best text's place among the candidate's
        ShortText::Field field = ShortText::Field::title;
        bool hidden = false;
        bool operator==(const LetterBest&) const = default;
    };
    // What orders a letter's list: the score with no boost, as ranking works it out.
    static double letterKey(const LetterBest& entry) {
        return entry.best * entry.weight * sectionFactor(entry.hidden);
    }
    static constexpr std::size_t letterCount = 128;
    std::array<std::vector<LetterBest>, letterCount> byLetter;
    // The letters laid out (an ASCII scalar that a query of its one character folds to), and the
    // candidates ranked whatever their bounds, which the lists leave out.
    std::array<bool, letterCount> lettersLaidOut{};
    std::vector<std::uint32_t> unboundedCandidates;
    // Lays the lists out, for a list ranked keystroke after keystroke.
    void layOutLetters(std::span<const SearchCandidate> list);
    // The candidate's best for each letter its texts hold, as ranking scores a query of that
    // letter alone; the letters found, in `found`.
    void lettersOf(const SearchCandidate& candidate, std::size_t index, std::array<LetterBest, letterCount>& bests,
                   std::vector<std::uint8_t>& found) const;

    // Per ordered pair of the letters a to z, one byte per candidate: at least the best field
    // score that a query of the two finds in the candidate's texts, as ranking weighs it (before
    // the candidate's weight, section and boost), as `pairCode` writes it; a text that the pair
    // begins, or holds at a later word's start, counts with its best apart from those (ranking
    // finds the texts and words a query begins from where they begin). 0 when no text holds the two in order, `pairCodeAll` when a text is not scored
    // from its bytes. Most candidates hold a short query's letters only scattered, far below the
    // last shown: a query of two or three letters passes over them on a byte each. Empty until
    // laid out.
    static constexpr std::size_t pairLetters = 26;
    static constexpr std::uint8_t pairCodeAll = 0xFF;
    std::vector<std::uint8_t> pairCeilings;  // pair after pair (first letter major), candidate after candidate
    // Per ordered pair and candidate, one bit each (pair after pair, 64 candidates to a word):
    // whether a text holds the second letter right after the first, and whether one holds the
    // second at a word start at least two past the first's earliest. What a third letter can add
    // to a match of the two before it: 30 right after, at most 22 at a later word's start, else
    // nothing.
    std::vector<std::uint64_t> pairAdjacent;
    std::vector<std::uint64_t> pairStartsLater;
    std::size_t pairWordsPerPair = 0;
    // The words of `pairAdjacent` and `pairStartsLater` for the letters `first` then `second`, if
    // laid out and both letters. How the candidate at `index` may follow the first with the
    // second is then their bits added: 2 right after (which holds the other too), 1 at a later
    // word's start only, 0 neither.
    struct Following {
        const std::uint64_t* adjacent = nullptr;
        const std::uint64_t* startsLater = nullptr;
        int of(std::size_t index) const {
            return static_cast<int>((adjacent[index / 64] >> (index % 64)) & 1) +
                   static_cast<int>((startsLater[index / 64] >> (index % 64)) & 1);
        }
    };
    std::optional<Following> pairFollowing(std::uint32_t first, std::uint32_t second) const;
    // Per ordered pair, the candidates with a text holding the two at a later word's start, where
    // a query they begin may begin a word, which their byte leaves out; each with the letters a
    // to z that follow the two there, one bit each, and the best weighted score of the two as
    // such a word's start, as `pairCode` writes it. In list order, pair after pair.
    struct LaterWord {
        std::uint32_t index = 0;
        std::uint32_t thirds = 0;
        std::uint8_t code = 0;
        bool operator==(const LaterWord&) const = default;
    };
    std::vector<LaterWord> laterWords;
    std::vector<std::uint32_t> laterWordsFrom;  // per pair, where its candidates start; one more at the end
    std::span<const LaterWord> laterWordsOf(std::uint32_t first, std::uint32_t second) const;
    // Per ordered pair, the candidates with a text that the pair begins, in list order, each with
    // the letters a to z that follow the two at such a text's start, one bit each: where a query
    // of the two, or of three, begins a text, which their byte leaves out.
    struct Begun {
        std::uint32_t index = 0;
        std::uint32_t thirds = 0;
        bool operator==(const Begun&) const = default;
    };
    std::vector<Begun> begun;
    std::vector<std::uint32_t> begunFrom;  // per pair, where its candidates start; one more at the end
    std::span<const Begun> begunOf(std::uint32_t first, std::uint32_t second) const;
    // Per ordered pair, the candidates whose byte for it is not 0 and that a bound bounds, by
    // `pairBound` highest first (in list order where equal): a short query reads down its first
    // pair's list and stops where no candidate left can rank before the last shown. The rest
    // (weights that bound nothing) are in `pairsUnbounded`, in list order; `pairScaleMost` is the
    // highest weight and section factor of any listed.
    std::vector<std::uint32_t> pairOrder;
    std::vector<std::uint32_t> pairOrderFrom;  // per pair, where its list starts; one more at the end
    std::vector<std::uint32_t> pairsUnbounded;
    double pairScaleMost = 0;
    std::span<const std::uint32_t> pairOrderOf(std::uint32_t first, std::uint32_t second) const;
    // The pair's bound of a candidate with the byte `code` under its weight and section, before
    // the history's boost, in the order ranking multiplies them.
    static double pairBound(std::uint8_t code, double weight, bool hidden) {
        return pairCeiling(code) * weight * sectionFactor(hidden);
    }
    // Per candidate, what a bound's product reads beside the pairs' bytes, apart from its line.
    struct PairScale {
        double weight = 1;
        bool hidden = false;
        bool bounded = false;
        bool operator==(const PairScale&) const = default;
    };
    std::vector<PairScale> pairScales;
    // The least code whose ceiling is at least `weighted` (positive); exact to one point up to
    // the scattered matches' range, coarser above, where the tiers lie far apart.
    static std::uint8_t pairCode(double weighted);
    static constexpr double pairFineTop = 180;
    static constexpr double pairCoarseStep = 12.5;
    static double pairCeiling(std::uint8_t code) {
        const auto c = static_cast<double>(code);
        return code == pairCodeAll ? std::numeric_limits<double>::infinity()
               : c <= pairFineTop  ? c
                                   : pairFineTop + pairCoarseStep * (c - pairFineTop);
    }
    // The candidates' bytes for the letters `first` then `second`, if laid out and both letters.
    const std::uint8_t* pairColumn(std::uint32_t first, std::uint32_t second) const;
    // Lays the pairs out, for a list ranked keystroke after keystroke.
    void layOutPairs();

    bool operator==(const SearchBounds&) const = default;
};

} // namespace trelis
