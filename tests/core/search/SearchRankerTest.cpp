/*
 * Checks the ranking of search candidates, mostly by comparing it with a slow one written out here
 * that matches every field in full and sorts every candidate. Small hand-made lists fix the
 * scores, field factors, boosts and tie rules as numbers; large generated corpora then look for
 * any candidate that the faster ranking passes over wrongly. The ranking is asked both with a
 * plain list and with a corpus that keeps its tables between calls, and the two have to agree. A
 * change to the scoring rules must be made in the slow ranking too, or the comparisons fail.
 */
#include "core/search/SearchRanker.h"

#include "core/search/FuzzyMatcher.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <iomanip>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace trelis {

// Readable failures: the fields that decide a ranking.
void PrintTo(const SearchMatch& match, std::ostream* out) {
    *out << match.candidate.id << " score " << std::setprecision(17) << match.score << " field " << toRaw(match.field)
         << " text " << match.matchedText.value_or("-") << " ranges " << match.titleRanges.size();
}

namespace {

using Kind = SearchCandidate::Kind;
using Field = SearchMatch::Field;

// The slow ranking reads this constant instead of taking a time, so calls compared with it must
// pass the same instant.
const Instant now = JSONCoding::instantFromReferenceSeconds(700'000'000);

// A candidate with a title alone and a weight of 1, so that its score is the title's own unless a
// section or a pick raises it.
SearchCandidate candidate(std::string id, std::string title, std::optional<Section> section = std::nullopt,
                          Kind kind = Kind::item) {
    return SearchCandidate::folding(std::move(id), kind, std::move(title), std::nullopt, {}, std::nullopt, section, 1);
}

std::vector<std::string> ids(const std::vector<SearchMatch>& matches) {
    std::vector<std::string> out;
    for (const SearchMatch& match : matches) out.push_back(match.candidate.id);
    return out;
}

TEST(SearchRankerTest, NothingToRankForAnEmptyQueryOrLimit) {
    const std::vector<SearchCandidate> all{candidate("a", "Bluetooth")};
    EXPECT_TRUE(SearchRanker::rank("", all, {}, now, 10).empty());
    // Not empty as typed, but it folds to nothing and so must rank nothing either.
    EXPECT_TRUE(SearchRanker::rank("-?!", all, {}, now, 10).empty());
    EXPECT_TRUE(SearchRanker::rank("blu", all, {}, now, 0).empty());
    // A negative limit means no results; converted to an unsigned size unchecked, it would become
    // a huge one.
    EXPECT_TRUE(SearchRanker::rank("blu", all, {}, now, -3).empty());
    EXPECT_EQ(SearchRanker::rank("blu", all, {}, now, 1).size(), 1u);
}

TEST(SearchRankerTest, OrdersByScoreKeepsInputOrderOnTiesAndHonoursTheLimit) {
    const std::vector<SearchCandidate> all{
        candidate("scattered", "Table of Blue"),  // word prefix
        candidate("first", "Blue"),
        candidate("second", "Blue"),
        candidate("prefix", "Bluetooth"),
        candidate("none", "Clock"),
    };
    const auto ranked = SearchRanker::rank("blue", all, {}, now, 10);
    // Both exact titles score 1000 and stay in input order; a title that merely begins with the
    // query comes next, and one where a later word begins with it comes last.
    EXPECT_EQ(ids(ranked), (std::vector<std::string>{"first", "second", "prefix", "scattered"}));
    EXPECT_DOUBLE_EQ(ranked[0].score, 1000);
    EXPECT_EQ(ranked[0].titleRanges, (std::vector<CharacterRange>{{0, 4}}));
    EXPECT_EQ(ids(SearchRanker::rank("blue", all, {}, now, 2)), (std::vector<std::string>{"first", "second"}));
}

TEST(SearchRankerTest, AliasBeatsAWeakerTitleAndKeepsNoTitleRanges) {
    const SearchCandidate named =
        SearchCandidate::folding("x", Kind::item, "Bluebird", std::nullopt, {}, std::string("Blue"), std::nullopt, 1);
    const auto ranked = SearchRanker::rank("blue", std::vector{named}, {}, now, 5);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].field, Field::alias);
    EXPECT_EQ(ranked[0].matchedText, "Blue");
    // The ranges mark characters of the title, so a match found in the alias has none to give.
    EXPECT_TRUE(ranked[0].titleRanges.empty());
    // An exact match scores 1000, and the alias factor 1.1 makes it 1100, ahead of the title that
    // only begins with the query.
    EXPECT_DOUBLE_EQ(ranked[0].score, 1100);
}

TEST(SearchRankerTest, FieldsAreWeightedAndEarlierFieldsWinTies) {
    // The hyphen does not keep the first keyword from being an exact match, so both keywords score
    // the same and only their order decides.
    const SearchCandidate keyworded = SearchCandidate::folding(
        "k", Kind::setting, "Sound", std::string("Volume output"), {"Vol-ume", "volume"}, std::nullopt, std::nullopt, 2);
    const auto byKeyword = SearchRanker::rank("volume", std::vector{keyworded}, {}, now, 5);
    ASSERT_EQ(byKeyword.size(), 1u);
    EXPECT_EQ(byKeyword[0].field, Field::keyword);
    EXPECT_EQ(byKeyword[0].matchedText, "Vol-ume") << "the first of two equal keywords stays";
    // 1000 for the exact match, times 0.9 for a keyword, times the candidate's weight of 2.
    EXPECT_DOUBLE_EQ(byKeyword[0].score, 1800);

    const SearchCandidate subtitled = SearchCandidate::folding(
        "s", Kind::setting, "Sound", std::string("Output device"), {}, std::nullopt, std::nullopt, 1);
    const auto bySubtitle = SearchRanker::rank("output", std::vector{subtitled}, {}, now, 5);
    ASSERT_EQ(bySubtitle.size(), 1u);
    EXPECT_EQ(bySubtitle[0].field, Field::subtitle);
    // For a subtitle the field is reported without its text, unlike for an alias or a keyword.
    EXPECT_EQ(bySubtitle[0].matchedText, std::nullopt);
    // The subtitle begins with the query, which scores 750 here, and the subtitle factor 0.6 makes
    // that 450.
    EXPECT_DOUBLE_EQ(bySubtitle[0].score, 450);
}

