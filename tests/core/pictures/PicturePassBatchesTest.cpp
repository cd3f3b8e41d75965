/*
 * Checks the decisions behind taking item pictures in batches: what each item's frames say, which
 * items go first, what holds a batch back, how large it is and whether another follows. readings()
 * sorts the wanted items into states, and leftover() and drawn() pick from the same overlap rules.
 * The functions get everything as arguments, so the tests share only the item names and the frame
 * helper at().
 */
#include "core/pictures/PicturePassBatches.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace PicturePassBatches;

const ItemID a{"status:a::1"}, b{"status:b::1"}, c{"status:c::1"}, d{"status:d::1"}, e{"status:e::1"};
// Frames are 20 wide, so two of them overlap when their x values differ by less than 20.
Rect at(double x, double y = 0) { return Rect::make(x, y, 20, 22); }

TEST(PicturePassBatches, Readings) {
    const std::vector<ObservedItem> observed{
        {a, std::nullopt}, {a, at(100)},  // framed once: clear
        {b, at(100, 60)},                 // only below the bar
        {c, std::nullopt},                // never framed
        {d, at(990)},                     // midX exactly the bar's width
        {e, at(300)},
    };
    // An item that is listed without a frame is frameless, and one that is not listed at all is
    // unseen. d starts at 990, so its middle is 1000, which no longer lies within the width.
    const auto result = readings({a, b, c, d, e, ItemID{"status:z::1"}}, observed, {}, 1000);
    EXPECT_EQ(result, (std::map<ItemID, Reading>{{a, Reading::clear},
                                                 {b, Reading::elsewhere},
                                                 {c, Reading::frameless},
                                                 {d, Reading::elsewhere},
                                                 {e, Reading::clear},
                                                 {ItemID{"status:z::1"}, Reading::unseen}}));
}

TEST(PicturePassBatches, Phantoms) {
    // a and b overlap by 5 pt; c overlaps only a frame of `others`, which itself yields nothing.
    const std::vector<ObservedItem> observed{{a, at(100)}, {b, at(115)}, {c, at(300)}, {d, at(500)}};
    // a covers 100 to 120 and b 115 to 135, so both become phantoms, not just the later one. The
    // extra frame at 310 reaches into c's 300 to 320.
    const auto result = readings({a, b, c, d}, observed, {at(310)}, 1000);
    EXPECT_EQ(result.at(a), Reading::phantom);
    EXPECT_EQ(result.at(b), Reading::phantom);
    EXPECT_EQ(result.at(c), Reading::phantom);
    EXPECT_EQ(result.at(d), Reading::clear);
    EXPECT_EQ(leftover({a, b, c, d}, observed, {at(310)}, 1000), (std::set<ItemID>{a, b, c}));
}

TEST(PicturePassBatches, LeftmostBarFrameCounts) {
    // a's right frame overlaps b, but its leftmost bar frame is clear.
    const std::vector<ObservedItem> observed{{a, at(400)}, {a, at(100)}, {b, at(410)}};
    const auto result = readings({a, b}, observed, {}, 1000);
    EXPECT_EQ(result.at(a), Reading::clear);
    EXPECT_EQ(result.at(b), Reading::clear);
    // a and b are not observed here at all, and unseen items are not left over. c was observed
    // without a frame and is.
    EXPECT_EQ(leftover({a, b, c}, {{c, std::nullopt}}, {}, 1000), std::set<ItemID>{c});
}

TEST(PicturePassBatches, Drawn) {
    // d is outside the batch but still makes b a phantom; c has no frame.
    const std::vector<std::pair<ItemID, Rect>> frames{{a, at(300)}, {a, at(100)}, {b, at(500)}, {d, at(510)}};
    const Drawn result = drawn({a, b, c}, frames, {});
    // a is drawn at its leftmost frame. b at 500 to 520 meets d at 510 and goes into the second
    // set, while c appears in neither.
    EXPECT_EQ(result, (Drawn{{{a, at(100)}}, {b}}));
}

