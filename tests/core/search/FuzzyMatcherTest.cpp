#include "core/search/FuzzyMatcher.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace trelis {
namespace {

using Tier = FuzzyMatch::Tier;
using Ranges = std::vector<CharacterRange>;

struct MatchCase {
    const char* query;
    const char* text;
    Tier tier;
    double score;
    Ranges ranges;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const MatchCase& c, std::ostream* out) { *out << '"' << c.query << "\" in \"" << c.text << '"'; }

class MatchTable : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, MatchesInTheExpectedTier) {
    const MatchCase& c = GetParam();
    const auto found = FuzzyMatcher::match(c.query, c.text);
    ASSERT_TRUE(found) << c.query << " / " << c.text;
    EXPECT_EQ(found->tier, c.tier) << c.query << " / " << c.text;
    EXPECT_DOUBLE_EQ(found->score, c.score) << c.query << " / " << c.text;
    EXPECT_EQ(found->ranges, c.ranges) << c.query << " / " << c.text;
    const FoldedText query(c.query);
    EXPECT_EQ(FuzzyMatcher::score(query, FoldedText(c.text)), (FuzzyMatcher::Scored{found->tier, found->score}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchTable, testing::Values(
    MatchCase{"wifi", "Wi-Fi", Tier::exact, 1000, {{0, 2}, {3, 5}}},
    MatchCase{"blu", "Bluetooth", Tier::prefix, 700 + 100.0 * 3 / 9, {{0, 3}}},
    MatchCase{"sound", "Output Sound", Tier::wordPrefix, 500 + 60.0 * 5 / 11 - 8, {{7, 12}}},
    MatchCase{"cc", "Control Center", Tier::acronym, 400, {{0, 1}, {8, 9}}},
    MatchCase{"ct", "Go Control Tower", Tier::acronym, 350 + 40.0 * 2 / 3, {{3, 4}, {11, 12}}},
    // Word prefix of the sixth word is penalised as the fifth.
    MatchCase{"g", "a b c d e f g", Tier::wordPrefix, 500 + 60.0 / 7 - 40, {{12, 13}}},
    // One scalar that is no prefix falls through to scattered: 0 − 4 + 100.
    MatchCase{"t", "Bluetooth", Tier::scattered, 96, {{4, 5}}},
    // b at the start (32), t skipped to the later one that runs into h (20 + 30).
    MatchCase{"bth", "Bluetooth", Tier::scattered, 150, {{0, 1}, {7, 9}}},
    MatchCase{"abcdefghij", "xabcdefghij", Tier::scattered, 330, {{1, 11}}},
    MatchCase{"é", "Café", Tier::scattered, 97, {{3, 4}}}),
    [](const auto& info) { return test::caseName({info.param.query, info.param.text}); });

TEST(FuzzyMatcherTest, RefusesWhatCannotMatch) {
    EXPECT_FALSE(FuzzyMatcher::match("xyz", "Bluetooth"));
    EXPECT_FALSE(FuzzyMatcher::match("", "Bluetooth"));
    EXPECT_FALSE(FuzzyMatcher::match("bluetooths", "Bluetooth"));
    EXPECT_FALSE(FuzzyMatcher::match("a", "?!"));
    EXPECT_FALSE(FuzzyMatcher::match("--", "Wi-Fi"));
}

TEST(FuzzyMatcherTest, ScatteredScoreIsClampedBelow) {
    std::string text(151, 'a');
    text.back() = 'z';
    const auto found = FuzzyMatcher::match("z", text);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tier, Tier::scattered);
    EXPECT_DOUBLE_EQ(found->score, 10);
}

TEST(FuzzyMatcherTest, LongTextsUseTheGreedyWalkWithAFlatScore) {
    std::string text = "x";
    for (int i = 0; i < 100; ++i) text += "ab";
    const auto found = FuzzyMatcher::match("bb", text);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tier, Tier::scattered);
    EXPECT_DOUBLE_EQ(found->score, 100);
    EXPECT_EQ(found->ranges, (Ranges{{2, 3}, {4, 5}}));