TEST(SearchRankerTest, HiddenIconsAndHistoryRaiseTheScore) {
    const std::vector<SearchCandidate> all{
        candidate("visible", "Clock", Section::visible),
        candidate("hidden", "Clock", Section::hidden),
        candidate("always", "Clock", Section::alwaysHidden),
        candidate("picked", "Clock"),
    };
    SearchHistory history;
    // The pick was made for a different query: the boost counts a candidate's picks whatever was
    // typed, while only the preferred pick depends on the query.
    history.record("picked", "something else", now);
    const auto ranked = SearchRanker::rank("clock", all, history, now, 10);
    ASSERT_EQ(ranked.size(), 4u);
    // Hidden and always hidden icons share the factor 1.2, so they tie at 1200 and keep their
    // input order.
    EXPECT_EQ(ids(ranked), (std::vector<std::string>{"hidden", "always", "picked", "visible"}));
    EXPECT_DOUBLE_EQ(ranked[0].score, 1200);
    // One fresh pick gives a boost f of 1, and 1 + 0.4 * f / (f + 2) is 1 + 0.4 / 3, so 1000
    // becomes 1133.33.
    EXPECT_DOUBLE_EQ(ranked[2].score, 1133.3333333333333);
    EXPECT_DOUBLE_EQ(ranked[3].score, 1000);
}

TEST(SearchRankerTest, TheTwiceChosenCandidateGoesFirst) {
    const std::vector<SearchCandidate> all{
        candidate("volume", "Volume"),           // prefix, the best score
        candidate("vpn", "Vivid Online Lamp"),   // acronym
        candidate("control", "Evolve"),
    };
    SearchHistory agreeing;
    agreeing.record("vpn", "vol", now);
    // Typed in capitals, this still counts as the same query, so the two newest picks agree.
    agreeing.record("vpn", "VOL", now);
    EXPECT_EQ(ids(SearchRanker::rank("vol", all, agreeing, now, 10)).front(), "vpn");

    // The two newest picks for the query disagree, so nobody is preferred and both candidates get
    // only their boost, which does not lift them past the title beginning with the query.
    SearchHistory differing;
    differing.record("vpn", "vol", now);
    differing.record("control", "vol", now);
    EXPECT_EQ(ids(SearchRanker::rank("vol", all, differing, now, 10)).front(), "volume");

    SearchHistory single;
    single.record("vpn", "vol", now);
    EXPECT_EQ(ids(SearchRanker::rank("vol", all, single, now, 10)).front(), "volume");
}

TEST(SearchRankerTest, CommandBarListsHiddenIconsByUse) {
    const std::vector<SearchCandidate> all{
        candidate("h1", "One", Section::hidden),
        candidate("v", "Two", Section::visible),
        candidate("a1", "Three", Section::alwaysHidden),
        candidate("setting", "Four", Section::hidden, Kind::setting),
        candidate("h2", "Five", Section::hidden),
        candidate("none", "Six"),
    };
    const auto plain = SearchRanker::rankForCommandBar(all, {}, now, 10);
    // Only items in a hidden or always hidden section are listed: the visible one, the setting and
    // the one without a section are left out. Without history all score 0, so input order stays.
    EXPECT_EQ(ids(plain), (std::vector<std::string>{"h1", "a1", "h2"}));
    for (const SearchMatch& match : plain) {
        EXPECT_EQ(match.score, 0);
        EXPECT_EQ(match.field, Field::title);
        EXPECT_TRUE(match.titleRanges.empty());
    }
    SearchHistory history;
    history.record("h2", "x", now);
    // One half-life old, so it counts 0.5 against 1 for h2.
    history.record("a1", "x", now - ReferenceDateClock::duration(SearchHistory::halfLife));
    const auto used = SearchRanker::rankForCommandBar(all, history, now, 2);
    EXPECT_EQ(ids(used), (std::vector<std::string>{"h2", "a1"}));
    // The score here is the bare boost, without the formula that the query ranking puts it
    // through.
    EXPECT_DOUBLE_EQ(used[1].score, 0.5);
    EXPECT_TRUE(SearchRanker::rankForCommandBar(all, history, now, -1).empty());
}

