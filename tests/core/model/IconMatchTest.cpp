/*
 * Checks how a typed query picks icons by name or identifier. The tests run from strictest to
 * loosest and the first one that finds something gives the whole result, so looser hits are not
 * mixed in. Names are compared without case or accents, identifiers without case only.
 */
#include "core/model/IconMatch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace trelis {
namespace {

using IconMatch::Candidate;

// Tests refer to these by index, so a new icon belongs at the end.
const std::vector<Candidate> icons{
    {"Wi-Fi", "status:com.apple.controlcenter::com.apple.menuextra.wifi"},
    {"Café Timer", "status:com.cafe::Timer"},
    {"Timer", "status:com.timer::Main"},
    {"Wifi Helper", "status:com.wifi::wifi"},
    {"Résumé", "status:com.r\u00e9sum\u00e9::x"},
};

TEST(IconMatch, TestsInOrderFirstHitWins) {
    // An exact identifier beats names that contain the query.
    EXPECT_EQ(IconMatch::candidates("status:com.timer::Main", icons), (std::vector<Candidate>{icons[2]}));
    // Whole-name match beats part-name match.
    EXPECT_EQ(IconMatch::candidates("  timer\n", icons), (std::vector<Candidate>{icons[2]}));
    // Part of a name is enough and case is ignored. Both hits are returned, in the order of the
    // list.
    EXPECT_EQ(IconMatch::candidates("WI", icons), (std::vector<Candidate>{icons[0], icons[3]}));
    EXPECT_EQ(IconMatch::candidates("cafe", icons), (std::vector<Candidate>{icons[1]}));
    EXPECT_EQ(IconMatch::candidates("resume", icons), (std::vector<Candidate>{icons[4]}));
    // The identifier test ignores case only.
    EXPECT_EQ(IconMatch::candidates("MENUEXTRA", icons), (std::vector<Candidate>{icons[0]}));
    EXPECT_EQ(IconMatch::candidates("com.r\u00c9sum", icons), (std::vector<Candidate>{icons[4]}));
    // The accent counts in an identifier, so plain "resum" misses the fifth icon there, and no
    // name contains "com.resum".
    EXPECT_EQ(IconMatch::candidates("com.resum", icons), std::vector<Candidate>{});
}

TEST(IconMatch, EmptyQueriesAndMissesGiveNothing) {
    // A query of spaces is trimmed to nothing and must not match every icon, although an empty
    // text is part of any text.
    EXPECT_TRUE(IconMatch::candidates("   ", icons).empty());
    EXPECT_TRUE(IconMatch::candidates("", icons).empty());
    EXPECT_TRUE(IconMatch::candidates("bluetooth", icons).empty());
    EXPECT_TRUE(IconMatch::candidates("timer", {}).empty());
}

TEST(IconMatch, IdentifierPartsIgnoreLetterCaseOfEveryKindOfQuery) {
    // No query below is part of a name here, so every hit has to come from the identifier.
    const std::vector<Candidate> bar{
        {"Gauge", "status:com.example.Gaugely::KelvinDial"},
        {"Tally", "status:com.example.tallyhub::Main"},
        {"Cr\u00e8me", "status:com.example.cr\u00e8me::Top"},
    };
    struct Row {
        std::string query;
        // Indexes into bar, in list order; an empty list means that nothing may match.
        std::vector<std::size_t> found;
    };
    const std::vector<Row> rows{
        {"KELVINDIAL", {0}},
        // The Kelvin sign folds to an ASCII "k".
        {"\u212Aelvindial", {0}},
        {"xample.T", {1}},
        {"ALLYHUB::M", {1}},
        // A part with an accent is in no ASCII identifier, and its accent is kept.
        {"com.example.CR\u00c8ME::", {2}},
        {"example.cre", {}},
        {"example.cr\u00e9", {}},
    };
    for (const auto& row : rows) {
        std::vector<Candidate> expected;
        for (std::size_t at : row.found) expected.push_back(bar[at]);
        EXPECT_EQ(IconMatch::candidates(row.query, bar), expected) << row.query;
        // The same query also goes through passing, which returns indexes instead of candidates.
        // Both routes must agree.
        std::vector<IconMatch::CandidateView> views;
        for (const auto& each : bar) views.push_back({each.name, each.id});
        EXPECT_EQ(IconMatch::passing(row.query, views), row.found) << row.query;
    }
}

} // namespace
} // namespace trelis
