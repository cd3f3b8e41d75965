// Where the drag loop aims and when it counts an icon in its slot, and which frames the pass
// reads off a snapshot.

#include "Trelis/apply/ApplyPass.h"

#include <gtest/gtest.h>

#include <limits>

namespace trelis::test {
namespace {

const ItemID a("bundle:com.example.a");
const ItemID b("bundle:com.example.b");
const ItemID item("bundle:com.example.item");

// A frame at the top of the screen, 22 points high; the cases vary just the left edge and the
// width.
Rect bar(double minX, double width) { return Rect::make(minX, 0, width, 22); }

// A move names the item, then the neighbour it goes after, then the one it goes before. With both
// framed the aim is the middle of the gap: (420 + 500) / 2 = 460. With one, it is half the item's
// width plus 2 points away from that neighbour: 600 - 10 - 2 = 588, or 320 + 15 + 2 = 337. The
// result is held between 200 and the right edge less 60, here 1452. Without a framed neighbour
// there is no aim.
TEST(ApplyPassGeometryTest, TheAimClampsToTheBarAndTakesTheItemsWidth) {
    const double right = 1512;
    struct Case {
        const char* name;
        FramesMap frames;
        Move move;
        std::optional<double> aim;
    };
    const Case cases[] = {
        {"between both neighbours", {{a, bar(400, 20)}, {b, bar(500, 20)}, {item, bar(700, 20)}}, {item, a, b}, 460},
        {"both neighbours far left: raised to 200", {{a, bar(10, 20)}, {b, bar(60, 20)}, {item, bar(700, 20)}},
         {item, a, b}, 200},
        {"both neighbours far right: lowered to the edge − 60", {{a, bar(1480, 20)}, {b, bar(1500, 10)}, {item, bar(700, 20)}},
         {item, a, b}, 1452},
        {"only before at 150, 20 pt wide: 200, not 138", {{b, bar(150, 20)}, {item, bar(700, 20)}}, {item, std::nullopt, b}, 200},
        {"only before, room to its left", {{b, bar(600, 20)}, {item, bar(900, 20)}}, {item, std::nullopt, b}, 588},
        {"only after ending at 1500, 30 pt wide: 1452, not 1517", {{a, bar(1480, 20)}, {item, bar(700, 30)}},
         {item, a, std::nullopt}, 1452},
        {"only after, room to its right", {{a, bar(300, 20)}, {item, bar(700, 30)}}, {item, a, std::nullopt}, 337},
        {"named neighbours without frames", {{item, bar(700, 20)}}, {item, a, b}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplyPass::aimX(c.frames, c.move, bar(0, 20), right), c.aim) << c.name;

    // Without a frame in the map the width comes from the fallback frame.
    EXPECT_EQ(ApplyPass::aimX({{a, bar(300, 20)}}, {item, a, std::nullopt}, bar(0, 40), right), 342);
}

// Each named neighbour that has a frame must be on its proper side. One without a frame sets no
// condition, so a move with no usable neighbours counts as done, but an item without a frame of
// its own is never in its slot.
TEST(ApplyPassGeometryTest, AnItemIsInItsSlotBetweenTheNeighboursThatHaveFrames) {
    const FramesMap frames{{a, bar(100, 20)}, {item, bar(200, 20)}, {b, bar(300, 20)}};
    EXPECT_TRUE(ApplyPass::inSlot(frames, {item, a, b}));
    EXPECT_FALSE(ApplyPass::inSlot(frames, {item, b, std::nullopt}));
    EXPECT_FALSE(ApplyPass::inSlot(frames, {item, std::nullopt, a}));
    EXPECT_TRUE(ApplyPass::inSlot(frames, {item, ItemID("bundle:gone"), std::nullopt}));
    EXPECT_TRUE(ApplyPass::inSlot(frames, {item, std::nullopt, std::nullopt}));
    EXPECT_FALSE(ApplyPass::inSlot(frames, {ItemID("bundle:gone"), std::nullopt, std::nullopt}));
}

TEST(ApplyPassGeometryTest, LeftmostFramesKeepOneFramePerRosterKeyOnTheFirstScreensBar) {
    EngineSnapshot snapshot;
    auto add = [&](const std::string& id, Rect frame) { ObservedItem observed;
        observed.id = ItemID(id);
        observed.frame = frame;
        snapshot.items.push_back(observed);
    };
    // Three icons of one bundle share a roster key. The left-most wins, and of the two at 300 the
    // one listed first is kept, which its width of 20 shows.
    add("status:com.example.twin::Second", bar(500, 20));
    add("status:com.example.twin::First", bar(300, 20));
    add("status:com.example.twin::Same", bar(300, 30));
    // The next three each fail one bound: below the bar, starting left of zero, and ending at
    // 1525, past the right edge of 1512, although it starts inside.
    add("status:com.example.low::L", Rect::make(100, 50, 20, 22));
    add("status:com.example.edge::E", bar(-10, 20));
    add("status:com.example.past::P", bar(1505, 20));
    ObservedItem frameless;
    frameless.id = ItemID("status:com.example.frameless::F");
    snapshot.items.push_back(frameless);

    auto frames = ApplyPass::leftmostFrames(snapshot, 1512);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.at(ItemID("bundle:com.example.twin")), bar(300, 20));

    // An unlimited right edge lets the third one in, while the bound at zero still holds.
    auto unbounded = ApplyPass::leftmostFrames(snapshot, std::numeric_limits<double>::max());
    EXPECT_TRUE(unbounded.contains(ItemID("bundle:com.example.past")));
    EXPECT_FALSE(unbounded.contains(ItemID("bundle:com.example.edge")));
}

TEST(ApplyPassGeometryTest, IconsStackedBehindTheOverflowChevronAreTrapped) {
    // Three icons 20 points wide stand 2 points apart and so overlap; the one at 400 stands free.
    // The predicate accepts every key, so the frames alone decide which are trapped, and the first
    // and last of the stack count too.
    const FramesMap frames{{a, bar(100, 20)}, {b, bar(102, 20)}, {item, bar(104, 20)}, {ItemID("bundle:free"), bar(400, 20)}};
    auto trapped = ApplyPass::trappedKeys(frames, [](const ItemID&) { return true; });
    EXPECT_EQ(trapped, (std::set<ItemID>{a, b, item}));
    EXPECT_EQ(ApplyPass::barOrder(frames), (std::vector<ItemID>{a, b, item, ItemID("bundle:free")}));
    EXPECT_TRUE(ApplyPass::barOrder({}).empty());
}

TEST(ApplyPassGeometryTest, SectionListsAndConcealedItems) {
    // The first list must hold all of the second, so an empty second list is satisfied by
    // anything.
    EXPECT_TRUE(ApplyPass::containsAll({}, {}));
    EXPECT_FALSE(ApplyPass::containsAll({}, {Section::hidden}));
    EXPECT_TRUE(ApplyPass::containsAll({Section::hidden, Section::alwaysHidden}, {Section::hidden}));
    const std::map<ItemID, Section> assignments{{a, Section::hidden}};
    // The assignment is stored under the bundle key, yet a status item of that bundle matches it.
    EXPECT_TRUE(ApplyPass::anyConcealed({b, ItemID("status:com.example.a::X")}, assignments));
    EXPECT_FALSE(ApplyPass::anyConcealed({b}, assignments));
    EXPECT_EQ(ApplyPass::presentIDs({a, std::nullopt, b}), (std::vector<ItemID>{a, b}));
}

} // namespace
} // namespace trelis::test
