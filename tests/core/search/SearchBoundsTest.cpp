#include "core/search/SearchBounds.h"

#include "core/search/SearchCorpus.h"
#include "core/search/SearchRanker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace trelis {
namespace {

using Kind = SearchCandidate::Kind;

const Instant now = JSONCoding::instantFromReferenceSeconds(700'000'000);

// A pair's code keeps the least ceiling at or above the score it is given: one point apart over
// the scattered matches' range, wider above.
TEST(SearchBoundsTest, APairCodeKeepsTheLeastCeilingAtOrAboveItsScore) {
    for (const double weighted : {6.0, 10.0, 99.0, 127.6, 129.0, 179.5, 180.0, 180.01, 363.0, 440.0, 616.0, 1000.0, 1100.0}) {
        const std::uint8_t code = SearchBounds::pairCode(weighted);
        EXPECT_GE(SearchBounds::pairCeiling(code), weighted) << weighted;
        EXPECT_LT(SearchBounds::pairCeiling(static_cast<std::uint8_t>(code - 1)), weighted) << weighted;
        EXPECT_LT(SearchBounds::pairCeiling(code) - weighted, weighted <= 180 ? 1.0 : 12.5) << weighted;
    }
    EXPECT_EQ(SearchBounds::pairCeiling(SearchBounds::pairCodeAll), std::numeric_limits<double>::infinity());
}

// Each candidate's byte for a pair of letters is the code of the best score a query of the two
// finds in it, over every field as ranking weighs them, and 0 exactly where it finds none; where a
// text begins with the pair (which ranking finds from the texts' beginnings) the byte keeps that
// text's best apart from the prefix, lower; a text too long to be scored from its bytes leaves every
// pair unbounded.
TEST(SearchBoundsTest, APairsByteIsTheCodeOfItsQuerysBestScore) {
    const std::vector<SearchCandidate> list{
        SearchCandidate::folding("a", Kind::setting, "Screen Keeper", std::string("Meetvia Agent"), {"Tree", "Sleep"},
                                 std::string("Feed Deer"), std::nullopt, 1),
        SearchCandidate::folding("b", Kind::item, "Reset Recent", std::nullopt, {"Caf\u00e9 Occur"}, std::nullopt,
                                 std::nullopt, 1),
        SearchCandidate::folding("c", Kind::item, "Wi-Fi", std::nullopt, {}, std::nullopt, std::nullopt, 1),
        SearchCandidate::folding("d", Kind::command, "Note", std::string(70, 'e'), {}, std::nullopt, std::nullopt, 1),
    };
    SearchCorpus kept(list);
    const SearchBounds& bounds = kept.bounds();
    const SearchHistory none;
    auto begins = [](const SearchCandidate& c, char a, char b) {
        std::vector<const FoldedText*> texts{&c.foldedTitle()};
        if (c.foldedAlias()) texts.push_back(&*c.foldedAlias());
        if (c.foldedSubtitle()) texts.push_back(&*c.foldedSubtitle());
        for (const FoldedText& keyword : c.foldedKeywords()) texts.push_back(&keyword);
        // At the text's start or a later word's.
        return std::any_of(texts.begin(), texts.end(), [&](const FoldedText* text) {
            for (std::size_t at = 0; at + 1 < text->count(); ++at) {
                if ((at == 0 || text->wordStart[at]) && text->scalars[at] == static_cast<std::uint32_t>(a) &&
                    text->scalars[at + 1] == static_cast<std::uint32_t>(b)) {
                    return true;
                }
            }
            return false;
        });
    };
    int held = 0;
    int begun = 0;
    int lowered = 0;
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) {
            const std::uint8_t* column = bounds.pairColumn(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
            ASSERT_NE(column, nullptr);
            for (std::size_t index = 0; index < list.size(); ++index) {
                const std::string query{a, b};
                const auto found = SearchRanker::rank(query, std::span(&list[index], 1), none, now, 1);
                if (index == 3) {
                    EXPECT_EQ(column[index], SearchBounds::pairCodeAll) << query;
                    continue;
                }
                if (found.empty()) {
                    EXPECT_EQ(column[index], 0) << query << " in " << list[index].id;
                    continue;
                }
                ++held;
                // Under a weight of 1, no section's factor and no picks, the score is the best field's.
                const std::uint8_t code = SearchBounds::pairCode(found[0].score);
                if (begins(list[index], a, b)) {
                    ++begun;
                    EXPECT_GT(column[index], 0) << query << " in " << list[index].id;
                    EXPECT_LE(column[index], code) << query << " in " << list[index].id;
                    lowered += column[index] < code ? 1 : 0;
                } else {
                    EXPECT_EQ(column[index], code) << query << " in " << list[index].id;
                }
            }
        }
    }
    EXPECT_GT(held, 100);
    EXPECT_EQ(begun, 13);
    EXPECT_EQ(lowered, 13);
    EXPECT_EQ(bounds.pairColumn('a', '1'), nullptr);
    EXPECT_EQ(bounds.pairColumn(0xE9, 'e'), nullptr);
}

} // namespace
} // namespace trelis
