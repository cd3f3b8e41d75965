/*
 * Checks the arithmetic that places items along a bar. Overlap finding is tried on hand-made cases
 * and then against a plain pairwise count over random bars; the flagged form, the drop point, the
 * clamped origin and the search for misplaced hidden items follow with fixed numbers.
 */
#include "core/bar/PlacementGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

namespace trelis {
namespace {

using Indices = std::set<std::size_t>;
Rect at(double x, double width, double y = 0) { return Rect::make(x, y, width, 22); }

TEST(PlacementGeometry, Overlaps) {
    struct Case {
        const char* name;
        std::vector<Rect> frames;
        Indices expected;
    };
    // An overlap must exceed 4: frames 0..30 and 26..56 share exactly 4 and pass, while 25.5..55.5
    // shares 4.5 and both indices are reported.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"one frame", {at(0, 30)}, {}},
        {"shared edge", {at(0, 30), at(30, 30)}, {}},
        {"exactly 4 pt", {at(0, 30), at(26, 30)}, {}},
        {"4.5 pt", {at(0, 30), at(25.5, 30)}, {0, 1}},
        {"other heights still overlap", {at(0, 30, 0), at(10, 30, 500)}, {0, 1}},
        {"not neighbours in the list", {at(0, 30), at(100, 30), at(10, 10)}, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlacementGeometry::overlappingIndices(c.frames), c.expected);
    }
}

TEST(PlacementGeometry, OverlapsAreThoseOfEveryPairCompared) {
    // Crowded bars of narrow, zero-width, negative-width and stacked frames, some starting together.
    std::mt19937 random(20261216);
    // Drawn as integers and halved below, so edges are exact in binary and an overlap of exactly 4
    // can occur.
    std::uniform_int_distribution<int> start(0, 120), width(-6, 40), count(0, 40);
    for (int round = 0; round < 300; ++round) {
        std::vector<Rect> frames;
        for (int n = count(random); n > 0; --n) frames.push_back(at(start(random) / 2.0, width(random) / 2.0));
        Indices pairwise;
        // Quadratic reference: i enters the set once another frame shares more than 4 with it, and
        // its partner enters on its own turn.
        for (std::size_t i = 0; i < frames.size(); ++i)
            for (std::size_t j = 0; j < frames.size(); ++j)
                if (i != j && std::min(frames[i].maxX(), frames[j].maxX()) - std::max(frames[i].minX(), frames[j].minX()) > 4)
                    pairwise.insert(i);
        ASSERT_EQ(PlacementGeometry::overlappingIndices(frames), pairwise) << "round " << round;
    }
    // A frame that is not a number overlaps nothing.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(PlacementGeometry::overlappingIndices(std::vector<Rect>{at(0, 30), at(nan, 30), at(10, 30)}), (Indices{0, 2}));
}

TEST(PlacementGeometry, OverlappingFlagged) {
    // 0 and 1 flagged and apart; 2 unflagged overlaps 1; 3 flagged overlaps only unflagged 4.
    const std::vector<Rect> frames{at(0, 30), at(100, 30), at(110, 30), at(300, 30), at(310, 30)};
    // An index is reported when it overlaps a flagged frame, whether flagged itself or not: 1
    // stays out since its neighbour 2 is unflagged.
    EXPECT_EQ(PlacementGeometry::overlappingFlagged(frames, {true, true, false, true, false}), (Indices{2, 4}));
    EXPECT_EQ(PlacementGeometry::overlappingFlagged(frames, {false, true, false, true, true}), (Indices{2, 3, 4}));
    // Flags missing from a short list count as true, so both overlapping pairs are reported.
    EXPECT_EQ(PlacementGeometry::overlappingFlagged(frames, {true}), (Indices{1, 2, 3, 4}));
}

TEST(PlacementGeometry, DropX) {
    EXPECT_EQ(PlacementGeometry::dropX(at(90, 20), at(150, 20), 1000), 200);
    // Both capped cases end 60 short of the third argument: 230 - 60 = 170 here and 560 - 60 = 500
    // below.
    EXPECT_EQ(PlacementGeometry::dropX(at(90, 20), at(150, 20), 230), 170);
    EXPECT_EQ(PlacementGeometry::dropX(at(490, 20), at(550, 20), 1000), 530);
    EXPECT_EQ(PlacementGeometry::dropX(at(490, 20), at(550, 20), 560), 500);
}

TEST(PlacementGeometry, ClampedOrigin) {
    // The first argument is the centre: 500 - 100 / 2 = 450. The origin may run from 10 to 1000 -
    // 10 - 100 = 890.
    EXPECT_EQ(PlacementGeometry::clampedOrigin(500, 100, 0, 1000, 10), 450);
    EXPECT_EQ(PlacementGeometry::clampedOrigin(20, 100, 0, 1000, 10), 10);
    EXPECT_EQ(PlacementGeometry::clampedOrigin(990, 100, 0, 1000, 10), 890);
    // The upper bound would be 1000 - 10 - 2000 = -1010, below the lower one, so the lower bound
    // has to win.
    EXPECT_EQ(PlacementGeometry::clampedOrigin(500, 2000, 0, 1000, 10), 10);  // wider than the room
}

TEST(PlacementGeometry, HiddenLeftOfAlwaysHidden) {
    const ItemID h1{"status:a::1"}, h2{"status:b::1"}, v{"status:c::1"}, ah{"status:d::1"}, ahSkipped{"status:e::1"},
        ahCandidate{"status:f::1"};
    const std::map<ItemID, Section> sections{{h1, Section::hidden}, {h2, Section::hidden}, {ah, Section::alwaysHidden},
                                             {ahSkipped, Section::alwaysHidden}, {ahCandidate, Section::alwaysHidden}};
    auto sectionOf = [&](const ItemID& id) {
        auto found = sections.find(id);
        return found == sections.end() ? Section::visible : found->second;
    };
    auto skip = [&](const ItemID& id) { return id == ahSkipped; };
    std::map<ItemID, Rect> frames{{h1, at(100, 20)}, {h2, at(300, 20)}, {v, at(50, 20)},
                                  {ah, at(200, 20)}, {ahSkipped, at(80, 20)}, {ahCandidate, at(10, 20)}};
    const std::set<ItemID> candidates{h1, h2, v, ahCandidate};
    // h1 at 100 lies left of ah at 200; h2 at 300 does not, and v has no section entry, so it
    // counts as visible.
    EXPECT_EQ(PlacementGeometry::hiddenLeftOfAlwaysHidden(frames, candidates, skip, sectionOf), std::set<ItemID>{h1});

    frames.erase(ah);  // only skipped and candidate Always Hidden items remain
    EXPECT_EQ(PlacementGeometry::hiddenLeftOfAlwaysHidden(frames, candidates, skip, sectionOf), std::set<ItemID>{});
}

} // namespace
} // namespace trelis