    const std::string query(49, 'a');
    const std::string longer = "x" + std::string(60, 'a');
    const auto greedy = FuzzyMatcher::match(query, longer);
    ASSERT_TRUE(greedy);
    EXPECT_DOUBLE_EQ(greedy->score, 100);
    EXPECT_EQ(greedy->ranges, (Ranges{{1, 50}}));
}

// The ranking scores every candidate without positions; the shown results are matched again with
// them. Both must agree on every pair, or results would be ranked by one score and shown with another.
TEST(FuzzyMatcherTest, ScoreAgreesWithMatchOnGeneratedTexts) {
    const std::vector<std::string> words{"Blue", "tooth", "Wi-Fi", "con", "Trol", "PDF", "Viewer", "a", "b", "ab", "3"};
    std::uint32_t seed = 12345;
    auto next = [&] { seed = seed * 1103515245u + 12345u; return (seed >> 16) % 32768u; };
    int agreed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::uint32_t w = next() % 6 + 1; w > 0; --w) text += words[next() % words.size()] + (next() % 2 ? " " : "");
        std::string query;
        for (std::uint32_t w = next() % 3 + 1; w > 0; --w) query += words[next() % words.size()].substr(0, next() % 3 + 1);
        const FoldedText folded(text);
        const FoldedText foldedQuery(query);
        const auto matched = FuzzyMatcher::match(foldedQuery.scalars, folded);
        const auto scored = FuzzyMatcher::score(foldedQuery, folded);
        ASSERT_EQ(matched.has_value(), scored.has_value()) << query << " / " << text;
        if (!matched) continue;
        ++agreed;
        EXPECT_EQ(*scored, (FuzzyMatcher::Scored{matched->tier, matched->score})) << query << " / " << text;
        std::size_t highlighted = 0;
        for (const CharacterRange& range : matched->ranges) highlighted += range.upperBound - range.lowerBound;
        EXPECT_EQ(highlighted, foldedQuery.count()) << query << " / " << text;
    }
    EXPECT_GT(agreed, 300);
}

TEST(FuzzyMatcherTest, HandFilledTextsAreNeverRefusedByThePresenceShortcut) {
    FoldedText byHand;
    byHand.scalars = {'w', 'i', 'f', 'i'};
    byHand.origin = {0, 1, 3, 4};
    byHand.wordStart = {true, false, true, false};
    EXPECT_EQ(byHand, FoldedText("Wi-Fi"));
    const FoldedText query("wifi");
    const auto found = FuzzyMatcher::match(query.scalars, byHand);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tier, Tier::exact);
}

// Ranking skips texts by their ceiling, so it must never fall below the score, and must refuse
// only texts that do not match; the rough ceiling never falls below the ceiling. Texts chosen to collide in the presence and head bits.
TEST(FuzzyMatcherTest, CeilingNeverFallsBelowTheScore) {
    const char* const texts[]{
        "Café Crème", "ÉCOLE", "ｗｉｆｉ Ｆｉｌｅｓ", "e\u0301cole", "Ω Ohm", "😀 Smile 😀", "東京 Tokyo", "Ǆungla",
        "iPhone", "PDFViewer", "MP3Player", "Wi-Fi", "Control Center", "Cc", "c", "x", "ab ab ab", "Ab Abc",
        "xab", "Sound Clock Timer Notes", "Control Sound Center", "Clock Control Boxwell", "Cc Oo Nn Tt",
        "xControl Clock", "Center Control Cloud",
    };
    const char* const queries[]{"c", "cafe", "cc", "ecole", "e", "wifi", "wf", "w", "ω", "o", "smile", "s",
                                "東", "tokyo", "dz", "ph", "p", "vi", "3p", "ab", "abc", "aab", "ba", "b",
                                "aaaaaaaaab", "control", "cont", "center", "controlce", "xb", "controlc",
                                "cont", "cont c", "contcl", "ccd", "cc", "cl", "conn", "clcon", "xcc"};
    std::vector<FoldedText> folded;
    for (const char* text : texts) folded.emplace_back(text);
    std::string longer(202, 'a');  // beyond the alignment table
    longer[200] = ' ';
    longer[201] = 'b';
    folded.emplace_back(longer);
    int matched = 0;
    for (const FoldedText& text : folded) {
        for (const char* query : queries) {
            const FoldedText foldedQuery(query);
            const auto scored = FuzzyMatcher::score(foldedQuery, text);
            const double bound = FuzzyMatcher::ceiling(FuzzyMatcher::Probe::of(foldedQuery), text);
            // The rough ceiling, from what a candidate's summary keeps: the length up to 255 and
            // the first scalar's low byte.
            const bool sameFirstByte = ((text.scalars[0] ^ foldedQuery.scalars[0]) & 0xFFu) == 0;
            const double rough = FuzzyMatcher::roughCeiling(foldedQuery.count(), std::min<std::size_t>(text.count(), 255),
                                                            sameFirstByte);
            if (bound >= 0) {
                EXPECT_GE(rough, bound) << query << " / text of " << text.count();
            }
            if (!scored) continue;
            ++matched;
            EXPECT_GE(bound, scored->score) << query << " / text of " << text.count();
        }
    }
    EXPECT_GT(matched, 60);
}

