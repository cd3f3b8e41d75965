/*
 * Pins down what the search history remembers and how its picks become numbers for ranking. Picks
 * are recorded, or decoded from JSON, into one capped list with the newest at the back. Boosts are
 * summed from the picks' ages, and groups lay the same sums over a list of candidates. Groups are
 * a snapshot: once the history may have changed, they have to be asked whether they still fit it.
 * Ages are measured from one fixed instant, so the expected values do not depend on the clock.
 */
#include "core/search/SearchHistory.h"

#include <gtest/gtest.h>

#include <string>

namespace trelis {
namespace {

const Instant now = JSONCoding::instantFromReferenceSeconds(800'000'000);

// A negative argument gives an instant after `now`, which is how the tests make picks from the
// future.
Instant ago(double seconds) { return now - ReferenceDateClock::duration(seconds); }

TEST(SearchHistoryTest, RecordingKeepsTheNewest300) {
    SearchHistory history;
    // One more than the capacity of 300, so that exactly the first pick, id0, falls off the front.
    for (int i = 0; i < 301; ++i) {
        history.record("id" + std::to_string(i), "q", now);
    }
    ASSERT_EQ(history.picks.size(), SearchHistory::capacity);
    EXPECT_EQ(history.picks.front().id, "id1");
    EXPECT_EQ(history.picks.back().id, "id300");
}

TEST(SearchHistoryTest, RecordStoresTheNormalisedQuery) {
    SearchHistory history;
    history.record("a", "WI–FI!", now);
    // The dash becomes a space and the closing mark leaves nothing behind, so a differently typed
    // query can still find this pick.
    EXPECT_EQ(history.picks.at(0), (SearchHistory::Pick{"a", "wi fi", now}));
}

TEST(SearchHistoryTest, BoostHalvesEvery14DaysAndFuturePicksCountOne) {
    SearchHistory history;
    history.record("twice", "x", now);
    history.record("twice", "y", now);
    history.record("old", "x", ago(SearchHistory::halfLife));
    history.record("older", "x", ago(2 * SearchHistory::halfLife));
    history.record("future", "x", ago(-3600));
    // A pick counts 0.5 to the power of its age over the half-life, and the counts add up: two of
    // age 0 give 2, one of 14 days 0.5, one of 28 days 0.25.
    EXPECT_DOUBLE_EQ(history.boost("twice", now), 2);
    EXPECT_DOUBLE_EQ(history.boost("old", now), 0.5);
    EXPECT_DOUBLE_EQ(history.boost("older", now), 0.25);
    // An hour ahead, the halving formula would give slightly more than 1; the count is held at 1
    // instead.
    EXPECT_DOUBLE_EQ(history.boost("future", now), 1);
    EXPECT_DOUBLE_EQ(history.boost("none", now), 0);

    const SearchHistory::Boosts boosts = history.boosts(now);
    EXPECT_EQ(boosts.size(), 4u);
    EXPECT_DOUBLE_EQ(boosts.at("twice"), 2);
    EXPECT_DOUBLE_EQ(boosts.at("old"), 0.5);
    EXPECT_FALSE(boosts.contains("none"));
}

// Laid over candidates, the picks weigh each candidate exactly as `boosts` does, canonically
// equal ids in one group, and know when the history changed under them.
TEST(SearchHistoryTest, GroupsWeighCandidatesBitForBitLikeBoosts) {
    SearchHistory history;
    for (int i = 0; i < 40; ++i) {
        // Seven ids, with ages growing as the square up to about 17.6 days, so each sum adds
        // unequal terms and a different order of adding could show in the last bit.
        history.record("id" + std::to_string(i % 7), "q", ago(1000.0 * i * i));
    }
    history.record("caf\u00e9", "q", ago(5));
    history.record("cafe\u0301", "q", ago(-50));
    auto make = [](std::string id) {
        return SearchCandidate::folding(std::move(id), SearchCandidate::Kind::item, "Title", std::nullopt, {},
                                        std::nullopt, std::nullopt, 1);
    };
    const std::vector<SearchCandidate> candidates{make("id3"), make("never"), make("cafe\u0301"), make("id0"), make("id3")};
    const SearchHistory::Groups groups = history.groups(candidates);
    // id0 to id6 make seven groups, and the two spellings of the accented id share the eighth.
    EXPECT_EQ(groups.count(), 8u);
    EXPECT_TRUE(groups.fit(history));
    const SearchHistory::Boosts boosts = history.boosts(now);
    const std::vector<double> weights = groups.weights(now);
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const std::int32_t group = groups.ofCandidate[index];
        const auto found = boosts.find(candidates[index].id);
        // A negative group means no picks, so it has to be tested before it is used as an index.
        ASSERT_EQ(group < 0, found == boosts.end()) << candidates[index].id;
        if (group >= 0) {
            // Compared exactly, without a tolerance: both ways of weighing must give the same
            // double.
            EXPECT_EQ(weights[static_cast<std::size_t>(group)], found->second) << candidates[index].id;
        }
    }
    EXPECT_EQ(groups.ofCandidate[0], groups.ofCandidate[4]);
    EXPECT_EQ(groups.of("caf\u00e9"), groups.ofCandidate[2]);
    EXPECT_EQ(groups.of("never"), -1);