// The ranking written the plain way: every field matched in full, every candidate sorted.
std::vector<SearchMatch> referenceRank(std::string_view query, const std::vector<SearchCandidate>& candidates,
                                       const SearchHistory& history, int limit) {
    // Tested after folding, since a query of punctuation is not empty as a string but holds
    // nothing to match.
    const FoldedText folded(query);
    if (folded.isEmpty() || limit <= 0) return {};
    const auto boosts = history.boosts(now);
    const auto preferred = history.preferredID(query);
    struct Entry {
        SearchMatch match;
        bool preferred;
    };
    std::vector<Entry> entries;
    for (const SearchCandidate& c : candidates) {
        std::optional<SearchMatch> best;
        // The title goes first and unweighted; it is the only field whose match keeps its ranges.
        if (auto m = FuzzyMatcher::match(folded.scalars, c.foldedTitle())) {
            best = SearchMatch{c, m->score, Field::title, std::nullopt, m->ranges};
        }
        auto consider = [&](const FoldedText& text, double factor, Field field, std::optional<std::string> matched) {
            if (auto m = FuzzyMatcher::match(folded.scalars, text)) {
                // Strictly greater, so that on a tie the field considered first stays. The order
                // of the calls below is therefore part of the result: title, alias, keywords in
                // their own order, subtitle.
                if (!best || m->score * factor > best->score) {
                    best = SearchMatch{c, m->score * factor, field, matched, {}};
                }
            }
        };
        if (c.foldedAlias()) consider(*c.foldedAlias(), 1.1, Field::alias, c.alias);
        for (std::size_t i = 0; i < c.keywords.size(); ++i) consider(c.foldedKeywords()[i], 0.9, Field::keyword, c.keywords[i]);
        if (c.foldedSubtitle()) consider(*c.foldedSubtitle(), 0.6, Field::subtitle, std::nullopt);
        // No field matched, so the candidate is left out rather than ranked with a score of 0; a
        // weight of 0, by contrast, still gives an entry.
        if (!best) continue;
        const double f = boosts.contains(c.id) ? boosts.at(c.id) : 0;
        const double s = (c.section == Section::hidden || c.section == Section::alwaysHidden) ? 1.2 : 1.0;
        // The boost's part grows with f but stays below 1.4: f = 0 gives 1, f = 2 gives 1.2. Keep
        // the order of the factors, since floating-point products taken in another order can round
        // to a different last bit.
        best->score = (1 + 0.4 * f / (f + 2)) * best->score * c.weight * s;
        entries.push_back({*best, preferred && *preferred == c.id});
    }
    // Stable, because equal scores must keep input order. The preferred candidates come before all
    // others whatever their scores. A NaN score would break the ordering that the sort requires,
    // so lists compared through here must not produce one.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.preferred != b.preferred) return a.preferred;
        return a.match.score > b.match.score;
    });
    std::vector<SearchMatch> out;
    // The cast is sound only because limits of 0 and below returned at the top.
    for (std::size_t i = 0; i < entries.size() && i < static_cast<std::size_t>(limit); ++i) out.push_back(entries[i].match);
    return out;
}

// Candidates of one to four words with subtitles, keywords, aliases, sections and weights (zero
// and negative ones too), ids repeating; first come candidates with more texts than a summary
// holds and one made without folding, so that they take part in ties. A history of 42 picks.
struct Generated {
    std::vector<SearchCandidate> corpus;
    SearchHistory history;
};

Generated generated() {
    // Short pieces such as "co", "nt", "out" and "put" stand beside longer words, so that queries
    // match across word boundaries as well as inside a word.
    const std::vector<std::string> words{"Blue", "tooth", "Wi-Fi", "Control", "Center", "PDFViewer", "Café", "Sound",
                                         "out", "put", "Clock", "co", "nt", "Battery", "MP3Player", "Focus", "x"};
    // A fixed seed, so that a failure comes back on the next run. An added or removed draw shifts
    // every later one and changes the whole corpus.
    std::mt19937 random(7);
    auto pick = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + words[random() % words.size()];
        return out;
    };
    std::vector<SearchCandidate> corpus;
    // A weight of 1 is the likeliest; 0 and -1 turn the usual order round, as a better match then
    // gains nothing or sinks lower.
    const std::vector<double> weights{1, 1, 1, 1.3, 0.5, 0, -1};
    for (int i = 0; i < 1500; ++i) {
        std::optional<std::string> subtitle;
        if (random() % 3 == 0) subtitle = pick(random() % 3 + 1);
        std::vector<std::string> keywords;
        for (int k = static_cast<int>(random() % 3); k > 0; --k) keywords.push_back(pick(1));
        std::optional<std::string> alias;
        if (random() % 10 == 0) alias = pick(2);
        std::optional<Section> section;
        if (random() % 2 == 0) section = allSections[random() % 3];
        // 1500 candidates share 1400 ids, so the last hundred repeat c0 to c99, and a pick of such
        // an id counts for both holders.
        corpus.push_back(SearchCandidate::folding("c" + std::to_string(i % 1400), Kind::item, pick(random() % 4 + 1),
                                                  subtitle, keywords, alias, section, weights[random() % weights.size()]));
    }
    std::vector<SearchCandidate> many;
    for (int i = 0; i < 40; ++i) {
        std::vector<std::string> keywords;
        // From 4 to 10 keywords, alternately of one and two words.
        for (int k = 0; k < 4 + i % 7; ++k) keywords.push_back(pick(1 + k % 2));
        std::optional<std::string> subtitle;
        if (i % 2 == 0) subtitle = pick(2);
        std::optional<std::string> alias;
        if (i % 3 == 0) alias = pick(1);
        many.push_back(SearchCandidate::folding("m" + std::to_string(i), Kind::setting, pick(1), subtitle, keywords,
                                                alias, std::nullopt, 1));
    }
    many.emplace_back();
    // With these 41 in front, the candidate numbered i stands at position 41 + i.
    corpus.insert(corpus.begin(), many.begin(), many.end());
    SearchHistory history;
    for (int i = 0; i < 40; ++i) {
        // The pick numbered i is i days old, so the boosts run from fresh down to well past two
        // half-lives.
        history.record("c" + std::to_string(random() % 1400), i % 2 ? "co" : "blue", now - ReferenceDateClock::duration(86400.0 * i));
    }
    history.record("c7", "cntr", now);
    // The second of two equal picks, which makes c7 preferred for this query; c7 is one of the
    // repeated ids, so two candidates hold it.
    history.record("c7", "cntr", now);
    return Generated{std::move(corpus), std::move(history)};
}