TEST(PicturePassBatches, FirstItems) {
    // The items are taken in the order of their names, not of the list, and a limit of 0 still
    // gives one.
    EXPECT_EQ(firstItems({c, a, b}, 0), std::set<ItemID>{a});
    EXPECT_EQ(firstItems({c, a, b}, 2), (std::set<ItemID>{a, b}));
    EXPECT_EQ(firstItems({c, a, b}, 5), (std::set<ItemID>{a, b, c}));
    EXPECT_EQ(firstItems({}, -3), std::set<ItemID>{});
}

TEST(PicturePassBatches, Blocker) {
    const Conditions allMet{true, true, false, false};
    // Several conditions fail at once in these cases, so they pin the order of the checks: cover,
    // empty-bar picture, press, waiter, and time last.
    EXPECT_EQ((Conditions{false, false, true, true}).blocker(100, 2, 8.5), Blocker::noCover);
    EXPECT_EQ((Conditions{true, false, true, true}).blocker(0, 2, 8.5), Blocker::noEmptyBarPicture);
    EXPECT_EQ((Conditions{true, true, true, true}).blocker(0, 2, 8.5), Blocker::pressHoldsBar);
    EXPECT_EQ((Conditions{true, true, false, true}).blocker(0, 2, 8.5), Blocker::waiterPending);
    EXPECT_EQ(allMet.blocker(5, 2, 8.5), std::nullopt);
    EXPECT_EQ(allMet.blocker(5.1, 2, 8.5), Blocker::noTime);
    // The time limit is inclusive: 5 still fits and 5.1 does not.
    EXPECT_TRUE(hasTime(5, 2, 8.5));
    EXPECT_FALSE(hasTime(5.1, 2, 8.5));
}

TEST(PicturePassBatches, BlockerTexts) {
    EXPECT_EQ(text(Blocker::noCover), "no cover");
    EXPECT_EQ(text(Blocker::noEmptyBarPicture), "no empty-bar picture");
    EXPECT_EQ(text(Blocker::pressHoldsBar), "a press holds the bar");
    EXPECT_EQ(text(Blocker::waiterPending), "a reveal or press is waiting");
    EXPECT_EQ(text(Blocker::noTime), "not enough cover time left");
}

TEST(PicturePassBatches, BatchSizes) {
    // Halving rounds down, so 5 becomes 2. The 7 stays whole because its second argument is 0, and
    // the 5 below because of the flag.
    EXPECT_EQ(firstBatchSize(5, 5, false), 2);
    EXPECT_EQ(firstBatchSize(2, 2, false), 1);
    EXPECT_EQ(firstBatchSize(7, 0, false), 7);
    EXPECT_EQ(firstBatchSize(5, 5, true), 5);
    EXPECT_EQ(nextBatchSize(5, true), 5);
    EXPECT_EQ(nextBatchSize(5, false), 2);
    EXPECT_EQ(nextBatchSize(1, false), 1);
    // The size never drops below 1, so a following batch cannot be empty.
    EXPECT_EQ(nextBatchSize(0, false), 1);
}

TEST(PicturePassBatches, ShouldContinue) {
    EXPECT_TRUE(shouldContinue(0, 3, 0, 1));   // the first batch always runs
    EXPECT_TRUE(shouldContinue(1, 3, 1, 1));
    // A batch of two that found nothing may go on, since a smaller one can still be tried. At a
    // size of one that way is used up.
    EXPECT_TRUE(shouldContinue(2, 3, 0, 2));
    EXPECT_FALSE(shouldContinue(1, 3, 0, 1));  // a batch of one that found nothing
    EXPECT_FALSE(shouldContinue(3, 3, 5, 5));  // after the third batch
    EXPECT_FALSE(shouldContinue(0, 0, 5, 5));  // nothing left
}

} // namespace
} // namespace trelis
