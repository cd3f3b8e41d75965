/*
 * Checks the geometry and counting rules for a crowded menu bar: whether an item touches the
 * chevron, which yielded item may return to the free room, where the occupied stretch begins, and
 * when a restored item is judged too wide. All but the last are plain functions; RestoreCheck
 * keeps a count between reads.
 */
#include "core/bar/ChevronTrap.h"
#include "core/bar/RestoreCheck.h"
#include "core/bar/ShortRoom.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(ChevronTrap, ChevronOverlaps) {
    const Rect chevron = Rect::make(100, 0, 20, 24);
    struct Case {
        const char* name;
        bool enabled;
        std::optional<bool> occluded;
        std::optional<Rect> chevron;
        std::optional<Rect> frame;
        bool expected;
    };
    // The chevron spans 100 to 120, and a gap of up to 4 pt on either side still counts as
    // overlapping: a frame starting at 124 on the right, or one ending at 66 + 30 = 96 on the
    // left. Occlusion must be known to be false; an unknown state gives no overlap, just like a
    // missing frame.
    const std::vector<Case> cases{
        {"overlapping", true, false, chevron, Rect::make(110, 0, 30, 24), true},
        {"4 pt apart on the right", true, false, chevron, Rect::make(124, 0, 30, 24), true},
        {"more than 4 pt apart", true, false, chevron, Rect::make(124.5, 0, 30, 24), false},
        {"4 pt apart on the left", true, false, chevron, Rect::make(66, 0, 30, 24), true},
        {"visibility unknown", true, std::nullopt, chevron, Rect::make(110, 0, 30, 24), false},
        {"occluded", true, true, chevron, Rect::make(110, 0, 30, 24), false},
        {"not shown", false, false, chevron, Rect::make(110, 0, 30, 24), false},
        {"no chevron frame", true, false, std::nullopt, Rect::make(110, 0, 30, 24), false},
        {"no frame", true, false, chevron, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChevronTrap::chevronOverlaps(c.enabled, c.occluded, c.chevron, c.frame), c.expected);
    }
}

TEST(ChevronTrap, RestorableIndex) {
    // The last entry is the newest, and the search runs from the back. A room of 110 would also
    // hold 80 and 30, but the last index wins; a room of 35 holds neither 40 nor 80, so the search
    // reaches index 0.
    const std::vector<double> needs{30, 80, 40};
    // After a shortfall at 100 the room must reach 100 + 10 before anything returns, even though
    // each need would fit into 109.9. This keeps an item from coming and going on small changes.
    EXPECT_EQ(ChevronTrap::restorableIndex(needs, 100, 109.9), std::nullopt);
    EXPECT_EQ(ChevronTrap::restorableIndex(needs, 100, 110), 2u);      // the newest that fits
    EXPECT_EQ(ChevronTrap::restorableIndex(needs, std::nullopt, 35), 0u);
    EXPECT_EQ(ChevronTrap::restorableIndex(needs, std::nullopt, 20), std::nullopt);
    EXPECT_EQ(ChevronTrap::restorableIndex({}, std::nullopt, 500), std::nullopt);
}

// Extras yielded for the chevron, 30 pt then 22 pt wide: the newest that fits the room comes back,
// and after a shortfall only a room grown by 10 pt brings any back.
TEST(ChevronTrap, YieldedExtrasComeBackNewestFirstWhenTheyFit) {
    struct Case {
        std::vector<double> yielded;
        std::optional<double> shortRoom;
        double room;
        std::optional<std::size_t> expected;
    };
    // Widths alone decide when no shortfall is stored: 25 holds the 22 pt extra, 20 holds neither.
    // With a shortfall at 24, a room of 33.9 is refused and 34 is accepted.
    for (const auto& c : std::vector<Case>{
             {{30, 22}, std::nullopt, 25, 1u},
             {{30, 22}, std::nullopt, 20, std::nullopt},
             {{30, 22}, std::nullopt, 40, 1u},
             {{30}, std::nullopt, 40, 0u},  // the 22 pt extra is back: the 30 pt one follows
             {{30, 22}, 24, 33.9, std::nullopt},
             {{30, 22}, 24, 34, 1u},
         })
        EXPECT_EQ(ChevronTrap::restorableIndex(c.yielded, c.shortRoom, c.room), c.expected)
            << c.yielded.size() << " yielded, room " << c.room;
}

TEST(ShortRoom, LeftmostMinX) {
    const std::vector<Rect> frames{
        Rect::make(300, 0, 20, 22),  // right edge 320: more than 4 pt past 310
        Rect::make(250, 0, 64, 22),  // right edge 314: exactly 4 pt past, left out
        Rect::make(200, 0, 0, 22),   // no width
    };
    // The second argument is the starting value, and a frame can only lower it: 300 beats 400, but
    // 280 stays. With no frames it is returned unchanged.
    EXPECT_EQ(ShortRoom::leftmostMinX(frames, 400, 310), 300);
    EXPECT_EQ(ShortRoom::leftmostMinX(frames, 280, 310), 280);
    EXPECT_EQ(ShortRoom::leftmostMinX({}, 400, 0), 400);
}

TEST(RestoreCheck, TwoShortReadsInARow) {
    RestoreCheck check;
    EXPECT_EQ(check.read(true), std::nullopt);
    // A fitting read between two short ones leaves the count at 1, so the next short read is the
    // second and gives the verdict. A single short read gives no verdict at all.
    EXPECT_EQ(check.read(false), RestoreCheck::Verdict::fits);  // does not reset the count
    EXPECT_EQ(check.toggleReads, 1);
    EXPECT_EQ(check.read(true), RestoreCheck::Verdict::tooShort);
    EXPECT_EQ(check.read(true), RestoreCheck::Verdict::tooShort);
}

} // namespace
} // namespace trelis