TEST(SearchRankerTest, AgreesWithThePlainRankingOnAGeneratedCorpus) {
    const auto [corpus, history] = generated();
    const std::string longQuery = "bluetooth control center sound out battery clock focus";  // beyond the table
    for (const char* query : {"c", "co", "cntr", "blue", "bt", "sound out", "wf", "xx", "pdfv", "cafe", "ocr", "o",
                              "control ce", "controlc", "contc", "cob", "ccb", "blue out", "ct", "nt", "ut", "af", "ou", "oc",
                              longQuery.c_str()}) {
        // 5000 is more than the 1541 candidates, so every match comes back, down to the lowest;
        // the small limits are where a candidate may be passed over early.
        for (int limit : {1, 3, 50, 5000}) {
            const auto expected = referenceRank(query, corpus, history, limit);
            const auto actual = SearchRanker::rank(query, corpus, history, now, limit);
            // Fatal, because the loop below reads both lists at the same index.
            ASSERT_EQ(actual.size(), expected.size()) << query << " limit " << limit;
            for (std::size_t i = 0; i < actual.size(); ++i) {
                EXPECT_EQ(actual[i], expected[i]) << query << " limit " << limit << " at " << i;
            }
        }
    }
}

// A corpus keeps its tables and the history laid over its candidates between rankings; whatever
// the history and the candidates went through since, it ranks exactly like the plain ranking of
// its list.
TEST(SearchRankerTest, ACorpusRanksLikeItsListWhileTheHistoryAndAnAliasChange) {
    auto [list, history] = generated();
    SearchCorpus corpus(list);
    ASSERT_EQ(corpus.candidates(), list);
    // The history is captured by reference, so each call sees the edits made to it just before,
    // while the corpus still holds what it kept from the earlier rankings.
    auto check = [&](const std::string& step, std::vector<std::string> queries) {
        for (const std::string& query : queries) {
            for (int limit : {1, 3, 50, 5000}) {
                const auto expected = referenceRank(query, corpus.candidates(), history, limit);
                EXPECT_EQ(SearchRanker::rank(query, corpus, history, now, limit), expected)
                    << step << ": " << query << " limit " << limit;
            }
        }
    };
    const std::vector<std::string> queries{"c", "co", "cntr", "blue", "bt", "controlc", "ocr", "sound out"};
    check("as recorded", queries);
    history.record("c12", "co", now);
    history.record("c12", "co", now);
    check("a candidate preferred for co", queries);
    // Forgetting removes all picks of the id, so both its boost and its place as the preferred one
    // must go.
    history.forget("c7");
    check("the preferred for cntr forgotten", queries);
    // The number of picks stays the same, so a corpus that noticed only added or removed picks
    // would go on ranking by the old ones.
    history.picks.front().id = "c13";
    history.picks.back().at = now - ReferenceDateClock::duration(3 * SearchHistory::halfLife);
    check("picks edited in place", queries);
    // Position 100 holds c59, an id that the candidate at position 1500 repeats; the replacement
    // is expected at the earlier of the two.
    const std::size_t index = 100;
    const std::string id = corpus.candidates()[index].id;
    ASSERT_TRUE(corpus.replace(corpus.candidates()[index].withAlias("Zebra Quartz")));
    EXPECT_EQ(corpus.candidates()[index].alias, "Zebra Quartz");
    // No candidate has this id, so nothing is replaced and the call says so.
    EXPECT_FALSE(corpus.replace(SearchCandidate::folding("nobody", Kind::item, "Zebra", std::nullopt, {}, std::nullopt,
                                                         std::nullopt, 1)));
    // The first two queries are aimed at the new alias, which tables kept from before the
    // replacement would not know.
    check("an alias given", {"zq", "zebra", "blue"});
    EXPECT_EQ(SearchRanker::rank("zebra quartz", corpus, history, now, 1).front().candidate.id, id);
    history.clear();
    check("the history cleared", queries);
}

// The history's ids match the candidates' by canonical equivalence, for the boost and for the
// twice chosen candidate alike.
TEST(SearchRankerTest, ACorpusFindsPicksOfCanonicallyEqualIds) {
    SearchCorpus corpus({candidate("caf\u00e9", "Clock"), candidate("cafe", "Clock"), candidate("other", "Clock tower"),
                         candidate("cafe\u0301", "Clocks")});
    SearchHistory history;
    // The same id in two spellings: as equal ids these are two agreeing picks, byte by byte they
    // would be two different ones and prefer nobody.
    history.record("cafe\u0301", "clo", now);
    history.record("caf\u00e9", "clo", now);
    // The plain ranking compares the preferred id byte for byte, so it is asked only where no
    // candidate is preferred.
    for (const char* query : {"clock", "ct"}) {
        EXPECT_EQ(SearchRanker::rank(query, corpus, history, now, 10), referenceRank(query, corpus.candidates(), history, 10))
            << query;
    }
    const auto preferred = SearchRanker::rank("clo", corpus, history, now, 10);
    // Both spellings are preferred and lead, ordered by score between themselves; the unaccented
    // id is a different one and follows, though its title matches as well as the first.
    EXPECT_EQ(ids(preferred), (std::vector<std::string>{"caf\u00e9", "cafe\u0301", "cafe", "other"}));
    EXPECT_EQ(preferred, SearchRanker::rank("clo", corpus.candidates(), history, now, 10));
    // The title alone scores 760, and two fresh picks give f = 2, so 1 + 0.4 * 2 / 4 = 1.2.
    EXPECT_DOUBLE_EQ(preferred[0].score, 760 * 1.2);
}

