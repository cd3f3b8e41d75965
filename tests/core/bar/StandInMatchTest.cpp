/*
 * Tests the pairing of placeholder frames with candidate frames. The result has one slot per
 * placeholder, holding the index of its candidate or nothing. Both lists are ranked by horizontal
 * place and paired rank by rank; lists that do not fit together pair nothing at all, while a tie
 * costs only the tied places.
 */
#include "core/bar/StandInMatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trelis {
namespace {

using Result = std::vector<std::optional<std::size_t>>;

Rect frame(double x, double width = 20) { return Rect::make(x, 0, width, 22); }

TEST(StandInMatch, PairsByPlaceFromTheLeft) {
    const std::vector<Rect> placeholders{frame(200), frame(100), frame(150)};
    const std::vector<std::optional<Rect>> candidates{frame(151, 18), frame(99, 18), frame(201, 18)};
    // Placeholder 0 at x 200 is the rightmost and gets candidate 2 at 201; placeholder 1 at 100
    // gets candidate 1 at 99, and placeholder 2 at 150 gets candidate 0 at 151.
    EXPECT_EQ(StandInMatch::match(placeholders, candidates), (Result{2, 1, 0}));
    EXPECT_EQ(StandInMatch::match({}, {}), Result{});
}

TEST(StandInMatch, DisagreeingListsPairNothing) {
    const std::vector<Rect> three{frame(0), frame(30), frame(60)};
    const Result none(3);
    EXPECT_EQ(StandInMatch::match(three, std::vector<std::optional<Rect>>{frame(0), frame(30)}), none);
    EXPECT_EQ(StandInMatch::match(three, std::vector<std::optional<Rect>>{frame(0), std::nullopt, frame(60)}), none);
    // A frame whose place is NaN cannot be ranked, so it voids the whole match just as a missing
    // frame does.
    EXPECT_EQ(StandInMatch::match(three, std::vector<std::optional<Rect>>{frame(0), frame(NAN), frame(60)}), none);
}

TEST(StandInMatch, TiesLeaveTheirPlaceholdersUnmatched) {
    const std::vector<Rect> placeholders{frame(0), frame(30), frame(30.5), frame(60)};
    const std::vector<std::optional<Rect>> candidates{frame(0), frame(30), frame(31), frame(60)};
    // Places 30 and 30.5 are too close to rank, so both stay empty while the outer pairs hold. The
    // next check puts the tie among the candidates, with the same outcome.
    EXPECT_EQ(StandInMatch::match(placeholders, candidates), (Result{0, std::nullopt, std::nullopt, 3}));
    const std::vector<std::optional<Rect>> tiedCandidates{frame(0), frame(30), frame(30.5), frame(60)};
    const std::vector<Rect> spread{frame(0), frame(30), frame(31), frame(60)};
    EXPECT_EQ(StandInMatch::match(spread, tiedCandidates), (Result{0, std::nullopt, std::nullopt, 3}));
    const std::vector<Rect> allTied{frame(0), frame(0.2)};
    EXPECT_EQ(StandInMatch::match(allTied, std::vector<std::optional<Rect>>{frame(0), frame(30)}), Result(2));
}

TEST(StandInMatch, WidthSpreadDecides) {
    const std::vector<Rect> placeholders{frame(0, 20), frame(30, 20), frame(60, 20)};
    const auto with = [](double w0, double w1, double w2) {
        return std::vector<std::optional<Rect>>{frame(0, w0), frame(30, w1), frame(60, w2)};
    };
    EXPECT_EQ(StandInMatch::match(placeholders, with(18, 18, 18)), (Result{0, 1, 2}));
    EXPECT_EQ(StandInMatch::match(placeholders, with(20, 20, 17)), (Result{0, 1, 2}));
    // Against placeholders 20 wide, a uniform shortfall of 2 passes and so does a spread of 3 (0,
    // 0, 3); a spread of 4 rejects all three pairs.
    EXPECT_EQ(StandInMatch::match(placeholders, with(20, 20, 16)), Result(3));
}

} // namespace
} // namespace trelis