// The shortest queries are scored from where their scalars stand alone: for every query of one
// or two letters (doubled ones too) the positions give exactly what `score` gives, tier and score,
// and their ceiling (of three letters too) is never below it and finds no match where it finds
// none; texts with repeated letters, word starts at odd places, a
// text of exactly 64 scalars and ones shorter than the query.
TEST(FuzzyMatcherTest, PositionsScoreTheShortestQueriesAsTheWalksDo) {
    const std::vector<std::string> texts{
        "e", "ee", "Eel", "See Me", "Screen Effects", "Rearrange Reset Restart", "aaa b a", "xab", "Ab Abc",
        "Cc Oo Nn Tt", "Control Center", "PDFViewer", "Wi-Fi", "Keep Feed", "one two three four five six seven",
        "a b c d e f g h i j k l m n o p q r s t u v w x y z", "ba ab", "zzzz z zz", "Sound Clock Timer Notes",
        std::string(62, 'q') + "es", "Q" + std::string(61, 'e') + " s", std::string(30, 'a') + " " + std::string(33, 'b'),
    };
    std::vector<std::string> queries;
    for (char a = 'a'; a <= 'z'; ++a) {
        queries.emplace_back(1, a);
        for (char b = 'a'; b <= 'z'; ++b) queries.push_back(std::string{a, b});
    }
    int matched = 0;
    for (const std::string& text : texts) {
        const FoldedText folded(text);
        ASSERT_LE(folded.count(), FuzzyMatcher::maxPositionsText) << text;
        std::uint64_t wordStarts = 0;
        for (std::size_t at = 0; at < folded.count(); ++at) wordStarts |= folded.wordStart[at] ? std::uint64_t{1} << at : 0;
        for (const std::string& query : queries) {
            const FoldedText foldedQuery(query);
            std::uint64_t first = 0;
            std::uint64_t second = 0;
            for (std::size_t at = 0; at < folded.count(); ++at) {
                first |= folded.scalars[at] == foldedQuery.scalars[0] ? std::uint64_t{1} << at : 0;
                second |= folded.scalars[at] == foldedQuery.scalars.back() ? std::uint64_t{1} << at : 0;
            }
            const auto expected = FuzzyMatcher::score(foldedQuery, folded);
            const auto actual = FuzzyMatcher::scoreByPositions(query.size(), first, second, wordStarts, folded.count());
            ASSERT_EQ(actual, expected) << '"' << query << "\" in \"" << text << '"';
            const double ceiling = FuzzyMatcher::ceilingByPositions(query.size(), first, second, wordStarts, folded.count());
            if (!expected) {
                EXPECT_LT(ceiling, 0) << '"' << query << "\" in \"" << text << '"';
                continue;
            }
            ++matched;
            EXPECT_GE(ceiling, expected->score) << '"' << query << "\" in \"" << text << '"';
        }
    }
    EXPECT_GT(matched, 800);
    // Three scalars: every query of three letters, doubled and tripled ones among them.
    int matchedThree = 0;
    for (const std::string& text : texts) {
        const FoldedText folded(text);
        std::uint64_t wordStarts = 0;
        for (std::size_t at = 0; at < folded.count(); ++at) wordStarts |= folded.wordStart[at] ? std::uint64_t{1} << at : 0;
        auto positionsOf = [&](std::uint32_t scalar) {
            std::uint64_t bits = 0;
            for (std::size_t at = 0; at < folded.count(); ++at) bits |= folded.scalars[at] == scalar ? std::uint64_t{1} << at : 0;
            return bits;
        };
        for (char a = 'a'; a <= 'z'; ++a) {
            for (char b = 'a'; b <= 'z'; ++b) {
                for (char c = 'a'; c <= 'z'; ++c) {
                    const FoldedText query(std::string{a, b, c});
                    const auto expected = FuzzyMatcher::score(query, folded);
                    const auto actual =
                        FuzzyMatcher::scoreThreeByPositions(positionsOf(query.scalars[0]), positionsOf(query.scalars[1]),
                                                            positionsOf(query.scalars[2]), wordStarts, folded.count());
                    ASSERT_EQ(actual, expected) << '"' << a << b << c << "\" in \"" << text << '"';
                    const double ceiling = FuzzyMatcher::ceilingThreeByPositions(
                        positionsOf(query.scalars[0]), positionsOf(query.scalars[1]), positionsOf(query.scalars[2]),
                        wordStarts, folded.count());
                    if (expected) {
                        EXPECT_GE(ceiling, expected->score) << '"' << a << b << c << "\" in \"" << text << '"';
                    } else {
                        EXPECT_LT(ceiling, 0) << '"' << a << b << c << "\" in \"" << text << '"';
                    }
                    matchedThree += expected ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(matchedThree, 3000);
}

// The bytes are read eight at a time from a text kept among others: whatever lies around it, the
// answer is whether the query's low bytes occur in order within the text, wherever they fall
// against the eight-byte steps.
TEST(FuzzyMatcherTest, MayHoldInOrderLooksOnlyWithinTheText) {
    const std::string alphabet = "abcxyz";
    std::mt19937 random(11);
    int held = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 20, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        std::string query(1 + random() % 4, ' ');
        for (char& c : query) c = alphabet[random() % alphabet.size()];
        // The text between bytes that would complete the query, with room to read past it.
        const std::size_t before = random() % 9;
        std::vector<std::uint8_t> arena(before, static_cast<std::uint8_t>(query[0]));
        arena.insert(arena.end(), text.begin(), text.end());
        arena.insert(arena.end(), 8 + 7, static_cast<std::uint8_t>(query.back()));
        const FuzzyMatcher::Probe probe = FuzzyMatcher::Probe::of(FoldedText(query));
        std::size_t next = 0;
        for (const char c : text) next += next < query.size() && c == query[next] ? 1 : 0;
        const bool inOrder = next == query.size();
        held += inOrder ? 1 : 0;
        EXPECT_EQ(FuzzyMatcher::mayHoldInOrder(probe, std::span(arena).subspan(before, text.size())), inOrder)
            << query << " in " << text << " after " << before;
    }
    EXPECT_GT(held, 300);
}

TEST(FuzzyMatcherTest, TierRawValuesRoundTrip) {
    EXPECT_EQ(tierFromRaw(4), Tier::exact);
    EXPECT_EQ(tierFromRaw(0), Tier::scattered);
    EXPECT_EQ(tierFromRaw(5), std::nullopt);
    EXPECT_EQ(tierFromRaw(-1), std::nullopt);
    EXPECT_LT(Tier::acronym, Tier::wordPrefix);
}

} // namespace
} // namespace trelis