// The ranking passes over candidates by bounds read from their folded fields' summary bits; on
// texts whose bits collide or fold oddly it must still rank exactly like the plain ranking.
TEST(SearchRankerTest, AgreesWithThePlainRankingOnTrickyTexts) {
    // Composed and decomposed accents, full-width letters, a digraph, emoji and Han characters
    // stand beside plain titles, along with an empty one and one of punctuation only, which has
    // nothing to match.
    const std::vector<std::string> titles{
        "Café Crème", "ÉCOLE", "ｗｉｆｉ Ｆｉｌｅｓ", "e\u0301cole", "Ω Ohm", "😀 Smile 😀", "東京 Tokyo", "Ǆungla",
        "iPhone", "PDFViewer", "MP3Player", "Wi-Fi", "Control Center", "Cc", "c", "", "?!", "Cafe", "cafe cafe",
    };
    std::vector<SearchCandidate> corpus;
    // Each of the 19 titles comes four times, 19 apart, so its copies take different remainders
    // below and get different mixes of fields.
    for (std::size_t i = 0; i < titles.size() * 4; ++i) {
        const std::string& title = titles[i % titles.size()];
        const std::string& other = titles[(i * 7 + 3) % titles.size()];
        std::optional<std::string> subtitle;
        if (i % 3 == 0) subtitle = other;
        std::vector<std::string> keywords;
        if (i % 2 == 1) keywords = {other, titles[(i + 5) % titles.size()]};
        std::optional<std::string> alias;
        if (i % 5 == 0) alias = titles[(i + 1) % titles.size()];
        std::optional<Section> section;
        if (i % 4 != 0) section = allSections[i % 3];
        corpus.push_back(SearchCandidate::folding("t" + std::to_string(i), Kind::item, title, subtitle, keywords, alias,
                                                  section, i % 6 == 0 ? 1.3 : 1.0));
    }
    SearchHistory history;
    // One pick for each query is not enough for a preference, so here the history acts through the
    // boosts alone.
    history.record("t4", "cafe", now);
    history.record("t9", "c", now - ReferenceDateClock::duration(86400.0));
    for (const char* query : {"", "c", "cafe", "CAFÉ", "ecole", "ｗｉｆｉ", "wf", "ω", "smile", "東", "dz", "pv", "cc", "o"}) {
        // 200 is more than the 76 candidates, so the full order is compared too.
        for (int limit : {1, 2, 5, 200}) {
            const auto expected = referenceRank(query, corpus, history, limit);
            const auto actual = SearchRanker::rank(query, corpus, history, now, limit);
            ASSERT_EQ(actual.size(), expected.size()) << query << " limit " << limit;
            for (std::size_t i = 0; i < actual.size(); ++i) {
                EXPECT_EQ(actual[i], expected[i]) << query << " limit " << limit << " at " << i;
            }
        }
    }
}

// Texts that hold every letter of the query but seldom in order leave the best bounds without
// enough matches, so the ranking reads the rest down to their bytes before scoring: with more
// texts than a summary holds, texts too long for its lengths ahead of the one that matches,
// weights that bound nothing and picks, it must still rank exactly like the plain ranking.
TEST(SearchRankerTest, AgreesWithThePlainRankingWhereFewTextsHoldTheQueryInOrder) {
    std::mt19937 random(11);
    auto scrambled = [&] {
        std::string word = "control";
        std::shuffle(word.begin(), word.end(), random);
        // About one word in 25 is the query itself; the others are shuffles of its letters, which
        // may still come out in order by chance.
        return random() % 25 == 0 ? std::string("Control") : word;
    };
    const std::string longText(300, 'x');
    std::vector<SearchCandidate> corpus;
    for (int i = 0; i < 1200; ++i) {
        std::optional<std::string> subtitle;
        // Every fourth candidate has a subtitle, and in every eighth 300 letters stand ahead of
        // its words.
        if (i % 4 == 0) subtitle = (i % 8 == 0 ? longText + " " : std::string()) + scrambled() + " " + scrambled();
        std::vector<std::string> keywords;
        // Every eleventh candidate has nine keywords, the others two at most.
        for (int k = i % 11 == 0 ? 9 : static_cast<int>(random() % 3); k > 0; --k) keywords.push_back(scrambled());
        std::optional<std::string> alias;
        if (i % 13 == 0) alias = longText;
        // The zero is tested first, so candidate 0, which meets both conditions, gets 0 and not
        // 1.2.
        const double weight = i % 97 == 0 ? 0.0 : i % 5 == 0 ? 1.2 : 1.0;
        corpus.push_back(SearchCandidate::folding("f" + std::to_string(i), Kind::item, scrambled() + " " + scrambled(),
                                                  subtitle, keywords, alias, allSections[i % 3], weight));
    }
    SearchHistory history;
    for (int i = 0; i < 30; ++i) {
        // The 30 ids are all different, as 29 * 37 is still below 1200, so the picks only boost
        // and no candidate is preferred.
        history.record("f" + std::to_string(i * 37 % 1200), "control", now - ReferenceDateClock::duration(3600.0 * i));
    }
    SearchCorpus kept(corpus);
    for (const char* query : {"control", "controlc", "ctrl", "lc", "on co", "xcontrol"}) {
        for (int limit : {1, 5, 20}) {
            const auto expected = referenceRank(query, corpus, history, limit);
            EXPECT_EQ(SearchRanker::rank(query, corpus, history, now, limit), expected) << query << " limit " << limit;
            // The corpus is kept over all queries and limits, so whatever one ranking leaves
            // behind in it must not change the next.
            EXPECT_EQ(SearchRanker::rank(query, kept, history, now, limit), expected) << query << " limit " << limit;
        }
    }
}

