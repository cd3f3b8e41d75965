/*
 * Checks the memory of item frames together with the chevron position recorded beside each.
 * Updates fill it, forget drops items and makes them wait for a resting read, and the queries use
 * remembered and live frames to tell which items belong to the visible side or to shift a group
 * left.
 */
#include "core/bar/FrameMemory.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

const ItemID a{"status:a::1"}, b{"status:b::1"}, c{"status:c::1"};
Rect at(double x, double width = 20) { return Rect::make(x, 0, width, 22); }

TEST(FrameMemory, StartsEmpty) { EXPECT_EQ(FrameMemory{}, (FrameMemory{{}, {}, {}})); }

TEST(FrameMemory, UpdateRecordsFramesAndChevron) {
    FrameMemory memory;
    memory.update({{a, at(100)}, {b, at(200)}}, 500, false);
    EXPECT_EQ(memory.frames, (std::map<ItemID, Rect>{{a, at(100)}, {b, at(200)}}));
    EXPECT_EQ(memory.chevronMidX, (std::map<ItemID, double>{{a, 500}, {b, 500}}));
    memory.update({{a, at(110)}, {b, at(210)}}, std::nullopt, false);
    EXPECT_EQ(memory.frames.at(a), at(110));
    // An update without a chevron erases the old chevron entries of the items it records, so a new
    // frame is never paired with an outdated boundary.
    EXPECT_TRUE(memory.chevronMidX.empty());
}

TEST(FrameMemory, ForgottenItemsWaitForARestingRead) {
    FrameMemory memory;
    memory.update({{a, at(100)}, {b, at(200)}}, 500, true);
    EXPECT_EQ(memory.forget({a, b}), std::set<ItemID>{});
    // The argument names the items to keep; the return value names those dropped. b loses its
    // frame and chevron entry and joins the waiting set.
    EXPECT_EQ(memory.forget({a}), std::set<ItemID>{b});
    EXPECT_EQ(memory, (FrameMemory{{{a, at(100)}}, {{a, 500}}, {b}}));

    memory.update({{b, at(300)}}, 600, false);  // moving bar: b stays forgotten
    EXPECT_FALSE(memory.frames.contains(b));
    EXPECT_TRUE(memory.awaitingRest.contains(b));
    // Only a read with the bar at rest records b again and ends its wait.
    memory.update({{b, at(300)}}, 600, true);
    EXPECT_EQ(memory.frames.at(b), at(300));
    EXPECT_EQ(memory.chevronMidX.at(b), 600);
    EXPECT_TRUE(memory.awaitingRest.empty());
}

TEST(FrameMemory, AwaitingItemKeepsNothingStaleWhileMoving) {
    FrameMemory memory;
    memory.awaitingRest = {a};
    memory.frames = {{a, at(100)}};  // an old frame recorded elsewhere
    memory.chevronMidX = {{a, 50}};
    const FrameMemory before = memory;
    memory.update({{a, at(700)}}, std::nullopt, false);
    // A waiting item is skipped entirely while the bar moves, so even its chevron entry survives
    // an update that would otherwise erase it.
    EXPECT_EQ(memory, before);
}

TEST(FrameMemory, VisibleSideItems) {
    FrameMemory memory;
    memory.update({{b, at(510)}}, 500, true);  // recorded right of the chevron then
    memory.update({{c, at(400)}}, std::nullopt, true);
    const std::map<ItemID, Rect> live{{a, at(699)}, {c, at(900)}};
    const Rect chevron = Rect::make(680, 0, 20, 22);  // now right of b; ends at 700
    // a: live frame at 699 ≥ 699. b: the recorded chevron wins. c: remembered frame left of chevron.
    EXPECT_EQ(memory.visibleSideItems({c, b, a, ItemID{"status:z::1"}}, live, chevron), (std::vector<ItemID>{a, b}));
    // Without a current chevron only b can be judged, because only b has its own recorded
    // boundary.
    EXPECT_EQ(memory.visibleSideItems({c, b, a}, live, std::nullopt), (std::vector<ItemID>{b}));
}

TEST(FrameMemory, ClampedFrames) {
    const std::map<ItemID, Rect> frames{{a, at(760, 30)}, {b, at(800, 20)}, {c, at(900)}};
    // The group ends at 820, so both members shift by 20 to end at 800 and keep their spacing. c
    // is not in the group and stays.
    EXPECT_EQ(FrameMemory::clampedFrames(frames, {a, b}, 800, std::nullopt),
              (std::map<ItemID, Rect>{{a, at(740, 30)}, {b, at(780, 20)}, {c, at(900)}}));
    // The group already ends left of 830; frames are only ever moved left, never right.
    EXPECT_EQ(FrameMemory::clampedFrames(frames, {a, b}, 830, std::nullopt), frames);
    EXPECT_EQ(FrameMemory::clampedFrames(frames, {a, b}, std::nullopt, std::nullopt), frames);
    // The limit leaves b (midX 810) out of the group: only a moves, to end at 780.
    EXPECT_EQ(FrameMemory::clampedFrames(frames, {a, b}, 780, 805),
              (std::map<ItemID, Rect>{{a, at(750, 30)}, {b, at(800, 20)}, {c, at(900)}}));
    EXPECT_EQ(FrameMemory::clampedFrames(frames, {ItemID{"status:z::1"}}, 10, std::nullopt), frames);
}

} // namespace
} // namespace trelis