    SearchHistory edited = history;
    // Ids and count stay the same here; only a time moves, and the weights depend on it.
    edited.picks[10].at = ago(1);
    EXPECT_FALSE(groups.fit(edited));
    edited = history;
    edited.picks[10].query = "another";
    EXPECT_TRUE(groups.fit(edited)) << "the query weighs nothing";
    edited.forget("id2");
    EXPECT_FALSE(groups.fit(edited));
    // An empty history gives groups too, with every candidate at -1, but they do not fit one that
    // has picks.
    EXPECT_FALSE(SearchHistory{}.groups(candidates).fit(history));
    EXPECT_EQ(SearchHistory{}.groups(candidates).ofCandidate, std::vector<std::int32_t>(candidates.size(), -1));
}

TEST(SearchHistoryTest, PreferredNeedsTheTwoNewestPicksForTheQueryToAgree) {
    SearchHistory history;
    history.record("A", "vol", now);
    EXPECT_EQ(history.preferredID("vol"), std::nullopt) << "a single pick never prefers";
    history.record("B", "vol", now);
    EXPECT_EQ(history.preferredID("vol"), std::nullopt);
    // A pick for another query in between does not matter: only the picks for the asked query are
    // compared.
    history.record("X", "other", now);
    history.record("B", "vol", now);
    EXPECT_EQ(history.preferredID("vol"), "B");
    EXPECT_EQ(history.preferredID("VOL!"), "B");

    SearchHistory spelled;
    spelled.record("A", "Vol", now);
    spelled.record("A", "vol!", now);
    EXPECT_EQ(spelled.preferredID("vol"), "A");
    // Punctuation alone normalises to nothing, and nothing has no preferred pick.
    EXPECT_EQ(spelled.preferredID("?!"), std::nullopt);
}

TEST(SearchHistoryTest, ForgetAndClear) {
    SearchHistory history;
    history.record("a", "x", now);
    history.record("b", "y", now);
    history.record("a", "z", now);
    const SearchHistory before = history;
    history.forget("missing");
    EXPECT_EQ(history, before);
    history.forget("a");
    EXPECT_FALSE(history.contains("a"));
    EXPECT_TRUE(history.contains("b"));
    ASSERT_EQ(history.picks.size(), 1u);
    history.clear();
    EXPECT_TRUE(history.picks.empty());
}

TEST(SearchHistoryTest, JSONRoundTripsAndEmptyHistoryHasAnEmptyList) {
    EXPECT_EQ(SearchHistory{}.encode(), R"({"picks":[]})");
    SearchHistory history;
    history.record("status:com.example::Clock", "clo", JSONCoding::instantFromReferenceSeconds(12345.678));
    history.record("b", "x", now);
    const std::string stored = history.encode();
    EXPECT_EQ(SearchHistory::decode(stored), history);
    // The time is stored as reference-date seconds, with its fraction kept.
    EXPECT_NE(stored.find(R"("at":12345.678)"), std::string::npos) << stored;
}

TEST(SearchHistoryTest, UnreadableStoredBytesGiveTheEmptyHistory) {
    // The input fails at different depths: a pick without a time, a list of the wrong type or
    // absent, no object, no text, bytes that are not UTF-8, a cut-off text, and 10000 nested
    // brackets, which could exhaust the stack of a recursive reader without a depth limit.
    for (const std::string& stored : {
             std::string(R"({"picks":[{"id":"a","query":"x"}]})"),
             std::string(R"({"picks":{}})"),
             std::string(R"({"other":[]})"),
             std::string(R"([])"),
             std::string(""),
             std::string("\xff\xfe"),
             std::string(R"({"picks":[)"),
             std::string(R"({"picks":)") + std::string(10000, '[') + std::string(10000, ']') + "}",
         }) {
        EXPECT_EQ(SearchHistory::decode(stored), SearchHistory{}) << stored.substr(0, 80);
    }
    // Unknown keys are ignored, in a pick as well as beside the list.
    const SearchHistory extra = SearchHistory::decode(R"({"picks":[{"id":"a","query":"x","at":1,"more":true}],"v":2})");
    ASSERT_EQ(extra.picks.size(), 1u);
}

// One bad pick must not cost the good ones: read as empty, they would be overwritten by the next save.
TEST(SearchHistoryTest, AStoredPickThatDoesNotReadIsSkippedAndTheOthersKept) {
    // Between the two good picks stand a time that is a string, a pick without a query and a bare
    // number.
    const SearchHistory history = SearchHistory::decode(
        R"({"picks":[{"id":"a","query":"x","at":1},{"id":"b","query":"x","at":"now"},{"id":"c","at":2},7,{"id":"d","query":"y","at":3}]})");
    ASSERT_EQ(history.picks.size(), 2u);
    EXPECT_EQ(history.picks[0].id, "a");
    EXPECT_EQ(history.picks[1].id, "d");
    EXPECT_EQ(SearchHistory::decode(history.encode()), history);
}

TEST(SearchHistoryTest, OverlongStoredHistoryKeepsItsNewestPicks) {
    std::string stored = R"({"picks":[)";
    for (int i = 0; i < 305; ++i) {
        stored += (i ? "," : "") + std::string(R"({"id":"id)") + std::to_string(i) + R"(","query":"q","at":1})";
    }
    stored += "]}";
    const SearchHistory history = SearchHistory::decode(stored);
    ASSERT_EQ(history.picks.size(), SearchHistory::capacity);
    // Of 305 picks the first five, id0 to id4, are dropped, the same end that recording drops
    // from.
    EXPECT_EQ(history.picks.front().id, "id5");
}

} // namespace
} // namespace trelis