// A short query that begins a later word ranks by that word, however little else the text holds:
// the acronym listed first, which a pair's byte alone puts far above, does not push it out.
TEST(SearchRankerTest, AShortQueryBeginningALaterWordOutranksAnAcronymListedFirst) {
    const std::vector<SearchCandidate> list{
        candidate("acronym", "Sun Eel Nut"),
        candidate("later word", "Quiet Sender"),
        candidate("scattered", "Oases Net"),
    };
    SearchCorpus kept(list);
    for (const char* query : {"se", "sen"}) {
        // With a limit of 1 a single candidate wrongly passed over changes the answer; with 2 the
        // runner-up is checked as well.
        for (int limit : {1, 2}) {
            const auto ranked = SearchRanker::rank(query, kept, {}, now, limit);
            ASSERT_FALSE(ranked.empty()) << query;
            EXPECT_EQ(ranked[0].candidate.id, "later word") << query << " limit " << limit;
            EXPECT_EQ(ranked, referenceRank(query, list, {}, limit)) << query << " limit " << limit;
        }
    }
}

// Three letters beginning a later word score above their first two there, the more the shorter
// the text: the shorter text ranks first though the longer, listed before it, was read first.
TEST(SearchRankerTest, AThreeLetterWordOutranksWhatItsFirstTwoAloneWouldScore) {
    // Weighted to land between the shorter's first two alone and its three.
    const std::vector<SearchCandidate> list{
        SearchCandidate::folding("longer", Kind::item, "Ab Sen", std::nullopt, {}, std::nullopt, std::nullopt, 1.01),
        candidate("shorter", "A Sen"),
    };
    SearchCorpus kept(list);
    // Only the winner is asked for, so passing over the shorter text after reading the longer
    // would show at once.
    const auto ranked = SearchRanker::rank("sen", kept, {}, now, 1);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0].candidate.id, "shorter");
    EXPECT_EQ(ranked, referenceRank("sen", list, {}, 1));
}

// The pick a user made the last two times for a short query goes first, though it holds the
// letters only scattered and every text the query begins ranks far above it.
TEST(SearchRankerTest, AShortQuerysPreferredPickRanksFirstBelowManyThatItBegins) {
    std::vector<SearchCandidate> list;
    // All ten begin with the query and score alike, so input order decides among them.
    for (int i = 0; i < 10; ++i) list.push_back(candidate("account " + std::to_string(i), "Account " + std::to_string(i)));
    list.push_back(candidate("picked", "Banana Cocoa Cup"));
    SearchCorpus kept(list);
    SearchHistory history;
    history.record("picked", "acc", now);
    history.record("picked", "acc", now);
    // Ten stronger matches compete for three places: the preferred one must take the first, which
    // leaves two for the accounts in input order.
    const auto ranked = SearchRanker::rank("acc", kept, history, now, 3);
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].candidate.id, "picked");
    EXPECT_EQ(ranked, referenceRank("acc", list, history, 3));
}

// The queries a user starts with: every letter, every pair of letters, and three-letter ones.
std::vector<std::string> sweptQueries() {
    // In all 1223 queries: 26 single letters, 676 pairs, 9 chosen threes and the 512 threes built
    // from eight letters.
    std::vector<std::string> out;
    for (char a = 'a'; a <= 'z'; ++a) {
        out.emplace_back(1, a);
        for (char b = 'a'; b <= 'z'; ++b) out.push_back(std::string{a, b});
    }
    for (const char* three : {"con", "blu", "ooo", "ntr", "cab", "out", "tco", "xxx", "efo"}) out.emplace_back(three);
    // Every three of the letters the titles hold most, doubled and tripled ones among them.
    const std::string common = "acenorst";
    for (char a : common) {
        for (char b : common) {
            for (char c : common) out.push_back(std::string{a, b, c});
        }
    }
    return out;
}

// Short queries are scored from where their scalars stand, where the bounds alone rank the rest:
// over every swept query, the two rankings are the same byte for byte, and both the plain one.
struct SweptCorpus {
    const char* name;
    // A function rather than a finished corpus, so that the corpus is built when its test runs and
    // not when the tests are registered.
    Generated (*make)();
};

// googletest finds this by argument-dependent lookup and shows the name; otherwise it would print
// the struct's bytes.
inline void PrintTo(const SweptCorpus& corpus, std::ostream* out) { *out << corpus.name; }

class SweptRanking : public testing::TestWithParam<SweptCorpus> {};

