/*
 * Checks the pairing of pills found now with pills held from before. The result has one entry per
 * found pill, in found order: an index into held, or nothing, and a held pill that is taken is not
 * given out again. The cases go from valid hints to text keys to positions, the means of pairing
 * when the stronger clue is lacking. Pills of different names are kept apart.
 */
#include "core/logs/PillMatch.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using PillMatch::Found;
using PillMatch::Held;
using Result = std::vector<std::optional<int>>;

TEST(PillMatch, EmptyLists) {
    EXPECT_EQ(PillMatch::match({}, {{"Timer", "1:00", 100}}), Result{});
    // A hint of 0 is already past the end of an empty held list, so it must not be used as an
    // index.
    EXPECT_EQ(PillMatch::match({{"Timer", "1:00", 100, std::nullopt}, {"Call", "Anna", 200, 0}}, {}),
              (Result{std::nullopt, std::nullopt}));
}

TEST(PillMatch, HintsWinWhenValid) {
    const std::vector<Held> held{{"Timer", "a", 100}, {"Timer", "b", 300}};
    // The hint points at the far pill; positions alone would pick the near one.
    EXPECT_EQ(PillMatch::match({{"Timer", "", 110, 1}}, held), Result{1});
}

TEST(PillMatch, BadHintsAreIgnored) {
    const std::vector<Held> held{{"Timer", "", 100}, {"Call", "", 300}};
    struct Case {
        const char* name;
        std::vector<Found> found;
        Result expected;
    };
    // Hints are taken in list order. In the last case both pills are 5 away from x 100; the first
    // takes index 0 and the second has no other Timer left.
    const std::vector<Case> cases{
        {"past the end", {{"Timer", "", 110, 5}}, {0}},
        {"negative", {{"Timer", "", 110, -1}}, {0}},
        {"another name", {{"Timer", "", 110, 1}}, {0}},
        {"already taken", {{"Timer", "", 105, 0}, {"Timer", "", 95, 0}}, {0, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PillMatch::match(c.found, held), c.expected);
    }
}

TEST(PillMatch, UniqueTextKeysPairAcrossPositions) {
    const std::vector<Held> held{{"Timer", "Tea 12:01", 100}, {"Timer", "Eggs 3:00", 300}};
    // Swapped positions: the texts (digits ignored) still tell them apart.
    const std::vector<Found> found{{"Timer", "Tea 12:02", 300, std::nullopt}, {"Timer", "Eggs 2:59", 100, std::nullopt}};
    EXPECT_EQ(PillMatch::match(found, held), (Result{0, 1}));
}

TEST(PillMatch, EmptyKeysFallBackToPositionOrder) {
    // Digits and punctuation leave no letters, so the text keys are empty and cannot tell the two
    // apart.
    const std::vector<Held> held{{"Timer", "12:00", 300}, {"Timer", "1:00", 100}};
    const std::vector<Found> found{{"Timer", "9:59", 500, std::nullopt}, {"Timer", "0:01", 0, std::nullopt}};
    // Equal counts pair found order with held order by position: first found ↔ held at x 100.
    EXPECT_EQ(PillMatch::match(found, held), (Result{1, 0}));
}

TEST(PillMatch, MoreFoundThanHeldPairsClosestFirst) {
    const std::vector<Held> held{{"Call", "", 100}, {"Call", "", 300}};
    const std::vector<Found> found{
        {"Call", "", 200, std::nullopt}, {"Call", "", 290, std::nullopt}, {"Call", "", 120, std::nullopt}};
    // The smallest gap goes first: 290 to 300 is 10, then 120 to 100 is 20. Both held pills are
    // then used, so the pill at 200 gets nothing.
    EXPECT_EQ(PillMatch::match(found, held), (Result{std::nullopt, 1, 0}));
}

TEST(PillMatch, NamesAreMatchedSeparately) {
    const std::vector<Held> held{{"Call", "", 100}, {"Timer", "", 120}};
    const std::vector<Found> found{{"Timer", "", 100, std::nullopt}, {"Call", "", 120, std::nullopt}};
    // The held Call stands exactly at the found Timer's x, yet the names differ, so it is no
    // candidate.
    EXPECT_EQ(PillMatch::match(found, held), (Result{1, 0}));
}

TEST(PillMatch, TextKey) {
    EXPECT_EQ(PillMatch::textKey("Tea 12:01!"), "tea");
    EXPECT_EQ(PillMatch::textKey("12:01 — 3"), "");
    EXPECT_EQ(PillMatch::textKey("Élan"), "élan");
    // A decomposed accent gives the same key as the composed letter.
    EXPECT_EQ(PillMatch::textKey("E\xCC\x81lan"), PillMatch::textKey("\xC3\x89lan"));
    // Bytes that are not UTF-8 are dropped along with the space after them, and the rest is still
    // read.
    EXPECT_EQ(PillMatch::textKey("\xFF\xFE broken"), "broken");
}

TEST(PillMatch, Label) {
    EXPECT_EQ(PillMatch::label("Timer", {}), "Timer");
    EXPECT_EQ(PillMatch::label("Timer", {"Timer", "Timer #2"}), "Timer #3");
    // The lowest free number is taken: #2 is unused here although #3 exists.
    EXPECT_EQ(PillMatch::label("Timer", {"Timer", "Timer #3"}), "Timer #2");
}

} // namespace
} // namespace trelis