TEST_P(SweptRanking, EveryShortQueryRanksAsByBoundsAlone) {
    auto [list, history] = GetParam().make();
    SearchCorpus kept(list);
    for (const std::string& query : sweptQueries()) {
        for (int limit : {1, 3, 20, 50}) {
            // The second opinion here is the ranking by bounds alone, asked at every limit with
            // the same corpus and history.
            const auto byBounds = SearchRanker::rankByBounds(query, kept, history, now, limit);
            const auto ranked = SearchRanker::rank(query, kept, history, now, limit);
            ASSERT_EQ(ranked.size(), byBounds.size()) << query << " limit " << limit;
            for (std::size_t i = 0; i < ranked.size(); ++i) {
                EXPECT_EQ(ranked[i], byBounds[i]) << query << " limit " << limit << " at " << i;
                // Compares the bits, since == takes 0.0 and -0.0 for equal, and weights of 0 and
                // -1 occur in these corpora.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(ranked[i].score), std::bit_cast<std::uint64_t>(byBounds[i].score));
            }
            // The plain ranking is compared at this limit alone; at the smaller ones the two
            // faster rankings are checked only against each other.
            if (limit == 50) {
                EXPECT_EQ(ranked, referenceRank(query, list, history, limit)) << query;
            }
        }
    }
}

// Titles where most hold a query's letters scattered and few at a word start ("ee", "ss", "oc"),
// with doubled letters, long words, accents, subtitles and keywords, hidden icons and weights.
Generated scatteredTitles() {
    // The last word, 70 times the letter e and then an s, makes texts far longer than the rest
    // with one letter over and over.
    const std::vector<std::string> words{"Screen", "Keeper", "Message", "Access", "Process", "Success", "Record",
                                         "Recent", "Reset", "Session", "Résumé", "Café", "Coffee", "Tree",
                                         "Settings", "Address", "Agreed", "Sleeper", "Occur", "Accessibility",
                                         std::string(70, 'e') + "s"};
    std::mt19937 random(23);
    auto pick = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += (i ? " " : "") + words[random() % words.size()];
        return out;
    };
    std::vector<SearchCandidate> corpus;
    const std::vector<double> weights{1, 1, 1, 1.2, 0.7, 0, -1};
    for (int i = 0; i < 1200; ++i) {
        std::optional<std::string> subtitle;
        if (random() % 3 == 0) subtitle = pick(random() % 3 + 1);
        std::vector<std::string> keywords;
        for (int k = static_cast<int>(random() % 4); k > 0; --k) keywords.push_back(pick(1));
        std::optional<std::string> alias;
        if (random() % 12 == 0) alias = pick(1);
        // Every candidate has a section here, so the factor for hidden icons applies to about two
        // thirds of them.
        corpus.push_back(SearchCandidate::folding("s" + std::to_string(i), Kind::item, pick(random() % 3 + 1), subtitle,
                                                  keywords, alias, allSections[random() % 3],
                                                  weights[random() % weights.size()]));
    }
    SearchHistory history;
    for (int i = 0; i < 30; ++i) {
        history.record("s" + std::to_string(random() % 1200), i % 2 ? "ee" : "s", now - ReferenceDateClock::duration(3600.0 * i));
    }
    // Two equal picks make s9 preferred for a doubled letter, so the sweep also meets a preferred
    // candidate.
    history.record("s9", "ss", now);
    history.record("s9", "ss", now);
    return Generated{std::move(corpus), std::move(history)};
}

// The name becomes part of the test's name, where googletest allows only letters, digits and
// underscores, and must differ between the corpora.
INSTANTIATE_TEST_SUITE_P(Corpora, SweptRanking,
                         testing::Values(SweptCorpus{"generated", generated}, SweptCorpus{"scattered", scatteredTitles}),
                         [](const auto& info) { return std::string(info.param.name); });

// The one a user picked the last two times for a letter goes first, however low that letter
// scores in it and whether its weight bounds its score or not; the rest as by the plain ranking.
TEST(SearchRankerTest, AOneLetterQueryRanksItsPreferredPickFirst) {
    const auto [corpus, history] = generated();
    // Looks at the title as written, so only a lower-case letter counts; that is enough to be sure
    // the query matches.
    auto holdsO = [](const SearchCandidate& c) { return c.title.find('o') != std::string::npos; };
    // Searched from the end, so that its first place in the ranking cannot come from input order.
    const auto bounded = std::find_if(corpus.rbegin(), corpus.rend(), [&](const SearchCandidate& c) { return holdsO(c) && c.weight == 1; });
    // With a weight of 0 or below, a higher match score does not give a higher final score, so a
    // bound on the match does not bound the result.
    const auto unbounded = std::find_if(corpus.begin(), corpus.end(), [&](const SearchCandidate& c) { return holdsO(c) && c.weight <= 0; });
    ASSERT_NE(bounded, corpus.rend());
    ASSERT_NE(unbounded, corpus.end());
    SearchCorpus kept(corpus);
    for (const std::string& id : {bounded->id, unbounded->id}) {
        // A fresh copy for each id, so that the picks recorded for the first do not add to the
        // boosts while the second is tested.
        SearchHistory picks = history;
        picks.record(id, "o", now);
        picks.record(id, "o", now);
        for (int limit : {1, 50}) {
            const auto ranked = SearchRanker::rank("o", kept, picks, now, limit);
            ASSERT_FALSE(ranked.empty()) << id;
            // Checked by id, since an id can belong to more than one candidate.
            EXPECT_EQ(ranked.front().candidate.id, id) << limit;
            EXPECT_EQ(ranked, referenceRank("o", corpus, picks, limit)) << id << " limit " << limit;
        }
    }
}

TEST(SearchRankerTest, ANaNWeightRanksLastWithoutBreakingTheOrder) {
    std::vector<SearchCandidate> all;
    for (int i = 0; i < 40; ++i) {
        // Every comparison with NaN is false, so ordering by a plain "greater" would make NaN
        // equal to everything and give the sort no consistent order. For the same reason the slow
        // ranking is not asked here.
        const double weight = i % 3 == 0 ? std::numeric_limits<double>::quiet_NaN() : 1.0 + i;
        all.push_back(SearchCandidate::folding("c" + std::to_string(i), Kind::item, "Clock " + std::to_string(i),
                                               std::nullopt, {}, std::nullopt, std::nullopt, weight));
    }
    const auto ranked = SearchRanker::rank("clock", all, {}, now, 100);
    ASSERT_EQ(ranked.size(), all.size());
    // The weights rise with i, but 39 is divisible by 3 and has NaN, which leaves 38 with the
    // greatest real weight, 39.
    EXPECT_EQ(ranked.front().candidate.id, "c38");
    EXPECT_TRUE(std::isnan(ranked.back().score));
    // The letters are scattered here, a different kind of match; the NaN entries must not cost any
    // of the three places.
    EXPECT_EQ(SearchRanker::rank("clk", all, {}, now, 3).size(), 3u);
}

// Weights at the ends of the double range make infinite or vanishing bounds; the passes that
// order candidates by bound still rank exactly like the plain ranking.
TEST(SearchRankerTest, ExtremeWeightsRankLikeThePlainRanking) {
    // The greatest double times any score above 1 overflows to infinity, so those candidates tie
    // and only input order separates them; the smallest one leaves scores with hardly any
    // precision.
    const std::vector<double> weights{std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                      1.0, 1e-300, 2.5};
    std::vector<SearchCandidate> all;
    for (int i = 0; i < 200; ++i) {
        // Titles repeat by 3 and weights by 5, so over each 15 candidates every title kind meets
        // every weight.
        all.push_back(SearchCandidate::folding("c" + std::to_string(i), Kind::item, i % 3 ? "Clock Tower" : "Control Clock",
                                               std::nullopt, {}, std::nullopt, std::nullopt, weights[i % weights.size()]));
    }
    for (const char* query : {"c", "clock", "ct", "tower"}) {
        // 40 of the 200 carry the greatest weight: a limit of 7 can end inside that tie, and 60
        // reaches past it.
        for (int limit : {1, 7, 60}) {
            EXPECT_EQ(SearchRanker::rank(query, all, {}, now, limit), referenceRank(query, all, {}, limit))
                << query << " limit " << limit;
        }
    }
}

struct CompletionCase {
    const char* query;
    const char* title;
    // What is left of the title after the typed part, or no value where there is nothing to
    // complete.
    std::optional<std::string> rest;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const CompletionCase& c, std::ostream* out) {
    *out << '"' << c.query << "\" of \"" << c.title << '"';
}

class CompletionTable : public testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionTable, CompletesAFoldedPrefix) {
    const CompletionCase& c = GetParam();
    EXPECT_EQ(SearchRanker::completion(c.query, candidate("x", c.title)), c.rest) << c.query << " / " << c.title;
}

// The rest keeps the title's own case and accents, whatever was typed. A title typed in full has
// none, nor has an empty query. A space does not stand for the title's hyphen here, though ranking
// treats them alike. In the last case two typed scalars, a letter and its combining accent, cover
// one character of the title.
INSTANTIATE_TEST_SUITE_P(Cases, CompletionTable, testing::Values(
    CompletionCase{"blu", "Bluetooth", "etooth"},
    CompletionCase{"BLU", "Bluetooth", "etooth"},
    CompletionCase{"Bluetooth", "Bluetooth", std::nullopt},
    CompletionCase{"x", "Bluetooth", std::nullopt},
    CompletionCase{"", "Bluetooth", std::nullopt},
    CompletionCase{"wi-f", "Wi-Fi", "i"},
    CompletionCase{"wi f", "Wi-Fi", std::nullopt},
    CompletionCase{"ble", "Blé Noir", " Noir"},
    CompletionCase{"e\u0301", "\u00e9clair", "clair"}),
    [](const auto& info) { return test::caseName({info.param.query, info.param.title, std::to_string(info.index)}); });

TEST(SearchCandidateTest, WithAliasRefoldsEveryField) {
    const SearchCandidate plain = candidate("x", "Wi-Fi");
    EXPECT_EQ(plain.foldedTitle(), FoldedText("Wi-Fi"));
    EXPECT_FALSE(plain.foldedAlias());
    const SearchCandidate named = plain.withAlias("Net");
    EXPECT_EQ(named.alias, "Net");
    EXPECT_EQ(named.foldedAlias(), FoldedText("Net"));
    // Taking the alias away again must give back an equal candidate, its folded fields included as
    // far as equality covers them.
    EXPECT_EQ(named.withAlias(std::nullopt), plain);
    EXPECT_EQ(toRaw(Kind::launcher), "launcher");
    EXPECT_EQ(fromRaw<Kind>("command"), Kind::command);
    // The raw names are matched with their case, so a capitalised one is unknown and gives no
    // value.
    EXPECT_EQ(fromRaw<Kind>("Command"), std::nullopt);
    EXPECT_EQ(fromRaw<Field>("alias"), Field::alias);
}

} // namespace
} // namespace trelis
